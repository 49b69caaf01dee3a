// What the digest and the comparison share: a target opened for reading whole ranges of its
// sectors, and the record of the sectors that could not be read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"

namespace proof {

using shell::SectorNumber;

// A target read by ranges: the editor's own, or one opened here by its name (closed here).
struct Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();

    const sector::Target& Target() const { return editors ? sector::target : own; }

    std::string asGiven;                // the name as the user gave it (a host path or "A:")
    bool editors = false;               // the editor's target
    sector::Target own;                 // else the one opened here
};

// The editor's own target, as it is open now (nothing to close).
void UseEditorTarget(Source& source);
// Opens a file, a device or a drive letter ("A:") for reading; a DOS error when it cannot be
// opened or (a drive) its first sector cannot be read.
platform::DosError OpenSource(const std::string& asGiven, Source& source);

// The bytes that sector s of the source holds: 512, fewer in a file's short last sector.
int64_t BytesInSector(const Source& source, SectorNumber s);

// The sectors that could not be read, in runs of neighbours, in the order met.
struct BadSectors {
    int64_t count = 0;
    std::vector<std::pair<SectorNumber, SectorNumber>> runs;
    void Add(SectorNumber s);
    // "5, 9-12, 20" (numbers in hexadecimal when hex is set), at most maxRuns runs and then
    // " and 7 more" (the sectors of the runs left out).
    std::string Named(bool hex, size_t maxRuns) const;
};

// The sectors read at a time: 1 MiB.
constexpr int32_t BLOCK_SECTORS = 2048;

// Reads count sectors from first on (all of them inside the source) into to, which has room
// for count x 512 bytes, and returns the bytes placed there: count x 512, fewer when a file ends
// in the last of them (or ended early, being cut short meanwhile). A sector that cannot be read
// is zeros in to and is added to bad; reading it never asks the user.
int64_t ReadSectors(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad);

// A sector count as the user reads it: "1 sector", "2 sectors".
std::string SectorCount(int64_t count);

}  // namespace proof
