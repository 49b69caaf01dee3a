// DOS names to host paths: drive letters and their mappings, the current drive and the current
// directory of each directory drive, both separators, and the look-up without regard to case.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/dos_internal.h"

namespace platform::detail {

namespace {

uint8_t currentDrive = HOST_DRIVE;
std::array<std::string, DRIVE_COUNT> driveDirectories;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameWithoutCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& name)
{
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

std::vector<std::string> Split(std::string_view path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = path.find('/', i);
        const size_t end = j == std::string_view::npos ? path.size() : j;
        if (end > i) parts.emplace_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// The one entry of dir whose name equals name without regard to case. Empty when there is none,
// and also when several names differ only in case: a guess between them could open the wrong file.
std::string FindWithoutCase(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::string();
    std::string found;
    bool ambiguous = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        if (!SameWithoutCase(entry, name)) continue;
        if (!found.empty()) ambiguous = true;
        found = entry;
    }
    ::closedir(d);
    return ambiguous ? std::string() : found;
}

// Joins the parts below base. The name as given is asked for first, part by part; only a part
// that does not exist as written is replaced by the one entry that matches it without regard to
// case. Parts are updated to the names found; below a part found nowhere (or only ambiguously)
// the spelling given stays, so the host reports the name as missing.
std::string LookUp(const std::string& base, std::vector<std::string>& parts)
{
    std::string path = base;
    for (const std::string& p : parts) path = Join(path, p);
    if (path.empty()) return ".";
    if (Exists(path)) return path;
    path = base;
    bool searching = true;
    for (std::string& p : parts) {
        if (searching && p != "." && p != ".." && !Exists(Join(path, p))) {
            const std::string found = FindWithoutCase(path, p);
            if (found.empty()) {
                searching = false;      // nothing below a missing part exists
            } else {
                p = found;
            }
        }
        path = Join(path, p);
    }
    return path.empty() ? "." : path;
}

std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts) s = s.empty() ? p : s + "/" + p;
    return s;
}

DosError ResolveInDirectoryDrive(uint8_t drive, const std::string& root, const std::string& rest,
                                 ResolvedPath& out)
{
    std::vector<std::string> parts;
    if (rest.empty() || rest[0] != '/') parts = Split(driveDirectories[drive]);
    for (std::string& p : Split(rest)) {
        if (p == ".") continue;
        if (p == "..") {
            if (parts.empty()) return Failed(DosError::PathNotFound);   // above the root
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(p));
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    out.host = parts.empty() ? base : LookUp(base, parts);
    out.drive = drive;
    out.directoryDrive = true;
    out.relative = JoinParts(parts);
    return DosError::None;
}

}  // namespace

std::string DriveVariable(uint8_t drive)
{
    if (drive >= DRIVE_COUNT) return std::string();
    const std::string name = std::string("QUIBEX_DRIVE_") + static_cast<char>('A' + drive);
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

DriveMapping MappingOf(uint8_t drive)
{
    DriveMapping m;
    m.path = DriveVariable(drive);
    if (m.path.empty()) return m;
    struct stat st {};
    m.kind = (::stat(m.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? DriveKind::Directory
                                                                        : DriveKind::Image;
    return m;
}

uint8_t CurrentDriveNow()
{
    // A directory drive whose mapping went away is no longer current.
    if (currentDrive != HOST_DRIVE && MappingOf(currentDrive).kind != DriveKind::Directory)
        currentDrive = HOST_DRIVE;
    return currentDrive;
}

void SetCurrentDriveNow(uint8_t drive) { currentDrive = drive; }

const std::string& DriveDirectory(uint8_t drive) { return driveDirectories[drive % DRIVE_COUNT]; }

void SetDriveDirectory(uint8_t drive, const std::string& relative)
{
    driveDirectories[drive % DRIVE_COUNT] = relative;
}

void ResetDirectories()
{
    currentDrive = HOST_DRIVE;
    for (std::string& d : driveDirectories) d.clear();
}

DosError ResolvePath(const std::string& dosName, ResolvedPath& out)
{
    out = ResolvedPath{};
    std::string name = dosName;
    for (char& c : name)
        if (c == '\\') c = '/';

    const bool prefixed = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    const uint8_t drive = prefixed ? static_cast<uint8_t>(AsciiUpper(name[0]) - 'A') : CurrentDriveNow();
    const std::string rest = prefixed ? name.substr(2) : name;

    // Names without a drive stay host paths unless another drive was made current.
    if (prefixed || drive != HOST_DRIVE) {
        const DriveMapping m = MappingOf(drive);
        if (m.kind == DriveKind::Directory) return ResolveInDirectoryDrive(drive, m.path, rest, out);
        if (drive != HOST_DRIVE) return Failed(DosError::PathNotFound);
    }

    std::vector<std::string> parts = Split(rest);
    const bool absolute = !rest.empty() && rest[0] == '/';
    out.host = LookUp(absolute ? "/" : "", parts);
    out.drive = HOST_DRIVE;
    return DosError::None;
}

}  // namespace platform::detail
