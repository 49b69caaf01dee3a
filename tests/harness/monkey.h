// The monkey: random keys, characters, clicks and the passing of time fed to a whole session on
// the headless console, one event each time the program waits, with every question that could
// write the target answered as the run asks. It reads the screen only to find those questions
// and the text search's dialog (where it types a text the targets hold, so that replacements
// happen).
//
//   harness::MonkeyRun run;
//   run.seed = 42; run.keys = 20000; run.answer = harness::MonkeyAnswer::No;
//   auto figures = harness::RunMonkey(run, {"t.bin"}, options);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace harness {

enum class MonkeyAnswer : uint8_t {
    No,     // every write question answered Cancel, the customisation screen's changes too
    Yes,    // "WRITE sector n?", a global replacement and Permanent answered Yes, each logged
};

// A target the run may write: its name on the status row ends with name (a file), or it is
// drive A: (a drive); path is its host file.
struct MonkeyTarget {
    std::string name;
    std::string path;
    bool drive = false;
};

struct MonkeyRun {
    uint64_t seed = 1;
    uint64_t keys = 20000;              // events in all, over as many sessions as it takes
    uint64_t keysPerSession = 50000;    // a session ends after this many and the next begins
    MonkeyAnswer answer = MonkeyAnswer::No;
    std::string logPath;                // the confirmed writes are appended here (Yes)
    std::string settingsLogPath;        // the settings of each Permanent are appended here (Yes)
    std::vector<MonkeyTarget> targets;  // where a global replacement's writes are foreseen
    std::string confineTo;              // no file outside this directory is opened or made
    bool showScreens = false;           // each session's last screen to standard error
};

// One confirmed write: the sector and what the buffer held when Yes was given. A global
// replacement, which writes without asking, is logged as the writes it must make: each sector
// from its start to the end with every hit replaced, as foreseen from the target's contents.
struct ConfirmedWrite {
    std::string shownName;
    bool isDrive = false;
    int64_t sector = 0;
    std::string bytes;                  // bytesInSector bytes
};

struct MonkeyFigures {
    uint64_t events = 0;
    uint64_t sessions = 0;
    uint64_t questions = 0;             // write questions answered
    uint64_t globals = 0;               // global replacements answered Yes
    uint64_t permanents = 0;            // Permanent chosen
    uint64_t opens = 0, reads = 0, writes = 0;   // host calls the fault hook saw
    int64_t virtualMs = 0;
    std::string failure;                // empty: every session ended as a session should
};

// Sessions of quibex with these parameters until run.keys events went in. A session that dies
// of a signal, ends with an exit code other than 0 or the script's end, or keeps the virtual
// clock still for long is a failure (the seed and the event number in its text).
MonkeyFigures RunMonkey(const MonkeyRun& run, const std::vector<std::string>& args, const RunOptions& options);

std::vector<ConfirmedWrite> ReadConfirmedWrites(const std::string& logPath);

// The settings of the last Permanent logged (the record's preference bytes 0-3 and colour bytes
// 5-15 as the screen held them); false when none was.
struct PermanentSettings {
    std::array<uint8_t, 4> preferences{};
    std::array<uint8_t, 11> colors{};
};
bool ReadLastPermanent(const std::string& settingsLogPath, PermanentSettings& settings);

}  // namespace harness
