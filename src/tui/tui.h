// The text-mode toolkit: direct video output and the console, keyboard and mouse input with hot
// spots, windows, dialog boxes and the choice bar, the line editor, the list window, the scroll
// bar, and the toolkit's start-up and exit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tui {

// Texts are code page 437 bytes, at most 255 of them. A marked text switches colour with the
// byte FFh followed by an attribute byte.
constexpr size_t TEXT_MAX = 255;
constexpr char MARKER = '\xFF';

// ---------------------------------------------------------------------------------------------
// Direct video output. Rows 1..25 and columns 1..80; a text running past column 80 continues on
// the next row; stores that would fall outside the screen are dropped.

void WriteMarked(int row, int col, uint8_t attr, std::string_view text);
void WriteText(int row, int col, uint8_t attr, std::string_view text);
void WriteChars(int row, int col, std::string_view text);          // attributes stay
void FillBox(int row, int col, int height, int width, uint8_t attr, char ch);
void PaintBox(int row, int col, int height, int width, uint8_t attr);  // characters stay
uint8_t AttrAt(int row, int col);
uint8_t CharAt(int row, int col);

void HideCursor();
void ShowCursor();
void SetCursorPos(int row, int col);
void GetCursorPos(int& row, int& col);
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);

// Number texts: HexText gives 2n upper-case digits of the low n bytes (n = 1, 2 or 4);
// WordText " 0200" or "  512"; LongText "FFFFFFFF" or "      -1": a sector number or a byte
// offset in at least width characters (width hexadecimal digits with leading zeros, or the
// decimal value right-aligned), more when the value needs them; a negative value in hexadecimal
// is its 64-bit pattern.
std::string HexText(uint32_t value, int n);
std::string WordText(uint16_t value, bool hex);
constexpr int LONG_TEXT_WIDTH = 8;
std::string LongText(int64_t value, bool hex, int width = LONG_TEXT_WIDTH);
// The digits of LongText for a value that is not negative: hexadecimal or decimal, no leading
// zeros (0 has one digit).
int DigitCount(int64_t value, bool hex);
// A field or figure of at least minimum characters, wider when the largest value it shows
// (a target's last sector or last offset) has more digits.
inline int WidthFor(int64_t largest, bool hex, int minimum)
{
    const int digits = DigitCount(largest < 0 ? 0 : largest, hex);
    return digits > minimum ? digits : minimum;
}

struct VideoState {
    uint8_t videoMode = 3;
    bool monochromeAdapter = false;     // the mode at start was 0, 2 or 7
    uint8_t dosMajorVersion = 7;
    uint16_t savedCursorShape = 0x0607;
};
extern VideoState video;

void InitVideo();
void InitConsole();

// The console: a text window for clearing and stream output, and its text attribute.
struct TextWindow {
    int top = 1, left = 1, bottom = 25, right = 80;
};
extern TextWindow textWindow;
extern uint8_t textAttr;

void SetTextWindow(int top, int left, int bottom, int right);
void SetTextAttr(uint8_t attr);
void ClearWindow();
void WriteStream(std::string_view text, bool lineEnd);

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse input.
//
// KeyCode: 1..255 a character, 256 + scan code an extended key, 0 and below from the mouse
// (-1..-7: a click on no hot spot, minus the buttons), and whatever a hot spot was given.

using KeyCode = int;   // 16-bit values

namespace key {
constexpr KeyCode CTRL_D = 4, CTRL_E = 5, BACKSPACE = 8, TAB = 9, CTRL_K = 11, CTRL_L = 12, ENTER = 13,
                  CTRL_N = 14, CTRL_P = 16, CTRL_R = 18, CTRL_T = 20,
                  CTRL_U = 21,
                  CTRL_Z = 26, ESC = 27, SHIFT_TAB = 271;
constexpr KeyCode F1 = 315, F2 = 316, F3 = 317, F4 = 318, F5 = 319, F6 = 320, F7 = 321, F8 = 322,
                  F9 = 323, F10 = 324;
constexpr KeyCode HOME = 327, UP = 328, PGUP = 329, LEFT = 331, RIGHT = 333, END = 335,
                  DOWN = 336, PGDN = 337, INS = 338, DEL = 339;
constexpr KeyCode SHIFT_F1 = 340, CTRL_F1 = 350, ALT_F1 = 360;   // each family rises by one
constexpr KeyCode SHIFT_OFFSET = 25, ALT_OFFSET = 45;            // Fn + offset
}  // namespace key

KeyCode GetKey();
KeyCode WaitKeyOrClick();
KeyCode FindHotSpot();
void ClearHotSpots();
void AddHotSpot(int top, int left, int bottom, int right, KeyCode keyCode, bool waitRelease);
void PauseForKey(int seconds);
// While set, a key that ends PauseForKey early is left waiting for the caller's own key test
// instead of being read (a search stops at a key that cuts short the pause of a read error).
extern bool pauseLeavesKey;

constexpr uint16_t MOUSE_EVENT_MASK = 0x1F;
bool MouseInit(uint16_t eventMask);     // true when a driver was found
void MouseShutdown();
void ShowMouse();
void HideMouse();
void MouseEventHandler(uint16_t condition, uint16_t buttons, uint16_t x, uint16_t y);

// Mouse state: written by the event handler and by MouseInit, read by everyone.
extern bool mousePresent;
extern uint8_t mouseColumn;             // 0-based; 255 until the first event
extern uint8_t mouseRow;
extern uint16_t mouseButtons;           // bit 0 left, 1 right, 2 middle
extern uint16_t mouseCellOffset;        // (row * 80 + column) * 2; FFFFh until the first event
extern uint16_t lastClickButtons;
extern bool pointerShown;
extern bool waitForRelease;
extern uint16_t repeatDelay;            // steps of the brief pause after a held click

// One step of the brief pause lasts 12 microseconds: 5000 steps are 60 ms, so a held scroll
// arrow pages about 16 sectors a second.
constexpr int REPEAT_STEP_MICROSECONDS = 12;

// A held button repeats as a held key does: its first code at once, the first repeat after
// FIRST_REPEAT_MS (a keyboard's usual auto-repeat delay), each further one after the brief pause.
constexpr int FIRST_REPEAT_MS = 400;

constexpr int HOT_SPOT_CAPACITY = 25;
constexpr uint16_t HOT_SPOT_END = 0xFFFF;

struct HotSpot {
    uint16_t firstCell = HOT_SPOT_END;  // (row - 1) * 160 + (column - 1) * 2 of the top-left cell
    uint16_t lastCell = HOT_SPOT_END;   // ... of the bottom-right cell
    int16_t keyCode = 0;
    uint16_t waitRelease = 0;
};
extern std::array<HotSpot, HOT_SPOT_CAPACITY> hotSpots;
extern int hotSpotCount;

// ---------------------------------------------------------------------------------------------
// Windows. A box: top row, left column, row span, column span, frame included:
//
//   (top, left) +---------+ (top, left + colSpan)
//               |interior |
//   (top + rowSpan, left) +---------+      shadow: one row down, one column left
//
// Windows form a stack; each saves the whole screen rows under it (and the row below, where the
// shadow falls) on the heap and puts them back when it closes.

using FrameStyle = int;   // 1 single, 2 double, 3 double across single down, 4, 5 solid; else blanks

struct SavedWindow {
    SavedWindow* older = nullptr;
    int16_t cursorRow = 1, cursorCol = 1;
    int16_t firstRow = 0;               // box top - 1
    int16_t left = 1;
    int16_t rowCount = 0;               // rowSpan + 2
    int16_t colSpan = 0;
    uint8_t textAttr = 0x07;
    uint8_t* cells = nullptr;           // rowCount x 160 bytes
};
extern SavedWindow* topWindow;

struct BaseScreenState {
    TextWindow textWindow;
    uint8_t textAttr = 0x07;
    int cursorRow = 1, cursorCol = 1;
};
extern BaseScreenState baseScreenState;

void DrawBox(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style, bool shadow);
void ExplodeBox(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style, bool shadow);
void PushWindow(int top, int left, int rowSpan, int colSpan);
void CloseWindow();
void CloseAllWindows();
void AddCloseBox(uint8_t attr);
void CopyFromScreen(int screenOffset, uint8_t* buffer, int byteCount);
void CopyToScreen(const uint8_t* buffer, int screenOffset, int byteCount);
[[noreturn]] void ReportOutOfMemory(size_t needed);

// ---------------------------------------------------------------------------------------------
// Dialog boxes, the choice bar and small text helpers.

void OpenDialog(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style,
                std::string_view title, uint8_t titleAttr, bool shadow, bool explode);
char ChoiceBar(uint8_t attr, uint8_t buttonAttr, std::string_view prompt, std::string_view options);
int DisplayLength(std::string_view marked);
void WriteCentred(int row, uint8_t attr, std::string_view marked);
void WriteCentredPlain(int row, uint8_t attr, std::string_view text);
void UpperCase(std::string& text);
std::string RemoveSpaces(std::string_view text);
// A plain text (a name, a text the user typed) to be put inside a marked text: FFh, which would
// start a colour switch there, becomes the blank that is its glyph, so the text shows as it is.
std::string PlainInMarked(std::string_view text);
// A text cut to room characters from the front: its end behind "..." (only its end when room
// has no space for the mark), so that a long name keeps what tells most.
std::string CutFromFront(std::string_view text, size_t room);
void Chirp();

// ---------------------------------------------------------------------------------------------
// The line editor and number entry.

constexpr uint8_t EDIT_FIELD_ATTR = 0x70;
constexpr int NAME_FIELD_MAX = 255;     // a name field holds a host path of up to 255 characters

// A field maxLen columns wide. With textMax above maxLen it scrolls: the text, up to textMax
// characters, moves inside the field's columns so that the cursor stays in view.
KeyCode EditLine(int row, int column, uint8_t editAttr, uint8_t doneAttr, std::string& text,
                 int maxLen, bool exitOnKeys, bool masked, int textMax = 0);
KeyCode PromptInput(int row, int column, int maxLen, uint8_t doneAttr, std::string& text, int textMax = 0);

// The two colours of the prompt's "Editing Keys" window: normal for the key names and the frame
// title, bright for the box and the meanings. Whoever loads a colour set hands them in; the
// shipped colours until then.
struct HelpColours {
    uint8_t normal = 0x1B;
    uint8_t bright = 0x1E;
};
extern HelpColours helpColours;
int64_t ParseNumber(std::string_view text, bool hex);
// Whether the text is a number whose value does not fit the 64 bits of ParseNumber (which gives
// such a number wrapped, or 0): more than sixteen hexadecimal digits, or a decimal value outside
// the signed range. A text that is no number is not too large.
bool NumberTooLarge(std::string_view text, bool hex);

// ---------------------------------------------------------------------------------------------
// The scrolling list window, the scroll bar, and the toolkit's start-up and exit.

// A framed list of marked lines, the lines before the first empty one (or all of them), scrolled
// with Up, Down, Home, End and the mouse until Esc; the screen is as before when it returns. One
// attribute serves frame, title and text; the window is 23 - top rows high or less.
void ShowListWindow(int top, int left, uint8_t colour, std::string_view title, std::span<const std::string> lines);

// Rows top + 1 (up arrow) to top + height (down arrow) of a column; the marker at
// top + 2 + current * (height - 3) / total.
void ScrollBar(int top, int column, int height, uint8_t trackAttr, int64_t current, int64_t total);

void InitToolkit();
void ToolkitExit();

// Every variable of the toolkit at its start value, for a fresh run in the same process; open
// windows are freed, not drawn back. The parts are the video, window, input and line editor
// files' own.
void ResetToolkitState();
void ResetVideoState();
void ResetWindowState();
void ResetInputState();
void ResetLineEditorState();

}  // namespace tui
