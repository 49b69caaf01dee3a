// F6's entry on its own: which texts are refused, and the bytes an accepted one gives, up to an
// entry as long as the field.
#include <gtest/gtest.h>

#include <string>

#include "edit/edit.h"

namespace {

TEST(HexEntry, AcceptedEntriesGiveTheirBytes)
{
    const struct {
        std::string entry, bytes;
    } cases[] = {
        {"", ""},
        {"     ", ""},
        {"00", std::string(1, '\0')},
        {"fF", "\xFF"},
        {"0a1F3b", "\x0A\x1F\x3B"},
        {"1 2  3 ", "\x01\x02\x03"},
        {"123 45 6", "\x12\x03\x45\x06"},
        {"  C3", "\xC3"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(edit::IsHexEntry(c.entry)) << c.entry;
        EXPECT_EQ(edit::ParseHexEntry(c.entry), c.bytes) << c.entry;
    }
}

TEST(HexEntry, AFullFieldGivesAtMostTwentyEightBytes)
{
    // 55 digits without blanks: 27 pairs and a lone digit; lone digits between single blanks: 28.
    std::string pairs, lone;
    for (int i = 0; i < 55; ++i) pairs += "0123456789ABCDEF"[i % 16];
    for (int i = 0; i < 28; ++i) lone += std::string(i ? " " : "") + "0123456789ABCDEF"[i % 16];
    ASSERT_EQ(pairs.size(), 55u);
    ASSERT_EQ(lone.size(), 55u);
    const std::string fromPairs = edit::ParseHexEntry(pairs);
    ASSERT_EQ(fromPairs.size(), 28u);
    EXPECT_EQ(fromPairs.substr(0, 3), "\x01\x23\x45");
    EXPECT_EQ(fromPairs.back(), '\x06');   // the 55th digit alone
    const std::string fromLone = edit::ParseHexEntry(lone);
    ASSERT_EQ(fromLone.size(), 28u);
    EXPECT_EQ(fromLone.substr(0, 3), std::string("\x00\x01\x02", 3));
}

TEST(HexEntry, AnyOtherCharacterIsRefused)
{
    const std::string refused[] = {"G", "0x1F", "1F,2A", "0A\t1F", std::string("0A\0", 3), "5\x82", "\xFF", "-1"};
    for (const std::string& entry : refused)
        EXPECT_FALSE(edit::IsHexEntry(entry)) << entry;
}

}  // namespace
