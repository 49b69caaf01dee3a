// The exit chain and the Ctrl-Break route: every end of the program runs the registered exit
// routines once, gives the terminal back, and only then prints the pending exit message.
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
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

detail::TerminalRescue rescue;
volatile sig_atomic_t rescueArmed = 0;

// The signals of a crash, and what each did before the handler was installed.
constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, CRASH_SIGNALS.size()> previousCrashActions{};

void OnBreak(int signal) { detail::breakSignal = signal; }

// The terminal is given back, then the signal takes its earlier course (the default: the
// process ends by the signal, with a core dump where the system makes one).
void OnCrash(int signal)
{
    detail::RescueTerminal();
    for (size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
        if (CRASH_SIGNALS[i] == signal) sigaction(signal, &previousCrashActions[i], nullptr);
    raise(signal);   // delivered when the handler returns; a fault also recurs then
}

}  // namespace

namespace detail {

volatile sig_atomic_t breakSignal = 0;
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

    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    sigfillset(&crash.sa_mask);   // nothing else runs while the terminal is given back
    crash.sa_flags = 0;
    for (size_t i = 0; i < CRASH_SIGNALS.size(); ++i) sigaction(CRASH_SIGNALS[i], &crash, &previousCrashActions[i]);
}

void ArmTerminalRescue(const TerminalRescue& prepared)
{
    rescueArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    rescue = prepared;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    rescueArmed = 1;
}

void DisarmTerminalRescue()
{
    rescueArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RescueTerminal()
{
    if (rescueArmed == 0) return;
    rescueArmed = 0;
    const int savedErrno = errno;
    size_t done = 0;
    while (done < rescue.length) {
        const ssize_t n = write(rescue.fd, rescue.bytes.data() + done, rescue.length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (rescue.haveModes) tcsetattr(rescue.fd, TCSANOW, &rescue.modes);
    errno = savedErrno;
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

void StreamHostText(const std::string& utf8, bool lineEnd)
{
    ConsoleBackend* backend = detail::CurrentConsole();
    if (!backend || backend->FullScreen()) return;
    backend->StreamText(utf8 + (lineEnd ? "\n" : ""));
}

bool FullScreenActive()
{
    ConsoleBackend* backend = detail::CurrentConsole();
    return backend && backend->FullScreen();
}

bool StartConsole(ConsoleKind kind, std::string& whyNot)
{
    switch (kind) {
        case ConsoleKind::Terminal: UseConsole(MakeTerminalBackend()); break;
        case ConsoleKind::Headless: UseConsole(detail::MakeHeadlessBackend()); break;
        case ConsoleKind::Text: UseConsole(detail::MakeTextBackend()); break;
    }
    if (!Console().Open(whyNot)) return false;
    SetVideoMode(Console().ColourCapable() ? 3 : 7);
    detail::SetMouseDriverInstalled(Console().MouseCapable());
    detail::InstallSignalHandlers();
    return true;
}

}  // namespace platform
