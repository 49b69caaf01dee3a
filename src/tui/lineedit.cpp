// The line editor: a one-line field edited in place, the prompt wrapper with its "Editing Keys"
// help window, and the conversion of a typed number in hexadecimal or decimal.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

namespace {

constexpr uint16_t OVERTYPE_SHAPE_COLOUR = 0x0607;
constexpr uint16_t OVERTYPE_SHAPE_MONO = 0x0C0D;
constexpr uint16_t INSERT_SHAPE = 0x000D;

uint16_t OvertypeShape() { return video.monochromeAdapter ? OVERTYPE_SHAPE_MONO : OVERTYPE_SHAPE_COLOUR; }

bool IsExitKey(KeyCode k)
{
    return (k >= key::F1 && k <= key::F10) || k == key::UP || k == key::DOWN || k == key::PGUP ||
           k == key::PGDN;
}

// The field being edited: the working text, the cursor index into it and the two modes. A field
// whose text may be longer than its width scrolls: it shows the text from index first on.
//
//   column      column + pos - first    column + width - 1
//   [t e x t . . . . . . . ]            pos: 0 .. length, never past maxLen
//    ^ text[first]                      width = maxLen unless the field scrolls
struct Field {
    int row = 1, column = 1;
    size_t maxLen = 0;                  // the longest text
    size_t width = 0;                   // the columns shown
    size_t first = 0;                   // the index of the text shown in the field's first column
    std::string text;
    std::string restoreText;
    size_t pos = 0;
    bool insertMode = false;
    bool replaceOnType = true;
};

bool Scrolls(const Field& f) { return f.maxLen > f.width; }

// Moves the shown part so that the cursor stays inside the field.
void KeepCursorInView(Field& f)
{
    if (!Scrolls(f)) return;
    const size_t full = f.text.size() + 1 > f.width ? f.text.size() + 1 - f.width : 0;
    if (f.first > full) f.first = full;   // a shorter text: show as much of it as fits
    if (f.pos < f.first) f.first = f.pos;
    if (f.pos >= f.first + f.width) f.first = f.pos - f.width + 1;
}

// The part of the text inside the field's columns, from index first on.
std::string Shown(const std::string& text, size_t first, size_t width)
{
    return first >= text.size() ? std::string() : text.substr(first, width);
}

void Draw(const Field& f, uint8_t attr, bool masked)
{
    const std::string shown = Shown(f.text, f.first, f.width);
    const int length = static_cast<int>(shown.size());
    if (masked) {
        FillBox(f.row, f.column, 1, length, attr, '*');
    } else {
        WriteText(f.row, f.column, attr, shown);
    }
    FillBox(f.row, f.column + length, 1, static_cast<int>(f.width) - length, attr, ' ');
}

void TypeChar(Field& f, char c)
{
    if (f.replaceOnType) {
        f.text.clear();
        f.pos = 0;
    }
    if (f.pos == f.text.size()) {
        f.text += c;
    } else if (f.insertMode) {
        f.text.insert(f.pos, 1, c);
    } else {
        f.text[f.pos] = c;
    }
    if (f.text.size() > f.maxLen) f.text.resize(f.maxLen);
    ++f.pos;
    if (f.pos >= f.maxLen) {
        platform::Tone(1000, 10);   // the field is full
        --f.pos;
    }
    f.replaceOnType = false;
}

// Acts on one key; true when it ends the editing.
bool Act(Field& f, KeyCode k, bool exitOnKeys)
{
    // Every character with a glyph is typed, those of code page 437 from 80h up included (é
    // arrives as 82h), FFh (the no-break space) too: a text typed is shown as the plain text it
    // is wherever it goes, also inside a marked text (PlainInMarked).
    if (k >= 32 && k <= 255) {
        TypeChar(f, static_cast<char>(k));
        return false;
    }
    switch (k) {
    case key::BACKSPACE:
        if (f.pos > 0) f.text.erase(--f.pos, 1);
        break;
    case key::DEL:
        if (f.pos < f.text.size()) f.text.erase(f.pos, 1);
        f.replaceOnType = false;
        break;
    case key::LEFT:
        if (f.pos > 0) --f.pos;
        f.replaceOnType = false;
        break;
    case key::RIGHT:
        if (f.pos < f.text.size() && f.pos < f.maxLen) {
            ++f.pos;
            f.replaceOnType = false;
        }
        break;
    case key::HOME: f.pos = 0; break;
    case key::END:
        f.pos = f.text.size();
        f.replaceOnType = false;
        break;
    case key::INS:
        f.insertMode = !f.insertMode;
        SetCursorShape(f.insertMode ? INSERT_SHAPE : OvertypeShape());
        break;
    case key::CTRL_E:
        f.restoreText = f.text;
        f.text.clear();
        f.pos = 0;
        break;
    case key::CTRL_R:
        f.text = f.restoreText;
        f.pos = f.text.size();
        break;
    case key::ENTER:
    case key::ESC: return true;
    default: return exitOnKeys && IsExitKey(k);
    }
    return false;
}

KeyCode ReadEditKey()
{
    if (!mousePresent) return GetKey();
    waitForRelease = true;
    return WaitKeyOrClick();
}

}  // namespace

KeyCode EditLine(int row, int column, uint8_t editAttr, uint8_t doneAttr, std::string& text,
                 int maxLen, bool exitOnKeys, bool masked, int textMax)
{
    ShowCursor();
    Field f;
    f.row = row;
    f.column = column;
    f.width = static_cast<size_t>(std::clamp(maxLen, 0, static_cast<int>(TEXT_MAX)));
    f.maxLen = std::max(f.width, static_cast<size_t>(std::clamp(textMax, 0, static_cast<int>(TEXT_MAX))));
    if (text.size() > f.maxLen) text.resize(f.maxLen);
    f.text = text;
    f.restoreText = f.text;
    SetCursorShape(OvertypeShape());

    KeyCode k = 0;
    for (;;) {
        KeepCursorInView(f);
        Draw(f, editAttr, masked);
        SetCursorPos(row, column + static_cast<int>(f.pos - f.first));
        k = ReadEditKey();
        if (Act(f, k, exitOnKeys)) break;
    }
    // Done: the field shows the start of its text.
    const std::string shown = Shown(f.text, 0, f.width);
    PaintBox(row, column, 1, static_cast<int>(f.width), doneAttr);
    if (masked) {
        WriteText(row, column, doneAttr, std::string(shown.size(), '*'));
    } else {
        WriteText(row, column, doneAttr, shown);
    }
    text = f.text;
    return k;
}

// ---- the prompt and its help window

HelpColours helpColours;

void ResetLineEditorState() { helpColours = HelpColours{}; }

namespace {

struct HelpLine {
    const char* keys;
    const char* meaning;
};

// Key names right-aligned in 11 columns. "Bksp/Delete" has its slash in the bright colour.
constexpr HelpLine EDITING_KEYS[] = {
    {"         CR", ": Accept"},
    {"       Home", ": Beginning of line"},
    {"        Esc", ": Exit"},
    {"     Ctrl-E", ": Clear entry"},
    {"        End", ": End of line"},
    {nullptr, ": Delete characters"},
    {"     Insert", ": Ins./Overtype"},
};

//   helpTop      ┌──[ Editing Keys ]──┐     columns 38 to 75, the lines from column 40
//   + 1 .. + 7   │ key names: meaning │
//   helpTop + 8  └────────────────────┘
void OpenEditingKeys(int helpTop)
{
    const uint8_t normal = helpColours.normal;
    const uint8_t bright = helpColours.bright;
    const std::string toNormal{MARKER, static_cast<char>(normal)};
    const std::string toBright{MARKER, static_cast<char>(bright)};
    OpenDialog(helpTop, 38, 8, 37, bright, 1, "Editing Keys", normal, true, true);
    int row = helpTop + 1;
    for (const HelpLine& line : EDITING_KEYS) {
        const std::string keys = line.keys ? line.keys : "Bksp" + toBright + "/" + toNormal + "Delete";
        WriteMarked(row++, 40, normal, keys + toBright + line.meaning);
    }
}

}  // namespace

KeyCode PromptInput(int row, int column, int maxLen, uint8_t doneAttr, std::string& text, int textMax)
{
    const int helpTop = row <= 14 ? 15 : 5;   // never over the field
    bool helpShown = false;
    KeyCode k = 0;
    do {
        k = EditLine(row, column, EDIT_FIELD_ATTR, doneAttr, text, maxLen, true, false, textMax);
        if (k == key::F10) {
            if (helpShown) {
                CloseWindow();
            } else {
                OpenEditingKeys(helpTop);
            }
            helpShown = !helpShown;
        }
    } while (k != key::ENTER && k != key::ESC && k != key::F2);
    if (helpShown) CloseWindow();
    WriteText(row, column, doneAttr, Shown(text, 0, static_cast<size_t>(std::max(maxLen, 0))));
    HideCursor();
    return k;
}

// ---- numbers

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What a text is as a typed number.
enum class Parsed : uint8_t { Number, TooLarge, NotANumber };

constexpr size_t HEX_DIGITS = 16;       // a 64-bit number

// Hexadecimal digits only, 64-bit and wrapping: sixteen digits give the whole pattern and the
// digits beyond the sixteenth from the right add nothing (such a number is too large). Leading
// blanks are skipped as in decimal entry; any other character that is not a digit makes the
// value 0.
Parsed ParseHex(std::string_view text, int64_t& result)
{
    result = 0;
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return Parsed::Number;
    uint64_t value = 0;
    uint64_t weight = 1;
    size_t significant = 0;             // digits from the first one that is not 0
    for (size_t i = text.size(); i-- > first;) {
        const int d = HexDigit(text[i]);
        if (d < 0) return Parsed::NotANumber;
        if (d != 0) significant = text.size() - i;
        value += static_cast<uint64_t>(d) * weight;
        weight <<= 4;   // 16 to the seventeenth power and beyond wrap to 0
    }
    result = static_cast<int64_t>(value);
    return significant > HEX_DIGITS ? Parsed::TooLarge : Parsed::Number;
}

// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits; the
// value must lie in the signed 64-bit range (else it is too large and gives 0). Anything else
// gives 0.
Parsed ParseDecimal(std::string_view text, int64_t& result)
{
    result = 0;
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return Parsed::NotANumber;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= text.size()) return Parsed::NotANumber;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0 || d >= base) return Parsed::NotANumber;
        const auto digit = static_cast<uint64_t>(d);
        if (tooLarge) continue;          // the rest must still be digits
        if (magnitude > (limit - digit) / static_cast<uint64_t>(base))
            tooLarge = true;
        else
            magnitude = magnitude * static_cast<uint64_t>(base) + digit;
    }
    if (tooLarge) return Parsed::TooLarge;
    result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return Parsed::Number;
}

Parsed Parse(std::string_view text, bool hex, int64_t& value)
{
    return hex ? ParseHex(text, value) : ParseDecimal(text, value);
}

}  // namespace

int64_t ParseNumber(std::string_view text, bool hex)
{
    int64_t value = 0;
    (void)Parse(text, hex, value);
    return value;
}

bool NumberTooLarge(std::string_view text, bool hex)
{
    int64_t value = 0;
    return Parse(text, hex, value) == Parsed::TooLarge;
}

}  // namespace tui
