// A small program that the terminal tests run inside a terminal emulator. It starts the
// terminal console as the editor does, draws a test screen, and writes what it receives to the
// file named by QUIBEX_PROBE_LOG, one line each:
//
//   console_probe glyphs          every character value in several attributes; a key ends it
//   console_probe keys [code]     every key as its BIOS word; Ctrl-\ ends it with that code
//   console_probe mouse           every call of the mouse event routine; Ctrl-\ ends it
//   console_probe wait            waits for one key (for measuring the CPU used while waiting)
//   console_probe crash segv|abort|fpe   mouse on and the cursor hidden; a key crashes it by
//                                 that signal
//   console_probe crash early     crashes by SIGSEGV before anything is drawn
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr uint16_t END_KEY = 0x2B1C;    // Ctrl-backslash

void Log(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    const char* path = std::getenv("QUIBEX_PROBE_LOG");
    if (path == nullptr) return;
    FILE* log = std::fopen(path, "a");
    if (log == nullptr) return;
    std::fprintf(log, format, a, b, c, d);
    std::fputc('\n', log);
    std::fclose(log);
}

void Put(int row, int col, uint8_t ch, uint8_t attr)
{
    uint8_t* cell = platform::VideoMemory() + (row * platform::SCREEN_COLS + col) * 2;
    cell[0] = ch;
    cell[1] = attr;
}

void PutText(int row, int col, const char* text, uint8_t attr)
{
    for (; *text != '\0'; ++text, ++col) Put(row, col, static_cast<uint8_t>(*text), attr);
}

//   rows 0-7    characters 00h-FFh, 32 a row, attribute 07h (columns 0-31) and 1Eh (40-71)
//   rows 9-16   'A'+fg in foreground 0-15 (columns 0-15) on background row - 9
//   row 18      blinking: 8Fh, 87h, F1h
//   row 20      READY
//   row 24      a row of ESC bytes
void DrawGlyphScreen()
{
    for (int ch = 0; ch < 256; ++ch) {
        Put(ch / 32, ch % 32, static_cast<uint8_t>(ch), 0x07);
        Put(ch / 32, 40 + ch % 32, static_cast<uint8_t>(ch), 0x1E);
    }
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
            Put(9 + bg, fg, static_cast<uint8_t>('A' + fg), static_cast<uint8_t>(bg << 4 | fg));
    Put(18, 0, 'X', 0x8F);
    Put(18, 1, 'Y', 0x87);
    Put(18, 2, 'Z', 0xF1);
    PutText(20, 0, "READY", 0x07);
    for (int col = 0; col < platform::SCREEN_COLS; ++col) Put(24, col, 0x1B, 0x07);
}

void OnMouse(uint16_t condition, uint16_t buttons, uint16_t x, uint16_t y)
{
    Log("mouse %02X %u %u %u", condition, buttons, x, y);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "keys";
    const int endCode = argc > 2 ? std::atoi(argv[2]) : 0;
    std::string whyNot;
    if (!platform::StartConsole(platform::ConsoleKind::Terminal, whyNot)) {
        std::fprintf(stderr, "console_probe: %s\n", whyNot.c_str());
        return 1;
    }
    Log("pid %u", static_cast<unsigned>(getpid()));
    Log("mode %u", platform::BiosVideoMode());

    if (mode == "glyphs") {
        DrawGlyphScreen();
        platform::SetCursorShape(0x2000);
        (void)platform::ReadKey();
        platform::Exit(0);
    }
    PutText(20, 0, "READY", 0x07);
    if (mode == "mouse") {
        platform::MouseReset();
        platform::MouseSetEventRoutine(0x1F, OnMouse);
    }
    if (mode == "crash") {
        const std::string how = argc > 2 ? argv[2] : "segv";
        if (how == "early") std::raise(SIGSEGV);
        platform::MouseReset();
        platform::MouseSetEventRoutine(0x1F, OnMouse);
        platform::SetCursorShape(0x2000);
        (void)platform::ReadKey();
        if (how == "abort") std::abort();
        std::raise(how == "fpe" ? SIGFPE : SIGSEGV);
        return 3;                       // not reached: the signal ends the probe
    }
    if (mode == "wait") {
        (void)platform::ReadKey();
        platform::Exit(0);
    }
    for (;;) {
        const uint16_t key = platform::ReadKey();
        Log("key %04X", key);
        if (key == END_KEY) platform::Exit(endCode);
    }
}
