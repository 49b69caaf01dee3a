// The colour picker of the customisation screen: all 256 attributes in a 16 x 16 grid, chosen
// with the arrows or the mouse; the item on the list shows the candidate colour at once.
//
//   row 5    ┌──[ Pick a Color ]──┐   columns 31-48
//   row 6    ►■■■■■■■■■■■■■■■■│    grid row r, column c: attribute r x 16 + c at (6 + r, 32 + c)
//   row 21   │■■■■■■■■■■■■■■■■│    (background and blink down, foreground across)
//   row 22   └─────↑──────────┘    the row pointer on the left frame, the column pointer below
//   row 23   CR accepts, ESC aborts  from column 28
#include "config/internal.h"
#include "tui/tui.h"

namespace config {

namespace {

using tui::KeyCode;
namespace key = tui::key;

constexpr uint8_t BOX_ATTR = 0x0E;
constexpr int GRID_TOP = 6, GRID_LEFT = 32, GRID_SIZE = 16;
constexpr int POINTER_COL = 31, POINTER_ROW = 22;
constexpr KeyCode GRID_CLICK = 1;

void DrawGrid()
{
    for (int r = 0; r < GRID_SIZE; ++r)
        for (int c = 0; c < GRID_SIZE; ++c)
            tui::WriteText(GRID_TOP + r, GRID_LEFT + c, static_cast<uint8_t>(r * GRID_SIZE + c), "\xFE");
}

// The frame characters back where the pointers were, and the pointers at the current cell.
void MovePointers(int oldRow, int oldCol, int row, int col)
{
    tui::WriteText(GRID_TOP + oldRow, POINTER_COL, BOX_ATTR, "\xB3");
    tui::WriteText(POINTER_ROW, GRID_LEFT + oldCol, BOX_ATTR, "\xC4");
    tui::WriteText(GRID_TOP + row, POINTER_COL, BOX_ATTR, "\x1A");
    tui::WriteText(POINTER_ROW, GRID_LEFT + col, BOX_ATTR, "\x18");
    tui::SetCursorPos(GRID_TOP + row, GRID_LEFT + col);
}

bool OnGrid(int row, int col) { return row >= 0 && row < GRID_SIZE && col >= 0 && col < GRID_SIZE; }

}  // namespace

void PickColor(shell::ColorRole role)
{
    tui::OpenDialog(5, 31, 17, 17, BOX_ATTR, 1, "Pick a Color", BOX_ATTR, false, true);
    tui::ClearHotSpots();
    tui::AddCloseBox(BOX_ATTR);
    tui::AddHotSpot(23, 29, 23, 38, key::ENTER, true);
    tui::AddHotSpot(23, 41, 23, 50, key::ESC, true);
    tui::AddHotSpot(GRID_TOP, GRID_LEFT, GRID_TOP + GRID_SIZE - 1, GRID_LEFT + GRID_SIZE - 1, GRID_CLICK, true);
    tui::WriteText(23, 28, BOX_ATTR, " CR accepts, ESC aborts ");
    DrawGrid();
    tui::SetCursorShape(0x000D);
    tui::ShowCursor();

    const uint8_t start = shell::Color(role);
    int row = start / GRID_SIZE, col = start % GRID_SIZE;
    tui::WriteText(GRID_TOP + row, GRID_LEFT + col, start, "\x0F");   // stays for the whole visit
    int oldRow = row, oldCol = col;
    uint8_t result = start;
    for (bool done = false; !done;) {
        DrawColorItem(role, static_cast<uint8_t>(row * GRID_SIZE + col));
        MovePointers(oldRow, oldCol, row, col);
        oldRow = row;
        oldCol = col;
        const KeyCode k = tui::WaitKeyOrClick();
        switch (k) {
            case GRID_CLICK: {
                // Also Ctrl-A typed: then the pointer is anywhere, and only a place on the grid counts.
                const int r = tui::mouseRow + 1 - GRID_TOP, c = tui::mouseColumn + 1 - GRID_LEFT;
                if (OnGrid(r, c)) {
                    row = r;
                    col = c;
                }
                break;
            }
            case key::UP: if (row > 0) --row; break;
            case key::DOWN: if (row < GRID_SIZE - 1) ++row; break;
            case key::LEFT: if (col > 0) --col; break;
            case key::RIGHT: if (col < GRID_SIZE - 1) ++col; break;
            case key::ENTER: case 'B': case 'b':
                result = static_cast<uint8_t>(row * GRID_SIZE + col);
                done = true;
                break;
            case key::ESC: done = true; break;
            default: break;
        }
    }
    SetWorkingColor(role, result);
    tui::CloseWindow();
    DrawColorItem(role, result);
    tui::HideCursor();
}

}  // namespace config
