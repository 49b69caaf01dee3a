// Scenarios of the searches: images built sector by sector, the dump cells of a byte, and the
// program's read mode with the search keys on a target.
//
//   std::string image = Sectors(10);
//   Put(image, 2, 510, "\x55\xAA");
//   auto out = RunSearches(dir.Write("T.IMG", image), Script().Keys("F6").Type("55 AA").Keys("Enter Enter")...);
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "harness/scenario.h"
#include "shell/shell.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace searchtest {

using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;

constexpr uint8_t FOUND = shell::FACTORY_COLORS[8];
constexpr uint8_t DIALOG = shell::FACTORY_COLORS[2];
constexpr uint8_t VALUE = shell::FACTORY_COLORS[1];
constexpr uint8_t FIELD = 0x70;

inline std::string Sectors(int count, char fill = '\0') { return std::string(static_cast<size_t>(count) * 512, fill); }

inline void Put(std::string& image, int sector, int offset, const std::string& bytes)
{
    image.replace(static_cast<size_t>(sector) * 512 + static_cast<size_t>(offset), bytes.size(), bytes);
}

// The dump cells of byte o: its two hex digits and its character.
inline int RowOf(int o) { return o / 24 + 3; }
inline int HexColOf(int o) { return (o % 24) * 2 + 7; }
inline int CharColOf(int o) { return o % 24 + 56; }

// Whether all three cells of byte o show the found colour.
inline bool Painted(const Screen& s, int o)
{
    return s.Attr(RowOf(o), HexColOf(o)) == FOUND && s.Attr(RowOf(o), HexColOf(o) + 1) == FOUND &&
           s.Attr(RowOf(o), CharColOf(o)) == FOUND;
}

// The offsets of the sector painted in the found colour.
inline std::vector<int> PaintedBytes(const Screen& s)
{
    std::vector<int> found;
    for (int o = 0; o < 512; ++o)
        if (Painted(s, o)) found.push_back(o);
    return found;
}

inline std::string Status(const Screen& s) { return s.Text(2, 27, 28); }

// The status row's sector text in decimal: each number eight columns, right-aligned.
inline std::string StatusOf(int sector, int last)
{
    char text[32];
    std::snprintf(text, sizeof text, "Sector: %8d of %8d", sector, last);
    return text;
}

// The search kernels of this processor, by the names that QUIBEX_SEARCH_KERNEL takes.
inline std::vector<std::string> SearchKernels()
{
    std::vector<std::string> kernels = {"plain"};
#if defined(__x86_64__)
    kernels.push_back("sse2");
    if (__builtin_cpu_supports("avx2")) kernels.push_back("avx2");
#endif
    return kernels;
}

// Thread counts for the search's readers (QUIBEX_SEARCH_THREADS): the search's own thread, two,
// and more readers than the small files of the tests have blocks. Tests take them by turns.
inline const std::string& SearchThreads(int round)
{
    static const std::vector<std::string> counts = {"1", "2", "12"};
    return counts[static_cast<size_t>(round) % counts.size()];
}

// What a plain scan finds from sector start on: the first sector with a hit, and every hit in
// it. Hits start at a valid byte of the sector and lie inside its 512 bytes; on a file's short
// last sector the bytes past its end are the zero filler.
struct PlainResult {
    int sector = -1;
    std::vector<int> hits;
};

inline PlainResult PlainScan(const std::string& image, int start, const std::string& pattern, bool ignoreCase)
{
    auto same = [ignoreCase](unsigned char a, unsigned char b) {
        auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        return a == b || (ignoreCase && up(a) == up(b));
    };
    const int sectors = static_cast<int>((image.size() + 511) / 512);
    for (int s = start; s < sectors; ++s) {
        std::string bytes = image.substr(static_cast<size_t>(s) * 512, 512);
        const int valid = static_cast<int>(bytes.size());
        bytes.resize(512, '\0');
        PlainResult r;
        for (int i = 0; i < valid && i + static_cast<int>(pattern.size()) <= 512; ++i) {
            bool all = true;
            for (size_t k = 0; k < pattern.size() && all; ++k)
                all = same(static_cast<unsigned char>(pattern[k]), static_cast<unsigned char>(bytes[i + k]));
            if (all) r.hits.push_back(i);
        }
        if (!r.hits.empty()) {
            r.sector = s;
            return r;
        }
    }
    return {};
}

// The offsets that hits of a pattern of this length paint, in order.
inline std::vector<int> HitBytes(const std::vector<int>& hits, size_t length)
{
    std::vector<bool> painted(512, false);
    for (int h : hits)
        for (size_t k = 0; k < length && h + static_cast<int>(k) < 512; ++k) painted[static_cast<size_t>(h) + k] = true;
    std::vector<int> bytes;
    for (int o = 0; o < 512; ++o)
        if (painted[static_cast<size_t>(o)]) bytes.push_back(o);
    return bytes;
}

// The offsets of the dump whose cells disagree with `painted`: each of a byte's three cells must
// show the found colour exactly when the byte is one of those.
inline std::vector<int> WronglyPainted(const Screen& s, const std::vector<int>& painted)
{
    std::vector<int> wrong;
    for (int o = 0; o < 512; ++o) {
        const bool expected = std::find(painted.begin(), painted.end(), o) != painted.end();
        const bool hexHigh = s.Attr(RowOf(o), HexColOf(o)) == FOUND, hexLow = s.Attr(RowOf(o), HexColOf(o) + 1) == FOUND;
        const bool character = s.Attr(RowOf(o), CharColOf(o)) == FOUND;
        if (hexHigh != expected || hexLow != expected || character != expected) wrong.push_back(o);
    }
    return wrong;
}

// The sector status's current number as the status line shows it (8 columns, right-aligned).
inline std::string StatusNumber(int64_t sector)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8lld", static_cast<long long>(sector));
    return text;
}

// The search of the open file from `start` against a plain scan of its bytes: empty when they
// agree (the sector it ends on, the hit, the painted bytes, the buffer, the status line), else
// what differs.
inline std::string Disagreement(const std::string& image, const std::string& pattern, bool ignoreCase, int start)
{
    edit::ResetSearchState();
    edit::search.searchPattern = pattern;
    edit::search.searchDisplay = "x";
    edit::search.ignoreCase = ignoreCase;
    shell::editor.currentSector = start;
    edit::RunSearch();
    const PlainResult expected = PlainScan(image, start, pattern, ignoreCase);
    const int sectors = static_cast<int>((image.size() + 511) / 512);
    const int endSector = expected.sector >= 0 ? expected.sector : sectors - 1;
    if (shell::editor.highlightPending != (expected.sector >= 0)) return "found or not";
    if (shell::editor.currentSector != endSector)
        return "ended on " + std::to_string(shell::editor.currentSector) + ", not " + std::to_string(endSector);
    if (expected.sector >= 0) {
        if (edit::search.foundIndex != expected.hits.back()) return "found index";
        if (!WronglyPainted(platform::headless::Capture(), HitBytes(expected.hits, pattern.size())).empty()) return "painting";
    }
    std::string held = image.substr(static_cast<size_t>(endSector) * 512, 512);
    if (shell::editor.bytesInSector != static_cast<int>(held.size())) return "bytes in the sector";
    held.resize(512, '\0');
    if (std::string(reinterpret_cast<const char*>(shell::editor.sectorBuffer.data()), 512) != held) return "the buffer";
    if (platform::headless::Capture().Text(2, 35, 8) != StatusNumber(endSector)) return "the status line";
    return "";
}

// Read mode on the target: the main loop's handling of the search keys (the highlight is taken
// away before them and before paging), every other key as the program dispatches it, Esc ends.
[[noreturn]] inline void SearchReadMode()
{
    using namespace tui::key;
    for (;;) {
        tui::HideCursor();
        const tui::KeyCode k = tui::GetKey();
        if (k == ESC) platform::Exit(0);
        const bool newView = k == F6 || k == F8 || k == SHIFT_F1 + 7 || k == F4 || k == PGDN || k == PGUP ||
                             k == HOME || k == END || k == UP || k == DOWN;
        if (shell::editor.highlightPending && newView) {
            view::PaintDumpColours();
            shell::editor.highlightPending = false;
        }
        if (k == F6) {
            edit::FindHexSequence();
        } else if (k == F8) {
            edit::FindTextString();
        } else if (k == SHIFT_F1 + 7) {
            edit::RepeatSearch();
        } else if (shell::Command command = shell::CommandFor(k)) {
            command();
        }
    }
}

// The program started on the target, setup run after the start (preferences, faults), then
// read mode with the script.
inline Outcome RunSearches(const std::string& target, const Script& script, const std::function<void()>& setup = {},
                           const RunOptions& options = {})
{
    return harness::RunScenario(
        script,
        [&target, &setup]() -> int {
            shell::StartEditor({target});
            if (setup) setup();
            SearchReadMode();
        },
        options);
}

}  // namespace searchtest
