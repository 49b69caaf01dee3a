// The table from the terminal library's key values to BIOS keys, on its own: the key codes the
// program acts on, the characters typed, Alt+letter, and the keys that have no PC equivalent.
#include "platform/keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <climits>

#include <optional>
#include <set>
#include <string>

namespace {

using platform::keymap::FromAltCharacter;
using platform::keymap::FromCharacter;
using platform::keymap::FromFunctionKey;

// The program's key code for a BIOS word: the character, or 256 + scan code when it is 0.
int KeyCode(uint16_t bios) { return (bios & 0xFF) != 0 ? (bios & 0xFF) : 256 + (bios >> 8); }

// One row of a function-key table: the curses value that goes in and the key code that KeyCode
// must make of the resulting BIOS word. The name serves the failure message.
struct FunctionCase {
    const char* name;
    int libraryKey;
    int keyCode;
};

TEST(Keymap, FunctionAndCursorKeysGiveTheProgramsKeyCodes)
{
    // The families start 12 apart, though a PC has just ten keys in each: plain from 1, Shift from
    // 13, Ctrl from 25, Alt from 49. KEY_F(16) is thus the fourth Shift key, 340 + 3 = 343.
    // Shifted cursor keys give the code of the plain key, so Shift-Left and Left are both 331.
    const FunctionCase cases[] = {
        {"F1", KEY_F(1), 315},          {"F2", KEY_F(2), 316},
        {"F10", KEY_F(10), 324},        {"Shift-F1", KEY_F(13), 340},
        {"Shift-F4", KEY_F(16), 343},   {"Shift-F10", KEY_F(22), 349},
        {"Ctrl-F1", KEY_F(25), 350},    {"Ctrl-F10", KEY_F(34), 359},
        {"Alt-F1", KEY_F(49), 360},     {"Alt-F7", KEY_F(55), 366},
        {"Alt-F10", KEY_F(58), 369},    {"Home", KEY_HOME, 327},
        {"Up", KEY_UP, 328},            {"PgUp", KEY_PPAGE, 329},
        {"Left", KEY_LEFT, 331},        {"Right", KEY_RIGHT, 333},
        {"End", KEY_END, 335},          {"Down", KEY_DOWN, 336},
        {"PgDn", KEY_NPAGE, 337},       {"Ins", KEY_IC, 338},
        {"Del", KEY_DC, 339},           {"Shift-Tab", KEY_BTAB, 271},
        {"Backspace", KEY_BACKSPACE, 8}, {"keypad Enter", KEY_ENTER, 13},
        {"Shift-Left", KEY_SLEFT, 331}, {"Shift-Up", KEY_SR, 328},
        {"Shift-Del", KEY_SDC, 339},    {"keypad Home", KEY_A1, 327},
        {"keypad PgDn", KEY_C3, 337},
    };
    for (const FunctionCase& c : cases) {
        const std::optional<uint16_t> bios = FromFunctionKey(c.libraryKey);
        // The assertion has to stop the test here, since reading an empty optional on the next
        // line would be undefined.
        ASSERT_TRUE(bios.has_value()) << c.name;
        EXPECT_EQ(KeyCode(*bios), c.keyCode) << c.name;
    }
    // KeyCode drops the scan code when the character is not 0, so the table sees just the 8 of
    // Backspace; the whole word is checked here. Shift-Tab has character 0 and gives 256 + 0Fh =
    // 271.
    EXPECT_EQ(FromFunctionKey(KEY_BACKSPACE), 0x0E08);
    EXPECT_EQ(FromFunctionKey(KEY_BTAB), 0x0F00);
}

TEST(Keymap, KeysAPcKeyboardCannotGiveHaveNoBiosWord)
{
    // F11 and F12, the families' unused ends, Ctrl-Shift-F1, Alt-Shift-F1, and other codes.
    for (int key : {KEY_F(11), KEY_F(12), KEY_F(23), KEY_F(24), KEY_F(35), KEY_F(37),
                    KEY_F(47), KEY_F(59), KEY_F(61), KEY_F(0), KEY_MOUSE, KEY_RESIZE, KEY_PRINT})
        EXPECT_FALSE(FromFunctionKey(key).has_value()) << key;
}

// Found by fuzzing: a code far below the function keys overflowed the subtraction that finds
// its family (undefined behaviour, which the sanitizer reports).
TEST(Keymap, CodesFarOutsideTheFunctionKeysHaveNoBiosWord)
{
    // INT_MIN and INT_MIN + 3 lie at the end where subtracting the function-key base would
    // overflow, -1 is the ERR of curses, and INT_MAX is far above the last family. Each look-up
    // has to answer with an empty optional.
    for (int key : {INT_MIN, INT_MIN + 3, -1, INT_MAX}) {
        EXPECT_FALSE(FromFunctionKey(key).has_value()) << key;
        EXPECT_FALSE(FromFunctionKey(key, platform::keymap::FunctionKeyNumbering::FromF11).has_value()) << key;
        EXPECT_FALSE(platform::keymap::FromAltFunctionKey(key).has_value()) << key;
    }
}

// A character and its whole BIOS word, scan code in the high byte and character in the low one.
// The tests compare the word itself, because KeyCode would hide a wrong scan code.
struct CharacterCase {
    char32_t ch;
    uint16_t bios;
};

TEST(Keymap, TypedCharactersGiveBiosWords)
{
    // Both cases of a letter share a scan code: a is 1E61h, A is 1E41h and Ctrl-A is 1E01h.
    // Characters beyond ASCII carry scan code 0, as é does in 0082h. The value 7Fh is taken as
    // Backspace, so the code page character 7Fh can be reached through ⌂ alone.
    const CharacterCase cases[] = {
        {U'a', 0x1E61}, {U'A', 0x1E41}, {U'z', 0x2C7A}, {U'q', 0x1071}, {U'1', 0x0231},
        {U'!', 0x0221}, {U'0', 0x0B30}, {U' ', 0x3920}, {U'~', 0x297E}, {U'/', 0x352F},
        {U'\\', 0x2B5C}, {U'?', 0x353F},
        {0x0D, 0x1C0D},                 // Enter
        {0x09, 0x0F09},                 // Tab
        {0x08, 0x0E08},                 // Backspace as 08h
        {0x7F, 0x0E08},                 // Backspace as 7Fh
        {0x1B, 0x011B},                 // Esc
        {0x01, 0x1E01},                 // Ctrl-A
        {0x03, 0x2E03},                 // Ctrl-C
        {0x05, 0x1205},                 // Ctrl-E
        {0x10, 0x1910},                 // Ctrl-P
        {0x11, 0x1011},                 // Ctrl-Q
        {0x12, 0x1312},                 // Ctrl-R
        {0x13, 0x1F13},                 // Ctrl-S
        {0x1A, 0x2C1A},                 // Ctrl-Z
        {0x1C, 0x2B1C},                 // Ctrl-backslash
        {0x00, 0x0300},                 // Ctrl-@
        {U'é', 0x0082}, {U'ü', 0x0081}, {U'Ç', 0x0080}, {U'ÿ', 0x0098}, {U'ß', 0x00E1},
        {U'░', 0x00B0}, {U'■', 0x00FE}, {U'⌂', 0x007F}, {0x00A0, 0x00FF},
    };
    for (const CharacterCase& c : cases) {
        const std::optional<uint16_t> bios = FromCharacter(c.ch);
        ASSERT_TRUE(bios.has_value()) << std::hex << static_cast<uint32_t>(c.ch);
        EXPECT_EQ(*bios, c.bios) << std::hex << static_cast<uint32_t>(c.ch);
    }
}

TEST(Keymap, EveryPrintableAsciiCharacterKeepsItsCodeAndHasAKey)
{
    std::set<uint16_t> seen;
    // The range stops before 7Fh, which is Backspace and would not keep its own code.
    for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
        const std::optional<uint16_t> bios = FromCharacter(ch);
        ASSERT_TRUE(bios.has_value()) << static_cast<char>(ch);
        EXPECT_EQ(*bios & 0xFF, ch) << static_cast<char>(ch);
        EXPECT_NE(*bios >> 8, 0) << "no scan code for " << static_cast<char>(ch);
        EXPECT_TRUE(seen.insert(*bios).second) << static_cast<char>(ch);
    }
}

TEST(Keymap, CharactersWithoutACodePage437ByteAreDropped)
{
    // 85h is a control character in Unicode, although the code page has a letter at that byte, so
    // the value must not pass through unchanged. 1F600h does not fit in 16 bits and must not be
    // cut down to F600h.
    for (char32_t ch : {U'€', U'漢', U'\u2028', char32_t{0x85}, char32_t{0x1F600}})
        EXPECT_FALSE(FromCharacter(ch).has_value()) << std::hex << static_cast<uint32_t>(ch);
}

TEST(Keymap, EscAndALetterIsAltWithThatLettersScanCode)
{
    // The low byte is 0, which makes these extended keys: Alt-A is 1E00h, key code 256 + 30 = 286.
    // Upper and lower case give the same word.
    const CharacterCase cases[] = {
        {U'a', 0x1E00}, {U'A', 0x1E00}, {U'q', 0x1000}, {U'p', 0x1900},
        {U'x', 0x2D00}, {U'Z', 0x2C00}, {U'm', 0x3200}, {U'l', 0x2600},
    };
    // An empty optional is unequal to any value, so a letter without a word fails here with no
    // separate check.
    for (const CharacterCase& c : cases) EXPECT_EQ(FromAltCharacter(c.ch), c.bios);
    for (char32_t ch : {U'1', U'[', U' ', U'é', char32_t{0x1B}})
        EXPECT_FALSE(FromAltCharacter(ch).has_value()) << std::hex << static_cast<uint32_t>(ch);
}

TEST(Keymap, TerminalsThatNumberShiftedKeysFromF11GiveShiftF1ToShiftF10)
{
    using platform::keymap::FunctionKeyNumbering;
    // Here Shift follows directly on the ten plain keys, so the same library key changes its
    // meaning: KEY_F(13) is Shift-F3, 342, while the default numbering makes it Shift-F1, 340.
    const FunctionCase cases[] = {
        {"F1", KEY_F(1), 315},        {"F10", KEY_F(10), 324},     {"Shift-F1", KEY_F(11), 340},
        {"Shift-F2", KEY_F(12), 341}, {"Shift-F3", KEY_F(13), 342}, {"Shift-F10", KEY_F(20), 349},
        {"Home", KEY_HOME, 327},      {"PgDn", KEY_NPAGE, 337},
    };
    for (const FunctionCase& c : cases) {
        const std::optional<uint16_t> bios = FromFunctionKey(c.libraryKey, FunctionKeyNumbering::FromF11);
        ASSERT_TRUE(bios.has_value()) << c.name;
        EXPECT_EQ(KeyCode(*bios), c.keyCode) << c.name;
    }
    // This numbering has no Ctrl or Alt family: KEY_F(25) and KEY_F(49), which are Ctrl-F1 and
    // Alt-F1 by default, give nothing.
    for (int key : {KEY_F(21), KEY_F(22), KEY_F(25), KEY_F(49), KEY_F(63)})
        EXPECT_FALSE(FromFunctionKey(key, FunctionKeyNumbering::FromF11).has_value()) << key;
}

TEST(Keymap, EscAndAFunctionKeyIsAltWithThatKey)
{
    using platform::keymap::FromAltFunctionKey;
    // The scan codes run on from 68h: F7 is 68h + 6 = 6Eh and F10 is 68h + 9 = 71h. Alt-F1 has the
    // same key code, 360, when it arrives as KEY_F(49).
    EXPECT_EQ(FromAltFunctionKey(KEY_F(1)), 0x6800);
    EXPECT_EQ(FromAltFunctionKey(KEY_F(7)), 0x6E00);
    EXPECT_EQ(FromAltFunctionKey(KEY_F(10)), 0x7100);
    // Only the plain F1 to F10 combine with Esc; KEY_F(49) is an Alt key already and is refused.
    for (int key : {KEY_F(11), KEY_F(13), KEY_F(49), KEY_HOME, KEY_UP, KEY_MOUSE})
        EXPECT_FALSE(FromAltFunctionKey(key).has_value()) << key;
}

TEST(Keymap, NamedModifiedKeysAreDistinctPcKeys)
{
    std::set<std::string> names;
    std::set<uint16_t> words;
    for (const platform::keymap::NamedKey& key : platform::keymap::NamedKeys()) {
        // insert reports false for a value already in the set, so a capability listed twice, or
        // two capabilities sharing a BIOS word, fails on the second one.
        EXPECT_TRUE(names.insert(key.capability).second) << key.capability;
        EXPECT_TRUE(words.insert(key.bios).second) << key.capability;
        // With a character of 0 the scan code alone tells the key, and KeyCode gives 256 or more,
        // out of reach of typed characters.
        EXPECT_EQ(key.bios & 0xFF, 0) << key.capability;
    }
    // An empty table would pass the loop above unnoticed, so two names are asked for outright.
    EXPECT_TRUE(names.count("kLFT5") && names.count("kRIT5"));
}

}  // namespace
