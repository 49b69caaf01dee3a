// The map of a recovery file: which bytes of the target its records hold as they were read and
// which could not be read, kept as a mapfile of ddrescue beside the file (NAME.map), so that a
// later pass of ddrescue over the same target retries only the bad parts into their records.
//
//   # current_pos  current_status  current_pass
//   0x00001400     +               1
//   #      pos        size  status
//   0x00000A00  0x00000A00  +        bytes 2560 to 5119 of the target: rescued
//   0x00001400  0x00000600  -        bytes 5120 to 6655: bad sectors, zeros in their records
//
// Positions are bytes of the target; the areas follow one another without gaps ("?" where
// nothing was saved) from the first byte ever saved to the last.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"
#include "platform/platform.h"

namespace output {

namespace {

using platform::DosError;

constexpr char NOT_TRIED = '?';
constexpr uint32_t READ_CHUNK = 65536;
constexpr DosError INVALID_DATA = static_cast<DosError>(13);   // a map that is no mapfile

bool KnownStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// Neighbours of the same status become one area; empty areas go.
void Compact(std::vector<MapArea>& areas)
{
    std::vector<MapArea> out;
    for (const MapArea& a : areas) {
        if (a.size <= 0) continue;
        if (!out.empty() && out.back().status == a.status && out.back().position + out.back().size == a.position)
            out.back().size += a.size;
        else
            out.push_back(a);
    }
    areas = std::move(out);
}

// A byte that was saved twice keeps the worse of its two states: a record of zeros for it is
// still in the file, and ddrescue only retries what the map calls bad.
char Worse(char before, char now)
{
    if (before == '-' || now == '-') return '-';
    if (now == NOT_TRIED) return before;
    return now;
}

}  // namespace

void MarkMapArea(RescueMap& map, int64_t position, int64_t size, char status)
{
    if (size <= 0) return;
    const int64_t end = position + size;
    map.currentPosition = end;
    // A save goes forward: an area at or after the end of the map is only added.
    const int64_t mapEnd = map.areas.empty() ? position : map.areas.back().position + map.areas.back().size;
    if (position >= mapEnd) {
        if (position > mapEnd) map.areas.push_back({mapEnd, position - mapEnd, NOT_TRIED});
        if (!map.areas.empty() && map.areas.back().status == status)
            map.areas.back().size += end - map.areas.back().position - map.areas.back().size;
        else
            map.areas.push_back({position, size, status});
        return;
    }
    std::vector<MapArea> out;
    out.reserve(map.areas.size() + 3);
    int64_t covered = position;   // bytes of the new area below this one are placed
    bool placed = false;
    auto placeUpTo = [&](int64_t to) {   // the new area's bytes from covered up to `to`, not yet mapped
        if (to > covered) out.push_back({covered, to - covered, status});
        covered = std::max(covered, to);
    };
    for (const MapArea& a : map.areas) {
        const int64_t aEnd = a.position + a.size;
        if (aEnd <= position || a.position >= end) {
            if (a.position >= end && !placed) {
                placeUpTo(end);
                placed = true;
            }
            out.push_back(a);
            continue;
        }
        if (a.position < position) out.push_back({a.position, position - a.position, a.status});
        placeUpTo(std::max(a.position, position));
        const int64_t from = std::max(a.position, position), to = std::min(aEnd, end);
        out.push_back({from, to - from, Worse(a.status, status)});
        covered = to;
        if (aEnd > end) out.push_back({end, aEnd - end, a.status});
    }
    if (!placed) placeUpTo(end);
    // Gaps between areas are bytes nothing was saved from.
    std::vector<MapArea> whole;
    for (const MapArea& a : out) {
        if (!whole.empty()) {
            const int64_t gap = whole.back().position + whole.back().size;
            if (a.position > gap) whole.push_back({gap, a.position - gap, NOT_TRIED});
        }
        whole.push_back(a);
    }
    Compact(whole);
    map.areas = std::move(whole);
}

std::string MapfileText(const RescueMap& map)
{
    std::string text = "# Mapfile. Created by Quibex 7.20\n# current_pos  current_status  current_pass\n";
    char line[96];
    const int64_t current = map.areas.empty() ? 0 : map.currentPosition;
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     +               1\n", static_cast<uint64_t>(current));
    text += line;
    text += "#      pos        size  status\n";
    for (const MapArea& a : map.areas) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", static_cast<uint64_t>(a.position),
                      static_cast<uint64_t>(a.size), a.status);
        text += line;
    }
    return text;
}

bool ParseMapfile(const std::string& text, RescueMap& map)
{
    std::istringstream in(text);
    std::string line;
    bool statusLine = false;
    RescueMap read;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream fields(line);
        std::string first, second, third;
        fields >> first >> second >> third;
        char* end = nullptr;
        const long long position = std::strtoll(first.c_str(), &end, 0);
        if (*end != '\0' || position < 0) return false;
        if (!statusLine) {   // current position, status and (from some versions on) pass
            statusLine = true;
            read.currentPosition = position;
            continue;
        }
        const long long size = std::strtoll(second.c_str(), &end, 0);
        if (*end != '\0' || size <= 0 || third.size() != 1 || !KnownStatus(third[0])) return false;
        if (!read.areas.empty() && read.areas.back().position + read.areas.back().size != position) return false;
        read.areas.push_back({position, size, third[0]});
    }
    if (!statusLine) return false;
    map = std::move(read);
    return true;
}

std::string MapfileName(const std::string& recoveryHostName) { return recoveryHostName + ".map"; }

DosError LoadMapfile(const std::string& hostName, RescueMap& map)
{
    platform::FileHandle handle = platform::NO_HANDLE;
    if (const DosError e = platform::OpenFile(hostName, platform::OpenMode::Read, handle); e != DosError::None)
        return e;
    std::string text;
    std::vector<char> chunk(READ_CHUNK);
    uint32_t done = 0;
    DosError e = DosError::None;
    do {
        e = platform::ReadFile(handle, chunk.data(), READ_CHUNK, done);
        text.append(chunk.data(), done);
    } while (e == DosError::None && done == READ_CHUNK);
    platform::CloseFile(handle);
    if (e != DosError::None) return e;
    return ParseMapfile(text, map) ? DosError::None : INVALID_DATA;
}

// A complete new map beside the old one, on stable storage, renamed over it: the name shows the
// old map or the new one, never a part of one.
DosError SaveMapfile(const std::string& hostName, const RescueMap& map)
{
    const std::string text = MapfileText(map);
    const std::string fresh = hostName + ".new";
    platform::FileHandle handle = platform::NO_HANDLE;
    if (const DosError e = platform::CreateFile(fresh, handle); e != DosError::None) return e;
    uint32_t done = 0;
    DosError e = platform::WriteFile(handle, text.data(), static_cast<uint32_t>(text.size()), done);
    if (e == DosError::None && done != text.size()) e = DosError::DiskWriteError;
    if (e == DosError::None) e = platform::CommitFile(handle);
    platform::CloseFile(handle);
    if (e == DosError::None) e = platform::RenameFile(fresh, hostName);
    if (e != DosError::None) (void)platform::DeleteFile(fresh);
    return e;
}

}  // namespace output
