// The program file's tail: any bytes at the end of the program file load as the shipped
// settings or as a valid stored record, never anything in between.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    const std::string path = fuzz::Scratch("quibex", data, size);
    fuzz::Fresh({{"QUIBEX", path}});
    const shell::ConfigBlock shipped = shell::configBlock;
    config::LoadProgramSettings();
    config::ProgramTail tail{};
    const bool whole = size >= tail.size();
    if (whole) std::copy(data + size - tail.size(), data + size, tail.begin());
    // A file that is no program file leaves the shipped settings.
    if ((!whole || !config::IsValidTail(tail)) &&
        std::memcmp(&shell::configBlock, &shipped, sizeof shipped) != 0)
        std::abort();
    return 0;
}
