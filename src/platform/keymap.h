// The terminal's keys as BIOS keys: one table from the terminal library's key values (its
// function-key codes and the characters typed) to BIOS words, scan code high, character low.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform::keymap {

// How a terminal numbers its modified function keys: from F13 as most descriptions do
// (Shift-F1 is F13, Ctrl-F1 F25, Alt-F1 F49), or from F11 as the VT220 and the terminals that
// follow it do (the Linux console, rxvt, PuTTY: Shift-F1 is F11, Shift-F10 F20, nothing more).
enum class FunctionKeyNumbering : uint8_t { FromF13, FromF11 };

// A function key as the terminal library reports it (F1, Shift-F1, Ctrl-F1, Alt-F1 as the
// numbering says, the arrows, Home, Ins, ...). Keys a PC keyboard cannot give have none.
std::optional<uint16_t> FromFunctionKey(int libraryCode,
                                        FunctionKeyNumbering numbering = FunctionKeyNumbering::FromF13);

// Esc followed at once by F1..F10: Alt with that key, as terminals that send Alt as an Esc
// before the key give it.
std::optional<uint16_t> FromAltFunctionKey(int libraryCode);

// A typed character: ASCII with its key's scan code, control characters as their Ctrl keys
// (Tab, Enter, Backspace 08h and 7Fh, Esc), anything else as its code page 437 byte with scan
// code 0; none when code page 437 has no such character.
std::optional<uint16_t> FromCharacter(char32_t ch);

// Esc followed at once by this character: Alt+letter is character 0 and the letter's scan code.
std::optional<uint16_t> FromAltCharacter(char32_t ch);

// Keys that a terminal description names only by an extended capability ("kLFT5" is
// Ctrl-Left); the backend asks the library which code each one was given.
struct NamedKey {
    const char* capability;
    uint16_t bios;
};
std::span<const NamedKey> NamedKeys();

}  // namespace platform::keymap
