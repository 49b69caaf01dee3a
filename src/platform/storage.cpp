// Where a host file's bytes live (platform/storage.h): a walk down the host's block-device tree
// from a file system's device to every device and backing file it lies on.
//
//   /sys/dev/block/M:m -> .../block/sda/sda1     partition: its parent directory is the disk
//   .../dm-0/slaves/loop3 -> .../block/loop3     the devices a mapped device is made of
//   .../loop3/loop/backing_file                  a loop device's file (the device says it
//                                                exactly: LOOP_GET_STATUS64 on its node)
//   a device number with no entry there (btrfs and other file systems that number their own
//   devices): the mount table's source of that number, when it is a block device
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/storage.h"

namespace platform::storage {

namespace {

constexpr int DEPTH_LIMIT = 16;         // a tree deeper than this is not followed further

Place FileAt(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

std::string Number(uint64_t device)
{
    return std::to_string(major(static_cast<dev_t>(device))) + ":" + std::to_string(minor(static_cast<dev_t>(device)));
}

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "8:1" from a sysfs "dev" file; 0 when there is none.
bool ReadNumber(const std::string& path, uint64_t& device)
{
    const std::string text = FirstLine(path);
    unsigned ma = 0, mi = 0;
    char colon = 0;
    std::istringstream in(text);
    if (!(in >> ma >> colon >> mi) || colon != ':') return false;
    device = static_cast<uint64_t>(makedev(ma, mi));
    return true;
}

struct Walk {
    const HostTree& tree;
    std::vector<Place> found;

    bool Seen(const Place& p) const { return std::find(found.begin(), found.end(), p) != found.end(); }
    void Add(const Place& p)
    {
        if (!Seen(p)) found.push_back(p);
    }

    void Disk(uint64_t device, int depth);
    void Loop(const std::filesystem::path& entry, uint64_t device, int depth);
    void MountSource(uint64_t device, int depth);
    void BackingFile(const std::string& path, int depth);
};

void Walk::Disk(uint64_t device, int depth)
{
    if (device == 0 || depth > DEPTH_LIMIT || Seen(Place{device, 0})) return;
    Add(Place{device, 0});
    std::error_code ec;
    const std::filesystem::path entry =
        std::filesystem::canonical(tree.sys + "/dev/block/" + Number(device), ec);
    if (ec) {
        MountSource(device, depth);
        return;
    }
    uint64_t below = 0;
    if (std::filesystem::exists(entry / "partition", ec) && ReadNumber(entry.parent_path() / "dev", below))
        Disk(below, depth + 1);
    for (const auto& slave : std::filesystem::directory_iterator(entry / "slaves", ec)) {
        if (ReadNumber(slave.path() / "dev", below)) Disk(below, depth + 1);
    }
    if (std::filesystem::exists(entry / "loop", ec)) Loop(entry, device, depth);
}

// The loop device's own word on its file, through its node; the tree's backing_file name when
// the node cannot be asked.
void Walk::Loop(const std::filesystem::path& entry, uint64_t device, int depth)
{
    const std::string node = tree.dev + "/" + entry.filename().string();
    const int raw = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw >= 0) {
        const detail::UniqueFd fd(raw);
        struct stat st {};
        loop_info64 info {};
        if (::fstat(raw, &st) == 0 && S_ISBLK(st.st_mode) && static_cast<uint64_t>(st.st_rdev) == device &&
            ::ioctl(raw, LOOP_GET_STATUS64, &info) == 0) {
            Add(Place{info.lo_device, info.lo_inode});
            Disk(info.lo_device, depth + 1);
            Disk(info.lo_rdevice, depth + 1);   // a loop over a block device
            return;
        }
    }
    BackingFile(FirstLine((entry / "loop" / "backing_file").string()), depth);
}

void Walk::BackingFile(const std::string& path, int depth)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
    if (S_ISBLK(st.st_mode)) {
        Disk(static_cast<uint64_t>(st.st_rdev), depth + 1);
        return;
    }
    Add(FileAt(st));
    Disk(static_cast<uint64_t>(st.st_dev), depth + 1);
}

//   36 35 0:45 / /home rw,relatime shared:1 - btrfs /dev/vda2 rw,...
//   id parent M:m root point options [optional fields] - type source super-options
void Walk::MountSource(uint64_t device, int depth)
{
    std::ifstream in(tree.mountinfo);
    const std::string number = Number(device);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, mm;
        if (!(fields >> id >> parent >> mm) || mm != number) continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        if (!(rest >> type >> source) || source.empty() || source[0] != '/') continue;
        struct stat st {};
        if (::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            Disk(static_cast<uint64_t>(st.st_rdev), depth + 1);
            return;
        }
    }
}

// A dangling link is where a creation through it makes the file.
std::string FollowDanglingLinks(std::string path)
{
    for (int i = 0; i < 8; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = to.is_absolute() ? to.string() : (std::filesystem::path(path).parent_path() / to).string();
    }
    return path;
}

}  // namespace

std::vector<Place> Beneath(uint64_t device, const HostTree& tree)
{
    Walk w{tree, {}};
    w.Disk(device, 0);
    return w.found;
}

std::vector<Place> OfPath(const std::string& path, const HostTree& tree)
{
    Walk w{tree, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            w.Disk(static_cast<uint64_t>(st.st_rdev), 0);
            return w.found;
        }
        w.Add(FileAt(st));
        if (!S_ISCHR(st.st_mode)) w.Disk(static_cast<uint64_t>(st.st_dev), 0);
        return w.found;
    }
    const std::filesystem::path created(FollowDanglingLinks(path));
    const std::string dir = created.has_parent_path() ? created.parent_path().string() : ".";
    if (::stat(dir.empty() ? "/" : dir.c_str(), &st) == 0) w.Disk(static_cast<uint64_t>(st.st_dev), 0);
    return w.found;
}

std::vector<Place> OfTarget(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    if (!S_ISBLK(st.st_mode)) return {FileAt(st)};
    std::vector<Place> places{Place{static_cast<uint64_t>(st.st_rdev), 0}};
    loop_info64 info {};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
        places.push_back(Place{info.lo_device, info.lo_inode});
        if (info.lo_rdevice != 0) places.push_back(Place{info.lo_rdevice, 0});
    }
    return places;
}

bool Overlap(const std::vector<Place>& a, const std::vector<Place>& b)
{
    for (const Place& p : a) {
        if (std::find(b.begin(), b.end(), p) != b.end()) return true;
    }
    return false;
}

}  // namespace platform::storage
