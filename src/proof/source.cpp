// Targets read by ranges for the digest and the comparison: opening a file, a device or a drive
// for reading, reading a block of sectors at a time, and the sectors that could not be read.
//
// Whole sectors go through the sector layer's reading of blocks (which reads a failed block again
// sector by sector, so that only those that cannot be read become zeros); a file's short last
// sector is read here. Hardware errors never raise the "Problem!" box: a dying disk would ask
// once a sector, and a digest or a comparison must go on.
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
using shell::editor;
using shell::SECTOR_SIZE;

// The sector count of a drive, as the editor gives it: the boot sector's count corrected by the
// device's size. The editor's fields that the count uses are put back afterwards.
SectorNumber DriveLastSector(uint8_t drive, const shell::SectorBuffer& boot)
{
    const bool isDrive = editor.isDrive;
    const int16_t driveNumber = editor.driveNumber;
    const shell::SectorBuffer buffer = editor.sectorBuffer;
    const SectorNumber last = editor.lastSector;
    const bool full = editor.lastSectorFull;
    editor.isDrive = true;
    editor.driveNumber = static_cast<int16_t>(drive);
    editor.sectorBuffer = boot;
    sector::ComputeLastSector();
    const SectorNumber found = editor.lastSector;
    editor.isDrive = isDrive;
    editor.driveNumber = driveNumber;
    editor.sectorBuffer = buffer;
    editor.lastSector = last;
    editor.lastSectorFull = full;
    return found;
}

bool IsDriveName(const std::string& name)
{
    return name.size() == 2 && name[1] == ':' && (name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z';
}

DosError OpenDrive(Source& source)
{
    source.isDrive = true;
    source.drive = static_cast<uint8_t>((source.asGiven[0] | 0x20) - 'a');
    if (platform::GetDiskFreeSpace(static_cast<uint8_t>(source.drive + 1)).ax == 0xFFFF) return DosError::InvalidDrive;
    shell::SectorBuffer boot{};
    const uint16_t code = sector::AbsoluteDiskIo(boot, source.drive, 1, 0, false);
    if (code != 0) return static_cast<DosError>(code);
    source.lastSector = DriveLastSector(source.drive, boot);
    source.size = (source.lastSector + 1) * SECTOR_SIZE;
    return DosError::None;
}

DosError OpenHostFile(Source& source)
{
    platform::FileHandle handle = platform::NO_HANDLE;
    DosError e = platform::OpenFile(source.asGiven, platform::OpenMode::Read, handle);
    if (e != DosError::None) return e;
    int64_t size = 0;
    if ((e = platform::FileSize(handle, size)) != DosError::None) {
        (void)platform::CloseFile(handle);
        return e;
    }
    source.file = handle;
    source.ownsFile = true;
    source.size = size;
    source.lastSector = (size + SECTOR_SIZE - 1) / SECTOR_SIZE - 1;
    source.lastSectorFull = size % SECTOR_SIZE == 0;
    return DosError::None;
}

// The editor's target fields that the reading of whole sectors works on, given those of another
// source while one lives, and put back after.
class SourceAsTarget {
public:
    explicit SourceAsTarget(const Source& source)
        : isDrive_(editor.isDrive), driveNumber_(editor.driveNumber), file_(editor.targetFile),
          lastSector_(editor.lastSector), lastSectorFull_(editor.lastSectorFull)
    {
        editor.isDrive = source.isDrive;
        editor.driveNumber = static_cast<int16_t>(source.drive);
        editor.targetFile = source.file;
        editor.lastSector = source.lastSector;
        editor.lastSectorFull = source.lastSectorFull;
    }
    ~SourceAsTarget()
    {
        editor.isDrive = isDrive_;
        editor.driveNumber = driveNumber_;
        editor.targetFile = file_;
        editor.lastSector = lastSector_;
        editor.lastSectorFull = lastSectorFull_;
    }
    SourceAsTarget(const SourceAsTarget&) = delete;
    SourceAsTarget& operator=(const SourceAsTarget&) = delete;

private:
    bool isDrive_;
    int16_t driveNumber_;
    platform::FileHandle file_;
    SectorNumber lastSector_;
    bool lastSectorFull_;
};

// A file's short last sector, which no block holds: its bytes, quietly. False when it failed.
bool ReadShortSector(const Source& source, uint8_t* to, int64_t& done)
{
    const int64_t bytes = BytesInSector(source, source.lastSector);
    const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
    platform::SetCriticalVector(errors::FailQuietly);
    int64_t position = 0;
    uint32_t got = 0;
    const bool read =
        platform::SeekFile(source.file, source.lastSector * SECTOR_SIZE, platform::SeekOrigin::Start, position) ==
            DosError::None &&
        platform::ReadFile(source.file, to, static_cast<uint32_t>(bytes), got) == DosError::None;
    platform::SetCriticalVector(installed);
    done = got;
    return read;
}

// A drive addressed by 16-bit sector numbers is read one sector at a time.
void ReadDriveSectorsOneByOne(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad)
{
    for (SectorNumber s = first; s < first + count; ++s) {
        const std::span<uint8_t> at(to + (s - first) * SECTOR_SIZE, SECTOR_SIZE);
        if (sector::AbsoluteDiskIo(at, source.drive, 1, s, false) == 0) continue;
        std::fill(at.begin(), at.end(), uint8_t{0});
        bad.Add(s);
    }
}

}  // namespace

Source EditorTarget()
{
    Source source;
    source.asGiven = editor.targetPath;
    source.isDrive = editor.isDrive;
    source.drive = static_cast<uint8_t>(std::max<int16_t>(editor.driveNumber, 0));
    source.file = editor.targetFile;
    source.lastSector = editor.lastSector;
    source.lastSectorFull = editor.isDrive || editor.lastSectorFull;
    source.size = editor.isDrive ? (editor.lastSector + 1) * SECTOR_SIZE : editor.targetSize;
    return source;
}

DosError OpenSource(const std::string& asGiven, Source& source)
{
    source = Source{};
    source.asGiven = asGiven;
    return IsDriveName(asGiven) ? OpenDrive(source) : OpenHostFile(source);
}

void CloseSource(Source& source)
{
    if (source.ownsFile && source.file != platform::NO_HANDLE) (void)platform::CloseFile(source.file);
    source.file = platform::NO_HANDLE;
    source.ownsFile = false;
}

int64_t BytesInSector(const Source& source, SectorNumber s)
{
    if (s < 0 || s > source.lastSector) return 0;
    return std::min<int64_t>(SECTOR_SIZE, source.size - s * SECTOR_SIZE);
}

int64_t ReadSectors(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad)
{
    const SectorNumber lastWhole = source.lastSectorFull ? source.lastSector : source.lastSector - 1;
    const auto whole = static_cast<int32_t>(std::clamp<int64_t>(lastWhole - first + 1, 0, count));
    sector::WholeSectors read;
    if (whole > 0) {
        std::vector<SectorNumber> failed;
        {
            const SourceAsTarget asTarget(source);
            read = sector::ReadWholeSectorsPastFailures(first, whole, to, failed);
        }
        for (SectorNumber s : failed) bad.Add(s);
        if (read.error == DosError::InvalidFunction) {
            ReadDriveSectorsOneByOne(source, first, whole, to, bad);
            read.sectors = whole;
        }
        if (read.sectors < whole) return static_cast<int64_t>(read.sectors) * SECTOR_SIZE;   // the file ended early
    }
    int64_t placed = static_cast<int64_t>(whole) * SECTOR_SIZE;
    if (whole == count) return placed;
    // The short last sector of a file.
    uint8_t* at = to + placed;
    int64_t done = 0;
    if (!ReadShortSector(source, at, done)) {
        done = BytesInSector(source, source.lastSector);
        std::fill(at, at + done, uint8_t{0});
        bad.Add(source.lastSector);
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
