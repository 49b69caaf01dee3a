// Ctrl-D on the screen: the digest of the whole target (proposed) and of a typed range against
// the host tools, the window and the screen it leaves as it was, Esc at each question, Esc while
// it hashes, and a drive sector that cannot be read hashed as zeros and named.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "harness/editor.h"
#include "output/output_fixture.h"
#include "proof/proof_fixture.h"

namespace {

using harness::Script;
using harness::TempDir;
using outputtest::RunReadMode;
using prooftest::Tool;
using prooftest::ToolDigest;

std::string Shown(const harness::Screen& s, int row, int width) { return s.Text(row, 7, width); }

// The cells of the main screen that a window may cover (the key bar and the status row too).
std::string Cells(const harness::Screen& s)
{
    std::string all;
    for (int row = 1; row <= 25; ++row) all += s.Row(row);
    return all;
}

TEST(HashCommand, TheWholeTargetIsProposedAndItsDigestIsSha256sums)
{
    TempDir dir;
    const std::string file = dir.Write("t.img", prooftest::RandomBytes(9 * 512 + 100, 11));
    auto out = RunReadMode(file, Script().Snap("before").Keys("Ctrl-D").Snap("asked").Keys("Enter Enter")
                                     .Snap("choice").Type("1").Snap("digest").Keys("x").Snap("after").Keys("Esc"));
    const harness::Screen& asked = out.Snap("asked");
    EXPECT_NE(asked.Row(10).find("[ Hash a Range ]"), std::string::npos);
    EXPECT_EQ(asked.Text(12, 18, 22), "Start with sector:   0");
    EXPECT_EQ(asked.Text(13, 18, 22), "Hash through sector: 9");
    EXPECT_NE(out.Snap("choice").Row(9).find("Digest of sectors 0 to 9"), std::string::npos);
    EXPECT_NE(out.Snap("choice").Row(12).find("1:SHA-256"), std::string::npos);

    const harness::Screen& d = out.Snap("digest");
    EXPECT_NE(d.Row(8).find("[ SHA-256 ]"), std::string::npos);
    EXPECT_EQ(Shown(d, 10, 30), "Sectors 0 to 9 (4708 bytes):  ");
    EXPECT_EQ(Shown(d, 12, 64), ToolDigest(Tool::Sha256, prooftest::Cat(file)));
    EXPECT_EQ(d.Char(14, 7), 0xCD);   // the window ends: nothing to say about unreadable sectors
    EXPECT_EQ(Cells(out.Snap("after")), Cells(out.Snap("before")));
    EXPECT_EQ(out.exitCode, 0);
}

TEST(HashCommand, ATypedRangeGivesTheDigestOfThoseSectorsInEachAlgorithm)
{
    TempDir dir;
    const std::string file = dir.Write("t.img", prooftest::RandomBytes(40 * 512, 12));
    const struct {
        const char* key;
        Tool tool;
        int width;
    } cases[] = {{"1", Tool::Sha256, 64}, {"2", Tool::Sha1, 40}, {"3", Tool::Md5, 32}, {"4", Tool::Crc32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Typing replaces the proposal; a last sector past the end is the target's last one.
        auto out = RunReadMode(file, Script().Keys("Ctrl-D").Type("17").Keys("Enter").Type("99").Keys("Enter")
                                         .Type(c.key).Snap("digest").Keys("Enter"));
        const harness::Screen& d = out.Snap("digest");
        EXPECT_EQ(Shown(d, 10, 31), "Sectors 17 to 39 (11776 bytes):");
        EXPECT_EQ(Shown(d, 12, c.width + 1), ToolDigest(c.tool, prooftest::Sectors(file, 17, 39)) + " ");
    }
}

TEST(HashCommand, EscAtEitherQuestionAndARangeOutsideTheTargetHashNothing)
{
    TempDir dir;
    const std::string file = dir.Write("t.img", prooftest::RandomBytes(4 * 512, 13));
    auto out = RunReadMode(file, Script().Snap("before").Keys("Ctrl-D Esc").Snap("range")
                                     .Keys("Ctrl-D Enter Enter Esc").Snap("choice")
                                     .Keys("Ctrl-D").Type("7").Keys("Enter").Type("9").Keys("Enter").Snap("outside")
                                     .Advance(4000).Snap("after").Keys("Esc"));
    EXPECT_EQ(Cells(out.Snap("range")), Cells(out.Snap("before")));
    EXPECT_EQ(Cells(out.Snap("choice")), Cells(out.Snap("before")));
    EXPECT_NE(out.Snap("outside").Row(12).find("No sectors of the target in that range."), std::string::npos);
    EXPECT_EQ(Cells(out.Snap("after")), Cells(out.Snap("before")));
}

TEST(HashCommand, EscWhileItHashesStopsItWithoutADigest)
{
    TempDir dir;
    const std::string file = dir.Write("t.img", prooftest::RandomBytes(16 * 1024 * 1024, 14));
    auto out = RunReadMode(file, Script().Snap("before").Keys("Ctrl-D Enter Enter 1").AfterPolls(3).Keys("Esc")
                                     .Snap("stopped").Advance(4000).Snap("after").Keys("Esc"));
    EXPECT_NE(out.Snap("stopped").Row(12).find("Stopped: no digest."), std::string::npos);
    EXPECT_EQ(Cells(out.Snap("after")), Cells(out.Snap("before")));
}

TEST(HashCommand, ADriveSectorThatCannotBeReadIsHashedAsZerosAndNamed)
{
    TempDir dir;
    const std::string image = harness::BootSector(40, 0) + prooftest::RandomBytes(39 * 512, 15);
    const std::string path = dir.Write("disk.img", image);
    std::string zeroed = image;
    zeroed.replace(12 * 512, 512, std::string(512, '\0'));
    const std::string expected = dir.Write("zeroed.img", zeroed);
    // From DOS 4 on a failed block is read again sector by sector, so the sector is lost only when
    // it fails twice; below DOS 4 every sector is read on its own.
    const struct {
        platform::DosVersion version;
        int failures;
        bool lost;
    } cases[] = {{{7, 10}, 2, true}, {{7, 10}, 1, false}, {{3, 30}, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.major) + ", " + std::to_string(c.failures));
        const int failures = c.failures;
        auto out = harness::RunScenario(
            Script().Keys("Ctrl-D Enter Enter 1").Snap("digest").Keys("Esc Esc"),
            [failures]() -> int {
                shell::StartEditor({"A:"});
                platform::InjectFault(platform::FaultOp::Read, "A:", 12, EIO, failures);
                outputtest::ReadMode();
            },
            harness::DriveOptions(path, c.version));
        const harness::Screen& d = out.Snap("digest");
        if (c.lost) {
            EXPECT_EQ(Shown(d, 12, 64), ToolDigest(Tool::Sha256, prooftest::Cat(expected)));
            EXPECT_EQ(Shown(d, 14, 51), "1 sector could not be read and was hashed as zeros:");
            EXPECT_EQ(Shown(d, 15, 3), "12 ");
        } else {
            EXPECT_EQ(Shown(d, 12, 64), ToolDigest(Tool::Sha256, prooftest::Cat(path)));
            EXPECT_EQ(d.Char(14, 7), 0xCD);
        }
    }
}

}  // namespace
