// The FAT file systems: the boot sector with its BIOS parameter block and what follows from it,
// the FAT32 FSInfo sector, and directory sectors with their long names joined.
//
//   volume:  | reserved (boot, FSInfo, backup) | FAT 1 | FAT 2 | root dir (12/16) | data: cluster 2, 3 ...
//            0                                 first FAT                           first data sector
#include <algorithm>
#include <array>
#include <cstdio>

#include "view/structures_internal.h"

namespace view::detail {

namespace {

// Offsets count from the start of the sector. The marks added later find their row by the same
// offset, so an offset changed here has to change in those lookups too.
constexpr FieldSpec BPB[] = {
    {0x00, 3, Decode::Raw, "Jump instruction"},
    {0x03, 8, Decode::Ascii, "OEM name"},
    {0x0B, 2, Decode::Unsigned, "Bytes per sector"},
    {0x0D, 1, Decode::Unsigned, "Sectors per cluster"},
    {0x0E, 2, Decode::Unsigned, "Reserved sectors"},
    {0x10, 1, Decode::Unsigned, "Number of FATs"},
    {0x11, 2, Decode::Unsigned, "Root entries"},
    {0x13, 2, Decode::Unsigned, "Total sectors (16-bit)"},
    {0x15, 1, Decode::Code, "Media descriptor"},
    {0x16, 2, Decode::Unsigned, "Sectors per FAT (16-bit)"},
    {0x18, 2, Decode::Unsigned, "Sectors per track"},
    {0x1A, 2, Decode::Unsigned, "Heads"},
    {0x1C, 4, Decode::Unsigned, "Hidden sectors"},
    {0x20, 4, Decode::Unsigned, "Total sectors (32-bit)"},
};

// The extended block: at 24h for FAT12 and FAT16, at 40h after the FAT32 fields.
constexpr FieldSpec EXTENDED_BPB[] = {
    {0x00, 1, Decode::Code, "Drive number"},
    {0x01, 1, Decode::Code, "Reserved"},
    {0x02, 1, Decode::Code, "Extended boot signature", 0x29},
    {0x03, 4, Decode::Code, "Volume serial number"},
    {0x07, 11, Decode::Ascii, "Volume label"},
    {0x12, 8, Decode::Ascii, "File system type"},
};

// These rows cover 24h to 33h, where a FAT12 or FAT16 sector already has its extended block, so
// they are added only when the volume is taken for FAT32.
constexpr FieldSpec FAT32_FIELDS[] = {
    {0x24, 4, Decode::Unsigned, "Sectors per FAT (32-bit)"},
    {0x28, 2, Decode::Code, "Extended flags"},
    {0x2A, 2, Decode::Code, "FS version"},
    {0x2C, 4, Decode::Unsigned, "Root directory cluster"},
    {0x30, 2, Decode::Unsigned, "FSInfo sector"},
    {0x32, 2, Decode::Unsigned, "Backup boot sector"},
};

constexpr FieldSpec BOOT_SIGNATURE[] = {
    {0x1FE, 2, Decode::Code, "Boot signature", 0xAA55},
};

// The values are as read in little-endian order: the trail signature AA550000h is the bytes 00 00
// 55 AA on disk, which puts 55 AA at the usual end of the sector.
constexpr FieldSpec FSINFO[] = {
    {0x000, 4, Decode::Code, "Lead signature", 0x41615252},
    {0x1E4, 4, Decode::Code, "Structure signature", 0x61417272},
    {0x1E8, 4, Decode::Unsigned, "Free clusters"},
    {0x1EC, 4, Decode::Unsigned, "Next free cluster"},
    {0x1FC, 4, Decode::Code, "Trail signature", 0xAA550000},
};

// Clearing the lowest set bit leaves nothing of a power of two. Zero would pass that test as well,
// so it is excluded first.
bool PowerOfTwo(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

// Reads the parameter block and derives the layout from it. valid is set only after the last
// check; an early return leaves the raw fields filled but the layout not fully computed, so
// callers must test valid before they use it.
FatGeometry ReadFatGeometry(Bytes b)
{
    FatGeometry g;
    g.bytesPerSector = static_cast<uint32_t>(Le(b, 0x0B, 2));
    g.sectorsPerCluster = b[0x0D];
    g.reservedSectors = static_cast<uint32_t>(Le(b, 0x0E, 2));
    g.fatCount = b[0x10];
    g.rootEntries = static_cast<uint32_t>(Le(b, 0x11, 2));
    // The 16-bit count wins when it is set; zero there means that the count is in the 32-bit
    // field.
    g.totalSectors = Le(b, 0x13, 2) != 0 ? Le(b, 0x13, 2) : Le(b, 0x20, 4);
    // FAT32 has zero in the 16-bit field and its size at 24h. On FAT12 and FAT16 those bytes
    // belong to the extended block, so they may be read only when the 16-bit field is zero.
    g.fatSectors = Le(b, 0x16, 2) != 0 ? Le(b, 0x16, 2) : Le(b, 0x24, 4);
    const uint8_t media = b[0x15];
    // Either a near jump (E9h) or a short jump (EBh, offset, 90h). The short jump's offset byte
    // may have any value.
    const bool jumpOk = b[0] == 0xE9 || (b[0] == 0xEB && b[2] == 0x90);
    // These checks come before the arithmetic because the sector size and the cluster size are
    // divisors below and must not be zero.
    if (!jumpOk || g.bytesPerSector < 512 || g.bytesPerSector > 4096 || !PowerOfTwo(g.bytesPerSector) ||
        !PowerOfTwo(g.sectorsPerCluster) || g.reservedSectors == 0 || g.fatCount == 0 || g.fatCount > 4 ||
        g.totalSectors == 0 || g.fatSectors == 0 || (media != 0xF0 && media < 0xF8))
        return g;
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries are 7168 bytes, or
    // 14 sectors of 512. With no root entries, as on FAT32, the result is 0 and the data follows
    // the FATs directly.
    g.rootDirSectors = (g.rootEntries * 32ull + g.bytesPerSector - 1) / g.bytesPerSector;
    g.firstRootSector = g.reservedSectors + g.fatCount * g.fatSectors;
    g.firstDataSector = g.firstRootSector + g.rootDirSectors;
    // Keeps the unsigned subtraction on the next line from wrapping when the metadata alone fills
    // the volume.
    if (g.firstDataSector >= g.totalSectors) return g;
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    // The cluster count alone decides the type, not the file system type text. A 2880-sector
    // floppy with 1 reserved sector, two FATs of 9 and 14 root sectors has its data at sector 33,
    // hence 2847 clusters of one sector: FAT12.
    g.fatBits = g.clusterCount < 4085 ? 12 : g.clusterCount < 65525 ? 16 : 32;
    // Zero for FAT12 and FAT16, whose root directory has a fixed place; ClusterSector refuses that
    // number.
    g.rootCluster = g.fatBits == 32 ? static_cast<uint32_t>(Le(b, 0x2C, 4)) : 0;
    g.valid = true;
    return g;
}

SectorNumber FatGeometry::ClusterSector(SectorNumber volume, uint64_t cluster) const
{
    // Data clusters are numbered from 2, so the valid numbers are 2 to clusterCount + 1. The test
    // for less than 2 stands before the subtraction, which would otherwise wrap. A result of -1
    // means no such cluster.
    if (!valid || cluster < 2 || cluster - 2 >= clusterCount) return -1;
    // The sum is in the volume's own sectors, and Scale() turns it into sectors of the target.
    // With data at sector 33, one sector per cluster and a scale of 1, cluster 5 is at volume +
    // 36.
    return volume + static_cast<SectorNumber>((firstDataSector + (cluster - 2) * sectorsPerCluster) * Scale());
}

// ---------------------------------------------------------------------------------------------
// The boot sector

bool LooksLikeFatBoot(const StructurePlace& place) { return ReadFatGeometry(place.bytes).valid; }

namespace {

// A backup boot sector (FAT32) is the primary's copy: the volume starts that many sectors
// before it. The sector is a backup when the primary there holds the same parameter block.
SectorNumber VolumeOfBoot(const StructurePlace& place, bool& backup)
{
    backup = false;
    const uint64_t backupAt = Le(place.bytes, 0x32, 2);
    // A nonzero 16-bit FAT size rules out FAT32, and 0 or FFFFh means that no backup is named. The
    // last test keeps the candidate address from going below zero.
    if (Le(place.bytes, 0x16, 2) != 0 || backupAt == 0 || backupAt == 0xFFFF ||
        static_cast<uint64_t>(place.sector) < backupAt)
        return place.sector;
    std::array<uint8_t, shell::SECTOR_SIZE> primary{};
    const SectorNumber at = place.sector - static_cast<SectorNumber>(backupAt);
    // The first 5Ah bytes run to the end of the FAT32 extended block (40h + 12h + 8), so differing
    // boot code does not stop a match. A sector at 2054 that names backup 6 is compared with
    // sector 2048; if that one differs or cannot be read, the sector counts as the start of its
    // own volume.
    if (!ReadOther(place, at, primary) || !std::equal(primary.begin(), primary.begin() + 0x5A, place.bytes.begin()))
        return place.sector;
    backup = true;
    return at;
}

// Adds the values computed from the geometry, each at the offset of a field it depends on and with
// length 0, as it has no bytes of its own. The geometry must be valid: the code divides by the
// scale and by fatBits.
void AddDerived(const StructurePlace& place, StructureReport& report, const FatGeometry& g, SectorNumber volume)
{
    const uint64_t scale = g.Scale();
    AddText(report, 0x0B, 0, "FAT type (by cluster count)", "FAT" + std::to_string(g.fatBits));
    AddNumber(report, 0x11, 0, "Cluster count", g.clusterCount);
    StructureField& fat = AddNumber(report, 0x0E, 0, "First FAT sector", g.reservedSectors);
    JumpOrMark(&fat, volume, g.reservedSectors, scale, place.targetSectors);
    if (g.fatBits != 32) {
        StructureField& root = AddNumber(report, 0x11, 0, "Root directory sector", g.firstRootSector);
        JumpOrMark(&root, volume, g.firstRootSector, scale, place.targetSectors);
    } else {
        StructureField& root = AddNumber(report, 0x2C, 0, "Root directory sector", 0);
        // Passing 0 as the volume gives a distance from the volume's start in target sectors.
        // Dividing it by the scale gives volume sectors again, the unit JumpOrMark is handed
        // together with the scale.
        const SectorNumber at = g.ClusterSector(0, g.rootCluster);
        if (at < 0) Mark(&root, "cluster outside the volume");
        else {
            root.number = static_cast<uint64_t>(at) / scale;
            JumpOrMark(&root, volume, static_cast<uint64_t>(at) / scale, scale, place.targetSectors);
            // The raw cluster field gets the same jump as the derived row.
            JumpOrMark(FieldAt(report, 0x2C), volume, static_cast<uint64_t>(at) / scale, scale, place.targetSectors);
        }
    }
    StructureField& data = AddNumber(report, 0x11, 0, "First data sector", g.firstDataSector);
    JumpOrMark(&data, volume, g.firstDataSector, scale, place.targetSectors);
    // The volume ends inside the target.
    StructureField* total = FieldAt(report, Le(place.bytes, 0x13, 2) != 0 ? 0x13 : 0x20);
    // Zero when the volume starts at or beyond the target's end, as the difference would otherwise
    // turn into a huge unsigned number.
    const uint64_t room = place.targetSectors > volume ? static_cast<uint64_t>(place.targetSectors - volume) : 0;
    if (g.totalSectors > room / scale) Mark(total, "past the target's end");
    // Counts how many entries fit into one FAT: 9 sectors of 512 bytes hold 36864 bits, or 3072
    // entries of 12 bits.
    const uint64_t fatEntries = g.fatSectors * g.bytesPerSector * 8 / static_cast<uint64_t>(g.fatBits == 12 ? 12 : g.fatBits);
    // Entries 0 and 1 stand for no cluster, hence the 2 added: 2847 clusters need 2849 entries.
    if (fatEntries < g.clusterCount + 2) Mark(FieldAt(report, g.fatBits == 32 ? 0x24 : 0x16), "too small for the clusters");
}

void AddFat32Fields(const StructurePlace& place, StructureReport& report, const FatGeometry& g, SectorNumber volume, bool backup)
{
    AddFields(report, place.bytes, FAT32_FIELDS);
    const uint64_t scale = g.Scale();
    JumpOrMark(FieldAt(report, 0x30), volume, Le(place.bytes, 0x30, 2), scale, place.targetSectors);
    const uint64_t backupAt = Le(place.bytes, 0x32, 2);
    StructureField* backupField = FieldAt(report, 0x32);
    if (backupAt == 0 || backupAt == 0xFFFF) return;
    JumpOrMark(backupField, volume, backupAt, scale, place.targetSectors);
    // A negative jump means that no reachable sector was set for the backup, so there is nothing
    // to compare.
    if (backupField->jump < 0) return;
    // The backup boot sector compared with this one (or the primary, when this is the backup).
    const SectorNumber other = backup ? volume : backupField->jump;
    std::array<uint8_t, shell::SECTOR_SIZE> copy{};
    StructureField& same = AddText(report, 0x32, 0, backup ? "Primary boot sector" : "Backup boot sector compared", "");
    same.jump = other;
    if (!ReadOther(place, other, copy)) {
        same.text = "cannot be read";
        Mark(&same, "unreadable");
        return;
    }
    // Compares the whole sector, boot code included, so a backup recognised by its first 5Ah bytes
    // can still be reported as different here.
    const auto diff = std::mismatch(copy.begin(), copy.end(), place.bytes.begin());
    if (diff.first == copy.end()) same.text = "identical";
    else {
        same.text = "differs";
        Mark(&same, "first at byte " + std::to_string(diff.first - copy.begin()));
    }
}

}  // namespace

// Also reports a block that fails the checks, so the raw fields are added first, and marks and
// derived values come only once their rows exist.
void ReadFatBoot(const StructurePlace& place, StructureReport& report)
{
    bool backup = false;
    const SectorNumber volume = VolumeOfBoot(place, backup);
    const FatGeometry g = ReadFatGeometry(place.bytes);
    AddFields(report, place.bytes, BPB);
    // Without a valid geometry there is no cluster count to go by, so a zero 16-bit FAT size
    // stands in as the sign of FAT32.
    const bool fat32 = g.valid ? g.fatBits == 32 : Le(place.bytes, 0x16, 2) == 0;
    report.title = g.valid ? "FAT" + std::to_string(g.fatBits) + " boot sector" : "FAT boot sector";
    if (backup) report.title += " (backup)";
    if (fat32) AddFat32Fields(place, report, g, volume, backup);
    // The same table serves both layouts through its base: the volume label at 07h is at 47h on
    // FAT32 and at 2Bh on FAT12 and FAT16.
    AddFields(report, place.bytes, EXTENDED_BPB, fat32 ? 0x40 : 0x24);
    AddFields(report, place.bytes, BOOT_SIGNATURE);
    if (!g.valid) {
        // Name the fields that make the block unusable.
        const uint64_t bps = Le(place.bytes, 0x0B, 2);
        // The limits in these marks repeat those in ReadFatGeometry; a limit changed there has to
        // change here as well, or the report contradicts the verdict.
        if (bps < 512 || bps > 4096 || !PowerOfTwo(bps)) Mark(FieldAt(report, 0x0B), "should be 512 to 4096, a power of two");
        if (!PowerOfTwo(place.bytes[0x0D])) Mark(FieldAt(report, 0x0D), "should be a power of two");
        if (Le(place.bytes, 0x0E, 2) == 0) Mark(FieldAt(report, 0x0E), "should be at least 1");
        if (place.bytes[0x10] == 0 || place.bytes[0x10] > 4) Mark(FieldAt(report, 0x10), "should be 1 to 4");
        if (Le(place.bytes, 0x13, 2) == 0 && Le(place.bytes, 0x20, 4) == 0) Mark(FieldAt(report, 0x20), "no sectors");
        if (place.bytes[0x15] != 0xF0 && place.bytes[0x15] < 0xF8) Mark(FieldAt(report, 0x15), "should be F0h or F8h-FFh");
        // This row appears whatever made the geometry invalid, and the return below skips the
        // derived values.
        AddText(report, 0x0B, 0, "Layout", "not computed").problem = "the parameter block is not valid";
        report.fields.back().bad = true;
        return;
    }
    AddDerived(place, report, g, volume);
}

// ---------------------------------------------------------------------------------------------
// The FSInfo sector

bool LooksLikeFsInfo(const StructurePlace& place)
{
    return Le(place.bytes, 0, 4) == 0x41615252 && Le(place.bytes, 0x1E4, 4) == 0x61417272;
}

void ReadFsInfo(const StructurePlace& place, StructureReport& report)
{
    AddFields(report, place.bytes, FSINFO);
    // FFFFFFFFh in either field says that the value is not known, so it must not be judged as a
    // number below.
    for (size_t at : {size_t{0x1E8}, size_t{0x1EC}})
        if (Le(place.bytes, at, 4) == 0xFFFFFFFF) FieldAt(report, at)->text = "unknown";
    // The volume's boot sector is the one whose FSInfo field names this sector.
    std::array<uint8_t, shell::SECTOR_SIZE> boot{};
    // Walks back from the nearest sector and stops at sector 0. Unreadable sectors are passed
    // over.
    for (SectorNumber back = 1; back <= 16 && back <= place.sector; ++back) {
        if (!ReadOther(place, place.sector - back, boot)) continue;
        const FatGeometry g = ReadFatGeometry(Bytes(boot));
        // The distance has to equal the boot sector's own FSInfo field: with a boot sector at 2048
        // that names sector 1, only sector 2049 is accepted.
        if (!g.valid || g.fatBits != 32 || Le(Bytes(boot), 0x30, 2) != static_cast<uint64_t>(back)) continue;
        AddNumber(report, 0, 0, "Boot sector", static_cast<uint64_t>(place.sector - back)).jump = place.sector - back;
        const uint64_t free = Le(place.bytes, 0x1E8, 4), next = Le(place.bytes, 0x1EC, 4);
        if (free != 0xFFFFFFFF && free > g.clusterCount) Mark(FieldAt(report, 0x1E8), "more than the clusters");
        // With 100 clusters the numbers run from 2 to 101, so 102 is the first one out of range.
        // The free count above may equal the number of clusters, as on an empty volume.
        if (next != 0xFFFFFFFF && next >= g.clusterCount + 2) Mark(FieldAt(report, 0x1EC), "past the last cluster");
        break;
    }
}

}  // namespace view::detail

namespace view {

using namespace detail;

// The volume a sector lies in.
shell::SectorNumber FindFatVolume(const StructurePlace& place)
{
    // Tries the hint first, then sector 0 for a target without partitions, then the starts of the
    // partitions around the sector. The result is -1 when none of them holds it.
    std::array<uint8_t, shell::SECTOR_SIZE> boot{};
    auto holds = [&](SectorNumber volume) {
        if (volume < 0 || volume > place.sector) return false;
        const bool here = volume == place.sector;
        // The sector at hand is taken from the bytes already given; only other sectors are read.
        if (here) std::copy(place.bytes.begin(), place.bytes.end(), boot.begin());
        if (!here && !ReadOther(place, volume, boot)) return false;
        const FatGeometry g = ReadFatGeometry(Bytes(boot));
        // A valid boot sector is not enough: the sector must also lie within the length it states,
        // so an old boot sector of a smaller volume does not claim what follows it.
        return g.valid && static_cast<uint64_t>(place.sector - volume) < g.totalSectors * g.Scale();
    };
    if (holds(place.volumeHint)) return place.volumeHint;
    if (holds(0)) return 0;
    // The partition's span is tested before holds, so boot sectors of partitions elsewhere are not
    // read.
    for (const PartitionSpan& p : ListPartitions(place, 128))
        if (place.sector >= p.first && static_cast<uint64_t>(place.sector - p.first) < p.count && holds(p.first))
            return p.first;
    return -1;
}

}  // namespace view
