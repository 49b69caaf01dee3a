// The real quibex on the terminal sizes people have: 80 x 24 (row 1, the top frame line, is not
// shown; rows 2 to 25 on terminal rows 1 to 24), 80 x 25, and 120 x 40 (the screen in the
// middle, the rest blank). Each shows the title screen, the main screen, a dialog and the help
// list where they belong, and a click on the key bar lands on the label under the pointer.
#include <gtest/gtest.h>

#include <string>

#include "harness/cells.h"
#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::PaneScreen;
using harness::Quote;
using harness::WaitFor;

// Where video cell (row, col), 1-based, lies on the terminal, 0-based; worked out by hand for
// each size.
struct Size {
    int cols, rows;
    int firstRow;                       // the first video row shown
    int top, left;                      // the terminal cell of that row's first column
    int Y(int row) const { return top + row - firstRow; }
    int X(int col) const { return left + col - 1; }
};

constexpr Size SIZES[] = {
    {80, 24, 2, 0, 0},
    {80, 25, 1, 0, 0},
    {120, 40, 1, 7, 20},
};

std::string Utf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The glyphs of terminal row y from column x, n of them, as UTF-8.
std::string Glyphs(const PaneScreen& screen, int y, int x, int n)
{
    std::string s;
    if (y < 0 || y >= static_cast<int>(screen.size())) return "(no row " + std::to_string(y) + ")";
    for (int i = x; i < x + n && i < static_cast<int>(screen[static_cast<size_t>(y)].size()); ++i)
        s += Utf8(screen[static_cast<size_t>(y)][static_cast<size_t>(i)].glyph);
    return s;
}

// The text at video cell (row, col) on the terminal of this size.
std::string At(const Pane& pane, const Size& size, int row, int col, int n)
{
    return Glyphs(harness::ParseScreen(pane.Capture(true)), size.Y(row), size.X(col), static_cast<int>(n));
}

bool ShowsAt(const Pane& pane, const Size& size, int row, int col, const std::string& text)
{
    size_t glyphs = 0;
    for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
    return At(pane, size, row, col, static_cast<int>(glyphs)) == text;
}

// A left click (press and release) at video cell (row, col), in the report format that the
// terminal description (tmux-256color) asks for: ESC [ M, 32 + button, 33 + column, 33 + row.
void Click(const Pane& pane, const Size& size, int row, int col)
{
    for (int button : {0x20, 0x23}) {
        char args[64];
        std::snprintf(args, sizeof args, "-H 1b 5b 4d %02x %02x %02x", button, 33 + size.X(col), 33 + size.Y(row));
        pane.Keys(args);
    }
}

// Every cell of the terminal outside the screen is blank.
void ExpectMarginsBlank(const Pane& pane, const Size& size)
{
    const PaneScreen screen = harness::ParseScreen(pane.Capture(true));
    ASSERT_EQ(screen.size(), static_cast<size_t>(size.rows));
    for (int y = 0; y < size.rows; ++y) {
        const bool onScreen = y >= size.Y(size.firstRow) && y <= size.Y(25);
        for (int x = 0; x < size.cols; ++x) {
            if (onScreen && x >= size.X(1) && x <= size.X(80)) continue;
            EXPECT_EQ(screen[static_cast<size_t>(y)][static_cast<size_t>(x)].glyph, U' ') << y << ", " << x;
        }
    }
}

std::string SizeName(const Size& s) { return std::to_string(s.cols) + " x " + std::to_string(s.rows); }

TEST(TerminalSizes, TitleMainScreenDialogHelpAndKeyBarClicksAtEachSize)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    dir.Write("disk.img", harness::Bytes(4 * 512, 0x51));
    for (const Size& size : SIZES) {
        SCOPED_TRACE(SizeName(size));
        Pane pane(size.cols, size.rows);
        pane.Start("cd " + Quote(dir.Path()) + " && " + harness::QuibexCommand("", "", pane));

        // The title screen: the box from row 2, the prompt on row 12, "F10:Help" on row 11.
        ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, size, 12, 7, "Enter file/disk (Esc:exit F2:dir):"); }))
            << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 11, 67, "F10:Help")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 2, 5, "\u25A0\u2500\u2500")) << pane.Capture();   // the close box
        EXPECT_TRUE(ShowsAt(pane, size, 25, 1, "\u2591\u2591\u2591")) << pane.Capture();
        if (size.firstRow == 1) {
            EXPECT_TRUE(ShowsAt(pane, size, 1, 1, "\u2591\u2591\u2591")) << pane.Capture();
        }
        ExpectMarginsBlank(pane, size);

        // The main screen: the status row, the dump, the key bar on the last row.
        pane.Keys("-l disk.img");
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, size, 2, 27, "Sector:        0 of        3"); }))
            << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 2, 1, "\u2502   disk.img ")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 2, 59, "Mode: Read (TOF)")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 3, 7, "515151")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 25, 1, "\u2558\u2550 F1:Save F2:Write F3:Edit")) << pane.Capture();
        if (size.firstRow == 1) {
            EXPECT_TRUE(ShowsAt(pane, size, 1, 33, "[ Quibex 7.20 ]")) << pane.Capture();
        }
        ExpectMarginsBlank(pane, size);

        // F6: the dialog's title on row 9, its field on row 11.
        pane.Keys("F6");
        ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, size, 9, 30, "[ Find Hex Sequence ]"); })) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 9, 10, "\u25A0\u2550\u2550")) << pane.Capture();   // its close box
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Find Hex Sequence"); })) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 9, 7, "515151")) << pane.Capture();

        // F10: the list of command keys from row 4.
        pane.Keys("F10");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Read Mode Command Keys"); })) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 4, 10, "\u25A0\u2500\u2500")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 4, 30, "[ Read Mode Command Keys ]")) << pane.Capture();
        EXPECT_TRUE(ShowsAt(pane, size, 6, 11, "       PgUp: Read the PREVIOUS sector")) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Read Mode Command Keys"); })) << pane.Capture();

        // Clicks on the key bar's labels: F6 (columns 44 to 50) opens its dialog, F10 (70 to 77)
        // the list; a click beside the screen on a large terminal is no click at all.
        Click(pane, size, 25, 47);
        ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, size, 9, 30, "[ Find Hex Sequence ]"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Find Hex Sequence"); })) << pane.Capture();
        Click(pane, size, 25, 72);
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Read Mode Command Keys"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Read Mode Command Keys"); })) << pane.Capture();
        if (size.left > 0) {
            Click(pane, size, 25, 81);          // just right of the key bar's F10 label
            Click(pane, size, 25, 0);           // just left of the screen
            pane.Keys("PageDown");
            ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, size, 2, 27, "Sector:        1 of        3"); }))
                << pane.Capture();
            EXPECT_FALSE(pane.Shows("Read Mode Command Keys")) << pane.Capture();
        }
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        harness::ExpectTerminalGivenBack(pane);
    }
}

// From 80 x 25 to 80 x 24 and back with a dialog open: the dialog stays where it was in the
// screen, the read-only mark moves from the frame line to the status row, and everything is
// repainted, also after the dialog closes.
TEST(TerminalSizes, AResizeWithADialogOpenRepaintsAndMovesTheReadOnlyMark)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("disk.img", harness::Bytes(4 * 512, 0x51));
    const Size& small = SIZES[0];
    const Size& full = SIZES[1];
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("", "/R " + Quote(file), pane));
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, full, 1, 66, "[ Read-Only ]"); })) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, full, 2, 76, "    ")) << pane.Capture();
    pane.Keys("F6");
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, full, 9, 30, "[ Find Hex Sequence ]"); })) << pane.Capture();

    pane.Resize(80, 24);
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, small, 9, 30, "[ Find Hex Sequence ]"); })) << pane.Capture();
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, small, 2, 76, "[R] "); })) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, small, 2, 27, "Sector:        0 of        3")) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, small, 25, 1, "\u2558\u2550 F1:Save")) << pane.Capture();
    EXPECT_FALSE(pane.Shows("Quibex 7.20")) << "row 1 is not shown:\n" << pane.Capture();
    pane.Keys("-l 55");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("55"); })) << pane.Capture();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Find Hex Sequence"); })) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, small, 9, 1, "\u2502 144\u00B7515151")) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, small, 2, 76, "[R] ")) << pane.Capture();

    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, full, 1, 66, "[ Read-Only ]"); })) << pane.Capture();
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(pane, full, 2, 76, "    "); })) << pane.Capture();
    EXPECT_TRUE(ShowsAt(pane, full, 25, 1, "\u2558\u2550 F1:Save")) << pane.Capture();
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
}

}  // namespace
