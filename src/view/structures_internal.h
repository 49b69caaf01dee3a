// What the structure readers share: the field tables they are made of, the decoding of a table
// into the lines of a report, the little-endian reads that never leave the sector, and the FAT
// geometry that the boot sector, the FSInfo sector and the directories all work from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "view/structures.h"

namespace view::detail {

using Bytes = std::span<const uint8_t, shell::SECTOR_SIZE>;
using shell::SectorNumber;

// How a table's field turns its bytes into a value.
enum class Decode : uint8_t {
    Unsigned,           // little-endian number
    Code,               // little-endian, shown in hexadecimal
    Raw,                // bytes in their order, in hexadecimal ("EB 3C 90")
    Ascii,              // blank-padded text
    Guid,               // mixed-endian GUID (GPT)
    Uuid,               // sixteen bytes in order (ext)
    Chs,                // cylinder/head/sector of a partition entry
    UnixTime,           // seconds since 1970, UTC
};

constexpr int64_t NO_CHECK = -1;

// One field of a structure: where it lies, how it reads, and the value it must have (or
// NO_CHECK).
struct FieldSpec {
    uint16_t offset;
    uint8_t length;
    Decode decode;
    const char* name;
    int64_t expect = NO_CHECK;
};

// The fields of a table, decoded and checked against their expected values, appended to the
// report. Offsets are relative to `base` (an entry inside the sector); names get `prefix`.
void AddFields(StructureReport& report, Bytes bytes, std::span<const FieldSpec> table, size_t base = 0,
               std::string_view prefix = {});

// A little-endian unsigned number of up to 8 bytes; bytes past the sector read as zero.
uint64_t Le(Bytes bytes, size_t offset, size_t length);

std::string GuidText(Bytes bytes, size_t offset);
std::string UuidText(Bytes bytes, size_t offset);
std::string AsciiText(Bytes bytes, size_t offset, size_t length);
std::string UnixTimeText(uint64_t seconds);
std::string HexDigits(uint64_t value, int digits);

// Lines that are not in a table: a value that follows from others, or one whose decoding needs
// more than a table.
StructureField& AddNumber(StructureReport& report, size_t offset, size_t length, std::string name, uint64_t value);
StructureField& AddCode(StructureReport& report, size_t offset, size_t length, std::string name, uint64_t value, int digits);
StructureField& AddText(StructureReport& report, size_t offset, size_t length, std::string name, std::string text);

// The line of the field at an offset (the first that starts there), or null.
StructureField* FieldAt(StructureReport& report, size_t offset);
void Mark(StructureField* field, std::string problem);
// A jump to base + value x scale when it stays inside the target, else a mark on the field.
void JumpOrMark(StructureField* field, SectorNumber base, uint64_t value, uint64_t scale, SectorNumber targetSectors);

// The place's sector through its source, or false; `sector` may be anything.
bool ReadOther(const StructurePlace& place, SectorNumber sector, std::span<uint8_t, shell::SECTOR_SIZE> out);

// A FAT boot sector's layout as its BIOS parameter block gives it, in its own sectors.
struct FatGeometry {
    bool valid = false;                 // the block passes every plausibility check
    int fatBits = 0;                    // 12, 16 or 32, by the cluster count
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0;
    uint64_t fatSectors = 0;
    uint64_t totalSectors = 0;
    uint64_t rootDirSectors = 0;
    uint64_t firstRootSector = 0;       // FAT12/16: the fixed root directory
    uint64_t firstDataSector = 0;
    uint64_t clusterCount = 0;
    uint32_t rootCluster = 0;           // FAT32
    uint64_t Scale() const { return bytesPerSector / shell::SECTOR_SIZE; }   // target sectors per own sector
    // The target sector of a cluster's first sector, given the volume's first sector; -1 for a
    // cluster outside the volume.
    SectorNumber ClusterSector(SectorNumber volume, uint64_t cluster) const;
};
FatGeometry ReadFatGeometry(Bytes bytes);

// The readers, one pair per structure: whether the sector looks like it, and its report.
bool LooksLikeMbr(const StructurePlace& place);
bool LooksLikeEbr(const StructurePlace& place);
bool LooksLikeGptHeader(const StructurePlace& place);
bool LooksLikeGptEntries(const StructurePlace& place);
bool LooksLikeFatBoot(const StructurePlace& place);
bool LooksLikeFsInfo(const StructurePlace& place);
bool LooksLikeFatDirectory(const StructurePlace& place);
bool LooksLikeExfatBoot(const StructurePlace& place);
bool LooksLikeNtfsBoot(const StructurePlace& place);
bool LooksLikeExtSuperblock(const StructurePlace& place);

void ReadMbr(const StructurePlace& place, StructureReport& report);
void ReadEbr(const StructurePlace& place, StructureReport& report);
void ReadGptHeader(const StructurePlace& place, StructureReport& report);
void ReadGptEntries(const StructurePlace& place, StructureReport& report);
void ReadFatBoot(const StructurePlace& place, StructureReport& report);
void ReadFsInfo(const StructurePlace& place, StructureReport& report);
void ReadFatDirectory(const StructurePlace& place, StructureReport& report);
void ReadExfatBoot(const StructurePlace& place, StructureReport& report);
void ReadNtfsBoot(const StructurePlace& place, StructureReport& report);
void ReadExtSuperblock(const StructurePlace& place, StructureReport& report);

// The partitions of a target's partition table (MBR, its extended chain, or GPT), as first
// sector and sector count, for finding the volume a sector lies in; at most `limit` of them.
struct PartitionSpan {
    SectorNumber first = 0;
    uint64_t count = 0;
};
std::vector<PartitionSpan> ListPartitions(const StructurePlace& place, size_t limit);

// The extended chain: the first sector of the extended partition that holds an EBR at `sector`,
// or -1 when no chain from the MBR reaches it.
SectorNumber ExtendedStartOf(const StructurePlace& place, SectorNumber sector);

}  // namespace view::detail
