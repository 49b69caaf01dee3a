// The real quibex in a real terminal emulator on case twins: each twin opened by its own name from
// the command line, one of them edited and written, the other left byte for byte as it was.
#include <gtest/gtest.h>

#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::WaitFor;

void Quit(const Pane& pane)
{
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
}

TEST(TerminalNames, ACaseTwinIsEditedByItsOwnNameAndTheOtherTwinStaysAsItWas)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string lower = dir.Write("a.txt", harness::Bytes(600, 0x6C));
    const std::string upper = dir.Write("A.TXT", harness::Bytes(600, 0x55));
    {
        Pane pane(80, 25);
        pane.Start(harness::QuibexCommand("", harness::Quote(lower), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("6C6C6C6C"));
        pane.Keys("F3");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
        pane.Keys("4 1");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("416C6C6C"); })) << pane.Capture();
        pane.Keys("F4");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 0?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
        Quit(pane);
    }
    std::string expected = harness::Bytes(600, 0x6C);
    expected[0] = 0x41;
    EXPECT_EQ(dir.Read("a.txt"), expected);
    EXPECT_EQ(dir.Read("A.TXT"), harness::Bytes(600, 0x55));

    // The other twin by its own name shows its own bytes.
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("", harness::Quote(upper), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("55555555"));
    EXPECT_FALSE(pane.Shows("416C"));
    Quit(pane);
    EXPECT_EQ(dir.Read("A.TXT"), harness::Bytes(600, 0x55));
}

}  // namespace
