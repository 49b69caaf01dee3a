// Video memory, the BIOS cursor and ports, the keyboard buffer, waiting, the clock and the
// speaker: the PC side of the platform, on top of whichever console backend is in use.
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/internal.h"

namespace platform {

namespace {

std::array<uint8_t, VIDEO_BYTES> video{};
uint8_t videoMode = 3;
uint16_t cursorShape = 0x0607;
int cursorRow = 0, cursorCol = 0;
uint8_t colorSelect = 0;

// The BIOS keyboard buffer; larger than a PC's so that a paste is not cut short.
constexpr size_t KEY_BUFFER_SIZE = 256;
std::array<uint16_t, KEY_BUFFER_SIZE> keyRing{};
size_t keyHead = 0;

std::unique_ptr<ConsoleBackend> console;
ResizeRoutine resizeRoutine = nullptr;

int64_t lastPresentMs = INT64_MIN / 2;
int64_t lastPollMs = INT64_MIN / 2;

constexpr int64_t PRESENT_INTERVAL_MS = 33;   // about 30 updates a second while working
constexpr int64_t POLL_INTERVAL_MS = 5;       // host polls while working

ScreenImage Image()
{
    ScreenImage image;
    image.cells = video.data();
    image.mode = videoMode;
    image.cursorRow = cursorRow;
    image.cursorCol = cursorCol;
    image.cursorShape = cursorShape;
    return image;
}

}  // namespace

namespace detail {

int keysBuffered = 0;
int pollBudget = 1;
bool hostAsked = false;

void ResetVideo()
{
    SetVideoMode(3);
    cursorShape = 0x0607;
    colorSelect = 0;
    resizeRoutine = nullptr;
    lastPresentMs = lastPollMs = INT64_MIN / 2;
}

void ResetKeyboard()
{
    keyHead = 0;
    keysBuffered = 0;
    pollBudget = 1;
}

void PushKey(uint16_t biosWord)
{
    if (keysBuffered >= static_cast<int>(KEY_BUFFER_SIZE)) return;   // a full buffer drops keys
    keyRing[(keyHead + static_cast<size_t>(keysBuffered)) % KEY_BUFFER_SIZE] = biosWord;
    ++keysBuffered;
}

int PumpEvents()
{
    if (!console) return 0;
    int taken = 0;
    ConsoleEvent event;
    while (console->PollEvent(event)) {
        ++taken;
        switch (event.kind) {
        case ConsoleEvent::Kind::Key: PushKey(event.key); break;
        case ConsoleEvent::Kind::Mouse:
            // A change of the buttons ends the pump, so that the program's polling sees a
            // press even when its release arrived in the same read.
            if (DeliverMouseEvent(event.row, event.col, event.buttons)) return taken;
            break;
        case ConsoleEvent::Kind::Resize:
            lastPresentMs = INT64_MIN / 2;
            if (resizeRoutine) resizeRoutine();
            break;
        case ConsoleEvent::Kind::None: break;
        }
    }
    return taken;
}

void PresentNow()
{
    if (!console) return;
    if (!console->FullScreen()) console->EnterFullScreen();
    console->Present(Image());
    lastPresentMs = console->NowMs();
}

void PresentIfDue()
{
    if (!console) return;
    if (console->NowMs() - lastPresentMs >= PRESENT_INTERVAL_MS) PresentNow();
}

bool KeyWaitingSlow()
{
    if (!console) {
        pollBudget = 1 << 20;
        hostAsked = false;
        return keysBuffered > 0;
    }
    CheckBreak();
    const int interval = console->PollInterval();
    pollBudget = interval;
    const int64_t now = console->NowMs();
    hostAsked = interval <= 1 || now - lastPollMs >= POLL_INTERVAL_MS;
    if (hostAsked) {
        lastPollMs = now;
        PumpEvents();
        if (console->FullScreen()) PresentIfDue();
    }
    return keysBuffered > 0;
}

}  // namespace detail

// ---- console selection

ConsoleBackend& Console() { return *console; }

ConsoleBackend* detail::CurrentConsole() { return console.get(); }

void UseConsole(std::unique_ptr<ConsoleBackend> backend) { console = std::move(backend); }

// ---- video memory and the BIOS data area

uint8_t* VideoMemory() { return video.data(); }
uint8_t BiosVideoMode() { return videoMode; }

void SetVideoMode(uint8_t mode)
{
    videoMode = mode;
    for (size_t i = 0; i < video.size(); i += 2) {
        video[i] = ' ';
        video[i + 1] = 0x07;
    }
    cursorRow = cursorCol = 0;
}

uint16_t BiosScreenColumns() { return SCREEN_COLS; }

bool TopRowHidden() { return console && console->TopRowHidden(); }

void SetResizeRoutine(ResizeRoutine routine) { resizeRoutine = routine; }
uint16_t BiosCursorShape() { return cursorShape; }
void SetCursorShape(uint16_t shape) { cursorShape = shape; }

void SetCursorPosition(int row0, int col0)
{
    cursorRow = std::clamp(row0, 0, SCREEN_ROWS - 1);
    cursorCol = std::clamp(col0, 0, SCREEN_COLS - 1);
}

void GetCursorPosition(int& row0, int& col0)
{
    row0 = cursorRow;
    col0 = cursorCol;
}

uint8_t PortIn(uint16_t port)
{
    if (port == 0x3D9) return colorSelect;
    if (port == 0x3DA) return 0x09;   // always in retrace: there is no snow to avoid
    return 0xFF;
}

void PortOut(uint16_t port, uint8_t value)
{
    if (port == 0x3D9) colorSelect = value;
}

// ---- keyboard and waiting

uint16_t ReadKey()
{
    while (detail::keysBuffered == 0) WaitForInput(-1);
    const uint16_t key = keyRing[keyHead];
    keyHead = (keyHead + 1) % KEY_BUFFER_SIZE;
    --detail::keysBuffered;
    return key;
}

void FlushKeys()
{
    while (detail::PumpEvents() > 0) {
    }
    keyHead = 0;
    detail::keysBuffered = 0;
}

void WaitForInput(int timeoutMs)
{
    detail::CheckBreak();
    if (detail::PumpEvents() > 0 || !console) return;
    detail::PresentNow();
    console->WaitEvent(timeoutMs);
    detail::CheckBreak();
    detail::PumpEvents();
}

void Delay(int ms)
{
    detail::CheckBreak();
    if (console && ms > 0) {
        if (console->FullScreen()) detail::PresentNow();
        console->Delay(ms);
    }
    detail::CheckBreak();
    detail::PumpEvents();
}

void Tick() { (void)detail::KeyWaitingSlow(); }

// ---- clock and speaker

DosTime GetTime()
{
    detail::NoteDosCall("GetTime");
    if (!console) return {};
    return console->WallClock();
}

int64_t HostMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void Tone(int hz, int ms)
{
    detail::CheckBreak();
    if (console) {
        if (console->FullScreen()) detail::PresentNow();
        console->Tone(hz, ms);
    }
    detail::PumpEvents();
}

}  // namespace platform
