// The fixed colour sets and the shipped configuration block, pinned to their literal values:
// the screen tests take the attributes of roles from these sets, so a wrong entry here would
// otherwise pass everywhere.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "state/state.h"

namespace {

TEST(ColourSets, TheFactoryAndMonochromeSetsHoldTheirAttributes)
{
    // Roles 1 to 11; index 0 is unused.
    const std::array<uint8_t, 12> factory = {0x00, 0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x9A, 0x1B, 0x1E, 0x4F};
    const std::array<uint8_t, 12> monochrome = {0x00, 0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70, 0x00, 0x8F, 0x07, 0x0F, 0x70};
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role) {
        EXPECT_EQ(shell::FACTORY_COLORS[role], factory[role]) << "role " << role;
        EXPECT_EQ(shell::MONOCHROME_COLORS[role], monochrome[role]) << "role " << role;
    }
}

TEST(ColourSets, TheShippedConfigurationHasTheFactoryColoursAndPreferences)
{
    shell::ResetEditorState();
    shell::LoadConfigBlock();
    const shell::ConfigBlock& c = shell::configBlock;
    EXPECT_EQ(c.confirmWrites, 0x01);
    EXPECT_EQ(c.exitWithoutConfirm, 0x00);
    EXPECT_EQ(c.hexValues, 0x00);
    EXPECT_EQ(c.internationalChars, 0x00);
    const std::array<uint8_t, 12> factory = {0x00, 0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x9A, 0x1B, 0x1E, 0x4F};
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role)
        EXPECT_EQ(c.colors[role], factory[role]) << "role " << role;
}

}  // namespace
