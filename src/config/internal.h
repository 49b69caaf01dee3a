// What the files of the customisation layer share: the settings record, the program file while
// the screen runs, the working values, the screen's procedures and its message box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/platform.h"
#include "state/state.h"

namespace config {

// Bytes of the record.
constexpr size_t PREFERENCE_COUNT = 4;      // bytes 0-3
constexpr size_t RESERVED_BYTE = 4;       // then the colour of role k at byte 4 + k

ConfigRecord RecordOfTail(const ProgramTail& tail);

// The record's first 16 bytes as the in-memory block, and the block as a record (the bytes after
// the block are then zero).
shell::ConfigBlock BlockOfRecord(const ConfigRecord& record);
ConfigRecord RecordOfBlock(const shell::ConfigBlock& block);

// ---- the program file while the customisation screen runs

struct ProgramFile {
    std::string name;                   // a host path: as found, or as typed at the prompt
    platform::FileHandle handle = platform::NO_HANDLE;
    bool writable = false;              // opened for reading and writing
    platform::DosError notWritable = platform::DosError::None;   // why it was opened for reading only
    int64_t size = 0;
    int64_t blockOffset = 0;            // size - 111
};
extern ProgramFile programFile;

// The working preferences, in the order of the record's bytes 0 to 3. The working colours are
// editor.colorTable itself.
extern std::array<bool, PREFERENCE_COUNT> workingPrefs;

// The name of the program file, or false when the user leaves the prompt with Esc.
bool FindProgramFile(std::string& name);
// Opens the file, asking for another name (the try-again line, then the prompt) until one opens;
// false when the user leaves the prompt with Esc. A file that may not be written is opened for
// reading: its settings can still be edited for the run.
bool OpenProgramFile(std::string name);
// The record at blockOffset; false when it cannot be read whole.
bool ReadConfigRecord(ConfigRecord& record, platform::DosError& error);
bool HasConfigMarker();                 // the marker text at size - 149 of the open file
void LoadWorkingSettings(const ConfigRecord& record);
// Writes the 20 bytes at blockOffset and commits them; DiskWriteError when not all were written.
platform::DosError WriteConfigRecord(const ConfigRecord& record);
void ApplyWorkingSettings();
void CloseProgramFile();

// Where the record of an editing pass came from: the program file, or (when the file does not
// end with the tail, or its record cannot be read) the running program's own block.
enum class RecordSource : uint8_t { File, NotProgramFile, Unreadable };

// The record of the pass: read from the file when it has its marker and can be read, else the
// in-memory block; a message says so when it is not the file's.
ConfigRecord ReadStoredRecord(RecordSource& source, bool tell);

// The record with the working values in bytes 0-3 and 5-15, the others as stored.
ConfigRecord WorkingRecord(const ConfigRecord& stored);
// Permanent: writes the working values into the program file (in place, or by a complete copy
// renamed over it), or tells the user why nothing was written.
void MakePermanent(const ConfigRecord& stored, RecordSource source);

// A working colour and its marker.
void SetWorkingColor(shell::ColorRole role, uint8_t attr);
void SetWorkingColors(const shell::ColorSet& colors);

// A box in the screen's own colours with a title and up to four lines, kept for a while.
void ShowSettingsMessage(std::string_view title, const std::array<std::string, 4>& lines);
std::string NameToShow(const std::string& hostName, size_t room);

// ---- the customisation screen

void EditItems();
void PickColor(shell::ColorRole role);
void DrawSample();
void DrawColorItems();
void DrawColorItem(shell::ColorRole role, uint8_t attr);

}  // namespace config
