// Picker patterns: any pattern never fails, and the search ends within the directory's few names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300) return 0;
    static const std::string dir = [] {
        const uint8_t none = 0;
        const std::string one = fuzz::Scratch("DISK.IMG", &none, 0);
        fuzz::Scratch("readme", &none, 0);
        fuzz::Scratch("a.b.c", &none, 0);
        fuzz::Scratch("NOEXT", &none, 0);
        return one.substr(0, one.find_last_of('/'));
    }();
    fuzz::Fresh();
    std::string pattern(reinterpret_cast<const char*>(data), size);
    // Only patterns of the one directory: no separator (either slash), no drive.
    if (pattern.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) return 0;
    platform::FindData found;
    int seen = 0;
    for (auto e = platform::FindFirst(dir + "/" + pattern, 0x10, found); e == platform::DosError::None;
         e = platform::FindNext(found)) {
        if (++seen > 100) std::abort();
    }
    return 0;
}
