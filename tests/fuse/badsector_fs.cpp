// A small file system for the tests of real disk errors: one image file, disk.img, whose reads
// of one chosen sector fail with EIO, as a disk with a bad sector does, and a control file that
// chooses that sector while the file system runs:
//
//   echo "bad 3" > MOUNT/control     reads that touch sector 3 fail from now on
//   echo heal > MOUNT/control        every sector reads again
//   cat MOUNT/control                "bad 3 failed 2": the sector, and the reads that failed
//
// disk.img holds 64 sectors: sector 0 a boot sector that counts them, sector n (n >= 1) the
// letter 'a' + n % 26 throughout. Both files bypass the page cache, so every read of the program
// reaches this file system as it was made. cached.img is the same image through the page cache,
// as a file on a disk is: a program can map it, and a page of it that cannot be read fails the
// read of the mapped bytes (SIGBUS) as it fails a read.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int SECTOR = 512;
constexpr int SECTORS = 64;
constexpr const char* IMAGE = "/disk.img";
constexpr const char* CACHED = "/cached.img";
constexpr const char* CONTROL = "/control";

std::mutex lock;
std::vector<char> image(static_cast<size_t>(SECTORS) * SECTOR);
long badSector = -1;
long failedReads = 0;

void MakeImage()
{
    for (int s = 1; s < SECTORS; ++s)
        std::memset(image.data() + static_cast<size_t>(s) * SECTOR, 'a' + s % 26, SECTOR);
    char* boot = image.data();
    std::memset(boot, 0, SECTOR);
    boot[0] = '\xEB';
    boot[1] = '\x3C';
    boot[2] = '\x90';
    std::memcpy(boot + 3, "BADSECTR", 8);
    boot[11] = 0x00;   // 512 bytes a sector
    boot[12] = 0x02;
    boot[19] = SECTORS;   // the 16-bit sector count
    boot[510] = '\x55';
    boot[511] = '\xAA';
}

std::string ControlText()
{
    return "bad " + std::to_string(badSector) + " failed " + std::to_string(failedReads) + "\n";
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
    if (badSector >= 0) {
        const off_t badFrom = static_cast<off_t>(badSector) * SECTOR;
        if (offset < badFrom + SECTOR && offset + static_cast<off_t>(n) > badFrom) {
            ++failedReads;
            return -EIO;
        }
    }
    std::memcpy(buffer, image.data() + offset, n);
    return static_cast<int>(n);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    std::lock_guard<std::mutex> hold(lock);
    if (std::strcmp(path, CONTROL) == 0) {
        const std::string command(buffer, size);
        if (command.rfind("heal", 0) == 0) {
            badSector = -1;
        } else if (command.rfind("bad ", 0) == 0) {
            badSector = std::strtol(command.c_str() + 4, nullptr, 10);
        } else {
            return -EINVAL;
        }
        return static_cast<int>(size);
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
    MakeImage();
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
