// The terminal's keys as BIOS keys: the terminal library's function-key codes and the typed
// characters become the (scan code, character) pairs a PC keyboard BIOS would give.
#include "platform/keymap.h"

#include <curses.h>

#include <array>
#include <string_view>

#include "platform/console.h"

namespace platform::keymap {

namespace {

constexpr uint16_t Extended(unsigned scan) { return static_cast<uint16_t>(scan << 8); }

// Ten function keys in a row. Terminal descriptions number the modified function keys on from
// F12 in steps of twelve:
//
//   family        library keys    BIOS scan codes    numbered from F11
//   F1-F10        F1-F10          3Bh-44h            F1-F10
//   Shift-F1..    F13-F22         54h-5Dh            F11-F20
//   Ctrl-F1..     F25-F34         5Eh-67h            -
//   Alt-F1..      F49-F58         68h-71h            - (Esc and F1-F10)
struct FunctionFamily {
    int firstKey;
    unsigned firstScan;
};
constexpr std::array<FunctionFamily, 4> FUNCTION_FAMILIES = {{
    {KEY_F(1), 0x3B},
    {KEY_F(13), 0x54},
    {KEY_F(25), 0x5E},
    {KEY_F(49), 0x68},
}};

struct KeyEntry {
    int key;
    uint16_t bios;
};

// The editing and cursor keys; the shifted forms are the same keys on a PC, and so are the
// keypad's and the Find and Select keys that some terminals send for Home and End.
constexpr std::array<KeyEntry, 29> KEYS = {{
    {KEY_HOME, Extended(0x47)},      {KEY_UP, Extended(0x48)},
    {KEY_PPAGE, Extended(0x49)},     {KEY_LEFT, Extended(0x4B)},
    {KEY_RIGHT, Extended(0x4D)},     {KEY_END, Extended(0x4F)},
    {KEY_DOWN, Extended(0x50)},      {KEY_NPAGE, Extended(0x51)},
    {KEY_IC, Extended(0x52)},        {KEY_DC, Extended(0x53)},
    {KEY_BTAB, Extended(0x0F)},      {KEY_BACKSPACE, 0x0E08},
    {KEY_ENTER, 0x1C0D},             {KEY_A1, Extended(0x47)},
    {KEY_A3, Extended(0x49)},        {KEY_C1, Extended(0x4F)},
    {KEY_C3, Extended(0x51)},        {KEY_SHOME, Extended(0x47)},
    {KEY_SR, Extended(0x48)},        {KEY_SPREVIOUS, Extended(0x49)},
    {KEY_SLEFT, Extended(0x4B)},     {KEY_SRIGHT, Extended(0x4D)},
    {KEY_SEND, Extended(0x4F)},      {KEY_SF, Extended(0x50)},
    {KEY_SNEXT, Extended(0x51)},     {KEY_SIC, Extended(0x52)},
    {KEY_SDC, Extended(0x53)},       {KEY_FIND, Extended(0x47)},
    {KEY_SELECT, Extended(0x4F)},
}};

// Modified cursor keys that only extended capabilities name.
constexpr std::array<NamedKey, 6> NAMED_KEYS = {{
    {"kLFT5", Extended(0x73)},   // Ctrl-Left
    {"kRIT5", Extended(0x74)},   // Ctrl-Right
    {"kEND5", Extended(0x75)},   // Ctrl-End
    {"kNXT5", Extended(0x76)},   // Ctrl-PgDn
    {"kHOM5", Extended(0x77)},   // Ctrl-Home
    {"kPRV5", Extended(0x84)},   // Ctrl-PgUp
}};

// The US keyboard: each scan code with the character of its key unshifted and shifted.
struct KeyRow {
    unsigned firstScan;
    std::string_view plain, shifted;
};
constexpr std::array<KeyRow, 5> KEY_ROWS = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

constexpr std::array<uint8_t, 128> BuildScanCodes()
{
    std::array<uint8_t, 128> scan{};
    for (const KeyRow& row : KEY_ROWS) {
        for (size_t i = 0; i < row.plain.size(); ++i) {
            scan[static_cast<unsigned char>(row.plain[i])] = static_cast<uint8_t>(row.firstScan + i);
            scan[static_cast<unsigned char>(row.shifted[i])] = static_cast<uint8_t>(row.firstScan + i);
        }
    }
    return scan;
}
constexpr std::array<uint8_t, 128> SCAN_CODES = BuildScanCodes();

// Control characters: Ctrl with the key that gives them, except those a terminal sends for
// keys of their own (Backspace, Tab, Enter, Esc).
constexpr std::array<uint16_t, 32> CONTROL_KEYS = [] {
    std::array<uint16_t, 32> keys{};
    keys[0x00] = 0x0300;                                   // Ctrl-@ (Ctrl-2)
    for (unsigned c = 1; c <= 26; ++c)
        keys[c] = static_cast<uint16_t>(SCAN_CODES['a' + c - 1] << 8 | c);
    keys[0x08] = 0x0E08;                                   // Backspace
    keys[0x09] = 0x0F09;                                   // Tab
    keys[0x0D] = 0x1C0D;                                   // Enter
    keys[0x1B] = 0x011B;                                   // Esc
    keys[0x1C] = 0x2B1C;                                   // Ctrl-backslash
    keys[0x1D] = 0x1B1D;                                   // Ctrl-]
    keys[0x1E] = 0x071E;                                   // Ctrl-^ (Ctrl-6)
    keys[0x1F] = 0x0C1F;                                   // Ctrl-_ (Ctrl--)
    return keys;
}();

}  // namespace

std::optional<uint16_t> FromFunctionKey(int libraryCode, FunctionKeyNumbering numbering)
{
    if (numbering == FunctionKeyNumbering::FromF11 && libraryCode > KEY_F(10) && libraryCode <= KEY_F(63)) {
        const int n = libraryCode - KEY_F(11);
        if (n < 10) return Extended(FUNCTION_FAMILIES[1].firstScan + static_cast<unsigned>(n));
        return std::nullopt;
    }
    for (const FunctionFamily& family : FUNCTION_FAMILIES) {
        // Compared before subtracting: a code far below the family must not overflow.
        if (libraryCode < family.firstKey || libraryCode - family.firstKey >= 10) continue;
        return Extended(family.firstScan + static_cast<unsigned>(libraryCode - family.firstKey));
    }
    for (const KeyEntry& entry : KEYS)
        if (entry.key == libraryCode) return entry.bios;
    return std::nullopt;
}

std::optional<uint16_t> FromAltFunctionKey(int libraryCode)
{
    const int first = FUNCTION_FAMILIES[0].firstKey;
    if (libraryCode < first || libraryCode - first >= 10) return std::nullopt;
    return Extended(FUNCTION_FAMILIES[3].firstScan + static_cast<unsigned>(libraryCode - first));
}

std::optional<uint16_t> FromCharacter(char32_t ch)
{
    if (ch < 0x20) return CONTROL_KEYS[ch];
    if (ch == 0x7F) return uint16_t{0x0E08};               // the terminal's Backspace
    if (ch < 0x7F) return static_cast<uint16_t>(SCAN_CODES[ch] << 8 | ch);
    const int byte = UnicodeToCp437(ch);
    if (byte < 0) return std::nullopt;
    return static_cast<uint16_t>(byte);                    // entered as a character code alone
}

std::optional<uint16_t> FromAltCharacter(char32_t ch)
{
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!letter) return std::nullopt;
    return Extended(SCAN_CODES[ch]);
}

std::span<const NamedKey> NamedKeys() { return NAMED_KEYS; }

}  // namespace platform::keymap
