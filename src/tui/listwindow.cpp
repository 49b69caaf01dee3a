// The scrolling list window: lines of marked text in a framed window, scrolled with the arrows,
// Home and End or the mouse, and closed with Esc.
#include <algorithm>
#include <string>

#include "tui/tui.h"

namespace tui {

namespace {

// For a window at row 4, column 10 that shows 18 of 31 lines 62 cells wide:
//
//   row  4   ■──────────[ title ]───────────┐       columns 10 to 75
//   row  5   ▲   line first + 1             │       the bar over the left frame column
//   row  6   ░   ...                        │       text from column left + 4
//   row 21   ░                              │
//   row 22   ▼   line first + 18            │
//   row 23   └──── Press: ↓ ↑ Esc ──────────┘       the hint from left + (width + 2) / 2 - 7
struct ListGeometry {
    int top = 1, left = 1;
    int rows = 2;                       // the box's row span: rows - 1 lines are shown
    int width = 0;                      // the widest line, in cells
    int count = 0;                      // n: the lines before the first empty one
    bool scrolls = false;               // more lines than rows: scroll bar and hint
    int hintColumn = 1;

    int LastFirst() const { return scrolls ? count + 1 - rows : 0; }
    int TextColumn() const { return left + 4; }
    int TextEnd() const { return left + width + 2; }   // the last interior column
};

constexpr int HINT_CELLS = 16;
constexpr char HINT[] = " Press: \x19 \x18 Esc ";   // 19h down arrow, 18h up arrow
constexpr int HINT_DOWN = 8, HINT_UP = 10, HINT_ESC = 12;   // cells into the hint

ListGeometry Measure(int top, int left, std::span<const std::string> lines)
{
    ListGeometry g;
    g.top = top;
    g.left = left;
    g.rows = 23 - top;
    while (g.count < static_cast<int>(lines.size()) && !lines[static_cast<size_t>(g.count)].empty()) {
        g.width = std::max(g.width, DisplayLength(lines[static_cast<size_t>(g.count)]));
        ++g.count;
    }
    if (g.count + 1 < g.rows) g.rows = g.count + 1;
    g.rows = std::max(g.rows, 2);       // the smallest box, also for an empty list
    // The right frame stays on the screen: left + width + 3 is column 80 at most.
    g.width = std::min(g.width, 77 - left);
    g.width = std::max(g.width, 0);
    g.scrolls = g.count + 1 > g.rows;
    g.hintColumn = left + (g.width + 2) / 2 - 7;
    return g;
}

// The seven cells of the arrows, the ends of the track and the hint's keys. For the command-key
// list these are (23, 45), (5, 10), (23, 43), (22, 10), (23, 47-49), (6, 10) and (21, 10).
void AddListHotSpots(const ListGeometry& g)
{
    const int bottom = g.top + g.rows;
    ClearHotSpots();
    AddHotSpot(bottom, g.hintColumn + HINT_UP, bottom, g.hintColumn + HINT_UP, key::UP, false);
    AddHotSpot(g.top + 1, g.left, g.top + 1, g.left, key::UP, false);
    AddHotSpot(bottom, g.hintColumn + HINT_DOWN, bottom, g.hintColumn + HINT_DOWN, key::DOWN, false);
    AddHotSpot(bottom - 1, g.left, bottom - 1, g.left, key::DOWN, false);
    AddHotSpot(bottom, g.hintColumn + HINT_ESC, bottom, g.hintColumn + HINT_ESC + 2, key::ESC, true);
    AddHotSpot(g.top + 2, g.left, g.top + 2, g.left, key::HOME, true);
    AddHotSpot(bottom - 2, g.left, bottom - 2, g.left, key::END, true);
}

// The first width bytes of a line (its markers count among them) on one row, cut at the right
// frame, and blanks after it to the frame, wiping out a longer line shown there before.
void DrawLine(const ListGeometry& g, int row, uint8_t colour, const std::string& line)
{
    const int areaCells = g.TextEnd() - g.TextColumn() + 1;
    if (areaCells <= 0) return;
    std::string_view shown = std::string_view(line).substr(0, static_cast<size_t>(g.width));
    // Whole cells only: the bytes up to the areaCells-th character, markers kept with it.
    size_t end = 0;
    int cells = 0;
    while (end < shown.size() && cells < areaCells) {
        if (shown[end] == MARKER) {
            end += 2;
            continue;
        }
        ++end;
        ++cells;
    }
    shown = shown.substr(0, std::min(end, shown.size()));
    WriteMarked(row, g.TextColumn(), colour, shown);
    const int used = DisplayLength(shown);
    FillBox(row, g.TextColumn() + used, 1, areaCells - used, colour, ' ');
}

}  // namespace

void ShowListWindow(int top, int left, uint8_t colour, std::string_view title, std::span<const std::string> lines)
{
    const ListGeometry g = Measure(top, left, lines);
    AddListHotSpots(g);
    HideCursor();
    OpenDialog(top, left, g.rows, g.width + 3, colour, 1, title, colour, true, true);
    AddCloseBox(colour);
    SetCursorPos(1, 1);
    if (g.width > 15 && g.scrolls)
        WriteMarked(top + g.rows, g.hintColumn, colour, std::string_view(HINT, HINT_CELLS));

    int first = 0;
    KeyCode k = 0;
    do {
        if (g.scrolls) ScrollBar(top, left, g.rows - 1, colour, first, g.LastFirst());
        for (int i = 1; i <= g.rows - 1; ++i)
            if (first + i <= g.count) DrawLine(g, top + i, colour, lines[static_cast<size_t>(first + i - 1)]);
        k = WaitKeyOrClick();
        if (k < 0) waitForRelease = true;   // a click beside the spots: the next one waits for its release
        switch (k) {
        case key::DOWN:
            if (first < g.LastFirst()) ++first;
            break;
        case key::UP:
            if (first > 0) --first;
            break;
        case key::HOME: first = 0; break;
        case key::END: first = g.LastFirst(); break;
        default: break;   // PgUp and PgDn too
        }
    } while (k != key::ESC);

    CloseWindow();
    SetCursorPos(1, 1);
}

}  // namespace tui
