// The boot sectors of exFAT and NTFS and the superblock of ext2, ext3 and ext4 (which starts
// 1024 bytes into its volume: the volume's sector 2).
#include <array>

#include "view/structures_internal.h"

namespace view::detail {

namespace {

// Bytes 0Bh to 3Fh have no row here because they must be zero; ReadExfatBoot checks them and adds
// a row only when one is set. Offsets and lengths in this block count the volume's own sectors.
constexpr FieldSpec EXFAT[] = {
    {0x00, 3, Decode::Raw, "Jump instruction"},
    {0x03, 8, Decode::Ascii, "File system name"},
    {0x40, 8, Decode::Unsigned, "Partition offset"},
    {0x48, 8, Decode::Unsigned, "Volume length"},
    {0x50, 4, Decode::Unsigned, "FAT offset"},
    {0x54, 4, Decode::Unsigned, "FAT length"},
    {0x58, 4, Decode::Unsigned, "Cluster heap offset"},
    {0x5C, 4, Decode::Unsigned, "Cluster count"},
    {0x60, 4, Decode::Unsigned, "Root directory cluster"},
    {0x64, 4, Decode::Code, "Volume serial number"},
    {0x68, 2, Decode::Code, "File system revision"},
    {0x6A, 2, Decode::Code, "Volume flags"},
    {0x6C, 1, Decode::Unsigned, "Bytes per sector shift"},
    {0x6D, 1, Decode::Unsigned, "Sectors per cluster shift"},
    {0x6E, 1, Decode::Unsigned, "Number of FATs"},
    {0x6F, 1, Decode::Code, "Drive select"},
    {0x70, 1, Decode::Unsigned, "Percent in use"},
    {0x1FE, 2, Decode::Code, "Boot signature", 0xAA55},
};

// The two record sizes are shown as codes because the byte is either a cluster count or a negative
// exponent; ReadNtfsBoot adds the size in bytes.
constexpr FieldSpec NTFS[] = {
    {0x00, 3, Decode::Raw, "Jump instruction"},
    {0x03, 8, Decode::Ascii, "OEM name"},
    {0x0B, 2, Decode::Unsigned, "Bytes per sector"},
    {0x0D, 1, Decode::Unsigned, "Sectors per cluster"},
    {0x0E, 2, Decode::Unsigned, "Reserved sectors"},
    {0x15, 1, Decode::Code, "Media descriptor"},
    {0x18, 2, Decode::Unsigned, "Sectors per track"},
    {0x1A, 2, Decode::Unsigned, "Heads"},
    {0x1C, 4, Decode::Unsigned, "Hidden sectors"},
    {0x28, 8, Decode::Unsigned, "Total sectors"},
    {0x30, 8, Decode::Unsigned, "MFT cluster"},
    {0x38, 8, Decode::Unsigned, "MFT mirror cluster"},
    {0x40, 1, Decode::Code, "Clusters per file record"},
    {0x44, 1, Decode::Code, "Clusters per index block"},
    {0x48, 8, Decode::Code, "Volume serial number"},
    {0x50, 4, Decode::Code, "Checksum"},
    {0x1FE, 2, Decode::Code, "Boot signature", 0xAA55},
};

// The superblock's fields in its first 512 bytes.
constexpr FieldSpec EXT_SUPERBLOCK[] = {
    {0x00, 4, Decode::Unsigned, "Inode count"},
    {0x04, 4, Decode::Unsigned, "Block count (low)"},
    {0x08, 4, Decode::Unsigned, "Reserved blocks (low)"},
    {0x0C, 4, Decode::Unsigned, "Free blocks (low)"},
    {0x10, 4, Decode::Unsigned, "Free inodes"},
    {0x14, 4, Decode::Unsigned, "First data block"},
    {0x18, 4, Decode::Unsigned, "Block size (log2 - 10)"},
    {0x1C, 4, Decode::Unsigned, "Cluster size (log2 - 10)"},
    {0x20, 4, Decode::Unsigned, "Blocks per group"},
    {0x24, 4, Decode::Unsigned, "Clusters per group"},
    {0x28, 4, Decode::Unsigned, "Inodes per group"},
    {0x2C, 4, Decode::UnixTime, "Last mount time"},
    {0x30, 4, Decode::UnixTime, "Last write time"},
    {0x34, 2, Decode::Unsigned, "Mount count"},
    {0x36, 2, Decode::Code, "Maximum mount count"},
    {0x38, 2, Decode::Code, "Magic", 0xEF53},
    {0x3A, 2, Decode::Code, "State"},
    {0x3C, 2, Decode::Code, "Behaviour on errors"},
    {0x3E, 2, Decode::Unsigned, "Minor revision"},
    {0x40, 4, Decode::UnixTime, "Last check time"},
    {0x44, 4, Decode::Unsigned, "Check interval (s)"},
    {0x48, 4, Decode::Code, "Creator OS"},
    {0x4C, 4, Decode::Unsigned, "Revision level"},
    {0x50, 2, Decode::Unsigned, "Reserved blocks user"},
    {0x52, 2, Decode::Unsigned, "Reserved blocks group"},
    {0x54, 4, Decode::Unsigned, "First inode"},
    {0x58, 2, Decode::Unsigned, "Inode size"},
    {0x5A, 2, Decode::Unsigned, "This block group"},
    {0x5C, 4, Decode::Code, "Compatible features"},
    {0x60, 4, Decode::Code, "Incompatible features"},
    {0x64, 4, Decode::Code, "Read-only features"},
    {0x68, 16, Decode::Uuid, "UUID"},
    {0x78, 16, Decode::Ascii, "Volume label"},
    {0x88, 64, Decode::Ascii, "Last mounted on"},
    {0xCE, 2, Decode::Unsigned, "Reserved GDT blocks"},
    {0xD0, 16, Decode::Uuid, "Journal UUID"},
    {0xE0, 4, Decode::Unsigned, "Journal inode"},
    {0xFE, 2, Decode::Unsigned, "Group descriptor size"},
    {0x108, 4, Decode::UnixTime, "Created"},
    {0x150, 4, Decode::Unsigned, "Block count (high)"},
    {0x154, 4, Decode::Unsigned, "Reserved blocks (high)"},
    {0x158, 4, Decode::Unsigned, "Free blocks (high)"},
    {0x15C, 2, Decode::Unsigned, "Minimum extra inode size"},
};

// One named bit of a flag word. FlagNames lists the names in table order and reports bits without
// an entry as unknown.
struct Flag {
    uint32_t bit;
    const char* name;
};
constexpr Flag COMPAT[] = {{0x1, "dir_prealloc"},   {0x2, "imagic_inodes"}, {0x4, "has_journal"},   {0x8, "ext_attr"},
                           {0x10, "resize_inode"},  {0x20, "dir_index"},    {0x40, "lazy_bg"},      {0x200, "sparse_super2"},
                           {0x400, "fast_commit"},  {0x800, "stable_inodes"}, {0x1000, "orphan_file"}};
// By the ext rules, a system that does not know one of these bits must not mount the volume at
// all.
constexpr Flag INCOMPAT[] = {{0x1, "compression"},  {0x2, "filetype"},   {0x4, "needs_recovery"}, {0x8, "journal_dev"},
                             {0x10, "meta_bg"},     {0x40, "extent"},    {0x80, "64bit"},         {0x100, "mmp"},
                             {0x200, "flex_bg"},    {0x400, "ea_inode"}, {0x1000, "dirdata"},     {0x2000, "metadata_csum_seed"},
                             {0x4000, "large_dir"}, {0x8000, "inline_data"}, {0x10000, "encrypt"}, {0x20000, "casefold"}};
// An unknown bit in this word still allows mounting, but only for reading.
constexpr Flag RO_COMPAT[] = {{0x1, "sparse_super"},   {0x2, "large_file"},     {0x8, "huge_file"},   {0x10, "uninit_bg"},
                              {0x20, "dir_nlink"},     {0x40, "extra_isize"},   {0x100, "quota"},     {0x200, "bigalloc"},
                              {0x400, "metadata_csum"}, {0x1000, "read-only"},  {0x2000, "project"},  {0x8000, "verity"},
                              {0x10000, "orphan_present"}};
constexpr Flag STATE[] = {{0x1, "clean"}, {0x2, "errors"}, {0x4, "orphans being recovered"}};

// Joins the names of the set bits with spaces: 46h against INCOMPAT gives "filetype needs_recovery
// extent". The text in none is returned only when the value is zero.
template <size_t N>
std::string FlagNames(uint64_t value, const Flag (&flags)[N], std::string none = "")
{
    std::string names;
    for (const Flag& f : flags)
        if ((value & f.bit) != 0) {
            names += names.empty() ? "" : " ";
            names += f.name;
            // Removing the named bits leaves just those without a name, which the line after the
            // loop prints in hex.
            value &= ~static_cast<uint64_t>(f.bit);
        }
    if (value != 0) names += (names.empty() ? "unknown " : " unknown ") + HexDigits(value, 8) + "h";
    return names.empty() ? none : names;
}

// The exFAT boot checksum over the volume's sectors 0 to 10, skipping the volume flags and the
// percent in use, as sector 11 repeats it.
bool ExfatChecksum(const StructurePlace& place, uint32_t& sum, uint32_t& stored)
{
    // Returns false as soon as a sector cannot be read; sum is then partial and stored is not set,
    // so the caller may use them only after true.
    std::array<uint8_t, shell::SECTOR_SIZE> sector{};
    sum = 0;
    for (SectorNumber s = 0; s < 11; ++s) {
        if (s == 0) std::copy(place.bytes.begin(), place.bytes.end(), sector.begin());
        else if (!ReadOther(place, place.sector + s, sector)) return false;
        for (size_t i = 0; i < sector.size(); ++i) {
            // These are bytes 6Ah, 6Bh and 70h of the boot sector. They change while the volume is
            // in use, and counting them would break the checksum each time. The same positions in
            // the other sectors do count.
            if (s == 0 && (i == 106 || i == 107 || i == 112)) continue;
            // Rotates the sum right by one bit, then adds the byte, wrapping at 32 bits: a sum of
            // 1 and a byte of 10h give 80000010h.
            sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + sector[i];
        }
    }
    if (!ReadOther(place, place.sector + 11, sector)) return false;
    // Sector 11 holds the same 32-bit value over and over, so the first copy is enough.
    stored = static_cast<uint32_t>(Le(Bytes(sector), 0, 4));
    return true;
}

// ext4's metadata checksum: CRC-32C (polynomial 82F63B78h) from ~0, without the final
// inversion, over the superblock's first 1020 bytes.
uint32_t Crc32cRaw(std::span<const uint8_t> bytes, uint32_t crc)
{
    // Built once, on the first call. The shifts go right because the polynomial is in its
    // reflected form: entry 128 is shifted down to 1 in seven steps, and the eighth makes it
    // 82F63B78h.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // As nothing is inverted at the end, the result can be passed back in as crc to continue over
    // the next piece of data. AddExtChecksum relies on this to join two sectors.
    for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Adds a row only when the superblock has the metadata_csum feature. The row shows the stored
// value, and a computed one that differs goes into the mark.
void AddExtChecksum(const StructurePlace& place, StructureReport& report)
{
    if ((Le(place.bytes, 0x64, 4) & 0x400) == 0) return;   // no metadata_csum
    std::array<uint8_t, shell::SECTOR_SIZE> second{};
    StructureField& f = AddCode(report, 0, 0, "Superblock checksum", 0, 8);
    if (!ReadOther(place, place.sector + 1, second)) {
        // Switches the row to text so that the 0 it was created with is not taken for a checksum.
        f.form = ValueForm::Text;
        f.text = "cannot be read";
        Mark(&f, "its second sector is unreadable");
        return;
    }
    // The inner call runs first, over the superblock's first sector, and its result seeds the
    // outer one. The second sector adds 1FCh bytes, so 512 + 508 = 1020 bytes are covered and the
    // stored checksum itself stays out.
    const uint32_t crc = Crc32cRaw(std::span<const uint8_t>(second.data(), 0x1FC), Crc32cRaw(place.bytes, 0xFFFFFFFFu));
    f.number = Le(Bytes(second), 0x1FC, 4);
    f.jump = place.sector + 1;
    if (crc == f.number) f.text = "matches";
    else Mark(&f, "computed " + HexDigits(crc, 8) + "h");
}

}  // namespace

// The name fills eight bytes and is padded with spaces; the comparison with five letters counts on
// AsciiText dropping the padding.
bool LooksLikeExfatBoot(const StructurePlace& place) { return AsciiText(place.bytes, 3, 8) == "EXFAT"; }

// Adds the raw rows first, then checks them in order of dependence: both shifts must be in range
// before a size or an address is computed from them, so a bad shift ends the reading there.
void ReadExfatBoot(const StructurePlace& place, StructureReport& report)
{
    const Bytes b = place.bytes;
    AddFields(report, b, EXFAT);
    if (AsciiText(b, 3, 8) != "EXFAT") Mark(FieldAt(report, 3), "should be \"EXFAT   \"");
    if (b[0] != 0xEB || b[1] != 0x76 || b[2] != 0x90) Mark(FieldAt(report, 0), "should be EB 76 90");
    // This range of 35h bytes is where FAT keeps its parameter block. Zeros there give a sector
    // size of 0, so ReadFatGeometry does not take the volume for FAT. Only the first set byte is
    // reported.
    for (size_t i = 0x0B; i < 0x40; ++i)
        if (b[i] != 0) {
            AddText(report, 0x0B, 0x35, "Must be zero", "not zero").problem = "byte " + std::to_string(i) + " set";
            report.fields.back().bad = true;
            break;
        }
    const unsigned bpsShift = b[0x6C], spcShift = b[0x6D];
    StructureField* bps = FieldAt(report, 0x6C);
    // Shifts of 9 to 12 are sectors of 512 to 4096 bytes. The byte can hold up to 255, and
    // shifting a 32-bit value that far is undefined, hence the return.
    if (bpsShift < 9 || bpsShift > 12) {
        Mark(bps, "should be 9 to 12");
        return;
    }
    bps->text = "= " + std::to_string(1u << bpsShift) + " bytes";
    StructureField* spc = FieldAt(report, 0x6D);
    // Both shifts together may reach 25, since 2^25 bytes are 32 MiB: with 512-byte sectors the
    // limit is 16. The subtraction cannot wrap because bpsShift is at most 12 by now.
    if (spcShift > 25 - bpsShift) {
        Mark(spc, "clusters over 32 MiB");
        return;
    }
    spc->text = "= " + std::to_string(1u << spcShift) + " sectors";
    // Target sectors per volume sector: 1 for 512-byte sectors, 8 for 4096.
    const uint64_t scale = (1u << bpsShift) / shell::SECTOR_SIZE;
    const uint64_t length = Le(b, 0x48, 8);
    const uint64_t room = place.targetSectors > place.sector ? static_cast<uint64_t>(place.targetSectors - place.sector) : 0;
    // Dividing the room instead of multiplying the length avoids an overflow when the 64-bit
    // length is garbage.
    if (length > room / scale) Mark(FieldAt(report, 0x48), "past the target's end");
    JumpOrMark(FieldAt(report, 0x50), place.sector, Le(b, 0x50, 4), scale, place.targetSectors);
    JumpOrMark(FieldAt(report, 0x58), place.sector, Le(b, 0x58, 4), scale, place.targetSectors);
    const uint64_t heap = Le(b, 0x58, 4), clusters = Le(b, 0x5C, 4), root = Le(b, 0x60, 4);
    StructureField* rootField = FieldAt(report, 0x60);
    // Clusters count from 2 at the heap's start. Root cluster 5 with a shift of 3 lies (5 - 2) * 8
    // = 24 sectors into the heap.
    if (root < 2 || root - 2 >= clusters) Mark(rootField, "outside the cluster heap");
    else JumpOrMark(rootField, place.sector, heap + ((root - 2) << spcShift), scale, place.targetSectors);
    // The count has 32 bits and the shift is at most 16, so the sum fits easily into 64 bits.
    if (heap + (clusters << spcShift) > length) Mark(FieldAt(report, 0x5C), "past the volume's end");
    const uint64_t revision = Le(b, 0x68, 2);
    // The high byte is the major number and the low byte the minor, padded to two digits: 0100h
    // becomes "1.00".
    FieldAt(report, 0x68)->text = std::to_string(revision >> 8) + "." + (revision % 256 < 10 ? "0" : "") + std::to_string(revision % 256);
    uint32_t sum = 0, stored = 0;
    StructureField& check = AddCode(report, 0, 0, "Boot checksum (sector 11)", 0, 8);
    if (!ExfatChecksum(place, sum, stored)) {
        check.form = ValueForm::Text;
        check.text = "cannot be read";
        Mark(&check, "sectors 1 to 11 unreadable");
    } else {
        // Here the row's number is the computed sum and the mark names the stored one, the other
        // way round from the ext checksum row.
        check.number = sum;
        check.jump = place.sector + 11;
        check.text = sum == stored ? "matches" : "";
        if (sum != stored) Mark(&check, "stored " + HexDigits(stored, 8) + "h");
    }
}

bool LooksLikeNtfsBoot(const StructurePlace& place) { return AsciiText(place.bytes, 3, 8) == "NTFS"; }

void ReadNtfsBoot(const StructurePlace& place, StructureReport& report)
{
    const Bytes b = place.bytes;
    AddFields(report, b, NTFS);
    if (AsciiText(b, 3, 8) != "NTFS") Mark(FieldAt(report, 3), "should be \"NTFS    \"");
    const uint64_t bps = Le(b, 0x0B, 2), spc = b[0x0D];
    // Checked first because the scale and the record sizes below are computed from the sector
    // size.
    if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) {
        Mark(FieldAt(report, 0x0B), "should be 512 to 4096, a power of two");
        return;
    }
    // Sectors per cluster above 80h are a power of two written as its negative exponent.
    const uint64_t clusterSectors = spc <= 0x80 ? spc : spc <= 0xF4 ? 0 : uint64_t{1} << (256 - spc);
    // Takes in a plain count such as 8 as well as the exponent form, where F8h is 2^8 = 256
    // sectors. Zero is refused too, since the count is a divisor below.
    if (clusterSectors == 0 || (clusterSectors & (clusterSectors - 1)) != 0) {
        Mark(FieldAt(report, 0x0D), "not a power of two");
        return;
    }
    const uint64_t scale = bps / shell::SECTOR_SIZE;
    const uint64_t total = Le(b, 0x28, 8);
    const uint64_t room = place.targetSectors > place.sector ? static_cast<uint64_t>(place.targetSectors - place.sector) : 0;
    if (total > room / scale) Mark(FieldAt(report, 0x28), "past the target's end");
    // The MFT and its mirror are handled alike. The cluster number is tested before it is
    // multiplied, so a garbage 64-bit value is marked instead of overflowing into a plausible
    // address.
    for (size_t at : {size_t{0x30}, size_t{0x38}}) {
        const uint64_t cluster = Le(b, at, 8);
        if (cluster > total / clusterSectors) Mark(FieldAt(report, at), "past the volume's end");
        else JumpOrMark(FieldAt(report, at), place.sector, cluster * clusterSectors, scale, place.targetSectors);
    }
    // A record of 2^n bytes is written as the negative byte -n.
    for (size_t at : {size_t{0x40}, size_t{0x44}}) {
        const uint8_t v = b[at];
        // Below 80h the byte counts clusters: 1 with 8 sectors of 512 bytes is 4096 bytes. F6h is
        // -10, so 2^10 = 1024 bytes whatever the cluster size. The lowest accepted exponent byte,
        // E1h, gives 2^31; a zero byte or one from 80h to E0h has no size.
        const uint64_t bytes = v < 0x80 ? v * clusterSectors * bps : v >= 0xE1 ? uint64_t{1} << (256 - v) : 0;
        FieldAt(report, at)->text = bytes == 0 ? "" : "= " + std::to_string(bytes) + " bytes";
        if (bytes == 0) Mark(FieldAt(report, at), "no size");
    }
}

bool LooksLikeExtSuperblock(const StructurePlace& place)
{
    // The magic is only two bytes and can turn up in other data by chance, so the block size and
    // the two per-group counts must be plausible as well.
    return Le(place.bytes, 0x38, 2) == 0xEF53 && Le(place.bytes, 0x18, 4) <= 6 && Le(place.bytes, 0x20, 4) != 0 &&
           Le(place.bytes, 0x28, 4) != 0;
}

void ReadExtSuperblock(const StructurePlace& place, StructureReport& report)
{
    const Bytes b = place.bytes;
    // Negative when the sector is 0 or 1. The raw fields are still shown then, but the code below
    // must not compute an address from it.
    const SectorNumber volume = place.sector - 2;   // the superblock is at byte 1024
    AddFields(report, b, EXT_SUPERBLOCK);
    const bool wide = (Le(b, 0x60, 4) & 0x80) != 0;   // 64bit: the high words count
    // Without the 64bit feature the high words have no meaning, so they are labelled here and left
    // out of the block count below.
    if (!wide)
        for (size_t at : {size_t{0x150}, size_t{0x154}, size_t{0x158}}) FieldAt(report, at)->text = "not used";
    // The text "not clean" is for a state of zero, where no bit at all is set.
    FieldAt(report, 0x3A)->text = FlagNames(Le(b, 0x3A, 2), STATE, "not clean");
    static constexpr const char* ERRORS[] = {"?", "continue", "remount read-only", "panic"};
    const uint64_t errors = Le(b, 0x3C, 2);
    // The test against the array's length has to stay in step with the table, as the value comes
    // straight from the disk.
    FieldAt(report, 0x3C)->text = errors < 4 ? ERRORS[errors] : "?";
    static constexpr const char* OSES[] = {"Linux", "Hurd", "Masix", "FreeBSD", "Lites"};
    const uint64_t os = Le(b, 0x48, 4);
    FieldAt(report, 0x48)->text = os < 5 ? OSES[os] : "?";
    FieldAt(report, 0x5C)->text = FlagNames(Le(b, 0x5C, 4), COMPAT);
    FieldAt(report, 0x60)->text = FlagNames(Le(b, 0x60, 4), INCOMPAT);
    FieldAt(report, 0x64)->text = FlagNames(Le(b, 0x64, 4), RO_COMPAT);

    const uint64_t logSize = Le(b, 0x18, 4);
    // The block size is 1024 << n, so 0 to 6 covers 1 KiB to 64 KiB. The return also keeps a large
    // value from reaching the shift, where 64 or more would be undefined.
    if (logSize > 6) {
        Mark(FieldAt(report, 0x18), "should be 0 to 6");
        return;
    }
    const uint64_t blockSize = uint64_t{1024} << logSize;
    AddNumber(report, 0x18, 0, "Block size", blockSize);
    // The high word supplies bits 32 to 63: low 0 and high 1 make 4294967296 blocks.
    const uint64_t blocks = Le(b, 0x04, 4) | (wide ? Le(b, 0x150, 4) << 32 : 0);
    StructureField& count = AddNumber(report, 0x04, 0, "Block count", blocks);
    const uint64_t scale = blockSize / shell::SECTOR_SIZE;
    // Zero for a volume that would start before the target or at or after its end, so any block
    // count above zero is then marked.
    const uint64_t room = place.targetSectors > volume && volume >= 0 ? static_cast<uint64_t>(place.targetSectors - volume) : 0;
    if (blocks > room / scale) Mark(&count, "past the target's end");
    const uint64_t perGroup = Le(b, 0x20, 4), first = Le(b, 0x14, 4);
    if (perGroup == 0) Mark(FieldAt(report, 0x20), "no blocks");
    else if (blocks > first) AddNumber(report, 0x20, 0, "Block groups", (blocks - first + perGroup - 1) / perGroup);
    // Needs only the sector after this one, not the volume's start, so it comes before the return
    // for a negative volume.
    AddExtChecksum(place, report);
    if (Le(b, 0x38, 2) != 0xEF53 || volume < 0) return;
    // The group descriptors follow the superblock's block.
    StructureField& gdt = AddNumber(report, 0x14, 0, "Group descriptors at block", first + 1);
    // The scale is in sectors per block here. With 1 KiB blocks the first data block is 1, so the
    // descriptors are at block 2, sector 4 of the volume; with 4 KiB blocks it is 0, and they are
    // at block 1, sector 8.
    JumpOrMark(&gdt, volume, first + 1, scale, place.targetSectors);
}

}  // namespace view::detail
