// What the structure view costs: the time to guess and read the structure of one sector, for each
// kind of structure, on images that sfdisk, mkfs.fat, mkfs.exfat, mkfs.ntfs and mkfs.ext4 make in
// a temporary directory. The other sectors a reader looks at (the GPT entry array and the other
// header, the FAT32 backup, the exFAT checksum's sectors, the partition table) are read from the
// image file with one pread each, as the program reads the target. Reports the median, the 99th
// percentile and the slowest of many runs, in microseconds (the slowest on a shared machine is
// mostly the scheduler's); a tool that is missing leaves its lines out.
//
//   structures_bench [runs, default 2000]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "view/structures.h"

namespace {

struct Case {
    const char* what;
    std::string make;                   // a shell command that makes $IMG
    int64_t sector;
};

int Run(const std::string& command) { return std::system(("export PATH=\"$PATH:/sbin:/usr/sbin\"; " + command).c_str()); }

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    char pattern[] = "/tmp/quibex-structures-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::string mbr = "label: dos\nstart=2048, size=8192, type=c\nstart=16384, type=5\nstart=18432, size=2048, type=83\n";
    const std::string gpt = "label: gpt\nstart=2048, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI\"\n";
    const std::vector<Case> cases = {
        {"MBR", "truncate -s 32M $IMG && printf '" + mbr + "' | sfdisk -q $IMG", 0},
        {"EBR", "truncate -s 32M $IMG && printf '" + mbr + "' | sfdisk -q $IMG", 16384},
        {"GPT header (CRCs, backup)", "truncate -s 32M $IMG && printf '" + gpt + "' | sfdisk -q $IMG", 1},
        {"GPT entries", "truncate -s 32M $IMG && printf '" + gpt + "' | sfdisk -q $IMG", 2},
        {"FAT12 boot sector", "mkfs.fat -C -F 12 $IMG 1440", 0},
        {"FAT12 root directory", "mkfs.fat -C -F 12 $IMG 1440 && echo x > $IMG.txt && mcopy -i $IMG $IMG.txt '::A long name.txt'", 19},
        {"FAT32 boot sector (backup)", "mkfs.fat -C -F 32 $IMG 40000", 0},
        {"FAT32 FSInfo", "mkfs.fat -C -F 32 $IMG 40000", 1},
        {"exFAT boot sector (checksum)", "truncate -s 64M $IMG && mkfs.exfat $IMG", 0},
        {"NTFS boot sector", "truncate -s 64M $IMG && mkfs.ntfs -F -f -q $IMG", 0},
        {"ext4 superblock", "truncate -s 64M $IMG && mkfs.ext4 -q -F $IMG", 2},
        {"no known structure", "head -c 1048576 /dev/urandom > $IMG", 5},
    };
    std::printf("%-30s %10s %10s %10s\n", "sector", "median us", "99% us", "slowest us");
    for (const Case& c : cases) {
        const std::string image = dir + "/image";
        std::filesystem::remove(image);
        std::string make = c.make;
        for (size_t at; (at = make.find("$IMG")) != std::string::npos;) make.replace(at, 4, "'" + image + "'");
        if (Run("(" + make + ") >/dev/null 2>&1") != 0) {
            std::printf("%-30s %10s\n", c.what, "(tool missing)");
            continue;
        }
        const int fd = open(image.c_str(), O_RDONLY);
        if (fd < 0) return 1;
        const int64_t sectors = static_cast<int64_t>(std::filesystem::file_size(image) / 512);
        const view::SectorSource source = [&](shell::SectorNumber n, std::span<uint8_t, shell::SECTOR_SIZE> out) {
            return n >= 0 && n < sectors && pread(fd, out.data(), 512, n * 512) == 512;
        };
        shell::SectorBuffer shown{};
        if (pread(fd, shown.data(), 512, c.sector * 512) != 512) return 1;
        view::StructurePlace place;
        place.bytes = std::span<const uint8_t, shell::SECTOR_SIZE>(shown);
        place.sector = c.sector;
        place.targetSectors = sectors;
        place.source = &source;
        std::vector<double> times;
        size_t fields = 0;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const view::StructureReport report = view::ReadStructure(view::GuessStructure(place), place);
            const auto end = std::chrono::steady_clock::now();
            fields += report.fields.size();
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        close(fd);
        std::sort(times.begin(), times.end());
        std::printf("%-30s %10.1f %10.1f %10.1f   (%zu lines)\n", c.what, times[times.size() / 2],
                    times[times.size() * 99 / 100], times.back(), fields / static_cast<size_t>(runs));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
