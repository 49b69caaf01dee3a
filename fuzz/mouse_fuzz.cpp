// The terminal input decoder's mouse events: any report the terminal library could hand out (any
// event bits, any cell, negative and huge too) gives the buttons the report says and an event on
// the 80 x 25 screen or none; the events and keys then play through the mouse driver into
// WaitKeyOrClick over a few hot spots, which gives only keys, hot spots' codes or minus the
// buttons of a click elsewhere, with the pointer always on the screen.
//
// Input: records of 13 bytes, a kind byte then three 32-bit words; the kind is the byte mod 8.
//   kind 0-3  a mouse report: event bits (the kind byte's high bits above them), x, y
//   kind 4    a key: the BIOS word in the low half of the first word
//   kind 5    time passes: the first word mod 2000 ms
//   kind 6    the repeat delay of held buttons: the first word mod 10000 (steps of 12 us)
#include <curses.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "platform/mousemap.h"
#include "tui/tui.h"

namespace {

using platform::headless::ScriptEvent;

struct Button {
    uint64_t pressed, released;
    uint16_t bit;
};
constexpr std::array<Button, 3> MODEL = {{
    {BUTTON1_PRESSED, BUTTON1_RELEASED, 1},
    {BUTTON3_PRESSED, BUTTON3_RELEASED, 2},
    {BUTTON2_PRESSED, BUTTON2_RELEASED, 4},
}};

// What the buttons must be after a report: a release lets its button go, else a press holds it.
uint16_t ModelButtons(uint64_t bstate, uint16_t before)
{
    uint16_t after = before;
    for (const Button& b : MODEL) {
        if (bstate & b.released) {
            after = static_cast<uint16_t>(after & ~b.bit);
        } else if (bstate & b.pressed) {
            after = static_cast<uint16_t>(after | b.bit);
        }
    }
    return after;
}

uint32_t Word(const uint8_t* p)
{
    uint32_t w = 0;
    std::memcpy(&w, p, 4);
    return w;
}

// The hot spots: two that repeat while held (a scroll bar's arrows), two that wait for the
// release, one overlapping another (the first wins), and one over the last cell of the screen.
struct Spot {
    int top, left, bottom, right;
    tui::KeyCode code;
    bool waitRelease;
};
constexpr std::array<Spot, 6> SPOTS = {{
    {3, 80, 3, 80, -100, false},
    {24, 80, 24, 80, -101, false},
    {25, 4, 25, 18, -102, true},
    {10, 10, 15, 40, -103, true},
    {12, 20, 20, 60, -104, false},
    {25, 80, 25, 80, -105, true},
}};

bool IsSpotCode(tui::KeyCode k)
{
    return std::any_of(SPOTS.begin(), SPOTS.end(), [k](const Spot& s) { return s.code == k; });
}

void CheckPointer()
{
    const bool none = tui::mouseRow == 255 && tui::mouseColumn == 255 && tui::mouseCellOffset == 0xFFFF;
    const bool onScreen = tui::mouseRow < platform::SCREEN_ROWS && tui::mouseColumn < platform::SCREEN_COLS &&
                          tui::mouseCellOffset == (tui::mouseRow * platform::SCREEN_COLS + tui::mouseColumn) * 2;
    if (!none && !onScreen) std::abort();
    if (tui::mouseButtons > 7) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t RECORD = 13;
    if (size > RECORD * 64) return 0;
    std::vector<ScriptEvent> script;
    uint16_t buttons = 0;
    uint16_t repeatDelay = 5000;
    int64_t advanced = 0;
    for (size_t at = 0; at + RECORD <= size; at += RECORD) {
        const uint8_t kind = data[at] % 8;
        const uint32_t a = Word(data + at + 1), b = Word(data + at + 5), c = Word(data + at + 9);
        ScriptEvent e;
        if (kind < 4) {
            // Wide event bits, as the library's mask type may be: the high word from the kind byte.
            const uint64_t bstate = a | (static_cast<uint64_t>(data[at] >> 3) << 32);
            const auto x = static_cast<int32_t>(b), y = static_cast<int32_t>(c);
            const uint16_t before = buttons;
            const auto event = platform::mousemap::FromReport({bstate, x, y}, buttons);
            if (buttons != ModelButtons(bstate, before)) std::abort();
            const bool dragged = (bstate & REPORT_MOUSE_POSITION) != 0 && buttons != 0;
            if (event.has_value() != (buttons != before || dragged)) std::abort();
            if (!event) continue;
            if (event->buttons != buttons || event->row != std::clamp(y, 0, platform::SCREEN_ROWS - 1) ||
                event->col != std::clamp(x, 0, platform::SCREEN_COLS - 1))
                std::abort();
            const bool presses = std::any_of(MODEL.begin(), MODEL.end(), [bstate](const Button& m) { return (bstate & m.pressed) != 0; });
            if (platform::mousemap::PressesAButton(bstate) != presses) std::abort();
            e.kind = ScriptEvent::Kind::Mouse;
            e.row = event->row;
            e.col = event->col;
            e.buttons = event->buttons;
        } else if (kind == 4) {
            e.kind = ScriptEvent::Kind::Key;
            e.key = static_cast<uint16_t>(a);
        } else if (kind == 5) {
            e.kind = ScriptEvent::Kind::Advance;
            e.amount = a % 2000;
            advanced += e.amount;
        } else if (kind == 6) {
            repeatDelay = static_cast<uint16_t>(a % 10000);
            continue;
        } else {
            continue;
        }
        script.push_back(e);
    }

    platform::headless::Options o;
    o.mouse = true;
    o.script = script;
    platform::headless::Reset(o);
    tui::ResetToolkitState();
    tui::InitVideo();
    tui::InitConsole();
    tui::mousePresent = tui::MouseInit(tui::MOUSE_EVENT_MASK);
    if (!tui::mousePresent) std::abort();
    tui::ClearHotSpots();
    for (const Spot& s : SPOTS) tui::AddHotSpot(s.top, s.left, s.bottom, s.right, s.code, s.waitRelease);
    tui::repeatDelay = repeatDelay;

    // Every call gives something; a button held on a repeating spot at the end repeats for ever,
    // so the calls stop a while after the script's time has passed.
    const int64_t until = advanced + 10000;
    int64_t before = platform::headless::VirtualTimeMs();
    for (int calls = 0; calls < 4000 && !platform::headless::ScriptExhausted(); ++calls) {
        const tui::KeyCode k = tui::WaitKeyOrClick();
        CheckPointer();
        const bool key = k > 0 && k < 512;
        const bool click = k < 0 && k >= -7;
        if (!key && !click && !IsSpotCode(k)) std::abort();
        const int64_t now = platform::headless::VirtualTimeMs();
        if (now < before) std::abort();
        before = now;
        if (now > until) break;
    }
    tui::ResetToolkitState();
    return 0;
}
