// The printer device LPT1 on the host: a file or device that each printout is appended to, or a
// print command that reads the printout on its standard input (one job per printout).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dos_internal.h"

extern char** environ;

namespace platform::detail {

namespace {

// A print command that has gone away must give the writer EPIPE, not end the program.
void IgnoreBrokenPipes()
{
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

int SpawnCommand(const std::string& command, UniqueFd& fd, pid_t& child)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The command gets the signals as a shell would give them: broken pipes end it.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string sh = "sh", dashC = "-c", line = command;
    char* argv[] = {sh.data(), dashC.data(), line.data(), nullptr};
    const int rc = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return rc;
    fd = std::move(writeEnd);
    return 0;
}

// A command that is one plain word names a program: whether the search path holds it.
bool IsPlainWord(const std::string& command)
{
    if (command.empty()) return false;
    for (char c : command) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '+' || c == '-';
        if (!plain) return false;
    }
    return true;
}

bool OnSearchPath(const std::string& program)
{
    const char* value = std::getenv("PATH");
    const std::string path = value ? value : "/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = path.find(':', from);
        const std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        from = colon + 1;
    }
}

}  // namespace

PrinterTarget PrinterNow()
{
    const char* value = std::getenv("QUIBEX_PRINTER");
    std::string setting = value && *value ? value : "|lp";
    PrinterTarget t;
    t.command = setting[0] == '|';
    t.path = t.command ? setting.substr(1) : setting;
    return t;
}

std::string PrinterFaultPath(const PrinterTarget& target)
{
    return target.command ? "|" + target.path : target.path;
}

int OpenPrinterHost(const PrinterTarget& target, UniqueFd& fd, pid_t& child)
{
    IgnoreBrokenPipes();
    child = -1;
    if (target.command) {
        // A print spooler that is not installed (no lp) is a printer that cannot be opened.
        if (IsPlainWord(target.path) && !OnSearchPath(target.path)) return ENOENT;
        return SpawnCommand(target.path, fd, child);
    }
    // Without a reader a FIFO is a printer off line (ENXIO), rather than a program that hangs.
    const int raw = ::open(target.path.c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (raw < 0) return errno;
    fd.Reset(raw);
    const int flags = ::fcntl(raw, F_GETFL);
    if (flags >= 0) ::fcntl(raw, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

bool WaitForPrintCommand(pid_t child)
{
    if (child <= 0) return true;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::detail
