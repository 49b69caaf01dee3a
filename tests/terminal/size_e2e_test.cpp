// The real quibex takes the terminal's size from the terminal itself: LINES and COLUMNS that lie
// change nothing, and a terminal that says it has a size no terminal has is refused at once, with
// one line that says why, rather than a screen of that size being made.
#include <gtest/gtest.h>

#include <string>

#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

TEST(TerminalSize, LinesAndColumnsThatLieChangeNothing)
{
    REQUIRE_TMUX();
    for (const char* size : {"99999999", "30000", "10"}) {
        harness::TempDir dir;
        const std::string target = dir.Write("t.img", std::string(4 * 512, 'q'));
        Pane pane(80, 25);
        pane.Start(harness::QuibexCommand(std::string("LINES=") + size + " COLUMNS=" + size, Quote(target), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        3"); }))
            << size << "\n" << pane.Capture() << harness::ReadText(pane.Path("stderr"));
        EXPECT_TRUE(harness::QuitsThroughTheQuestion(pane)) << size;
        harness::ExpectTerminalGivenBack(pane);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "") << size;
    }
}

TEST(TerminalSize, ATerminalThatSaysItIsHugeIsRefused)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string target = dir.Write("t.img", std::string(4 * 512, 'q'));
    Pane pane(80, 25);
    pane.Start("stty rows 30000 cols 30000 && " + harness::QuibexCommand("", Quote(target), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 1);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")),
              "quibex: the terminal says it is 30000 x 30000; a terminal of more than 1000 x 1000 cannot be used\n");
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
}

}  // namespace
