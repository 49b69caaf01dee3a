// Directories: the current drive and directory, changing directory, and find-first/find-next
// with DOS wildcard patterns and the attribute mask, as the file picker browses them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/dos_internal.h"

namespace platform {

namespace {

using detail::DriveKind;
using detail::ErrorSite;
using detail::Failed;
using detail::Transfer;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// '*' any run, '?' any one character, which may also match nothing just before a '.' or at the
// end (as DOS pads a name with blanks). Case does not matter. A table of "pattern from i matches
// name from j" keeps any pattern linear in the name's length.
bool Glob(std::string_view pattern, std::string_view name)
{
    const size_t P = pattern.size(), N = name.size();
    std::vector<char> table((P + 1) * (N + 1), 0);
    auto at = [&](size_t i, size_t j) -> char& { return table[i * (N + 1) + j]; };
    at(P, N) = 1;
    for (size_t i = P; i-- > 0;) {
        for (size_t j = N + 1; j-- > 0;) {
            const char p = pattern[i];
            const bool more = j < N;
            bool m = false;
            if (p == '*') {
                m = at(i + 1, j) || (more && at(i, j + 1));
            } else if (p == '?') {
                m = (more && at(i + 1, j + 1)) || ((!more || name[j] == '.') && at(i + 1, j));
            } else {
                m = more && AsciiUpper(p) == AsciiUpper(name[j]) && at(i + 1, j + 1);
            }
            at(i, j) = m ? 1 : 0;
        }
    }
    return at(0, 0) != 0;
}

// DOS patterns: "*.*" matches every name, "NAME.*" also the name without an extension, and
// "NAME." only names without one.
bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*" || pattern == "*") return true;
    const bool noDot = name.find('.') == std::string_view::npos || name == "." || name == "..";
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && noDot &&
        Glob(pattern.substr(0, pattern.size() - 2), name))
        return true;
    if (pattern.size() >= 2 && pattern.back() == '.' && pattern != "..")
        return noDot && Glob(pattern.substr(0, pattern.size() - 1), name);
    return Glob(pattern, name);
}

// Entries are listed when every one of their hidden, system and directory bits is asked for.
bool MaskAllows(uint8_t attribute, uint8_t mask)
{
    constexpr uint8_t SPECIAL = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return (attribute & SPECIAL & ~mask) == 0;
}

struct Search {
    bool used = false;
    std::vector<FindData> entries;
    size_t next = 0;
    uint64_t lastUse = 0;
};

constexpr size_t SEARCH_COUNT = 16;
std::array<Search, SEARCH_COUNT> searches;
uint64_t searchClock = 0;

// A free search, or the one used longest ago.
size_t TakeSearch()
{
    size_t best = 0;
    for (size_t i = 0; i < SEARCH_COUNT; ++i) {
        if (!searches[i].used) return i;
        if (searches[i].lastUse < searches[best].lastUse) best = i;
    }
    return best;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Resolves a directory name; for a drive mapped to an image or device (which has no directories)
// a missing medium is raised as "drive not ready" first, as DOS does for an empty drive.
DosError ResolveDirectory(const std::string& name, detail::ResolvedPath& where)
{
    const DosError e = detail::ResolvePath(name, where);
    if (e == DosError::None) return e;
    const bool prefixed = name.size() >= 2 && name[1] == ':';
    if (!prefixed) return e;
    const auto drive = static_cast<uint8_t>(AsciiUpper(name[0]) - 'A');
    if (drive >= detail::DRIVE_COUNT || detail::MappingOf(drive).kind != DriveKind::Image) return e;
    const DosError r = detail::RunHostOperation(ErrorSite{drive, false, {}}, Transfer::Open, [&]() -> int {
        const int hostErrno = detail::ProbeDrive(drive);
        return (hostErrno == ENOMEDIUM || hostErrno == ENXIO) ? hostErrno : 0;
    });
    return r != DosError::None ? r : Failed(DosError::PathNotFound);
}

// A directory that is missing is "path not found", also where the host says "no such file".
int NotFoundAsPath(int hostErrno) { return hostErrno == ENOENT ? ENOTDIR : hostErrno; }

int ReadEntries(const std::string& dir, bool root, const std::string& pattern, uint8_t mask,
                std::vector<FindData>& out)
{
    out.clear();
    int hostErrno = 0;
    if (detail::AnyFaults() && detail::TakeFault(FaultOp::Open, dir, -1, hostErrno)) return NotFoundAsPath(hostErrno);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return NotFoundAsPath(errno);
    const int dirFd = ::dirfd(d);
    const bool namesOnly = (mask & FIND_NAMES_ONLY) != 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        FindData f;
        f.name = name;
        if (name == "." || name == "..") {
            if (root) continue;         // a root has neither
            f.attribute = ATTR_DIRECTORY;
        } else if (namesOnly && (e->d_type == DT_DIR || e->d_type == DT_REG)) {
            // The listing tells the kind; a link (followed) or an unknown kind takes a status call.
            f.attribute = e->d_type == DT_DIR ? ATTR_DIRECTORY : ATTR_ARCHIVE;
            if (name[0] == '.') f.attribute |= ATTR_HIDDEN;
        } else if (namesOnly && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
            continue;                   // FIFOs, devices, sockets do not open as files
        } else {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                f.attribute = ATTR_DIRECTORY;
            } else if (S_ISREG(st.st_mode)) {
                f.attribute = ATTR_ARCHIVE;
                f.size = static_cast<int64_t>(st.st_size);
            } else {
                continue;               // FIFOs, devices, sockets do not open as files
            }
            if (!(st.st_mode & S_IWUSR) && !namesOnly) f.attribute |= ATTR_READ_ONLY;
            if (name[0] == '.') f.attribute |= ATTR_HIDDEN;
        }
        if (MaskAllows(f.attribute, mask) && MatchesPattern(pattern, name)) out.push_back(std::move(f));
    }
    ::closedir(d);
    // "." and ".." first, as DOS lists them, then the names in byte order.
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    std::sort(out.begin(), out.end(), [&](const FindData& a, const FindData& b) {
        if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
        return a.name < b.name;
    });
    return 0;
}

}  // namespace

uint8_t GetCurrentDrive()
{
    detail::NoteDosCall("GetCurrentDrive");
    return detail::CurrentDriveNow();
}

// Only C: and the drives mapped to directories can be made current; others leave it as it was.
uint8_t SelectDrive(uint8_t drive)
{
    detail::NoteDosCall("SelectDrive");
    if (drive == detail::HOST_DRIVE ||
        (drive < detail::DRIVE_COUNT && detail::MappingOf(drive).kind == DriveKind::Directory))
        detail::SetCurrentDriveNow(drive);
    return detail::DRIVE_COUNT;
}

DosError GetCurrentDirectory(uint8_t drive1, std::string& path)
{
    detail::NoteDosCall("GetCurrentDirectory");
    path.clear();
    const uint8_t drive = drive1 == 0 ? detail::CurrentDriveNow() : static_cast<uint8_t>(drive1 - 1);
    if (drive >= detail::DRIVE_COUNT) return Failed(DosError::InvalidDrive);
    const detail::DriveMapping m = detail::MappingOf(drive);
    if (m.kind == DriveKind::Directory) {
        path = detail::DriveDirectory(drive);
    } else if (drive == detail::HOST_DRIVE) {
        std::string cwd(4096, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return Failed(detail::FromErrno(errno));
        cwd.resize(cwd.find('\0'));
        path = cwd.substr(cwd.find_first_not_of('/') == std::string::npos ? cwd.size()
                                                                         : cwd.find_first_not_of('/'));
    } else {
        return Failed(DosError::InvalidDrive);
    }
    for (char& c : path)
        if (c == '/') c = '\\';
    return DosError::None;
}

DosError ChangeDirectory(const std::string& path)
{
    detail::NoteDosCall("ChangeDirectory");
    if (path.empty()) return Failed(DosError::PathNotFound);
    detail::ResolvedPath where;
    if (DosError e = ResolveDirectory(path, where); e != DosError::None) return e;
    return detail::RunHostOperation(ErrorSite{where.drive, false, {}}, Transfer::Open, [&]() -> int {
        int hostErrno = 0;
        if (detail::AnyFaults() && detail::TakeFault(FaultOp::Open, where.host, -1, hostErrno))
            return NotFoundAsPath(hostErrno);
        if (where.directoryDrive) {
            struct stat st {};
            if (::stat(where.host.c_str(), &st) != 0) return NotFoundAsPath(errno);
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            detail::SetDriveDirectory(where.drive, where.relative);
            return 0;
        }
        return ::chdir(where.host.c_str()) == 0 ? 0 : NotFoundAsPath(errno);
    });
}

// Asks the host about one name, without wildcards and without the critical-error routine: a
// directory has ATTR_DIRECTORY, anything else that exists (a file, a device) ATTR_ARCHIVE.
DosError GetFileAttributes(const std::string& name, uint8_t& attribute)
{
    attribute = 0;
    if (name.empty()) return Failed(DosError::FileNotFound);
    detail::ResolvedPath where;
    if (DosError e = detail::ResolvePath(name, where); e != DosError::None) return e;
    struct stat st {};
    if (::stat(where.host.c_str(), &st) != 0) return Failed(detail::FromErrno(errno));
    attribute = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attribute |= ATTR_READ_ONLY;
    return DosError::None;
}

DosError FindFirst(const std::string& pattern, uint8_t attributeMask, FindData& found)
{
    detail::NoteDosCall("FindFirst");
    found = FindData{};
    std::string p = pattern;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string dir, name;
    const size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) {
        dir = p.substr(0, slash + 1);
        name = p.substr(slash + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        dir = p.substr(0, 2);
        name = p.substr(2);
    } else {
        name = p;
    }
    detail::ResolvedPath where;
    if (DosError e = ResolveDirectory(dir, where); e != DosError::None) return e;
    // A volume label alone is asked for: there is none.
    if (name.empty() || attributeMask == ATTR_VOLUME) return Failed(DosError::NoMoreFiles);

    const bool root = where.directoryDrive ? where.relative.empty() : SameFile(where.host, "/");
    std::vector<FindData> entries;
    const DosError e = detail::RunHostOperation(ErrorSite{where.drive, false, {}}, Transfer::Read, [&] {
        return ReadEntries(where.host, root, name, attributeMask, entries);
    });
    if (e != DosError::None) return e;
    if (entries.empty()) return Failed(DosError::NoMoreFiles);

    const size_t index = TakeSearch();
    Search& s = searches[index];
    s.used = true;
    s.entries = std::move(entries);
    s.next = 0;
    s.lastUse = ++searchClock;
    found.search = static_cast<int>(index);
    return FindNext(found);
}

DosError FindNext(FindData& found)
{
    detail::NoteDosCall("FindNext");
    if (found.search < 0 || found.search >= static_cast<int>(SEARCH_COUNT)) return Failed(DosError::NoMoreFiles);
    const int index = found.search;
    Search& s = searches[static_cast<size_t>(index)];
    if (!s.used || s.next >= s.entries.size()) {
        s = Search{};
        return Failed(DosError::NoMoreFiles);
    }
    found = s.entries[s.next++];
    found.search = index;
    s.lastUse = ++searchClock;
    return DosError::None;
}

namespace detail {

void ResetSearches()
{
    for (Search& s : searches) s = Search{};
    searchClock = 0;
}

}  // namespace detail

}  // namespace platform
