// Scenarios that read like use: keys by name, typed text, clicks and the passing of time go in;
// screens, attributes, tones, files and the exit code come out.
//
//   Script s;
//   s.Keys("F6").Type("55 AA").Keys("Enter").Snap("found");
//   auto out = RunScenario(s, [] { return RunProgram({"A:"}); });
//   EXPECT_EQ(out.Snap("found").Text(2, 27, 8), "Sector: ");
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/isolated.h"
#include "platform/headless.h"

namespace harness {

using platform::headless::Screen;
using platform::headless::ScriptEvent;

// The BIOS word of a key by name: "F6", "Shift-F8", "Ctrl-F1", "Alt-F7", "Enter", "Esc", "Tab",
// "Shift-Tab", "Backspace", "Home", "End", "PgUp", "PgDn", "Up", "Down", "Left", "Right", "Ins",
// "Del", "Ctrl-A".."Ctrl-Z", "Alt-A".."Alt-Z", "Space", or a single character.
uint16_t KeyWord(const std::string& name);

class Script {
public:
    Script& Keys(const std::string& names);        // blank-separated key names
    Script& Key(uint16_t biosWord);
    Script& Type(const std::string& text);        // each byte typed as a character (code page 437)
    Script& Click(int row, int col, uint16_t buttons = 1);   // press and release at a cell (1-based)
    Script& Press(int row, int col, uint16_t buttons = 1);
    Script& Release(int row, int col);
    Script& Advance(int64_t ms);
    Script& AfterPolls(int64_t polls);
    Script& Resize(int cols, int rows);          // the terminal's new size, arriving as a key does
    Script& Snap(const std::string& name);

    std::vector<ScriptEvent> events;
};

struct RunOptions {
    bool mouse = false;
    bool colour = true;
    int rows = 25, cols = 80;           // the terminal's size at the start
    platform::DosVersion version{};
    size_t heapLimit = 0;
    std::vector<std::pair<std::string, std::string>> env;
    std::string workingDirectory;
    int expectSignal = 0;               // the child is meant to die of this signal
};

// The body in a fresh child process: every layer reset, the script on the headless console.
Outcome RunScenario(const Script& script, const std::function<int()>& body, const RunOptions& options = {});

// In-process: every layer reset, a fresh headless platform with this script.
void ResetHeadless(const Script& script = {}, const RunOptions& options = {});

// Attribute names for readable expectations, one per cell: e.g. Attrs(screen, 2, 27, 8).
std::vector<uint8_t> Attrs(const Screen& screen, int row, int col, int width);

// A temporary directory removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};

std::string Bytes(size_t count, uint8_t value);   // count copies of a byte
std::string Pattern(size_t count);                 // bytes 0, 1, 2 ... wrapping at 256

// Where a file's bytes differ from what they should be: "" when the same, byte for byte, else
// the size or the first byte that differs (its sector, its place and both values).
std::string Difference(const std::string& actual, const std::string& expected);

// The text of row 9 of the "Problem!" box, between the sides of its frame, without the blanks
// around it ("Read error - /tmp/x/disk.img"); "" when no box is there.
std::string ProblemText(const platform::headless::Screen& s);

}  // namespace harness
