// Drives: absolute sector access (interrupts 25h and 26h) to the image file or block device a
// drive letter is mapped to, the device's own size, and the free-space query. Absolute access
// never raises the critical-error routine: its errors are return codes.
//
//   sector n of a drive:  bytes n x 512 .. n x 512 + 511 of its host file (64-bit offsets)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "platform/dos_internal.h"
#include "platform/storage.h"

namespace platform {

namespace {

using detail::DriveKind;
using detail::Failed;
using detail::UniqueFd;

constexpr uint64_t SECTOR_BYTES = 512;
constexpr DosError UNKNOWN_UNIT = static_cast<DosError>(20);   // critical code 01h + 19

// A drive's host file, kept open from its first use for as long as its mapping stays the same,
// until the disk reset closes it (selecting a drive does, so that a replaced image is seen).
struct DriveState {
    std::string mapping;                // the variable's value this state belongs to
    bool directory = false;             // a directory: no sectors
    UniqueFd fd;
    bool readOnly = false;              // could only be opened for reading
    bool blockDevice = false;
};

std::array<DriveState, detail::DRIVE_COUNT> drives;
bool drivesProtected = false;           // every drive opened for reading only

int OpenOnce(const std::string& path, int flags, uint8_t drive, UniqueFd& fd)
{
    int hostErrno = 0;
    if (detail::AnyFaults() && detail::TakeFault(FaultOp::Open, detail::DriveFaultPath(drive), -1, hostErrno))
        return hostErrno;
    const int raw = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (raw < 0) return errno;
    fd.Reset(raw);
    const int fileFlags = ::fcntl(raw, F_GETFL);
    if (fileFlags >= 0) ::fcntl(raw, F_SETFL, fileFlags & ~O_NONBLOCK);
    return 0;
}

// The drive's state for the mapping in force now, opened when needed. Returns 0 or a host errno;
// ENODEV for a letter that is not mapped.
int OpenDrive(uint8_t drive, DriveState*& state)
{
    state = nullptr;
    if (drive >= detail::DRIVE_COUNT) return ENODEV;
    const std::string mapping = detail::DriveVariable(drive);
    if (mapping.empty()) return ENODEV;
    DriveState& s = drives[drive];
    if (s.mapping == mapping && (s.directory || (s.fd.Valid() && (s.readOnly || !drivesProtected)))) {
        state = &s;
        return 0;
    }
    s = DriveState{};
    struct stat st {};
    if (::stat(mapping.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        s.mapping = mapping;
        s.directory = true;
        state = &s;
        return 0;
    }
    UniqueFd fd;
    bool readOnly = drivesProtected;
    int hostErrno = OpenOnce(mapping, readOnly ? O_RDONLY : O_RDWR, drive, fd);
    if (!readOnly && (hostErrno == EACCES || hostErrno == EPERM || hostErrno == EROFS)) {
        readOnly = true;                // viewable; every write is refused
        hostErrno = OpenOnce(mapping, O_RDONLY, drive, fd);
    }
    if (hostErrno != 0) return hostErrno;
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return ENXIO;
    s.mapping = mapping;
    s.blockDevice = S_ISBLK(st.st_mode);
    if (s.blockDevice && !readOnly) {
        // A device set read-only opens for writing all the same; its writes would be refused.
        int deviceReadOnly = 0;
        readOnly = ::ioctl(fd.Get(), BLKROGET, &deviceReadOnly) == 0 && deviceReadOnly != 0;
    }
    s.fd = std::move(fd);
    s.readOnly = readOnly;
    state = &s;
    return 0;
}

uint64_t HostSize(const DriveState& s)
{
    if (s.directory || !s.fd.Valid()) return 0;
    if (s.blockDevice) {
        uint64_t bytes = 0;
        return ::ioctl(s.fd.Get(), BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    struct stat st {};
    return ::fstat(s.fd.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

DosError ReadErrorCode(int hostErrno)
{
    switch (hostErrno) {
        case ENODEV: return UNKNOWN_UNIT;
        case ENOENT:
        case ENOTDIR:
        case ENOMEDIUM:
        case ENXIO: return DosError::NotReady;
        case EACCES:
        case EPERM: return DosError::AccessDenied;
        case EROFS: return DosError::WriteProtected;
        case EINVAL:
        case ENOSPC: return DosError::SectorNotFound;
        default: return DosError::DataError;
    }
}

// A full host disk (also a write that placed fewer bytes than the sector) is a failed write, not
// a sector outside the drive: the range was checked before the transfer.
DosError WriteErrorCode(int hostErrno)
{
    switch (hostErrno) {
        case EIO:
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return DosError::DiskWriteError;
        case EINVAL: return DosError::SectorNotFound;
        default: {
            const DosError e = ReadErrorCode(hostErrno);
            return e == DosError::DataError ? DosError::DiskWriteError : e;
        }
    }
}

struct SectorRange {
    uint64_t first = 0;
    uint32_t count = 0;
    std::span<uint8_t> buffer;
};

// The two call forms: count FFFFh with a packet (DOS 4 and later), else count sectors from the
// 16-bit sector number. The buffer must hold every sector of the transfer.
bool Decode(const AbsoluteDiskCall& call, SectorRange& t)
{
    if (call.count == 0xFFFF) {
        if (!call.packet) return false;
        t.first = call.packet->firstSector;
        t.count = call.packet->count;
        t.buffer = call.packet->buffer;
    } else {
        t.first = call.sector16;
        t.count = call.count;
        t.buffer = call.buffer;
    }
    return t.buffer.size() / SECTOR_BYTES >= t.count;
}

int FullTransfer(int fd, std::span<uint8_t, SECTOR_BYTES> data, uint64_t offset, bool write)
{
    size_t doneBytes = 0;
    while (doneBytes < SECTOR_BYTES) {
        const ssize_t n = write ? ::pwrite(fd, data.data() + doneBytes, SECTOR_BYTES - doneBytes,
                                           static_cast<off_t>(offset + doneBytes))
                                : ::pread(fd, data.data() + doneBytes, SECTOR_BYTES - doneBytes,
                                          static_cast<off_t>(offset + doneBytes));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return write ? ENOSPC : EINVAL;   // nothing placed; the device ends inside the sector
        doneBytes += static_cast<size_t>(n);
    }
    return 0;
}

DosError DiskIo(const AbsoluteDiskCall& call, bool write)
{
    auto code = [write](int hostErrno) { return Failed(write ? WriteErrorCode(hostErrno) : ReadErrorCode(hostErrno)); };
    SectorRange t;
    if (!Decode(call, t)) return Failed(DosError::InvalidParameter);
    DriveState* s = nullptr;
    if (const int hostErrno = OpenDrive(call.drive, s); hostErrno != 0) return code(hostErrno);
    if (s->directory) return Failed(DosError::SectorNotFound);   // a directory has no sectors
    if (write && s->readOnly) return Failed(DosError::WriteProtected);
    if (t.count == 0) return DosError::None;
    const uint64_t sectors = HostSize(*s) / SECTOR_BYTES;
    const std::string faultPath = detail::DriveFaultPath(call.drive);
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint64_t sector = t.first + i;
        const std::span<uint8_t, SECTOR_BYTES> data = t.buffer.subspan(i * SECTOR_BYTES).first<SECTOR_BYTES>();
        int hostErrno = 0;
        uint32_t storeFirst = 0;
        if (detail::AnyFaults() && detail::TakeFault(write ? FaultOp::Write : FaultOp::Read, faultPath,
                                                     static_cast<int64_t>(sector), hostErrno, storeFirst)) {
            // A write cut short: the start of the sector reaches the device, then the failure.
            if (write && storeFirst > 0 && sector < sectors) {
                const ssize_t stored = ::pwrite(s->fd.Get(), data.data(),
                                                std::min<uint64_t>(storeFirst, SECTOR_BYTES),
                                                static_cast<off_t>(sector * SECTOR_BYTES));
                (void)stored;           // the failure follows, however much was stored
            }
            return code(hostErrno);
        }
        // Never beyond the device's end: an image must not grow by a sector write.
        if (sector >= sectors) return Failed(DosError::SectorNotFound);
        hostErrno = FullTransfer(s->fd.Get(), data, sector * SECTOR_BYTES, write);
        // A device made read-only after it was opened refuses the write itself.
        if (write && s->blockDevice && hostErrno == EPERM) return Failed(DosError::WriteProtected);
        if (hostErrno != 0) return code(hostErrno);
    }
    if (write && ::fdatasync(s->fd.Get()) != 0 && errno != EINVAL) return Failed(DosError::DiskWriteError);
    return DosError::None;
}

// Free-space answer for a drive of clusterBytes clusters: the fields are 16 bits wide, so large
// drives report larger clusters, and at most FFFFh of them.
DiskFreeSpace Describe(uint64_t clusterBytes, uint64_t totalClusters, uint64_t freeClusters)
{
    uint64_t perCluster = std::max<uint64_t>(1, clusterBytes / SECTOR_BYTES);
    while (totalClusters > 0xFFFF && perCluster < 0x4000) {
        perCluster *= 2;
        totalClusters /= 2;
        freeClusters /= 2;
    }
    DiskFreeSpace d;
    d.ax = static_cast<uint16_t>(perCluster);
    d.bx = static_cast<uint16_t>(std::min<uint64_t>(freeClusters, 0xFFFF));
    d.cx = static_cast<uint16_t>(SECTOR_BYTES);
    d.dx = static_cast<uint16_t>(std::min<uint64_t>(totalClusters, 0xFFFF));
    return d;
}

DiskFreeSpace FromStatvfs(const std::string& path)
{
    struct statvfs v {};
    if (::statvfs(path.c_str(), &v) != 0) return Describe(SECTOR_BYTES, 0, 0);
    const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    return Describe(unit, v.f_blocks, v.f_bavail);
}

}  // namespace

DosError AbsoluteDiskRead(const AbsoluteDiskCall& call)
{
    detail::NoteDosCall("AbsoluteDiskRead");
    return DiskIo(call, false);
}

DosError AbsoluteDiskWrite(const AbsoluteDiskCall& call)
{
    detail::NoteDosCall("AbsoluteDiskWrite");
    return DiskIo(call, true);
}

bool NameLiesOnDrive(const std::string& name, uint8_t drive)
{
    return detail::NameLiesOnFd(name, detail::DriveHostFd(drive));
}

namespace detail {

bool NameLiesOnFd(const std::string& name, int targetFd)
{
    if (targetFd < 0) return false;
    ResolvedPath where;
    if (ResolvePath(name, where) != DosError::None) return false;
    return storage::Overlap(storage::OfPath(where.host), storage::OfTarget(targetFd));
}

bool HostPathLiesOnFd(const std::string& hostPath, int targetFd)
{
    return targetFd >= 0 && storage::Overlap(storage::OfPath(hostPath), storage::OfTarget(targetFd));
}

int DriveHostFd(uint8_t drive)
{
    DriveState* s = nullptr;
    if (OpenDrive(drive, s) != 0 || s->directory) return -1;
    return s->fd.Get();
}

int ProbeDrive(uint8_t drive)
{
    DriveState* s = nullptr;
    return OpenDrive(drive, s);
}

}  // namespace detail

// Closes every drive's host file; the protection stays as it was.
void DiskReset()
{
    detail::NoteDosCall("DiskReset");
    for (DriveState& d : drives) d = DriveState{};
}

void ProtectDrives(bool on) { drivesProtected = on; }

uint64_t DriveSizeInSectors(uint8_t drive)
{
    detail::NoteDosCall("DriveSizeInSectors");
    DriveState* s = nullptr;
    if (OpenDrive(drive, s) != 0) return 0;
    return HostSize(*s) / SECTOR_BYTES;
}

bool DriveReadOnly(uint8_t drive)
{
    detail::NoteDosCall("DriveReadOnly");
    DriveState* s = nullptr;
    if (OpenDrive(drive, s) != 0) return false;
    return s->readOnly;
}

// The host's own file system answers for C: unless C: is mapped; an image or device answers with
// its size and no free space; an image that cannot be opened still exists (its sector reads say
// why it cannot be used).
DiskFreeSpace GetDiskFreeSpace(uint8_t drive1)
{
    detail::NoteDosCall("GetDiskFreeSpace");
    const uint8_t drive = drive1 == 0 ? detail::CurrentDriveNow() : static_cast<uint8_t>(drive1 - 1);
    if (drive >= detail::DRIVE_COUNT) return DiskFreeSpace{};
    const detail::DriveMapping m = detail::MappingOf(drive);
    switch (m.kind) {
        case DriveKind::Unmapped:
            if (drive == detail::HOST_DRIVE) return FromStatvfs(".");
            return DiskFreeSpace{};
        case DriveKind::Directory: return FromStatvfs(m.path);
        case DriveKind::Image: {
            DriveState* s = nullptr;
            const uint64_t sectors = OpenDrive(drive, s) == 0 ? HostSize(*s) / SECTOR_BYTES : 0;
            return Describe(SECTOR_BYTES, sectors, 0);
        }
    }
    return DiskFreeSpace{};
}

namespace detail {

void ResetDrives()
{
    DiskReset();
    drivesProtected = false;
}

}  // namespace detail

}  // namespace platform
