// Typed numbers in both bases: the parse never fails on any text, a text too large is never
// taken as a value, and a plain run of digits reads as its value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tui/tui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64) return 0;
    const bool hex = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int32_t value = tui::ParseNumber(text, hex);
    const bool tooLarge = tui::NumberTooLarge(text, hex);
    if (tui::ParseNumber(text, hex) != value) std::abort();
    bool digits = !text.empty() && text.size() <= (hex ? 7u : 9u);
    for (char c : text)
        digits = digits && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : c >= '0' && c <= '9');
    if (digits) {
        if (tooLarge) std::abort();
        if (value != static_cast<int32_t>(std::strtol(text.c_str(), nullptr, hex ? 16 : 10))) std::abort();
    }
    return 0;
}
