// The tail of the program file as the build appends it, the settings record inside it, and the
// start-up read of the settings from the program's own file.
#include <algorithm>
#include <cstring>

#include "config/internal.h"

namespace config {

namespace {

using shell::COLOR_ROLE_COUNT;

//   tail offset   0        1 .. 38        39 .. 58          59 .. 149
//                26h    CONFIG_MARKER   the record (20)   the data after it
constexpr size_t MARKER_AT = 1;
constexpr size_t RECORD_AT = static_cast<size_t>(TAIL_SIZE - CONFIG_TAIL_SIZE);   // 39

// The data after the block: what a person reading the end of the file is told. Its first four
// bytes are the record's bytes 16 to 19; the rest of the 95 bytes are zero.
constexpr std::string_view TRAILER = "Quibex 7.20";

}  // namespace

ProgramTail ShippedTail()
{
    static_assert(CONFIG_MARKER.size() == 38 && RECORD_AT == MARKER_AT + 38);
    static_assert(TRAILER.size() <= static_cast<size_t>(TAIL_SIZE) - RECORD_AT - 16);
    ProgramTail tail{};
    tail[0] = static_cast<uint8_t>(CONFIG_MARKER.size());
    std::memcpy(tail.data() + MARKER_AT, CONFIG_MARKER.data(), CONFIG_MARKER.size());
    const ConfigRecord record = RecordOfBlock(shell::ConfigBlock{});
    std::copy(record.begin(), record.begin() + 16, tail.begin() + RECORD_AT);
    std::memcpy(tail.data() + RECORD_AT + 16, TRAILER.data(), TRAILER.size());
    return tail;
}

bool IsValidTail(const ProgramTail& tail)
{
    return std::memcmp(tail.data() + MARKER_AT, CONFIG_MARKER.data(), CONFIG_MARKER.size()) == 0;
}

ConfigRecord RecordOfTail(const ProgramTail& tail)
{
    ConfigRecord record{};
    std::copy(tail.begin() + RECORD_AT, tail.begin() + RECORD_AT + RECORD_SIZE, record.begin());
    return record;
}

shell::ConfigBlock BlockOfRecord(const ConfigRecord& record)
{
    shell::ConfigBlock block;
    block.confirmWrites = record[0];
    block.exitWithoutConfirm = record[1];
    block.hexValues = record[2];
    block.internationalChars = record[3];
    block.reserved = record[RESERVED_BYTE];
    block.colors[0] = 0;
    for (int k = 1; k <= COLOR_ROLE_COUNT; ++k)
        block.colors[static_cast<size_t>(k)] = record[RESERVED_BYTE + static_cast<size_t>(k)];
    return block;
}

ConfigRecord RecordOfBlock(const shell::ConfigBlock& block)
{
    ConfigRecord record{};
    record[0] = block.confirmWrites;
    record[1] = block.exitWithoutConfirm;
    record[2] = block.hexValues;
    record[3] = block.internationalChars;
    record[RESERVED_BYTE] = block.reserved;
    for (int k = 1; k <= COLOR_ROLE_COUNT; ++k)
        record[RESERVED_BYTE + static_cast<size_t>(k)] = block.colors[static_cast<size_t>(k)];
    return record;
}

// The running program's settings are the ones in its file, as if they had been loaded with it.
// A file that cannot be read, or does not end with the tail, leaves the shipped settings.
void LoadProgramSettings()
{
    shell::LoadConfigBlock();
    const std::string name = platform::ProgramPath();
    if (name.empty()) return;
    platform::FileHandle handle = platform::NO_HANDLE;
    if (platform::OpenFile(name, platform::OpenMode::Read, handle) != platform::DosError::None) return;
    int64_t size = 0, position = 0;
    ProgramTail tail{};
    uint32_t done = 0;
    const bool read = platform::FileSize(handle, size) == platform::DosError::None && size >= TAIL_SIZE &&
                      platform::SeekFile(handle, size - TAIL_SIZE, platform::SeekOrigin::Start, position) ==
                          platform::DosError::None &&
                      platform::ReadFile(handle, tail.data(), static_cast<uint32_t>(tail.size()), done) ==
                          platform::DosError::None &&
                      done == tail.size();
    platform::CloseFile(handle);
    if (read && IsValidTail(tail)) shell::configBlock = BlockOfRecord(RecordOfTail(tail));
}

}  // namespace config
