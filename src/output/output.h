// Output: the recovery file that collects copies of sectors (F1, F2, Shift-F2) and the printed
// listings of one sector or of the whole target (Ctrl-P).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"

namespace output {

// Record r of the recovery file occupies bytes r x 512 to r x 512 + 511.
using RecordNumber = int64_t;

// The map of the recovery file's records as bytes of the target: "+" read and saved, "-" could
// not be read (its record holds zeros), "?" not saved. Areas are sorted and follow one another.
struct MapArea {
    int64_t position = 0, size = 0;
    char status = '?';
};
struct RescueMap {
    std::vector<MapArea> areas;
    int64_t currentPosition = 0;        // the end of the area marked last
};
// Marks bytes [position, position + size) with status; a byte marked "-" before stays "-" (a
// record of zeros for it is still in the file). Gaps to the areas there are become "?".
void MarkMapArea(RescueMap& map, int64_t position, int64_t size, char status);
std::string MapfileText(const RescueMap& map);                  // ddrescue's mapfile format
bool ParseMapfile(const std::string& text, RescueMap& map);     // false: not a mapfile
std::string MapfileName(const std::string& recoveryHostName);   // NAME.map
platform::DosError LoadMapfile(const std::string& hostName, RescueMap& map);
platform::DosError SaveMapfile(const std::string& hostName, const RescueMap& map);   // replaced in one step

// The recovery file; editor.recoveryFileOpen says whether it is open.
struct RecoveryState {
    std::string recoveryFileName;       // as typed at the F1 prompt (code page 437); proposed again
    std::string shownName;              // the same, as spelled: for the messages
    platform::FileHandle recoveryFile = platform::NO_HANDLE;
    RecordNumber lastRecord = -1;       // the last record written; the next save writes the one after
    bool closedAtExit = false;          // the exit chain closes the file
    std::string hostName;               // the file's host name, beside which its map lies
    RescueMap map;                      // what its records hold (read back when appending)
};
extern RecoveryState recovery;

// Closed recovery file, empty name (tests start clean with it).
void ResetRecoveryState();

// F1: opens the recovery file (asking about an existing one) or offers to close the open one.
// False when the user left the name prompt with Esc.
bool RecoveryFileCommand();
void RecoveryFileKey();                 // F1 from the main loop
void SaveSector();                      // F2
void SaveRange();                       // Shift-F2

// Closes the recovery file (its records on stable storage first); nothing when none is open.
// False when its flush or its close failed: records written may not be on the disk.
bool CloseRecoveryFile();

// Ctrl-P: a listing of the current sector or of every sector of the target.
void PrintCommand();
bool PrintSector();                     // the 22 lines of the buffer; false when a write failed
void ShowPrinterError();                // the "Problem!" box

// The printed line n (1 to 22) of the buffer's sector, without its CR LF.
std::string PrintedLine(int n);

}  // namespace output
