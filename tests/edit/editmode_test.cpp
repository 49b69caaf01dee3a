// Edit mode: typing in both fields, moving with keys and clicks, writing and discarding.
#include <gtest/gtest.h>

#include "harness/program.h"
#include "edit/edit.h"
#include "sector/sector.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

// Expected attributes are taken from the factory palette, so these tests hold only while the
// program runs with its default colours.
constexpr uint8_t EVEN = shell::FACTORY_COLORS[4],
                  CHANGED = shell::FACTORY_COLORS[6], CURSOR = shell::FACTORY_COLORS[11],
                  FOUND = shell::FACTORY_COLORS[8];

// The screen cells of byte k (1-based).
int Row(int k) { return (k - 1) / 24 + 3; }
// A row holds 24 bytes, each two columns wide with no gap, starting at column 7. Byte 100 has (99
// % 24) * 2 + 7 = 13 for its high digit, and its low digit is one column to the right.
int HexCol(int k) { return ((k - 1) % 24) * 2 + 7; }
// One column per byte from 56 on. Byte 512 lands on row 511 / 24 + 3 = 24 and column 511 % 24 + 56
// = 63.
int CharCol(int k) { return (k - 1) % 24 + 56; }

// Where the hardware cursor stands, 1-based.
std::pair<int, int> Cursor(const harness::Screen& s) { return {s.cursorRow + 1, s.cursorCol + 1}; }

// Each test calls Make first and then Edit, which opens the file that Make wrote. GoogleTest
// builds a new fixture for each test, so no file or content carries over.
struct EditFixture : ::testing::Test {
    TempDir dir;
    std::string file;
    // The bytes the file started with, kept so that a test can show that nothing reached the disk.
    std::string content;
    void Make(std::string bytes)
    {
        content = std::move(bytes);
        file = dir.Write("T.BIN", content);
    }
    // Runs the program on the file with the given keys and the keys that end it. From Edit mode
    // the first Esc goes back to Read mode, dropping unwritten changes, and the second with y
    // quits.
    harness::Outcome Edit(const Script& keys, RunOptions options = {})
    {
        // The events are copied into a new script, so the caller's script stays as it was.
        Script s;
        s.events = keys.events;
        s.Keys("Esc Esc y");
        return RunQuibex({file}, s, options);
    }
};

TEST_F(EditFixture, TypingTwoHexDigitsChangesTheByteAndMovesOn)
{
    Make(harness::Bytes(1024, 0x00));
    auto out = Edit(Script().Keys("F3").Snap("entered").Type("3").Snap("high").Type("f").Snap("typed"));
    const auto& entered = out.Snap("entered");
    EXPECT_EQ(entered.Text(2, 64, 6), " Edit ");
    // The current byte is marked in both fields, while the hardware cursor stands only in the
    // field that takes the typing.
    EXPECT_EQ(entered.Attr(Row(1), HexCol(1)), CURSOR);
    EXPECT_EQ(entered.Attr(Row(1), CharCol(1)), CURSOR);
    EXPECT_EQ(Cursor(entered), std::make_pair(3, 7));
    EXPECT_EQ(entered.cursorShape, 0x000D);
    EXPECT_EQ(Cursor(out.Snap("high")), std::make_pair(3, 8));   // on the low digit of the same byte
    const auto& typed = out.Snap("typed");
    EXPECT_EQ(typed.Text(3, 7, 2), "3F");
    EXPECT_EQ(typed.Text(3, 56, 1), "?");
    for (int c : {7, 8, 56}) EXPECT_EQ(typed.Attr(3, c), CHANGED) << c;
    EXPECT_EQ(Cursor(typed), std::make_pair(3, 9));              // the high digit of byte 2
    EXPECT_EQ(typed.Attr(Row(2), HexCol(2)), CURSOR);
    // The file is read after the run has ended, so this also covers the way out through Esc.
    EXPECT_EQ(dir.Read("T.BIN"), content);                      // nothing written yet
}

TEST_F(EditFixture, AHighDigitKeepsTheLowOneAndHighBytesShowAFullStop)
{
    std::string bytes = harness::Bytes(512, 0x41);
    Make(bytes);
    // The 7 replaces the high digit of 41h, giving 71h, and leaves the cursor on the low digit.
    // Right then steps to the high digit of byte 2, where 9 gives 91h.
    auto out = Edit(Script().Keys("F3").Type("7").Keys("Right").Type("9").Snap("typed"));
    const auto& s = out.Snap("typed");
    EXPECT_EQ(s.Text(3, 7, 2), "71");
    EXPECT_EQ(s.Text(3, 56, 1), "q");
    EXPECT_EQ(s.Text(3, 9, 2), "91");
    EXPECT_EQ(s.Text(3, 57, 1), ".");                            // 91h without non-ASCII display
}

TEST_F(EditFixture, TheCharacterFieldStoresTheCharacterAsTyped)
{
    Make(harness::Bytes(512, 0x00));
    auto out = Edit(Script().Keys("F3 Tab").Snap("tab").Type("a").Key(0x82).Snap("typed").Keys("F4 y")
                        .Snap("written"));
    EXPECT_EQ(Cursor(out.Snap("tab")), std::make_pair(3, 56));
    const auto& s = out.Snap("typed");
    EXPECT_EQ(s.Text(3, 7, 4), "6182");
    // Edit mode shows the typed 82h as it is; once written and back in Read mode, the same byte
    // appears as a full stop.
    EXPECT_EQ(s.Text(3, 56, 2), "a\x82");
    EXPECT_EQ(s.Attr(3, 7), CHANGED);
    EXPECT_EQ(s.Attr(3, 57), CHANGED);
    const std::string after = dir.Read("T.BIN");
    // The length is given because the expected text contains a zero byte, at which a plain literal
    // would end. That third byte must be unchanged.
    EXPECT_EQ(after.substr(0, 3), std::string("a\x82\0", 3));
    EXPECT_EQ(out.Snap("written").Text(2, 64, 6), " Read ");
    EXPECT_EQ(out.Snap("written").Attr(3, 7), EVEN);             // the ordinary colours again
    EXPECT_EQ(out.Snap("written").Text(3, 56, 2), "a.");
}

// 512 bytes fill 21 rows of 24 and 8 bytes of a 22nd, so the last byte is on screen row 24, at hex
// column 21 and character column 63.
TEST_F(EditFixture, MovesWrapAtTheEndsOfTheSectorButNotUpOrDown)
{
    Make(harness::Pattern(512));
    auto out = Edit(Script()
                        .Keys("F3 Left").Snap("left from 1")
                        .Keys("Right").Snap("right to 1")
                        .Keys("Up").Snap("up on row 1")
                        .Keys("End Down").Snap("down on the last row")
                        .Keys("Tab Home Left").Snap("chars left from 1")
                        .Keys("Right").Snap("chars right to 1"));
    EXPECT_EQ(Cursor(out.Snap("left from 1")), std::make_pair(24, 22));   // low digit of byte 512
    EXPECT_EQ(Cursor(out.Snap("right to 1")), std::make_pair(3, 7));
    EXPECT_EQ(Cursor(out.Snap("up on row 1")), std::make_pair(3, 7));
    // End puts the cursor on the high digit of byte 512, column 21, whereas Left from byte 1 came
    // in on its low digit, column 22.
    EXPECT_EQ(Cursor(out.Snap("down on the last row")), std::make_pair(24, 21));
    EXPECT_EQ(Cursor(out.Snap("chars left from 1")), std::make_pair(24, 63));
    EXPECT_EQ(Cursor(out.Snap("chars right to 1")), std::make_pair(3, 56));
}

TEST_F(EditFixture, AShortLastSectorKeepsTheCursorOnItsBytes)
{
    Make(harness::Pattern(512 + 100));   // sector 1 holds 100 bytes: the last on row 7
    RunOptions mouse;
    mouse.mouse = true;
    auto out = Edit(Script()
                        .Keys("PgDn F3 End").Snap("end")
                        .Keys("Right Right").Snap("wrapped")
                        .Keys("Home Down Down Down Down Down").Snap("down")
                        .Click(20, 30).Snap("clicked past the end")
                        .Click(5, 60).Snap("clicked a character"),
                    mouse);
    EXPECT_EQ(Cursor(out.Snap("end")), std::make_pair(7, 13));   // byte 100: row 7, column 7 + 2 * 3
    // The first Right goes to the low digit of byte 100, the second wraps to byte 1 and not to a
    // cell past the data.
    EXPECT_EQ(Cursor(out.Snap("wrapped")), std::make_pair(3, 7));
    EXPECT_EQ(Cursor(out.Snap("down")), std::make_pair(7, 7));   // byte 97; byte 121 does not exist
    // That cell would belong to byte 420, so the click falls back to the last byte, 100.
    EXPECT_EQ(Cursor(out.Snap("clicked past the end")), std::make_pair(7, 13));
    // The click also changes the field: row 5, column 60 is byte 2 * 24 + 5 = 53 in the character
    // field.
    EXPECT_EQ(Cursor(out.Snap("clicked a character")), std::make_pair(5, 60));
    EXPECT_EQ(out.Snap("clicked a character").Attr(5, 15), CURSOR);   // byte 53 in both fields
}

TEST_F(EditFixture, TabKeepsTheByteAndEntersTheHexFieldOnItsHighDigit)
{
    Make(harness::Pattern(512));
    // Three steps right from the high digit of byte 1 pass its low digit and the high digit of
    // byte 2, ending on the low digit of byte 2.
    auto out = Edit(Script().Keys("F3 Right Right Right").Snap("low of 2").Keys("Tab").Snap("chars")
                        .Keys("Tab").Snap("hex"));
    EXPECT_EQ(Cursor(out.Snap("low of 2")), std::make_pair(3, 10));
    EXPECT_EQ(Cursor(out.Snap("chars")), std::make_pair(3, 57));
    EXPECT_EQ(Cursor(out.Snap("hex")), std::make_pair(3, 9));
}

TEST_F(EditFixture, EscThrowsTheChangesAwayAndRestoresTheScreen)
{
    Make(harness::Pattern(1024));
    // The second pair of keys enters and leaves Edit mode with F3 and no typing, which must leave
    // no trace on the screen either.
    auto out = Edit(Script().Snap("before").Keys("F3").Type("ffff").Keys("Esc").Snap("after").Keys("F3 F3")
                        .Snap("again"));
    EXPECT_EQ(out.Snap("after").cells, out.Snap("before").cells);
    EXPECT_EQ(out.Snap("again").cells, out.Snap("before").cells);
    EXPECT_EQ(dir.Read("T.BIN"), content);
}

TEST_F(EditFixture, F4WithCancelKeepsTheChangesAndTheCursor)
{
    Make(harness::Bytes(512, 0));
    auto out = Edit(Script().Keys("F3").Type("ab").Keys("F4").Snap("question").Keys("c").Snap("cancelled")
                        .Keys("F4 y").Snap("written"));
    EXPECT_NE(out.Snap("question").Row(9).find("WRITE sector 0?"), std::string::npos);
    const auto& c = out.Snap("cancelled");
    EXPECT_EQ(c.Text(3, 7, 2), "AB");
    EXPECT_EQ(c.Text(2, 64, 6), " Edit ");
    // Two digits completed byte 1, so the cursor was on the high digit of byte 2 when the question
    // came up.
    EXPECT_EQ(Cursor(c), std::make_pair(3, 9));
    // The cast is needed where char is signed: there ABh would be negative and never equal 0xAB.
    EXPECT_EQ(static_cast<uint8_t>(dir.Read("T.BIN")[0]), 0xAB);
}

TEST_F(EditFixture, ThePositionLineShowsBothOffsets)
{
    Make(harness::Pattern(4 * 512));
    auto decimal = Edit(Script().Keys("PgDn PgDn PgDn F3").Snap("pos").Keys("Right Right").Snap("byte 2"));
    // Both offsets count from 0, unlike the byte numbers of the cell helpers: byte 1 of sector 3
    // is 3 * 512 = 1536, or 600h.
    EXPECT_EQ(decimal.Snap("pos").Text(24, 25, 30), " Abs.:     1536  Sector:    0 ");
    EXPECT_EQ(decimal.Snap("pos").Attr(24, 26), shell::FACTORY_COLORS[2]);
    // Column 32 is the first cell of the eight-wide number, so the value's colour must cover its
    // leading blanks too.
    EXPECT_EQ(decimal.Snap("pos").Attr(24, 32), shell::FACTORY_COLORS[1]);
    EXPECT_EQ(decimal.Snap("byte 2").Text(24, 25, 30), " Abs.:     1537  Sector:    1 ");
    auto hex = harness::RunScenario(Script().Keys("F3").Snap("pos").Keys("Esc Esc y"), [this]() -> int {
        shell::StartEditor({file});
        shell::editor.hexValues = true;
        shell::editor.currentSector = 3;
        // The sector number was set directly and not by a key, so its data has to be read before
        // the read loop starts.
        view::ReadCurrentSector();
        shell::RunReadMode();
    });
    EXPECT_EQ(hex.Snap("pos").Text(24, 25, 30), " Abs.: 00000600  Sector: 0000 ");
}

TEST_F(EditFixture, AFoundByteKeepsItsColourAfterTheCursorPassesAndAChangedOneShowsChanged)
{
    Make(harness::Pattern(1024));
    // Four steps right go over both digits of bytes 1 and 2 and stop on the high digit of byte 3,
    // which is the byte that 00 then changes.
    auto out = harness::RunScenario(
        Script().Keys("F3 Right Right Right Right").Snap("passed").Type("00").Snap("changed").Keys("Esc Esc y"),
        [this]() -> int {
            shell::StartEditor({file});
            // The hit is set up by hand instead of by a search. The index counts from 0, so 1 is
            // byte 2, and the one-byte pattern limits the mark to that byte.
            edit::search.foundIndex = 1;
            edit::search.searchPattern = std::string(1, '\x01');
            shell::editor.highlightPending = true;
            edit::HighlightFound();
            shell::RunReadMode();
        });
    EXPECT_EQ(out.Snap("passed").Attr(Row(1), HexCol(1)), EVEN);
    EXPECT_EQ(out.Snap("passed").Attr(Row(2), HexCol(2)), FOUND);
    EXPECT_EQ(out.Snap("passed").Attr(Row(2), CharCol(2)), FOUND);
    EXPECT_EQ(out.Snap("changed").Attr(Row(3), HexCol(3)), CHANGED);
}

TEST_F(EditFixture, TheHelpWindowOpensOnF10AndClosesOnAnyKey)
{
    Make(harness::Pattern(512));
    auto out = Edit(Script().Keys("F3").Snap("edit").Keys("F10").Snap("help").Keys("x").Snap("closed"));
    const auto& h = out.Snap("help");
    EXPECT_NE(h.Row(5).find("[ Edit Mode Help ]"), std::string::npos);
    auto at = [&h](int row, int col, const std::string& text) { return h.Text(row, col, static_cast<int>(text.size())) == text; };
    EXPECT_TRUE(at(7, 17, "Home: Go to first byte    End: Go to last byte"));
    EXPECT_TRUE(at(9, 17, "* Arrow keys move the     * Use 0-9 & A-F to"));
    EXPECT_TRUE(at(10, 17, "  cursor.                   enter new hex data."));
    EXPECT_TRUE(at(12, 17, "* ESC or F3 exit back     * F4 writes new data"));
    EXPECT_TRUE(at(13, 17, "  to Read mode.             to disk."));
    EXPECT_TRUE(at(15, 17, "* TAB selects Hex or      * In ASCII mode, type"));
    EXPECT_TRUE(at(16, 17, "  ASCII edit mode.          new text."));
    EXPECT_TRUE(at(18, 22, "[*] Press any key to exit Help [*]"));
    EXPECT_EQ(h.Attr(7, 17), shell::FACTORY_COLORS[10]);
    // Column 21 is the colon after Home: the key's name and the text that follows have different
    // colours.
    EXPECT_EQ(h.Attr(7, 21), shell::FACTORY_COLORS[9]);
    // Closing the window must bring back every cell it covered.
    EXPECT_EQ(out.Snap("closed").cells, out.Snap("edit").cells);
}

TEST_F(EditFixture, AnEmptyFileHasNoByteToEdit)
{
    Make("");
    auto out = Edit(Script().Snap("before").Keys("F3").Snap("after"));
    // Entering Edit mode would change the title on row 2, so equal cells show that F3 did nothing.
    EXPECT_EQ(out.Snap("after").cells, out.Snap("before").cells);
}

}  // namespace
