// The structure readers: what a sector holds (a partition table, a GPT header or its entries, a
// boot sector, a FAT directory, a superblock), field by field, as plain records. They draw
// nothing and trust no count or offset in the data: every field lies inside the sector, every
// other sector they look at comes through a SectorSource that keeps to the target.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "state/state.h"

namespace view {

enum class Structure : uint8_t {
    None,
    Mbr,                // master boot record (also a protective one)
    Ebr,                // extended boot record of a logical partition
    GptHeader,
    GptEntries,
    FatBoot,            // FAT12, FAT16 or FAT32 boot sector with its BIOS parameter block
    FatFsInfo,
    FatDirectory,
    ExfatBoot,
    NtfsBoot,
    ExtSuperblock,      // ext2, ext3, ext4
};
constexpr int STRUCTURE_COUNT = 11;

// How a value is shown: a number in the current base, a code (always hexadecimal, `digits`
// wide, followed by "h"), or a text.
enum class ValueForm : uint8_t { Number, Code, Text };

struct StructureField {
    uint16_t offset = 0;                // the field's first byte in the sector
    uint16_t length = 0;                // its bytes; 0 for a value that follows from others
    std::string name;
    ValueForm form = ValueForm::Text;
    uint64_t number = 0;                // Number and Code
    uint8_t digits = 0;                 // Code: hexadecimal digits
    std::string text;                   // Text: the value; after a number or code: its meaning
    bool bad = false;                   // the value fails its check
    std::string problem;                // why, in a few words ("stored 1A2B3C4Dh")
    shell::SectorNumber jump = -1;      // the sector of the target the field names, or -1
};

struct StructureReport {
    Structure kind = Structure::None;
    std::string title;
    std::vector<StructureField> fields;
};

// Reads one sector of the target into the buffer; false when it lies outside the target or
// cannot be read.
using SectorSource = std::function<bool(shell::SectorNumber, std::span<uint8_t, shell::SECTOR_SIZE>)>;

inline constexpr shell::SectorBuffer NO_SECTOR{};

struct StructurePlace {
    std::span<const uint8_t, shell::SECTOR_SIZE> bytes{NO_SECTOR};   // the shown sector (zeros past its end)
    shell::SectorNumber sector = 0;                         // its number in the target
    shell::SectorNumber targetSectors = 0;                  // the target's length in sectors
    const SectorSource* source = nullptr;                   // null: nothing beyond the sector
    shell::SectorNumber volumeHint = -1;   // the first sector of a file system it is known to lie in
};

// The structure the sector most likely holds, by its signatures and its place on the target.
Structure GuessStructure(const StructurePlace& place);
// The sector read as the given structure (also one it does not look like: then the checks fail).
StructureReport ReadStructure(Structure kind, const StructurePlace& place);
const char* StructureName(Structure kind);

// The first sector of a FAT file system that holds the place's sector, found from the hint, the
// target's first sector or its partitions; -1 when there is none.
shell::SectorNumber FindFatVolume(const StructurePlace& place);

// The CRC-32 of GPT headers and entry arrays (reflected, polynomial EDB88320h). Pass the result
// of one call as `crc` to the next to go on over more bytes.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace view
