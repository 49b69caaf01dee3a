// The real quibex in a real terminal emulator: a replacement written, the program ended and
// started again on the same file, and Ctrl-U there puts the file back as it was.
#include <gtest/gtest.h>

#include <string>

#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

// Runs the program twice on one temporary file with one state directory, so the undo offered in
// the second run has to come from what the first run left on disk. The keys walk through the find
// and replace prompts in order, and waiting for each yes/no question before answering it keeps an
// answer from landing on the wrong one. The file is read from outside the program after the
// replacement and again after the undo.
TEST(TerminalJournal, AReplacementIsUndoneInTheNextRun)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    std::string text(4 * 512, '.');
    text.replace(2 * 512 + 48, 13, "old neighbour");
    const std::string file = dir.Write("notes.bin", text);
    // Both runs get this same string; another state directory in the second run would cut it off
    // from what the first one stored.
    const std::string env = "QUIBEX_MOUSE=0 XDG_STATE_HOME=" + Quote(dir.File("state"));
    {
        Pane pane(80, 25);
        pane.Start(harness::QuibexCommand(env, Quote(file), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        3"); })) << pane.Capture();
        pane.Keys("F8");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Text String ]"); })) << pane.Capture();
        pane.Keys("-l " + Quote("old neighbour"));
        pane.Keys("Enter");
        pane.Keys("-l " + Quote("new neighbour"));
        pane.Keys("Enter Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Ignore UPPER/lower case?"); })) << pane.Capture();
        pane.Keys("n");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Perform Global Replacement?"); })) << pane.Capture();
        pane.Keys("n");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Replace old neighbour with new neighbour?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 2?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("WRITE sector") && pane.Shows("new neighbour"); }))
            << pane.Capture();
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        harness::ExpectTerminalGivenBack(pane);
    }
    std::string replaced = text;
    // Old and new text are both 13 bytes long and differ in their first three, so bytes 1072 to
    // 1074 are the whole change.
    replaced.replace(2 * 512 + 48, 3, "new");
    // Stops here if nothing was written: an untouched file would equal the original at the end and
    // the undo check would prove nothing.
    ASSERT_EQ(dir.Read("notes.bin"), replaced);

    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand(env, Quote(file), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        3"); })) << pane.Capture();
    pane.Keys("C-u");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Undo the replacement in sector 2 at "); })) << pane.Capture();
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        2 of        3") && pane.Shows("old neighbour"); }))
        << pane.Capture();
    EXPECT_EQ(dir.Read("notes.bin"), text);
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    harness::ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

}  // namespace
