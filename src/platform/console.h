// The console seam: one interface, two backends. The terminal backend copies video memory to a
// real terminal and reads its keys and mouse; the headless backend plays a script of keys, clicks
// and time against a virtual clock and keeps the screen readable for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

struct ConsoleEvent {
    enum class Kind : uint8_t { None, Key, Mouse, Resize } kind = Kind::None;
    uint16_t key = 0;                   // BIOS word: scan << 8 | character
    int row = 0, col = 0;               // mouse cell, 0-based
    uint16_t buttons = 0;               // 1 left, 2 right, 4 middle
};

// What the backend draws: video memory and the BIOS cursor.
struct ScreenImage {
    const uint8_t* cells = nullptr;     // 4000 bytes
    uint8_t mode = 3;
    int cursorRow = 0, cursorCol = 0;   // 0-based
    uint16_t cursorShape = 0x0607;
};

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // Checks that the console can be used; draws nothing.
    virtual bool Open(std::string& whyNot) = 0;
    virtual bool ColourCapable() = 0;          // at least 8 colours and NO_COLOR unset
    virtual bool MouseCapable() = 0;           // reports mouse events

    virtual void EnterFullScreen() = 0;        // alternate screen, raw keys, mouse reporting
    virtual bool FullScreen() = 0;
    virtual void Restore() = 0;                // the terminal as it was; safe to call twice
    virtual void Present(const ScreenImage& image) = 0;   // only the cells that changed
    virtual void StreamText(const std::string& utf8) = 0; // plain output before full-screen

    virtual bool PollEvent(ConsoleEvent& event) = 0;      // never blocks
    virtual void WaitEvent(int timeoutMs) = 0;            // blocks without spinning; -1 forever
    virtual int64_t NowMs() = 0;                          // monotonic milliseconds
    virtual DosTime WallClock() = 0;
    virtual int64_t WallSeconds();            // seconds since 1970; the host's clock unless overridden
    virtual void Tone(int hz, int ms) = 0;
    virtual void Delay(int ms) = 0;
    virtual int PollInterval() = 0;            // cheap key tests between two host polls
    virtual bool TopRowHidden() { return false; }   // a terminal of 24 rows: video row 1 not shown
};

std::unique_ptr<ConsoleBackend> MakeTerminalBackend();
ConsoleBackend& Console();                     // the backend in use
void UseConsole(std::unique_ptr<ConsoleBackend> backend);

// Code page 437 <-> Unicode, for the terminal and for typed characters.
char32_t Cp437ToUnicode(uint8_t byte);         // 00h and FFh blank, 01h-1Fh and 7Fh graphics
int UnicodeToCp437(char32_t ch);               // -1 when the character has no byte
std::string Cp437ToUtf8(const std::string& cp437);

}  // namespace platform
