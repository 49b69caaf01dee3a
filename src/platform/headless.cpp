// The headless console: a script of keys, mouse events and the passing of time plays against a
// virtual clock, so a 20-second message costs no real time; the screen stays readable.
#include "platform/headless.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/screenfit.h"

namespace platform::headless {

namespace {

// The console's state sits here and not in the backend object, which has no fields: the free
// functions below reach it directly, and assigning a fresh value clears the script, the recordings
// and the feeder in one step.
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
    int rows = 25, cols = 80;           // the terminal's size
    std::vector<Screen> snapshots;
    std::vector<Tone> tones;
    std::string stream;
    std::array<uint8_t, VIDEO_BYTES> presented{};
    Feeder feeder = nullptr;
};

HeadlessState state;

// Reads the program's video memory, not the image last handed to Present, so a capture also shows
// cells written since then.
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
        // A run that never entered full screen leaves restored false, so ConsoleRestored tells a
        // real handing back from a plain exit.
        if (state.fullScreen || state.fullScreenEntered) state.restored = true;
        state.fullScreen = false;
    }
    void Present(const ScreenImage& image) override
    {
        std::memcpy(state.presented.data(), image.cells, VIDEO_BYTES);
    }
    void StreamText(const std::string& utf8) override { state.stream += utf8; }

    // The tests run in a fixed order. A snapshot at the head holds back everything behind it until
    // WaitEvent takes it. Then each call uses up one of pollsLeft, and only after that do the due
    // time and, for the mouse, the arming count. With AfterPolls 3, three calls return false and
    // the fourth can deliver.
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
        } else if (head.kind == ScriptEvent::Kind::Resize) {
            event.kind = ConsoleEvent::Kind::Resize;
            state.rows = head.row;
            state.cols = head.col;
        } else {
            event.kind = ConsoleEvent::Kind::Mouse;
            event.row = head.row;
            event.col = head.col;
            event.buttons = head.buttons;
            // One wait or delay lets through one mouse event; the next needs another, so a press
            // and its release cannot both arrive within a single polling loop.
            state.mouseArmed = false;
        }
        state.script.pop_front();
        return true;
    }

    // Delivers nothing itself: it takes snapshots that are due, lets the feeder act and moves the
    // clock. The event is then handed over by a later PollEvent.
    void WaitEvent(int timeoutMs) override
    {
        TakeControlEvents();
        state.mouseArmed = true;
        // Several snapshots in a row are all taken in the same wait. The control events are read
        // again after each one, because an Advance behind a snapshot raises dueAt and must end the
        // loop before the next snapshot.
        while (!state.script.empty() && state.script.front().kind == ScriptEvent::Kind::Snapshot &&
               state.now >= state.dueAt) {
            state.snapshots.push_back(CaptureNow(state.script.front().name));
            state.script.pop_front();
            TakeControlEvents();
        }
        // Runs after the snapshots, so a feeder that looks at Snapshots finds those just taken.
        // What it appends counts at once, in this same wait.
        if (state.script.empty() && state.feeder) {
            state.feeder();
            TakeControlEvents();
        }
        if (state.script.empty()) {
            // With no script left, a wait with a limit simply times out, at the full cost in
            // virtual time. Only a wait without a limit counts as the script having run out.
            if (timeoutMs >= 0) {
                state.now += timeoutMs;
                return;
            }
            ScriptRanOut();
            return;
        }
        state.pollsLeft = 0;   // waiting, not searching: the key arrives
        if (state.now >= state.dueAt) return;
        // The clock stops at whichever comes first. From 1000 with dueAt 1500, a timeout of 200
        // gives 1200, and one of 800 gives 1500.
        state.now = timeoutMs < 0 ? state.dueAt : std::min(state.dueAt, state.now + timeoutMs);
    }

    int64_t NowMs() override { return state.now; }

    // At 61230 ms centis is 6123, which gives 10:01:01.23. The hour wraps to 0 after 14 virtual
    // hours.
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

    // The virtual wall clock's day: 10:00:00 local time on 15 June 2026, then virtual time.
    int64_t WallSeconds() override
    {
        tm start{};
        start.tm_year = 2026 - 1900;
        start.tm_mon = 5;
        start.tm_mday = 15;
        start.tm_hour = 10;
        // A negative value lets mktime find out whether summer time applies in the host's zone.
        start.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&start)) + state.now / 1000;
    }

    // The tone is recorded even when its length is zero or less, but then the clock stands still.
    // Unlike Delay, a tone does not arm the mouse.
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
    bool TopRowHidden() override
    {
        const screenfit::Fit fit = screenfit::FitFor(state.rows, state.cols);
        return fit.fits && fit.firstRow > 0;
    }

private:
    // Advance and AfterPolls at the head of the script set when the next events arrive.
    static void TakeControlEvents()
    {
        while (!state.script.empty()) {
            ScriptEvent& head = state.script.front();
            if (head.kind == ScriptEvent::Kind::Advance) {
                // Counts from the later of the two times. Advances of 100 and 200 at time 0 add up
                // to 300, but if the clock has already reached 500 with dueAt at 300, an Advance
                // of 100 gives 600, so the pause is kept in full after an event that came late.
                state.dueAt = std::max(state.dueAt, state.now) + head.amount;
            } else if (head.kind == ScriptEvent::Kind::AfterPolls) {
                // Replaces the count and does not add to it: of two AfterPolls in a row the second
                // holds.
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
        if (detail::finishHook) detail::finishHook(SCRIPT_ENDED_CODE, "");   // never returns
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
    detail::DisarmTerminalRescue();     // no terminal of an earlier run is given back on a crash
    detail::ResetFiles();
    ClearFaults();
    // Must come before the script and options are copied in, since it wipes them along with the
    // feeder.
    state = HeadlessState{};
    state.script.assign(options.script.begin(), options.script.end());
    state.colour = options.colour;
    state.mouse = options.mouse;
    state.rows = options.rows;
    state.cols = options.cols;
    UseConsole(std::make_unique<HeadlessBackend>());
    SetVideoMode(options.colour ? 3 : 7);
    SetHeapLimit(options.heapLimit);
    detail::SetMouseDriverInstalled(options.mouse);
    // An end hook has to be set after Reset, or it is lost here.
    detail::finishHook = nullptr;
}

// The program's variables cleared and the scenario's set, so that no mapping of one scenario
// reaches the next.
void SetEnvironment(const Options& options)
{
    // The names are gathered first because unsetenv alters the very array this loop walks.
    std::vector<std::string> drop;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("QUIBEX", 0) == 0 || name == "NO_COLOR") drop.push_back(name);
    }
    for (const std::string& name : drop) unsetenv(name.c_str());
    // Set after the clearing, so the scenario's own QUIBEX variables survive it.
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace

// Row and column count from 1, and each cell is a character byte followed by its attribute: row 2,
// column 3 starts at byte 164. A width beyond column 80 runs on into the next row, and the text
// ends early at the end of video memory.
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

void Reset(const Options& options)
{
    // The environment comes first, so that any reset step that reads it meets this scenario's
    // values.
    SetEnvironment(options);
    ResetAll(options);
}

void Append(const std::vector<ScriptEvent>& events)
{
    // The new events go behind those still waiting, and dueAt is left alone, so an Advance among
    // them continues from the time already reached.
    state.script.insert(state.script.end(), events.begin(), events.end());
    state.exhausted = false;
}

Screen Capture(const std::string& name) { return CaptureNow(name); }
std::vector<Screen> Snapshots() { return state.snapshots; }
std::vector<Tone> Tones() { return state.tones; }
int64_t VirtualTimeMs() { return state.now; }
std::string StreamedText() { return state.stream; }
bool ScriptExhausted() { return state.exhausted; }
bool FullScreenEntered() { return state.fullScreenEntered; }
bool ConsoleRestored() { return state.restored; }

void SetEndHook(EndHook hook) { detail::finishHook = hook; }
void SetFeeder(Feeder feeder) { state.feeder = feeder; }
void InstallSignalHandlers() { detail::InstallSignalHandlers(); }

}  // namespace platform::headless

namespace platform::detail {

// Starts with an empty script, 25 by 80 and in colour. ResetAll builds its backend directly
// instead, because this function would wipe the script it has just loaded.
std::unique_ptr<ConsoleBackend> MakeHeadlessBackend()
{
    headless::state = headless::HeadlessState{};
    return std::make_unique<headless::HeadlessBackend>();
}

}  // namespace platform::detail
