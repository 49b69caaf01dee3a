// The structure view of the real quibex in a real terminal: Ctrl-T on a FAT12 floppy's boot
// sector, Enter to its root directory, to a file's first cluster, and Backspace back, on a
// terminal of 25 rows and on one of 24.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

TEST(TerminalStructureView, BootSectorToRootDirectoryToAFileAndBack)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    dir.Write("long.bin", std::string(3000, 'L'));
    int status = 0;
    harness::Shell("mcopy -i " + Quote(image) + " " + Quote(dir.File("long.bin")) + " '::A long file name.txt' 2>/dev/null", &status);
    QUIBEX_REQUIRE_OR_SKIP(status == 0, "mtools is missing");
    const std::string chain = harness::Shell("mshowfat -i " + Quote(image) + " '::A long file name.txt'");
    ASSERT_NE(chain.find('<'), std::string::npos) << chain;
    const int cluster = std::stoi(chain.substr(chain.find('<') + 1));
    const std::string before = dir.Read("disk.img");

    for (int rows : {25, 24}) {   // on 24 rows the top frame line is not shown; the window fits
        SCOPED_TRACE(rows);
        Pane pane(80, rows);
        pane.Start(harness::QuibexCommand("", Quote(image), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
        pane.Keys("C-t");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ FAT12 boot sector ]"); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("Jump instruction"));
        pane.Keys("End Up Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:       19 of     2879") && pane.Shows("[ FAT root directory ]"); }))
            << pane.Capture();
        // Line 17 of the root directory: the file's first cluster (after the file system, the
        // label's seven lines, two long-name pieces, the name, long name, attributes and dates).
        for (int i = 0; i < 16; ++i) pane.Keys("Down");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Entry 4 first cluster"); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("\"A long file name.txt\""));
        pane.Keys("Enter");
        char sector[40];
        std::snprintf(sector, sizeof sector, "Sector: %8d of     2879", 33 + cluster - 2);
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(sector) && pane.Shows("[ No known structure ]"); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("LLLLLLLLLLLLLLLLLLLLLLLL"));   // the file's bytes in the dump's visible half
        pane.Keys("BSpace");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:       19 of     2879") && pane.Shows("[ FAT root directory ]"); }))
            << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("[ FAT root directory ]"); })) << pane.Capture();
        pane.Keys("BSpace");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
        EXPECT_FALSE(pane.Shows("[ FAT"));   // no window left over the dump
        EXPECT_FALSE(pane.Shows("[ No known"));

        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
        EXPECT_EQ(dir.Read("disk.img"), before);   // looking writes nothing
    }
}

}  // namespace
