// Customisation: the settings record at the end of the program's own file, how the file is found,
// read and rewritten, and the full-screen editor of the four preferences and eleven colours.
//
// The tail of the program file, counted back from its size S (the build appends it):
//
//   S - 150   1   26h, the length of the warning text
//   S - 149  38   "Do NOT change the following data area!"   (CONFIG_MARKER)
//   S - 111  20   the record: bytes 0-3 the preferences, 4 reserved, 5-15 the colours of roles
//                 1 to 11 (the ConfigBlock), 16-19 the start of the data after it
//   S -  91  91   the rest of that data, to the end of the file
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace config {

constexpr int64_t TAIL_SIZE = 150;
constexpr int64_t MARKER_DISTANCE = 149;    // the marker starts at size - 149
constexpr int64_t CONFIG_TAIL_SIZE = 111;   // the record starts at size - 111
constexpr size_t RECORD_SIZE = 20;
constexpr std::string_view CONFIG_MARKER = "Do NOT change the following data area!";

using ConfigRecord = std::array<uint8_t, RECORD_SIZE>;
using ProgramTail = std::array<uint8_t, static_cast<size_t>(TAIL_SIZE)>;

// The tail as shipped, and whether a file's last 150 bytes are one (the marker where it belongs).
ProgramTail ShippedTail();
bool IsValidTail(const ProgramTail& tail);

// Start-up: the configuration block from the program file ("QUIBEX", else the program's own
// file) when it ends with a valid tail, else the shipped settings.
void LoadProgramSettings();

// Every variable of this layer at its start value. An open program file is forgotten, not closed:
// this follows the platform's reset, which closes every handle.
void ResetConfigState();

// The customisation screen (Ctrl-Z and /I): edits the preferences and colours, and leaves them
// in use for the run, written into the program file, or as they were.
void RunCustomization();

}  // namespace config
