// The terminal console through a real terminal emulator. Each test starts a tmux server of its
// own with one pane of a fixed size, runs the console probe in it, types keys and mouse
// reports into the pane, and reads back the pane's cells and colours, the terminal's modes
// after the end, and what the probe logged.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/cells.h"
#include "harness/sanitizers.h"
#include "harness/tmux.h"

namespace {

using harness::Lines;
using harness::Pane;
using harness::Quote;
using harness::Shell;
using harness::WaitFor;

const std::string PROBE = harness::BuiltProgram("console_probe");

using Cell = harness::PaneCell;
using Screen = harness::PaneScreen;
using harness::GlyphOf;
using harness::ParseScreen;
using harness::TerminalColour;

// The probe with a clean environment and this terminal type, standard error to a file.
void StartProbe(Pane& pane, const std::string& term, const std::string& args, const std::string& env = "")
{
    pane.Start("ulimit -c 0; env -u LANG -u LC_ALL -u LC_CTYPE -u NO_COLOR -u QUIBEX_MOUSE -u ESCDELAY TERM=" + term +
               " QUIBEX_PROBE_LOG=" + pane.Path("log") + " " + env + " " + PROBE + " " + args + " 2>" +
               pane.Path("stderr"));
}

std::vector<std::string> Log(const Pane& pane) { return Lines(harness::ReadText(pane.Path("log"))); }

std::vector<std::string> LogOf(const Pane& pane, const std::string& kind)
{
    std::vector<std::string> found;
    for (const std::string& line : Log(pane))
        if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
    return found;
}

std::string ErrorText(const Pane& pane) { return harness::ReadText(pane.Path("stderr")); }

// The probe has drawn its screen: it is waiting for input in full-screen mode.
bool Ready(const Pane& pane) { return pane.Shows("READY"); }

// ---------------------------------------------------------------------------------------------
// The screen

TEST(TerminalScreen, EveryCharacterShowsItsGlyphInItsColours)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "glyphs");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    const Screen screen = ParseScreen(pane.Capture(true));
    ASSERT_EQ(screen.size(), 25u);
    for (const auto& row : screen) ASSERT_EQ(row.size(), 80u) << "a cell byte moved the cursor";

    for (int ch = 0; ch < 256; ++ch) {
        const Cell& plain = screen[ch / 32][ch % 32];
        const Cell& coloured = screen[ch / 32][40 + ch % 32];
        const char32_t glyph = GlyphOf(ch);
        EXPECT_EQ(plain.glyph, glyph) << "character " << ch;
        EXPECT_EQ(coloured.glyph, glyph) << "character " << ch;
        EXPECT_EQ(plain.fg, 7) << ch;
        EXPECT_EQ(plain.bg, 0) << ch;
        EXPECT_EQ(coloured.fg, TerminalColour(0x0E)) << ch;   // yellow
        EXPECT_EQ(coloured.bg, TerminalColour(0x01)) << ch;   // on blue
        EXPECT_FALSE(plain.bold || plain.blink || coloured.bold) << ch;
    }
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            const Cell& cell = screen[9 + bg][fg];
            EXPECT_EQ(cell.glyph, static_cast<char32_t>('A' + fg));
            EXPECT_EQ(cell.fg, TerminalColour(fg)) << "fg " << fg << " bg " << bg;
            EXPECT_EQ(cell.bg, TerminalColour(bg)) << "fg " << fg << " bg " << bg;
            EXPECT_FALSE(cell.bold) << "16 colours need no bold";
        }
    EXPECT_TRUE(screen[18][0].blink && screen[18][1].blink && screen[18][2].blink);
    EXPECT_EQ(screen[18][0].fg, 15);
    EXPECT_EQ(screen[18][2].fg, TerminalColour(1));
    EXPECT_EQ(screen[18][2].bg, TerminalColour(7));
    EXPECT_FALSE(screen[20][0].blink);
    for (int col = 0; col < 80; ++col) EXPECT_EQ(screen[24][col].glyph, U'←') << col;

    // Nothing but glyphs reached the terminal: it is still on its alternate screen with the
    // cursor hidden as the probe asked, and no byte there is a control character.
    EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
    const std::string text = pane.Capture();
    for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
}

TEST(TerminalScreen, EightColourTerminalShowsBrightForegroundsInBold)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "screen", "glyphs");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    const Screen screen = ParseScreen(pane.Capture(true));
    ASSERT_GE(screen.size(), 17u);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            const Cell& cell = screen[9 + bg][fg];
            // With only 64 pairs, light grey on black is the terminal's own colours.
            const bool own = (fg & 7) == 7 && bg == 0 && cell.fg == -1 && cell.bg == -1;
            if (!own) {
                EXPECT_EQ(cell.fg, TerminalColour(fg & 7)) << "fg " << fg << " bg " << bg;
                EXPECT_EQ(cell.bg, TerminalColour(bg)) << "fg " << fg << " bg " << bg;
            }
            EXPECT_EQ(cell.bold, fg >= 8) << "fg " << fg << " bg " << bg;
        }
}

TEST(TerminalScreen, NoColorShowsTheMonochromeAdapter)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "glyphs", "NO_COLOR=1");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    EXPECT_EQ(LogOf(pane, "mode"), std::vector<std::string>{"7"});
    const Screen screen = ParseScreen(pane.Capture(true));
    ASSERT_GE(screen.size(), 17u);
    for (const auto& row : screen)
        for (const Cell& cell : row) ASSERT_TRUE(cell.fg == -1 && cell.bg == -1) << "a colour was sent";

    // Background 0: black is invisible, blue underlined, bit 3 bright. Background 7: reverse.
    const Cell* black = &screen[9][0];
    EXPECT_EQ(black->glyph, U' ');
    EXPECT_TRUE(screen[9][1].underline && !screen[9][1].bold);
    EXPECT_TRUE(screen[9][9].underline && screen[9][9].bold);
    EXPECT_EQ(screen[9][8].glyph, U' ');                 // 08h: dark grey is black here too
    EXPECT_TRUE(!screen[9][2].underline && !screen[9][2].bold && !screen[9][2].reverse);
    EXPECT_TRUE(screen[9][15].bold);
    EXPECT_TRUE(screen[16][0].reverse);
    EXPECT_EQ(screen[16][0].glyph, U'A');
    EXPECT_EQ(screen[16][7].glyph, U' ');                // 77h: a block without text
    EXPECT_TRUE(screen[18][0].blink && screen[18][0].bold);
}

TEST(TerminalScreen, TooSmallAfterAResizeShowsANoticeThenEverythingAgain)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "glyphs");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);

    pane.Resize(60, 20);
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("60 x 20") != std::string::npos; }))
        << pane.Capture();
    const std::vector<std::string> small = Lines(pane.Capture());
    ASSERT_FALSE(small.empty());
    EXPECT_NE(small[0].find("needs at least 80 x 24"), std::string::npos) << small[0];
    for (size_t i = 1; i < small.size(); ++i)
        EXPECT_EQ(small[i].find_first_not_of(' '), std::string::npos) << "row " << i;

    // A larger terminal shows the screen in its middle: rows 3 to 27, columns 11 to 90 of 100 x 30.
    pane.Resize(100, 30);
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture();
    const Screen screen = ParseScreen(pane.Capture(true));
    ASSERT_EQ(screen.size(), 30u);
    for (int ch = 0; ch < 256; ++ch)
        EXPECT_EQ(screen[2 + ch / 32][10 + ch % 32].glyph, GlyphOf(ch));
    EXPECT_EQ(screen[26][89].glyph, U'←');
    EXPECT_EQ(screen[2][89].glyph, U' ');
    for (int row : {0, 1, 27, 28, 29})
        for (int col = 0; col < 100; ++col) EXPECT_EQ(screen[row][col].glyph, U' ') << row << ", " << col;
    for (int row = 2; row < 27; ++row)
        for (int col : {0, 9, 90, 99}) EXPECT_EQ(screen[row][col].glyph, U' ') << row << ", " << col;
}

// The notice says first what size is needed, on one line where it fits and broken between
// words where it does not, so that even a narrow terminal shows the size it must have.
TEST(TerminalScreen, TheTooSmallNoticeSaysWhatSizeItNeedsAtAnyWidth)
{
    REQUIRE_TMUX();
    const struct {
        int cols, rows;
        std::vector<std::string> lines;
    } cases[] = {
        {79, 25, {"Quibex needs at least 80 x 24; the terminal is 79 x 25."}},
        {80, 23, {"Quibex needs at least 80 x 24; the terminal is 80 x 23."}},
        {30, 10, {"Quibex needs at least 80 x 24;", "the terminal is 30 x 10."}},
        {20, 5, {"Quibex needs at", "least 80 x 24; the", "terminal is 20 x 5."}},
    };
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "keys");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        pane.Resize(c.cols, c.rows);
        const std::string last = c.lines.back();
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(last); })) << pane.Capture();
        std::vector<std::string> rows = Lines(pane.Capture());
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
        for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        std::vector<std::string> expected = c.lines;
        expected.resize(rows.size());
        EXPECT_EQ(rows, expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

struct KeyCase {
    std::string sent;       // send-keys arguments
    uint16_t bios;
};

std::vector<KeyCase> KeyCases()
{
    std::vector<KeyCase> cases;
    for (int n = 1; n <= 10; ++n) {
        const std::string f = "F" + std::to_string(n);
        cases.push_back({f, static_cast<uint16_t>((0x3A + n) << 8)});
        cases.push_back({"S-" + f, static_cast<uint16_t>((0x53 + n) << 8)});
        cases.push_back({"C-" + f, static_cast<uint16_t>((0x5D + n) << 8)});
        cases.push_back({"M-" + f, static_cast<uint16_t>((0x67 + n) << 8)});
    }
    const std::vector<KeyCase> others = {
        {"Up", 0x4800},     {"Down", 0x5000},   {"Left", 0x4B00},   {"Right", 0x4D00},
        {"Home", 0x4700},   {"End", 0x4F00},    {"PPage", 0x4900},  {"NPage", 0x5100},
        {"IC", 0x5200},     {"DC", 0x5300},     {"Tab", 0x0F09},    {"BTab", 0x0F00},
        {"BSpace", 0x0E08}, {"C-h", 0x0E08},    {"Enter", 0x1C0D},  {"Escape", 0x011B},
        {"C-a", 0x1E01},    {"C-c", 0x2E03},    {"C-e", 0x1205},    {"C-p", 0x1910},
        {"C-q", 0x1011},    {"C-r", 0x1312},    {"C-s", 0x1F13},    {"C-z", 0x2C1A},
        {"C-v", 0x2F16},    {"C-o", 0x180F},    {"M-a", 0x1E00},    {"M-q", 0x1000},
        {"M-z", 0x2C00},    {"M-X", 0x2D00},    {"a", 0x1E61},      {"Z", 0x2C5A},
        {"-l 7", 0x0837},   {"Space", 0x3920},  {"-l é", 0x0082},   {"-l ░", 0x00B0},
        {"-l €", 0},        {"-l x", 0x2D78},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

TEST(TerminalKeys, TheTerminalsKeysArriveAsBiosWords)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "keys");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");

    size_t logged = 0;
    for (const KeyCase& c : KeyCases()) {
        pane.Keys(c.sent);
        if (c.bios == 0) continue;      // dropped: the next key must come out next
        ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "key").size() > logged; }))
            << "nothing arrived for " << c.sent;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04X", c.bios);
        EXPECT_EQ(LogOf(pane, "key")[logged], expected) << c.sent;
        logged = LogOf(pane, "key").size();
    }
    pane.Keys("'C-\\'");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
    EXPECT_EQ(pane.ExitCode(), 0);
}

TEST(TerminalKeys, EscAloneIsEscEvenWhenALetterFollowsLater)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "tmux-256color", "keys");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !LogOf(pane, "key").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane.Keys("a");
    ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "key").size() >= 2; }));
    EXPECT_EQ(LogOf(pane, "key"), (std::vector<std::string>{"011B", "1E61"}));
}

// ---------------------------------------------------------------------------------------------
// The mouse

struct MouseCase {
    std::string report;     // what the terminal sends (send-keys arguments)
    std::string logged;     // condition, buttons, x, y as the event routine received them;
                            // empty: the routine is not called
};

// An SGR mouse report, ESC [ < button ; column ; row M (press) or m (release), as raw bytes.
std::string Sgr(const std::string& report)
{
    std::string args = "-H 1b 5b 3c";
    char hex[4];
    for (unsigned char c : report) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        args += std::string(" ") + hex;
    }
    return args;
}

void ExpectMouseEvents(const std::string& term, const std::vector<MouseCase>& cases, int cols = 80, int rows = 25)
{
    Pane pane(cols, rows);
    StartProbe(pane, term, "mouse");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    EXPECT_EQ(pane.Format("#{mouse_button_flag}"), "1") << "motion with a button held is reported";
    size_t logged = 0;
    for (const MouseCase& c : cases) {
        pane.Keys(c.report);
        if (c.logged.empty()) continue;
        ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "mouse").size() > logged; }))
            << "no event for " << c.report;
        EXPECT_EQ(LogOf(pane, "mouse")[logged], c.logged) << c.report;
        logged = LogOf(pane, "mouse").size();
    }
    pane.Keys("'C-\\'");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
    EXPECT_EQ(pane.Format("#{mouse_any_flag}"), "0");
}

TEST(TerminalMouse, SgrReportsReachTheEventRoutineInDriverUnits)
{
    REQUIRE_TMUX();
    // Left press at row 5, column 10 (1-based 6, 11), a drag to row 6, column 13, the release;
    // the right button at the bottom-right cell; the middle button, whose own press and release
    // are outside the event mask 1Fh and show only in the buttons of the other events.
    ExpectMouseEvents("xterm-256color", {
        {Sgr("0;11;6M"), "03 1 80 40"},
        {Sgr("32;14;7M"), "01 1 104 48"},
        {Sgr("0;14;7m"), "04 0 104 48"},
        {Sgr("2;80;25M"), "09 2 632 192"},
        {Sgr("2;80;25m"), "10 0 632 192"},
        {Sgr("1;1;1M"), "21 4 0 0"},
        {Sgr("33;2;2M"), "01 4 8 8"},
        {Sgr("1;2;2m"), ""},
        {Sgr("0;2;2M"), "02 1 8 8"},
    });
}

// The notice of a too-small terminal hides the screen: a button held when it came is let go,
// keys and clicks meanwhile reach nothing (each key and press rings the bell), and input
// reaches the program again once the screen is back.
TEST(TerminalMouse, TheTooSmallNoticeLetsGoOfTheButtonsAndDropsInput)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "xterm-256color", "mouse");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    pane.Keys(Sgr("0;11;6M"));
    ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "mouse").size() == 1; }));
    pane.Resize(60, 20);
    ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "mouse").size() == 2; })) << "the held button was not let go";
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("60 x 20"); })) << pane.Capture();
    for (const std::string& keys : {std::string("a"), Sgr("0;11;6m"), Sgr("2;3;3M"), Sgr("2;3;3m"), std::string("F1")})
        pane.Keys(keys);
    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture();
    pane.Keys(Sgr("0;2;2M"));
    pane.Keys("b");
    ASSERT_TRUE(WaitFor([&] { return !LogOf(pane, "key").empty() && LogOf(pane, "mouse").size() >= 3; }));
    EXPECT_EQ(LogOf(pane, "mouse"), (std::vector<std::string>{"03 1 80 40", "04 0 80 40", "03 1 8 8"}));
    EXPECT_EQ(LogOf(pane, "key"), std::vector<std::string>{"3062"});
}

// The screen in the middle of 120 x 40 (rows 8 to 32, columns 21 to 100, 1-based) and on 24 rows
// (video rows 2 to 25 on terminal rows 1 to 24): reports are in the cells of video memory. A
// press beside the screen is no click, and its release reaches nothing either.
TEST(TerminalMouse, ReportsAreTranslatedToTheScreenWhereverItIsShown)
{
    REQUIRE_TMUX();
    ExpectMouseEvents("xterm-256color", {
        {Sgr("0;21;8M"), "02 1 0 0"},
        {Sgr("0;21;8m"), "04 0 0 0"},
        {Sgr("0;100;32M"), "03 1 632 192"},
        {Sgr("0;100;32m"), "04 0 632 192"},
        {Sgr("0;5;5M"), ""},
        {Sgr("0;5;5m"), ""},
        {Sgr("2;101;20M"), ""},
        {Sgr("2;101;20m"), ""},
        {Sgr("0;60;20M"), "03 1 312 96"},
    }, 120, 40);
    ExpectMouseEvents("xterm-256color", {
        {Sgr("0;1;1M"), "03 1 0 8"},
        {Sgr("0;1;1m"), "04 0 0 8"},
        {Sgr("2;80;24M"), "09 2 632 192"},
        {Sgr("2;80;24m"), "10 0 632 192"},
    }, 80, 24);
}

TEST(TerminalMouse, ClassicReportsWorkWhereTheTerminalDescriptionAsksForThem)
{
    REQUIRE_TMUX();
    // tmux-256color describes the X11 encoding: ESC [ M, 32 + button, 33 + column, 33 + row.
    ExpectMouseEvents("tmux-256color", {
        {"-H 1b 5b 4d 20 2b 26", "03 1 80 40"},
        {"-H 1b 5b 4d 40 2e 27", "01 1 104 48"},
        {"-H 1b 5b 4d 23 2e 27", "04 0 104 48"},
    });
}

TEST(TerminalMouse, QuibexMouseZeroLeavesTheMouseOff)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    StartProbe(pane, "xterm-256color", "mouse", "QUIBEX_MOUSE=0");
    ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
    EXPECT_EQ(pane.Format("#{mouse_any_flag}"), "0");
    pane.Keys("'C-\\'");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
    EXPECT_TRUE(LogOf(pane, "mouse").empty());
}

// ---------------------------------------------------------------------------------------------
// Start and end

// The probe's end: the terminal as before, and also the keypad's application mode off, output
// processing on and the probe's screen gone.
void ExpectProbeGaveTerminalBack(const Pane& pane)
{
    harness::ExpectTerminalGivenBack(pane);
    EXPECT_EQ(pane.Format("#{keypad_flag}"), "0");
    EXPECT_EQ(pane.Capture().find("READY"), std::string::npos) << "the editor's screen stayed";
    std::string stty = " " + pane.Stty();
    std::replace(stty.begin(), stty.end(), '\n', ' ');
    EXPECT_NE(stty.find(" opost"), std::string::npos) << "opost is off:\n" << stty;
}

struct EndCase {
    std::string name;
    std::string args;
    bool signal;
    int exitCode;
};

TEST(TerminalEnd, EveryWayOutGivesTheTerminalBack)
{
    REQUIRE_TMUX();
    const EndCase cases[] = {
        {"normal end", "keys 0", false, 0},
        {"exit code 1", "keys 1", false, 1},
        {"SIGTERM", "keys 0", true, 255},
        {"SIGHUP", "keys 0", true, 255},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane(80, 25);
        StartProbe(pane, "tmux-256color", c.args);
        ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
        ASSERT_EQ(pane.Format("#{alternate_on}"), "1");
        pane.Keys("F1");
        ASSERT_TRUE(WaitFor([&] { return !LogOf(pane, "key").empty(); }));
        if (c.signal) {
            const std::string pid = LogOf(pane, "pid").at(0);
            Shell(std::string("kill -") + (c.name == "SIGTERM" ? "TERM " : "HUP ") + pid);
        } else {
            pane.Keys("'C-\\'");
        }
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
        EXPECT_EQ(pane.ExitCode(), c.exitCode);
        ExpectProbeGaveTerminalBack(pane);
    }
}

// A crash gives the terminal back from its signal handler, then ends by the signal as it would
// have without the handler. The probe has the mouse on, the keypad in its application mode and
// the cursor hidden when it crashes.
TEST(TerminalEnd, ACrashGivesTheTerminalBackAndEndsByItsSignal)
{
    REQUIRE_TMUX();
    const struct {
        const char* how;
        int signal;
    } cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"fpe", SIGFPE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Pane pane(80, 25);
        StartProbe(pane, "xterm-256color", std::string("crash ") + c.how);
        ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << ErrorText(pane);
        ASSERT_EQ(pane.Format("#{alternate_on}"), "1");
        ASSERT_EQ(pane.Format("#{mouse_any_flag}"), "1");
        ASSERT_EQ(pane.Format("#{cursor_flag}"), "0");
        ASSERT_EQ(pane.Format("#{keypad_cursor_flag}"), "1");
        pane.Keys("a");
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        if (harness::SANITIZER_TAKES_CRASHES && c.signal != SIGABRT) {
            // The sanitizer's own handler takes over after the terminal is given back.
            EXPECT_NE(pane.ExitCode(), 0);
        } else {
            EXPECT_EQ(pane.ExitCode(), 128 + c.signal);
        }
        ExpectProbeGaveTerminalBack(pane);
    }
}

struct RefusalCase {
    std::string name;
    std::string term;
    int cols, rows;
    std::string message;
    std::string env = "";
};

TEST(TerminalStart, AnUnusableTerminalIsRefusedWithoutDrawing)
{
    REQUIRE_TMUX();
    const RefusalCase cases[] = {
        {"TERM=dumb", "dumb", 80, 25, "the terminal type \"dumb\" cannot show a full screen"},
        {"unknown type", "no-such-terminal", 80, 25, "unknown terminal type \"no-such-terminal\""},
        // The description is fine, but the terminal says it has 40000 lines (LINES and COLUMNS
        // are never asked): no screen of that size is made.
        {"a size no terminal has", "tmux-256color", 80, 25,
         "the terminal says it is 80 x 40000; a terminal of more than 1000 x 1000 cannot be used",
         "LINES=25 sh -c 'stty rows 40000 cols 80 && exec \"$0\" \"$@\"'"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane(c.cols, c.rows);
        StartProbe(pane, c.term, "keys", c.env);
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        EXPECT_EQ(pane.ExitCode(), 1);
        EXPECT_EQ(ErrorText(pane), "console_probe: " + c.message + "\n");
        EXPECT_EQ(pane.Capture().find_first_not_of(" \n"), std::string::npos) << pane.Capture();
        ExpectProbeGaveTerminalBack(pane);
    }
}

TEST(TerminalStart, NoTerminalIsRefused)
{
    // Standard input and output not terminals at all, and only the output redirected.
    int status = -1;
    const std::string out = Shell("TERM=xterm " + PROBE + " keys </dev/null 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "console_probe: no terminal\n");

    REQUIRE_TMUX();
    Pane pane(80, 25);
    pane.Start("TERM=tmux-256color " + PROBE + " keys >" + pane.Path("out") + " 2>" + pane.Path("stderr"));
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
    EXPECT_EQ(pane.ExitCode(), 1);
    EXPECT_EQ(ErrorText(pane), "console_probe: no terminal\n");
    EXPECT_EQ(harness::ReadText(pane.Path("out")), "");
    ExpectProbeGaveTerminalBack(pane);
}

}  // namespace
