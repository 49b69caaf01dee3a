// The exit chain and the Ctrl-Break route: every end of the program runs the registered exit
// routines once, gives the terminal back, and only then prints the pending exit message.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/internal.h"

namespace platform {

namespace {

std::vector<ExitRoutine> routines;
std::string exitMessage;
bool exiting = false;
bool handlersInstalled = false;

void OnBreak(int signal) { detail::breakSignal = signal; }

#if !defined(__SANITIZE_ADDRESS__)
void OnCrash(int signal)
{
    // Best effort: the terminal must not stay in full-screen mode after a crash.
    if (detail::consoleForCrash) detail::consoleForCrash->Restore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

}  // namespace

namespace detail {

volatile int breakSignal = 0;
ConsoleBackend* consoleForCrash = nullptr;
FinishHook finishHook = nullptr;

void ResetExitChain()
{
    routines.clear();
    exitMessage.clear();
    exiting = false;
    breakSignal = 0;
}

void CheckBreak()
{
    if (breakSignal != 0 && !exiting) Exit(255);
}

void InstallSignalHandlers()
{
    if (handlersInstalled) return;
    handlersInstalled = true;
    struct sigaction action {};
    action.sa_handler = OnBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no restart: a wait ends at once and the break is acted on
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, OnCrash);
#endif
}

}  // namespace detail

void AddExitRoutine(ExitRoutine routine) { routines.push_back(routine); }

void SetExitMessage(const std::string& message) { exitMessage = message; }

void Exit(int code)
{
    if (exiting) {
        // An exit routine ended the program again: finish at once with the first code's route.
        std::_Exit(code & 0xFF);
    }
    exiting = true;
    while (!routines.empty()) {
        ExitRoutine routine = routines.back();
        routines.pop_back();
        routine();
    }
    ClearFaults();
    ConsoleBackend* backend = detail::CurrentConsole();
    if (backend) backend->Restore();
    if (detail::finishHook) detail::finishHook(code & 0xFF, exitMessage);   // never returns
    if (!exitMessage.empty()) std::fprintf(stderr, "%s\n", exitMessage.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code & 0xFF);
}

void RunTimeError(int code)
{
    SetExitMessage("Runtime error " + std::to_string(code));
    Exit(code);
}

void StreamText(const std::string& cp437, bool lineEnd)
{
    ConsoleBackend* backend = detail::CurrentConsole();
    if (!backend || backend->FullScreen()) return;
    backend->StreamText(Cp437ToUtf8(cp437) + (lineEnd ? "\n" : ""));
}

bool FullScreenActive()
{
    ConsoleBackend* backend = detail::CurrentConsole();
    return backend && backend->FullScreen();
}

bool StartConsole(ConsoleKind kind, std::string& whyNot)
{
    if (kind == ConsoleKind::Terminal) {
        UseConsole(MakeTerminalBackend());
    } else {
        UseConsole(detail::MakeHeadlessBackend());
    }
    if (!Console().Open(whyNot)) return false;
    detail::consoleForCrash = &Console();
    SetVideoMode(Console().ColourCapable() ? 3 : 7);
    detail::SetMouseDriverInstalled(Console().MouseCapable());
    detail::InstallSignalHandlers();
    return true;
}

}  // namespace platform
