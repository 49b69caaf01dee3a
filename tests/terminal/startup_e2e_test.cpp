// The real quibex starting in a terminal: the keyboard is raw from the very start, before the
// first screen is drawn, so flow control cannot stop the program and nothing typed is echoed.
#include <gtest/gtest.h>

#include <string>

#include "harness/program.h"
#include "harness/tmux.h"

namespace {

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
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(pane.ExitCode(), 128 + 11);   // SIGSEGV
#endif
    const std::string stty = Spaced(pane.Stty());
    for (const char* mode : {" icanon ", " echo ", " isig ", " ixon ", " icrnl "})
        EXPECT_NE(stty.find(mode), std::string::npos) << mode << " is off:\n" << stty;
}

}  // namespace
