// Ctrl-K, Ctrl-N and Ctrl-L on the screen: the second target named at a prompt, the differing
// bytes in the changed-bytes colour (and every byte of a sector only one of the two has), both
// names on the status row, the next and previous differing sectors up to the ends, the end of the
// comparison; a name that does not open, and a drive letter as the second target.
#include <gtest/gtest.h>

#include <string>

#include "harness/editor.h"
#include "output/output_fixture.h"
#include "proof/proof_fixture.h"

namespace {

using harness::Script;
using harness::TempDir;
using outputtest::MessageText;
using outputtest::RunReadMode;
using outputtest::Status;
using outputtest::StatusOf;

constexpr uint8_t DIFFERS = shell::FACTORY_COLORS[6];   // the changed-bytes colour
constexpr uint8_t EVEN = shell::FACTORY_COLORS[4];
constexpr uint8_t ODD = shell::FACTORY_COLORS[3];

// The colours of byte i's hexadecimal pair and character.
struct ByteColours {
    uint8_t hex, character;
    bool operator==(const ByteColours&) const = default;
};
ByteColours ColoursOf(const harness::Screen& s, int i)
{
    const int row = 3 + i / 24;
    return {s.Attr(row, 7 + 2 * (i % 24)), s.Attr(row, 56 + i % 24)};
}
ByteColours Plain(int i) { return i % 2 == 0 ? ByteColours{EVEN, EVEN} : ByteColours{ODD, ODD}; }
constexpr ByteColours MARKED{DIFFERS, DIFFERS};

void Flip(std::string& image, size_t offset) { image[offset] = static_cast<char>(image[offset] ^ 0x5A); }

const std::string NO_AFTER = "No difference after this sector.";
const std::string NO_BEFORE = "No difference before this sector.";

TEST(CompareCommand, MarksTheDifferingBytesAndWalksTheDifferingSectorsBothWays)
{
    TempDir dir;
    const std::string ours = prooftest::RandomBytes(12 * 512, 51);
    std::string theirs = ours.substr(0, 11 * 512);   // sector 11 is ours only
    for (size_t offset : {size_t{0}, size_t{100}, size_t{511}, size_t{5 * 512 + 30}, size_t{9 * 512 + 200}})
        Flip(theirs, offset);
    const std::string target = dir.Write("T.IMG", ours);
    const std::string other = dir.Write("O.IMG", theirs);
    auto out = RunReadMode(target, Script().Snap("before").Keys("Ctrl-K").Snap("asked").Type(other).Keys("Enter")
                                       .Snap("on").Keys("Ctrl-N").Snap("5").Keys("Ctrl-N").Snap("9")
                                       .Keys("Ctrl-N").Snap("11").Keys("Ctrl-N").Snap("no more").Advance(4000)
                                       .Keys("Ctrl-L").Snap("back to 9").Keys("Ctrl-L Ctrl-L").Snap("back to 0")
                                       .Keys("Ctrl-L").Snap("no less").Advance(4000)
                                       .Keys("PgDn Ctrl-N").Snap("from 1").Keys("Ctrl-K").Snap("off")
                                       .Keys("Ctrl-N").Snap("none").Advance(4000).Keys("Esc"));
    EXPECT_NE(out.Snap("asked").Row(10).find("[ Compare with ]"), std::string::npos);
    const harness::Screen& on = out.Snap("on");
    EXPECT_EQ(on.Text(2, 5, 12), "T.IMG\x1DO.IMG ");
    EXPECT_EQ(Status(on), StatusOf(0, 11));
    for (int i : {0, 100, 511}) EXPECT_EQ(ColoursOf(on, i), MARKED) << i;
    for (int i : {1, 2, 99, 101, 510}) EXPECT_EQ(ColoursOf(on, i), Plain(i)) << i;

    const struct {
        const char* snap;
        int sector;
        int marked;                     // a byte painted as differing (-1: every byte)
        int plain;                      // one that is not
    } walk[] = {{"5", 5, 30, 0}, {"9", 9, 200, 199}, {"11", 11, -1, 0}, {"back to 9", 9, 200, 0},
                {"back to 0", 0, 100, 510}, {"from 1", 5, 30, 31}};
    for (const auto& w : walk) {
        SCOPED_TRACE(w.snap);
        const harness::Screen& s = out.Snap(w.snap);
        EXPECT_EQ(Status(s), StatusOf(w.sector, 11));
        if (w.marked >= 0) {
            EXPECT_EQ(ColoursOf(s, w.marked), MARKED);
            EXPECT_EQ(ColoursOf(s, w.plain), Plain(w.plain));
        } else {
            for (int i : {0, 1, 255, 511}) EXPECT_EQ(ColoursOf(s, i), MARKED) << i;
        }
    }
    EXPECT_EQ(MessageText(out.Snap("no more"), NO_AFTER), NO_AFTER);
    EXPECT_EQ(Status(out.Snap("no more")), StatusOf(11, 11));
    EXPECT_EQ(MessageText(out.Snap("no less"), NO_BEFORE), NO_BEFORE);

    // Ctrl-K again ends it: one name, no marks, and Ctrl-N has nothing to compare.
    const harness::Screen& off = out.Snap("off");
    EXPECT_EQ(off.Text(2, 5, 12), "T.IMG       ");
    EXPECT_EQ(ColoursOf(off, 30), Plain(30));
    const std::string none = "No comparison: Ctrl-K compares with another target.";
    EXPECT_EQ(MessageText(out.Snap("none"), none), none);
    EXPECT_EQ(out.exitCode, 0);
}

TEST(CompareCommand, ANameThatDoesNotOpenIsAskedAgainAndADriveLetterIsATarget)
{
    TempDir dir;
    const std::string image = harness::BootSector(30, 0) + prooftest::RandomBytes(29 * 512, 52);
    std::string copy = image;
    Flip(copy, 17 * 512 + 3);
    const std::string target = dir.Write("T.IMG", copy);
    const std::string drive = dir.Write("drive.img", image);
    auto out = RunReadMode(target,
                           Script().Keys("Ctrl-K").Type(dir.File("none.img")).Keys("Enter").Snap("refused")
                               .Advance(4000).Snap("again").Keys("Esc").Keys("Ctrl-N").Snap("not on").Advance(4000)
                               .Keys("Ctrl-K").Type("a:").Keys("Enter").Snap("drive").Keys("Ctrl-N").Snap("found")
                               .Keys("Esc"),
                           {}, harness::DriveOptions(drive));
    EXPECT_NE(out.Snap("refused").Row(12).find("none.img: File not found"), std::string::npos);
    EXPECT_NE(out.Snap("again").Row(10).find("[ Compare with ]"), std::string::npos);
    EXPECT_NE(out.Snap("not on").Row(12).find("No comparison"), std::string::npos);
    EXPECT_EQ(out.Snap("drive").Text(2, 5, 9), "T.IMG\x1D" "A: ");
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(17, 29));
    EXPECT_EQ(ColoursOf(out.Snap("found"), 3), MARKED);
    EXPECT_EQ(out.exitCode, 0);
}

// The sectors the other target has past the end of this one cannot be shown: Ctrl-N says so.
TEST(CompareCommand, AnOtherTargetThatGoesOnIsNamedAtTheEnd)
{
    TempDir dir;
    const std::string ours = prooftest::RandomBytes(6 * 512, 53);
    const std::string target = dir.Write("T.IMG", ours);
    const std::string other = dir.Write("O.IMG", ours + prooftest::RandomBytes(512, 54));
    const std::string longer = "No difference up to the end; the other target is longer.";
    auto out = RunReadMode(target, Script().Keys("Ctrl-K").Type(other).Keys("Enter Ctrl-N").Snap("end")
                                       .Advance(4000).Keys("Esc"));
    EXPECT_EQ(MessageText(out.Snap("end"), longer), longer);
    EXPECT_EQ(Status(out.Snap("end")), StatusOf(0, 5));
}

// A long search for the next difference stops at Esc where it is, and the sector shown stays.
TEST(CompareCommand, EscStopsALongSearchForTheNextDifference)
{
    TempDir dir;
    std::string ours = prooftest::RandomBytes(16 * 1024 * 1024, 55);
    const std::string target = dir.Write("T.IMG", ours);
    Flip(ours, ours.size() - 1);
    const std::string other = dir.Write("O.IMG", ours);
    auto out = RunReadMode(target, Script().Keys("Ctrl-K").Type(other).Keys("Enter Ctrl-N").AfterPolls(3).Keys("Esc")
                                       .Snap("stopped").Advance(4000).Keys("Ctrl-N").Snap("found").Keys("Esc"));
    EXPECT_EQ(MessageText(out.Snap("stopped"), "Stopped."), "Stopped.");
    EXPECT_EQ(Status(out.Snap("stopped")), StatusOf(0, 32767));
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(32767, 32767));
}

}  // namespace
