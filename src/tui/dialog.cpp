// Dialog boxes with a centred title, the choice bar that asks a question with a row of buttons,
// and the small text helpers that dialogs share: display length, centring, upper case, blanks.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct Button {
    char hotKey = 0;
    std::string label;
};

// A word starts at the first character and after every blank; the last word's label is the
// rest of the text without its blanks.
std::vector<Button> SplitOptions(std::string_view options)
{
    std::vector<Button> buttons;
    for (size_t i = 0; i < options.size(); ++i) {
        if (i > 0 && options[i - 1] != ' ') continue;
        Button b;
        b.hotKey = Upper(options[i]);
        const size_t blank = options.find(' ', i);
        const bool last = options.find_first_not_of(' ', blank) == std::string_view::npos;
        b.label = last ? RemoveSpaces(options.substr(i)) : std::string(options.substr(i, blank - i));
        buttons.push_back(b);
        if (last) break;
    }
    return buttons;
}

constexpr int BAR_TOP = 9;          // the choice bar's box: rows 9 to 15
constexpr int BUTTON_TOP = 11;      // its buttons: rows 11 to 13, labels on row 12
constexpr int MIN_INNER_WIDTH = 20;

}  // namespace

// ---- dialogs

//   top       ══════[ title ]══════      the bracketed title centred on left + colSpan div 2
//   top + 1   interior: the console's text window, the cursor at its top-left cell
void OpenDialog(int top, int left, int rowSpan, int colSpan, uint8_t attr, FrameStyle style,
                std::string_view title, uint8_t titleAttr, bool shadow, bool explode)
{
    PushWindow(top, left, rowSpan, colSpan);
    if (explode) {
        ExplodeBox(top, left, rowSpan, colSpan, attr, style, shadow);
    } else {
        DrawBox(top, left, rowSpan, colSpan, attr, style, shadow);
    }
    if (!title.empty()) {
        std::string marked = "[";
        marked += MARKER;
        marked += static_cast<char>(titleAttr);
        marked += ' ';
        marked += title;
        marked += ' ';
        marked += MARKER;
        marked += static_cast<char>(attr);
        marked += ']';
        const int length = DisplayLength(marked);
        const int even = length % 2 == 0 ? 1 : 0;
        WriteMarked(top, left + even + colSpan / 2 - length / 2, attr, marked);
    }
    SetTextWindow(top + 1, left + 1, top + rowSpan - 1, left + colSpan - 1);
}

//   row 9    ╒════[ prompt ]════╕        inner width W: the prompt + 4, at least the buttons'
//   row 11     ████████ ███████          width B and at least 20
//   row 12     █ Yes  █ █ Cancel █       each button label length + 4 wide, one column apart
//   row 13     ▀▀▀▀▀▀▀▀ ▀▀▀▀▀▀▀▀
//   row 15   ╘══════════════════╛
char ChoiceBar(uint8_t attr, uint8_t buttonAttr, std::string_view prompt, std::string_view options)
{
    const std::vector<Button> buttons = SplitOptions(options);
    int barWidth = -2;
    for (const Button& b : buttons) barWidth += static_cast<int>(b.label.size()) + 5;
    int inner = DisplayLength(prompt) + 4;
    if (inner < barWidth) inner = barWidth;
    if (inner < MIN_INNER_WIDTH) inner = MIN_INNER_WIDTH;

    OpenDialog(BAR_TOP, 38 - inner / 2, 6, inner + 3, attr, 3, prompt, buttonAttr, true, true);
    ClearHotSpots();   // the bar's buttons and close box are the only hot spots while it asks
    AddCloseBox(attr);
    int x = 40 - barWidth / 2;
    if (x % 2 == 0) --x;
    for (const Button& b : buttons) {
        const int width = static_cast<int>(b.label.size()) + 3;
        DrawBox(BUTTON_TOP, x, 2, width, buttonAttr, 4, true);
        AddHotSpot(BUTTON_TOP, x, BUTTON_TOP + 2, x + width, static_cast<unsigned char>(b.hotKey), true);
        WriteText(BUTTON_TOP + 1, x + 2, buttonAttr, b.label);
        x += width + 2;
    }
    HideCursor();

    char answer = 0;
    while (answer == 0) {
        const KeyCode k = WaitKeyOrClick();
        if (k < 1 || k > 255) continue;
        if (k == key::ESC) {
            answer = static_cast<char>(key::ESC);
            break;
        }
        const char c = Upper(static_cast<char>(k));
        for (const Button& b : buttons)
            if (b.hotKey == c) answer = c;
    }
    CloseWindow();
    ShowCursor();
    return answer;
}

// ---- text helpers

int DisplayLength(std::string_view marked)
{
    int cells = 0;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == MARKER) {
            ++i;   // the attribute byte after it takes no cell either
            continue;
        }
        ++cells;
    }
    return cells;
}

void WriteCentred(int row, uint8_t attr, std::string_view marked)
{
    WriteMarked(row, 40 - DisplayLength(marked) / 2, attr, marked);
}

void WriteCentredPlain(int row, uint8_t attr, std::string_view text)
{
    WriteText(row, 40 - static_cast<int>(text.size()) / 2, attr, text);
}

void UpperCase(std::string& text)
{
    for (char& c : text) c = Upper(c);
}

std::string CutFromFront(std::string_view text, size_t room)
{
    constexpr std::string_view MARK = "...";
    if (text.size() <= room) return std::string(text);
    if (room <= MARK.size()) return std::string(text.substr(text.size() - room));
    return std::string(MARK) + std::string(text.substr(text.size() - (room - MARK.size())));
}

std::string PlainInMarked(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), static_cast<char>(MARKER), ' ');
    return out;
}

std::string RemoveSpaces(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

void Chirp() { platform::Tone(1500, 100); }

}  // namespace tui
