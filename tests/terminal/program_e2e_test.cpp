// The real quibex in a real terminal emulator: a floppy image as drive A:, paging, editing a
// byte and writing it back, quitting, and the terminal given back afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::ExpectTerminalGivenBack;
using harness::Pane;
using harness::QuibexCommand;
using harness::WaitFor;

TEST(TerminalProgram, PagesAFloppyAndQuitsCleanly)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    Pane pane(80, 25);
    pane.Start(QuibexCommand("QUIBEX_DRIVE_A=" + image, "A:", pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("[ Quibex 7.20 ]"));
    EXPECT_TRUE(pane.Shows("Mode: Read (TOF)"));
    EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of     2879"); })) << pane.Capture();
    pane.Keys("End");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:     2879 of     2879"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("(EOF)"));
    pane.Keys("Home");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Quit Quibex Now?"); })) << pane.Capture();
    pane.Keys("c");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Quit Quibex Now?"); })) << pane.Capture();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Quit Quibex Now?"); })) << pane.Capture();
    pane.Keys("Y");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 0);
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

TEST(TerminalProgram, EditsAByteOfAnImageFileAndWritesItBack)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    const std::string before = dir.Read("disk.img");
    Pane pane(80, 25);
    pane.Start(QuibexCommand("", image, pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    pane.Keys("PgDn F3");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
    pane.Keys("4 1 Tab B");   // 41h in the hex field, then "B" in the character field
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("4142"); })) << pane.Capture();
    pane.Keys("F4");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 1?"); })) << pane.Capture();
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
    std::string expected = before;
    expected[512] = 'A';
    expected[513] = 'B';
    EXPECT_EQ(dir.Read("disk.img"), expected);
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
}

// Every bell the pane rings adds a line to a file beside it.
std::string CountBells(const Pane& pane)
{
    const std::string file = pane.Path("bells");
    harness::Shell(pane.Tmux() + " set-hook -g alert-bell " + harness::Quote("run-shell 'echo bell >>" + file + "'"));
    return file;
}

size_t Bells(const std::string& file) { return harness::Lines(harness::ReadText(file)).size(); }

// While the notice of a too-small terminal covers the screen, the user cannot see what a key
// would answer: the key rings the bell and is dropped, and so is a click.
TEST(TerminalProgram, KeysTypedWhileTheTerminalIsTooSmallAnswerNothing)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    const std::string before = dir.Read("disk.img");
    Pane pane(80, 25);
    pane.Start(QuibexCommand("", image, pane));
    const std::string bells = CountBells(pane);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    pane.Keys("F3");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
    pane.Keys("4 1");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("413C906D"); })) << pane.Capture();
    pane.Keys("F4");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 0?"); })) << pane.Capture();

    const auto shrink = [&] {
        pane.Resize(80, 23);
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Quibex needs at least 80 x 24; the terminal is 80 x 23."); }))
            << pane.Capture();
    };
    // One key at a time, each dropped with its bell before the next is typed.
    const auto typeUnseen = [&](const std::string& keys) {
        const size_t rung = Bells(bells);
        pane.Keys(keys);
        ASSERT_TRUE(WaitFor([&] { return Bells(bells) > rung; })) << "no bell for " << keys;
    };
    shrink();
    typeUnseen("y");
    typeUnseen("Enter");
    typeUnseen("-H 1b 5b 4d 20 21 21");     // a left press on the square in the top-left corner
    pane.Keys("-H 1b 5b 4d 23 21 21");      // ... and its release
    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 0?"); })) << pane.Capture();
    EXPECT_EQ(dir.Read("disk.img"), before) << "a key typed on the notice wrote the sector";

    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
    std::string expected = before;
    expected[0] = 'A';
    EXPECT_EQ(dir.Read("disk.img"), expected);

    // In read mode, a PgDn on the notice does not page.
    shrink();
    typeUnseen("NPage");
    pane.Resize(80, 25);
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read (TOF)"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("Sector:        0 of     2879")) << pane.Capture();
    EXPECT_FALSE(pane.Shows("Quit Quibex Now?")) << pane.Capture();
    pane.Keys("NPage");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of     2879"); })) << pane.Capture();

    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(dir.Read("disk.img"), expected);
}

TEST(TerminalProgram, TheUsageTextIsPrintedAsPlainLines)
{
    REQUIRE_TMUX();
    Pane pane(80, 25);
    pane.Start(QuibexCommand("", "'/?'", pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 0);
    EXPECT_TRUE(pane.Shows("Usage: QUIBEX72 [d:\\path\\filename] [D:] [/B] [/I]"));
    EXPECT_TRUE(pane.Shows("/B - Black & white mode forced on"));
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
}

}  // namespace
