// The file picker run on its own in a scenario: a directory tree made for the test, the picker
// started on a text, and what it returned, drew and left behind (the current drive and every
// directory, which must be as they were).
//
//   PickerRun run = Pick("*.*", Script().Keys("Down Enter"), In(dir.Path()));
//   EXPECT_EQ(run.path, "C:\\...\\A.TXT");
//   EXPECT_EQ(run.out.Snap("list").Text(5, 48, 14), ...);
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "picker/picker.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace pickertest {

using harness::RunOptions;
using harness::Script;

constexpr uint8_t BOX = 0x1E;           // the help colour the title prompt passes
constexpr uint8_t HIGHLIGHT = 0x70;

// The list box's lines for top 4 and left 45: rows 5 to 22, 14 characters from column 48.
constexpr int FIRST_LINE_ROW = 5, LINE_COLUMN = 48, LINES = 18;

struct PickerRun {
    harness::Outcome out;
    bool ended = false;                 // the picker returned (the report was written)
    std::string path;                   // what it returned
    bool placeKept = false;             // drive, host working directory and every drive's directory
    std::string place;                  // what they were before and after, when they differ
    std::string hotSpots;               // the hot-spot table after it: "count:key,key,..."
};

// A name of 14 characters as a label shows it.
inline std::string Line(const std::string& shown) { return shown + std::string(14 - shown.size(), ' '); }
inline std::string Dir(const std::string& shown) { return Line("\x11" + shown + "\x10"); }

inline std::string HostCwd()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Where DOS stands, as one text: the drive, the host's working directory, each drive's directory.
inline std::string DosPlace()
{
    std::string s = std::to_string(platform::GetCurrentDrive()) + "|" + HostCwd();
    for (uint8_t d = 1; d <= 26; ++d) {
        std::string path;
        if (platform::GetCurrentDirectory(d, path) == platform::DosError::None)
            s += "|" + std::string(1, static_cast<char>('@' + d)) + ":" + path;
    }
    return s;
}

inline RunOptions In(const std::string& directory, RunOptions options = {})
{
    options.workingDirectory = directory;
    return options;
}

inline RunOptions WithDrive(char letter, const std::string& path, RunOptions options = {})
{
    options.env.push_back({std::string("QUIBEX_DRIVE_") + letter, path});
    return options;
}

// Runs the picker at (top, left) on the text; before runs first inside the scenario.
inline PickerRun Pick(const std::string& text, const Script& script, const RunOptions& options = {},
                      int top = 4, int left = 45, const std::function<void()>& before = {})
{
    harness::TempDir report;
    ::chmod(report.Path().c_str(), 0777);   // also for a run that gave up root
    const std::string file = report.File("report");
    PickerRun run;
    run.out = harness::RunScenario(
        script,
        [&]() -> int {
            harness::StartEditor();
            tui::InitConsole();
            tui::ClearHotSpots();
            tui::waitForRelease = true;
            tui::mousePresent = options.mouse && tui::MouseInit(tui::MOUSE_EVENT_MASK);
            if (before) before();
            const std::string placeBefore = DosPlace();
            const std::string path = picker::RunFilePicker(top, left, text, BOX);
            const std::string placeAfter = DosPlace();
            std::string spots = std::to_string(tui::hotSpotCount) + ":";
            for (int i = 0; i < tui::hotSpotCount; ++i)
                spots += (i ? "," : "") + std::to_string(tui::hotSpots[static_cast<size_t>(i)].keyCode);
            std::ofstream out(file, std::ios::binary);
            out << path << '\0' << (placeBefore == placeAfter ? "kept" : placeBefore + " / " + placeAfter) << '\0'
                << spots << '\0';
            return 0;
        },
        options);
    const std::string written = report.Read("report");
    std::vector<std::string> fields;
    for (size_t at = 0, cut; (cut = written.find('\0', at)) != std::string::npos; at = cut + 1)
        fields.push_back(written.substr(at, cut - at));
    if (fields.size() == 3) {
        run.ended = true;
        run.path = fields[0];
        run.place = fields[1];
        run.placeKept = run.place == "kept";
        run.hotSpots = fields[2];
    }
    return run;
}

// The 18 lines of a snapshot, from the top.
inline std::vector<std::string> ListLines(const harness::Screen& s)
{
    std::vector<std::string> lines;
    for (int i = 0; i < LINES; ++i) lines.push_back(s.Text(FIRST_LINE_ROW + i, LINE_COLUMN, 14));
    return lines;
}

// The lines that hold something, in order.
inline std::vector<std::string> Shown(const harness::Screen& s)
{
    std::vector<std::string> lines;
    for (const std::string& l : ListLines(s))
        if (l != std::string(14, ' ')) lines.push_back(l);
    return lines;
}

// The one line drawn in the highlight (1-based), or 0.
inline int HighlightedLine(const harness::Screen& s)
{
    int found = 0;
    for (int i = 0; i < LINES; ++i)
        if (s.Attr(FIRST_LINE_ROW + i, LINE_COLUMN) == HIGHLIGHT) found = found ? -1 : i + 1;
    return found;
}

inline void MakeDir(const std::string& path) { ::mkdir(path.c_str(), 0755); }
inline void MakeFile(const std::string& path, const std::string& bytes = "")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The DOS form of a host directory on drive C: "/tmp/x" gives "C:\tmp\x".
inline std::string OnDriveC(std::string host)
{
    for (char& c : host)
        if (c == '/') c = '\\';
    return "C:" + host;
}

}  // namespace pickertest
