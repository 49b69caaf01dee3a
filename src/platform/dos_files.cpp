// DOS file handles on host files: open, create, seek, read, write, the end of a file set at its
// position, commit, close and size, the printer handle, and the device information word of each
// handle. Hardware-class host errors pass through the critical-error routine first. A handle may
// also stand for a disk over the network (src/platform/dos_nbd.cpp), positioned here.
//
//   handle:  0..4 the standard devices (not kept here), 5..24 the table below
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/dos_internal.h"

namespace platform {

namespace {

using detail::ErrorSite;
using detail::Failed;
using detail::Transfer;
using detail::UniqueFd;

// Network: a disk over the Network Block Device protocol; fd is then the image file it serves,
// if any.
enum class HandleKind : uint8_t { Free, File, Printer, Network };

struct HandleEntry {
    HandleKind kind = HandleKind::Free;
    UniqueFd fd;
    OpenMode mode = OpenMode::Read;
    std::string faultPath;              // the host path (a file) or the printer's mapping
    uint8_t drive = detail::HOST_DRIVE; // the drive a file lies on
    uint16_t info = 0;                  // device information word (function 44h)
    pid_t child = -1;                   // the print command reading a printer handle
    detail::NetworkDiskPtr disk;        // a network disk's connection
    int64_t position = 0;               // ... and the handle's position on it
};

constexpr FileHandle FIRST_HANDLE = 5;
constexpr size_t HANDLE_COUNT = 20;
constexpr DosError INVALID_ACCESS_CODE = static_cast<DosError>(12);

// Device information: a file has its drive in bits 0..5 and bit 6 set until it is written; a
// character device has bit 7, bit 6 (not at the end of input) and bit 5 in raw mode.
constexpr uint16_t INFO_NOT_WRITTEN = 0x40, INFO_DEVICE = 0x80, INFO_RAW = 0x20,
                   INFO_NOT_EOF = 0x40;

std::array<HandleEntry, HANDLE_COUNT> handles;
bool imagesRaw = false;                 // virtual disk images open as the bytes of their files
bool networkAtExit = false;             // the exit chain closes the network disks

HandleEntry* Entry(FileHandle handle)
{
    if (handle < FIRST_HANDLE || handle >= FIRST_HANDLE + static_cast<int>(HANDLE_COUNT)) return nullptr;
    HandleEntry& e = handles[static_cast<size_t>(handle - FIRST_HANDLE)];
    return e.kind == HandleKind::Free ? nullptr : &e;
}

int FreeSlot()
{
    for (size_t i = 0; i < HANDLE_COUNT; ++i)
        if (handles[i].kind == HandleKind::Free) return static_cast<int>(i);
    return -1;
}

int64_t SectorAt(int fd)
{
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<int64_t>(position / 512);
}

bool Injected(FaultOp op, const std::string& path, int64_t sector, int& hostErrno)
{
    return detail::AnyFaults() && detail::TakeFault(op, path, sector, hostErrno);
}

// An injected fault of a write to a file at fd; a write cut short first stores the start of its
// bytes, adding them to done.
bool InjectedWrite(const std::string& path, int fd, const uint8_t* bytes, uint32_t count, int& hostErrno,
                   uint32_t& done)
{
    uint32_t storeFirst = 0;
    if (!detail::AnyFaults() || !detail::TakeFault(FaultOp::Write, path, SectorAt(fd), hostErrno, storeFirst))
        return false;
    if (storeFirst > 0) {
        const ssize_t n = ::write(fd, bytes, std::min(storeFirst, count));
        if (n > 0) done += static_cast<uint32_t>(n);
    }
    return true;
}

// "No such file" of a name whose directory is missing is "path not found", as DOS tells them apart.
int Missing(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ENOENT;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ENOENT : ENOTDIR;
}

// What may be opened as a file: a regular file, and a block device except when creating (a new
// file is never a device, and creating truncates).
bool OpensAsFile(const struct stat& st, bool creating)
{
    return S_ISREG(st.st_mode) || (S_ISBLK(st.st_mode) && !creating);
}

// A block device set read-only takes no writes, although the host opens it for writing.
bool ReadOnlyDevice(int fd)
{
    int readOnly = 0;
    return ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

// Opens a regular file or a block device; anything else (a directory, a FIFO, a socket, a
// character device) is "file not found". A read-only device refuses writing with EACCES.
int OpenRegular(const std::string& path, int flags, bool creating, UniqueFd& fd)
{
    int hostErrno = 0;
    if (Injected(FaultOp::Open, path, -1, hostErrno)) return hostErrno;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return creating ? EISDIR : ENOENT;
        if (!OpensAsFile(st, creating)) return ENOENT;
    } else if (errno == ENOENT) {
        if (!creating) return Missing(path);
    } else {
        return errno;
    }
    const int raw = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (raw < 0) return errno == ENOENT ? Missing(path) : errno;
    fd.Reset(raw);
    if (::fstat(raw, &st) != 0 || !OpensAsFile(st, creating)) {
        fd.Reset();
        return ENOENT;
    }
    if (S_ISBLK(st.st_mode) && (flags & O_ACCMODE) != O_RDONLY && ReadOnlyDevice(raw)) {
        fd.Reset();
        return EACCES;
    }
    const int fileFlags = ::fcntl(raw, F_GETFL);
    if (fileFlags >= 0) ::fcntl(raw, F_SETFL, fileFlags & ~O_NONBLOCK);
    return 0;
}

DosError OpenHandle(const std::string& name, OpenMode mode, int flags, bool creating,
                    FileHandle& handle)
{
    handle = NO_HANDLE;
    detail::ResolvedPath where;
    if (DosError e = detail::ResolvePath(name, where); e != DosError::None) return e;
    const int slot = FreeSlot();
    if (slot < 0) return Failed(DosError::TooManyOpenFiles);
    UniqueFd fd;
    const DosError e = detail::RunHostOperation(ErrorSite{where.drive, false, where.host}, Transfer::Open,
                                                [&] { return OpenRegular(where.host, flags, creating, fd); });
    if (e != DosError::None) return e;
    HandleEntry& entry = handles[static_cast<size_t>(slot)];
    entry.kind = HandleKind::File;
    entry.fd = std::move(fd);
    entry.mode = mode;
    entry.faultPath = where.host;
    entry.drive = where.drive;
    entry.info = static_cast<uint16_t>((where.drive & 0x3F) | INFO_NOT_WRITTEN);
    entry.child = -1;
    handle = static_cast<FileHandle>(FIRST_HANDLE + slot);
    return DosError::None;
}

bool Release(HandleEntry& entry);

// Every way out closes the network disks: their connections are shut down cleanly and the
// servers of images end, their private directories removed.
void ReleaseNetworkDisks()
{
    for (HandleEntry& e : handles)
        if (e.kind == HandleKind::Network) (void)Release(e);
}

// The handle of a network disk: an NBD URI, or an image file (open at fd) served as its disk.
DosError OpenNetworkHandle(const std::string& name, const std::string& image, const char* format, UniqueFd fd,
                           OpenMode mode, FileHandle& handle)
{
    handle = NO_HANDLE;
    const int slot = FreeSlot();
    if (slot < 0) return Failed(DosError::TooManyOpenFiles);
    detail::NetworkDiskPtr disk;
    const bool writable = mode != OpenMode::Read;
    const int e = format ? detail::OpenDiskImage(image, format, writable, disk)
                         : detail::OpenNetworkDisk(name, writable, disk);
    if (e != 0) return Failed(detail::FromErrno(e));
    HandleEntry& entry = handles[static_cast<size_t>(slot)];
    entry.kind = HandleKind::Network;
    entry.fd = std::move(fd);
    entry.mode = mode;
    entry.faultPath = format ? image : name;
    entry.drive = detail::HOST_DRIVE;
    entry.info = static_cast<uint16_t>(detail::HOST_DRIVE | INFO_NOT_WRITTEN);
    entry.child = -1;
    entry.disk = std::move(disk);
    entry.position = 0;
    handle = static_cast<FileHandle>(FIRST_HANDLE + slot);
    if (!networkAtExit) AddExitRoutine(ReleaseNetworkDisks);
    networkAtExit = true;
    return DosError::None;
}

// Closes the handle's host side; false when its print command did not end well.
bool Release(HandleEntry& entry)
{
    entry.disk.reset();
    entry.fd.Reset();
    const bool ok = entry.kind != HandleKind::Printer || detail::WaitForPrintCommand(entry.child);
    entry = HandleEntry{};
    return ok;
}

// A read or write of a network disk at the handle's position, with the file's rules: the
// critical-error routine for hardware-class errors, Ignore moving the position past the bytes.
DosError NetworkTransfer(HandleEntry& e, bool write, uint8_t* bytes, uint32_t count, uint32_t& done)
{
    bool ignored = false;
    const DosError r = detail::RunHostOperation(
        ErrorSite{e.drive, false, e.faultPath}, write ? Transfer::Write : Transfer::Read,
        [&]() -> int {
            while (done < count) {
                int hostErrno = 0;
                const int64_t at = e.position + done;
                if (Injected(write ? FaultOp::Write : FaultOp::Read, e.faultPath, at / 512, hostErrno)) return hostErrno;
                uint32_t n = 0;
                const int err = write ? detail::NetworkDiskWrite(*e.disk, at, bytes + done, count - done, n)
                                      : detail::NetworkDiskRead(*e.disk, at, bytes + done, count - done, n);
                done += n;
                if (err != 0) return err;
                if (n == 0) break;      // the end of the disk
            }
            return 0;
        },
        &ignored);
    if (ignored) done = count;
    e.position += done;
    if (write && done > 0) e.info &= static_cast<uint16_t>(~INFO_NOT_WRITTEN);
    return r;
}

}  // namespace

DosError OpenFile(const std::string& name, OpenMode mode, FileHandle& handle)
{
    detail::NoteDosCall("OpenFile");
    int flags = 0;
    switch (mode) {
        case OpenMode::Read: flags = O_RDONLY; break;
        case OpenMode::Write: flags = O_WRONLY; break;
        case OpenMode::ReadWrite: flags = O_RDWR; break;
        default: handle = NO_HANDLE; return Failed(INVALID_ACCESS_CODE);
    }
    return OpenHandle(name, mode, flags, false, handle);
}

DosError OpenTarget(const std::string& name, OpenMode mode, FileHandle& handle)
{
    detail::NoteDosCall("OpenTarget");
    if (IsNetworkDiskName(name)) return OpenNetworkHandle(name, "", nullptr, UniqueFd{}, mode, handle);
    const DosError opened = OpenFile(name, mode, handle);
    if (opened != DosError::None || imagesRaw) return opened;
    HandleEntry& e = *Entry(handle);
    struct stat st {};
    const char* format = ::fstat(e.fd.Get(), &st) == 0 && S_ISREG(st.st_mode) ? detail::ImageFormat(e.fd.Get()) : nullptr;
    if (!format) return DosError::None;
    // The image's disk, not its file: the handle becomes the disk's, keeping the file open.
    UniqueFd fd = std::move(e.fd);
    const std::string path = e.faultPath;
    e = HandleEntry{};
    return OpenNetworkHandle(name, path, format, std::move(fd), mode, handle);
}

void OpenImagesRaw(bool on) { imagesRaw = on; }

DosError CreateFile(const std::string& name, FileHandle& handle)
{
    detail::NoteDosCall("CreateFile");
    return OpenHandle(name, OpenMode::ReadWrite, O_RDWR | O_CREAT | O_TRUNC, true, handle);
}

DosError CreateNewFile(const std::string& name, FileHandle& handle)
{
    return OpenHandle(name, OpenMode::ReadWrite, O_RDWR | O_CREAT | O_EXCL, true, handle);
}

DosError SetFileMode(FileHandle handle, const FileMode& mode)
{
    HandleEntry* e = Entry(handle);
    if (!e || e->kind != HandleKind::File) return Failed(DosError::InvalidHandle);
    int hostErrno = 0;
    if (Injected(FaultOp::SetMode, e->faultPath, -1, hostErrno)) return Failed(detail::FromErrno(hostErrno));
    // Owner first: giving a file away may clear its set-id bits, which the permissions then set.
    if (::fchown(e->fd.Get(), static_cast<uid_t>(mode.owner), static_cast<gid_t>(mode.group)) != 0)
        return Failed(detail::FromErrno(errno));
    if (::fchmod(e->fd.Get(), static_cast<mode_t>(mode.permissions & 07777)) != 0)
        return Failed(detail::FromErrno(errno));
    return DosError::None;
}

DosError SeekFile(FileHandle handle, int64_t offset, SeekOrigin origin, int64_t& position)
{
    detail::NoteDosCall("SeekFile");
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->kind == HandleKind::Printer) {
        position = 0;                   // a character device has no position
        return DosError::None;
    }
    int whence = SEEK_SET;
    switch (origin) {
        case SeekOrigin::Start: whence = SEEK_SET; break;
        case SeekOrigin::Current: whence = SEEK_CUR; break;
        case SeekOrigin::End: whence = SEEK_END; break;
        default: return Failed(DosError::InvalidFunction);
    }
    if (e->kind == HandleKind::Network) {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? e->position : detail::NetworkDiskSize(*e->disk);
        if (offset < 0 && base + offset < 0) return Failed(DosError::InvalidParameter);
        position = e->position = base + offset;
        return DosError::None;
    }
    const off_t r = ::lseek(e->fd.Get(), static_cast<off_t>(offset), whence);
    if (r < 0) return Failed(detail::FromErrno(errno));
    position = static_cast<int64_t>(r);
    return DosError::None;
}

DosError ReadFile(FileHandle handle, void* buffer, uint32_t count, uint32_t& done)
{
    detail::NoteDosCall("ReadFile");
    done = 0;
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->kind == HandleKind::Printer || e->mode == OpenMode::Write) return Failed(DosError::AccessDenied);
    if (e->kind == HandleKind::Network) return NetworkTransfer(*e, false, static_cast<uint8_t*>(buffer), count, done);
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int fd = e->fd.Get();
    bool ignored = false;
    const DosError r = detail::RunHostOperation(
        ErrorSite{e->drive, false, e->faultPath}, Transfer::Read,
        [&]() -> int {
            while (done < count) {
                int hostErrno = 0;
                if (Injected(FaultOp::Read, e->faultPath, SectorAt(fd), hostErrno)) return hostErrno;
                const ssize_t n = ::read(fd, bytes + done, count - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                if (n == 0) break;      // the end of the file
                done += static_cast<uint32_t>(n);
            }
            return 0;
        },
        &ignored);
    if (ignored) {
        // The rest of the transfer counts as done: the position moves past it.
        ::lseek(fd, static_cast<off_t>(count - done), SEEK_CUR);
        done = count;
    }
    return r;
}

DosError WriteFile(FileHandle handle, const void* buffer, uint32_t count, uint32_t& done)
{
    detail::NoteDosCall("WriteFile");
    done = 0;
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->mode == OpenMode::Read) return Failed(DosError::AccessDenied);
    if (count == 0) return DosError::None;   // a file is never cut short here
    if (e->kind == HandleKind::Network)
        return NetworkTransfer(*e, true, const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), count, done);
    const bool printer = e->kind == HandleKind::Printer;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int fd = e->fd.Get();
    bool ignored = false;
    const DosError r = detail::RunHostOperation(
        ErrorSite{e->drive, printer, e->faultPath}, Transfer::Write,
        [&]() -> int {
            while (done < count) {
                int hostErrno = 0;
                if (printer ? Injected(FaultOp::Write, "LPT1", -1, hostErrno) ||
                                  Injected(FaultOp::Write, e->faultPath, -1, hostErrno)
                            : InjectedWrite(e->faultPath, fd, bytes + done, count - done, hostErrno, done)) {
                    if (!printer && (hostErrno == ENOSPC || hostErrno == EDQUOT || hostErrno == EFBIG)) return 0;
                    return hostErrno;
                }
                const ssize_t n = ::write(fd, bytes + done, count - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    // A full disk: the short count tells the caller, as DOS does.
                    if (!printer && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) return 0;
                    return errno;
                }
                if (n == 0) return printer ? EIO : 0;
                done += static_cast<uint32_t>(n);
            }
            return 0;
        },
        &ignored);
    if (ignored) {
        if (!printer) ::lseek(fd, static_cast<off_t>(count - done), SEEK_CUR);
        done = count;
    }
    if (!printer && done > 0) e->info &= static_cast<uint16_t>(~INFO_NOT_WRITTEN);
    return r;
}

DosError SetEndOfFile(FileHandle handle)
{
    detail::NoteDosCall("SetEndOfFile");
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->mode == OpenMode::Read) return Failed(DosError::AccessDenied);
    if (e->kind == HandleKind::Printer || e->kind == HandleKind::Network) return DosError::None;   // a disk keeps its size
    const int fd = e->fd.Get();
    const DosError r = detail::RunHostOperation(ErrorSite{e->drive, false, e->faultPath}, Transfer::Write, [&]() -> int {
        int hostErrno = 0;
        if (Injected(FaultOp::Write, e->faultPath, SectorAt(fd), hostErrno)) return hostErrno;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return 0;
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position < 0) return errno;
        while (::ftruncate(fd, position) != 0)
            if (errno != EINTR) return errno;
        return 0;
    });
    if (r == DosError::None) e->info &= static_cast<uint16_t>(~INFO_NOT_WRITTEN);
    return r;
}

DosError CommitFile(FileHandle handle)
{
    detail::NoteDosCall("CommitFile");
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->kind == HandleKind::Printer) return DosError::None;
    bool ignored = false;
    if (e->kind == HandleKind::Network)
        return detail::RunHostOperation(
            ErrorSite{e->drive, false, e->faultPath}, Transfer::Write, [&] { return detail::NetworkDiskFlush(*e->disk); }, &ignored);
    // A flush is the last step of a write: the fault hook sees it as one, and a disk found full
    // by it is a write error, as a write's would be.
    bool full = false;
    const DosError r = detail::RunHostOperation(
        ErrorSite{e->drive, false, e->faultPath}, Transfer::Write,
        [&]() -> int {
            int hostErrno = 0;
            if (!Injected(FaultOp::Write, e->faultPath, -1, hostErrno)) {
                if (::fdatasync(e->fd.Get()) == 0 || errno == EINVAL) return 0;
                hostErrno = errno == EINTR ? EIO : errno;
            }
            full = hostErrno == ENOSPC || hostErrno == EDQUOT || hostErrno == EFBIG;
            return full ? 0 : hostErrno;
        },
        &ignored);
    return full ? Failed(DosError::DiskWriteError) : r;
}

void StartWriteBack(FileHandle handle, int64_t offset, int64_t length)
{
    HandleEntry* e = Entry(handle);
    if (!e || e->kind != HandleKind::File || offset < 0 || length <= 0) return;
    (void)::sync_file_range(e->fd.Get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

DosError CloseFile(FileHandle handle)
{
    detail::NoteDosCall("CloseFile");
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    // A print command that failed lost the printout: say so, as a printer write fault.
    if (!Release(*e)) return Failed(DosError::WriteFault);
    return DosError::None;
}

DosError FileSize(FileHandle handle, int64_t& size)
{
    detail::NoteDosCall("FileSize");
    size = 0;
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->kind == HandleKind::Printer) return DosError::None;
    if (e->kind == HandleKind::Network) {
        size = detail::NetworkDiskSize(*e->disk);
        return DosError::None;
    }
    struct stat st {};
    if (::fstat(e->fd.Get(), &st) != 0) return Failed(detail::FromErrno(errno));
    size = static_cast<int64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {          // a device's size is the device's, not its inode's
        uint64_t bytes = 0;
        if (::ioctl(e->fd.Get(), BLKGETSIZE64, &bytes) != 0) return Failed(detail::FromErrno(errno));
        size = static_cast<int64_t>(bytes);
    }
    return DosError::None;
}

DosError GetDeviceInfo(FileHandle handle, uint16_t& info)
{
    detail::NoteDosCall("GetDeviceInfo");
    info = 0;
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    info = e->info;
    return DosError::None;
}

// Only a character device takes a new word, and only with DH = 0; raw mode is the bit it keeps.
// The bytes pass unchanged in either mode.
DosError SetDeviceInfo(FileHandle handle, uint16_t info)
{
    detail::NoteDosCall("SetDeviceInfo");
    HandleEntry* e = Entry(handle);
    if (!e) return Failed(DosError::InvalidHandle);
    if (e->kind != HandleKind::Printer || (info >> 8) != 0) return Failed(DosError::InvalidFunction);
    e->info = static_cast<uint16_t>((e->info & ~INFO_RAW) | (info & INFO_RAW));
    return DosError::None;
}

DosError OpenPrinter(FileHandle& handle)
{
    detail::NoteDosCall("OpenPrinter");
    handle = NO_HANDLE;
    const int slot = FreeSlot();
    if (slot < 0) return Failed(DosError::TooManyOpenFiles);
    const detail::PrinterTarget target = detail::PrinterNow();
    const std::string faultPath = detail::PrinterFaultPath(target);
    UniqueFd fd;
    pid_t child = -1;
    const DosError e = detail::RunHostOperation(ErrorSite{0, true, {}}, Transfer::Open, [&]() -> int {
        int hostErrno = 0;
        if (Injected(FaultOp::Open, "LPT1", -1, hostErrno) || Injected(FaultOp::Open, faultPath, -1, hostErrno))
            return hostErrno;
        return detail::OpenPrinterHost(target, fd, child);
    });
    if (e != DosError::None) return e;
    HandleEntry& entry = handles[static_cast<size_t>(slot)];
    entry.kind = HandleKind::Printer;
    entry.fd = std::move(fd);
    entry.mode = OpenMode::Write;
    entry.faultPath = faultPath;
    entry.drive = 0;
    entry.info = INFO_DEVICE | INFO_NOT_EOF;
    entry.child = child;
    handle = static_cast<FileHandle>(FIRST_HANDLE + slot);
    return DosError::None;
}

bool NameLiesOn(const std::string& name, FileHandle target)
{
    return detail::NameLiesOnFd(name, detail::HandleHostFd(target));
}

bool NameIsDevice(const std::string& name)
{
    detail::ResolvedPath where;
    struct stat st {};
    return detail::ResolvePath(name, where) == DosError::None && ::stat(where.host.c_str(), &st) == 0 &&
           (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

bool PrinterLiesOn(FileHandle target)
{
    const detail::PrinterTarget printer = detail::PrinterNow();
    return !printer.command && detail::HostPathLiesOnFd(printer.path, detail::HandleHostFd(target));
}

bool PrinterLiesOnDrive(uint8_t drive)
{
    const detail::PrinterTarget printer = detail::PrinterNow();
    return !printer.command && detail::HostPathLiesOnFd(printer.path, detail::DriveHostFd(drive));
}

namespace detail {

int HandleHostFd(FileHandle handle)
{
    const HandleEntry* e = Entry(handle);
    return e && (e->kind == HandleKind::File || e->kind == HandleKind::Network) ? e->fd.Get() : -1;
}

bool HandleIsNetworkDisk(FileHandle handle)
{
    const HandleEntry* e = Entry(handle);
    return e && e->kind == HandleKind::Network;
}

int NetworkHandleNextData(FileHandle handle, int64_t offset, int64_t& from, int64_t& to)
{
    HandleEntry* e = Entry(handle);
    from = offset;
    to = INT64_MAX;
    if (!e || e->kind != HandleKind::Network || !e->disk) return 0;
    return detail::NetworkDiskNextData(*e->disk, offset, from, to);
}

bool ViewNetworkHandle(FileHandle handle, int64_t offset, uint32_t count, const uint8_t*& bytes, uint32_t& done,
                       uint64_t& serial, int& slot)
{
    HandleEntry* e = Entry(handle);
    bytes = nullptr;
    if (!e || e->kind != HandleKind::Network || e->mode == OpenMode::Write) return false;
    if (detail::AnyFaults()) return false;   // the bytes are read, and meet the faults there
    return ViewNetworkDisk(*e->disk, offset, count, bytes, done, serial, slot);
}

void UnpinNetworkHandleView(FileHandle handle, uint64_t serial, int slot)
{
    HandleEntry* e = Entry(handle);
    if (e && e->kind == HandleKind::Network) UnpinNetworkView(*e->disk, serial, slot);
}

bool NetworkHandleDiskName(FileHandle handle, std::string& name)
{
    const HandleEntry* e = Entry(handle);
    if (!e || e->kind != HandleKind::Network || e->fd.Valid()) return false;
    name = NetworkDiskName(*e->disk);
    return true;
}

bool NetworkHandleIdentity(FileHandle handle, FileIdentity& identity)
{
    const HandleEntry* e = Entry(handle);
    if (!e || e->kind != HandleKind::Network || e->fd.Valid()) return false;   // an image is its file
    identity = NetworkDiskIdentity(*e->disk);
    return true;
}

bool HandleHostFile(FileHandle handle, HostFile& out)
{
    const HandleEntry* e = Entry(handle);
    if (!e || e->kind != HandleKind::File) return false;
    out.fd = e->fd.Get();
    out.faultPath = &e->faultPath;
    out.drive = e->drive;
    out.readable = e->mode != OpenMode::Write;
    return true;
}

void ResetFiles()
{
    for (HandleEntry& e : handles)
        if (e.kind != HandleKind::Free) (void)Release(e);
    imagesRaw = false;
    networkAtExit = false;
    ResetDrives();
    ResetSearches();
    ResetStateFiles();
    ClearFaults();
}

}  // namespace detail

}  // namespace platform
