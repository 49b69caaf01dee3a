// Targets read by ranges for the digest and the comparison: opening a file, a device or a drive
// for reading, reading a block of sectors at a time, and the sectors that could not be read.
//
// Whole sectors go through the storage layer's reading of blocks (which reads a failed block
// again sector by sector, so that only those that cannot be read become zeros); a file's short
// last sector is read here. Hardware errors never raise the "Problem!" box: a dying disk would
// ask once a sector, and a digest or a comparison must go on.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "proof/internal.h"
#include "sector/sector.h"
#include "tui/tui.h"

namespace proof {

namespace {

using platform::DosError;
using shell::SECTOR_SIZE;

bool IsDriveName(const std::string& name)
{
    return name.size() == 2 && name[1] == ':' && (name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z';
}

DosError OpenDrive(sector::Target& t)
{
    t.isDrive = true;
    t.driveNumber = static_cast<int16_t>((t.path[0] | 0x20) - 'a');
    const auto drive = static_cast<uint8_t>(t.driveNumber);
    if (platform::GetDiskFreeSpace(static_cast<uint8_t>(drive + 1)).ax == 0xFFFF) return DosError::InvalidDrive;
    shell::SectorBuffer boot{};
    const uint16_t code = sector::AbsoluteDiskIo(boot, drive, 1, 0, false);
    if (code != 0) return static_cast<DosError>(code);
    return sector::ComputeLastSector(t, boot);
}

DosError OpenHostFile(sector::Target& t)
{
    DosError e = platform::OpenTarget(t.path, platform::OpenMode::Read, t.file);
    if (e != DosError::None) return e;
    t.readOnly = true;
    const shell::SectorBuffer none{};
    return sector::ComputeLastSector(t, none);
}

// A file's short last sector, which no block holds: its bytes, quietly. False when it failed.
bool ReadShortSector(const Source& source, uint8_t* to, int64_t& done)
{
    const sector::Target& t = source.Target();
    const int64_t bytes = BytesInSector(source, t.lastSector);
    const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
    platform::SetCriticalVector(errors::FailQuietly);
    int64_t position = 0;
    uint32_t got = 0;
    const bool read =
        platform::SeekFile(t.file, t.lastSector * SECTOR_SIZE, platform::SeekOrigin::Start, position) ==
            DosError::None &&
        platform::ReadFile(t.file, to, static_cast<uint32_t>(bytes), got) == DosError::None;
    platform::SetCriticalVector(installed);
    done = got;
    return read;
}

// A drive addressed by 16-bit sector numbers is read one sector at a time.
void ReadDriveSectorsOneByOne(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad)
{
    const auto drive = static_cast<uint8_t>(source.Target().driveNumber);
    for (SectorNumber s = first; s < first + count; ++s) {
        const std::span<uint8_t> at(to + (s - first) * SECTOR_SIZE, SECTOR_SIZE);
        if (sector::AbsoluteDiskIo(at, drive, 1, s, false) == 0) continue;
        std::fill(at.begin(), at.end(), uint8_t{0});
        bad.Add(s);
    }
}

}  // namespace

Source::~Source()
{
    if (!editors && own.file != platform::NO_HANDLE) (void)platform::CloseFile(own.file);
}

void UseEditorTarget(Source& source)
{
    source.editors = true;
    source.asGiven = sector::target.path;
}

DosError OpenSource(const std::string& asGiven, Source& source)
{
    source.asGiven = asGiven;
    source.editors = false;
    source.own.path = asGiven;
    return IsDriveName(asGiven) ? OpenDrive(source.own) : OpenHostFile(source.own);
}

int64_t BytesInSector(const Source& source, SectorNumber s)
{
    const sector::Target& t = source.Target();
    if (s < 0 || s > t.lastSector) return 0;
    if (t.isDrive) return SECTOR_SIZE;
    return std::min<int64_t>(SECTOR_SIZE, t.size - s * SECTOR_SIZE);
}

int64_t ReadSectors(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad)
{
    const sector::Target& t = source.Target();
    const auto whole = static_cast<int32_t>(std::clamp<int64_t>(sector::LastWholeSector(t) - first + 1, 0, count));
    if (whole > 0) {
        std::vector<SectorNumber> failed;
        sector::WholeSectors read = sector::ReadWholeSectorsPastFailures(t, first, whole, to, failed);
        for (SectorNumber s : failed) bad.Add(s);
        if (read.error == DosError::InvalidFunction) {
            ReadDriveSectorsOneByOne(source, first, whole, to, bad);
            read.sectors = whole;
        }
        if (read.sectors < whole) return static_cast<int64_t>(read.sectors) * SECTOR_SIZE;   // the file ended early
    }
    const int64_t placed = static_cast<int64_t>(whole) * SECTOR_SIZE;
    if (whole == count) return placed;
    // The short last sector of a file.
    uint8_t* at = to + placed;
    int64_t done = 0;
    if (!ReadShortSector(source, at, done)) {
        done = BytesInSector(source, t.lastSector);
        std::fill(at, at + done, uint8_t{0});
        bad.Add(t.lastSector);
    }
    return placed + done;
}

void BadSectors::Add(SectorNumber s)
{
    ++count;
    if (!runs.empty() && runs.back().second + 1 == s) {
        runs.back().second = s;
        return;
    }
    runs.emplace_back(s, s);
}

std::string BadSectors::Named(bool hex, size_t maxRuns) const
{
    std::string text;
    const size_t shown = std::min(maxRuns, runs.size());
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += tui::LongText(runs[i].first, hex, 1);
        if (runs[i].second != runs[i].first) text += "-" + tui::LongText(runs[i].second, hex, 1);
    }
    int64_t more = 0;
    for (size_t i = shown; i < runs.size(); ++i) more += runs[i].second - runs[i].first + 1;
    if (more > 0) text += " and " + std::to_string(more) + " more";
    return text;
}

std::string SectorCount(int64_t count) { return std::to_string(count) + (count == 1 ? " sector" : " sectors"); }

}  // namespace proof
