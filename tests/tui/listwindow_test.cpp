// The scrolling list window: which lines show on which rows as the keys scroll, the frame, the
// scroll bar and the hint, lines cut at the window's width, the mouse cells, and the screen put
// back when Esc closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"
#include "tui/tui.h"

namespace {

using harness::RunOptions;
using harness::RunScenario;
using harness::Script;
using platform::headless::Screen;

constexpr uint8_t COLOUR = 0x1E;
constexpr uint8_t OTHER = 0x4F;   // a marker's colour inside a line

// "Line 1" .. "Line n", each padded to width characters so that the window's width is known.
std::vector<std::string> Numbered(int n, size_t width = 20)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        std::string s = "Line " + std::to_string(i);
        lines.push_back(s + std::string(width - s.size(), '.'));
    }
    lines.emplace_back();
    return lines;
}

// A background whose every cell differs from its neighbours, so that a stray store shows.
char BackChar(int row, int col) { return static_cast<char>('a' + (row * 3 + col) % 26); }

void FillBackground()
{
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            tui::WriteText(row, col, static_cast<uint8_t>(0x20 + row % 5), std::string(1, BackChar(row, col)));
}

// The window at (top, left) on the background, until Esc; 0 when it returned with no window open.
harness::Outcome ShowList(const Script& script, std::vector<std::string> lines, int top = 4,
                                     int left = 10, bool mouse = false)
{
    RunOptions options;
    options.mouse = mouse;
    return RunScenario(
        script.events.empty() ? Script().Keys("Esc") : script,
        [lines, top, left]() -> int {
            tui::InitToolkit();
            FillBackground();
            tui::ShowListWindow(top, left, COLOUR, "List", lines);
            return tui::topWindow == nullptr ? 0 : 1;
        },
        options);
}

// The number of the line shown on a row ("Line 7" gives 7), 0 for none.
int LineOn(const Screen& s, int row)
{
    const std::string text = s.Text(row, 14, 8);
    if (text.rfind("Line ", 0) != 0) return 0;
    return std::stoi(text.substr(5));
}

int MarkerRow(const Screen& s, int column)
{
    for (int row = 6; row <= 21; ++row)
        if (s.Char(row, column) == 0x04) return row;
    return 0;
}

TEST(ListWindow, FortyLinesScrollByOneAndJumpToTheEnds)
{
    Script script;
    script.Snap("open").Keys("Down").Snap("down");
    for (int i = 0; i < 21; ++i) script.Keys("Down");
    script.Snap("last page").Keys("Down").Snap("past the end").Keys("Home").Snap("home").Keys("End").Snap("end")
        .Keys("Up").Snap("up").Keys("PgDn PgUp").Snap("pages ignored").Keys("Home Up").Snap("up at the top")
        .Keys("Esc");
    auto out = ShowList(script, Numbered(40));
    EXPECT_EQ(out.exitCode, 0);

    const struct {
        const char* snap;
        int firstLine;                  // on row 5; rows 5 to 22 show 18 lines
        int markerRow;                  // 6 + first * 15 / 22
    } cases[] = {
        {"open", 1, 6},       {"down", 2, 6},  {"last page", 23, 21}, {"past the end", 23, 21},
        {"home", 1, 6},       {"end", 23, 21}, {"up", 22, 20},        {"pages ignored", 22, 20},
        {"up at the top", 1, 6},
    };
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        for (int row = 5; row <= 22; ++row) EXPECT_EQ(LineOn(s, row), c.firstLine + row - 5) << c.snap << " row " << row;
        EXPECT_EQ(MarkerRow(s, 10), c.markerRow) << c.snap;
    }

    // Frame: rows 4 to 23, columns 10 to 33 (20 + 3 columns of span); the bar on the left frame.
    const Screen& s = out.Snap("open");
    EXPECT_EQ(s.Char(4, 10), 0xDA);
    EXPECT_EQ(s.Char(4, 33), 0xBF);
    EXPECT_EQ(s.Char(23, 33), 0xD9);
    EXPECT_EQ(s.Char(12, 33), 0xB3);
    EXPECT_EQ(s.Char(5, 10), 0x1E);
    EXPECT_EQ(s.Char(22, 10), 0x1F);
    EXPECT_EQ(s.Char(7, 10), 0xB0);
    EXPECT_EQ(s.Attr(7, 10), COLOUR);
    EXPECT_EQ(s.Text(4, 18, 8), "[ List ]");   // an even length: 10 + 1 + 23 / 2 - 4
    // The hint on the bottom frame from column 10 + 22 / 2 - 7 = 14.
    EXPECT_EQ(s.Text(23, 14, 16), " Press: \x19 \x18 Esc ");
    EXPECT_EQ(s.Attr(23, 20), COLOUR);
    EXPECT_EQ(s.Char(23, 13), 0xC4);
    EXPECT_EQ(s.Char(23, 30), 0xC4);
    EXPECT_EQ(s.Text(5, 11, 3), "   ");
    EXPECT_EQ(s.Attr(5, 14), COLOUR);

    // Closed: the background as it was, every cell.
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(out.final.Char(row, col), static_cast<uint8_t>(BackChar(row, col))) << row << "," << col;
            ASSERT_EQ(out.final.Attr(row, col), 0x20 + row % 5) << row << "," << col;
        }
}

TEST(ListWindow, AListThatFitsHasNoBarNoHintAndDoesNotScroll)
{
    auto out = ShowList(Script().Snap("open").Keys("Down End").Snap("keys").Keys("Esc"), Numbered(5));
    for (const char* name : {"open", "keys"}) {
        const Screen& s = out.Snap(name);
        // Six rows of span: the lines on rows 5 to 9, the bottom frame on row 10.
        for (int row = 5; row <= 9; ++row) EXPECT_EQ(LineOn(s, row), row - 4) << name;
        EXPECT_EQ(s.Char(10, 10), 0xC0) << name;
        EXPECT_EQ(s.Text(10, 11, 23), std::string(22, '\xC4') + '\xD9') << name;
        for (int row = 5; row <= 9; ++row) EXPECT_EQ(s.Char(row, 10), 0xB3) << name;
    }
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ListWindow, LinesAreCutAtTheWindowsWidthAndLongerOnesWipedOut)
{
    // The widest line decides the width; markers take no cells but count among the bytes shown.
    const std::string marked = std::string("ab") + tui::MARKER + static_cast<char>(OTHER) + "cdefghij";   // 10 cells
    const std::string wide(100, 'W');
    auto out = ShowList(Script().Snap("wide").Keys("Esc"), {marked, "short", wide, ""}, 4, 10);
    const Screen& s = out.Snap("wide");
    // 100 cells make the width 77 - 10 = 67: the right frame on column 80, the text on columns
    // 14 to 79, the interior's last column.
    EXPECT_EQ(s.Char(4, 80), 0xBF);
    EXPECT_EQ(s.Char(8, 80), 0xD9);
    EXPECT_EQ(s.Char(8, 10), 0xC0);
    EXPECT_EQ(s.Text(7, 14, 66), std::string(66, 'W'));
    EXPECT_EQ(s.Char(7, 80), 0xB3);   // the frame, not a 67th W
    EXPECT_EQ(s.Text(5, 14, 10), "abcdefghij");
    EXPECT_EQ(s.Attr(5, 15), COLOUR);
    EXPECT_EQ(s.Attr(5, 16), OTHER);
    EXPECT_EQ(s.Text(5, 24, 56), std::string(56, ' '));   // blanks up to the frame
    EXPECT_EQ(s.Text(6, 14, 66), "short" + std::string(61, ' '));
    // Nothing beyond the window: the next row's start keeps its background.
    for (int row = 5; row <= 9; ++row)
        for (int col = 1; col <= 8; ++col)
            EXPECT_EQ(s.Char(row, col), static_cast<uint8_t>(BackChar(row, col))) << row << "," << col;
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ListWindow, TheFirstWidthBytesShowMarkersIncluded)
{
    // Width 12, the marked line's cells; its first 12 bytes hold the marker and show 10 cells.
    // The text area runs from column 14 to the interior's last, 10 + 12 + 2.
    const std::string marked = std::string("12") + tui::MARKER + static_cast<char>(OTHER) + "3456789ABC";
    auto out = ShowList(Script().Snap("open").Keys("Esc"), {"plain 10..", marked, ""});
    const Screen& s = out.Snap("open");
    EXPECT_EQ(s.Text(5, 14, 12), "plain 10.. \xB3");
    EXPECT_EQ(s.Text(6, 14, 12), "123456789A \xB3");
    EXPECT_EQ(s.Attr(6, 15), COLOUR);
    EXPECT_EQ(s.Attr(6, 16), OTHER);
    EXPECT_EQ(s.Attr(6, 24), COLOUR);   // the blank after the line starts in the window's colour
}

TEST(ListWindow, SevenMouseCellsAndTheCloseBoxAsAnEighth)
{
    // Hot spots are read from the table while the window waits.
    const auto table = [](bool mouse) {
        RunOptions options;
        options.mouse = mouse;
        return RunScenario(Script().Keys("Esc"), []() -> int {
            tui::InitToolkit();
            std::vector<std::string> lines = Numbered(31);
            tui::ShowListWindow(4, 10, COLOUR, "", lines);
            // The spots registered stay in the table after the window closes.
            return tui::hotSpotCount;
        }, options);
    };
    EXPECT_EQ(table(false).exitCode, 7);
    EXPECT_EQ(table(true).exitCode, 8);

    const auto cell = [](int row, int col) { return static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2); };
    // A window of 62-cell lines at (4, 10), as the command-key list opens.
    RunOptions mouse;
    mouse.mouse = true;
    auto spots = RunScenario(Script().Keys("Esc"), [cell]() -> int {
        tui::InitToolkit();
        std::vector<std::string> lines(31, std::string(62, '-'));
        lines.emplace_back();
        tui::ShowListWindow(4, 10, COLOUR, "", lines);
        const struct {
            uint16_t first, last;
            int key;
            uint16_t release;
        } expected[] = {
            {cell(23, 45), cell(23, 45), 328, 0}, {cell(5, 10), cell(5, 10), 328, 0},
            {cell(23, 43), cell(23, 43), 336, 0}, {cell(22, 10), cell(22, 10), 336, 0},
            {cell(23, 47), cell(23, 49), 27, 1},  {cell(6, 10), cell(6, 10), 327, 1},
            {cell(21, 10), cell(21, 10), 335, 1}, {cell(4, 10), cell(4, 10), 27, 1},
        };
        int wrong = 0;
        for (size_t i = 0; i < 8; ++i) {
            const tui::HotSpot& h = tui::hotSpots[i];
            if (h.firstCell != expected[i].first || h.lastCell != expected[i].last || h.keyCode != expected[i].key ||
                (h.waitRelease != 0) != (expected[i].release != 0))
                wrong |= 1 << i;
        }
        return wrong;
    }, mouse);
    EXPECT_EQ(spots.exitCode, 0) << "entries wrong, as bits: " << spots.exitCode;
}

TEST(ListWindow, ClicksScrollAndCloseIt)
{
    // Lines 62 cells wide at (4, 10): the geometry of the command-key list, the hint on columns
    // 35 to 50 of row 23.
    const struct {
        const char* name;
        int row, col;
    } closers[] = {{"the hint's Esc", 23, 47}, {"its last letter", 23, 49}, {"the close box", 4, 10}};
    for (const auto& c : closers) {
        auto out = ShowList(Script().Snap("open").Click(c.row, c.col), Numbered(40, 62), 4, 10, true);
        // The click closed the window: no key was needed.
        EXPECT_EQ(out.exitCode, 0) << c.name;
        EXPECT_EQ(out.Snap("open").Text(23, 35, 16), " Press: \x19 \x18 Esc ") << c.name;
        EXPECT_EQ(out.Snap("open").Char(4, 10), 0xFE) << c.name;
        EXPECT_EQ(out.final.Char(4, 10), static_cast<uint8_t>(BackChar(4, 10))) << c.name;
        EXPECT_FALSE(out.scriptExhausted) << c.name;
    }

    auto out = ShowList(Script().Click(22, 10).Snap("bar down").Click(23, 43).Snap("hint down").Click(21, 10)
                            .Snap("end").Click(23, 45).Snap("hint up").Click(5, 10).Snap("bar up").Click(6, 10)
                            .Snap("home").Click(12, 20).Snap("text").Click(23, 46).Snap("between").Keys("Esc"),
                        Numbered(40, 62), 4, 10, true);
    const struct {
        const char* snap;
        int firstLine;
    } cases[] = {{"bar down", 2}, {"hint down", 3}, {"end", 23}, {"hint up", 22},
                 {"bar up", 21},  {"home", 1},      {"text", 1},        {"between", 1}};
    for (const auto& c : cases) EXPECT_EQ(LineOn(out.Snap(c.snap), 5), c.firstLine) << c.snap;
}

}  // namespace
