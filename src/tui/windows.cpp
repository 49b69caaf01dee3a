// Pop-up windows: framed boxes with their shadow, the growing animation, the stack of saved
// screen rows under open windows, and the out-of-memory stop when nothing is left to save them.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

SavedWindow* topWindow = nullptr;
BaseScreenState baseScreenState;

namespace {

constexpr int ROW_BYTES = platform::SCREEN_COLS * 2;

// What the program asks of the heap for one window record. The record as the program knows it
// takes 25 bytes; the host's record may be larger, and the heap is asked for that.
constexpr size_t SAVED_WINDOW_BYTES = 25;

struct FrameChars {
    char topLeft, topRight, bottomLeft, bottomRight, topEdge, bottomEdge, side;
};

// Indexed by FrameStyle; every other style draws blanks.
constexpr FrameChars FRAME_STYLES[] = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' '},
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xC4', '\xB3'},   // 1 single
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xCD', '\xBA'},   // 2 double
    {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xCD', '\xB3'},   // 3 double across, single down
    {'\xDB', '\xDB', '\xDB', '\xDB', '\xDF', '\xDC', '\xDB'},   // 4 solid, outer half blocks
    {'\xDC', '\xDC', '\xDF', '\xDF', '\xDC', '\xDF', '\xDB'},   // 5 solid, inner half blocks
};

const FrameChars& CharsOf(FrameStyle style)
{
    constexpr int count = static_cast<int>(std::size(FRAME_STYLES));
    return style >= 1 && style < count ? FRAME_STYLES[style] : FRAME_STYLES[0];
}

void Put(int row, int col, uint8_t attr, char ch) { WriteText(row, col, attr, std::string_view(&ch, 1)); }

// The console state that a window saves and puts back.
BaseScreenState CurrentConsoleState()
{
    BaseScreenState s;
    s.textWindow = textWindow;
    s.textAttr = textAttr;
    GetCursorPos(s.cursorRow, s.cursorCol);
    return s;
}

// The interior of a saved window, the text window that its dialog confined the console to.
//
//   firstRow + 1          top frame
//   firstRow + 2 ..       interior rows
//   firstRow + rowCount - 1  bottom frame (rowCount = rowSpan + 2)
TextWindow InteriorOf(const SavedWindow& w)
{
    TextWindow t;
    t.top = w.firstRow + 2;
    t.bottom = w.firstRow + w.rowCount - 2;
    t.left = w.left + 1;
    t.right = w.left + w.colSpan - 1;
    return t;
}

bool InsideScreen(const TextWindow& t)
{
    return t.top >= 1 && t.left >= 1 && t.bottom <= platform::SCREEN_ROWS &&
           t.right <= platform::SCREEN_COLS && t.top <= t.bottom && t.left <= t.right;
}

// The bytes of the saved rows that lie on the screen: rows below row 25 are neither read nor
// written.
int OnScreenBytes(const SavedWindow& w)
{
    const int rows = std::clamp(platform::SCREEN_ROWS - w.firstRow, 0, static_cast<int>(w.rowCount));
    return rows * ROW_BYTES;
}

}  // namespace

// ---- boxes

//   (top, left)  TL --- top edge --- TR  (top, right)          right = left + colSpan
//                |       blanks       |                       bottom = top + rowSpan
//   (bottom,left) BL -- bottom edge - BR
//   shadow: column left - 1 rows top + 1 .. bottom + 1, row bottom + 1 columns left .. right - 2
void DrawBox(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style, bool shadow)
{
    const FrameChars& f = CharsOf(style);
    const int bottom = top + rowSpan;
    const int right = left + colSpan;
    Put(top, left, attr, f.topLeft);
    Put(top, right, attr, f.topRight);
    Put(bottom, left, attr, f.bottomLeft);
    Put(bottom, right, attr, f.bottomRight);
    FillBox(top, left + 1, 1, colSpan - 1, attr, f.topEdge);
    FillBox(bottom, left + 1, 1, colSpan - 1, attr, f.bottomEdge);
    FillBox(top + 1, left, rowSpan - 1, 1, attr, f.side);
    FillBox(top + 1, right, rowSpan - 1, 1, attr, f.side);
    FillBox(top + 1, left + 1, rowSpan - 1, colSpan - 1, attr, ' ');
    if (!shadow) return;
    // One attribute for the whole shadow, chosen by the cell left of the box's second row.
    const uint8_t shadowAttr = AttrAt(top + 1, left - 1) == 0x07 ? 0x08 : 0x07;
    if (bottom < platform::SCREEN_ROWS && left >= 2) PaintBox(top + 1, left - 1, rowSpan + 1, 1, shadowAttr);
    if (bottom < platform::SCREEN_ROWS && left > 2) PaintBox(bottom + 1, left, 1, colSpan - 1, shadowAttr);
}

// Grows the box from a sliver at its centre: one row up and down per step, and step columns
// left and right, until every side has reached its place.
void ExplodeBox(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style, bool shadow)
{
    const int bottom = top + rowSpan;
    const int right = left + colSpan;
    int t = top + rowSpan / 2, b = bottom - rowSpan / 2;
    int l = left + colSpan / 2, r = right - colSpan / 2;
    const int step = std::min(colSpan / std::max(rowSpan, 1) + 1, 4);
    bool done = false;
    while (!done) {
        if (t > top) --t;
        if (b < bottom) ++b;
        if (l > left) l -= step;
        if (l < left) l = left;
        if (r < right) r += step;
        if (r > right) r = right;
        DrawBox(t, l, b - t, r - l, attr, style, shadow);
        if (video.monochromeAdapter) platform::Delay(10);
        done = t == top && b == bottom && l == left && r == right;
    }
}

// ---- the window stack

void PushWindow(int top, int left, int rowSpan, int colSpan)
{
    if (platform::LargestFreeBlock() <= SAVED_WINDOW_BYTES) ReportOutOfMemory(SAVED_WINDOW_BYTES);
    void* block = platform::HeapAlloc(sizeof(SavedWindow));
    if (!block) ReportOutOfMemory(SAVED_WINDOW_BYTES);
    if (!topWindow) baseScreenState = CurrentConsoleState();
    auto* w = new (block) SavedWindow{};
    w->older = topWindow;
    int row = 1, col = 1;
    GetCursorPos(row, col);
    w->cursorRow = static_cast<int16_t>(row);
    w->cursorCol = static_cast<int16_t>(col);
    w->textAttr = textAttr;
    w->firstRow = static_cast<int16_t>(top - 1);
    w->left = static_cast<int16_t>(left);
    w->rowCount = static_cast<int16_t>(rowSpan + 2);
    w->colSpan = static_cast<int16_t>(colSpan);

    const size_t size = static_cast<size_t>(w->rowCount) * ROW_BYTES;
    if (size >= platform::LargestFreeBlock()) ReportOutOfMemory(size);
    w->cells = static_cast<uint8_t*>(platform::HeapAlloc(size));
    if (!w->cells) ReportOutOfMemory(size);
    std::memset(w->cells, 0, size);
    CopyFromScreen(w->firstRow * ROW_BYTES, w->cells, OnScreenBytes(*w));
    topWindow = w;
}

void CloseWindow()
{
    SavedWindow* w = topWindow;
    if (!w) return;
    topWindow = w->older;
    CopyToScreen(w->cells, w->firstRow * ROW_BYTES, OnScreenBytes(*w));
    // With windows still open, the console goes back to the interior of the one now on top.
    if (topWindow && InsideScreen(InteriorOf(*topWindow))) textWindow = InteriorOf(*topWindow);
    SetTextAttr(w->textAttr);
    SetCursorPos(w->cursorRow, w->cursorCol);
    platform::HeapFree(w->cells, static_cast<size_t>(w->rowCount) * ROW_BYTES);
    w->~SavedWindow();
    platform::HeapFree(w, sizeof(SavedWindow));
    if (!topWindow) {
        textWindow = baseScreenState.textWindow;
        SetTextAttr(baseScreenState.textAttr);
        SetCursorPos(baseScreenState.cursorRow, baseScreenState.cursorCol);
    }
}

void ResetWindowState()
{
    while (SavedWindow* w = topWindow) {
        topWindow = w->older;
        platform::HeapFree(w->cells, static_cast<size_t>(w->rowCount) * ROW_BYTES);
        w->~SavedWindow();
        platform::HeapFree(w, sizeof(SavedWindow));
    }
    baseScreenState = BaseScreenState{};
}

void CloseAllWindows()
{
    while (topWindow) CloseWindow();
}

void AddCloseBox(uint8_t attr)
{
    if (!mousePresent || !topWindow) return;
    const int top = topWindow->firstRow + 1;
    const int left = topWindow->left;
    Put(top, left, attr, '\xFE');
    AddHotSpot(top, left, top, left, key::ESC, true);
}

// ---- screen copies
//
// Whole cells between the screen and a buffer. The screen here shows no snow, so no copy waits
// for a display retrace; a copy that would reach past the screen stops at its end.

void CopyFromScreen(int screenOffset, uint8_t* buffer, int byteCount)
{
    if (screenOffset < 0 || byteCount <= 0) return;
    const int count = std::min(byteCount, platform::VIDEO_BYTES - screenOffset) & ~1;
    if (count <= 0) return;
    std::memcpy(buffer, platform::VideoMemory() + screenOffset, static_cast<size_t>(count));
}

void CopyToScreen(const uint8_t* buffer, int screenOffset, int byteCount)
{
    if (screenOffset < 0 || byteCount <= 0) return;
    const int count = std::min(byteCount, platform::VIDEO_BYTES - screenOffset) & ~1;
    if (count <= 0) return;
    std::memcpy(platform::VideoMemory() + screenOffset, buffer, static_cast<size_t>(count));
}

// ---- the out-of-memory stop

void ReportOutOfMemory(size_t needed)
{
    const std::string line = "Quibex Error: Out of Memory - " + std::to_string(needed) + " needed, " +
                             std::to_string(platform::LargestFreeBlock()) + " available.";
    SetTextWindow(1, 1, platform::SCREEN_ROWS, platform::SCREEN_COLS);
    SetTextAttr(0x07);
    ClearWindow();
    WriteStream(line, true);
    ShowCursor();
    platform::SetExitMessage(line);   // repeated on standard error once the terminal is back
    platform::Exit(1);
}

}  // namespace tui
