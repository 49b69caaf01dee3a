// The terminal's mouse reports as the driver's events: the library's button bits as the driver's,
// the cell brought onto the 80 x 25 screen.
#include "platform/mousemap.h"

#include <curses.h>

#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace platform::mousemap {

namespace {

// The buttons of the library's mouse events and the driver's button bits.
struct ButtonBits {
    mmask_t pressed, released;
    uint16_t driverBit;
};
constexpr std::array<ButtonBits, 3> BUTTONS = {{
    {BUTTON1_PRESSED, BUTTON1_RELEASED, 1},     // left
    {BUTTON3_PRESSED, BUTTON3_RELEASED, 2},     // right
    {BUTTON2_PRESSED, BUTTON2_RELEASED, 4},     // middle
}};

}  // namespace

std::optional<Event> FromReport(const Report& report, uint16_t& buttons)
{
    const uint16_t before = buttons;
    for (const ButtonBits& b : BUTTONS) {
        if (report.bstate & b.pressed) buttons |= b.driverBit;
        if (report.bstate & b.released) buttons &= static_cast<uint16_t>(~b.driverBit);
    }
    const bool dragged = (report.bstate & REPORT_MOUSE_POSITION) != 0 && buttons != 0;
    if (buttons == before && !dragged) return std::nullopt;
    Event event;
    event.row = std::clamp(report.y, 0, SCREEN_ROWS - 1);
    event.col = std::clamp(report.x, 0, SCREEN_COLS - 1);
    event.buttons = buttons;
    return event;
}

bool PressesAButton(uint64_t bstate)
{
    return std::any_of(BUTTONS.begin(), BUTTONS.end(), [bstate](const ButtonBits& b) { return (bstate & b.pressed) != 0; });
}

uint64_t WantedBits()
{
    uint64_t wanted = REPORT_MOUSE_POSITION;
    for (const ButtonBits& b : BUTTONS) wanted |= b.pressed | b.released;
    return wanted;
}

}  // namespace platform::mousemap
