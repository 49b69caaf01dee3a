// Host names (UTF-8) as the program shows them in code page 437, and typed names back to the
// host names they spell.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

// A well-formed sequence is one character and costs at most one mark, while malformed input costs
// one for each byte: F0 9F 98 80 gives a single question mark, ED A0 80 gives three.
TEST(HostNames, AreShownWithTheirCodePageCharactersAndAMarkForTheRest)
{
    // Some literals are split before a letter b because a hex escape takes in every hex digit
    // after it, and b is one.
    const struct {
        const char* what;
        std::string host, shown;
    } cases[] = {
        {"plain ASCII", "/tmp/Disk-1.img", "/tmp/Disk-1.img"},
        {"accents of the code page", "caf\xC3\xA9 \xC3\x89t\xC3\xA9 \xC3\xB1", "caf\x82 \x90t\x82 \xA4"},
        {"a capital the code page lacks", "F\xC3\x8FL\xC3\x89", "F?L\x90"},
        {"box drawing and Greek", "\xE2\x94\x9C\xCE\xB1\xCF\x80", "\xC3\xE0\xE3"},
        {"a character of four bytes is one mark", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"the euro sign has no byte", "\xE2\x82\xAC" "5", "?5"},
        {"each stray byte is a mark", "a\xFF\xFE" "b", "a??b"},
        {"a cut sequence", "ab\xC3", "ab?"},
        {"an overlong sequence", "\xC0\xAF", "??"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"control characters show as their glyphs", "a\x01\x1B\x7F" "b", "a\x01\x1B\x7F" "b"},
        {"no-break space would be the colour marker FFh", "a\xC2\xA0" "b", "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::HostNameToCp437(c.host), c.shown) << c.what;
}

TEST(HostNames, ATypedNameSpellsItsUtf8HostName)
{
    const struct {
        std::string typed, host;
    } cases[] = {
        {"/tmp/Disk-1.img", "/tmp/Disk-1.img"},
        {"caf\x82.img", "caf\xC3\xA9.img"},
        {"\x90T\x82", "\xC3\x89T\xC3\xA9"},
        {"\x8B\x94\x81", "\xC3\xAF\xC3\xB6\xC3\xBC"},
        {"\xE1\xE0", "\xC3\x9F\xCE\xB1"},
        {"x\x7Fy", "x\xE2\x8C\x82y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Cp437ToHostName(c.typed), c.host) << c.typed;
        // The way back works for these names because each byte has a character of its own. It is
        // not so for every host name: 7Fh and E2 8C 82 are both shown as 7Fh, and a question mark
        // no longer tells what it replaced.
        EXPECT_EQ(platform::HostNameToCp437(c.host), c.typed) << c.typed;   // and shown as typed
    }
}

}  // namespace
