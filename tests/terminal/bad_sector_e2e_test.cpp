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

// Once the first sector is shown, F6 for 79 79 ("yy") from sector 30.
void FindYyFromSector30(const Pane& pane)
{
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();
    pane.Keys("F6");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Find Hex Sequence"); })) << pane.Capture();
    pane.Keys("-l '79 79'");
    pane.Keys("Enter");
    pane.Keys("-l 30");
    pane.Keys("Enter");
}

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

TEST(TerminalBadSector, AFileRetriesWhileTheSectorFailsReadsItOnceHealedAndFailMarksIt)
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

    // Fail: the read failed, not the program. The sector is zeros, marked on the status row for
    // as long as it is shown; the next sector reads as ever.
    PageOntoBadSector(pane, mount, 3, 4);
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(4) + "    Mode: Unreadable"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("00000000000000000000000000000000"));
    EXPECT_FALSE(pane.Shows(SELECT));
    pane.Keys("F7");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(4) + "    Mode: Unreadable"); })) << pane.Capture();
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(5) + "    Mode: Read"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("ffffffffffffffffffffffff"));
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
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
// or reads it into its buffer, on its own thread or with readers: either way the bad sector brings
// up the box once, as a read of the sector does (a block that failed, mapped or read, is read
// again the ordinary way); healed, Retry reads it and the search goes on to its hit. Sector n holds 'a' + n % 26: from sector 30 the first
// sector of 'y' (79h) is 50, past the bad sector 40.
TEST(TerminalBadSector, ASearchMeetsTheBadSectorAsAReadDoesWhetherItMapsTheFileOrReadsIt)
{
    REQUIRE_TMUX();
    const struct {
        const char* way;
        const char* threads;
    } runs[] = {{"map", "1"}, {"copy", "1"}, {"copy", "2"}, {"map", "12"}, {"copy", "12"}};
    for (const auto& run : runs) {
        const std::string way = run.way;
        SCOPED_TRACE(way + ", threads " + run.threads);
        BadSectorMount mount;
        REQUIRE_MOUNT(mount);
        mount.Control("bad 40");
        Pane pane(80, 25);
        pane.Start(QuibexCommand("QUIBEX_SEARCH_READ=" + way + " QUIBEX_SEARCH_THREADS=" + run.threads,
                                 harness::Quote(mount.Cached()), pane));
        ASSERT_NO_FATAL_FAILURE(FindYyFromSector30(pane));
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
    pane.Keys("Space");                 // ends the pause of the read error: the mark stays
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(2) + "    Mode: Unreadable"); })) << pane.Capture();
    pane.Keys("PgUp");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(1)); })) << pane.Capture();
    pane.Keys("PgDn");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(2)) && pane.Shows("cccccccccccccccccccccccc"); }))
        << pane.Capture();
    EXPECT_FALSE(pane.Shows("Read Error!"));
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    ExpectTerminalGivenBack(pane);
}

// A search of drive A: through its bad sector 40, on the search's own thread or with readers: the
// block that failed is read again sector by sector, and the bad one shows "Read Error!" as a read
// of it does; after its pause the search goes on to its hit in sector 50, the first of 'y' (79h)
// from sector 30; the failing disk is asked for the bad sector no more often with readers than
// without. (The image is read directly: through the page cache a bad sector fails its whole page,
// eight sectors, for any reader.)
TEST(TerminalBadSector, ADriveSearchShowsReadErrorAtTheBadSectorAndGoesOnToItsHit)
{
    REQUIRE_TMUX();
    for (const char* threads : {"1", "2", "12"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        BadSectorMount mount;
        REQUIRE_MOUNT(mount);
        mount.Control("bad 40");
        Pane pane(80, 25);
        pane.Start(QuibexCommand("QUIBEX_DRIVE_A=" + harness::Quote(mount.Image()) + " QUIBEX_SEARCH_THREADS=" + threads,
                                 "A:", pane));
        ASSERT_NO_FATAL_FAILURE(FindYyFromSector30(pane));
        const auto seen = [&] { return pane.Capture() + "\nstderr: " + harness::ReadText(pane.Path("stderr")); };
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Read Error!"); })) << seen();
        EXPECT_FALSE(pane.Shows(SELECT));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(50)); })) << seen();   // after the pause
        // The bad sector was asked for twice, whoever read: in its block, then on its own.
        EXPECT_EQ(mount.FailedReads(), 2);
        EXPECT_TRUE(pane.Shows("yyyyyyyyyyyyyyyyyyyyyyyy"));
        EXPECT_FALSE(pane.Shows("Read Error!"));
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        ExpectTerminalGivenBack(pane);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
    }
}

// The ddrescue options of the report ("-r3 -i2560 -o0 -s23552"), from the pane.
std::string RetryOptions(const Pane& pane)
{
    const std::string text = pane.Capture();
    const size_t at = text.find("ddrescue -r3 ");
    if (at == std::string::npos) return "";
    const size_t end = text.find(" TARGET", at);
    return end == std::string::npos ? "" : text.substr(at + 9, end - at - 9);
}

// Saves a range of the disk through its bad sectors into a recovery file, then a later range
// appended to it; the map beside it passes ddrescuelog -t and names the bad sectors; once they
// heal, ddrescue with the options each report printed fills exactly their records, and the
// recovery file is then byte for byte the two ranges of the disk.
TEST(TerminalBadSector, ARangeSaveMapsItsBadSectorsAndDdrescueRetriesThemIntoTheirRecords)
{
    REQUIRE_TMUX();
    QUIBEX_REQUIRE_OR_SKIP(!harness::Shell("command -v ddrescue").empty() &&
                               !harness::Shell("command -v ddrescuelog").empty(),
                           "ddrescue is not installed");
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    char pattern[] = "/tmp/quibex-rescue-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = pattern;
    const std::string saved = work + "/rescue.bin", map = saved + ".map";
    mount.Control("bad 10-12 40 57");
    Pane pane(80, 25);
    pane.Start("cd " + harness::Quote(work) + " && " + QuibexCommand("", mount.Image(), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();

    const struct {
        const char* first;
        const char* last;
        const char* report;
        const char* options;
    } saves[] = {
        {"5", "50", "4 of 46 sectors could not be read", "-r3 -i2560 -o0 -s23552"},
        {"55", "60", "1 of 6 sectors could not be read", "-r3 -i28160 -o23552 -s3072"},
    };
    std::vector<std::string> options;
    for (const auto& s : saves) {
        SCOPED_TRACE(s.first);
        pane.Keys("S-F2");
        if (options.empty()) {
            ASSERT_TRUE(WaitFor([&] { return pane.Shows("Open a Recovery File"); })) << pane.Capture();
            pane.Keys("-l rescue.bin");
            pane.Keys("Enter");
        }
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Save a Range"); })) << pane.Capture();
        pane.Keys(std::string("-l ") + s.first);
        pane.Keys("Enter");
        pane.Keys(std::string("-l ") + s.last);
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(s.report); })) << pane.Capture();
        options.push_back(RetryOptions(pane));
        EXPECT_EQ(options.back(), s.options);
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows(s.report) && pane.Shows(StatusOf(0)); })) << pane.Capture();
    }
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));

    int status = -1;
    const std::string summary = harness::Shell("ddrescuelog -t " + harness::Quote(map) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << summary;
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l- " + harness::Quote(map)), "10\n11\n12\n40\n57\n");
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l+ " + harness::Quote(map) + " | wc -l"), "47\n");

    mount.Control("heal");
    for (const std::string& o : options) {
        harness::Shell("ddrescue -q " + o + " " + harness::Quote(mount.Image()) + " " + harness::Quote(saved) + " " +
                           harness::Quote(map) + " 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << o;
    }
    const std::string wanted = work + "/wanted.bin";
    harness::Shell("dd if=" + harness::Quote(mount.Image()) + " bs=512 skip=5 count=46 status=none > " +
                   harness::Quote(wanted) + " && dd if=" + harness::Quote(mount.Image()) +
                   " bs=512 skip=55 count=6 status=none >> " + harness::Quote(wanted));
    harness::Shell("cmp " + harness::Quote(saved) + " " + harness::Quote(wanted), &status);
    EXPECT_EQ(status, 0) << "the recovery file is not the two ranges of the disk";
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l- " + harness::Quote(map)), "");
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

// A long save of a slow, failing disk in a real terminal: a key asks whether to stop, Yes ends
// it after the whole blocks of 1024 records read so far (one or more, as the key arrived), with
// the map of exactly those, their bad sectors named; healed, ddrescue with the printed options
// makes the file those sectors of the disk.
TEST(TerminalBadSector, AKeyStopsASaveOfASlowDiskAfterItsWholeRecordsWithItsMapTrue)
{
    REQUIRE_TMUX();
    QUIBEX_REQUIRE_OR_SKIP(!harness::Shell("command -v ddrescue").empty() &&
                               !harness::Shell("command -v ddrescuelog").empty(),
                           "ddrescue is not installed");
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    char pattern[] = "/tmp/quibex-stop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = pattern;
    const std::string saved = work + "/rescue.bin", map = saved + ".map";
    mount.Control("size 4096");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(mount.Image()) == 4096u * 512; }));
    mount.Control("bad 100 3000");
    Pane pane(80, 25);
    pane.Start("cd " + harness::Quote(work) + " && " + QuibexCommand("", mount.Image(), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("of     4095"); })) << pane.Capture();
    pane.Keys("S-F2");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Open a Recovery File"); })) << pane.Capture();
    pane.Keys("-l rescue.bin");
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Save a Range"); })) << pane.Capture();
    pane.Keys("-l 0");
    pane.Keys("Enter");
    pane.Keys("-l 4095");
    mount.Control("slow 40");           // each read 40 ms: the first block takes a second or more
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Writing save sector #"); })) << pane.Capture();
    pane.Keys("x");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Stop saving the range?"); }, 20000)) << pane.Capture();
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("sectors could not be read"); }, 20000)) << pane.Capture();
    const std::string text = pane.Capture();
    const size_t of = text.find(" of ", text.find("could not be read") - 20);
    const long records = std::strtol(text.c_str() + of + 4, nullptr, 10);
    ASSERT_TRUE(records > 0 && records < 4096 && records % 1024 == 0) << text;
    const std::string bad = records > 3000 ? "100\n3000\n" : "100\n";
    const long unreadable = records > 3000 ? 2 : 1;
    EXPECT_NE(text.find(std::to_string(unreadable) + " of " + std::to_string(records) + " sectors could not"),
              std::string::npos);
    const size_t at = text.find("ddrescue -r3 ");
    ASSERT_NE(at, std::string::npos);
    const std::string options = text.substr(at + 9, text.find(" TARGET", at) - at - 9);
    EXPECT_EQ(options, "-r3 -i0 -o0 -s" + std::to_string(records * 512));
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("could not be read"); })) << pane.Capture();
    mount.Control("slow 0");
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));

    EXPECT_EQ(std::filesystem::file_size(saved), static_cast<uintmax_t>(records) * 512);
    int status = -1;
    harness::Shell("ddrescuelog -t " + harness::Quote(map) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l- " + harness::Quote(map)), bad);
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l+ " + harness::Quote(map) + " | wc -l"),
              std::to_string(records - unreadable) + "\n");
    mount.Control("heal");
    harness::Shell("ddrescue -q " + options + " " + harness::Quote(mount.Image()) + " " + harness::Quote(saved) + " " +
                       harness::Quote(map) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0);
    harness::Shell("dd if=" + harness::Quote(mount.Image()) + " bs=512 count=" + std::to_string(records) +
                       " status=none | cmp - " + harness::Quote(saved),
                   &status);
    EXPECT_EQ(status, 0) << "the recovery file is not the first " << records << " sectors of the disk";
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

}  // namespace
