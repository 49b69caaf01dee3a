// Shared state between the files of the platform layer; nothing outside this folder includes it.
#pragma once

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
extern volatile int breakSignal;
void CheckBreak();

}  // namespace platform::detail

namespace platform {
class ConsoleBackend;
}

namespace platform::detail {

// The headless backend with an empty script (for benchmarks and the headless console kind).
std::unique_ptr<ConsoleBackend> MakeHeadlessBackend();

// Installed by the headless runner: takes over at the very end of Exit (after the exit routines
// and the console's restore), records the outcome and ends the child process.
using FinishHook = void (*)(int code, const std::string& message);
extern FinishHook finishHook;

extern ConsoleBackend* consoleForCrash;
ConsoleBackend* CurrentConsole();   // nullptr before a console is chosen
void InstallSignalHandlers();

}  // namespace platform::detail
