// The real quibex in a real terminal emulator rescuing sectors of a FAT floppy image used as
// drive A: into a recovery file, compared with the same sectors copied by dd.
#include <gtest/gtest.h>

#include <string>

#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

TEST(TerminalRecovery, ShiftF2SavesTheRootDirectoryOfAFloppyAsDdCopiesIt)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    if (image.empty()) GTEST_SKIP() << "mkfs.fat is missing";
    // A few entries in the root directory (sectors 19 to 32 of a 1.44 MB floppy), where mtools has them.
    const std::string note = dir.Write("note.txt", "rescued by sector\n");
    harness::Shell("mcopy -i " + Quote(image) + " " + Quote(note) + " ::NOTE.TXT 2>/dev/null");
    harness::Shell("mmd -i " + Quote(image) + " ::ARCHIVE 2>/dev/null");
    const std::string before = dir.Read("disk.img");

    Pane pane(80, 25);
    pane.Start("cd " + Quote(dir.Path()) + " && env -u NO_COLOR QUIBEX_MOUSE=0 TERM=tmux-256color QUIBEX_DRIVE_A=" +
               Quote(image) + " " + harness::BuiltProgram("quibex") + " A: 2>" + pane.Path("stderr"));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();

    pane.Keys("S-F2");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Open a Recovery File ]"); })) << pane.Capture();
    pane.Keys("-l rescue.bin");
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Save a Range ]"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("[S]")) << pane.Capture();
    pane.Keys("-l 19");
    pane.Keys("Enter");
    pane.Keys("-l 32");
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Save a Range") && pane.Shows("Sector:        0 of     2879"); }))
        << pane.Capture();

    pane.Keys("F1");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Do you want to close rescue.bin?"); })) << pane.Capture();
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("Do you want to close") && !pane.Shows("[S]"); })) << pane.Capture();

    const std::string expected =
        harness::Shell("dd if=" + Quote(image) + " bs=512 skip=19 count=14 status=none");
    ASSERT_EQ(expected.size(), 14u * 512);
    EXPECT_EQ(dir.Read("rescue.bin"), expected);
    EXPECT_EQ(dir.Read("disk.img"), before);   // the drive was only read

    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

}  // namespace
