// The real quibex in a real terminal against a real kernel error: an image on a small file system
// of the tests whose sector can be made to fail with EIO while the program runs. Opened as a
// file, the bad sector brings up the Problem! box (Retry while it fails, Retry once it is healed,
// Fail, Quit); opened as drive A:, it shows "Read Error!". Where the machine has no /dev/fuse or
// refuses the mount, the test is skipped with the reason, also in CI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/badsector.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::BadSectorMount;
using harness::ExpectTerminalGivenBack;
using harness::Pane;
using harness::QuibexCommand;
using harness::WaitFor;

constexpr const char* SELECT = "Select: Ignore, Retry, Quit, or ESC";

std::string StatusOf(int sector) { return "Sector: " + std::string(8 - std::to_string(sector).size(), ' ') +
                                          std::to_string(sector) + " of       63"; }

// Pages from sector `from` onto `sector`, which fails: the box comes up over the screen.
void PageOntoBadSector(const Pane& pane, const BadSectorMount& mount, int from, int sector)
{
    mount.Control("bad " + std::to_string(sector));
    for (int s = from + 1; s < sector; ++s) {
        pane.Keys("PgDn");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(s)); })) << pane.Capture();
    }
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(SELECT); })) << pane.Capture();
}

TEST(TerminalBadSector, AFileRetriesWhileTheSectorFailsReadsItOnceHealedAndFailEnds)
{
    REQUIRE_TMUX();
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    Pane pane(80, 25);
    pane.Start(QuibexCommand("", mount.Image(), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();

    PageOntoBadSector(pane, mount, 0, 3);
    EXPECT_TRUE(pane.Shows("Problem!"));
    EXPECT_TRUE(pane.Shows("Read error - " + mount.Image())) << pane.Capture();
    EXPECT_TRUE(pane.Shows("Suggested Action: Correct & Retry"));
    const long failed = mount.FailedReads();
    EXPECT_GE(failed, 1);

    // Retry while it still fails: the read is made again and the box comes back.
    pane.Keys("r");
    ASSERT_TRUE(WaitFor([&] { return mount.FailedReads() > failed; })) << pane.Capture();
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(SELECT); })) << pane.Capture();

    // Healed, Retry reads the sector.
    mount.Control("heal");
    pane.Keys("r");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(3)); })) << pane.Capture();
    EXPECT_FALSE(pane.Shows(SELECT));
    EXPECT_TRUE(pane.Shows("dddddddddddddddddddddddd"));

    // Fail gives the read its error: a failed read of the target file ends the program.
    PageOntoBadSector(pane, mount, 3, 4);
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 30);
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "Runtime error 30\n");
}

TEST(TerminalBadSector, QuitInTheBoxEndsWith255AndGivesTheTerminalBack)
{
    REQUIRE_TMUX();
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    Pane pane(80, 25);
    pane.Start(QuibexCommand("", mount.Image(), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();
    PageOntoBadSector(pane, mount, 0, 2);
    pane.Keys("q");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 255);
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

// A search through the image in the page cache, where the program may map it (QUIBEX_SEARCH_READ=map)
// or reads it into its buffer: either way the bad sector brings up the box once, as a read of the
// sector does (a failed read of mapped bytes is read again the ordinary way); healed, Retry reads
// it and the search goes on to its hit. Sector n holds 'a' + n % 26: from sector 30 the first
// sector of 'y' (79h) is 50, past the bad sector 40.
TEST(TerminalBadSector, ASearchMeetsTheBadSectorAsAReadDoesWhetherItMapsTheFileOrReadsIt)
{
    REQUIRE_TMUX();
    for (const std::string way : {"map", "copy"}) {
        SCOPED_TRACE(way);
        BadSectorMount mount;
        REQUIRE_MOUNT(mount);
        mount.Control("bad 40");
        Pane pane(80, 25);
        pane.Start(QuibexCommand("QUIBEX_SEARCH_READ=" + way, harness::Quote(mount.Cached()), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();
        pane.Keys("F6");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Find Hex Sequence"); })) << pane.Capture();
        pane.Keys("-l '79 79'");
        pane.Keys("Enter");
        pane.Keys("-l 30");
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(SELECT); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("Read error - " + mount.Cached())) << pane.Capture();
        EXPECT_GE(mount.FailedReads(), 1);
        mount.Control("heal");
        pane.Keys("r");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(50)); })) << pane.Capture();
        EXPECT_FALSE(pane.Shows(SELECT));
        EXPECT_TRUE(pane.Shows("yyyyyyyyyyyyyyyyyyyyyyyy"));
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        ExpectTerminalGivenBack(pane);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
    }
}

TEST(TerminalBadSector, ADriveShowsReadErrorAndReadsTheSectorOnceHealed)
{
    REQUIRE_TMUX();
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    Pane pane(80, 25);
    pane.Start(QuibexCommand("QUIBEX_DRIVE_A=" + harness::Quote(mount.Image()), "A:", pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();
    mount.Control("bad 2");
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(1)); })) << pane.Capture();
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Read Error!"); })) << pane.Capture();
    EXPECT_FALSE(pane.Shows(SELECT));   // a drive's sectors report their errors, they do not ask
    mount.Control("heal");
    pane.Keys("Space");                 // ends the pause of the read error
    pane.Keys("PgUp");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(1)); })) << pane.Capture();
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(2)) && pane.Shows("cccccccccccccccccccccccc"); }))
        << pane.Capture();
    EXPECT_FALSE(pane.Shows("Read Error!"));
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
}

}  // namespace
