// The terminal's mouse reports as the driver's events: one pure step from a report the terminal
// library has decoded (its event bits and cell) and the buttons held before to the buttons held
// after and the event, if any, that the program sees.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::mousemap {

// One report as the library hands it out: its event bits (presses, releases, motion, wheel,
// modifiers) and its cell, 0-based, which may lie anywhere, off the 80 x 25 screen too.
struct Report {
    uint64_t bstate = 0;
    int x = 0, y = 0;
};

// A mouse event for the driver: the cell, 0-based and on the screen, and the buttons then held.
struct Event {
    int row = 0, col = 0;
    uint16_t buttons = 0;               // 1 left, 2 right, 4 middle
};

// The buttons held after the report, from those held before (a press holds its button, a
// release lets it go; with both in one report the button ends up released), and the event: every
// press and release, and motion while a button is held. A wheel, a bare motion, a button the
// driver has no bit for, or a press of a button already held gives none.
std::optional<Event> FromReport(const Report& report, uint16_t& buttons);

// Whether a report presses any of the driver's buttons.
bool PressesAButton(uint64_t bstate);

// The event bits to ask the library for: the presses and releases of the driver's buttons, and
// motion.
uint64_t WantedBits();

}  // namespace platform::mousemap
