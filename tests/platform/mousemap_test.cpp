// The terminal's mouse reports as the driver's events, on their own: which buttons a report holds
// and lets go, which reports give an event, and the cell brought onto the 80 x 25 screen.
#include "platform/mousemap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

namespace {

using platform::mousemap::Event;
using platform::mousemap::FromReport;
using platform::mousemap::Report;

// Feeds curses button masks to FromReport and checks both of its results: the word of held
// buttons, which it updates in place through its second argument, and the optional Event it
// returns. In that word left is 1, right 2 and middle 4, so curses button 3 becomes 2 and button 2
// becomes 4. The later tests take the cell's limits and the two mask helpers by themselves.
struct StepCase {
    const char* name;
    uint16_t before;
    uint64_t bstate;
    uint16_t after;
    bool event;
};

TEST(Mousemap, ReportsHoldAndLetGoTheDriversButtons)
{
    // A row gives an event when the held buttons change, or on motion while one is held. Held 3
    // (left and right) with left released leaves 2; a press and release in one report leaves 0 as
    // before, so nothing is told.
    const StepCase cases[] = {
        {"left press", 0, BUTTON1_PRESSED, 1, true},
        {"right press", 0, BUTTON3_PRESSED, 2, true},
        {"middle press", 0, BUTTON2_PRESSED, 4, true},
        {"a second button", 1, BUTTON3_PRESSED, 3, true},
        {"left release of two", 3, BUTTON1_RELEASED, 2, true},
        {"middle release", 4, BUTTON2_RELEASED, 0, true},
        {"press and release in one report", 0, BUTTON1_PRESSED | BUTTON1_RELEASED, 0, false},
        {"release of a button not held", 2, BUTTON1_RELEASED, 2, false},
        {"press of a button held", 1, BUTTON1_PRESSED, 1, false},
        {"motion with a button held", 1, REPORT_MOUSE_POSITION, 1, true},
        {"motion with none held", 0, REPORT_MOUSE_POSITION, 0, false},
        {"wheel up", 0, BUTTON4_PRESSED, 0, false},
        {"wheel down while held", 2, BUTTON5_PRESSED, 2, false},
        {"a click, which the program never asks for", 0, BUTTON1_CLICKED, 0, false},
        {"modifiers with a press", 0, BUTTON1_PRESSED | BUTTON_SHIFT | BUTTON_CTRL, 1, true},
        {"bits beyond the library's", 0, uint64_t{1} << 40, 0, false},
    };
    for (const StepCase& c : cases) {
        uint16_t buttons = c.before;
        const std::optional<Event> e = FromReport({c.bstate, 10, 5}, buttons);
        // Checked also where no event is due: a wrong word here would spoil the next report.
        EXPECT_EQ(buttons, c.after) << c.name;
        ASSERT_EQ(e.has_value(), c.event) << c.name;
        if (e) {
            EXPECT_EQ(e->buttons, c.after) << c.name;
            EXPECT_EQ(e->row, 5) << c.name;
            EXPECT_EQ(e->col, 10) << c.name;
        }
    }
}

TEST(Mousemap, TheCellIsBroughtOntoTheScreen)
{
    // Each axis is limited by itself, to columns 0 to 79 and rows 0 to 24: (200, 3) becomes (79,
    // 3). The INT_MIN and INT_MAX rows catch arithmetic that overflows before the limit is
    // applied.
    const struct {
        int x, y, col, row;
    } cases[] = {
        {0, 0, 0, 0},         {79, 24, 79, 24},         {80, 25, 79, 24},
        {-1, -1, 0, 0},       {200, 3, 79, 3},          {7, 1000, 7, 24},
        {INT_MIN, INT_MAX, 0, 24}, {INT_MAX, INT_MIN, 79, 0},
    };
    for (const auto& c : cases) {
        uint16_t buttons = 0;
        // A left press with nothing held gives an event, so there is a cell to compare in each
        // row.
        const std::optional<Event> e = FromReport({BUTTON1_PRESSED, c.x, c.y}, buttons);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->col, c.col) << c.x << ", " << c.y;
        EXPECT_EQ(e->row, c.row) << c.x << ", " << c.y;
    }
}

TEST(Mousemap, OnlyPressesOfTheDriversButtonsCountAsPresses)
{
    EXPECT_TRUE(platform::mousemap::PressesAButton(BUTTON1_PRESSED));
    // A release of another button in the same report does not hide the press.
    EXPECT_TRUE(platform::mousemap::PressesAButton(BUTTON2_PRESSED | BUTTON1_RELEASED));
    EXPECT_TRUE(platform::mousemap::PressesAButton(BUTTON3_PRESSED));
    for (uint64_t bits : {uint64_t{0}, uint64_t{BUTTON1_RELEASED}, uint64_t{BUTTON4_PRESSED},
                          uint64_t{REPORT_MOUSE_POSITION}, uint64_t{BUTTON1_CLICKED}})
        EXPECT_FALSE(platform::mousemap::PressesAButton(bits)) << bits;
    // What the terminal is asked to report: every press and release of the three, and motion.
    const uint64_t wanted = platform::mousemap::WantedBits();
    for (uint64_t bits : {BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON2_PRESSED, BUTTON2_RELEASED,
                          BUTTON3_PRESSED, BUTTON3_RELEASED, REPORT_MOUSE_POSITION})
        EXPECT_EQ(wanted & bits, bits) << bits;
    // Wheel and click bits must stay out of the request, or the terminal side could fold a press
    // and release into one click.
    EXPECT_EQ(wanted & (BUTTON4_PRESSED | BUTTON1_CLICKED), 0u);
}

}  // namespace
