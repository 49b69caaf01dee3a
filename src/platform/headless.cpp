// The headless console: a script of keys, mouse events and the passing of time plays against a
// virtual clock, so a 20-second message costs no real time; the screen stays readable. The
// isolated runner plays each scenario in a child process and sends back what it saw.
#include "platform/headless.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/console.h"
#include "platform/internal.h"

namespace platform::headless {

namespace {

constexpr int EXHAUSTED_EXIT_CODE = 199;   // only seen when a child died before reporting

struct HeadlessState {
    std::deque<ScriptEvent> script;
    int64_t now = 0;                    // virtual milliseconds
    int64_t dueAt = 0;                  // the head of the script arrives at this time
    int64_t pollsLeft = 0;              // ... or after this many more key tests
    bool colour = true;
    bool mouse = false;
    bool fullScreen = false;
    bool fullScreenEntered = false;
    bool restored = false;
    bool exhausted = false;
    int exhaustedReads = 0;
    bool mouseArmed = false;            // a mouse event arrives only while the program waits
    std::vector<Screen> snapshots;
    std::vector<Tone> tones;
    std::string stream;
    std::array<uint8_t, VIDEO_BYTES> presented{};
    int pipeFd = -1;                    // the isolated runner's report channel
};

HeadlessState state;

Screen CaptureNow(const std::string& name)
{
    Screen s;
    s.name = name;
    std::memcpy(s.cells.data(), VideoMemory(), VIDEO_BYTES);
    GetCursorPosition(s.cursorRow, s.cursorCol);
    s.cursorShape = BiosCursorShape();
    s.mode = BiosVideoMode();
    s.timeMs = state.now;
    return s;
}

// ---- the report of an isolated run: a flat byte stream

struct Writer {
    std::string out;
    void Int(int64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Str(const std::string& s)
    {
        Int(static_cast<int64_t>(s.size()));
        out += s;
    }
    void Scr(const Screen& s)
    {
        Str(s.name);
        out.append(reinterpret_cast<const char*>(s.cells.data()), s.cells.size());
        Int(s.cursorRow);
        Int(s.cursorCol);
        Int(s.cursorShape);
        Int(s.mode);
        Int(s.timeMs);
    }
};

struct Reader {
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    int64_t Int()
    {
        int64_t v = 0;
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

void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void FinishRun(int code, const std::string& message)
{
    Writer w;
    w.Int(code);
    w.Int(state.exhausted ? 1 : 0);
    w.Int(static_cast<int64_t>(state.snapshots.size()));
    for (const Screen& s : state.snapshots) w.Scr(s);
    w.Scr(CaptureNow("final"));
    w.Int(static_cast<int64_t>(state.tones.size()));
    for (const Tone& t : state.tones) {
        w.Int(t.hz);
        w.Int(t.ms);
    }
    w.Str(state.stream);
    w.Str(message.empty() ? std::string() : message + "\n");
    w.Int(state.fullScreenEntered ? 1 : 0);
    w.Int(state.restored ? 1 : 0);
    w.Int(PortIn(0x3D9));
    w.Int(state.now);
    WriteAll(state.pipeFd, w.out);
    ::close(state.pipeFd);
    std::_Exit(code);
}

class HeadlessBackend final : public ConsoleBackend {
public:
    bool Open(std::string&) override { return true; }
    bool ColourCapable() override { return state.colour; }
    bool MouseCapable() override { return state.mouse; }

    void EnterFullScreen() override
    {
        state.fullScreen = true;
        state.fullScreenEntered = true;
    }
    bool FullScreen() override { return state.fullScreen; }
    void Restore() override
    {
        if (state.fullScreen || state.fullScreenEntered) state.restored = true;
        state.fullScreen = false;
    }
    void Present(const ScreenImage& image) override
    {
        std::memcpy(state.presented.data(), image.cells, VIDEO_BYTES);
    }
    void StreamText(const std::string& utf8) override { state.stream += utf8; }

    bool PollEvent(ConsoleEvent& event) override
    {
        TakeControlEvents();
        if (state.script.empty()) return false;
        ScriptEvent& head = state.script.front();
        if (head.kind == ScriptEvent::Kind::Snapshot) return false;
        if (state.pollsLeft > 0) {
            --state.pollsLeft;
            return false;
        }
        if (state.now < state.dueAt) return false;
        if (head.kind == ScriptEvent::Kind::Mouse && !state.mouseArmed) return false;
        if (head.kind == ScriptEvent::Kind::Key) {
            event.kind = ConsoleEvent::Kind::Key;
            event.key = head.key;
        } else {
            event.kind = ConsoleEvent::Kind::Mouse;
            event.row = head.row;
            event.col = head.col;
            event.buttons = head.buttons;
            state.mouseArmed = false;
        }
        state.script.pop_front();
        return true;
    }

    void WaitEvent(int timeoutMs) override
    {
        TakeControlEvents();
        state.mouseArmed = true;
        while (!state.script.empty() && state.script.front().kind == ScriptEvent::Kind::Snapshot &&
               state.now >= state.dueAt) {
            state.snapshots.push_back(CaptureNow(state.script.front().name));
            state.script.pop_front();
            TakeControlEvents();
        }
        if (state.script.empty()) {
            if (timeoutMs >= 0) {
                state.now += timeoutMs;
                return;
            }
            ScriptRanOut();
            return;
        }
        state.pollsLeft = 0;   // waiting, not searching: the key arrives
        if (state.now >= state.dueAt) return;
        state.now = timeoutMs < 0 ? state.dueAt : std::min(state.dueAt, state.now + timeoutMs);
    }

    int64_t NowMs() override { return state.now; }

    DosTime WallClock() override
    {
        // The virtual clock starts at 10:00:00.00.
        const int64_t centis = state.now / 10;
        DosTime t;
        t.hundredths = static_cast<uint8_t>(centis % 100);
        t.second = static_cast<uint8_t>((centis / 100) % 60);
        t.minute = static_cast<uint8_t>((centis / 6000) % 60);
        t.hour = static_cast<uint8_t>((10 + centis / 360000) % 24);
        return t;
    }

    void Tone(int hz, int ms) override
    {
        state.tones.push_back({hz, ms});
        if (ms > 0) state.now += ms;
    }
    void Delay(int ms) override
    {
        if (ms > 0) state.now += ms;
        state.mouseArmed = true;
    }
    int PollInterval() override { return 1; }

private:
    // Advance and AfterPolls at the head of the script set when the next events arrive.
    static void TakeControlEvents()
    {
        while (!state.script.empty()) {
            ScriptEvent& head = state.script.front();
            if (head.kind == ScriptEvent::Kind::Advance) {
                state.dueAt = std::max(state.dueAt, state.now) + head.amount;
            } else if (head.kind == ScriptEvent::Kind::AfterPolls) {
                state.pollsLeft = head.amount;
            } else {
                return;
            }
            state.script.pop_front();
        }
    }

    static void ScriptRanOut()
    {
        state.exhausted = true;
        if (state.pipeFd >= 0) FinishRun(EXHAUSTED_EXIT_CODE, "");
        // In-process: answer with Esc, and give up if the program never stops asking.
        if (++state.exhaustedReads > 10000) {
            std::fprintf(stderr, "headless: the program keeps waiting after the script ended\n");
            std::abort();
        }
        detail::PushKey(0x011B);
    }
};

void ResetAll(const Options& options)
{
    detail::ResetVideo();
    detail::ResetKeyboard();
    detail::ResetMouse();
    detail::ResetDos(options.version);
    detail::ResetHeap();
    detail::ResetExitChain();
    detail::ResetFiles();
    state = HeadlessState{};
    state.script.assign(options.script.begin(), options.script.end());
    state.colour = options.colour;
    state.mouse = options.mouse;
    UseConsole(std::make_unique<HeadlessBackend>());
    SetVideoMode(options.colour ? 3 : 7);
    SetHeapLimit(options.heapLimit);
    detail::SetMouseDriverInstalled(options.mouse);
    detail::finishHook = nullptr;
}

// The program's variables cleared and the scenario's set, so that no mapping of one scenario
// reaches the next.
void SetEnvironment(const Options& options)
{
    std::vector<std::string> drop;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("QUIBEX", 0) == 0 || name == "NO_COLOR") drop.push_back(name);
    }
    for (const std::string& name : drop) unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
}

// A child of the isolated runner also starts in the scenario's working directory.
void PrepareEnvironment(const Options& options)
{
    SetEnvironment(options);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        std::fprintf(stderr, "headless: cannot enter %s\n", options.workingDirectory.c_str());
        std::_Exit(198);
    }
}

}  // namespace

std::string Screen::Text(int row, int col, int width) const
{
    std::string s;
    for (int i = 0; i < width; ++i) {
        const int offset = ((row - 1) * 80 + (col - 1) + i) * 2;
        if (offset < 0 || offset >= VIDEO_BYTES) break;
        s += static_cast<char>(cells[static_cast<size_t>(offset)]);
    }
    return s;
}

const Screen& Outcome::Snap(const std::string& name) const
{
    for (const Screen& s : snapshots)
        if (s.name == name) return s;
    static const Screen missing{};
    std::fprintf(stderr, "headless: no snapshot named '%s'\n", name.c_str());
    return missing;
}

void Reset(const Options& options)
{
    SetEnvironment(options);
    ResetAll(options);
}

void Append(const std::vector<ScriptEvent>& events)
{
    state.script.insert(state.script.end(), events.begin(), events.end());
    state.exhausted = false;
}

Screen Capture(const std::string& name) { return CaptureNow(name); }
std::vector<Tone> Tones() { return state.tones; }
int64_t VirtualTimeMs() { return state.now; }
std::string StreamedText() { return state.stream; }
bool ScriptExhausted() { return state.exhausted; }

Outcome RunIsolated(const Options& options, const std::function<int()>& body)
{
    Outcome outcome;
    int fds[2];
    if (pipe(fds) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(fds[0]);
        alarm(120);   // a scenario that never ends dies instead of hanging the tests
        PrepareEnvironment(options);
        ResetAll(options);
        state.pipeFd = fds[1];
        detail::finishHook = FinishRun;
        detail::InstallSignalHandlers();
        Exit(body());
    }
    ::close(fds[1]);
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
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    Reader r{report};
    if (report.empty()) return outcome;
    outcome.exitCode = static_cast<int>(r.Int());
    outcome.scriptExhausted = r.Int() != 0;
    const int64_t count = r.Int();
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
    return outcome;
}

}  // namespace platform::headless

namespace platform::detail {

std::unique_ptr<ConsoleBackend> MakeHeadlessBackend()
{
    headless::state = headless::HeadlessState{};
    return std::make_unique<headless::HeadlessBackend>();
}

}  // namespace platform::detail
