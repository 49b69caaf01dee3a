// The partition tables: the master boot record and the extended boot records of its logical
// partitions, the GPT header (its CRCs computed, the primary against the backup) and the GPT
// partition entries.
//
//   MBR / EBR sector            GPT header (LBA 1, backup at the last LBA)
//   000-1B7 boot code           000 "EFI PART"   018 this LBA        048 entry array LBA
//   1B8 disk signature          008 revision     020 other LBA       050 entry count
//   1BE, 1CE, 1DE, 1EE entries  00C header size  028 first usable    054 entry size
//   1FE 55 AA                   010 header CRC   030 last usable     058 entry array CRC
//                                                038 disk GUID
#include <algorithm>
#include <array>

#include "view/structures_internal.h"

namespace view::detail {

namespace {

// The table's four 16-byte entries start here and end at 1FEh, right where the boot signature
// begins (1BEh + 4 x 16 = 1FEh).
constexpr size_t TABLE_AT = 0x1BE;
constexpr size_t ENTRY_SIZE = 16;

// The fields around the table are split in two because AddFields appends lines in order: ReadMbr
// adds the head, then the four entries, then the tail, so the report follows the sector's layout.
constexpr FieldSpec MBR_HEAD[] = {
    {0x1B8, 4, Decode::Code, "Disk signature"},
    {0x1BC, 2, Decode::Code, "Reserved"},
};
constexpr FieldSpec MBR_TAIL[] = {
    {0x1FE, 2, Decode::Code, "Boot signature", 0xAA55},
};

// One entry of the table, relative to its first byte.
constexpr FieldSpec PARTITION_ENTRY[] = {
    {0x0, 1, Decode::Code, "boot flag"},
    {0x1, 3, Decode::Chs, "first CHS"},
    {0x4, 1, Decode::Code, "type"},
    {0x5, 3, Decode::Chs, "last CHS"},
    {0x8, 4, Decode::Unsigned, "first sector"},
    {0xC, 4, Decode::Unsigned, "sector count"},
};

struct TypeName {
    uint8_t type;
    const char* name;
};
// For display only. What makes an entry a link in the extended chain is decided by IsExtended, so
// another extended type has to be added there as well.
constexpr TypeName MBR_TYPES[] = {
    {0x01, "FAT12"},           {0x04, "FAT16 <32M"},      {0x05, "Extended"},         {0x06, "FAT16"},
    {0x07, "NTFS/exFAT/HPFS"}, {0x0B, "FAT32"},           {0x0C, "FAT32 (LBA)"},      {0x0E, "FAT16 (LBA)"},
    {0x0F, "Extended (LBA)"},  {0x11, "Hidden FAT12"},    {0x14, "Hidden FAT16 <32M"}, {0x16, "Hidden FAT16"},
    {0x17, "Hidden NTFS"},     {0x1B, "Hidden FAT32"},    {0x1C, "Hidden FAT32 (LBA)"}, {0x1E, "Hidden FAT16 (LBA)"},
    {0x27, "Recovery"},        {0x82, "Linux swap"},      {0x83, "Linux"},            {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},       {0xA5, "FreeBSD"},         {0xA6, "OpenBSD"},          {0xA9, "NetBSD"},
    {0xDA, "Non-FS data"},     {0xEE, "GPT protective"},  {0xEF, "EFI system"},       {0xFD, "Linux RAID"},
};

// The result is a string literal or a pointer to one in the table, so callers may keep it without
// owning it.
const char* MbrTypeName(uint8_t type)
{
    for (const TypeName& t : MBR_TYPES)
        if (t.type == type) return t.name;
    return "unknown";
}

// The three types whose entry holds a chain of EBRs rather than a volume. The chain walks, the
// choice of base in AddPartitionEntries and ListPartitions all depend on this one test.
bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Empty means all sixteen bytes are zero. An entry with just a boot flag or a stale CHS counts as
// used and is then judged by its other fields. The entry at `at` must lie wholly inside the
// sector.
bool EntryEmpty(Bytes bytes, size_t at)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + ENTRY_SIZE), [](uint8_t b) { return b == 0; });
}

// A partition table's entries: boot flags 00h or 80h, and at least one entry in use.
bool TableLooksValid(Bytes bytes)
{
    // 55 AA on disk reads as AA55h little-endian. Volume boot sectors end in the same two bytes,
    // so the signature alone does not settle it and the entries are checked too.
    if (Le(bytes, 0x1FE, 2) != 0xAA55) return false;
    bool used = false;
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = TABLE_AT + i * ENTRY_SIZE;
        if (bytes[at] != 0x00 && bytes[at] != 0x80) return false;
        if (EntryEmpty(bytes, at)) continue;
        // A used entry needs a type and a first sector other than zero. Sector 0 of its base is
        // the table itself, so no partition can start there.
        if (bytes[at + 4] == 0 || Le(bytes, at + 8, 4) == 0) return false;
        used = true;
    }
    return used;
}

// The four entries. An entry's first sector counts from firstBase, except an EBR's link to the
// next EBR, which counts from linkBase.
void AddPartitionEntries(const StructurePlace& place, StructureReport& report, SectorNumber firstBase,
                         SectorNumber linkBase)
{
    // Entries are numbered by their slot, so an empty slot keeps its number: with slots 1 and 3 in
    // use the report shows Partition 1, an empty entry 2, then Partition 3.
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = TABLE_AT + i * ENTRY_SIZE;
        const std::string prefix = "Partition " + std::to_string(i + 1) + " ";
        if (EntryEmpty(place.bytes, at)) {
            AddText(report, at, ENTRY_SIZE, prefix + "entry", "empty");
            continue;
        }
        AddFields(report, place.bytes, PARTITION_ENTRY, at, prefix);
        const uint8_t flag = place.bytes[at];
        StructureField* flagField = FieldAt(report, at);
        flagField->text = flag == 0x80 ? "active" : "";
        // TableLooksValid refuses a sector with such a flag, so this mark and the one for type 0
        // below appear only when the reader runs on a sector that did not pass that test.
        if (flag != 0x00 && flag != 0x80) Mark(flagField, "should be 00h or 80h");
        const uint8_t type = place.bytes[at + 4];
        FieldAt(report, at + 4)->text = MbrTypeName(type);
        if (type == 0) Mark(FieldAt(report, at + 4), "empty type in a used entry");
        const uint64_t first = Le(place.bytes, at + 8, 4);
        const uint64_t count = Le(place.bytes, at + 12, 4);
        // In an MBR both bases are 0. In an EBR at sector 5000, inside an extended partition at
        // 2048, a logical partition's first sector 63 means 5063, while a link of 10000 means
        // 12048.
        const SectorNumber base = IsExtended(type) && linkBase >= 0 ? linkBase : firstBase;
        JumpOrMark(FieldAt(report, at + 8), base, first, 1, place.targetSectors);
        // This line shares its offset with the "first sector" field but is added after it, so
        // FieldAt, which returns the first match, still finds the table's field. The number shown
        // is relative to the base, as the entry's own is, while the jump set below is absolute.
        StructureField& last = AddNumber(report, at + 8, 0, prefix + "last sector", first + count - 1);
        // Ending exactly at the target's end is allowed: on a target of 1000 sectors, first 900
        // and count 100 sum to 1000, and the jump goes to sector 999.
        if (count == 0) Mark(&last, "no sectors");
        else if (static_cast<uint64_t>(base) + first + count > static_cast<uint64_t>(place.targetSectors))
            Mark(&last, "past the target's end");
        else last.jump = base + static_cast<SectorNumber>(first + count - 1);
        if (count == 0) Mark(FieldAt(report, at + 12), "no sectors");
    }
}

// Looks at the type byte of all four slots, since the EEh entry need not be the first one.
bool HasProtectiveEntry(Bytes bytes)
{
    for (size_t i = 0; i < 4; ++i)
        if (bytes[TABLE_AT + i * ENTRY_SIZE + 4] == 0xEE) return true;
    return false;
}

}  // namespace

// An MBR is recognised at sector 0 only; the same kind of table anywhere else has to be reached
// through the extended chain to count, as an EBR.
bool LooksLikeMbr(const StructurePlace& place) { return place.sector == 0 && TableLooksValid(place.bytes); }

bool LooksLikeEbr(const StructurePlace& place)
{
    // The test of the bytes at hand comes first, because ExtendedStartOf reads the MBR and
    // possibly many EBRs from the target.
    return place.sector != 0 && TableLooksValid(place.bytes) && ExtendedStartOf(place, place.sector) >= 0;
}

void ReadMbr(const StructurePlace& place, StructureReport& report)
{
    // Without a protective entry the title stays as the caller set it.
    if (HasProtectiveEntry(place.bytes)) report.title = "Protective MBR (a GPT disk)";
    AddFields(report, place.bytes, MBR_HEAD);
    AddPartitionEntries(place, report, 0, 0);
    AddFields(report, place.bytes, MBR_TAIL);
}

void ReadEbr(const StructurePlace& place, StructureReport& report)
{
    // The walk is repeated here because the link entry needs the extended partition's start as its
    // base. When no chain reaches this sector, the report says so and the link is counted from the
    // sector itself.
    const SectorNumber extended = ExtendedStartOf(place, place.sector);
    if (extended < 0)
        AddText(report, 0, 0, "Extended partition", "not reached from the MBR").problem = "no chain";
    else
        AddNumber(report, 0, 0, "Extended partition at", static_cast<uint64_t>(extended)).jump = extended;
    // The first entry counts from this EBR, the link to the next one from the extended partition.
    AddPartitionEntries(place, report, place.sector, extended >= 0 ? extended : place.sector);
    AddFields(report, place.bytes, MBR_TAIL);
}

// Finds the extended partition in the MBR, then follows the links from EBR to EBR until one of
// them is `sector`. Being reached from the MBR is what tells an EBR from a sector that merely
// resembles one.
SectorNumber ExtendedStartOf(const StructurePlace& place, SectorNumber sector)
{
    std::array<uint8_t, shell::SECTOR_SIZE> buffer{};
    if (!ReadOther(place, 0, buffer) || !TableLooksValid(Bytes(buffer))) return -1;
    SectorNumber extended = -1;
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = TABLE_AT + i * ENTRY_SIZE;
        // There is no break, so with several extended entries the last one is followed.
        // ListPartitions picks the same one, and the two should stay in step.
        if (IsExtended(buffer[at + 4])) extended = static_cast<SectorNumber>(Le(Bytes(buffer), at + 8, 4));
    }
    // Covers both no extended entry (-1) and one that starts at 0, which would lead back to the
    // MBR.
    if (extended <= 0) return -1;
    // Walk the chain; a loop or a chain longer than any real one ends the walk.
    SectorNumber ebr = extended;
    for (int steps = 0; steps < 256 && ebr > 0 && ebr < place.targetSectors; ++steps) {
        // Compared before the read, so the first EBR matches at once, and the sector asked about
        // is not itself read again.
        if (ebr == sector) return extended;
        if (!ReadOther(place, ebr, buffer) || Le(Bytes(buffer), 0x1FE, 2) != 0xAA55) return -1;
        const size_t link = TABLE_AT + ENTRY_SIZE;
        // The second entry is the link. Another type there, or a first sector of zero below, ends
        // the chain, and `sector` was not on it.
        if (!IsExtended(buffer[link + 4])) return -1;
        const uint64_t next = Le(Bytes(buffer), link + 8, 4);
        if (next == 0) return -1;
        // Links count from the start of the extended partition, not from the EBR that holds them:
        // extended at 2048 and a link of 10000 give 12048 from any EBR of the chain.
        ebr = extended + static_cast<SectorNumber>(next);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// GPT

namespace {

// Written as Le returns it: the first byte on disk, "E" (45h), is the lowest byte of the number.
constexpr uint64_t GPT_SIGNATURE = 0x5452415020494645ull;   // "EFI PART"
// The last field of the table below, the entry array CRC at 58h, ends at 5Ch = 92, so a shorter
// header could not hold all of them.
constexpr size_t GPT_HEADER_MIN = 92;
// The largest entry array whose CRC is computed: 64 times the usual 128 entries of 128 bytes.
constexpr uint64_t GPT_ARRAY_CHECKED_MAX = 64 * 128 * 128;

// Only the reserved field has a fixed expected value. The rest depend on the sector's place, the
// target's size or a computed CRC, so ReadGptHeader and CheckGptArray check them, finding each
// line by its offset here.
constexpr FieldSpec GPT_HEADER[] = {
    {0x00, 8, Decode::Ascii, "Signature"},
    {0x08, 4, Decode::Code, "Revision"},
    {0x0C, 4, Decode::Unsigned, "Header size"},
    {0x10, 4, Decode::Code, "Header CRC32"},
    {0x14, 4, Decode::Code, "Reserved", 0},
    {0x18, 8, Decode::Unsigned, "This header's LBA"},
    {0x20, 8, Decode::Unsigned, "Other header's LBA"},
    {0x28, 8, Decode::Unsigned, "First usable LBA"},
    {0x30, 8, Decode::Unsigned, "Last usable LBA"},
    {0x38, 16, Decode::Guid, "Disk GUID"},
    {0x48, 8, Decode::Unsigned, "Entry array LBA"},
    {0x50, 4, Decode::Unsigned, "Entry count"},
    {0x54, 4, Decode::Unsigned, "Entry size"},
    {0x58, 4, Decode::Code, "Entry array CRC32"},
};

// Offsets are relative to the entry. The name at 38h is left out because no Decode value covers
// UTF-16; ReadGptEntries decodes it by hand.
constexpr FieldSpec GPT_ENTRY[] = {
    {0x00, 16, Decode::Guid, "type"},
    {0x10, 16, Decode::Guid, "unique GUID"},
    {0x20, 8, Decode::Unsigned, "first LBA"},
    {0x28, 8, Decode::Unsigned, "last LBA"},
    {0x30, 8, Decode::Code, "attributes"},
};

struct GuidName {
    const char* guid;
    const char* name;
};
// Compared as text with the decoded type field, so a new GUID must be written in exactly the form
// that AddFields gives a Guid field.
constexpr GuidName GPT_TYPES[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Reserved"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Recovery"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "HFS+"},
};

const char* GptTypeName(const std::string& guid)
{
    for (const GuidName& t : GPT_TYPES)
        if (guid == t.guid) return t.name;
    return "unknown";
}

// What a header says about its entry array: where it starts, its entries and their size, its
// bytes (count x size, below 2^64 for any two 32-bit fields), and whether it can be right.
struct GptArray {
    SectorNumber lba = 0;
    uint64_t count = 0, entrySize = 0, bytes = 0;
    bool sizeValid = false;             // 128 x a power of two
    bool inTarget = false;              // every sector of the array lies on the target
};

GptArray ArrayOf(Bytes header, SectorNumber targetSectors)
{
    GptArray a;
    // An LBA too big for the signed SectorNumber is cut to INT64_MAX. It then fails the inTarget
    // test instead of turning negative and passing for a small one.
    a.lba = static_cast<SectorNumber>(std::min<uint64_t>(Le(header, 0x48, 8), INT64_MAX));
    a.count = Le(header, 0x50, 4);
    a.entrySize = Le(header, 0x54, 4);
    // A power of two shares no bit with itself minus one: 128 (80h & 7Fh) gives 0, while 192 (C0h
    // & BFh) gives 80h and is refused. From 128 up, powers of two are exactly 128 x a power of
    // two.
    a.sizeValid = a.entrySize >= 128 && (a.entrySize & (a.entrySize - 1)) == 0;
    a.bytes = a.count * a.entrySize;   // both below 2^32: no wrap
    // Rounded up, so a partly filled last sector counts: 128 entries of 128 bytes take 32 sectors,
    // 5 entries (640 bytes) take 2.
    const uint64_t sectors = (a.bytes + shell::SECTOR_SIZE - 1) / shell::SECTOR_SIZE;
    // The room left is found by subtracting, after lba is known to be below targetSectors, so
    // neither side can overflow. An empty array takes 0 sectors and can pass, which is why
    // CheckGptArray tests the count separately.
    a.inTarget = a.lba > 0 && a.lba < targetSectors &&
                 sectors <= static_cast<uint64_t>(targetSectors - a.lba);
    return a;
}

// The CRC covers the header with its own CRC field taken as zero, so it is computed on a copy with
// bytes 10h to 13h cleared. The caller must have checked that size is at most one sector; both
// callers do.
uint32_t HeaderCrc(Bytes header, size_t size)
{
    std::array<uint8_t, shell::SECTOR_SIZE> copy{};
    std::copy(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size), copy.begin());
    std::fill(copy.begin() + 0x10, copy.begin() + 0x14, 0);
    return Crc32(std::span<const uint8_t>(copy.data(), size));
}

bool HeaderValid(Bytes header)
{
    const uint64_t size = Le(header, 0x0C, 4);
    // The order matters: the size is bounded before HeaderCrc uses it as the length of its copy.
    return Le(header, 0, 8) == GPT_SIGNATURE && size >= GPT_HEADER_MIN && size <= shell::SECTOR_SIZE &&
           HeaderCrc(header, size) == Le(header, 0x10, 4);
}

// The entry array's CRC, read sector by sector through the source; false when it is not there
// to be read.
bool ArrayCrc(const StructurePlace& place, const GptArray& a, uint32_t& crc)
{
    // The limit is 1 MiB, or 2048 sector reads, so a header with a huge entry count cannot stall
    // the display.
    if (!a.inTarget || a.bytes > GPT_ARRAY_CHECKED_MAX) return false;
    std::array<uint8_t, shell::SECTOR_SIZE> buffer{};
    crc = 0;
    for (uint64_t done = 0; done < a.bytes; done += shell::SECTOR_SIZE) {
        if (!ReadOther(place, a.lba + static_cast<SectorNumber>(done / shell::SECTOR_SIZE), buffer)) return false;
        // The CRC covers the array's exact bytes, not whole sectors: 5 entries of 128 bytes give
        // 512 bytes from the first sector and 128 from the second.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(shell::SECTOR_SIZE, a.bytes - done));
        // Each call continues from the previous result, starting at 0. After a failed read crc
        // holds a partial value, so it counts only when the function returns true.
        crc = Crc32(std::span<const uint8_t>(buffer.data(), n), crc);
    }
    return true;
}

// The other header (the backup of a primary, or the primary of a backup) against this one.
std::string CompareOtherHeader(const StructurePlace& place, Bytes self, SectorNumber other)
{
    // Returns the first thing found wrong, or an empty string when the two headers agree. The
    // checks run from coarse to fine, so a sector that holds no header is not reported as a list
    // of differing fields.
    std::array<uint8_t, shell::SECTOR_SIZE> buffer{};
    if (!ReadOther(place, other, buffer)) return "cannot be read";
    const Bytes them(buffer);
    if (Le(them, 0, 8) != GPT_SIGNATURE) return "no GPT header there";
    if (!HeaderValid(them)) return "its header CRC32 is wrong";
    // Each header names the other's LBA, so the one found must name the sector on display.
    if (Le(them, 0x20, 8) != static_cast<uint64_t>(place.sector)) return "it does not point back here";
    struct Same {
        size_t offset, length;
        const char* what;
    };
    // The fields that must be equal in both copies. Left out are those that rightly differ: each
    // header's own LBA, the other's LBA, the entry array LBA, since each header has its own copy
    // of the array, and the header CRC that covers them.
    static constexpr Same SAME[] = {{0x28, 8, "first usable LBA"}, {0x30, 8, "last usable LBA"}, {0x38, 16, "disk GUID"},
                                    {0x50, 4, "entry count"},     {0x54, 4, "entry size"},     {0x58, 4, "entry array CRC32"}};
    for (const Same& s : SAME)
        if (!std::equal(self.begin() + static_cast<std::ptrdiff_t>(s.offset),
                        self.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length),
                        them.begin() + static_cast<std::ptrdiff_t>(s.offset)))
            return std::string("its ") + s.what + " differs";
    return "";
}

// Needs the header's lines already in the report, since it looks them up by offset and marks them.
void CheckGptArray(const StructurePlace& place, StructureReport& report, const GptArray& a)
{
    JumpOrMark(FieldAt(report, 0x48), 0, static_cast<uint64_t>(a.lba), 1, place.targetSectors);
    // Sector 0 is the MBR and sector 1 the primary header, so 2 is the lowest LBA an array can
    // have.
    if (a.lba < 2) Mark(FieldAt(report, 0x48), "inside the MBR or the header");
    if (!a.sizeValid) Mark(FieldAt(report, 0x54), "not 128 x a power of two");
    if (a.count == 0) Mark(FieldAt(report, 0x50), "no entries");
    else if (!a.inTarget) Mark(FieldAt(report, 0x50), "the array runs past the target's end");
    StructureField* crcField = FieldAt(report, 0x58);
    uint32_t crc = 0;
    // ArrayCrc would refuse such an array too, but the report could then not tell one that is too
    // large from one that cannot be read.
    if (a.count != 0 && a.sizeValid && a.inTarget && a.bytes > GPT_ARRAY_CHECKED_MAX)
        Mark(crcField, "array too large to check");
    else if (a.count != 0 && a.sizeValid && ArrayCrc(place, a, crc)) {
        if (crc != Le(place.bytes, 0x58, 4)) Mark(crcField, "computed " + HexDigits(crc, 8) + "h");
        else crcField->text = "matches";
    } else
        Mark(crcField, "not computed");
}

}  // namespace

// The signature is enough here, unlike in HeaderValid: a damaged header should still be shown as
// one, with its errors marked.
bool LooksLikeGptHeader(const StructurePlace& place) { return Le(place.bytes, 0, 8) == GPT_SIGNATURE; }

void ReadGptHeader(const StructurePlace& place, StructureReport& report)
{
    const Bytes b = place.bytes;
    const bool primary = place.sector == 1;
    report.title = primary ? "GPT header (primary)" : "GPT header";
    AddFields(report, b, GPT_HEADER);
    if (Le(b, 0, 8) != GPT_SIGNATURE) Mark(FieldAt(report, 0), "should be \"EFI PART\"");

    const uint64_t size = Le(b, 0x0C, 4);
    StructureField* crcField = FieldAt(report, 0x10);
    // HeaderCrc copies `size` bytes, so it is called only when the size is in range. For the usual
    // 92 it covers bytes 00h to 5Bh.
    if (size < GPT_HEADER_MIN || size > shell::SECTOR_SIZE) {
        Mark(FieldAt(report, 0x0C), "should be 92 to 512");
        Mark(crcField, "not computed");
    } else {
        const uint32_t crc = HeaderCrc(b, size);
        if (crc != Le(b, 0x10, 4)) Mark(crcField, "computed " + HexDigits(crc, 8) + "h");
        else crcField->text = "matches";
    }

    // A header copied to another sector fails here even though its CRC still matches.
    if (Le(b, 0x18, 8) != static_cast<uint64_t>(place.sector)) Mark(FieldAt(report, 0x18), "not this sector");
    const uint64_t other = Le(b, 0x20, 8);
    JumpOrMark(FieldAt(report, 0x20), 0, other, 1, place.targetSectors);
    JumpOrMark(FieldAt(report, 0x28), 0, Le(b, 0x28, 8), 1, place.targetSectors);
    JumpOrMark(FieldAt(report, 0x30), 0, Le(b, 0x30, 8), 1, place.targetSectors);
    if (Le(b, 0x28, 8) > Le(b, 0x30, 8)) Mark(FieldAt(report, 0x30), "before the first usable LBA");
    CheckGptArray(place, report, ArrayOf(b, place.targetSectors));

    StructureField& against = AddText(report, 0x20, 0, primary ? "Backup header" : "Other header", "");
    // The jump set by JumpOrMark above tells whether the other header's LBA lies on the target, so
    // that call must come first. FieldAt finds the table's field and not the line just added at
    // the same offset, because the table's came earlier.
    if (FieldAt(report, 0x20)->jump >= 0) {
        against.jump = FieldAt(report, 0x20)->jump;
        const std::string why = CompareOtherHeader(place, b, against.jump);
        against.text = why.empty() ? "agrees" : "disagrees";
        if (!why.empty()) Mark(&against, why);
    } else {
        against.text = "not there";
        Mark(&against, "past the target's end");
    }
}

// The header whose entry array holds the place's sector: the primary's at LBA 1, else the
// backup at the last sector.
bool FindGptArray(const StructurePlace& place, GptArray& found)
{
    std::array<uint8_t, shell::SECTOR_SIZE> header{};
    // The backup header sits in the target's last sector, so its array can still be identified
    // when the primary is damaged, and a sector of the backup array is found although the
    // primary's array does not cover it.
    for (SectorNumber at : {SectorNumber{1}, place.targetSectors - 1}) {
        if (at == place.sector || !ReadOther(place, at, header) || !HeaderValid(Bytes(header))) continue;
        const GptArray a = ArrayOf(Bytes(header), place.targetSectors);
        // The entry reader works within one sector, so an array whose entries are larger than a
        // sector is passed over.
        if (!a.sizeValid || a.entrySize > shell::SECTOR_SIZE) continue;
        const uint64_t sectors = (a.bytes + shell::SECTOR_SIZE - 1) / shell::SECTOR_SIZE;
        // With the array at LBA 2 and 32 sectors long, sectors 2 to 33 match. The subtraction is
        // made only once the sector is known not to lie before the array.
        if (place.sector >= a.lba && static_cast<uint64_t>(place.sector - a.lba) < sectors) {
            found = a;
            return true;
        }
    }
    return false;
}

bool LooksLikeGptEntries(const StructurePlace& place)
{
    GptArray a;
    return FindGptArray(place, a);
}

void ReadGptEntries(const StructurePlace& place, StructureReport& report)
{
    GptArray a;
    // The fallback when no header claims the sector: four entries of 128 bytes, numbered from 1.
    uint64_t firstIndex = 0, entries = shell::SECTOR_SIZE / 128, size = 128;
    if (FindGptArray(place, a)) {
        size = a.entrySize;
        // With the array at LBA 2 and 128-byte entries, sector 5 begins with index 3 x 512 / 128 =
        // 12, shown as Entry 13.
        firstIndex = static_cast<uint64_t>(place.sector - a.lba) * shell::SECTOR_SIZE / size;
        // Stops at the header's count when the array ends inside the sector: of 5 entries the
        // second sector holds index 4 only, so min(4, 5 - 4) = 1. FindGptArray matched the sector
        // within the array, so firstIndex is below the count.
        entries = std::min<uint64_t>(shell::SECTOR_SIZE / size, a.count - firstIndex);
    } else
        AddText(report, 0, 0, "Entry array", "no GPT header names this sector").problem = "128-byte entries assumed";
    for (uint64_t i = 0; i < entries; ++i) {
        const size_t at = static_cast<size_t>(i * size);
        const std::string prefix = "Entry " + std::to_string(firstIndex + i + 1) + " ";
        // A zero type GUID alone makes an entry unused; whatever remains in its other bytes is not
        // shown.
        if (std::all_of(place.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        place.bytes.begin() + static_cast<std::ptrdiff_t>(at + 16), [](uint8_t c) { return c == 0; })) {
            AddText(report, at, 16, prefix + "type", "unused");
            continue;
        }
        AddFields(report, place.bytes, GPT_ENTRY, at, prefix);
        AddText(report, at, 16, prefix + "type name", GptTypeName(FieldAt(report, at)->text));
        const uint64_t first = Le(place.bytes, at + 0x20, 8), last = Le(place.bytes, at + 0x28, 8);
        JumpOrMark(FieldAt(report, at + 0x20), 0, first, 1, place.targetSectors);
        JumpOrMark(FieldAt(report, at + 0x28), 0, last, 1, place.targetSectors);
        if (last < first) Mark(FieldAt(report, at + 0x28), "before the first LBA");
        const uint64_t attributes = Le(place.bytes, at + 0x30, 8);
        std::string bits;
        if (attributes & 1) bits += " required";
        if (attributes & 2) bits += " no-block-io";
        if (attributes & 4) bits += " legacy-boot";
        // Each name is added with a leading blank and substr drops the first: attributes 5 give
        // "required legacy-boot". Bits beyond these three are not named.
        FieldAt(report, at + 0x30)->text = bits.empty() ? "" : bits.substr(1);
        // The name: UTF-16LE, up to 36 units, ending at the first zero; units beyond ASCII as "?".
        std::string name;
        for (size_t k = 0; k < 36; ++k) {
            // 36 units of 2 bytes from 38h end at 80h, which exactly fills the smallest entry of
            // 128 bytes.
            const uint64_t unit = Le(place.bytes, at + 0x38 + 2 * k, 2);
            if (unit == 0) break;
            name += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
        }
        AddText(report, at + 0x38, 72, prefix + "name", "\"" + name + "\"");
    }
}

// Gathers the MBR's own partitions first, then either the GPT's or the logical ones of the
// extended chain. Without a plausible MBR the list is empty; a read that fails later leaves what
// was found so far.
std::vector<PartitionSpan> ListPartitions(const StructurePlace& place, size_t limit)
{
    std::vector<PartitionSpan> spans;
    std::array<uint8_t, shell::SECTOR_SIZE> buffer{};
    if (!ReadOther(place, 0, buffer) || !TableLooksValid(Bytes(buffer))) return spans;
    const Bytes mbr(buffer);
    SectorNumber extended = -1;
    for (size_t i = 0; i < 4 && spans.size() < limit; ++i) {
        const size_t at = TABLE_AT + i * ENTRY_SIZE;
        const uint8_t type = mbr[at + 4];
        if (type == 0) continue;
        // The extended partition is a container and not a volume, so it is remembered for the walk
        // below and not listed. The protective entry is left out too, as it merely covers the GPT.
        if (IsExtended(type)) extended = static_cast<SectorNumber>(Le(mbr, at + 8, 4));
        else if (type != 0xEE) spans.push_back({static_cast<SectorNumber>(Le(mbr, at + 8, 4)), Le(mbr, at + 12, 4)});
    }
    // `mbr` is a view of `buffer`, which the read of sector 1 overwrites, so the protective entry
    // must be looked for first. If the header is not valid, control goes on to the extended chain.
    if (HasProtectiveEntry(mbr) && ReadOther(place, 1, buffer) && HeaderValid(Bytes(buffer))) {
        const GptArray a = ArrayOf(Bytes(buffer), place.targetSectors);
        // Entries of at most one sector, with a size that is a power of two, never straddle two
        // sectors, which the loop below relies on.
        if (!a.sizeValid || !a.inTarget || a.entrySize > shell::SECTOR_SIZE || a.bytes > GPT_ARRAY_CHECKED_MAX)
            return spans;
        for (uint64_t i = 0; i < a.count && spans.size() < limit; ++i) {
            const uint64_t byte = i * a.entrySize;
            // A sector is read only when an entry starts it: with 128-byte entries at index 0, 4,
            // 8 and so on. This must stay ahead of the skip of unused entries, or the entries
            // after a skipped one would be taken from the previous sector.
            if (byte % shell::SECTOR_SIZE == 0 && !ReadOther(place, a.lba + static_cast<SectorNumber>(byte / shell::SECTOR_SIZE), buffer)) break;
            const Bytes e(buffer);
            const size_t at = static_cast<size_t>(byte % shell::SECTOR_SIZE);
            const uint64_t first = Le(e, at + 0x20, 8), last = Le(e, at + 0x28, 8);
            if (Le(e, at, 8) == 0 && Le(e, at + 8, 8) == 0) continue;
            // The last LBA is inclusive: 2048 to 4095 is 2048 sectors. Entries that end before
            // they start or begin past the target are dropped.
            if (first <= last && first < static_cast<uint64_t>(place.targetSectors))
                spans.push_back({static_cast<SectorNumber>(first), last - first + 1});
        }
        return spans;
    }
    // The logical partitions, along the extended chain.
    SectorNumber ebr = extended;
    // With no extended partition ebr is -1 and the loop does not run. The 256 steps end a chain
    // that loops back on itself, as in ExtendedStartOf.
    for (int steps = 0; steps < 256 && ebr > 0 && ebr < place.targetSectors && spans.size() < limit; ++steps) {
        if (!ReadOther(place, ebr, buffer) || Le(Bytes(buffer), 0x1FE, 2) != 0xAA55) break;
        const Bytes b(buffer);
        // The logical partition counts from its own EBR, while the link below counts from the
        // extended partition. An EBR whose first entry is empty adds nothing, but its link is
        // still followed.
        if (b[TABLE_AT + 4] != 0) spans.push_back({ebr + static_cast<SectorNumber>(Le(b, TABLE_AT + 8, 4)), Le(b, TABLE_AT + 12, 4)});
        const uint64_t next = Le(b, TABLE_AT + ENTRY_SIZE + 8, 4);
        if (!IsExtended(b[TABLE_AT + ENTRY_SIZE + 4]) || next == 0) break;
        ebr = extended + static_cast<SectorNumber>(next);
    }
    return spans;
}

}  // namespace view::detail
