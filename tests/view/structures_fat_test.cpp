// The FAT readers against file systems that mkfs.fat made and mtools filled: the boot sector's
// fields as minfo reports them, what follows from them as fsck.fat -v reports it, the FSInfo
// sector and the backup boot sector, directory entries as mdir and mshowfat list them; corrupted
// copies show their marks.
#include "view/structures_fixture.h"

namespace {

using namespace structtest;
using view::Structure;

// One FAT volume made by mkfs.fat, kept as a file in its own temporary directory, together with
// snapshots of what minfo and fsck.fat print about it and of its bytes. The snapshots describe the
// file as it was at the last Reload.
struct FatVolume {
    harness::TempDir dir;
    std::string path, minfo, fsck;
    Image image{""};

    // The label and the serial number are fixed, so they do not change from run to run. A failed
    // mkfs.fat is recorded without stopping, since a constructor cannot use ASSERT; the tests then
    // fail at their first look into the reports.
    FatVolume(int bits, int kilobytes)
    {
        path = dir.File("fat.img");
        int status = 0;
        Sh("mkfs.fat -C -F " + std::to_string(bits) + " -n QUIBEXVOL -i 1A2B3C4D " + harness::Quote(path) + " " +
                std::to_string(kilobytes) + " >/dev/null 2>&1",
            &status);
        EXPECT_EQ(status, 0);
        Reload();
    }
    // Has to run again after the image file is changed, or the reports and the bytes describe an
    // older state. fsck.fat gets -n so that it writes nothing, which keeps the bytes read
    // afterwards the same as those both tools reported on.
    void Reload()
    {
        minfo = Sh("minfo -i " + harness::Quote(path) + " :: 2>/dev/null");
        fsck = Sh("fsck.fat -v -n " + harness::Quote(path) + " 2>/dev/null");
        image = Image(dir.Read("fat.img"));
    }
};

// minfo's name for each line of the parameter block.
struct BpbLine {
    // The name the reader gives the line, which Field looks up exactly.
    const char* line;
    // A regular expression over minfo's output; its group 1 is the value, so literal parentheses
    // in minfo's text have to be escaped.
    const char* minfo;
    // The base group 1 is written in. minfo prints the serial number as 1A2B3C4D, which base 16
    // turns into the 439041101 that the reader's number must equal.
    int base;
};
constexpr BpbLine BPB_LINES[] = {
    {"Bytes per sector", "sector size: (\\d+) bytes", 10},
    {"Sectors per cluster", "cluster size: (\\d+) sectors", 10},
    {"Reserved sectors", "reserved \\(boot\\) sectors: (\\d+)", 10},
    {"Number of FATs", "fats: (\\d+)", 10},
    {"Root entries", "max available root directory slots: (\\d+)", 10},
    {"Total sectors (16-bit)", "small size: (\\d+) sectors", 10},
    {"Media descriptor", "media descriptor byte: 0x([0-9a-f]+)", 16},
    {"Sectors per FAT (16-bit)", "sectors per fat: (\\d+)", 10},
    {"Sectors per track", "sectors per track: (\\d+)", 10},
    {"Heads", "heads: (\\d+)", 10},
    {"Hidden sectors", "hidden sectors: (\\d+)", 10},
    {"Drive number", "physical drive id: 0x([0-9a-f]+)", 16},
    {"Extended boot signature", "dos4=0x([0-9a-f]+)", 16},
    {"Volume serial number", "serial number: ([0-9A-F]+)", 16},
};

// Takes each expected value from a tool's report on the same image rather than from constants:
// minfo for the stored fields, fsck.fat for the places derived from them. On FAT32 it goes on to
// the FSInfo sector and the backup, using the sector numbers minfo gave.
TEST(StructureFat, BootSectorsAsMinfoAndFsckReportThem)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("minfo");
    REQUIRE_TOOL("fsck.fat");
    struct Case {
        int bits, kilobytes;
        const char* title;
    };
    // The sizes have to suit the type, which follows from the number of clusters. 40000 KiB is
    // 80000 sectors, and FAT32 needs at least 65525 clusters, so that case works only with one
    // sector a cluster; two would leave fewer than 40000.
    for (const Case& c : {Case{12, 1440, "FAT12 boot sector"}, Case{16, 32768, "FAT16 boot sector"}, Case{32, 40000, "FAT32 boot sector"}}) {
        SCOPED_TRACE(c.title);
        FatVolume v(c.bits, c.kilobytes);
        Read r(v.image, 0);
        // An assertion, because the field lookups below would only add a string of missing-line
        // failures if the sector were taken for something else.
        ASSERT_EQ(r.guessed, Structure::FatBoot) << Dump(r.report);
        EXPECT_EQ(r.report.title, c.title);
        EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
        for (const BpbLine& line : BPB_LINES)
            EXPECT_EQ(Field(r.report, line.line).number, ToolNumber(v.minfo, line.minfo, line.base)) << line.line;
        // The lazy group followed by " *" leaves the padding out of the match, so a label stored
        // as "QUIBEXVOL  " is compared as "QUIBEXVOL". The reader puts quotes around the text,
        // hence the added ones.
        EXPECT_EQ(Field(r.report, "Volume label").text, "\"" + ToolText(v.minfo, "disk label=\"([^\"]*?) *\"") + "\"");
        EXPECT_EQ(Field(r.report, "File system type").text, "\"" + ToolText(v.minfo, "disk type=\"([^\"]*?) *\"") + "\"");
        EXPECT_EQ(Field(r.report, "OEM name").text, "\"" + ToolText(v.minfo, "banner:\"([^\"]*)\"") + "\"");
        // Only the opcode is compared, because the displacement after it depends on where the boot
        // code starts, which is further on in a FAT32 sector.
        EXPECT_EQ(Field(r.report, "Jump instruction").text.substr(0, 2), "EB");

        EXPECT_EQ(Field(r.report, "FAT type (by cluster count)").text, "FAT" + std::to_string(ToolNumber(v.fsck, "(\\d+) bit entries")));
        EXPECT_EQ(Field(r.report, "Cluster count").number, ToolNumber(v.fsck, "(\\d+) data clusters"));
        // fsck.fat prints both a byte and a sector position; the group picks the sector, the unit
        // the jumps are in.
        const uint64_t fat = ToolNumber(v.fsck, "First FAT starts at byte \\d+ \\(sector (\\d+)\\)");
        EXPECT_EQ(Field(r.report, "First FAT sector").number, fat);
        EXPECT_EQ(Field(r.report, "First FAT sector").jump, static_cast<int64_t>(fat));
        const uint64_t data = ToolNumber(v.fsck, "Data area starts at byte \\d+ \\(sector (\\d+)\\)");
        EXPECT_EQ(Field(r.report, "First data sector").number, data);
        EXPECT_EQ(Field(r.report, "First data sector").jump, static_cast<int64_t>(data));
        // FAT12 and FAT16 keep the root directory in a fixed area before the data, which fsck.fat
        // reports as a sector. On FAT32 it is a cluster chain and is checked further down.
        if (c.bits != 32) {
            const uint64_t root = ToolNumber(v.fsck, "Root directory starts at byte \\d+ \\(sector (\\d+)\\)");
            EXPECT_EQ(Field(r.report, "Root directory sector").jump, static_cast<int64_t>(root));
            // The count is in one of the two fields and the other is zero, so the sum works for
            // both cases: 1440 KiB is 2880 sectors and fits 16 bits, while 32768 KiB is 65536, one
            // more than they hold.
            EXPECT_EQ(Field(r.report, "Total sectors (16-bit)").number + Field(r.report, "Total sectors (32-bit)").number,
                      ToolNumber(v.fsck, "(\\d+) sectors total"));
            continue;
        }
        // FAT32: its own fields, the root directory's cluster, FSInfo and the backup.
        EXPECT_EQ(Field(r.report, "Total sectors (32-bit)").number, ToolNumber(v.minfo, "big size: (\\d+) sectors"));
        EXPECT_EQ(Field(r.report, "Sectors per FAT (32-bit)").number, ToolNumber(v.minfo, "Big fatlen=(\\d+)"));
        const uint64_t rootCluster = ToolNumber(v.minfo, "rootCluster=(\\d+)");
        EXPECT_EQ(Field(r.report, "Root directory cluster").number, rootCluster);
        // Clusters are numbered from 2, so root cluster 2 is the first data sector itself. Adding
        // the cluster number without a factor holds because this volume has one sector a cluster.
        EXPECT_EQ(Field(r.report, "Root directory sector").jump, static_cast<int64_t>(data + rootCluster - 2));
        const uint64_t info = ToolNumber(v.minfo, "infoSector location=(\\d+)");
        EXPECT_EQ(Field(r.report, "FSInfo sector").jump, static_cast<int64_t>(info));
        const uint64_t backup = ToolNumber(v.minfo, "backup boot sector=(\\d+)");
        EXPECT_EQ(Field(r.report, "Backup boot sector").jump, static_cast<int64_t>(backup));
        EXPECT_EQ(Field(r.report, "Backup boot sector compared").text, "identical");

        Read fsinfo(v.image, static_cast<int64_t>(info));
        ASSERT_EQ(fsinfo.guessed, Structure::FatFsInfo) << Dump(fsinfo.report);
        EXPECT_FALSE(AnyBad(fsinfo.report)) << Dump(fsinfo.report);
        EXPECT_EQ(Field(fsinfo.report, "Free clusters").number, ToolNumber(v.minfo, "free clusters=(\\d+)"));
        // The reader and minfo name this value differently, but both show the same stored number,
        // so they are compared without adjustment.
        EXPECT_EQ(Field(fsinfo.report, "Next free cluster").number, ToolNumber(v.minfo, "last allocated cluster=(\\d+)"));
        EXPECT_EQ(Field(fsinfo.report, "Boot sector").jump, 0);

        // The backup is read where it lies, yet its jumps must not start from there: with the
        // backup at sector 6 and the FAT at sector 32, the jump is 32 and not 38.
        Read copy(v.image, static_cast<int64_t>(backup));
        ASSERT_EQ(copy.guessed, Structure::FatBoot);
        EXPECT_EQ(copy.report.title, "FAT32 boot sector (backup)");
        EXPECT_EQ(Field(copy.report, "Primary boot sector").text, "identical");
        EXPECT_EQ(Field(copy.report, "First FAT sector").jump, static_cast<int64_t>(fat));   // counted from the volume
    }
}

// A FAT file system inside a partition: the jumps count from the partition's first sector.
TEST(StructureFat, JumpsCountFromThePartitionsFirstSector)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("sfdisk");
    FatVolume v(16, 16384);
    const std::string volume = v.image.bytes;
    // 2048 empty sectors, 1 MiB, go in front of the volume to make room for the partition table.
    Image disk(std::string(2048 * 512, '\0') + volume);
    harness::TempDir dir;
    const std::string path = dir.Write("disk.img", disk.bytes);
    int status = 0;
    // With no size given, sfdisk lets the partition run to the end of the disk, so it covers the
    // whole volume.
    Sh("echo 'start=2048, type=6' | sfdisk -q " + harness::Quote(path) + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    // sfdisk changed the file, not the bytes in memory; without reading it back the disk would
    // have no partition table to find the volume by.
    disk = Image(dir.Read("disk.img"));
    Read r(disk, 2048);
    ASSERT_EQ(r.guessed, Structure::FatBoot);
    const uint64_t root = ToolNumber(v.fsck, "Root directory starts at byte \\d+ \\(sector (\\d+)\\)");
    // The number stays relative to the volume while the jump is absolute on the disk: a root
    // directory at sector 36 of the volume gives the number 36 and the jump 2084.
    EXPECT_EQ(Field(r.report, "Root directory sector").number, root);
    EXPECT_EQ(Field(r.report, "Root directory sector").jump, static_cast<int64_t>(2048 + root));
    // The root directory, found without a hint through the partition table.
    Read dirSector(disk, static_cast<int64_t>(2048 + root));
    EXPECT_EQ(dirSector.guessed, Structure::FatDirectory);
    EXPECT_EQ(Field(dirSector.report, "File system at sector").jump, 2048);
}

// Each case damages a few bytes of a good volume and names the one line that has to be marked.
// Other lines may be marked as well; that is not checked.
TEST(StructureFat, CorruptedBootSectorsAreMarked)
{
    REQUIRE_TOOL("mkfs.fat");
    struct Case {
        const char* what;
        int bits;
        // Counted from the start of the image, not of the sector, so a case for sector 1 adds 512.
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* markedLine;
        int64_t sector = 0;
    };
    // Values are little-endian: 00 30 is 0x3000, or 12288 sectors on a floppy of 2880. One sector
    // of FAT16 holds just 256 entries. The free count becomes 0x0FFFFFFF, a plain number far too
    // large, as 0xFFFFFFFF would mean that the count is unknown.
    const Case cases[] = {
        {"no 55AA", 12, 0x1FE, {0x00, 0x00}, "Boot signature"},
        {"no extended boot signature", 12, 0x26, {0x00}, "Extended boot signature"},
        {"a sector count past the image", 12, 0x13, {0x00, 0x30}, "Total sectors (16-bit)"},
        {"a FAT too small for its clusters", 16, 0x16, {0x01, 0x00}, "Sectors per FAT (16-bit)"},
        {"3 sectors a cluster", 12, 0x0D, {0x03}, "Sectors per cluster"},
        {"no FAT", 12, 0x10, {0x00}, "Number of FATs"},
        {"a backup that differs", 32, 6 * 512 + 0x47, {'X'}, "Backup boot sector compared"},
        {"an FSInfo signature", 32, 512 + 0x1E4, {0x00}, "Structure signature", 1},
        {"more free clusters than there are", 32, 512 + 0x1E8, {0xFF, 0xFF, 0xFF, 0x0F}, "Free clusters", 1},
    };
    FatVolume v12(12, 1440), v16(16, 32768), v32(32, 40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so that the damage of one does not carry over into the next and
        // the volumes are made only once.
        Image copy = (c.bits == 12 ? v12 : c.bits == 16 ? v16 : v32).image;
        for (size_t k = 0; k < c.bytes.size(); ++k) copy.Poke(c.offset + k, {c.bytes[k]});
        // The structure is told, since a damaged sector may no longer be recognised. Cases on any
        // sector but 0 are read as FSInfo.
        Read r(copy, c.sector, c.sector == 0 ? Structure::FatBoot : Structure::FatFsInfo);
        EXPECT_TRUE(Field(r.report, c.markedLine).bad) << Dump(r.report);
        // Damaged counts and positions must not make the reader ask for sectors beyond the image.
        EXPECT_EQ(copy.readsOutside, 0);
    }
}

// A floppy with a long name, a deleted file and a subdirectory, made with mtools.
struct Filled : FatVolume {
    // The order fixes the root directory's slots: the label is entry 1, the long name's pieces 2
    // and 3, its short name 4, SHORT.TXT 5 and SUBDIR 6. SHORT.TXT is deleted last, as otherwise
    // SUBDIR could take its slot. The times have even seconds because FAT stores them in steps of
    // two, and mcopy needs -m to keep them.
    Filled() : FatVolume(12, 1440)
    {
        int status = 0;
        const std::string img = harness::Quote(path);
        dir.Write("long.bin", std::string(3000, 'L'));
        dir.Write("short.txt", "hi\n");
        Sh("touch -d '2021-03-04 05:06:08' " + harness::Quote(dir.File("long.bin")) + " && touch -d '1999-12-31 23:59:58' " +
                harness::Quote(dir.File("short.txt")) + " && mcopy -m -i " + img + " " + harness::Quote(dir.File("long.bin")) +
                " '::A long file name.txt' && mcopy -m -i " + img + " " + harness::Quote(dir.File("short.txt")) +
                " ::SHORT.TXT && mmd -i " + img + " ::SUBDIR && mcopy -i " + img + " " + harness::Quote(dir.File("short.txt")) +
                " ::SUBDIR/INNER.TXT && mdel -i " + img + " ::SHORT.TXT",
            &status);
        EXPECT_EQ(status, 0);
        mdir = Sh("mdir -i " + img + " ::");
        // mshowfat prints a file's clusters in angle brackets; the number after the first bracket
        // is where the chain starts.
        longCluster = ToolNumber(Sh("mshowfat -i " + img + " '::A long file name.txt'"), "<(\\d+)");
        subCluster = ToolNumber(Sh("mshowfat -i " + img + " ::SUBDIR"), "<(\\d+)");
        // The base class read the volume while it was still empty.
        Reload();
    }
    std::string mdir;
    uint64_t longCluster = 0, subCluster = 0;
};

TEST(StructureFat, DirectoryEntriesAsMdirAndMshowfatListThem)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("mcopy");
    Filled v;
    // The root directory of a 1440 KiB floppy follows 1 boot sector and 2 FATs of 9 sectors: 1 + 2
    // * 9 = 19.
    Read root(v.image, 19);
    ASSERT_EQ(root.guessed, Structure::FatDirectory) << Dump(root.report);
    EXPECT_EQ(root.report.title, "FAT root directory");
    EXPECT_FALSE(AnyBad(root.report)) << Dump(root.report);
    // mdir: "ALONGF~1 TXT      3000 2021-03-04   5:06  A long file name.txt"
    std::smatch m;
    // Groups: short name, extension, size, date, hour, minute, long name. SUBDIR cannot match, as
    // it has no number for a size.
    ASSERT_TRUE(std::regex_search(v.mdir, m, std::regex("(\\S+) +(\\S+) +(\\d+) (\\d{4}-\\d\\d-\\d\\d) +(\\d+):(\\d\\d)  (.+)")));
    EXPECT_EQ(Field(root.report, "Entry 4 name").text, m[1].str() + "." + m[2].str());
    EXPECT_EQ(Field(root.report, "Entry 4 long name").text, "\"" + m[7].str() + "\"");
    EXPECT_EQ(Field(root.report, "Entry 4 size").number, std::stoull(m[3].str()));
    // mdir does not pad the hour, so a zero is put before it; this fits only hours below 10. The
    // first 16 characters end at the minutes, since mdir shows no seconds.
    EXPECT_EQ(Field(root.report, "Entry 4 modified").text.substr(0, 16), m[4].str() + " 0" + m[5].str() + ":" + m[6].str());
    EXPECT_EQ(Field(root.report, "Entry 4 modified").text, "2021-03-04 05:06:08");   // as touch set it
    EXPECT_EQ(Field(root.report, "Entry 4 attributes").text, "A");
    EXPECT_EQ(Field(root.report, "Entry 4 first cluster").number, v.longCluster);
    const uint64_t data = ToolNumber(v.fsck, "Data area starts at byte \\d+ \\(sector (\\d+)\\)");
    EXPECT_EQ(Field(root.report, "Entry 4 first cluster").jump, static_cast<int64_t>(data + v.longCluster - 2));
    // A piece holds 13 characters and the last piece is stored first, so of the name's 20
    // characters entry 2 has the final 7 and entry 3 the first 13.
    EXPECT_EQ(Field(root.report, "Entry 2 long-name piece").text, "#2 (end) \"ame.txt\"");
    // The deleted file keeps everything but its first letter.
    EXPECT_EQ(Field(root.report, "Entry 5 name").text, "?HORT.TXT  (deleted)");
    EXPECT_EQ(Field(root.report, "Entry 5 modified").text, "1999-12-31 23:59:58");
    EXPECT_EQ(Field(root.report, "Entry 5 size").number, 3u);
    EXPECT_EQ(Field(root.report, "Entry 6 name").text, "SUBDIR");
    EXPECT_EQ(Field(root.report, "Entry 6 attributes").text, "D");
    EXPECT_EQ(Field(root.report, "Entry 6 first cluster").jump, static_cast<int64_t>(data + v.subCluster - 2));
    // A sector has 512 / 32 = 16 entries; the ten after the sixth are reported together in one
    // line.
    EXPECT_EQ(Field(root.report, "Entries 7-16").text, "free (the end)");

    // The subdirectory: found by its look, "." and ".." lead back to it and to the root.
    Read sub(v.image, static_cast<int64_t>(data + v.subCluster - 2));
    ASSERT_EQ(sub.guessed, Structure::FatDirectory) << Dump(sub.report);
    EXPECT_EQ(Field(sub.report, "Entry 1 name").text, ".");
    EXPECT_EQ(Field(sub.report, "Entry 1 first cluster").jump, static_cast<int64_t>(data + v.subCluster - 2));
    EXPECT_EQ(Field(sub.report, "Entry 2 name").text, "..");
    // The ".." of a directory directly below the root stores cluster 0, which has to lead to the
    // root directory's own sector instead of being computed as a data cluster.
    EXPECT_EQ(Field(sub.report, "Entry 2 first cluster").jump, 19);
    EXPECT_EQ(Field(sub.report, "Entry 3 name").text, "INNER.TXT");
}

TEST(StructureFat, BrokenDirectoryEntriesAreMarkedAndNotFollowed)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("mcopy");
    // Entry N starts at root + (N - 1) * 32, so the offsets 32, 64, 96 and 160 below are entries
    // 2, 3, 4 and 6.
    const size_t root = 19 * 512;
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
        const char* markedLine;
    };
    // Within an entry the date is at 24, the first cluster at 26 and the size at 28. Changing the
    // short name's first letter breaks the checksum that ties the long name to it. The date packs
    // the years since 1980, the month and the day: 41, 13 and 4 make the 4th of a 13th month in
    // 2021.
    const Case cases[] = {
        {"long-name pieces out of order",
         [&](Image& i) {
             // Swaps entries 2 and 3, so the piece with the end mark no longer comes first.
             std::string first = i.bytes.substr(root + 32, 32);
             i.bytes.replace(root + 32, 32, i.bytes.substr(root + 64, 32));
             i.bytes.replace(root + 64, 32, first);
         },
         "Entry 2 long-name piece"},
        {"a long name of another short name", [&](Image& i) { i.Poke(root + 96, {'B'}); }, "Entry 4 long name"},
        {"a first cluster past the volume", [&](Image& i) { i.PokeLe(root + 96 + 26, 0xFFF0, 2); }, "Entry 4 first cluster"},
        {"cluster 1", [&](Image& i) { i.PokeLe(root + 96 + 26, 1, 2); }, "Entry 4 first cluster"},
        {"the 13th month", [&](Image& i) { i.PokeLe(root + 96 + 24, (41u << 9) | (13u << 5) | 4u, 2); }, "Entry 4 modified"},
        {"a directory with a size", [&](Image& i) { i.PokeLe(root + 160 + 28, 99, 4); }, "Entry 6 size"},
        {"a sequence number 0", [&](Image& i) { i.Poke(root + 64, {0x40}); }, "Entry 3 long-name piece"},
    };
    Filled v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = v.image;
        c.change(copy);
        Read r(copy, 19, Structure::FatDirectory);
        EXPECT_TRUE(Field(r.report, c.markedLine).bad) << Dump(r.report);
        // A negative jump means there is none: a marked line must not lead anywhere.
        EXPECT_LT(Field(r.report, c.markedLine).jump, 0);
        EXPECT_EQ(copy.readsOutside, 0);
    }
}

// A FAT32 image cut short: the ".." of a directory names the root directory, whose cluster lies
// past the end of what is left; it is marked, not followed.
TEST(StructureFat, AParentDirectoryPastTheTargetsEndIsNotFollowed)
{
    REQUIRE_TOOL("mkfs.fat");
    FatVolume v(32, 40000);
    // 40 sectors are left. A FAT32 volume has at least 65525 entries of 4 bytes, about 512 sectors
    // for a single FAT, so its data area lies well beyond the cut.
    Image cut(v.image.bytes.substr(0, 40 * 512));
    // A directory sector made by hand: two 11-byte names padded with spaces, the directory
    // attribute 0x10 at byte 11 of each entry, and zeros elsewhere. That leaves the first cluster
    // of ".." at 0, which stands for the root directory on FAT32 too.
    std::string dir(512, '\0');
    dir.replace(0, 11, ".          ");
    dir.replace(32, 11, "..         ");
    dir[11] = dir[32 + 11] = 0x10;
    cut.bytes.replace(20 * 512, 512, dir);
    // The hint 0 names the volume's first sector; the structure itself is still guessed.
    Read r(cut, 20, Structure::None, 0);
    ASSERT_EQ(r.guessed, Structure::FatDirectory) << Dump(r.report);
    EXPECT_EQ(Field(r.report, "Entry 2 first cluster").text, "the root directory");
    EXPECT_TRUE(Field(r.report, "Entry 2 first cluster").bad) << Dump(r.report);
    EXPECT_EQ(Field(r.report, "Entry 2 first cluster").jump, -1);
    EXPECT_EQ(cut.readsOutside, 0);
}

}  // namespace
