// Targets read by ranges for the digest and the comparison: opening a file, a device or a drive
// for reading, reading a block of sectors at a time, and the sectors that could not be read.
//
// A block is read in one transfer; when that fails, its sectors are read one by one, so that
// only those that cannot be read become zeros. Hardware errors never raise the "Problem!" box
// here: a dying disk would ask once a sector, and a digest or a comparison must go on.
#include <algorithm>
#include <string>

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
    return DosError::None;
}

// One transfer of a drive's sectors; below DOS 4 sector numbers are 16 bits, one at a time.
bool ReadDriveSectors(const Source& source, SectorNumber first, int32_t count, uint8_t* to)
{
    const std::span<uint8_t> buffer(to, static_cast<size_t>(count) * SECTOR_SIZE);
    if (tui::video.dosMajorVersion < 4) {
        if (count != 1) return false;
        return sector::AbsoluteDiskIo(buffer, source.drive, 1, first, false) == 0;
    }
    platform::DiskIoPacket packet;
    packet.firstSector = static_cast<uint64_t>(first);
    packet.count = static_cast<uint16_t>(count);
    packet.buffer = buffer;
    platform::AbsoluteDiskCall call;
    call.drive = source.drive;
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskRead(call) == DosError::None;
}

// One transfer of a file's bytes; false when it failed. done: the bytes read.
bool ReadFileBytes(const Source& source, SectorNumber first, int64_t bytes, uint8_t* to, int64_t& done)
{
    done = 0;
    const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
    platform::SetCriticalVector(errors::FailQuietly);
    int64_t position = 0;
    uint32_t got = 0;
    const bool read =
        platform::SeekFile(source.file, first * SECTOR_SIZE, platform::SeekOrigin::Start, position) ==
            DosError::None &&
        platform::ReadFile(source.file, to, static_cast<uint32_t>(bytes), got) == DosError::None;
    platform::SetCriticalVector(installed);
    done = got;
    return read;
}

int64_t ReadFileSectors(const Source& source, SectorNumber first, int32_t count, uint8_t* to, BadSectors& bad)
{
    int64_t wanted = 0;
    for (SectorNumber s = first; s < first + count; ++s) wanted += BytesInSector(source, s);
    int64_t done = 0;
    if (ReadFileBytes(source, first, wanted, to, done)) return done;
    // Sector by sector: the ones that fail are zeros; a file that ends early ends the block.
    int64_t placed = 0;
    for (SectorNumber s = first; s < first + count; ++s) {
        const int64_t bytes = BytesInSector(source, s);
        uint8_t* at = to + (s - first) * SECTOR_SIZE;
        if (!ReadFileBytes(source, s, bytes, at, done)) {
            std::fill(at, at + bytes, uint8_t{0});
            bad.Add(s);
            done = bytes;
        }
        placed += done;
        if (done < bytes) break;
    }
    return placed;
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
    if (!source.isDrive) return ReadFileSectors(source, first, count, to, bad);
    if (ReadDriveSectors(source, first, count, to)) return static_cast<int64_t>(count) * SECTOR_SIZE;
    for (SectorNumber s = first; s < first + count; ++s) {
        uint8_t* at = to + (s - first) * SECTOR_SIZE;
        if (count == 1 || !ReadDriveSectors(source, s, 1, at)) {
            std::fill(at, at + SECTOR_SIZE, uint8_t{0});
            bad.Add(s);
        }
    }
    return static_cast<int64_t>(count) * SECTOR_SIZE;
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
