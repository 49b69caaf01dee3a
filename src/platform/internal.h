// Shared state between the files of the platform layer; nothing outside this folder includes it.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform::detail {

// Keyboard buffer and input pump.
void PushKey(uint16_t biosWord);
int PumpEvents();                       // takes every event the backend has ready
void PresentNow();                      // video memory to the console, now
void PresentIfDue();                    // ... unless it was done less than ~33 ms ago

// Mouse driver: an event from the console at a cell, with the buttons held. True when the
// buttons changed.
bool DeliverMouseEvent(int row0, int col0, uint16_t buttons);
bool MouseDriverInstalled();
void SetMouseDriverInstalled(bool installed);

// Host errors.
DosError FromErrno(int hostErrno);
void SetExtendedError(const ExtendedError& error);

// Raises the critical-error routine for a hardware-class error. Returns its answer; Terminate
// never returns (the program ends with exit code 255).
CriticalAnswer RaiseCriticalError(const CriticalErrorCall& call, const ExtendedError& error);

// Every DOS service but the extended error notes its call: one made from inside the
// critical-error routine is counted.
void NoteDosCall(const char* service);

// Fault injection: true (with the host error) when an injected fault matches this operation.
bool TakeFault(FaultOp op, const std::string& hostPath, int64_t sector, int& hostErrno);
// The same for a write that may store its first `storeFirst` bytes before it fails.
bool TakeFault(FaultOp op, const std::string& hostPath, int64_t sector, int& hostErrno, uint32_t& storeFirst);

// Start values of every part of the layer, for a fresh run in the same process.
void ResetVideo();
void ResetKeyboard();
void ResetMouse();
void ResetDos(const DosVersion& version);
void ResetHeap();
void ResetExitChain();
void ResetFiles();                      // closes every handle and drive

// Set by the signal handlers; acted on at the next wait or poll (the Ctrl-Break route).
extern volatile sig_atomic_t breakSignal;
void CheckBreak();

}  // namespace platform::detail

namespace platform {
class ConsoleBackend;
}

namespace platform::detail {

// The headless backend with an empty script (for benchmarks and the headless console kind).
std::unique_ptr<ConsoleBackend> MakeHeadlessBackend();

// Plain lines on standard output, no keyboard and no screen (the usage text, the version).
std::unique_ptr<ConsoleBackend> MakeTextBackend();

// Set through headless::SetEndHook: takes over at the very end of Exit (after the exit routines
// and the console's restore) and ends the process itself.
using FinishHook = void (*)(int code, const std::string& message);
extern FinishHook finishHook;

ConsoleBackend* CurrentConsole();   // nullptr before a console is chosen
void InstallSignalHandlers();

// How a crash gives the terminal back. A crash handler may call neither the terminal library
// nor stdio, so the console prepares, while it is in full-screen mode, the bytes that leave
// that mode and the terminal modes from before it; the handler writes the one with write(2)
// and sets the other with tcsetattr.
struct TerminalRescue {
    std::array<char, 512> bytes{};
    size_t length = 0;
    int fd = -1;
    bool haveModes = false;
    termios modes{};
};
void ArmTerminalRescue(const TerminalRescue& rescue);
void DisarmTerminalRescue();
void RescueTerminal();              // async-signal-safe; does nothing unless armed

}  // namespace platform::detail
