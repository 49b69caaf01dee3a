// Keyboard and mouse input: key codes from the BIOS keyboard, the mouse driver's event routine,
// hot spots that turn clicks into key codes, and the timed pause that a key or button cuts short.
#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

bool mousePresent = false;
uint8_t mouseColumn = 255;
uint8_t mouseRow = 255;
uint16_t mouseButtons = 0;
uint16_t mouseCellOffset = 0xFFFF;
uint16_t lastClickButtons = 0;
bool pointerShown = false;
bool waitForRelease = true;
uint16_t repeatDelay = 5000;

std::array<HotSpot, HOT_SPOT_CAPACITY> hotSpots{};
int hotSpotCount = 0;

namespace {

bool driverPresent = false;   // the toolkit's own flag; mousePresent is start-up's copy of it

bool KeyIsWaiting() { return platform::KeyWaiting(); }

// How far a button held on a repeating hot spot has got: its first code given, or repeating.
enum class Hold : uint8_t { None, FirstCode, Repeating };
Hold hold = Hold::None;

// Polling step of the waits below: a release or a key ends them this soon.
constexpr int HOLD_POLL_MS = 10;

// Waits ms while the buttons stay down; false when they were released or a key came first.
bool StillHeldAfter(int ms)
{
    for (int waited = 0; waited < ms; waited += HOLD_POLL_MS) {
        if (mouseButtons == 0 || KeyIsWaiting()) return false;
        platform::Delay(HOLD_POLL_MS);
    }
    return mouseButtons != 0 && !KeyIsWaiting();
}

}  // namespace

void ResetInputState()
{
    mousePresent = false;
    mouseColumn = 255;
    mouseRow = 255;
    mouseButtons = 0;
    mouseCellOffset = 0xFFFF;
    lastClickButtons = 0;
    pointerShown = false;
    waitForRelease = true;
    repeatDelay = 5000;
    hotSpots.fill(HotSpot{});
    hotSpotCount = 0;
    driverPresent = false;
}

KeyCode GetKey()
{
    const uint16_t word = platform::ReadKey();
    const int ch = word & 0xFF;
    if (ch != 0) return ch;
    return 256 + (word >> 8);
}

// ---- the mouse driver

bool MouseInit(uint16_t eventMask)
{
    driverPresent = false;
    hold = Hold::None;
    mouseColumn = 255;
    mouseRow = 255;
    mouseButtons = 0;
    mouseCellOffset = 0xFFFF;
    pointerShown = false;
    const platform::InterruptVector vector = platform::GetInterruptVector(0x33);
    if ((vector.segment == 0 && vector.offset == 0) || vector.firstByte == 0xCF) return false;
    platform::MouseReset();
    driverPresent = true;
    platform::MouseSetEventRoutine(eventMask, MouseEventHandler);
    platform::MouseDefineTextPointer(0x77FF, 0x7700);
    platform::MouseSetPosition(0, 0);
    return true;
}

void MouseShutdown()
{
    if (!driverPresent) return;
    platform::MouseReset();
    driverPresent = false;
    mousePresent = false;
}

void ShowMouse()
{
    if (driverPresent && !pointerShown) {
        platform::MouseShowPointer();
        pointerShown = true;
    }
}

void HideMouse()
{
    if (driverPresent && pointerShown) {
        platform::MouseHidePointer();
        pointerShown = false;
    }
}

void MouseEventHandler(uint16_t condition, uint16_t buttons, uint16_t x, uint16_t y)
{
    (void)condition;
    mouseColumn = static_cast<uint8_t>(x / 8);
    mouseRow = static_cast<uint8_t>(y / 8);
    mouseButtons = buttons;
    mouseCellOffset = static_cast<uint16_t>((mouseRow * platform::BiosScreenColumns() + mouseColumn) * 2);
}

// ---- hot spots

void ClearHotSpots()
{
    hotSpots.fill(HotSpot{});
    hotSpotCount = 0;
}

void AddHotSpot(int top, int left, int bottom, int right, KeyCode keyCode, bool waitRelease)
{
    if (hotSpotCount >= HOT_SPOT_CAPACITY) return;
    HotSpot& spot = hotSpots[static_cast<size_t>(hotSpotCount)];
    ++hotSpotCount;
    spot.firstCell = static_cast<uint16_t>((top - 1) * 160 + (left - 1) * 2);
    spot.lastCell = static_cast<uint16_t>((bottom - 1) * 160 + (right - 1) * 2);
    spot.keyCode = static_cast<int16_t>(keyCode);
    spot.waitRelease = waitRelease ? 1 : 0;
    if (hotSpotCount < HOT_SPOT_CAPACITY) hotSpots[static_cast<size_t>(hotSpotCount)].firstCell = HOT_SPOT_END;
}

KeyCode FindHotSpot()
{
    KeyCode result = -static_cast<int>(mouseButtons);
    const int row = mouseRow + 1;
    const int col = mouseColumn + 1;
    for (const HotSpot& spot : hotSpots) {
        if (spot.firstCell == HOT_SPOT_END) break;
        const int top = spot.firstCell / 160 + 1, left = (spot.firstCell % 160) / 2 + 1;
        const int bottom = spot.lastCell / 160 + 1, right = (spot.lastCell % 160) / 2 + 1;
        if (row >= top && row <= bottom && col >= left && col <= right) {
            waitForRelease = spot.waitRelease != 0;
            return spot.keyCode;
        }
    }
    return result;
}

// ---- waiting

KeyCode WaitKeyOrClick()
{
    if (!mousePresent) return GetKey();
    ShowMouse();
    KeyCode result = 0;
    bool taken = false;
    while (!taken && !KeyIsWaiting()) {
        if (mouseButtons == 0) {
            hold = Hold::None;
            platform::WaitForInput(-1);
            continue;
        }
        // The button held since the last code: a repeat comes only after its delay.
        if (hold != Hold::None) {
            const int delay = hold == Hold::FirstCode ? FIRST_REPEAT_MS
                                                      : repeatDelay * REPEAT_STEP_MICROSECONDS / 1000;
            if (!StillHeldAfter(delay)) {
                hold = Hold::None;
                continue;
            }
        }
        lastClickButtons = mouseButtons;
        result = FindHotSpot();
        if (waitForRelease) {
            // Any key ends the wait: a release that never arrives must not hold the keyboard. A
            // button pressed while another is held joins the click: both buttons are pressed one
            // after the other, never at the same instant.
            hold = Hold::None;
            while (mouseButtons != 0 && !KeyIsWaiting()) {
                platform::WaitForInput(-1);
                lastClickButtons |= mouseButtons;
            }
        } else {
            hold = hold == Hold::None ? Hold::FirstCode : Hold::Repeating;
        }
        taken = true;
    }
    if (KeyIsWaiting()) {
        result = GetKey();
        hold = Hold::None;
    }
    HideMouse();
    return result;
}

namespace {

int SecondOfHour(const platform::DosTime& t) { return t.minute * 60 + t.second; }

}  // namespace

bool pauseLeavesKey = false;

void PauseForKey(int seconds)
{
    const int start = SecondOfHour(platform::GetTime());
    if (pauseLeavesKey && KeyIsWaiting()) return;   // for the caller's own key test
    if (KeyIsWaiting() || mouseButtons != 0) (void)WaitKeyOrClick();   // typed ahead: swallowed
    for (;;) {
        if (KeyIsWaiting() || mouseButtons != 0) break;
        const platform::DosTime now = platform::GetTime();
        if ((SecondOfHour(now) - start + 3600) % 3600 >= seconds) break;
        platform::WaitForInput(1000 - now.hundredths * 10);   // until the next whole second
    }
    if (KeyIsWaiting() && !pauseLeavesKey) (void)WaitKeyOrClick();
}

}  // namespace tui
