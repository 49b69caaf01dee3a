// Seeking a sector (F4) or a byte offset (Shift-F4), and the found-bytes highlight.
#include <gtest/gtest.h>

#include <algorithm>

#include "edit/edit.h"
#include "harness/program.h"
#include "sector/sector.h"
#include "shell/shell.h"

namespace {

using harness::RunQuibex;
using harness::RunScenario;
using harness::Script;
using harness::TempDir;

// Cells are compared with this attribute byte, entry 8 of the factory palette, so the tests need
// the program to run with factory colours. An EXPECT_NE against it only says that a cell is not
// highlighted, not which colour it has.
constexpr uint8_t FOUND = shell::FACTORY_COLORS[8];

// The status field is 28 cells wide: "Sector: ", a number of eight, " of ", and another number of
// eight. Decimal numbers are padded with spaces and hex ones with zeros, so both forms fit the
// same cut and the expected strings must keep their padding.
std::string Status(const harness::Screen& s) { return s.Text(2, 27, 28); }

// Twenty sectors are numbered 0 to 19, so 999 ends at 19 and -5 at 0. All the seeks run in one
// session, each starting from the sector the one before it left.
TEST(SeekSector, NumbersAreBroughtIntoRange)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(20 * 512));
    auto out = RunQuibex({file}, Script()
                                     .Keys("F4").Snap("dialog").Type("7").Keys("Enter").Snap("7")
                                     .Keys("F4").Type("999").Keys("Enter").Snap("above")
                                     .Keys("F4").Type("-5").Keys("Enter").Snap("below")
                                     .Keys("F4 Ctrl-E Enter").Snap("empty")
                                     .Keys("F4").Type("3").Keys("Esc").Snap("esc")
                                     .Keys("Esc y"));
    const auto& d = out.Snap("dialog");
    EXPECT_NE(d.Row(10).find("[ SEEK a sector ]"), std::string::npos);
    EXPECT_EQ(d.Text(12, 22, 23), "Sector number to seek: ");
    // The input field follows its 23-character prompt: 22 + 23 = 45, and six cells run from 45 to
    // 50.
    EXPECT_EQ(d.Attr(12, 45), 0x70);
    EXPECT_EQ(d.Attr(12, 50), 0x70);   // six cells wide
    EXPECT_NE(d.Attr(12, 51), 0x70);
    EXPECT_EQ(Status(out.Snap("7")), "Sector:        7 of       19");
    EXPECT_EQ(Status(out.Snap("above")), "Sector:       19 of       19");
    EXPECT_EQ(Status(out.Snap("below")), "Sector:        0 of       19");
    EXPECT_EQ(Status(out.Snap("empty")), "Sector:        0 of       19");
    // 3 is a valid sector, so a status still at 0 shows that Esc dropped the typed number.
    EXPECT_EQ(Status(out.Snap("esc")), "Sector:        0 of       19");
}

TEST(SeekSector, ItProposesTheLastNumberTypedAndEnterGoesThere)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(20 * 512));
    auto out = RunScenario(Script().Keys("F4").Snap("proposed").Keys("Enter").Snap("went").Keys("Esc y"),
                           [file]() -> int {
                               // The text is seeded after start-up and before the key loop, so it
                               // is in place when the scripted F4 is handled.
                               shell::StartEditor({file});
                               edit::search.sectorText = "12";   // as a search started at 12 leaves it
                               shell::RunReadMode();
                           });
    EXPECT_EQ(out.Snap("proposed").Text(12, 45, 6), "12    ");
    EXPECT_EQ(Status(out.Snap("went")), "Sector:       12 of       19");
}

TEST(SeekOffset, TheSectorOfTheOffsetIsShownWithItsByteHighlighted)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(4 * 512));
    auto out = RunQuibex({file}, Script().Keys("Shift-F4").Snap("dialog").Type("1000").Keys("Enter").Snap("1000")
                                     .Keys("PgDn").Snap("next").Keys("Esc y"));
    const auto& d = out.Snap("dialog");
    EXPECT_NE(d.Row(10).find("[ SEEK Offset ]"), std::string::npos);
    EXPECT_EQ(d.Text(12, 22, 21), "Byte offset to seek: ");
    // The prompt is 21 characters long, so the field starts at 43 and its nine cells end at 51.
    EXPECT_EQ(d.Attr(12, 51), 0x70);   // nine cells wide
    EXPECT_NE(d.Attr(12, 52), 0x70);
    const auto& s = out.Snap("1000");
    // 1000 = 1 * 512 + 488, hence sector 1.
    EXPECT_EQ(Status(s), "Sector:        1 of        3");
    // Offset 488 of sector 1: row 23, hex columns 23 and 24, character column 64.
    EXPECT_EQ(s.Attr(23, 23), FOUND);
    // A row shows 24 bytes, starting at row 3. 488 = 20 * 24 + 8 gives row 3 + 20 = 23; byte 8 of
    // that row has its two hex digits from column 7 + 2 * 8 = 23 and its character at 56 + 8 = 64.
    EXPECT_EQ(s.Attr(23, 24), FOUND);
    EXPECT_EQ(s.Attr(23, 64), FOUND);
    // E8 is the low byte of 1000, which is 3E8 in hex.
    EXPECT_EQ(s.Text(23, 23, 2), "E8");
    // Column 25 belongs to the next byte: a sought offset marks one byte only.
    EXPECT_NE(s.Attr(23, 25), FOUND);
    EXPECT_NE(out.Snap("next").Attr(23, 23), FOUND);   // paging takes the highlight away
}

TEST(SeekOffset, HexOffsetsAndOffsetsOutsideTheTarget)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(4 * 512));
    auto out = RunScenario(Script().Keys("Shift-F4").Type("200").Keys("Enter").Snap("hex 200")
                               .Keys("Shift-F4").Type("FFFFF").Keys("Enter").Snap("past")
                               .Keys("Shift-F8").Snap("repeat").Keys("Esc y"),
                           [file]() -> int {
                               shell::StartEditor({file});
                               // With hex values on, "200" is read as 512, the first byte of
                               // sector 1, which is drawn at row 3, column 7. The status numbers
                               // turn to hex as well.
                               shell::editor.hexValues = true;
                               edit::search.searchPattern = "AB";   // an earlier search
                               shell::RunReadMode();
                           });
    EXPECT_EQ(Status(out.Snap("hex 200")), "Sector: 00000001 of 00000003");
    EXPECT_EQ(out.Snap("hex 200").Attr(3, 7), FOUND);
    // FFFFF is 1048575, far beyond the 2048 bytes of the file, so the view stays on the sector
    // reached before.
    EXPECT_EQ(Status(out.Snap("past")), "Sector: 00000001 of 00000003");
    EXPECT_EQ(Status(out.Snap("repeat")), "Sector: 00000001 of 00000003");
    ASSERT_FALSE(out.tones.empty());
    EXPECT_EQ(out.tones.back(), (platform::headless::Tone{1000, 10}));   // Shift-F8 only clicks
}

// An offset too large for a 32-bit number is refused with a beep, the dialog staying open with
// the text as typed; the corrected offset is then sought. Numbers that fit are taken as before.
TEST(SeekOffset, AnOffsetPastTheTargetIsIgnored)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(4 * 512));
    // The target has sectors 0 to 3. "$" marks a hex number while hex values are off. The low 32
    // bits of 100000200 are 200, which alone would lead to sector 1, so staying at 0 shows that
    // the upper digit counts. Leading zeros do no harm: 000000200 is 512, sector 1.
    const struct {
        const char* typed;
        bool hex;
        bool refused;
        const char* status;             // after Enter (refused: after the correction "300")
    } cases[] = {
        {"100000200", true, false, "Sector:        0 of        3"},   // past 4 GiB: outside
        {"$FFFFFFFF", false, false, "Sector:        0 of        3"},
        {"$80000000", false, false, "Sector:        0 of        3"},
        {"000000200", true, false, "Sector: 00000001 of 00000003"},
        {"FFFFFFFF", true, false, "Sector:        0 of        3"},    // -1: outside, the start screen
        {"$7FFFFFFF", false, false, "Sector:        0 of        3"},  // past the last sector
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Script script;
        script.Keys("Shift-F4").Type(c.typed).Keys("Enter").Snap("entered");
        if (c.refused) script.Keys("Ctrl-E").Type("300").Keys("Enter").Snap("corrected");
        auto out = RunScenario(script.Keys("Esc y"), [&file, hex = c.hex]() -> int {
            shell::StartEditor({file});
            // Set after StartEditor, so the start screen keeps its decimal status. In the hex
            // cases a decimal status after Enter therefore means that no sector was drawn anew.
            shell::editor.hexValues = hex;
            shell::RunReadMode();
        });
        const auto& e = out.Snap("entered");
        EXPECT_EQ(e.Row(10).find("[ SEEK Offset ]") != std::string::npos, c.refused);
        const platform::headless::Tone beep{975, 190};
        const auto beeps = std::count(out.tones.begin(), out.tones.end(), beep);   // the full field clicks
        if (c.refused) {
            EXPECT_EQ(e.Text(12, 43, 9), c.typed);
            EXPECT_EQ(beeps, 1);
            EXPECT_EQ(Status(e), "Sector:        0 of        3");   // as drawn at the start: no seek
            EXPECT_EQ(Status(out.Snap("corrected")), c.status);
        } else {
            EXPECT_EQ(beeps, 0);
            EXPECT_EQ(Status(e), c.status);
        }
    }
}

TEST(SeekOffset, AnOffsetPastTheFileDataShowsTheZeroFiller)
{
    TempDir dir;
    // 700 bytes fill sector 0 and the first 188 bytes of sector 1. Offset 1000 is byte 488 of that
    // sector, in the filler, while 600 is byte 88, still file data.
    const std::string file = dir.Write("T.BIN", harness::Bytes(700, 0x0D));
    auto out = RunQuibex({file}, Script().Keys("Shift-F4").Type("1000").Keys("Enter").Snap("filler")
                                     .Keys("Shift-F4").Type("600").Keys("Enter").Snap("cr").Keys("Esc y"));
    const auto& f = out.Snap("filler");
    EXPECT_EQ(f.Text(23, 23, 2), "00");
    EXPECT_EQ(f.Attr(23, 23), FOUND);
    EXPECT_EQ(f.Char(23, 64), 0x00);
    const auto& cr = out.Snap("cr");   // offset 88 of sector 1: row 6, byte 16 of the row
    EXPECT_EQ(cr.Char(6, 56 + 16), 0x0D);   // its own glyph, not a full stop
    EXPECT_EQ(cr.Attr(6, 56 + 16), FOUND);
    // The neighbouring byte is 0x0D too, but outside the highlight it is drawn as a full stop.
    EXPECT_EQ(cr.Char(6, 56 + 15), '.');
}

TEST(HighlightFound, RunsOnAcrossRowsAndStopsAtTheSectorEnd)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    auto out = RunScenario(Script(), [file]() -> int {
        shell::StartEditor({file});
        // The index counts from 0 within the sector, and the length of the pattern sets how many
        // bytes are marked: 22 to 25 here. Row 3 ends with byte 23, so the run is split over two
        // rows.
        edit::search.foundIndex = 22;
        edit::search.searchPattern = "abcd";
        edit::ShowFound();
        tui::WriteText(1, 1, 0x07, "x");
        // Four bytes from 510 would reach 513, but the sector ends at 511. The first highlight is
        // not erased by this call, so the final screen can be checked for both.
        edit::search.foundIndex = 510;
        edit::HighlightFound();
        return 0;
    });
    const auto& s = out.final;
    EXPECT_EQ(s.Attr(3, 7 + 44), FOUND);   // byte 22
    EXPECT_EQ(s.Attr(3, 7 + 46), FOUND);   // byte 23
    EXPECT_EQ(s.Attr(4, 7), FOUND);        // bytes 24 and 25 on the next row
    EXPECT_EQ(s.Attr(4, 9), FOUND);
    EXPECT_NE(s.Attr(4, 11), FOUND);
    // 510 = 21 * 24 + 6 gives row 24, column 7 + 2 * 6. Column 7 + 16 is where a byte 512 would
    // stand.
    EXPECT_EQ(s.Attr(24, 7 + 12), FOUND);  // bytes 510 and 511 only
    EXPECT_EQ(s.Attr(24, 7 + 14), FOUND);
    EXPECT_NE(s.Attr(24, 7 + 16), FOUND);
}

}  // namespace
