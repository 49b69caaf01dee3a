// Scenarios of the recovery file and of printing: targets whose sectors each hold their own
// bytes, and read mode with every key dispatched as the program dispatches it.
//
//   auto out = RunReadMode(dir.Write("T.BIN", Sectors(10)), Script().Keys("F2").Type("save.bin")...);
#pragma once

#include <functional>
#include <string>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/state.h"
#include "tui/tui.h"

namespace outputtest {

using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;

constexpr uint8_t DIALOG = shell::FACTORY_COLORS[2];
constexpr uint8_t VALUE = shell::FACTORY_COLORS[1];
constexpr uint8_t HEADING = shell::FACTORY_COLORS[3];
constexpr uint8_t MAIN = shell::FACTORY_COLORS[4];

// The 512 bytes of sector n of a test target: no two sectors alike.
inline std::string SectorOf(int n)
{
    std::string s(512, '\0');
    for (int k = 0; k < 512; ++k) s[static_cast<size_t>(k)] = static_cast<char>((n * 37 + k * 7 + 1) & 0xFF);
    return s;
}

// Sectors first .. first + count - 1 of a test target, one after the other.
inline std::string Sectors(int count, int first = 0)
{
    std::string s;
    for (int n = first; n < first + count; ++n) s += SectorOf(n);
    return s;
}

inline std::string Status(const Screen& s) { return s.Text(2, 27, 28); }

inline std::string StatusOf(int sector, int last)
{
    return "Sector: " + tui::LongText(sector, false) + " of " + tui::LongText(last, false);
}

// The text of the timed message box (row 12, from column 40 - length div 2).
inline std::string MessageText(const Screen& s, const std::string& expected)
{
    return s.Text(12, 40 - static_cast<int>(expected.size()) / 2, static_cast<int>(expected.size()));
}

// Read mode on the target: every key as the program dispatches it; Esc ends with exit code 0.
[[noreturn]] inline void ReadMode()
{
    for (;;) {
        tui::HideCursor();
        const tui::KeyCode k = tui::GetKey();
        if (k == tui::key::ESC) platform::Exit(0);
        if (shell::Command command = shell::CommandFor(k)) command();
    }
}

// The program started on the target, setup run after the start, then read mode with the script.
inline Outcome RunReadMode(const std::string& target, const Script& script, const std::function<void()>& setup = {},
                           const RunOptions& options = {})
{
    return harness::RunScenario(
        script,
        [&target, &setup]() -> int {
            shell::StartEditor({target});
            if (setup) setup();
            ReadMode();
        },
        options);
}

// Options that run in dir, so that relative names land there.
inline RunOptions In(const std::string& dir, RunOptions options = {})
{
    options.workingDirectory = dir;
    return options;
}

}  // namespace outputtest
