// The partition-table readers against tables that sfdisk wrote, each field compared with what
// sfdisk --json reports of the same image; corrupted copies show their marks.
#include "view/structures_fixture.h"

namespace {

using namespace structtest;
using view::Structure;

constexpr char MBR_SCRIPT[] =
    "label: dos\nlabel-id: 0x1a2b3c4d\n"
    "start=2048, size=8192, type=c, bootable\n"
    "start=10240, size=4096, type=83\n"
    "start=16384, type=5\n"
    "start=18432, size=2048, type=83\n"
    "start=22528, size=4096, type=82\n";

constexpr char GPT_SCRIPT[] =
    "label: gpt\nlabel-id: 11111111-2222-3333-4444-555555555555\n"
    "start=2048, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI boot\", "
    "uuid=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\n"
    "start=10240, size=20480, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"root\", attrs=\"LegacyBIOSBootable\"\n";

// A 32 MiB image partitioned by sfdisk with the script, and its --json report.
struct Partitioned {
    harness::TempDir dir;
    std::string json;
    Image image{""};

    explicit Partitioned(const char* script)
    {
        const std::string path = dir.File("disk.img");
        Sh("truncate -s 32M " + harness::Quote(path));
        dir.Write("script", script);
        int status = 0;
        Sh("sfdisk -q " + harness::Quote(path) + " < " + harness::Quote(dir.File("script")) + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        json = Sh("sfdisk --json " + harness::Quote(path));
        image = Image(dir.Read("disk.img"));
    }

    // The --json block of the n-th partition listed (0 first).
    std::string Partition(size_t n) const
    {
        size_t at = 0;
        for (size_t k = 0; k <= n; ++k) {
            at = json.find("\"node\"", at + 1);
            if (at == std::string::npos) return "";
        }
        return json.substr(at, json.find('}', at) - at);
    }
};

TEST(StructureMbr, EveryEntryAsSfdiskReportsIt)
{
    REQUIRE_TOOL("sfdisk");
    Partitioned disk(MBR_SCRIPT);
    Read mbr(disk.image, 0);
    ASSERT_EQ(mbr.guessed, Structure::Mbr) << Dump(mbr.report);
    EXPECT_FALSE(AnyBad(mbr.report)) << Dump(mbr.report);
    EXPECT_EQ(Field(mbr.report, "Disk signature").number, ToolNumber(disk.json, "\"id\": \"0x([0-9a-f]+)\"", 16));
    EXPECT_EQ(Field(mbr.report, "Boot signature").number, 0xAA55u);

    struct Expected {
        const char* typeName;
        uint64_t flag;
    };
    const Expected expected[] = {{"FAT32 (LBA)", 0x80}, {"Linux", 0}, {"Extended", 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string p = "Partition " + std::to_string(i + 1) + " ";
        const std::string tool = disk.Partition(i);
        const uint64_t start = ToolNumber(tool, "\"start\": (\\d+)"), size = ToolNumber(tool, "\"size\": (\\d+)");
        EXPECT_EQ(Field(mbr.report, p + "type").number, ToolNumber(tool, "\"type\": \"([0-9a-f]+)\"", 16));
        EXPECT_EQ(Field(mbr.report, p + "type").text, expected[i].typeName);
        EXPECT_EQ(Field(mbr.report, p + "boot flag").number, expected[i].flag);
        EXPECT_EQ(tool.find("\"bootable\": true") != std::string::npos, expected[i].flag == 0x80);
        EXPECT_EQ(Field(mbr.report, p + "first sector").number, start);
        EXPECT_EQ(Field(mbr.report, p + "first sector").jump, static_cast<int64_t>(start));
        EXPECT_EQ(Field(mbr.report, p + "sector count").number, size);
        EXPECT_EQ(Field(mbr.report, p + "last sector").number, start + size - 1);
    }
    EXPECT_EQ(Field(mbr.report, "Partition 4 entry").text, "empty");
}

// The logical partitions: each EBR's first entry counts from the EBR, its link from the
// extended partition; following the links reaches every logical partition sfdisk lists.
TEST(StructureMbr, TheExtendedChainLeadsToEveryLogicalPartition)
{
    REQUIRE_TOOL("sfdisk");
    Partitioned disk(MBR_SCRIPT);
    Read mbr(disk.image, 0);
    int64_t ebr = Field(mbr.report, "Partition 3 first sector").jump;
    for (size_t logical = 3; logical < 5; ++logical) {
        SCOPED_TRACE(logical);
        ASSERT_GT(ebr, 0);
        Read r(disk.image, ebr);
        ASSERT_EQ(r.guessed, Structure::Ebr) << Dump(r.report);
        EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
        const std::string tool = disk.Partition(logical);
        EXPECT_EQ(Field(r.report, "Partition 1 first sector").jump, static_cast<int64_t>(ToolNumber(tool, "\"start\": (\\d+)")));
        EXPECT_EQ(Field(r.report, "Partition 1 sector count").number, ToolNumber(tool, "\"size\": (\\d+)"));
        EXPECT_EQ(Field(r.report, "Extended partition at").number, 16384u);
        ebr = Has(r.report, "Partition 2 first sector") ? Field(r.report, "Partition 2 first sector").jump : -1;
    }
    EXPECT_EQ(ebr, -1);   // the last EBR links to nothing
}

TEST(StructureMbr, CorruptedCopiesAreMarked)
{
    REQUIRE_TOOL("sfdisk");
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* markedLine;
    };
    const Case cases[] = {
        {"no 55AA", 0x1FE, {0x55, 0x55}, "Boot signature"},
        {"a boot flag of 40h", 0x1CE, {0x40}, "Partition 2 boot flag"},
        {"a count past the target's end", 0x1CE + 12, {0x00, 0x00, 0x01, 0x00}, "Partition 2 last sector"},
        {"a first sector past the target's end", 0x1BE + 8, {0x00, 0x00, 0x00, 0x10}, "Partition 1 first sector"},
    };
    Partitioned disk(MBR_SCRIPT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = disk.image;
        for (size_t k = 0; k < c.bytes.size(); ++k) copy.Poke(c.offset + k, {c.bytes[k]});
        Read r(copy, 0, Structure::Mbr);
        EXPECT_TRUE(Field(r.report, c.markedLine).bad) << Dump(r.report);
        EXPECT_LT(Field(r.report, c.markedLine).jump, 0);
        EXPECT_EQ(copy.readsOutside, 0);
    }
}

TEST(StructureMbr, AProtectiveMbrIsNamedAsSuch)
{
    REQUIRE_TOOL("sfdisk");
    Partitioned disk(GPT_SCRIPT);
    Read r(disk.image, 0);
    ASSERT_EQ(r.guessed, Structure::Mbr);
    EXPECT_EQ(r.report.title, "Protective MBR (a GPT disk)");
    EXPECT_EQ(Field(r.report, "Partition 1 type").number, 0xEEu);
    EXPECT_EQ(Field(r.report, "Partition 1 type").text, "GPT protective");
    EXPECT_EQ(Field(r.report, "Partition 1 first sector").number, 1u);
}

TEST(StructureGpt, TheHeadersAsSfdiskReportsThem)
{
    REQUIRE_TOOL("sfdisk");
    Partitioned disk(GPT_SCRIPT);
    const int64_t last = disk.image.Sectors() - 1;
    for (int64_t at : {int64_t{1}, last}) {
        SCOPED_TRACE(at);
        Read r(disk.image, at);
        ASSERT_EQ(r.guessed, Structure::GptHeader) << Dump(r.report);
        EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
        EXPECT_EQ(Field(r.report, "Signature").text, "\"EFI PART\"");
        EXPECT_EQ(Field(r.report, "Header CRC32").text, "matches");
        EXPECT_EQ(Field(r.report, "Entry array CRC32").text, "matches");
        EXPECT_EQ(Field(r.report, "Disk GUID").text, ToolText(disk.json, "\"id\": \"([0-9A-F-]+)\""));
        EXPECT_EQ(Field(r.report, "First usable LBA").number, ToolNumber(disk.json, "\"firstlba\": (\\d+)"));
        EXPECT_EQ(Field(r.report, "Last usable LBA").number, ToolNumber(disk.json, "\"lastlba\": (\\d+)"));
        EXPECT_EQ(Field(r.report, "This header's LBA").number, static_cast<uint64_t>(at));
        EXPECT_EQ(Field(r.report, "Other header's LBA").jump, at == 1 ? last : 1);
        EXPECT_EQ(Field(r.report, "Entry count").number, 128u);
        EXPECT_EQ(Field(r.report, "Entry size").number, 128u);
        EXPECT_EQ(Field(r.report, at == 1 ? "Backup header" : "Other header").text, "agrees");
        const int64_t array = Field(r.report, "Entry array LBA").jump;
        EXPECT_EQ(array, at == 1 ? 2 : last - 32);
    }
}

TEST(StructureGpt, EveryEntryAsSfdiskReportsIt)
{
    REQUIRE_TOOL("sfdisk");
    Partitioned disk(GPT_SCRIPT);
    Read r(disk.image, 2);
    ASSERT_EQ(r.guessed, Structure::GptEntries) << Dump(r.report);
    EXPECT_FALSE(AnyBad(r.report)) << Dump(r.report);
    const char* typeNames[] = {"EFI system", "Linux filesystem"};
    const char* names[] = {"EFI boot", "root"};
    const uint64_t attributes[] = {0, 4};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string p = "Entry " + std::to_string(i + 1) + " ";
        const std::string tool = disk.Partition(i);
        const uint64_t start = ToolNumber(tool, "\"start\": (\\d+)"), size = ToolNumber(tool, "\"size\": (\\d+)");
        EXPECT_EQ(Field(r.report, p + "type").text, ToolText(tool, "\"type\": \"([0-9A-F-]+)\""));
        EXPECT_EQ(Field(r.report, p + "type name").text, typeNames[i]);
        EXPECT_EQ(Field(r.report, p + "unique GUID").text, ToolText(tool, "\"uuid\": \"([0-9A-F-]+)\""));
        EXPECT_EQ(Field(r.report, p + "first LBA").number, start);
        EXPECT_EQ(Field(r.report, p + "first LBA").jump, static_cast<int64_t>(start));
        EXPECT_EQ(Field(r.report, p + "last LBA").number, start + size - 1);
        EXPECT_EQ(ToolText(tool, "\"name\": \"([^\"]*)\""), names[i]);
        EXPECT_EQ(Field(r.report, p + "name").text, "\"" + std::string(names[i]) + "\"");
        EXPECT_EQ(Field(r.report, p + "attributes").number, attributes[i]);
    }
    EXPECT_EQ(Field(r.report, "Entry 3 type").text, "unused");
    EXPECT_EQ(Field(r.report, "Entry 4 type").text, "unused");
    // The next sector of the array holds entries 5 to 8.
    Read next(disk.image, 3);
    ASSERT_EQ(next.guessed, Structure::GptEntries);
    EXPECT_EQ(Field(next.report, "Entry 5 type").text, "unused");
}

TEST(StructureGpt, Crc32OfTheStandardCheckText)
{
    const std::string text = "123456789";
    EXPECT_EQ(view::Crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xCBF43926u);
    EXPECT_EQ(view::Crc32({}), 0u);
}

// The header's own CRC32 made right again after a change, so that only the change is wrong.
void Reseal(Image& image, int64_t header)
{
    const size_t at = static_cast<size_t>(header) * 512;
    image.PokeLe(at + 0x10, 0, 4);
    image.PokeLe(at + 0x10, view::Crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.bytes.data() + at), 92)), 4);
}

TEST(StructureGpt, CorruptedCopiesAreMarked)
{
    REQUIRE_TOOL("sfdisk");
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
        int64_t sector;
        const char* markedLine;
    };
    const Case cases[] = {
        {"a header byte changed", [](Image& i) { i.Poke(512 + 0x28, {0x01}); }, 1, "Header CRC32"},
        {"an entry's name changed", [](Image& i) { i.Poke(1024 + 0x38, {'X'}); }, 1, "Entry array CRC32"},
        {"no signature", [](Image& i) { i.Poke(512, {'X'}); }, 1, "Signature"},
        {"another disk GUID in the backup",
         [](Image& i) {
             i.Poke(i.bytes.size() - 512 + 0x38, {0x00});
             Reseal(i, i.Sectors() - 1);
         },
         1, "Backup header"},
        {"a last usable LBA past the end",
         [](Image& i) {
             i.PokeLe(512 + 0x30, 1ull << 40, 8);
             Reseal(i, 1);
         },
         1, "Last usable LBA"},
        {"a header that is not where it says",
         [](Image& i) {
             i.PokeLe(512 + 0x18, 7, 8);
             Reseal(i, 1);
         },
         1, "This header's LBA"},
        {"an entry past the end", [](Image& i) { i.PokeLe(1024 + 0x28, 1ull << 40, 8); }, 2, "Entry 1 last LBA"},
        {"an entry ending before it starts", [](Image& i) { i.PokeLe(1024 + 0x28, 100, 8); }, 2, "Entry 1 last LBA"},
    };
    Partitioned disk(GPT_SCRIPT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = disk.image;
        c.change(copy);
        Read r(copy, c.sector, c.sector == 1 ? Structure::GptHeader : Structure::GptEntries);
        EXPECT_TRUE(Field(r.report, c.markedLine).bad) << Dump(r.report);
        EXPECT_EQ(copy.readsOutside, 0);
    }
}

// Counts and sizes that no GPT has: marked, nothing read past the target, nothing that runs
// for long (the array is never read at all).
TEST(StructureGpt, ImpossibleCountsAndSizesAreMarkedAndNotFollowed)
{
    REQUIRE_TOOL("sfdisk");
    struct Case {
        const char* what;
        uint64_t count, size;
        const char* markedLine;
    };
    const Case cases[] = {
        {"entry count 2^32 - 1", 0xFFFFFFFF, 128, "Entry count"},
        {"entry size 0", 128, 0, "Entry size"},
        {"entry size 2^32 - 1", 128, 0xFFFFFFFF, "Entry size"},
        {"both at their largest", 0xFFFFFFFF, 0x80000000, "Entry count"},
        {"no entries", 0, 128, "Entry count"},
    };
    Partitioned disk(GPT_SCRIPT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image copy = disk.image;
        copy.PokeLe(512 + 0x50, c.count, 4);
        copy.PokeLe(512 + 0x54, c.size, 4);
        Reseal(copy, 1);
        Read r(copy, 1);
        EXPECT_TRUE(Field(r.report, c.markedLine).bad) << Dump(r.report);
        EXPECT_TRUE(Field(r.report, "Entry array CRC32").bad) << Dump(r.report);
        EXPECT_FALSE(Field(r.report, "Header CRC32").bad);
        EXPECT_EQ(copy.readsOutside, 0);
        EXPECT_LT(copy.reads, 100);
        // The array's sectors, read as entries with such a header, stay inside the sector.
        Read entries(copy, 2, Structure::GptEntries);
        EXPECT_EQ(copy.readsOutside, 0);
        EXPECT_LT(copy.reads, 200);
    }
}

}  // namespace
