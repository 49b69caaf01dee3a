// Typed numbers in both bases: the parse never fails on any text and gives the same each time,
// and a plain run of digits reads as its 64-bit value, or is too large exactly when it does not
// fit (more than sixteen hexadecimal digits after the leading zeros, a decimal value past the
// signed range).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tui/tui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64) return 0;
    const bool hex = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t value = tui::ParseNumber(text, hex);
    const bool tooLarge = tui::NumberTooLarge(text, hex);
    if (tui::ParseNumber(text, hex) != value) std::abort();
    bool digits = !text.empty();
    for (char c : text)
        digits = digits && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : c >= '0' && c <= '9');
    if (!digits) return 0;
    if (hex) {
        const size_t significant = text.size() - std::min(text.find_first_not_of('0'), text.size());
        if (tooLarge != (significant > 16)) std::abort();
        if (!tooLarge && value != static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 16))) std::abort();
    } else {
        errno = 0;
        const long long expected = std::strtoll(text.c_str(), nullptr, 10);
        if (tooLarge != (errno == ERANGE)) std::abort();
        if (!tooLarge && value != expected) std::abort();
    }
    return 0;
}
