// A small file system for the tests of real disk errors: one image file, disk.img, whose reads
// of chosen sectors fail with EIO, as a disk with bad sectors does, and a control file that
// chooses those sectors while the file system runs:
//
//   echo "bad 3" > MOUNT/control         reads that touch sector 3 fail from now on
//   echo "bad 3 10-12 40" > MOUNT/control   several sectors and ranges (first-last) at once
//   echo "badfile PATH" > MOUNT/control  the same list, read from a file (for long lists)
//   echo heal > MOUNT/control            every sector reads again
//   echo "size 4096" > MOUNT/control     the image made again with that many sectors
//   echo "slow 50" > MOUNT/control       each read of the image takes 50 ms more (0: none), as a
//                                        failing disk's do
//   cat MOUNT/control                    "bad 3,10-12,40 failed 2": the bad sectors (-1 when
//                                        none), and the reads that failed so far
//
// disk.img holds 64 sectors, or BADSECTOR_SECTORS of them when that variable is set: sector 0 a
// boot sector that counts them, sector n (n >= 1) the letter 'a' + n % 26 throughout. Both files
// bypass the page cache, so every read of the program reaches this file system as it was made.
// cached.img is the same image through the page cache, as a file on a disk is: a program can
// map it, and a page of it that cannot be read fails the read of the mapped bytes (SIGBUS) as it
// fails a read.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int SECTOR = 512;
constexpr long DEFAULT_SECTORS = 64;
constexpr const char* IMAGE = "/disk.img";
constexpr const char* CACHED = "/cached.img";
constexpr const char* CONTROL = "/control";

std::mutex lock;
std::vector<char> image;
std::vector<std::pair<long, long>> badRanges;   // first and last sector, sorted, not overlapping
long failedReads = 0;
std::atomic<long> slowMs{0};

long SectorCount()
{
    const char* text = std::getenv("BADSECTOR_SECTORS");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 1 ? n : DEFAULT_SECTORS;
}

void MakeImage(long sectors)
{
    image.assign(static_cast<size_t>(sectors) * SECTOR, 0);
    for (long s = 1; s < sectors; ++s)
        std::memset(image.data() + static_cast<size_t>(s) * SECTOR, 'a' + static_cast<int>(s % 26), SECTOR);
    char* boot = image.data();
    boot[0] = '\xEB';
    boot[1] = '\x3C';
    boot[2] = '\x90';
    std::memcpy(boot + 3, "BADSECTR", 8);
    boot[11] = 0x00;   // 512 bytes a sector
    boot[12] = 0x02;
    if (sectors < 0x10000) {   // the 16-bit sector count, else the 32-bit one
        boot[19] = static_cast<char>(sectors & 0xFF);
        boot[20] = static_cast<char>(sectors >> 8);
    } else {
        for (int k = 0; k < 4; ++k) boot[32 + k] = static_cast<char>((sectors >> (8 * k)) & 0xFF);
    }
    boot[510] = '\x55';
    boot[511] = '\xAA';
}

// "3 10-12 40" (blanks, commas or line ends between) as sorted, merged ranges; false on anything
// else.
bool ParseList(const std::string& text, std::vector<std::pair<long, long>>& ranges)
{
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::string item;
    std::vector<std::pair<long, long>> found;
    while (in >> item) {
        char* end = nullptr;
        const long first = std::strtol(item.c_str(), &end, 10);
        long last = first;
        if (*end == '-') last = std::strtol(end + 1, &end, 10);
        if (*end != '\0' || first < 0 || last < first) return false;
        found.emplace_back(first, last);
    }
    std::sort(found.begin(), found.end());
    ranges.clear();
    for (const auto& r : found) {
        if (!ranges.empty() && r.first <= ranges.back().second + 1)
            ranges.back().second = std::max(ranges.back().second, r.second);
        else
            ranges.push_back(r);
    }
    return true;
}

std::string ControlText()
{
    std::string list;
    for (const auto& r : badRanges) {
        if (!list.empty()) list += ',';
        list += std::to_string(r.first);
        if (r.second != r.first) list += "-" + std::to_string(r.second);
    }
    if (list.empty()) list = "-1";
    return "bad " + list + " failed " + std::to_string(failedReads) + "\n";
}

// Whether bytes [from, to) touch a bad sector.
bool TouchesBadSector(off_t from, off_t to)
{
    const long first = static_cast<long>(from / SECTOR), last = static_cast<long>((to - 1) / SECTOR);
    auto it = std::lower_bound(badRanges.begin(), badRanges.end(), std::make_pair(first, 0L),
                               [](const auto& a, const auto& b) { return a.second < b.first; });
    return it != badRanges.end() && it->first <= last;
}

int Command(const std::string& text)
{
    std::string command = text;
    while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) command.pop_back();
    std::vector<std::pair<long, long>> ranges;
    if (command == "heal") {
        badRanges.clear();
        return 0;
    }
    if (command.rfind("size ", 0) == 0 || command.rfind("slow ", 0) == 0) {
        char* end = nullptr;
        const long n = std::strtol(command.c_str() + 5, &end, 10);
        if (*end != '\0' || n < 0) return -EINVAL;
        if (command[1] == 'l') {
            slowMs = n;
        } else {
            if (n < 2) return -EINVAL;
            MakeImage(n);
        }
        return 0;
    }
    if (command.rfind("bad ", 0) == 0) {
        if (!ParseList(command.substr(4), ranges)) return -EINVAL;
    } else if (command.rfind("badfile ", 0) == 0) {
        std::ifstream in(command.substr(8));
        if (!in) return -ENOENT;
        const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!ParseList(list, ranges)) return -EINVAL;
    } else {
        return -EINVAL;
    }
    badRanges = std::move(ranges);
    return 0;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    std::lock_guard<std::mutex> hold(lock);
    st->st_nlink = 1;
    if (std::strcmp(path, IMAGE) == 0 || std::strcmp(path, CACHED) == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(image.size());
        return 0;
    }
    if (std::strcmp(path, CONTROL) == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(ControlText().size());
        return 0;
    }
    return -ENOENT;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, IMAGE + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, CACHED + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, CONTROL + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    if (std::strcmp(path, CACHED) == 0) return 0;   // through the page cache
    if (std::strcmp(path, IMAGE) != 0 && std::strcmp(path, CONTROL) != 0) return -ENOENT;
    fi->direct_io = 1;   // no page cache: each read of the program is one read here
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (slowMs > 0 && std::strcmp(path, CONTROL) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    std::lock_guard<std::mutex> hold(lock);
    if (std::strcmp(path, CONTROL) == 0) {
        const std::string text = ControlText();
        if (offset >= static_cast<off_t>(text.size())) return 0;
        const size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, text.data() + offset, n);
        return static_cast<int>(n);
    }
    if (std::strcmp(path, IMAGE) != 0 && std::strcmp(path, CACHED) != 0) return -ENOENT;
    if (offset >= static_cast<off_t>(image.size())) return 0;
    const size_t n = std::min(size, image.size() - static_cast<size_t>(offset));
    if (TouchesBadSector(offset, offset + static_cast<off_t>(n))) {
        ++failedReads;
        return -EIO;
    }
    std::memcpy(buffer, image.data() + offset, n);
    return static_cast<int>(n);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    std::lock_guard<std::mutex> hold(lock);
    if (std::strcmp(path, CONTROL) == 0) {
        const int e = Command(std::string(buffer, size));
        return e < 0 ? e : static_cast<int>(size);
    }
    if (std::strcmp(path, IMAGE) != 0 && std::strcmp(path, CACHED) != 0) return -ENOENT;
    if (offset >= static_cast<off_t>(image.size())) return -ENOSPC;
    const size_t n = std::min(size, image.size() - static_cast<size_t>(offset));
    std::memcpy(image.data() + offset, buffer, n);
    return static_cast<int>(n);
}

int Truncate(const char* path, off_t, fuse_file_info*)
{
    // The control file takes "> control"; the image keeps its size.
    if (std::strcmp(path, CONTROL) == 0 || std::strcmp(path, IMAGE) == 0 || std::strcmp(path, CACHED) == 0) return 0;
    return -ENOENT;
}

int Flush(const char*, fuse_file_info*) { return 0; }
int Fsync(const char*, int, fuse_file_info*) { return 0; }

}  // namespace

int main(int argc, char** argv)
{
    MakeImage(SectorCount());
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.flush = Flush;
    ops.fsync = Fsync;
    return fuse_main(argc, argv, &ops, nullptr);
}
