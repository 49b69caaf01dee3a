// The program's own state files: the directory private to the user where the write journal
// lives, its files (opened without following links, kept to their owner), their transfers at
// byte offsets, and the identity of a target and the wall clock the journal records. Failures
// are DOS error codes; none of them raises the critical-error routine.
//
//   $XDG_STATE_HOME/quibex/        (or $HOME/.local/state/quibex/), 0700
//       <device>-<inode>-<name>    one journal a target, 0600
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_internal.h"

namespace platform {

namespace {

using detail::Failed;
using detail::UniqueFd;

// A valid fd is what marks a slot as taken; the path alone means nothing.
struct StateEntry {
    UniqueFd fd;
    std::string path;                   // the host path, for the fault hook
};

// The number of state files that can be open at once. StateFile values are indexes into this
// table, 0 to 3.
constexpr size_t STATE_FILE_COUNT = 4;
std::array<StateEntry, STATE_FILE_COUNT> stateFiles;

// The state directory as StateDirectory checked it last: every state file is opened, renamed
// and removed relative to it, so that a rename of the path between the check and the use cannot
// lead anywhere else.
struct CheckedDirectory {
    UniqueFd fd;
    std::string path;
};
// Not valid until StateDirectory has succeeded. Until then NameIn gives "" for any path, and so
// opening, replacing and removing fail with PathNotFound.
CheckedDirectory stateDir;

// The name of a state file in the checked directory ("" when the path is not one).
std::string NameIn(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // The part before the last slash must equal the checked path as text. With "/h/quibex"
    // checked, "/h/quibex/a" gives "a", while "/h/quibex/x/a" and "/h//quibex/a" give "".
    if (!stateDir.fd.Valid() || slash == std::string::npos || path.compare(0, slash, stateDir.path) != 0 ||
        slash != stateDir.path.size())
        return std::string();
    const std::string name = path.substr(slash + 1);
    return name == "." || name == ".." ? std::string() : name;
}

// Turns a handle into its slot. A negative, too large or closed handle gives nullptr, which
// callers report as InvalidHandle.
StateEntry* Entry(StateFile file)
{
    if (file < 0 || static_cast<size_t>(file) >= STATE_FILE_COUNT) return nullptr;
    StateEntry& e = stateFiles[static_cast<size_t>(file)];
    return e.fd.Valid() ? &e : nullptr;
}

// Asks the fault hook whether this operation is to fail, and with which errno. Callers pass sector
// -1 where the operation has no position in the file.
bool Injected(FaultOp op, const std::string& path, int64_t sector, int& hostErrno)
{
    return detail::AnyFaults() && detail::TakeFault(op, path, sector, hostErrno);
}

DosError FromHost(int hostErrno) { return Failed(detail::FromErrno(hostErrno)); }

// The directory's entries on stable storage (a file made or renamed in it).
DosError CommitDirectory(const std::string& faultPath)
{
    // An injected fault takes the place of the fsync and then runs through the same error mapping,
    // so a full disk or quota gives DiskWriteError either way.
    int hostErrno = 0;
    if (!Injected(FaultOp::Write, faultPath, -1, hostErrno)) {
        int r = 0;
        while ((r = ::fsync(stateDir.fd.Get())) != 0 && errno == EINTR) {
        }
        if (r == 0) return DosError::None;
        hostErrno = errno;
    }
    if (hostErrno == ENOSPC || hostErrno == EDQUOT) return Failed(DosError::DiskWriteError);
    return FromHost(hostErrno);
}

// A directory, made 0700 when missing (the last one is checked as the user's own elsewhere).
DosError OwnDirectory(const std::string& path, bool mustBeOwn)
{
    // Creating first and accepting EEXIST leaves no gap between a test for the directory and its
    // making.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FromHost(errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FromHost(errno);
    // For a parent directory a link is followed, and stat overwrites st with its target. With
    // mustBeOwn set, st still describes the link, so the next test refuses it.
    if (S_ISLNK(st.st_mode) && !mustBeOwn && ::stat(path.c_str(), &st) != 0) return FromHost(errno);
    if (!S_ISDIR(st.st_mode)) return Failed(DosError::AccessDenied);
    if (mustBeOwn && st.st_uid != ::geteuid()) return Failed(DosError::AccessDenied);
    return DosError::None;
}

// The directories from base down to path made when missing (base itself must be there).
DosError MakeBelow(const std::string& base, const std::string& relative)
{
    // Each level is made before the next: "/h" with ".local/state/quibex" handles "/h/.local",
    // "/h/.local/state", then "/h/.local/state/quibex". Empty parts from doubled slashes are
    // skipped. An empty base means the root.
    std::string path = base;
    size_t from = 0;
    while (from < relative.size()) {
        const size_t slash = relative.find('/', from);
        const std::string part = relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        from = slash == std::string::npos ? relative.size() : slash + 1;
        if (part.empty()) continue;
        path += "/" + part;
        if (DosError e = OwnDirectory(path, false); e != DosError::None) return e;
    }
    return DosError::None;
}

}  // namespace

int64_t ConsoleBackend::WallSeconds() { return static_cast<int64_t>(::time(nullptr)); }

// The current console's clock comes first; the system time serves only when there is no console.
int64_t ClockSeconds()
{
    ConsoleBackend* console = detail::CurrentConsole();
    return console ? console->WallSeconds() : static_cast<int64_t>(::time(nullptr));
}

DosDateTime LocalDateTime(int64_t seconds)
{
    const auto t = static_cast<time_t>(seconds);
    tm local{};
    DosDateTime d;
    // A time that cannot be converted gives the default DosDateTime, not an error.
    if (!localtime_r(&t, &local)) return d;
    // The C library counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    d.year = static_cast<uint16_t>(local.tm_year + 1900);
    d.month = static_cast<uint8_t>(local.tm_mon + 1);
    d.day = static_cast<uint8_t>(local.tm_mday);
    d.hour = static_cast<uint8_t>(local.tm_hour);
    d.minute = static_cast<uint8_t>(local.tm_min);
    // A leap second can be reported as 60, which is held at 59.
    d.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
    return d;
}

namespace {

// A block device is known by its device number with inode 0, so two device nodes for one disk
// compare equal. Anything else is known by its file system and inode, which all hard links of a
// file share.
FileIdentity IdentityOf(const struct stat& st)
{
    if (S_ISBLK(st.st_mode)) return {static_cast<uint64_t>(st.st_rdev), 0};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

DosError IdentityOfFd(int fd, FileIdentity& identity)
{
    identity = FileIdentity{};
    if (fd < 0) return Failed(DosError::InvalidHandle);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FromHost(errno);
    identity = IdentityOf(st);
    return DosError::None;
}

}  // namespace

DosError HandleIdentity(FileHandle handle, FileIdentity& identity)
{
    // A network handle is answered by its own lookup; only when that declines is the host
    // descriptor asked.
    if (detail::NetworkHandleIdentity(handle, identity)) return DosError::None;
    return IdentityOfFd(detail::HandleHostFd(handle), identity);
}

// Follows links, so a link and its target have the same identity.
DosError NameIdentity(const std::string& name, FileIdentity& identity)
{
    identity = FileIdentity{};
    detail::ResolvedPath where;
    if (DosError e = detail::ResolvePath(name, where); e != DosError::None) return e;
    struct stat st {};
    if (::stat(where.host.c_str(), &st) != 0) return FromHost(errno);
    identity = IdentityOf(st);
    return DosError::None;
}

DosError DriveIdentity(uint8_t drive, FileIdentity& identity)
{
    return IdentityOfFd(detail::DriveHostFd(drive), identity);
}

namespace {

// One byte near the largest offset serves as the in-use mark. A lock may lie past the end of a
// file and changes nothing in it, so it stays clear of locks on ordinary data ranges.
constexpr off_t IN_USE_BYTE = INT64_MAX - 1;

// Takes a shared lock, so several holders can mark the same file at once, and fails at once
// instead of waiting if a write lock is in the way. The lock belongs to the open file description:
// it goes when the last descriptor of that description closes. The descriptor must be open for
// reading.
DosError MarkInUse(int fd)
{
    if (fd < 0) return Failed(DosError::InvalidHandle);
    // The braces also set l_pid to 0, which the F_OFD commands require.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = IN_USE_BYTE;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return FromHost(errno);
    return DosError::None;
}

// Tests whether an exclusive lock could be placed, without placing it. The mark made through this
// same open file description does not conflict, so only others count. A bad descriptor or a failed
// query answers false.
bool InUseElsewhere(int fd)
{
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = IN_USE_BYTE;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

namespace {

// Reads at most the first 512 bytes. A missing, unreadable or empty file gives "", so the caller
// cannot tell these apart.
std::string ReadSmall(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return std::string();
    char buffer[512];
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Builds a text from the sysfs attributes that exist for a block device; anything else gives "".
// The order of NAMES is part of the result, so changing the list makes the same disk yield a
// different text.
std::string DiskIdentityOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return std::string();
    // Device 8:1 gives "/sys/dev/block/8:1". For a partition, the entries starting with "../" read
    // the attributes of the disk that holds it.
    const std::string base = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    static const char* const NAMES[] = {"device/wwid", "wwid", "device/serial", "serial", "dm/uuid",
                                        "loop/backing_file", "loop/offset", "loop/sizelimit", "partition",
                                        "start", "../device/wwid", "../wwid", "../device/serial",
                                        "../loop/backing_file", "../loop/offset"};
    std::string id;
    for (const char* name : NAMES) {
        const std::string value = ReadSmall(base + "/" + name);
        // The name goes in with the value, as in "partition=1;start=2048;", so equal values of
        // different attributes stay distinct.
        if (!value.empty()) id += std::string(name) + "=" + value + ";";
    }
    return id;
}

}  // namespace

std::string FileDiskIdentity(FileHandle handle)
{
    if (std::string name; detail::NetworkHandleDiskName(handle, name)) return name;
    return DiskIdentityOf(detail::HandleHostFd(handle));
}
std::string DriveDiskIdentity(uint8_t drive) { return DiskIdentityOf(detail::DriveHostFd(drive)); }

DosError MarkFileInUse(FileHandle handle) { return MarkInUse(detail::HandleHostFd(handle)); }
DosError MarkDriveInUse(uint8_t drive) { return MarkInUse(detail::DriveHostFd(drive)); }
bool FileInUseElsewhere(FileHandle handle) { return InUseElsewhere(detail::HandleHostFd(handle)); }
bool DriveInUseElsewhere(uint8_t drive) { return InUseElsewhere(detail::DriveHostFd(drive)); }

// Must succeed before state files are opened, found, replaced or removed, since those work
// relative to the descriptor it stores. The caller should build file paths from the returned
// directory, because NameIn compares the text exactly.
DosError StateDirectory(std::string& directory)
{
    directory.clear();
    std::string base = GetEnvironment("XDG_STATE_HOME");
    std::string below = "quibex";
    // A relative XDG_STATE_HOME is treated as if it were unset; a relative HOME is an error.
    if (base.empty() || base[0] != '/') {
        base = GetEnvironment("HOME");
        below = ".local/state/quibex";
        if (base.empty() || base[0] != '/') return Failed(DosError::PathNotFound);
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) {
        // XDG_STATE_HOME itself may be missing yet: it is made like the rest, below "/".
        if (errno != ENOENT) return FromHost(errno);
        // The leading slash is dropped because MakeBelow puts one before each part: "/a/b" is made
        // as "/a", then "/a/b". A missing HOME is made this way too.
        if (DosError e = MakeBelow("", base.substr(1)); e != DosError::None) return e;
    }
    if (DosError e = MakeBelow(base, below); e != DosError::None) return e;
    // With base "/" this gives "/quibex" and not "//quibex".
    const std::string path = (base == "/" ? std::string() : base) + "/" + below;
    if (DosError e = OwnDirectory(path, true); e != DosError::None) return e;
    // The directory itself, held open: the user's own, never a link, and private. One that others
    // may write into or read is taken back to 0700.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return FromHost(errno == ELOOP ? EACCES : errno);
    if (::fstat(fd.Get(), &st) != 0) return FromHost(errno);
    // Asked again of the opened descriptor, since the path may have come to name something else
    // after OwnDirectory looked at it.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Failed(DosError::AccessDenied);
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0) return FromHost(errno);
    // Stored only after every check has passed, so a failed call leaves the earlier directory in
    // force.
    stateDir.fd = std::move(fd);
    stateDir.path = path;
    directory = path;
    return DosError::None;
}

// On any failure file stays NO_STATE_FILE and no slot is taken. With create an existing file is
// opened as it is, neither emptied nor refused.
DosError OpenStateFile(const std::string& path, bool create, StateFile& file)
{
    file = NO_STATE_FILE;
    size_t slot = 0;
    while (slot < STATE_FILE_COUNT && stateFiles[slot].fd.Valid()) ++slot;
    if (slot == STATE_FILE_COUNT) return Failed(DosError::TooManyOpenFiles);
    const std::string name = NameIn(path);
    if (name.empty()) return Failed(DosError::PathNotFound);
    int hostErrno = 0;
    if (Injected(FaultOp::Open, path, -1, hostErrno)) return FromHost(hostErrno);
    // O_NONBLOCK keeps the open from waiting on something that is not a regular file; it is taken
    // off again once fstat has shown what was opened.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    UniqueFd fd(::openat(stateDir.fd.Get(), name.c_str(), flags, 0600));
    // O_NOFOLLOW reports a link as ELOOP, which is passed on as a plain refusal of access.
    if (!fd.Valid()) return FromHost(errno == ELOOP ? EACCES : errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return FromHost(errno);
    // A second name of another file (a hard link) is never written through.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return Failed(DosError::AccessDenied);
    // Covers an older file with wider modes as well as a new one whose bits the umask reduced.
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd.Get(), 0600) != 0) return FromHost(errno);
    // A file about to be relied on is not relied on before its name is on stable storage too.
    if (create) {
        if (DosError e = CommitDirectory(path); e != DosError::None) return e;
    }
    const int fileFlags = ::fcntl(fd.Get(), F_GETFL);
    if (fileFlags >= 0) ::fcntl(fd.Get(), F_SETFL, fileFlags & ~O_NONBLOCK);
    stateFiles[slot].fd = std::move(fd);
    stateFiles[slot].path = path;
    // The handle is the slot number, and slots are reused: after a close, an old copy of the
    // handle may name a different file.
    file = static_cast<StateFile>(slot);
    return DosError::None;
}

// Start and length are 0, which covers the whole file however far it grows. The call waits until
// other holders let go, and a signal does not end the wait.
DosError LockStateFile(StateFile file, bool on)
{
    StateEntry* e = Entry(file);
    if (!e) return Failed(DosError::InvalidHandle);
    struct flock lock {};
    lock.l_type = on ? F_WRLCK : F_UNLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(e->fd.Get(), F_OFD_SETLKW, &lock) != 0) {
        if (errno != EINTR) return FromHost(errno);
    }
    return DosError::None;
}

// Tells whether the open file is still the one its name leads to. ReplaceStateFile can put another
// file under the name while this descriptor stays on the old one, and reads and writes through it
// would then miss the new file.
DosError StateFileGone(StateFile file, bool& gone)
{
    gone = false;
    StateEntry* e = Entry(file);
    if (!e) return Failed(DosError::InvalidHandle);
    struct stat mine {}, named {};
    if (::fstat(e->fd.Get(), &mine) != 0) return FromHost(errno);
    const std::string name = NameIn(e->path);
    // An empty name means that the checked directory is no longer the one the file was opened in,
    // which also counts as gone. Of the lookup errors only ENOENT does.
    if (name.empty() || ::fstatat(stateDir.fd.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!name.empty() && errno != ENOENT) return FromHost(errno);
        gone = true;
        return DosError::None;
    }
    gone = mine.st_nlink == 0 || mine.st_dev != named.st_dev || mine.st_ino != named.st_ino;
    return DosError::None;
}

// Reaching the end of the file is not an error: the result is None with done less than count.
// After a failure done holds the bytes read before it.
DosError ReadStateFile(StateFile file, int64_t at, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    StateEntry* e = Entry(file);
    if (!e || at < 0) return Failed(DosError::InvalidHandle);
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        int hostErrno = 0;
        // The hook is told the 512-byte sector of the next byte: at 1000 with 100 done gives 1100
        // / 512 = 2.
        if (Injected(FaultOp::Read, e->path, (at + done) / 512, hostErrno)) return FromHost(hostErrno);
        const ssize_t n = ::pread(e->fd.Get(), bytes + done, count - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromHost(errno);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return DosError::None;
}

// Writes all of count or fails. The amount written is not returned, so after an error the range
// may hold part of the new data.
DosError WriteStateFile(StateFile file, int64_t at, const void* buffer, uint32_t count)
{
    StateEntry* e = Entry(file);
    if (!e || at < 0) return Failed(DosError::InvalidHandle);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int hostErrno = 0;
        uint32_t storeFirst = 0;
        if (detail::AnyFaults() &&
            detail::TakeFault(FaultOp::Write, e->path, (at + done) / 512, hostErrno, storeFirst)) {
            // A fault may let the first storeFirst bytes through before it fails, which imitates a
            // write cut short. The minimum keeps it inside the caller's buffer.
            if (storeFirst > 0)
                (void)::pwrite(e->fd.Get(), bytes + done, std::min(storeFirst, count - done), static_cast<off_t>(at + done));
            return hostErrno == ENOSPC || hostErrno == EDQUOT || hostErrno == EFBIG ? Failed(DosError::DiskWriteError)
                                                                                   : FromHost(hostErrno);
        }
        const ssize_t n = ::pwrite(e->fd.Get(), bytes + done, count - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return Failed(DosError::DiskWriteError);
            return FromHost(errno);
        }
        // Without this a write that makes no progress would loop for ever.
        if (n == 0) return Failed(DosError::DiskWriteError);
        done += static_cast<uint32_t>(n);
    }
    return DosError::None;
}

// Flushes the contents and the size needed to read them back. The file's name is flushed
// separately, by CommitDirectory.
DosError CommitStateFile(StateFile file)
{
    StateEntry* e = Entry(file);
    if (!e) return Failed(DosError::InvalidHandle);
    while (::fdatasync(e->fd.Get()) != 0) {
        if (errno != EINTR) return FromHost(errno);
    }
    return DosError::None;
}

DosError StateFileSize(StateFile file, int64_t& size)
{
    size = 0;
    StateEntry* e = Entry(file);
    if (!e) return Failed(DosError::InvalidHandle);
    struct stat st {};
    if (::fstat(e->fd.Get(), &st) != 0) return FromHost(errno);
    size = static_cast<int64_t>(st.st_size);
    return DosError::None;
}

// Can also lengthen the file, and the added part reads as zeros. To the fault hook this is a write
// at the sector of the new end.
DosError TruncateStateFile(StateFile file, int64_t size)
{
    StateEntry* e = Entry(file);
    if (!e || size < 0) return Failed(DosError::InvalidHandle);
    int hostErrno = 0;
    if (Injected(FaultOp::Write, e->path, size / 512, hostErrno)) return FromHost(hostErrno);
    if (::ftruncate(e->fd.Get(), static_cast<off_t>(size)) != 0) return FromHost(errno);
    return DosError::None;
}

// Frees the slot without flushing; data that must last needs CommitStateFile first.
DosError CloseStateFile(StateFile file)
{
    StateEntry* e = Entry(file);
    if (!e) return Failed(DosError::InvalidHandle);
    e->fd.Reset();
    e->path.clear();
    return DosError::None;
}

DosError FindStateFiles(const std::string& directory, const std::string& prefix, std::vector<std::string>& names)
{
    names.clear();
    // Only the directory that StateDirectory returned last can be searched.
    if (!stateDir.fd.Valid() || directory != stateDir.path) return Failed(DosError::PathNotFound);
    // closedir closes the descriptor it was given, so it gets a duplicate and stateDir.fd stays
    // open. The two share one read position, so without the rewind a second search would start
    // where the first ended.
    const int copy = ::fcntl(stateDir.fd.Get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return FromHost(errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        // Kept because close may change errno.
        const int error = errno;
        ::close(copy);
        return FromHost(error);
    }
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (entry.compare(0, prefix.size(), prefix) == 0) names.push_back(entry);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the result, and so FindStateFile's choice,
    // repeatable.
    std::sort(names.begin(), names.end());
    return names.empty() ? Failed(DosError::FileNotFound) : DosError::None;
}

// Takes the first match in byte order, not numeric order: "10-a" comes before "9-a". An empty
// result has already returned FileNotFound, so front is valid.
DosError FindStateFile(const std::string& directory, const std::string& prefix, std::string& name)
{
    name.clear();
    std::vector<std::string> names;
    if (DosError e = FindStateFiles(directory, prefix, names); e != DosError::None) return e;
    name = names.front();
    return DosError::None;
}

// Both names must lie in the checked directory. The contents of from are not flushed here, so
// CommitStateFile belongs before this call. An error from the last step comes after the rename: to
// already names the new file, but that may not survive a crash.
DosError ReplaceStateFile(const std::string& from, const std::string& to)
{
    int hostErrno = 0;
    if (Injected(FaultOp::Rename, from, -1, hostErrno)) return FromHost(hostErrno);
    const std::string fromName = NameIn(from), toName = NameIn(to);
    if (fromName.empty() || toName.empty()) return Failed(DosError::PathNotFound);
    if (::renameat(stateDir.fd.Get(), fromName.c_str(), stateDir.fd.Get(), toName.c_str()) != 0) return FromHost(errno);
    return CommitDirectory(to);
}

// An open handle to the file keeps working, and StateFileGone then reports it as gone. The
// directory is not flushed, so a crash soon after may bring the name back.
DosError RemoveStateFile(const std::string& path)
{
    const std::string name = NameIn(path);
    if (name.empty()) return Failed(DosError::PathNotFound);
    if (::unlinkat(stateDir.fd.Get(), name.c_str(), 0) != 0) return FromHost(errno);
    return DosError::None;
}

namespace detail {

// Ends every open handle and forgets the checked directory, so StateDirectory has to run again
// before the next open.
void ResetStateFiles()
{
    for (StateEntry& e : stateFiles) {
        e.fd.Reset();
        e.path.clear();
    }
    stateDir.fd.Reset();
    stateDir.path.clear();
}

}  // namespace detail

}  // namespace platform
