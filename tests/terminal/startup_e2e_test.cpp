// The real quibex starting in a terminal: the keyboard is raw from the very start, before the
// first screen is drawn, so flow control cannot stop the program and nothing typed is echoed;
// started in a terminal too small, it shows its notice and waits for a resize, and Esc or a
// signal there end it with the terminal given back.
#include <gtest/gtest.h>

#include <string>

#include "harness/program.h"
#include "harness/sanitizers.h"
#include "harness/tmux.h"

namespace {

using harness::ExpectTerminalGivenBack;
using harness::Pane;
using harness::Quote;
using harness::WaitFor;

std::string Quibex(const std::string& args, const Pane& pane)
{
    return "env -u NO_COLOR QUIBEX_MOUSE=0 TERM=tmux-256color " + harness::BuiltProgram("quibex") + " " + args +
           " 2>" + pane.Path("stderr");
}

// Terminal modes as `stty -a` lists them, one blank before and after each.
std::string Spaced(std::string modes)
{
    for (char& c : modes)
        if (c == '\n' || c == ';') c = ' ';
    return " " + modes + " ";
}

// The pane's terminal modes as they are now, from outside the program.
std::string ModesOf(const Pane& pane)
{
    return Spaced(harness::Shell("stty -a -F " + Quote(pane.Format("#{pane_tty}")) + " 2>/dev/null"));
}

TEST(TerminalStartup, KeysTypedBeforeTheFirstScreenAreNeitherEchoedNorFlowControl)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    Pane pane(80, 25);
    // A missing file: its message beeps three times (0.57 s) before the first screen is drawn.
    pane.Start(Quibex(Quote(dir.File("missing.img")), pane));
    ASSERT_TRUE(WaitFor([&] { return ModesOf(pane).find(" -icanon") != std::string::npos; }, 3000))
        << "the keyboard is not raw before the first screen:" << ModesOf(pane);
    const std::string modes = ModesOf(pane);
    for (const char* mode : {" -echo ", " -ixon ", " -isig "}) EXPECT_NE(modes.find(mode), std::string::npos) << mode;
    ASSERT_EQ(pane.Format("#{alternate_on}"), "0") << "the first screen came too soon for this test";
    pane.Keys("C-s");
    pane.Keys("-l xyz");
    // Ctrl-S did not stop the output: the message and then the prompt are drawn.
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Enter file/disk"); })) << pane.Capture();
    EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 0);
    // Nothing typed was echoed onto the terminal's own screen, and its modes are back.
    const std::string after = pane.Capture();
    EXPECT_EQ(after.find("xyz"), std::string::npos) << after;
    EXPECT_EQ(after.find("^S"), std::string::npos) << after;
    const std::string stty = Spaced(pane.Stty());
    for (const char* mode : {" icanon ", " echo ", " isig ", " ixon ", " icrnl "})
        EXPECT_NE(stty.find(mode), std::string::npos) << mode << " is off:\n" << stty;
}

// A crash before the first screen gives the terminal its modes back from the signal handler.
TEST(TerminalStartup, ACrashBeforeTheFirstScreenGivesTheModesBack)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    pane.Start("env TERM=tmux-256color " + harness::BuiltProgram("console_probe") + " crash early 2>" +
               pane.Path("stderr"));
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    if (harness::SANITIZER_TAKES_CRASHES) {
        EXPECT_NE(pane.ExitCode(), 0);
    } else {
        EXPECT_EQ(pane.ExitCode(), 128 + 11);   // SIGSEGV
    }
    const std::string stty = Spaced(pane.Stty());
    for (const char* mode : {" icanon ", " echo ", " isig ", " ixon ", " icrnl "})
        EXPECT_NE(stty.find(mode), std::string::npos) << mode << " is off:\n" << stty;
}

// ---------------------------------------------------------------------------------------------
// A start in a terminal too small

constexpr const char* NOTICE_79_24 = "Quibex needs at least 80 x 24; the terminal is 79 x 24.";

// Every bell the pane rings adds a line to a file beside it.
std::string CountBells(const Pane& pane)
{
    const std::string file = pane.Path("bells");
    harness::Shell(pane.Tmux() + " set-hook -g alert-bell " + Quote("run-shell 'echo bell >>" + file + "'"));
    return file;
}

size_t Bells(const std::string& file) { return harness::Lines(harness::ReadText(file)).size(); }

TEST(TerminalStartup, InATerminalTooSmallTheNoticeWaitsForAResize)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("disk.img", std::string(8 * 512, 'N'));
    Pane pane(79, 24);
    pane.Start("env -u NO_COLOR TERM=xterm-256color " + harness::BuiltProgram("quibex") + " " + Quote(file) + " 2>" +
               pane.Path("stderr"));
    const std::string bells = CountBells(pane);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(NOTICE_79_24); })) << pane.Capture();
    EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
    EXPECT_FALSE(pane.Shows("Sector:"));
    // Keys and clicks act on nothing: each rings the bell, PgDn does not page, Alt-X (Esc and x
    // together) is no Esc.
    for (const std::string keys : {"NPage", "NPage", "M-x", "-H 1b 5b 3c 30 3b 31 3b 31 4d"}) {
        const size_t rung = Bells(bells);
        pane.Keys(keys);
        ASSERT_TRUE(WaitFor([&] { return Bells(bells) > rung; })) << "no bell for " << keys;
    }
    pane.Keys("-H 1b 5b 3c 30 3b 31 3b 31 6d");   // the release of that click
    EXPECT_FALSE(pane.Ended());
    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        7"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("Mode: Read (TOF)"));
    pane.Keys("NPage");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of        7"); })) << pane.Capture();
    // Once the editor has run, a notice after a shrink no longer ends it on Esc.
    pane.Resize(79, 24);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(NOTICE_79_24); })) << pane.Capture();
    const size_t rung = Bells(bells);
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return Bells(bells) > rung; })) << "no bell for Esc";
    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of        7"); })) << pane.Capture();
    EXPECT_FALSE(pane.Shows("Quit Quibex Now?"));
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

TEST(TerminalStartup, EscOrASignalOnTheNoticeEndsWithTheTerminalGivenBack)
{
    REQUIRE_TMUX();
    const struct {
        const char* name;
        int cols, rows;
        bool signal;
        int exitCode;
        std::string message;
    } cases[] = {
        {"Esc in 80 x 23", 80, 23, false, 1, "quibex: the terminal is 80 x 23; it must be at least 80 x 24\n"},
        {"Esc in 60 x 20", 60, 20, false, 1, "quibex: the terminal is 60 x 20; it must be at least 80 x 24\n"},
        {"SIGTERM in 79 x 24", 79, 24, true, 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempDir dir;
        const std::string file = dir.Write("disk.img", std::string(512, 'E'));
        const std::string content = dir.Read("disk.img");
        Pane pane(c.cols, c.rows);
        pane.Start("env -u NO_COLOR TERM=xterm-256color " + harness::BuiltProgram("quibex") + " " + Quote(file) +
                   " 2>" + pane.Path("stderr"));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Quibex needs at least 80 x 24"); })) << pane.Capture();
        if (c.signal) {
            const int shell = std::stoi(pane.Format("#{pane_pid}"));
            const std::string child = harness::Shell("cat /proc/" + std::to_string(shell) + "/task/" +
                                                     std::to_string(shell) + "/children");
            ASSERT_FALSE(child.empty());
            harness::Shell("kill -TERM " + child);
        } else {
            pane.Keys("Escape");
        }
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        EXPECT_EQ(pane.ExitCode(), c.exitCode);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), c.message);
        ExpectTerminalGivenBack(pane);
        EXPECT_EQ(pane.Capture().find("Quibex needs"), std::string::npos) << "the notice stayed";
        EXPECT_EQ(dir.Read("disk.img"), content);
    }
}

}  // namespace
