// The critical-error box in the whole program: a target that cannot be opened on a drive, a
// sector of a file that cannot be read or written, and a search that meets a bad sector. Retry
// repeats until the fault is gone, Ignore lets the operation pass (but a sector write that was
// ignored is never reported as written), Fail gives the caller its error, Quit ends at once.
//
// Each answer follows a snapshot in the scripts: keys typed before the box opened are no answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "edit/search_fixture.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using harness::Difference;
using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using platform::FaultOp;
using searchtest::Put;
using searchtest::Sectors;
using searchtest::Status;
using searchtest::StatusOf;

// The program on a target; `faults` runs first in the child.
Outcome RunOn(const std::string& target, const Script& script, const std::function<void()>& faults,
              const RunOptions& options = {})
{
    return harness::RunScenario(
        script,
        [&]() -> int {
            faults();
            shell::RunProgram({target});
        },
        options);
}

bool ShowsBox(const Screen& s) { return s.Text(10, 23, 35) == "Select: Ignore, Retry, Quit, or ESC"; }

bool ShowsAnywhere(const Screen& s, const std::string& text)
{
    for (int row = 1; row <= 25; ++row)
        if (s.Row(row).find(text) != std::string::npos) return true;
    return false;
}


// ---- opening the target on a drive whose medium is missing

class DriveTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.Write("x.bin", Sectors(3, 'x'));
        options.env.emplace_back("QUIBEX_DRIVE_A", dir.Path());
    }
    std::function<void()> NoMedium(int times)
    {
        const std::string path = file;
        return [path, times] { platform::InjectFault(FaultOp::Open, path, -1, ENOMEDIUM, times); };
    }
    TempDir dir;
    std::string file;
    RunOptions options;
};

TEST_F(DriveTarget, RetryShowsTheBoxAgainWhileTheMediumIsMissingAndOpensOnceItIsBack)
{
    Script script;
    script.Snap("first").Keys("r").Snap("second").Keys("R").Snap("third").Keys("r").Snap("opened").Keys("Esc y");
    const Outcome out = RunOn("A:\\X.BIN", script, NoMedium(3), options);
    for (const char* name : {"first", "second", "third"}) {
        SCOPED_TRACE(name);
        const Screen& box = out.Snap(name);
        EXPECT_TRUE(ShowsBox(box));
        EXPECT_EQ(box.Text(9, 25, 31), "Disk drive not ready - Drive A:");
        EXPECT_EQ(box.Text(11, 24, 33), "Suggested Action: Correct & Retry");
    }
    const Screen& opened = out.Snap("opened");
    EXPECT_FALSE(ShowsBox(opened));
    EXPECT_EQ(Status(opened), StatusOf(0, 2));
    EXPECT_EQ(opened.Text(3, 7, 6), "787878");
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(DriveTarget, FailAndIgnoreGiveTheOpenItsErrorAndTheSelectionItsOwnMessage)
{
    // An open cannot be ignored: Ignore fails it as Esc and F do.
    const struct {
        int hostErrno;
        const char* answer;
        const char* row9;
        int column;
    } cases[] = {
        {ENOMEDIUM, "Esc", "Disk drive not ready - Drive A:", 25},
        {ENOMEDIUM, "f", "Disk drive not ready - Drive A:", 25},
        {ENXIO, "i", "Disk drive not ready - Drive A:", 25},
        {EIO, "F", "Read error - Drive A:", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Script script;
        script.Snap("box").Keys(c.answer).Snap("message").Keys("Esc").Keys("Esc");
        const std::string path = file;
        const int hostErrno = c.hostErrno;
        const Outcome out = RunOn("A:\\X.BIN", script,
                                  [path, hostErrno] { platform::InjectFault(FaultOp::Open, path, -1, hostErrno); },
                                  options);
        EXPECT_TRUE(ShowsBox(out.Snap("box")));
        EXPECT_EQ(out.Snap("box").Text(9, c.column, static_cast<int>(std::string(c.row9).size())), c.row9);
        EXPECT_TRUE(ShowsAnywhere(out.Snap("message"), "File A:\\X.BIN not found. Try again!"));
        EXPECT_FALSE(ShowsBox(out.Snap("message")));
        EXPECT_EQ(out.exitCode, 0);
    }
}

// ---- a file sector that cannot be read

class BadSector : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = Sectors(4, '.');
        Put(image, 1, 0, "one");
        Put(image, 2, 0, "two");
        path = dir.Write("T.IMG", image);
    }
    std::function<void()> ReadFault(int sector, int times)
    {
        const std::string p = path;
        return [p, sector, times] { platform::InjectFault(FaultOp::Read, p, sector, EIO, times); };
    }
    TempDir dir;
    std::string image, path;
};

TEST_F(BadSector, RetryReadsTheSectorOnceItCanBeRead)
{
    Script script;
    script.Keys("PgDn").Snap("box").Keys("r").Snap("again").Keys("r").Snap("read").Keys("Esc y");
    const Outcome out = RunOn(path, script, ReadFault(1, 2));
    EXPECT_EQ(harness::ProblemText(out.Snap("box")), "Read error - " + path);
    EXPECT_TRUE(ShowsBox(out.Snap("again")));
    const Screen& read = out.Snap("read");
    EXPECT_EQ(Status(read), StatusOf(1, 3));
    EXPECT_EQ(read.Text(3, 56, 3), "one");
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(BadSector, IgnoreLetsTheReadPassAndTheProgramGoesOn)
{
    Script script;
    script.Keys("PgDn").Snap("box").Keys("i").Snap("ignored").Keys("PgDn").Snap("next").Keys("Esc y");
    const Outcome out = RunOn(path, script, ReadFault(1, 1));
    EXPECT_TRUE(ShowsBox(out.Snap("box")));
    const Screen& ignored = out.Snap("ignored");
    EXPECT_FALSE(ShowsBox(ignored));
    EXPECT_EQ(Status(ignored), StatusOf(1, 3));
    EXPECT_EQ(ignored.Text(3, 7, 6), "000000");   // nothing was read into the sector
    EXPECT_EQ(ignored.Text(2, 64, 11), " Unreadable");
    EXPECT_EQ(out.Snap("next").Text(3, 56, 3), "two");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(Difference(dir.Read("T.IMG"), image), "");
}

// Fail (Esc or F) means the read failed, not the program: the sector is shown as zeros and marked
// unreadable, as a drive's is, and the user goes on past it; read again once it can be read, it
// is shown as it is. (Quit is the answer that ends the program.)
TEST_F(BadSector, FailShowsTheSectorAsUnreadableAndTheProgramGoesOn)
{
    for (const char* answer : {"Esc", "f"}) {
        SCOPED_TRACE(answer);
        Script script;
        script.Keys("PgDn").Snap("box").Keys(answer).Snap("failed").Keys("PgDn").Snap("next").Keys("PgUp")
            .Snap("again").Keys("Esc y");
        const Outcome out = RunOn(path, script, ReadFault(1, 1));
        EXPECT_TRUE(ShowsBox(out.Snap("box")));
        const Screen& failed = out.Snap("failed");
        EXPECT_FALSE(ShowsBox(failed));
        EXPECT_EQ(Status(failed), StatusOf(1, 3));
        EXPECT_EQ(failed.Text(3, 7, 48), std::string(48, '0'));   // zeros, not what the sector holds
        EXPECT_EQ(failed.Text(2, 64, 11), " Unreadable");
        EXPECT_EQ(failed.Attr(2, 65), 0xCF);   // the colour of "Read Error!": role 1, blinking
        EXPECT_EQ(out.Snap("next").Text(3, 56, 3), "two");
        EXPECT_EQ(out.Snap("next").Text(2, 64, 11), " Read      ");
        EXPECT_EQ(out.Snap("again").Text(3, 56, 3), "one");
        EXPECT_EQ(out.Snap("again").Text(2, 64, 11), " Read      ");
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.errorText, "");
        EXPECT_EQ(Difference(dir.Read("T.IMG"), image), "");
    }
}

TEST_F(BadSector, QuitClosesEveryBoxAndEndsWith255)
{
    for (const char* answer : {"q", "Q"}) {
        SCOPED_TRACE(answer);
        Script script;
        script.Keys("PgDn").Snap("box").Keys(answer);
        const Outcome out = RunOn(path, script, ReadFault(1, 1));
        EXPECT_TRUE(ShowsBox(out.Snap("box")));
        EXPECT_EQ(out.exitCode, 255);
        EXPECT_EQ(out.errorText, "");
        EXPECT_TRUE(out.restored);
        EXPECT_FALSE(ShowsAnywhere(out.final, "Problem!"));
        EXPECT_TRUE(out.final.CursorVisible());
        EXPECT_EQ(out.final.cursorRow, 24);
        EXPECT_EQ(out.final.cursorCol, 0);
    }
}

TEST_F(BadSector, AClickOnQuitEndsWith255)
{
    RunOptions mouse;
    mouse.mouse = true;
    Script script;
    script.Keys("PgDn").Snap("box").Click(10, 47);
    const Outcome out = RunOn(path, script, ReadFault(1, 1), mouse);
    EXPECT_TRUE(ShowsBox(out.Snap("box")));
    EXPECT_EQ(out.exitCode, 255);
    EXPECT_TRUE(out.restored);
}

// ---- a search that meets a bad sector

class SearchOverBadSector : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = Sectors(LAST + 1, '.');
        Put(image, HIT, 100, "\x55\xAA");
        path = dir.Write("T.IMG", image);
    }
    static constexpr int LAST = 39, HIT = 30;
    TempDir dir;
    std::string image, path;
};

// The search reads ahead in blocks: the block that starts at sector 8 and the read of sector 8
// itself both meet the fault. Only the read of the sector asks, once; after Retry the search
// goes on to its hit.
TEST_F(SearchOverBadSector, OneBoxForTheSectorThatCannotBeReadNotOneForItsBlock)
{
    Script script;
    script.Keys("F6").Type("55 AA").Keys("Enter Enter").Snap("box").Keys("r").Snap("found").Keys("Esc y");
    const std::string p = path;
    const Outcome out = RunOn(path, script, [p] { platform::InjectFault(FaultOp::Read, p, 8, EIO, 2); });
    const Screen& box = out.Snap("box");
    EXPECT_TRUE(ShowsBox(box));
    EXPECT_EQ(harness::ProblemText(box), "Read error - " + path);
    const Screen& found = out.Snap("found");
    EXPECT_FALSE(ShowsBox(found));
    EXPECT_FALSE(ShowsAnywhere(found, "Searching for"));
    EXPECT_EQ(Status(found), StatusOf(HIT, LAST));
    EXPECT_EQ(searchtest::PaintedBytes(found), (std::vector<int>{100, 101}));
    // Where both boxes stood, the dump of the sector found: each box was closed once.
    const std::string dots = "2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E";   // 24 bytes of 2Eh
    for (int row = 8; row <= 13; ++row) {
        EXPECT_EQ(found.Text(row, 7, 48), dots) << row;
        EXPECT_EQ(found.Text(row, 56, 24), std::string(24, '.')) << row;
    }
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(SearchOverBadSector, QuitOverTheSearchsBoxClosesBothAndEndsWith255)
{
    Script script;
    script.Keys("F6").Type("55 AA").Keys("Enter Enter").Snap("box").Keys("q");
    const std::string p = path;
    const Outcome out = RunOn(path, script, [p] { platform::InjectFault(FaultOp::Read, p, 8, EIO, 2); });
    EXPECT_TRUE(ShowsBox(out.Snap("box")));
    EXPECT_EQ(out.exitCode, 255);
    EXPECT_FALSE(ShowsAnywhere(out.final, "Problem!"));
    EXPECT_FALSE(ShowsAnywhere(out.final, "Searching for"));
    EXPECT_TRUE(out.restored);
}

// ---- a sector write whose hardware error is ignored

TEST(IgnoredWrite, AnIgnoredWriteIsPutBackAndReportedNeverTakenAsWritten)
{
    const struct {
        const char* what;
        const char* answer;
        bool written;
    } cases[] = {{"Ignore", "i", false}, {"Retry, then the write goes through", "r", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string image = Sectors(4, '.');
        const std::string path = dir.Write("T.IMG", image);
        Script script;
        script.Keys("PgDn F3").Type("41").Keys("F4 y").Snap("box").Keys(c.answer).Snap("after");
        if (!c.written) script.Keys("Space").Snap("edit").Keys("Esc");
        script.Keys("Esc y");
        const Outcome out = RunOn(path, script, [path] { platform::InjectFault(FaultOp::Write, path, 1, EIO, 1); });
        EXPECT_TRUE(ShowsBox(out.Snap("box")));
        EXPECT_EQ(harness::ProblemText(out.Snap("box")), "Write error - Printer Error? - " + path);
        if (c.written) {
            EXPECT_EQ(out.Snap("after").Text(2, 64, 6), " Read ");
            Put(image, 1, 0, "A");
        } else {
            // The user is told; edit mode keeps the change for another F4 or Esc.
            EXPECT_TRUE(ShowsAnywhere(out.Snap("after"), "Disk write error"));
            EXPECT_EQ(out.Snap("edit").Text(2, 64, 6), " Edit ");
            EXPECT_EQ(out.Snap("edit").Text(3, 7, 2), "41");
        }
        EXPECT_EQ(Difference(dir.Read("T.IMG"), image), "");
        EXPECT_EQ(out.exitCode, 0);
    }
}

// The old contents read before the write meet an ignored error too: they are not the sector's,
// so nothing of them is put back when the write is ignored as well (with the journal off: with
// it on, such a sector is not written at all, below).
TEST(IgnoredWrite, OldContentsThatCouldNotBeReadAreNeverPutBack)
{
    TempDir dir;
    const std::string image = Sectors(4, '.');
    const std::string path = dir.Write("T.IMG", image);
    Script script;
    script.Keys("PgDn").Snap("shown").Keys("i").Keys("F3").Type("41").Keys("F4 y").Snap("old contents").Keys("i")
        .Snap("write").Keys("i").Snap("after").Keys("Space Esc Esc y");
    RunOptions options;
    options.env = {{"QUIBEX_JOURNAL", "0"}};
    const Outcome out = RunOn(
        path, script,
        [path] {
            platform::InjectFault(FaultOp::Read, path, 1, EIO, 2);   // the sector shown, then read before the write
            platform::InjectFault(FaultOp::Write, path, 1, EIO, 1);
        },
        options);
    for (const char* name : {"shown", "old contents", "write"}) EXPECT_TRUE(ShowsBox(out.Snap(name))) << name;
    EXPECT_EQ(harness::ProblemText(out.Snap("write")), "Write error - Printer Error? - " + path);
    EXPECT_TRUE(ShowsAnywhere(out.Snap("after"), "Disk write error"));
    EXPECT_EQ(Difference(dir.Read("T.IMG"), image), "");
    EXPECT_EQ(out.exitCode, 0);
}

// With the journal on, a sector whose old contents could not be read cannot be journaled: it is
// not written, and the message says why.
TEST(IgnoredWrite, ASectorThatCannotBeReadIsNotWrittenUnjournaled)
{
    TempDir dir;
    const std::string image = Sectors(4, '.');
    const std::string path = dir.Write("T.IMG", image);
    Script script;
    script.Keys("PgDn").Snap("shown").Keys("i").Keys("F3").Type("41").Keys("F4 y").Snap("old contents").Keys("i")
        .Snap("refused").Keys("Space Esc Esc y");
    const Outcome out = RunOn(path, script, [path] { platform::InjectFault(FaultOp::Read, path, 1, EIO, 2); });
    EXPECT_TRUE(ShowsAnywhere(out.Snap("refused"), "Sector unreadable, so not journaled: NOT written!"));

    EXPECT_EQ(Difference(dir.Read("T.IMG"), image), "");
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
