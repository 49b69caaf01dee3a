// Direct video output: marked text, boxes, attributes kept, number texts, the console stream.
#include <gtest/gtest.h>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::ResetHeadless;
using platform::headless::Capture;

// The checks on cells that must stay untouched count on this reset leaving blanks in attribute
// 07h.
class Video : public ::testing::Test {
protected:
    void SetUp() override { ResetHeadless(); }
};

TEST_F(Video, MarkedTextSwitchesColourAndMarkersTakeNoCells)
{
    // Ten bytes for eight cells: FFh and the colour byte 4Eh after it are consumed, so F10 keeps
    // 4Fh on columns 70 to 72 and the rest turns 4Eh on columns 73 to 77.
    const std::string text = std::string("F10") + "\xFF\x4E" + ":Help";
    tui::WriteMarked(25, 70, 0x4F, text);
    const auto s = Capture();
    EXPECT_EQ(s.Text(25, 70, 8), "F10:Help");
    EXPECT_EQ(harness::Attrs(s, 25, 70, 8),
              (std::vector<uint8_t>{0x4F, 0x4F, 0x4F, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E}));
    EXPECT_EQ(s.Char(25, 78), ' ');   // nothing written past the visible characters
}

TEST_F(Video, LoneMarkerAtTheEndIsIgnoredAndWriteTextShowsIt)
{
    // The marker here has no colour byte behind it. WriteMarked drops it, so the third cell keeps
    // its blank and 07h, while WriteText knows no markers and stores FFh as a character.
    tui::WriteMarked(3, 1, 0x1E, std::string("AB\xFF", 3));
    tui::WriteText(4, 1, 0x1E, std::string("AB\xFF", 3));
    const auto s = Capture();
    EXPECT_EQ(s.Text(3, 1, 3), "AB ");
    EXPECT_EQ(s.Attr(3, 3), 0x07);
    EXPECT_EQ(s.Text(4, 1, 3), "AB\xFF");
    EXPECT_EQ(s.Attr(4, 3), 0x1E);
}

TEST_F(Video, AMarkerLastsToTheEndOfItsTextOnly)
{
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x70 escape.
    tui::WriteMarked(1, 1, 0x07, std::string("a\xFF\x70" "b"));
    tui::WriteMarked(1, 3, 0x07, "c");
    const auto s = Capture();
    EXPECT_EQ(s.Attr(1, 2), 0x70);
    EXPECT_EQ(s.Attr(1, 3), 0x07);
}

TEST_F(Video, TextRunsOnIntoTheNextRowAndStoresOutsideTheScreenAreDropped)
{
    tui::WriteText(1, 79, 0x1F, "xyz");
    EXPECT_EQ(Capture().Text(1, 79, 3), "xyz");   // columns 79, 80, then row 2 column 1
    EXPECT_EQ(Capture().Char(2, 1), 'z');
    const auto before = Capture();
    // The text leaves a 1 in the last cell, and the box below then replaces it: of its rows 24 to
    // 28 only 24 and 25 exist, hence the # expected there.
    tui::WriteText(25, 80, 0x1F, "123456");       // only the first cell is on the screen
    tui::WriteText(0, 1, 0x1F, "above");
    tui::FillBox(24, 1, 5, 80, 0x70, '#');
    tui::PaintBox(30, 1, 2, 80, 0x70);
    tui::WriteMarked(26, 1, 0x70, "below");
    const auto after = Capture();
    EXPECT_EQ(after.Char(25, 80), '#');
    // Rows 1 and 23 must match the earlier capture: a store past either end that wrapped round, or
    // a box starting a row early, would show here.
    EXPECT_EQ(after.Char(1, 1), before.Char(1, 1));
    EXPECT_EQ(after.Char(23, 1), before.Char(23, 1));
}

TEST_F(Video, BoxesOfZeroSizeWriteNothing)
{
    // Zero rows and zero columns are tried separately, and the whole cell array is compared, so
    // that one stray attribute is enough to fail.
    const auto before = Capture();
    tui::FillBox(5, 5, 0, 10, 0x70, '#');
    tui::FillBox(5, 5, 10, 0, 0x70, '#');
    tui::PaintBox(5, 5, 0, 10, 0x70);
    tui::PaintBox(5, 5, 10, 0, 0x70);
    EXPECT_EQ(Capture().cells, before.cells);
}

TEST_F(Video, FillBoxAndPaintBoxCoverTheirRectangle)
{
    // These calls take counts of rows and columns, not the spans that DrawBox takes: 2 by 3 from
    // (3, 7) covers rows 3 and 4, columns 7 to 9.
    tui::FillBox(3, 7, 2, 3, 0x1E, 'x');
    tui::PaintBox(3, 8, 1, 1, 0x9A);
    const auto s = Capture();
    EXPECT_EQ(s.Text(3, 6, 5), " xxx ");
    EXPECT_EQ(s.Text(4, 7, 3), "xxx");
    EXPECT_EQ(s.Char(5, 7), ' ');
    EXPECT_EQ(s.Attr(3, 8), 0x9A);
    EXPECT_EQ(s.Char(3, 8), 'x');
    EXPECT_EQ(s.Attr(4, 8), 0x1E);
}

TEST_F(Video, WriteCharsKeepsHighlightColours)
{
    tui::FillBox(3, 7, 1, 4, 0x9A, ' ');
    // WriteChars takes no attribute, so the 9Ah already in the cells has to survive.
    tui::WriteChars(3, 7, "55AA");
    const auto s = Capture();
    EXPECT_EQ(s.Text(3, 7, 4), "55AA");
    EXPECT_EQ(harness::Attrs(s, 3, 7, 4), (std::vector<uint8_t>(4, 0x9A)));
}

TEST_F(Video, AttrAtReadsTheCell)
{
    tui::WriteText(12, 40, 0x4E, "q");
    EXPECT_EQ(tui::AttrAt(12, 40), 0x4E);
    EXPECT_EQ(tui::CharAt(12, 40), 'q');
}

struct NumberCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(NumberTexts, FixedWidthsInBothBases)
{
    // The widths are minimums: decimal is padded with blanks and hex with zeros, but a longer
    // number is shown whole, so -1 in hex takes all 16 digits. HexText instead keeps just the low
    // bytes asked for, so 1ABh in one byte gives AB.
    const NumberCase cases[] = {
        {"word 512 hex", tui::WordText(512, true), " 0200"},
        {"word 512 decimal", tui::WordText(512, false), "  512"},
        {"word 65535 decimal", tui::WordText(65535, false), "65535"},
        {"long -1 hex", tui::LongText(-1, true), "FFFFFFFFFFFFFFFF"},
        {"long -1 decimal", tui::LongText(-1, false), "      -1"},
        {"long 2879 decimal", tui::LongText(2879, false), "    2879"},
        {"long 2879 hex", tui::LongText(2879, true), "00000B3F"},
        {"long min decimal is not cut", tui::LongText(INT32_MIN, false), "-2147483648"},
        {"long 2^31 hex", tui::LongText(int64_t{1} << 31, true), "80000000"},
        {"long past 32 bits hex is not cut", tui::LongText(int64_t{1} << 32, true), "100000000"},
        {"long largest decimal", tui::LongText(INT64_MAX, false), "9223372036854775807"},
        {"long largest hex", tui::LongText(INT64_MAX, true), "7FFFFFFFFFFFFFFF"},
        {"long wider field decimal", tui::LongText(2879, false, 11), "       2879"},
        {"long wider field hex", tui::LongText(2879, true, 9), "000000B3F"},
        {"hex one byte", tui::HexText(0x1AB, 1), "AB"},
        {"hex two bytes", tui::HexText(0xBEEF, 2), "BEEF"},
        {"hex four bytes", tui::HexText(0x0000001A, 4), "0000001A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST_F(Video, CursorHideAndShowKeepTheShape)
{
    tui::SetCursorShape(0x000D);
    // Hiding sets bit 2000h on top of the shape, so 000Dh reads back as 200Dh and showing the
    // cursor can recover it.
    tui::HideCursor();
    EXPECT_EQ(tui::GetCursorShape(), 0x200D);
    tui::ShowCursor();
    EXPECT_EQ(tui::GetCursorShape(), 0x000D);
    tui::SetCursorPos(25, 80);
    int row = 0, col = 0;
    tui::GetCursorPos(row, col);
    EXPECT_EQ(row, 25);
    EXPECT_EQ(col, 80);
}

TEST_F(Video, InitConsoleTakesTheAttributeUnderTheCursorWithoutBlink)
{
    // 9Eh is 1Eh with the blink bit 80h set, which must not reach the text attribute.
    tui::WriteText(1, 1, 0x9E, " ");
    tui::SetCursorPos(1, 1);
    tui::InitConsole();
    EXPECT_EQ(tui::textAttr, 0x1E);
    EXPECT_EQ(tui::textWindow.bottom, 25);
}

TEST(VideoModes, InitVideoDetectsTheAdapterAndTheDosVersion)
{
    harness::RunOptions mono;
    mono.colour = false;
    mono.version = {3, 30};
    ResetHeadless({}, mono);
    tui::InitVideo();
    EXPECT_TRUE(tui::video.monochromeAdapter);
    EXPECT_EQ(tui::video.videoMode, 7);
    EXPECT_EQ(tui::video.dosMajorVersion, 3);

    ResetHeadless();
    platform::SetVideoMode(1);   // 40 x 25 colour becomes 80 x 25 colour
    tui::InitVideo();
    EXPECT_EQ(platform::BiosVideoMode(), 3);
    EXPECT_FALSE(tui::video.monochromeAdapter);
    // The monochrome flag is expected for black-and-white mode 2 as well as for mode 7, so it does
    // not tell the two adapters apart.
    platform::SetVideoMode(0);   // 40 x 25 black and white becomes 80 x 25 black and white
    tui::InitVideo();
    EXPECT_EQ(platform::BiosVideoMode(), 2);
    EXPECT_TRUE(tui::video.monochromeAdapter);
}

TEST_F(Video, WriteStreamWrapsAndScrollsInsideTheWindow)
{
    tui::SetTextWindow(2, 10, 3, 14);   // 2 rows of 5 columns
    tui::SetTextAttr(0x1F);
    tui::ClearWindow();
    // abcde fills row 2 and fgh wraps to row 3. Ending the line there scrolls the window by one,
    // so fgh moves up to row 2 and XY starts on an empty row 3.
    tui::WriteStream("abcdefgh", true);
    tui::WriteStream("XY", false);
    const auto s = Capture();
    EXPECT_EQ(s.Text(2, 10, 5), "fgh  ");   // "abcde" scrolled away
    EXPECT_EQ(s.Text(3, 10, 5), "XY   ");
    EXPECT_EQ(s.Attr(3, 14), 0x1F);
    EXPECT_EQ(s.Char(1, 10), ' ');         // nothing outside the window moved
    // The captured cursor counts from 0, the toolkit's rows and columns from 1.
    EXPECT_EQ(s.cursorRow + 1, 3);
    EXPECT_EQ(s.cursorCol + 1, 12);
    // The stream's copy of the text has a line break where the caller ended the line, and none
    // where the window wrapped it.
    EXPECT_NE(platform::headless::StreamedText().find("abcdefgh\nXY"), std::string::npos);
}

TEST_F(Video, SetTextWindowRefusesRectanglesOffTheScreen)
{
    // Bottom row 30 does not exist. The call is refused as a whole rather than clipped, so the top
    // stays 1 and not 5.
    tui::SetTextWindow(5, 5, 30, 10);
    EXPECT_EQ(tui::textWindow.top, 1);
    EXPECT_EQ(tui::textWindow.bottom, 25);
}

}  // namespace
