// The mouse driver: pointer state, the text pointer, and the event routine the program installs,
// called with driver units (8 per cell) and the buttons held for every press, release and motion.
#include "platform/console.h"
#include "platform/internal.h"

namespace platform {

namespace {

// Keeps one shared driver state and turns each reported cell and button set into a call of the
// installed routine. A delivered event is compared with the stored position and buttons, replaces
// them, and reaches the routine only if its condition bits meet the mask. Until the driver is
// marked installed, events and most calls are ignored.
struct MouseDriver {
    bool installed = false;             // the console reports mouse events
    MouseEventRoutine routine = nullptr;
    uint16_t mask = 0;
    bool pointerVisible = false;
    uint16_t x = 0, y = 0;
    uint16_t buttons = 0;
    uint16_t screenMask = 0x77FF, pointerMask = 0x7700;
};

MouseDriver driver;

// Event condition bits of the driver's user routine.
constexpr uint16_t MOVED = 0x01, LEFT_DOWN = 0x02, LEFT_UP = 0x04, RIGHT_DOWN = 0x08,
                   RIGHT_UP = 0x10, MIDDLE_DOWN = 0x20, MIDDLE_UP = 0x40;

// Buttons 1 held before and 3 after, with motion, give 0x01 | 0x08 = 0x09; a button held in both
// adds nothing.
uint16_t Condition(uint16_t before, uint16_t after, bool moved)
{
    uint16_t c = moved ? MOVED : 0;
    auto edge = [&](uint16_t bit, uint16_t down, uint16_t up) {
        if (!(before & bit) && (after & bit)) c |= down;
        if ((before & bit) && !(after & bit)) c |= up;
    };
    edge(1, LEFT_DOWN, LEFT_UP);
    edge(2, RIGHT_DOWN, RIGHT_UP);
    edge(4, MIDDLE_DOWN, MIDDLE_UP);
    return c;
}

}  // namespace

namespace detail {

bool MouseDriverInstalled() { return driver.installed; }

void SetMouseDriverInstalled(bool installed) { driver.installed = installed; }

void ResetMouse() { driver = MouseDriver{}; }

bool DeliverMouseEvent(int row0, int col0, uint16_t buttons)
{
    if (!driver.installed) return false;
    const auto x = static_cast<uint16_t>(col0 * 8);
    const auto y = static_cast<uint16_t>(row0 * 8);
    const uint16_t condition = Condition(driver.buttons, buttons, x != driver.x || y != driver.y);
    // Stored before the routine runs, so a position it sets itself is not overwritten afterwards.
    driver.x = x;
    driver.y = y;
    driver.buttons = buttons;
    if (driver.routine && (condition & driver.mask)) driver.routine(condition, buttons, x, y);
    // True for a press or release even when the mask kept it from the routine; motion alone gives
    // false.
    return (condition & ~MOVED) != 0;
}

}  // namespace detail

void MouseReset()
{
    if (!driver.installed) return;
    // The held buttons and pointer masks stay, so a button down across the reset still yields its
    // release.
    driver.routine = nullptr;
    driver.mask = 0;
    driver.pointerVisible = false;
    driver.x = driver.y = 0;
}

void MouseShowPointer()
{
    if (driver.installed) driver.pointerVisible = true;
}

void MouseHidePointer()
{
    if (driver.installed) driver.pointerVisible = false;
}

bool MousePointerVisible() { return driver.pointerVisible; }

// Calls no routine, but the next event is compared with this position: after x = 84, a report in
// column 10 (80) counts as motion.
void MouseSetPosition(uint16_t x, uint16_t y)
{
    if (!driver.installed) return;
    driver.x = x;
    driver.y = y;
}

void MouseDefineTextPointer(uint16_t screenMask, uint16_t pointerMask)
{
    driver.screenMask = screenMask;
    driver.pointerMask = pointerMask;
}

void MouseSetEventRoutine(uint16_t mask, MouseEventRoutine routine)
{
    if (!driver.installed) return;
    driver.mask = mask;
    driver.routine = routine;
}

}  // namespace platform
