// Reading a sector of the target, the absolute sector access of drives and the size of a newly
// opened target.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"

namespace sector {

Target target;

namespace {

using platform::DosError;
using shell::SECTOR_SIZE;

// Offsets in the boot sector's parameter block.
constexpr size_t BPB_BYTES_PER_SECTOR = 11;
constexpr size_t BPB_SECTORS_PER_CLUSTER = 13;
constexpr size_t BPB_FAT_COUNT = 16;
constexpr size_t BPB_TOTAL_SECTORS_16 = 19;
constexpr size_t BPB_MEDIA = 21;
constexpr size_t BPB_TOTAL_SECTORS_32 = 32;

uint32_t Le16(const shell::SectorBuffer& b, size_t at) { return b[at] | static_cast<uint32_t>(b[at + 1]) << 8; }

uint32_t Le32(const shell::SectorBuffer& b, size_t at)
{
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// A FAT boot sector's parameter block: 512 bytes a sector, a cluster of a power of two sectors,
// one or two FATs and a media byte of the FAT formats (F0h, F8h to FFh). Sector 0 of a
// partitioned disk or of another file system is none, and its bytes count nothing.
bool PlausibleFatBootSector(const shell::SectorBuffer& b)
{
    const uint32_t cluster = b[BPB_SECTORS_PER_CLUSTER];
    const uint8_t media = b[BPB_MEDIA];
    return Le16(b, BPB_BYTES_PER_SECTOR) == SECTOR_SIZE && cluster != 0 && (cluster & (cluster - 1)) == 0 &&
           (b[BPB_FAT_COUNT] == 1 || b[BPB_FAT_COUNT] == 2) && (media == 0xF0 || media >= 0xF8);
}

// Drive target: the count of its boot sector, corrected by the device's size; a drive whose
// sector 0 is no FAT boot sector has the device's size.
void ComputeLastDriveSector(Target& t, const shell::SectorBuffer& boot)
{
    t.lastSectorFull = false;
    const bool fat = PlausibleFatBootSector(boot);
    uint64_t count = fat ? Le16(boot, BPB_TOTAL_SECTORS_16) : 0;
    if (fat && count == 0) {
        if (platform::GetDosVersion().major < 4) {   // no large count before DOS 4: only the boot sector
            t.lastSector = 0;
            return;
        }
        count = Le32(boot, BPB_TOTAL_SECTORS_32);
    }
    const uint64_t device = platform::DriveSizeInSectors(static_cast<uint8_t>(t.driveNumber));
    if (device != 0 && (count == 0 || count > device)) count = device;
    if (count == 0) count = 1;   // its boot sector was read, so it has at least that one
    t.lastSector = static_cast<shell::SectorNumber>(std::min<uint64_t>(count - 1, INT64_MAX / SECTOR_SIZE));
}

// File target: sectors of 512 bytes, the last one possibly short; an empty file has none.
DosError ComputeLastFileSector(Target& t)
{
    int64_t size = 0;
    if (DosError e = platform::FileSize(t.file, size); e != DosError::None) return e;
    t.size = size;
    int64_t last = size / SECTOR_SIZE;
    t.lastSectorFull = size % SECTOR_SIZE == 0;
    if (t.lastSectorFull) --last;
    t.lastSector = static_cast<shell::SectorNumber>(last);
    return DosError::None;
}

// A read that got fewer bytes than the sector should hold: the file has become shorter since it
// was opened. Mostly it now ends in this sector, after the bytes read: the sector holds only
// those, and nothing past them is shown or written. When its size says that it ends before this
// sector (a read far past the new end), the last sector is the one its size ends in.
void TargetEndsInSector(Target& t, shell::SectorNumber n, int16_t bytes)
{
    int64_t size = 0;
    if (platform::FileSize(t.file, size) == DosError::None && size < n * SECTOR_SIZE) {
        t.size = size;
        t.lastSectorFull = size % SECTOR_SIZE == 0;
        t.lastSector = static_cast<shell::SectorNumber>(size / SECTOR_SIZE - (t.lastSectorFull ? 1 : 0));
        return;
    }
    t.size = n * SECTOR_SIZE + bytes;
    t.lastSector = n;
    t.lastSectorFull = false;
}

// The errors a read returns after a hardware error was answered Fail: the critical-error codes
// 0 to 0Ch read as DOS errors 19 to 31 ("Read error" is 30). Any other error is the file's.
bool HardwareError(DosError e)
{
    constexpr int FIRST = 19, LAST = 31;
    return platform::Code(e) >= FIRST && platform::Code(e) <= LAST;
}

ReadResult ReadFileSector(Target& t, shell::SectorNumber n, shell::SectorBuffer& buffer)
{
    ReadResult r;
    if (n < 0 || n > t.lastSector) return r;   // an empty file: nothing to read, an empty sector
    int16_t bytes = SECTOR_SIZE;
    if (n == t.lastSector && !t.lastSectorFull) bytes = static_cast<int16_t>(t.size % SECTOR_SIZE);
    r.bytes = bytes;
    int64_t position = 0;
    uint32_t done = 0;
    DosError e = platform::SeekFile(t.file, n * SECTOR_SIZE, platform::SeekOrigin::Start, position);
    if (e != DosError::None) {
        r.code = platform::Code(e);
        r.fileError = true;
        return r;
    }
    e = platform::ReadFile(t.file, buffer.data(), static_cast<uint32_t>(bytes), done);
    if (HardwareError(e)) {   // the sector cannot be read, as a drive's sector that fails: zeros
        buffer.fill(0);
        r.code = platform::Code(e);
        return r;
    }
    if (e != DosError::None) {
        r.code = platform::Code(e);
        r.fileError = true;
        return r;
    }
    if (done < static_cast<uint32_t>(bytes)) {
        r.bytes = static_cast<int16_t>(done);
        TargetEndsInSector(t, n, r.bytes);
    }
    return r;
}

}  // namespace

void ResetTarget(Target& t)
{
    CloseJournal(t);
    t = Target{};
}

uint16_t AbsoluteDiskIo(std::span<uint8_t> buffer, uint8_t drive, uint16_t count, shell::SectorNumber sector,
                        bool write)
{
    platform::AbsoluteDiskCall call;
    platform::DiskIoPacket packet;
    call.drive = drive;
    if (platform::GetDosVersion().major < 4) {
        call.count = count;
        call.sector16 = static_cast<uint16_t>(static_cast<uint32_t>(sector) & 0xFFFF);
        call.buffer = buffer;
    } else {
        packet.firstSector = static_cast<uint64_t>(sector);
        packet.count = count;
        packet.buffer = buffer;
        call.count = 0xFFFF;
        call.packet = &packet;
    }
    const DosError error = write ? platform::AbsoluteDiskWrite(call) : platform::AbsoluteDiskRead(call);
    return static_cast<uint16_t>(error);
}

DosError ComputeLastSector(Target& t, const shell::SectorBuffer& bootSector)
{
    ForgetUnreadable();   // a new target: nothing of it has failed yet
    if (!t.isDrive) return ComputeLastFileSector(t);
    ComputeLastDriveSector(t, bootSector);
    return DosError::None;
}

ReadResult ReadSector(Target& t, shell::SectorNumber n, shell::SectorBuffer& bytes)
{
    bytes.fill(0);
    ReadResult r;
    if (!t.isDrive) {
        r = ReadFileSector(t, n, bytes);
    } else {
        r.bytes = SECTOR_SIZE;
        r.code = AbsoluteDiskIo(bytes, static_cast<uint8_t>(t.driveNumber), 1, n, false);
        if (r.code != 0) bytes.fill(0);
    }
    // Sector 0 as read last: the journal's fingerprint of the target.
    if (n == 0 && r.code == 0) {
        t.sector0Known = true;
        t.sector0Hash = journal::Hash(bytes.data(), static_cast<size_t>(std::max<int16_t>(r.bytes, 0)));
    }
    return r;
}

shell::ByteOffset LastOffset(const Target& t)
{
    const shell::SectorNumber last = std::max<shell::SectorNumber>(t.lastSector, 0);
    return (last + 1) * SECTOR_SIZE - 1;   // below 2^63: lastSector is below 2^54
}

}  // namespace sector
