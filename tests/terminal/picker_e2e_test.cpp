// The real quibex in a real terminal emulator, started with no target: F2 at the title prompt
// opens the file picker, Down and Enter go into a directory, Enter on a file opens it and its
// first sector is on the screen. A name holding a control byte is listed with a mark in its place
// and never reaches the terminal as a control sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::WaitFor;

TEST(TerminalPicker, F2BrowsesIntoADirectoryAndOpensTheFileChosen)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    ::mkdir(dir.File("SUB").c_str(), 0755);
    std::string sector = "PICKED FROM THE LIST";
    sector += std::string(512 - sector.size(), '.');
    dir.Write("SUB/disk.bin", sector + std::string(512, 'x'));
    // A name with ESC [ 2 J in it: as a control sequence it would clear the terminal.
    dir.Write("SUB/\x1b[2J.bin", "");
    Pane pane(80, 25);
    pane.Start("cd " + harness::Quote(dir.Path()) + " && env -u NO_COLOR -u QUIBEX_MOUSE TERM=tmux-256color " +
               harness::BuiltProgram("quibex") + " 2>" + pane.Path("stderr"));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Enter file/disk"); })) << pane.Capture();
    pane.Keys("F2");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Help ]") && pane.Shows("\u25C4SUB\u25BA"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("\u25C4..\u25BA"));
    EXPECT_TRUE(pane.Shows("Ctrl+[L] Switch to"));
    pane.Keys("Down Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("disk.bin"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("\u2190[2J.bin")) << pane.Capture();   // ESC as its glyph, an arrow
    EXPECT_TRUE(pane.Shows("[ Help ]"));                          // the screen was not cleared
    // The list: "..", the name with the control byte (shown as an arrow, 1Bh, which sorts first), disk.bin.
    pane.Keys("Down Down Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("PICKED FROM THE LIST")) << pane.Capture();
    EXPECT_TRUE(pane.Shows("5049434B45442046524F4D20544845204C495354")) << pane.Capture();
    EXPECT_FALSE(pane.Shows("[ Help ]"));
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

}  // namespace
