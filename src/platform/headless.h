// The headless console for tests: a script of keys, mouse events and the passing of time runs
// against a virtual clock, and the screen, the cursor, tones and plain output stay readable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform::headless {

struct ScriptEvent {
    enum class Kind : uint8_t {
        Key,        // a key typed: BIOS word
        Mouse,      // the mouse at a cell (0-based) with these buttons held (press, move, release);
                    // it arrives while the program waits, as a hand on a mouse would
        Advance,    // the events after this one arrive ms later
        Snapshot,   // the screen is recorded the next time the program waits for input
        AfterPolls, // the events after this one arrive after n more key tests (mid-search keys)
        Resize,     // the terminal becomes col x row cells (columns x rows); it arrives as a key does
    } kind = Kind::Key;
    uint16_t key = 0;
    int row = 0, col = 0;
    uint16_t buttons = 0;
    int64_t amount = 0;                 // ms for Advance, polls for AfterPolls
    std::string name;                   // Snapshot
};

struct Screen {
    std::string name;
    std::array<uint8_t, VIDEO_BYTES> cells{};
    int cursorRow = 0, cursorCol = 0;   // 0-based
    uint16_t cursorShape = 0;
    uint8_t mode = 3;
    int64_t timeMs = 0;                 // virtual time when it was taken

    uint8_t Char(int row, int col) const { return cells[((row - 1) * 80 + (col - 1)) * 2]; }
    uint8_t Attr(int row, int col) const { return cells[((row - 1) * 80 + (col - 1)) * 2 + 1]; }
    std::string Text(int row, int col, int width) const;   // raw code page 437 bytes
    std::string Row(int row) const { return Text(row, 1, 80); }
    bool CursorVisible() const { return (cursorShape & 0x2000) == 0; }
};

struct Options {
    std::vector<ScriptEvent> script;
    DosVersion version{};
    bool mouse = false;
    bool colour = true;                 // false: the adapter is monochrome (mode 7)
    int rows = 25, cols = 80;           // the terminal's size at the start
    size_t heapLimit = 0;
    std::map<std::string, std::string> env;  // set in the run (also by Reset); QUIBEX_* and NO_COLOR cleared first
    std::string workingDirectory;            // empty: unchanged
};

struct Tone {
    int hz = 0, ms = 0;
    bool operator==(const Tone&) const = default;
};

// Every part of the platform layer at its start values (the environment's QUIBEX_* variables too)
// and a headless console with this script. Further events can be appended while the test runs.
void Reset(const Options& options);
void Append(const std::vector<ScriptEvent>& events);
Screen Capture(const std::string& name = "");
std::vector<Screen> Snapshots();        // taken so far, in script order
std::vector<Tone> Tones();
int64_t VirtualTimeMs();
std::string StreamedText();
bool ScriptExhausted();                 // the program waited for input after the last event
bool FullScreenEntered();
bool ConsoleRestored();                 // the console was given back after full screen

// For a runner that plays a scenario in a process of its own. The hook runs at the very end of
// Exit (after the exit routines and the console's restore) with the exit code and the pending
// exit message, and when the program waits for input after the last scripted event, with
// SCRIPT_ENDED_CODE; it must end the process. Reset removes it.
constexpr int SCRIPT_ENDED_CODE = 199;
using EndHook = void (*)(int code, const std::string& message);
void SetEndHook(EndHook hook);
void InstallSignalHandlers();

// Called when the program waits for input after the last scripted event, before the script
// counts as ended: it may Append the next events (a script that reacts to the screen). Reset
// removes it.
using Feeder = void (*)();
void SetFeeder(Feeder feeder);           // as a real run has them: Ctrl-Break, a crash restores the console

}  // namespace platform::headless
