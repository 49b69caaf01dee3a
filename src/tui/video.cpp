// Direct video output: characters and attributes straight into video memory, the BIOS cursor,
// the number texts, and the console with its text window and stream output.
#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

// Works on video memory as a flat run of two-byte cells: 1-based rows and columns become byte
// offsets, and stores outside the screen are dropped. The console part builds on this, drawing
// through WriteText and FillBox with the shared textWindow and textAttr, and taking its position
// from the BIOS cursor, which it sets again once after a text. The number texts touch no shared
// state. InitVideo records the cursor shape that ToolkitExit later puts back.
VideoState video;
TextWindow textWindow;
uint8_t textAttr = 0x07;

namespace {

// Offset of a cell in video memory, or -1 when it lies outside the screen.
//
//   ((row - 1) * 80 + (col - 1)) * 2   character at +0, attribute at +1
int CellOffset(int row, int col)
{
    // Only the final offset is tested, not the column: row 1, column 81 gives 160, the first cell
    // of row 2.
    const int offset = ((row - 1) * platform::SCREEN_COLS + (col - 1)) * 2;
    return offset >= 0 && offset < platform::VIDEO_BYTES ? offset : -1;
}

void Store(int offset, int byte, uint8_t value)
{
    if (offset < 0 || offset + byte >= platform::VIDEO_BYTES) return;
    platform::VideoMemory()[offset + byte] = value;
}

// Marker pairs count towards the limit, so a marked text may show fewer than 255 characters.
std::string_view Clip(std::string_view text) { return text.substr(0, std::min(text.size(), TEXT_MAX)); }

}  // namespace

// Resets the variables alone; the screen, the cursor and the video mode stay as they are.
void ResetVideoState()
{
    video = VideoState{};
    textWindow = TextWindow{};
    textAttr = 0x07;
}

void WriteMarked(int row, int col, uint8_t attr, std::string_view text)
{
    text = Clip(text);
    // The offset may start negative and still advances for each character, so a text starting at
    // row 1, column 0 loses its first character and shows the rest from the top-left cell.
    int offset = ((row - 1) * platform::SCREEN_COLS + (col - 1)) * 2;
    uint8_t current = attr;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b == 0xFF) {
            // The attribute byte is consumed here and takes no cell, so it holds until the next
            // marker or the end of this call.
            if (i + 1 < text.size()) current = static_cast<uint8_t>(text[++i]);
            continue;   // a lone FFh at the end is ignored
        }
        if (offset >= 0 && offset < platform::VIDEO_BYTES) {
            Store(offset, 0, b);
            Store(offset, 1, current);
        }
        offset += 2;
    }
}

void WriteText(int row, int col, uint8_t attr, std::string_view text)
{
    text = Clip(text);
    int offset = ((row - 1) * platform::SCREEN_COLS + (col - 1)) * 2;
    for (char c : text) {
        if (offset >= 0 && offset < platform::VIDEO_BYTES) {
            Store(offset, 0, static_cast<uint8_t>(c));
            Store(offset, 1, attr);
        }
        offset += 2;
    }
}

// The dump redraws 22 rows with it after almost every key: the store loop has no calls in it.
void WriteChars(int row, int col, std::string_view text)
{
    text = Clip(text);
    uint8_t* const cells = platform::VideoMemory();
    const int first = (row - 1) * platform::SCREEN_COLS + (col - 1);   // cell number of text[0]
    // The range is cut once, before the loop: with first = -2 the copy starts at text[2], and near
    // the end of the screen it stops at the last cell. If nothing is visible, from is not below to
    // and the loop does not run.
    const int from = std::max(0, -first);
    const int to = std::min(static_cast<int>(text.size()), platform::VIDEO_BYTES / 2 - first);
    for (int i = from; i < to; ++i) cells[(first + i) * 2] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
}

void FillBox(int row, int col, int height, int width, uint8_t attr, char ch)
{
    // A height or width of zero or less draws nothing; DrawLine relies on this when a text leaves
    // no blanks to fill.
    for (int r = 0; r < height; ++r) {
        int offset = ((row + r - 1) * platform::SCREEN_COLS + (col - 1)) * 2;
        for (int c = 0; c < width; ++c, offset += 2) {
            if (offset < 0 || offset >= platform::VIDEO_BYTES) continue;
            Store(offset, 0, static_cast<uint8_t>(ch));
            Store(offset, 1, attr);
        }
    }
}

void PaintBox(int row, int col, int height, int width, uint8_t attr)
{
    for (int r = 0; r < height; ++r) {
        int offset = ((row + r - 1) * platform::SCREEN_COLS + (col - 1)) * 2;
        for (int c = 0; c < width; ++c, offset += 2)
            if (offset >= 0 && offset < platform::VIDEO_BYTES) Store(offset, 1, attr);
    }
}

uint8_t AttrAt(int row, int col)
{
    const int offset = CellOffset(row, col);
    return offset < 0 ? 0 : platform::VideoMemory()[offset + 1];
}

uint8_t CharAt(int row, int col)
{
    const int offset = CellOffset(row, col);
    return offset < 0 ? 0 : platform::VideoMemory()[offset];
}

// ---- the cursor

void HideCursor() { platform::SetCursorShape(platform::BiosCursorShape() | 0x2000); }
// Clears the bit that HideCursor sets and keeps the scan lines, so hiding and showing preserves
// the shape.
void ShowCursor() { platform::SetCursorShape(platform::BiosCursorShape() & ~0x2000); }
void SetCursorPos(int row, int col) { platform::SetCursorPosition(row - 1, col - 1); }

void GetCursorPos(int& row, int& col)
{
    platform::GetCursorPosition(row, col);
    ++row;
    ++col;
}

uint16_t GetCursorShape() { return platform::BiosCursorShape(); }
void SetCursorShape(uint16_t shape) { platform::SetCursorShape(shape); }

// ---- number texts

std::string HexText(uint32_t value, int n)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    // Keeps the shift below at 24 bits or less. With n = 2, 1234ABCDh gives "ABCD".
    n = std::clamp(n, 1, 4);
    std::string s;
    for (int i = n - 1; i >= 0; --i) {
        const auto b = static_cast<uint8_t>(value >> (8 * i));
        s += DIGITS[b >> 4];
        s += DIGITS[b & 15];
    }
    return s;
}

std::string WordText(uint16_t value, bool hex)
{
    if (hex) return " " + HexText(value, 2);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%5u", static_cast<unsigned>(value));
    return buffer;
}

int DigitCount(int64_t value, bool hex)
{
    // Counts on the unsigned pattern, so 255 has two hexadecimal or three decimal digits. Negative
    // values are outside its contract; WidthFor passes 0 for them.
    auto magnitude = static_cast<uint64_t>(value);
    const uint64_t base = hex ? 16 : 10;
    int digits = 1;
    while (magnitude >= base) {
        magnitude /= base;
        ++digits;
    }
    return digits;
}

std::string LongText(int64_t value, bool hex, int width)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    // The longest number is 20 characters, the lowest 64-bit value with its sign, so neither
    // digits nor padding can run past the front of the 24-byte array.
    width = std::clamp(width, 1, 20);
    const bool negative = !hex && value < 0;
    // Negating as unsigned also works for the lowest value, whose positive counterpart does not
    // fit int64_t.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t base = hex ? 16 : 10;
    std::array<char, 24> text{};        // from the end: the digits, the sign, the padding
    size_t at = text.size();
    do {
        text[--at] = DIGITS[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    const size_t first = text.size() - static_cast<size_t>(width);
    // Zeros fill the whole width, leaving no room for the blanks below. In decimal, -1 at width 8
    // becomes the digit, the sign, then six blanks; a sign before eight digits makes nine
    // characters.
    if (hex)
        while (at > first) text[--at] = '0';
    if (negative) text[--at] = '-';
    while (at > first) text[--at] = ' ';
    return std::string(text.data() + at, text.size() - at);
}

// ---- start-up

void InitVideo()
{
    // Read before any mode change, since setting a mode can reset the cursor; the last line of
    // this function restores it.
    video.savedCursorShape = platform::BiosCursorShape();
    video.videoMode = platform::BiosVideoMode();
    video.monochromeAdapter = video.videoMode == 0 || video.videoMode == 2 || video.videoMode == 7;
    // Modes 0 and 1 have 40 columns, while the offsets here assume 80, so each is replaced by its
    // 80-column counterpart.
    if (video.videoMode == 0) {
        platform::SetVideoMode(2);
        video.videoMode = 2;
    } else if (video.videoMode == 1) {
        platform::SetVideoMode(3);
        video.videoMode = 3;
    }
    video.dosMajorVersion = platform::GetDosVersion().major;
    platform::SetCursorShape(video.savedCursorShape);
}

void InitConsole()
{
    const uint8_t mode = platform::BiosVideoMode();
    // Modes 0 to 3 and 7 are text modes; anything else must go before a cell is read below.
    if (mode > 3 && mode != 7) platform::SetVideoMode(3);
    textWindow = TextWindow{};
    int row = 1, col = 1;
    GetCursorPos(row, col);
    // Adopts the colour under the cursor without its top bit, so 87h becomes 07h.
    textAttr = AttrAt(row, col) & 0x7F;
}

// ---- the console

void SetTextWindow(int top, int left, int bottom, int right)
{
    // A bad rectangle leaves the old window and cursor in place. WriteStream needs top <= bottom
    // and left <= right for its clamps.
    if (top < 1 || left < 1 || bottom > platform::SCREEN_ROWS || right > platform::SCREEN_COLS ||
        top > bottom || left > right)
        return;
    textWindow = {top, left, bottom, right};
    SetCursorPos(top, left);
}

void SetTextAttr(uint8_t attr) { textAttr = attr; }

void ClearWindow()
{
    const TextWindow& w = textWindow;
    FillBox(w.top, w.left, w.bottom - w.top + 1, w.right - w.left + 1, textAttr, ' ');
    SetCursorPos(w.top, w.left);
}

namespace {

// Scrolls the text window up by one line, clearing its last line.
void ScrollWindowUp()
{
    const TextWindow& w = textWindow;
    uint8_t* vram = platform::VideoMemory();
    const int width = w.right - w.left + 1;
    // Goes from the top down so that each row is read before it is overwritten. In a one-line
    // window nothing is copied and the line is just cleared.
    for (int r = w.top; r < w.bottom; ++r) {
        uint8_t* to = vram + ((r - 1) * platform::SCREEN_COLS + (w.left - 1)) * 2;
        const uint8_t* from = to + platform::SCREEN_COLS * 2;
        std::copy(from, from + width * 2, to);
    }
    FillBox(w.bottom, w.left, 1, width, textAttr, ' ');
}

// Moves the stream cursor to the first column of the next line, scrolling below the window.
void NewLine(int& row, int& col)
{
    col = textWindow.left;
    if (row >= textWindow.bottom) {
        ScrollWindowUp();
        row = textWindow.bottom;
    } else {
        ++row;
    }
}

}  // namespace

void WriteStream(std::string_view text, bool lineEnd)
{
    text = Clip(text);
    int row = 1, col = 1;
    GetCursorPos(row, col);
    // A cursor left outside the window is pulled to its nearest edge.
    row = std::clamp(row, textWindow.top, textWindow.bottom);
    col = std::clamp(col, textWindow.left, textWindow.right);
    for (char c : text) {
        // Control bytes are drawn as characters too; line breaks come only from the right edge and
        // lineEnd.
        WriteText(row, col, textAttr, std::string_view(&c, 1));
        // Wraps as soon as the last column is filled, so 80 characters from column 1 of a
        // full-width window, with lineEnd, move down two lines.
        if (col >= textWindow.right) {
            NewLine(row, col);
        } else {
            ++col;
        }
    }
    if (lineEnd) NewLine(row, col);
    SetCursorPos(row, col);
    platform::StreamText(std::string(text), lineEnd);
}

}  // namespace tui
