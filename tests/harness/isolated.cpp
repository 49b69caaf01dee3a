// The reset of every layer and the isolated runner with its report: a flat byte stream that the
// child writes into a pipe just before it ends.
#include "harness/isolated.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

#include "config/config.h"
#include "harness/scenario.h"
#include "edit/edit.h"
#include "errors/errors.h"
#include "output/output.h"
#include "proof/proof.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"

namespace harness {

void ResetAllLayers(const platform::headless::Options& options)
{
    tui::ResetToolkitState();           // first: it gives its windows back to the platform's heap
    platform::headless::Reset(options);
    edit::ResetEditingState();
    errors::ResetErrorState();
    shell::ResetEditorState();
    sector::ResetTarget(sector::target);
    edit::ResetUndoState();
    output::ResetRecoveryState();
    proof::ResetProofState();
    config::ResetConfigState();
}

namespace {

// This exit leaves no report, so RunIsolated passes on the code from the wait status.
constexpr int NO_DIRECTORY_CODE = 198;  // the child could not enter the scenario's directory

// Fields follow each other without tags, so Reader must take them in exactly the order they were
// put in. Host byte order will do, because both ends are the same program, before and after a
// fork.
struct Writer {
    std::string out;
    // Every number takes eight bytes whatever its own type, which lets Reader use a single Int for
    // all of them.
    void Int(int64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Str(const std::string& s)
    {
        // The length goes first, so the text may hold zeros and line ends: "ab" takes 8 + 2 bytes.
        Int(static_cast<int64_t>(s.size()));
        out += s;
    }
    void Scr(const Screen& s)
    {
        Str(s.name);
        // No length precedes the cells; the reader takes as many as a Screen of its own has.
        out.append(reinterpret_cast<const char*>(s.cells.data()), s.cells.size());
        Int(s.cursorRow);
        Int(s.cursorCol);
        Int(s.cursorShape);
        Int(s.mode);
        Int(s.timeMs);
    }
};

struct Reader {
    // A reference, so the report must outlive the reader.
    const std::string& in;
    size_t at = 0;
    // Once false it is never set back, so a single check after the last field covers them all.
    bool ok = true;
    int64_t Int()
    {
        int64_t v = 0;
        // Too few bytes left: the position stays and the value is 0, so nothing is read past the
        // end.
        if (at + sizeof v > in.size()) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string Str()
    {
        const auto n = static_cast<size_t>(Int());
        // Int may have failed just before, in which case n is a meaningless 0; hence ok is tested
        // first.
        if (!ok || at + n > in.size()) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
    Screen Scr()
    {
        Screen s;
        s.name = Str();
        if (!ok || at + s.cells.size() > in.size()) {
            ok = false;
            return s;
        }
        std::memcpy(s.cells.data(), in.data() + at, s.cells.size());
        at += s.cells.size();
        s.cursorRow = static_cast<int>(Int());
        s.cursorCol = static_cast<int>(Int());
        s.cursorShape = static_cast<uint16_t>(Int());
        s.mode = static_cast<uint8_t>(Int());
        s.timeMs = Int();
        return s;
    }
};

// A global because the end hook receives only a code and a message.
int reportFd = -1;                      // the child's end of the report pipe

void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // A pipe may take only part of the data, so each pass goes on from what was written so
        // far.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Giving up here is not silent for the test: a partly written report fails in ReadReport.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The end of the child: what the run saw goes into the pipe, then the process ends.
[[noreturn]] void FinishRun(int code, const std::string& message)
{
    namespace hl = platform::headless;
    // The order of the calls below is the report's format. A field added here must be read at the
    // same place in ReadReport.
    Writer w;
    w.Int(code);
    w.Int(hl::ScriptExhausted() ? 1 : 0);
    const std::vector<Screen> snapshots = hl::Snapshots();
    // Lists are preceded by their count, which tells the reader where the next field begins.
    w.Int(static_cast<int64_t>(snapshots.size()));
    for (const Screen& s : snapshots) w.Scr(s);
    w.Scr(hl::Capture("final"));
    const std::vector<Tone> tones = hl::Tones();
    w.Int(static_cast<int64_t>(tones.size()));
    for (const Tone& t : tones) {
        w.Int(t.hz);
        w.Int(t.ms);
    }
    w.Str(hl::StreamedText());
    w.Str(message.empty() ? std::string() : message + "\n");
    w.Int(hl::FullScreenEntered() ? 1 : 0);
    w.Int(hl::ConsoleRestored() ? 1 : 0);
    w.Int(platform::PortIn(0x3D9));
    w.Int(hl::VirtualTimeMs());
    WriteAll(reportFd, w.out);
    ::close(reportFd);
    // Ends without destructors or exit handlers: the child holds copies of the test process's
    // objects, and running their cleanup here would, for one, remove the temporary directory that
    // the parent still owns.
    std::_Exit(code);
}

// Program variables cleared and the scenario's set by the reset; the working directory too.
[[noreturn]] void RunChild(const platform::headless::Options& options, const std::function<int()>& body, int fd)
{
    alarm(120);   // a scenario that never ends dies instead of hanging the tests
    ResetAllLayers(options);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        std::fprintf(stderr, "headless: cannot enter %s\n", options.workingDirectory.c_str());
        std::_Exit(NO_DIRECTORY_CODE);
    }
    // Set before the hook is installed, since FinishRun writes to it.
    reportFd = fd;
    platform::headless::SetEndHook(FinishRun);
    platform::headless::InstallSignalHandlers();
    // A body that returns leaves by the same exit chain as one that ends the program itself.
    platform::Exit(body());
}

// The outcome comes in with what the wait status told; the signal is kept, as the report does not
// carry it.
Outcome ReadReport(const std::string& report, Outcome outcome)
{
    Reader r{report};
    // Replaces the code from the wait status, which keeps only the low eight bits: a code of 300
    // would arrive there as 44.
    outcome.exitCode = static_cast<int>(r.Int());
    outcome.scriptExhausted = r.Int() != 0;
    const int64_t count = r.Int();
    // Testing r.ok stops the loop on a cut report, where the count could otherwise add blank
    // screens without end.
    for (int64_t i = 0; i < count && r.ok; ++i) outcome.snapshots.push_back(r.Scr());
    outcome.final = r.Scr();
    const int64_t tones = r.Int();
    for (int64_t i = 0; i < tones && r.ok; ++i) {
        Tone t;
        t.hz = static_cast<int>(r.Int());
        t.ms = static_cast<int>(r.Int());
        outcome.tones.push_back(t);
    }
    outcome.streamText = r.Str();
    outcome.errorText = r.Str();
    outcome.fullScreenEntered = r.Int() != 0;
    outcome.restored = r.Int() != 0;
    outcome.border = static_cast<uint8_t>(r.Int());
    outcome.timeMs = r.Int();
    if (!r.ok) ADD_FAILURE() << "the isolated run's report is cut short";
    return outcome;
}

}  // namespace

const Screen& Outcome::Snap(const std::string& name) const
{
    // Of several snapshots with the same name, the first one is returned.
    for (const Screen& s : snapshots)
        if (s.name == name) return s;
    ADD_FAILURE() << "no snapshot named '" << name << "' was taken";
    // Static, because the caller gets a reference that must stay valid after the return.
    static const Screen missing{};
    return missing;
}

Outcome RunIsolated(const platform::headless::Options& given, const std::function<int()>& body, int expectSignal)
{
    Outcome outcome;
    // The write journal of a run goes into a directory of its own, unless the run names one.
    platform::headless::Options options = given;
    // Declared outside the block so that the directory lives until the child has ended and the
    // report is read.
    std::unique_ptr<TempDir> stateHome;
    if (options.env.count("XDG_STATE_HOME") == 0) {
        stateHome = std::make_unique<TempDir>();
        options.env["XDG_STATE_HOME"] = stateHome->Path();
    }
    int fds[2];
    // Close-on-exec: a program the child starts (a print command) must not hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the isolated run: " << std::strerror(errno);
        return outcome;
    }
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "no child for the isolated run: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Does not return, so the code below runs in the parent only.
        RunChild(options, body, fds[1]);
    }
    ::close(fds[1]);
    // The pipe is drained before the wait. A child whose report exceeds the pipe's capacity blocks
    // until someone reads, and waiting first would hang both. The end of the data comes only once
    // every write end is closed, hence the parent's own is closed above.
    std::string report;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // Stands when no report arrives, as when the working directory could not be entered.
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    // Fails both ways: on an unexpected signal, and on a normal end or another signal where one
    // was expected.
    if (outcome.signal != expectSignal) {
        if (outcome.signal != 0)
            ADD_FAILURE() << "the scenario's child died of signal " << outcome.signal << " ("
                          << strsignal(outcome.signal) << ")";
        else
            ADD_FAILURE() << "the scenario's child was expected to die of signal " << expectSignal;
    }
    // A child that died before FinishRun wrote anything is judged by its wait status alone,
    // without a second failure about a short report.
    if (report.empty()) return outcome;
    return ReadReport(report, outcome);
}

}  // namespace harness
