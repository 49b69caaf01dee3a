// The exFAT, NTFS and ext readers against file systems that mkfs.exfat, mkfs.ntfs and mkfs.ext4
// made, each field compared with what dump.exfat, ntfsinfo and dumpe2fs report of the same
// image; corrupted copies show their marks.
#include <set>
#include <sstream>

#include "view/structures_fixture.h"

namespace {

using namespace structtest;
using view::Structure;

// A file system made and reported on by the commands given, with the image's bytes read
// afterwards. The tests change copies of the image, so the report stays true of it.
struct Made {
    harness::TempDir dir;
    std::string path, report;
    Image image{""};

    // An image of 64 MiB made by the command (the image's name appended), reported by another.
    Made(const std::string& make, const std::string& reportCommand)
    {
        path = dir.File("fs.img");
        int status = 0;
        // The file gets its size first because the mkfs tools take the size of the file system
        // from it; 64 MiB is 131072 sectors.
        Sh("truncate -s 64M " + harness::Quote(path) + " && " + make + " " + harness::Quote(path) + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << make;
        // The command's exit status is not looked at: a report that lacks a value shows up when
        // ToolNumber or ToolText does not find its pattern.
        report = Sh(reportCommand + " " + harness::Quote(path) + " 2>/dev/null");
        image = Image(dir.Read("fs.img"));
    }
};

// Compares the good boot sector with dump.exfat's report, then damages one byte at a time in
// copies of the same image.
TEST(StructureExfat, TheBootSectorAsDumpExfatReportsIt)
{
    REQUIRE_TOOL("mkfs.exfat");
    REQUIRE_TOOL("dump.exfat");
    Made fs("mkfs.exfat -L QUIBEX", "dump.exfat");
    Read r(fs.image, 0);
    ASSERT_EQ(r.guessed, Structure::ExfatBoot) << Dump(r.report);
    EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
    struct Line {
        const char* line;
        const char* tool;
        int base;
    };
    // The patterns follow dump.exfat's own spacing, which has a blank before some of the
    // parentheses and none before others.
    const Line lines[] = {
        {"Volume length", "Volume Length\\(sectors\\):\\s+(\\d+)", 10},
        {"FAT offset", "FAT Offset\\(sector offset\\):\\s+(\\d+)", 10},
        {"FAT length", "FAT Length\\(sectors\\):\\s+(\\d+)", 10},
        {"Cluster heap offset", "Cluster Heap Offset \\(sector offset\\):\\s+(\\d+)", 10},
        {"Cluster count", "Cluster Count:\\s+(\\d+)", 10},
        {"Root directory cluster", "Root Cluster \\(cluster offset\\):\\s+(\\d+)", 10},
        {"Volume serial number", "Volume Serial:\\s+0x([0-9a-f]+)", 16},
        {"Bytes per sector shift", "Sector Size Bits:\\s+(\\d+)", 10},
        {"Sectors per cluster shift", "Sector per Cluster bits:\\s+(\\d+)", 10},
    };
    for (const Line& l : lines) EXPECT_EQ(Field(r.report, l.line).number, ToolNumber(fs.report, l.tool, l.base)) << l.line;
    EXPECT_EQ(Field(r.report, "FAT offset").jump, static_cast<int64_t>(ToolNumber(fs.report, "FAT Offset\\(sector offset\\):\\s+(\\d+)")));
    const uint64_t heap = ToolNumber(fs.report, "Cluster Heap Offset \\(sector offset\\):\\s+(\\d+)");
    const uint64_t root = ToolNumber(fs.report, "Root Cluster \\(cluster offset\\):\\s+(\\d+)");
    // The report gives the cluster size in bytes, while jumps count sectors of 512.
    const uint64_t clusterSectors = ToolNumber(fs.report, "Cluster size:\\s+(\\d+)") / 512;
    // Cluster 2 is the first of the heap. With a heap at sector 4096, 8 sectors a cluster and the
    // root at cluster 4, the jump is 4096 + 2 * 8 = 4112.
    EXPECT_EQ(Field(r.report, "Root directory cluster").jump, static_cast<int64_t>(heap + (root - 2) * clusterSectors));
    EXPECT_EQ(Field(r.report, "Boot checksum (sector 11)").text, "matches");
    EXPECT_EQ(Field(r.report, "File system revision").text, "1.00");

    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* markedLine;
    };
    // Multi-byte fields are little-endian, so one high byte is enough: 0x4C is the fifth byte of
    // the volume length and adds 2^32 sectors, and 0x63 is the top byte of the root cluster. The
    // other changes also lie in the sectors the boot checksum covers, but only the named line is
    // looked at.
    const Case cases[] = {
        {"a byte of the boot code", 0x100, 0x5A, "Boot checksum (sector 11)"},
        {"a must-be-zero byte", 0x20, 0x01, "Must be zero"},
        {"a volume past the image", 0x4C, 0x01, "Volume length"},
        {"a root cluster outside the heap", 0x63, 0x40, "Root directory cluster"},
        {"512-byte clusters of 2^30", 0x6D, 30, "Sectors per cluster shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = fs.image;
        copy.Poke(c.offset, {c.value});
        // Told what to read, because the damage may keep the sector from being recognised.
        Read bad(copy, 0, Structure::ExfatBoot);
        EXPECT_TRUE(Field(bad.report, c.markedLine).bad) << Dump(bad.report);
        EXPECT_EQ(copy.readsOutside, 0);
    }
}

// Checks the stored values and the sizes and jumps derived from them against ntfsinfo, then
// damages single bytes in copies.
TEST(StructureNtfs, TheBootSectorAsNtfsinfoReportsIt)
{
    REQUIRE_TOOL("mkfs.ntfs");
    REQUIRE_TOOL("ntfsinfo");
    // -F makes mkfs.ntfs accept a plain file in place of a device, and -f skips clearing the whole
    // volume.
    Made fs("mkfs.ntfs -F -f -q -L QUIBEX", "ntfsinfo -m -f");
    Read r(fs.image, 0);
    ASSERT_EQ(r.guessed, Structure::NtfsBoot) << Dump(r.report);
    EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
    const uint64_t sectorSize = ToolNumber(fs.report, "Sector Size: (\\d+)");
    const uint64_t clusterSectors = ToolNumber(fs.report, "Cluster Size: (\\d+)") / sectorSize;
    EXPECT_EQ(Field(r.report, "Bytes per sector").number, sectorSize);
    EXPECT_EQ(Field(r.report, "Sectors per cluster").number, clusterSectors);
    // The division drops sectors that do not fill a cluster, as a count of clusters does: 131071
    // sectors at 8 a cluster are 16383 clusters.
    EXPECT_EQ(Field(r.report, "Total sectors").number / clusterSectors, ToolNumber(fs.report, "Volume Size in Clusters: (\\d+)"));
    const uint64_t mft = ToolNumber(fs.report, "LCN of Data Attribute for FILE_MFT: (\\d+)");
    const uint64_t mirror = ToolNumber(fs.report, "LCN of Data Attribute for File_MFTMirr: (\\d+)");
    EXPECT_EQ(Field(r.report, "MFT cluster").number, mft);
    // NTFS counts clusters from 0 at the volume's start, so there is no 2 to subtract as in FAT
    // and exFAT: cluster 4 of 8 sectors is sector 32.
    EXPECT_EQ(Field(r.report, "MFT cluster").jump, static_cast<int64_t>(mft * clusterSectors));
    EXPECT_EQ(Field(r.report, "MFT mirror cluster").number, mirror);
    // The stored byte is signed: a positive value counts clusters, a negative one is a power of
    // two in bytes, so -10 means 2^10 = 1024. The text has to give the size in bytes, which is
    // what ntfsinfo prints.
    EXPECT_EQ(Field(r.report, "Clusters per file record").text, "= " + ToolText(fs.report, "MFT Record Size: (\\d+)") + " bytes");
    EXPECT_EQ(Field(r.report, "Clusters per index block").text, "= " + ToolText(fs.report, "Index Block Size: (\\d+)") + " bytes");

    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* markedLine;
    };
    // 0x2D and 0x35 are each the sixth byte of a little-endian 8-byte field, so a 1 there adds
    // 2^40 sectors or clusters, far past the end of the image.
    const Case cases[] = {
        {"no 55AA", 0x1FF, 0x00, "Boot signature"},
        {"a volume past the image", 0x2D, 0x01, "Total sectors"},
        {"an MFT past the volume", 0x35, 0x01, "MFT cluster"},
        {"3 sectors a cluster", 0x0D, 3, "Sectors per cluster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = fs.image;
        copy.Poke(c.offset, {c.value});
        Read bad(copy, 0, Structure::NtfsBoot);
        EXPECT_TRUE(Field(bad.report, c.markedLine).bad) << Dump(bad.report);
        // A line with a wrong value must not offer a jump either.
        EXPECT_LT(Field(bad.report, c.markedLine).jump, 0);
    }
}

// The words as a set, so that two lists compare equal whatever their order, spacing and
// repetitions.
std::set<std::string> Words(const std::string& text)
{
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

TEST(StructureExt, TheSuperblockAsDumpe2fsReportsIt)
{
    REQUIRE_TOOL("mkfs.ext4");
    REQUIRE_TOOL("dumpe2fs");
    // The two kinds cover different layouts: ext2 has no superblock checksum, and its blocks are
    // set to 4096 bytes.
    for (const char* kind : {"mkfs.ext4", "mkfs.ext2 -b 4096"}) {
        SCOPED_TRACE(kind);
        Made fs(std::string(kind) + " -q -F -L QUIBEXLABEL -U 01234567-89ab-cdef-0123-456789abcdef", "dumpe2fs -h");
        // The superblock starts at byte 1024, which is sector 2 whatever the block size.
        Read r(fs.image, 2);
        ASSERT_EQ(r.guessed, Structure::ExtSuperblock) << Dump(r.report);
        EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
        struct Line {
            const char* line;
            const char* tool;
        };
        // The two fields marked low hold only the lower 32 bits of their counts; on an image of 64
        // MiB that is the whole count.
        const Line lines[] = {
            {"Inode count", "Inode count:\\s+(\\d+)"},        {"Block count", "Block count:\\s+(\\d+)"},
            {"Reserved blocks (low)", "Reserved block count:\\s+(\\d+)"}, {"Free blocks (low)", "Free blocks:\\s+(\\d+)"},
            {"Free inodes", "Free inodes:\\s+(\\d+)"},        {"First data block", "First block:\\s+(\\d+)"},
            {"Block size", "Block size:\\s+(\\d+)"},          {"Blocks per group", "Blocks per group:\\s+(\\d+)"},
            {"Inodes per group", "Inodes per group:\\s+(\\d+)"}, {"Inode size", "Inode size:\\s+(\\d+)"},
            {"First inode", "First inode:\\s+(\\d+)"},        {"Mount count", "Mount count:\\s+(\\d+)"},
            {"Revision level", "Filesystem revision #:\\s+(\\d+)"}, {"Reserved GDT blocks", "Reserved GDT blocks:\\s+(\\d+)"},
        };
        for (const Line& l : lines) EXPECT_EQ(Field(r.report, l.line).number, ToolNumber(fs.report, l.tool)) << l.line;
        std::string uuid = ToolText(fs.report, "Filesystem UUID:\\s+(\\S+)");
        // dumpe2fs prints the UUID in lower case and the reader in upper case. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        for (char& c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(Field(r.report, "UUID").text, uuid);
        EXPECT_EQ(Field(r.report, "Volume label").text, "\"" + ToolText(fs.report, "Filesystem volume name:\\s+(\\S+)") + "\"");
        EXPECT_EQ(Field(r.report, "State").text, ToolText(fs.report, "Filesystem state:\\s+(\\S+)"));
        // Written out here because dumpe2fs spells the word with a capital.
        EXPECT_EQ(Field(r.report, "Behaviour on errors").text, "continue");
        EXPECT_EQ(Field(r.report, "Creator OS").text, ToolText(fs.report, "Filesystem OS type:\\s+(\\S+)"));
        EXPECT_EQ(Field(r.report, "Magic").number, ToolNumber(fs.report, "Filesystem magic number:\\s+0x([0-9A-F]+)", 16));
        // dumpe2fs lists all features in one line, while the reader splits them over three fields,
        // so the fields are joined and compared as sets.
        EXPECT_EQ(Words(Field(r.report, "Compatible features").text + " " + Field(r.report, "Incompatible features").text + " " +
                        Field(r.report, "Read-only features").text),
                  Words(ToolText(fs.report, "Filesystem features:\\s+([^\\n]+)")));
        const uint64_t blockSize = ToolNumber(fs.report, "Block size:\\s+(\\d+)");
        const uint64_t first = ToolNumber(fs.report, "First block:\\s+(\\d+)");
        // The descriptors are in the block after the one with the superblock. With blocks of 1024
        // the first block is 1, giving (1 + 1) * 1024 / 512 = 4; with 4096 it is 0, giving 8.
        EXPECT_EQ(Field(r.report, "Group descriptors at block").jump, static_cast<int64_t>((first + 1) * blockSize / 512));
        // Decided by the features reported and not by the kind, since mkfs.ext4's defaults depend
        // on its configuration. Without the feature the reader must leave the checksum line out.
        if (fs.report.find("metadata_csum") == std::string::npos) {
            EXPECT_FALSE(Has(r.report, "Superblock checksum"));
            continue;
        }
        // The newline in the pattern ties it to the start of a line, so a longer label ending in
        // the same word is not taken.
        EXPECT_EQ(Field(r.report, "Superblock checksum").number, ToolNumber(fs.report, "\nChecksum:\\s+0x([0-9a-f]+)", 16));
        EXPECT_EQ(Field(r.report, "Superblock checksum").text, "matches");
    }
}

TEST(StructureExt, CorruptedSuperblocksAreMarked)
{
    REQUIRE_TOOL("mkfs.ext4");
    // The command true prints nothing: this test compares with no report. The checksum cases need
    // metadata_csum among mkfs.ext4's defaults, as Field fails when the line is absent.
    Made fs("mkfs.ext4 -q -F", "true");
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* markedLine;
    };
    // Offsets are those within the superblock plus its 1024. A 0x10 in the block count's top byte
    // adds 2^28 blocks, and the stored 30 means 2^(10 + 30) bytes a block. The new label is valid
    // in itself, so only the checksum can give it away.
    const Case cases[] = {
        {"no magic", 1024 + 0x38, 0x00, "Magic"},
        {"a block count past the image", 1024 + 0x07, 0x10, "Block count"},
        {"blocks of 2^40 bytes", 1024 + 0x18, 30, "Block size (log2 - 10)"},
        {"a label changed after its checksum", 1024 + 0x78, 'X', "Superblock checksum"},
        {"a checksum changed", 1024 + 0x3FC, 0x00, "Superblock checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = fs.image;
        // The checksum is not brought up to date after the change, which is what the label case
        // relies on.
        copy.Poke(c.offset, {c.value});
        Read bad(copy, 2, Structure::ExtSuperblock);
        EXPECT_TRUE(Field(bad.report, c.markedLine).bad) << Dump(bad.report);
    }
}

}  // namespace
