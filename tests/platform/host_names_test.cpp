// Host names as the screen shows them: one code page 437 byte per character, "?" for what has
// no glyph or is no UTF-8 at all, control characters as their PC glyphs.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(HostNames, EachCharacterBecomesOneCodePageByte)
{
    const struct {
        std::string host, shown;
    } cases[] = {
        {"README.TXT", "README.TXT"},
        {"caf\xC3\xA9", "caf\x82"},                  // é
        {"\xC3\x9C" "ber", "\x9A" "ber"},            // Ü
        {"\xE2\x82\xAC", "?"},                       // € has no glyph
        {"\xF0\x9F\x98\x80.txt", "?.txt"},           // neither has an emoji
        {"\x01\x1B[2J\x7F", "\x01\x1B[2J\x7F"},      // control bytes: their glyphs
        {"nb\xC2\xA0sp", "nb sp"},                   // never the marker byte FFh
        {"\xFF\xFE", "??"},                          // no UTF-8: one "?" a byte
        {"\xC3", "?"},                               // a cut sequence
        {"\xC0\xAF", "??"},                          // an overlong "/"
        {"\xED\xA0\x80", "???"},                     // a surrogate
        {"\xE2\x94\x80\xE2\x95\x90", "\xC4\xCD"},    // box drawing
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::HostNameToCp437(c.host), c.shown) << c.host;
}

}  // namespace
