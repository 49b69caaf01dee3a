// The terminal input decoder's key translation: any library code or character gives a BIOS word
// or nothing, and a plain ASCII character gives itself in the low byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    int32_t code = 0;
    std::memcpy(&code, data, 4);
    namespace km = platform::keymap;
    (void)km::FromFunctionKey(code, km::FunctionKeyNumbering::FromF13);
    (void)km::FromFunctionKey(code, km::FunctionKeyNumbering::FromF11);
    (void)km::FromAltFunctionKey(code);
    const auto ch = static_cast<char32_t>(static_cast<uint32_t>(code));
    const auto plain = km::FromCharacter(ch);
    (void)km::FromAltCharacter(ch);
    if (ch >= 0x20 && ch < 0x7F && (!plain || (*plain & 0xFF) != ch)) std::abort();
    return 0;
}
