// The command-key list in a real terminal: F10 opens it over the main screen, End scrolls to its
// last page, and Esc gives back the screen exactly as it was, colours included.
#include <gtest/gtest.h>

#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::WaitFor;

// Takes two coloured captures of one pane, before the key list opens and after it closes, and
// requires them to be equal. Each key is followed by a wait for what it should change on the
// screen, because the program draws some time after tmux has delivered the key.
TEST(TerminalHelp, F10EndEscLeavesTheScreenAsItWas)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(8 * 512));
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("", harness::Quote(file), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        7"); })) << pane.Capture();
    // Sector 1 is not where the program starts, so a return to the opening screen would not match
    // the capture.
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of        7"); })) << pane.Capture();
    const std::string before = pane.Capture(true);   // characters and their colours

    pane.Keys("F10");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Read Mode Command Keys ]"); })) << pane.Capture();
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("PgUp: Read the PREVIOUS sector"); })) << pane.Capture();
    // The quit line is still below the window here; this shows that the list needs more than one
    // page and End has somewhere to go.
    EXPECT_FALSE(pane.Shows("QUIT Quibex (or Esc)"));
    pane.Keys("End");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Bksp: Back to where the last jump started"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("F9: QUIT Quibex (or Esc)"));
    EXPECT_FALSE(pane.Shows("PgUp: Read the PREVIOUS sector"));
    EXPECT_TRUE(pane.Shows("Ctrl-D: HASH a range of sectors"));
    EXPECT_FALSE(pane.Shows("Search (and Replace) Functions"));
    EXPECT_FALSE(pane.Shows("Change Display Characteristics"));
    EXPECT_TRUE(pane.Shows("Miscellaneous Functions"));
    EXPECT_TRUE(pane.Shows("Ctrl-L: Go to the PREVIOUS sector that differs"));
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Read Mode Command Keys"); })) << pane.Capture();
    // Polled, since the list's title can vanish before the last cells are repainted.
    EXPECT_TRUE(WaitFor([&] { return pane.Capture(true) == before; }))
        << "before:\n" << before << "\nafter:\n" << pane.Capture(true);

    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

}  // namespace
