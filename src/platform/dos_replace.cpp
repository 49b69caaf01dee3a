// Renaming and deleting host files, their full names, and their modes: what a file needs to be
// replaced by a complete copy of itself, with nothing lost on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_internal.h"

namespace platform {

namespace {

using detail::Failed;

// Stores the host path only when ResolvePath succeeds. Its error is handed on unchanged, not
// passed through Failed, and host keeps what it held.
DosError HostPath(const std::string& name, std::string& host)
{
    detail::ResolvedPath where;
    if (DosError e = detail::ResolvePath(name, where); e != DosError::None) return e;
    host = where.host;
    return DosError::None;
}

// Cuts at the last slash: "/a/b" gives "/a", "/a" gives "/" because an empty name would open
// nothing, and a bare "b" gives the current directory ".".
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Asks for the directory's entries to reach stable storage, so that a rename survives a crash.
void CommitDirectory(const std::string& dir)
{
    detail::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) (void)::fsync(fd.Get());
}

}  // namespace

// Both names are resolved before anything on the host is touched. An existing target is replaced
// in one step by rename, so other programs see either the old file or the new one under that name,
// never a gap.
DosError RenameFile(const std::string& from, const std::string& to)
{
    std::string oldHost, newHost;
    if (DosError e = HostPath(from, oldHost); e != DosError::None) return e;
    if (DosError e = HostPath(to, newHost); e != DosError::None) return e;
    int hostErrno = 0;
    if (detail::AnyFaults() && detail::TakeFault(FaultOp::Rename, oldHost, -1, hostErrno))
        return Failed(detail::FromErrno(hostErrno));
    struct stat st {};
    if (::stat(oldHost.c_str(), &st) != 0) return Failed(detail::FromErrno(errno));
    if (!S_ISREG(st.st_mode)) return Failed(DosError::FileNotFound);
    if (::rename(oldHost.c_str(), newHost.c_str()) != 0) return Failed(detail::FromErrno(errno));
    // Done: the new name shows the new file. The directory's flush can only make that last.
    CommitDirectory(DirectoryOf(newHost));
    return DosError::None;
}

// Uses lstat, so a symbolic link is judged and removed itself and the file it points to stays.
DosError DeleteFile(const std::string& name)
{
    std::string host;
    if (DosError e = HostPath(name, host); e != DosError::None) return e;
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return Failed(detail::FromErrno(errno));
    if (S_ISDIR(st.st_mode)) return Failed(DosError::AccessDenied);
    if (::unlink(host.c_str()) != 0) return Failed(detail::FromErrno(errno));
    return DosError::None;
}

// The name must exist, since realpath follows each link and fails on a missing part. On failure
// full is left empty.
DosError TrueName(const std::string& name, std::string& full)
{
    full.clear();
    std::string host;
    if (DosError e = HostPath(name, host); e != DosError::None) return e;
    char buffer[PATH_MAX];
    if (!::realpath(host.c_str(), buffer)) return Failed(detail::FromErrno(errno));
    full = buffer;
    return DosError::None;
}

DosError GetFileMode(const std::string& name, FileMode& mode)
{
    // Cleared first, so a failure hands back the defaults and not an earlier file's mode.
    mode = FileMode{};
    std::string host;
    if (DosError e = HostPath(name, host); e != DosError::None) return e;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return Failed(detail::FromErrno(errno));
    // The mask keeps the nine permission bits plus set-user-ID, set-group-ID and sticky. The file
    // type is dropped here and survives only as regularFile.
    mode.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    mode.owner = static_cast<uint32_t>(st.st_uid);
    mode.group = static_cast<uint32_t>(st.st_gid);
    mode.regularFile = S_ISREG(st.st_mode);
    mode.links = static_cast<uint32_t>(st.st_nlink);
    struct statvfs vfs {};
    // A failing statvfs counts as a writable volume and does not fail the call.
    mode.readOnlyVolume = ::statvfs(host.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
    return DosError::None;
}

// Copies one attribute at a time, so those set before a failure stay on the copy. The name in
// refused is filled only when the copy rejects an attribute; a failure to read the source leaves
// it empty.
DosError CopyExtendedAttributes(FileHandle from, FileHandle to, std::string& refused)
{
    refused.clear();
    const int source = detail::HandleHostFd(from), copy = detail::HandleHostFd(to);
    if (source < 0 || copy < 0) return Failed(DosError::InvalidHandle);
    std::vector<char> names;
    for (;;) {                          // the list may grow between asking its size and reading it
        const ssize_t size = ::flistxattr(source, nullptr, 0);
        // A source file system without extended attributes has nothing to lose, so this is
        // success.
        if (size < 0) return errno == ENOTSUP ? DosError::None : Failed(detail::FromErrno(errno));
        names.resize(static_cast<size_t>(size));
        // With size 0 the call would only ask for the length again, so an empty list is taken as
        // read.
        const ssize_t got = size == 0 ? 0 : ::flistxattr(source, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return Failed(detail::FromErrno(errno));
    }
    std::vector<char> value;
    // The list is names with a zero byte after each: for "user.a" and "user.b" at goes 0, 7, 14,
    // and 14 is the end.
    for (size_t at = 0; at < names.size(); at += std::char_traits<char>::length(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::fgetxattr(source, name, nullptr, 0);
        if (size < 0) return Failed(detail::FromErrno(errno));
        value.resize(static_cast<size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::fgetxattr(source, name, value.data(), value.size());
        if (got < 0) return Failed(detail::FromErrno(errno));
        // Flags of 0 create the attribute or overwrite one that the copy already has.
        if (::fsetxattr(copy, name, value.data(), static_cast<size_t>(got), 0) != 0) {
            refused = name;
            return Failed(errno == ENOTSUP ? DosError::InvalidFunction : detail::FromErrno(errno));
        }
    }
    return DosError::None;
}

}  // namespace platform
