// The monkey: random keys, characters, clicks and the passing of time fed to a whole session on
// the headless console, one event each time the program waits, with every question that could
// write the target answered as the run asks. It reads the screen only to find those questions.
//
//   harness::MonkeyRun run;
//   run.seed = 42; run.keys = 20000; run.answer = harness::MonkeyAnswer::No;
//   auto figures = harness::RunMonkey(run, {"t.bin"}, options);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace harness {

enum class MonkeyAnswer : uint8_t {
    No,     // every write question answered Cancel, the customisation screen's changes too
    Yes,    // "WRITE sector n?" answered Yes (and the sector's bytes kept as the write confirmed)
};

struct MonkeyRun {
    uint64_t seed = 1;
    uint64_t keys = 20000;              // events in all, over as many sessions as it takes
    uint64_t keysPerSession = 50000;    // a session ends after this many and the next begins
    MonkeyAnswer answer = MonkeyAnswer::No;
    std::string logPath;                // the confirmed writes are appended here (Yes)
    std::string confineTo;              // no file outside this directory is opened or made
    bool showScreens = false;           // each session's last screen to standard error
};

// One confirmed write: the sector and what the buffer held when Yes was given.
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
    uint64_t opens = 0, reads = 0, writes = 0;   // host calls the fault hook saw
    int64_t virtualMs = 0;
    std::string failure;                // empty: every session ended as a session should
};

// Sessions of quibex with these parameters until run.keys events went in. A session that dies
// of a signal, ends with an exit code other than 0 or the script's end, or keeps the virtual
// clock still for long is a failure (the seed and the event number in its text).
MonkeyFigures RunMonkey(const MonkeyRun& run, const std::vector<std::string>& args, const RunOptions& options);

std::vector<ConfirmedWrite> ReadConfirmedWrites(const std::string& logPath);

}  // namespace harness
