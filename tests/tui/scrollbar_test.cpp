// The scroll bar: arrows, track, and the marker placed by a rounded-down 64-bit proportion.
#include <gtest/gtest.h>

#include <cstdint>

#include "harness/scenario.h"
#include "tui/tui.h"

namespace {

using platform::headless::Capture;

constexpr int TOP = 2, COLUMN = 80, HEIGHT = 22;
constexpr uint8_t TRACK_ATTR = 0x1B;   // distinct from the arrows' 70h

// The one row of the bar that holds the marker, or 0 when none does.
int MarkerRow(const platform::headless::Screen& s)
{
    int found = 0;
    for (int row = TOP + 2; row < TOP + HEIGHT; ++row)
        if (s.Char(row, COLUMN) == 0x04) {
            EXPECT_EQ(found, 0) << "two markers";
            found = row;
        }
    return found;
}

TEST(ScrollBar, MarkerRowFollowsThePositionRoundedDown)
{
    const struct {
        int64_t current, total;
        int row;
    } cases[] = {
        {0, 1000, TOP + 2},                       // first track row
        {1000, 1000, TOP + HEIGHT - 1},           // last track row
        {500, 1000, TOP + 11},                    // 500 * 19 / 1000 = 9.5, rounded down
        {1, 2879, TOP + 2},
        {2878, 2879, TOP + 20},                   // just short of the end stays above it
        {2879, 2879, TOP + 21},
        {1, 1, TOP + 21},
        {INT32_MAX - 1, INT32_MAX, TOP + 20},     // the product needs more than 32 bits
        {INT32_MAX, INT32_MAX, TOP + 21},
        {int64_t{1} << 31, (int64_t{1} << 31) + 1, TOP + 20},
        {INT64_MAX - 1, INT64_MAX, TOP + 20},     // the product would need more than 64 bits
        {INT64_MAX / 2, INT64_MAX, TOP + 11},     // 19 / 2 = 9.5, rounded down
        {INT64_MAX, INT64_MAX, TOP + 21},
        {18014398509481981, 18014398509481982, TOP + 20},   // the last sector but one of 2^63 - 512 bytes
    };
    for (const auto& c : cases) {
        harness::ResetHeadless();
        tui::ScrollBar(TOP, COLUMN, HEIGHT, TRACK_ATTR, c.current, c.total);
        EXPECT_EQ(MarkerRow(Capture()), c.row) << c.current << " of " << c.total;
    }
}

TEST(ScrollBar, ArrowsTrackAndAttributesLeaveTheTopRowAlone)
{
    harness::ResetHeadless();
    tui::WriteText(TOP, COLUMN, 0x4F, "x");
    tui::ScrollBar(TOP, COLUMN, HEIGHT, TRACK_ATTR, 0, 10);
    const auto s = Capture();
    EXPECT_EQ(s.Char(TOP, COLUMN), 'x');
    EXPECT_EQ(s.Attr(TOP, COLUMN), 0x4F);
    EXPECT_EQ(s.Char(TOP + 1, COLUMN), 0x1E);
    EXPECT_EQ(s.Attr(TOP + 1, COLUMN), 0x70);
    EXPECT_EQ(s.Char(TOP + HEIGHT, COLUMN), 0x1F);
    EXPECT_EQ(s.Attr(TOP + HEIGHT, COLUMN), 0x70);
    EXPECT_EQ(s.Char(TOP + 2, COLUMN), 0x04);
    EXPECT_EQ(s.Attr(TOP + 2, COLUMN), 0x70);
    for (int row = TOP + 3; row < TOP + HEIGHT; ++row) {
        EXPECT_EQ(s.Char(row, COLUMN), 0xB0) << row;
        EXPECT_EQ(s.Attr(row, COLUMN), TRACK_ATTR) << row;
    }
    EXPECT_EQ(s.Char(TOP + HEIGHT + 1, COLUMN), ' ');   // nothing below the down arrow
    EXPECT_EQ(s.Char(TOP + 5, COLUMN - 1), ' ');        // one column only
}

TEST(ScrollBar, RedrawingForANewPositionRemovesTheOldMarker)
{
    harness::ResetHeadless();
    tui::ScrollBar(TOP, COLUMN, HEIGHT, TRACK_ATTR, 0, 100);
    tui::ScrollBar(TOP, COLUMN, HEIGHT, TRACK_ATTR, 100, 100);
    const auto s = Capture();
    EXPECT_EQ(MarkerRow(s), TOP + HEIGHT - 1);
    EXPECT_EQ(s.Char(TOP + 2, COLUMN), 0xB0);
    EXPECT_EQ(s.Attr(TOP + 2, COLUMN), TRACK_ATTR);
}

TEST(ScrollBar, OtherPlacesAndHeightsUseTheSameRule)
{
    harness::ResetHeadless();
    tui::ScrollBar(5, 40, 10, TRACK_ATTR, 3, 7);   // 3 * 7 / 7 = 3
    const auto s = Capture();
    EXPECT_EQ(s.Char(6, 40), 0x1E);
    EXPECT_EQ(s.Char(15, 40), 0x1F);
    EXPECT_EQ(s.Char(7 + 3, 40), 0x04);
}

}  // namespace
