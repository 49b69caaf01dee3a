// The write journal and Ctrl-U: a write undone leaves the file byte for byte as before, a global
// replacement is one step, an undo can be undone, the journal outlives the run, a sector changed
// behind the program's back is not overwritten without a second Yes, a journal that cannot be
// written stops the write, and the journal stays private, bounded and its target's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/program.h"
#include "harness/tmux.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using harness::Difference;
using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using searchtest::Put;
using searchtest::Sectors;
using searchtest::Status;
using searchtest::StatusOf;

// A target and the state directory its journal lives in, shared by the runs of one test.
struct Bench {
    TempDir dir;
    std::string path, original;

    explicit Bench(const std::string& image, const std::string& name = "T.IMG")
    {
        path = dir.Write(name, image);
        original = image;
    }
    std::string State() const { return dir.File("state"); }
    std::string Journals() const { return State() + "/quibex"; }
    RunOptions Options(std::vector<std::pair<std::string, std::string>> env = {}) const
    {
        RunOptions o;
        o.env = std::move(env);
        o.env.emplace_back("XDG_STATE_HOME", State());
        return o;
    }
    Outcome Run(const Script& script, const RunOptions& options) const
    {
        return harness::RunQuibex({path}, script, options);
    }
    Outcome Run(const Script& script) const { return Run(script, Options()); }
    std::string Now() const { return dir.Read(fs::path(path).filename().string()); }
    // The journal files of the state directory.
    std::vector<std::string> JournalFiles() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Journals(), ec)) files.push_back(e.path().string());
        return files;
    }
};

std::string Image(int sectors = 6)
{
    std::string image = Sectors(sectors, '.');
    for (int s = 0; s < sectors; ++s) Put(image, s, 0, "S" + std::to_string(s));
    return image;
}


// The choice bar's prompt: its bracketed title on row 9.
std::string ChoicePrompt(const Screen& s)
{
    const std::string row = s.Row(9);
    const size_t open = row.find("[ "), close = row.rfind(" ]");
    if (open == std::string::npos || close == std::string::npos) return "";
    return row.substr(open + 2, close - open - 2);
}

bool Shows(const Screen& s, const std::string& text)
{
    for (int row = 1; row <= 25; ++row)
        if (s.Row(row).find(text) != std::string::npos) return true;
    return false;
}

// Edit mode on the sector shown: bytes typed in hexadecimal, then F4 and Yes.
Script& Edit(Script& s, const std::string& hex) { return s.Keys("F3").Type(hex).Keys("F4 y"); }

// Whether text holds, from `at` on, a time of the virtual clock's morning: "10:mm:ss".
bool TimeAt(const std::string& text, size_t at)
{
    if (text.size() < at + 8 || text.compare(at, 3, "10:") != 0 || text[at + 5] != ':') return false;
    for (size_t i : {at + 3, at + 4, at + 6, at + 7})
        if (text[i] < '0' || text[i] > '9') return false;
    return text[at + 3] <= '5' && text[at + 6] <= '5';
}

TEST(Journal, AnEditWrittenThenUndoneLeavesTheFileAsBefore)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "4142").Keys("Home Ctrl-U").Snap("question").Keys("y").Snap("undone").Keys("Esc y");
    const Outcome out = b.Run(s);
    const std::string prompt = ChoicePrompt(out.Snap("question"));
    EXPECT_EQ(prompt.substr(0, 30), "Undo the write of sector 1 at ") << prompt;
    EXPECT_TRUE(prompt.size() == 39 && TimeAt(prompt, 30) && prompt.back() == '?') << prompt;
    EXPECT_EQ(Difference(b.Now(), b.original), "");
    EXPECT_EQ(Status(out.Snap("undone")), StatusOf(1, 5));   // the sector undone is shown
    EXPECT_EQ(out.Snap("undone").Text(3, 56, 2), "S1");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(Journal, AGlobalReplacementOverFiftySectorsIsUndoneInOneStep)
{
    std::string image = Image(60);
    for (int s = 5; s < 55; ++s) {
        Put(image, s, 100, "cat");
        if (s % 7 == 0) Put(image, s, 300, "cat");   // two hits: the sector is written twice
    }
    Bench b(image);
    Script s;
    s.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("replaced");
    s.Keys("Ctrl-U").Snap("question").Keys("y").Snap("undone").Keys("Esc y");
    const Outcome out = b.Run(s);
    const std::string prompt = ChoicePrompt(out.Snap("question"));
    EXPECT_EQ(prompt.substr(0, 49), "Undo the global replacement of 50 sectors at 10:0") << prompt;
    EXPECT_EQ(Difference(b.Now(), b.original), "");
    EXPECT_EQ(Status(out.Snap("undone")), StatusOf(5, 59));
}

// The journal's writes accepted up to a count, then refused as by a full disk.
int journalWritesLeft = 0;
bool JournalFillsUp(platform::FaultOp op, const std::string& path, int& hostErrno)
{
    if (op != platform::FaultOp::Write || path.find("/state/quibex/") == std::string::npos) return false;
    if (journalWritesLeft-- > 0) return false;
    hostErrno = ENOSPC;
    return true;
}

// A global replacement whose journal fills up ends at the first sector it refuses, with one
// message that counts the sectors written; those are whole and one step for Ctrl-U, the rest is
// untouched.
TEST(Journal, AGlobalReplacementEndsAtTheFirstSectorItsJournalRefuses)
{
    std::string image = Image(40);
    for (int s = 2; s < 40; ++s) Put(image, s, 100, "cat");
    Bench b(image);
    Script s;
    s.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("stopped").Advance(6000)
        .Snap("after");
    s.Keys("Ctrl-U").Snap("question").Keys("y").Keys("Esc y");
    const Outcome out = harness::RunScenario(
        s,
        [&]() -> int {
            journalWritesLeft = 5;      // the directory's flush, the header and three entries
            platform::SetFaultRule(JournalFillsUp);
            shell::RunProgram({b.path});
        },
        b.Options());
    EXPECT_TRUE(Shows(out.Snap("stopped"), "Journal not written (Disk write error): replacement stopped, 3 sectors written."))
        << out.Snap("stopped").Row(12);
    EXPECT_FALSE(Shows(out.Snap("after"), "Journal not written")) << out.Snap("after").Row(12);
    std::string expected = b.original;
    for (int n = 2; n < 5; ++n) Put(expected, n, 100, "dog");
    EXPECT_EQ(Difference(b.Now(), expected), "") << "after the undo too: the journal takes no more";
    EXPECT_EQ(ChoicePrompt(out.Snap("question")).substr(0, 44), "Undo the global replacement of 3 sectors at ");
}

// A global replacement on a target another run has open asks before its first sector: No
// writes nothing, Yes writes every hit.
TEST(Journal, AGlobalReplacementAsksFirstWhenAnotherRunHasTheTarget)
{
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        std::string image = Image(8);
        for (int n = 2; n < 6; ++n) Put(image, n, 100, "cat");
        Bench b(image);
        Script s;
        s.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("asked").Keys(answer);
        s.Advance(21000).Keys("Esc Esc y");
        const Outcome out = harness::RunScenario(
            s,
            [&]() -> int {
                platform::FileHandle other = platform::NO_HANDLE;
                if (platform::OpenFile(b.path, platform::OpenMode::Read, other) != platform::DosError::None) return 3;
                (void)platform::MarkFileInUse(other);
                shell::RunProgram({b.path});
            },
            b.Options());
        EXPECT_EQ(ChoicePrompt(out.Snap("asked")), "Another program has this target open too: write anyway?");
        std::string expected = b.original;
        if (*answer == 'y')
            for (int n = 2; n < 6; ++n) Put(expected, n, 100, "dog");
        EXPECT_EQ(Difference(b.Now(), expected), "");
    }
}

// A write whose sector is past the end of the file now (the file was cut short since) cannot be
// undone: Ctrl-U says so instead of offering it, and goes on to the steps before it.
TEST(Journal, AWritePastTheEndOfTheFileNowIsNotOfferedAndSaysSo)
{
    Bench b(Image(6));
    Script first;
    first.Keys("PgDn");
    Edit(first, "41").Keys("End");
    Edit(first, "42").Keys("Esc y");
    b.Run(first);
    fs::resize_file(b.path, 3 * 512);
    Script s;
    s.Keys("Ctrl-U").Snap("told").Advance(6000).Snap("offered").Keys("y").Snap("undone").Advance(6000);
    s.Keys("Home Ctrl-U").Snap("again").Advance(6000).Keys("Esc Esc y");
    const Outcome out = b.Run(s);
    EXPECT_TRUE(Shows(out.Snap("told"), "The write of sector 5 is past the end of the file now."))
        << ChoicePrompt(out.Snap("told")) << "|" << out.Snap("told").Row(2);
    EXPECT_EQ(ChoicePrompt(out.Snap("offered")).substr(0, 27), "Undo the write of sector 1 ");
    EXPECT_EQ(Difference(b.Now(), b.original.substr(0, 3 * 512)), "");
    EXPECT_FALSE(Shows(out.Snap("again"), "is past the end")) << "told once a run";
}

// Another run that has the target open too is named at the first write, which the user may let
// go ahead; the writes after it are not asked about again.
TEST(Journal, AnotherRunOnTheTargetIsNamedAtTheFirstWrite)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Snap("asked").Keys("y PgDn");
    Edit(s, "42").Snap("second").Keys("Esc y");
    const Outcome out = harness::RunScenario(
        s,
        [&]() -> int {
            platform::FileHandle other = platform::NO_HANDLE;   // the other program's open
            if (platform::OpenFile(b.path, platform::OpenMode::Read, other) != platform::DosError::None) return 3;
            (void)platform::MarkFileInUse(other);
            shell::RunProgram({b.path});
        },
        b.Options());
    EXPECT_EQ(ChoicePrompt(out.Snap("asked")), "Another program has this target open too: write anyway?");
    EXPECT_NE(ChoicePrompt(out.Snap("second")), "Another program has this target open too: write anyway?");
    std::string expected = b.original;
    expected[512] = 'A';
    expected[1024] = 'B';
    EXPECT_EQ(Difference(b.Now(), expected), "");
}

// Two writes, then Ctrl-U twice walks back through both; after another key Ctrl-U offers the
// newest step again, the last undo, and taking it back brings its write back.
TEST(Journal, ARowOfCtrlUWalksBackAndAnUndoCanBeUndone)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("PgDn");
    Edit(s, "42");
    s.Keys("Ctrl-U").Snap("first").Keys("y").Keys("Ctrl-U").Snap("second").Keys("y").Snap("both undone");
    s.Keys("Home Ctrl-U").Snap("third").Keys("y").Snap("redone");
    s.Keys("Ctrl-U").Snap("fourth").Keys("n Ctrl-U").Snap("fifth").Keys("n Ctrl-U").Snap("sixth").Advance(5000);
    s.Keys("Esc y");
    const Outcome out = b.Run(s);
    EXPECT_EQ(ChoicePrompt(out.Snap("first")).substr(0, 29), "Undo the write of sector 2 at");
    EXPECT_EQ(ChoicePrompt(out.Snap("second")).substr(0, 29), "Undo the write of sector 1 at");
    EXPECT_EQ(ChoicePrompt(out.Snap("third")).substr(0, 28), "Undo the undo of sector 1 at");
    // The walk goes on from the undo taken back, through the steps in effect: the undo of
    // sector 2, then sector 1's write (in effect again), then nothing older.
    EXPECT_EQ(ChoicePrompt(out.Snap("fourth")).substr(0, 28), "Undo the undo of sector 2 at");
    EXPECT_EQ(ChoicePrompt(out.Snap("fifth")).substr(0, 29), "Undo the write of sector 1 at");
    EXPECT_EQ(ChoicePrompt(out.Snap("sixth")), "");
    EXPECT_TRUE(Shows(out.Snap("sixth"), "Nothing more to undo.")) << out.Snap("sixth").Row(12);
    std::string expected = b.original;
    Put(expected, 1, 0, "A");
    EXPECT_EQ(Difference(b.Now(), expected), "");
    EXPECT_EQ(Status(out.Snap("redone")), StatusOf(1, 5));
}

TEST(Journal, AWriteIsUndoneInALaterRun)
{
    Bench b(Image());
    std::string replaced = b.original;
    Put(replaced, 3, 0, "XY");
    Script first;
    first.Keys("F8").Type("S3").Keys("Enter").Type("XY").Keys("Enter Enter n n").Snap("offered").Keys("y y Esc y");
    const Outcome one = b.Run(first);
    ASSERT_EQ(Difference(b.Now(), replaced), "") << ChoicePrompt(one.Snap("offered"));
    Script second;
    second.Keys("Ctrl-U").Snap("question").Keys("y").Snap("undone").Keys("Esc y");
    const Outcome two = b.Run(second);
    const std::string prompt = ChoicePrompt(two.Snap("question"));
    EXPECT_EQ(prompt.substr(0, 36), "Undo the replacement in sector 3 at ") << prompt;
    EXPECT_EQ(Difference(b.Now(), b.original), "");
    EXPECT_EQ(Status(two.Snap("undone")), StatusOf(3, 5));
}

// The journal belongs to the file, not to the name it was opened by.
TEST(Journal, AWriteMadeByOneNameIsUndoneByAnother)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Esc y");
    b.Run(s);
    const std::string link = b.dir.File("LINK.IMG");
    fs::create_hard_link(b.path, link);
    Script undo;
    undo.Keys("Ctrl-U").Snap("question").Keys("y Esc y");
    const Outcome out = harness::RunQuibex({link}, undo, b.Options());
    EXPECT_EQ(ChoicePrompt(out.Snap("question")).substr(0, 29), "Undo the write of sector 1 at");
    EXPECT_EQ(Difference(b.Now(), b.original), "");
    EXPECT_EQ(b.JournalFiles().size(), 1u);
}

// A sector that no longer holds what the journal says was written there: the second question,
// and only its Yes writes.
TEST(Journal, ASectorChangedBehindTheProgramsBackIsUndoneOnlyAfterASecondYes)
{
    const struct {
        const char* answer;
        bool undone;
    } cases[] = {{"n", false}, {"y", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Bench b(Image());
        Script first;
        first.Keys("PgDn");
        Edit(first, "41").Keys("Esc y");
        b.Run(first);
        harness::WriteAt(b.path, 512 + 7, "Z");   // another program changes the sector
        const std::string changed = b.Now();
        Script second;
        second.Keys("Ctrl-U y").Snap("changed?").Keys(c.answer).Snap("after").Advance(5000).Keys("Esc y");
        const Outcome out = b.Run(second);
        EXPECT_EQ(ChoicePrompt(out.Snap("changed?")), "Sector 1 was changed since: undo anyway?");
        if (c.undone) {
            EXPECT_EQ(Difference(b.Now(), b.original), "");
        } else {
            EXPECT_EQ(Difference(b.Now(), changed), "");
            EXPECT_TRUE(Shows(out.Snap("after"), "Nothing undone: the target was changed since."));
            EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 5));   // back on the sector shown before
        }
    }
}

// A journal file that cannot be opened or written: the write is stopped with the message, the
// target keeps every byte, and edit mode keeps the change for another try.
platform::FaultOp failingOp = platform::FaultOp::Open;
int failingErrno = 0;

bool FailTheJournal(platform::FaultOp op, const std::string& path, int& hostErrno)
{
    if (op != failingOp || path.find("/state/quibex/") == std::string::npos) return false;
    hostErrno = failingErrno;
    return true;
}

// A journal that cannot be written asks whether to write the sector without undo: No (N or
// Esc) keeps the sector and names the variable that turns the journal off; Yes writes it,
// this once, with no entry.
TEST(Journal, AJournalThatCannotBeWrittenAsksBeforeAWriteWithoutUndo)
{
    const struct {
        const char* what;
        platform::FaultOp op;
        int hostErrno;
        const char* answer;
        const char* question;
        bool written;
    } cases[] = {
        {"not opened, No", platform::FaultOp::Open, EACCES, "n", "Journal not written (Access denied): write without undo?",
         false},
        {"disk full, Esc", platform::FaultOp::Write, ENOSPC, "Esc",
         "Journal not written (Disk write error): write without undo?", false},
        {"I/O error, No", platform::FaultOp::Write, EIO, "n",
         "Journal not written (General failure): write without undo?", false},
        {"disk full, Yes", platform::FaultOp::Write, ENOSPC, "y",
         "Journal not written (Disk write error): write without undo?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(Image());
        Script s;
        s.Keys("PgDn");
        Edit(s, "41").Snap("asked").Keys(c.answer).Snap("answered").Advance(6000).Snap("after").Keys("Esc Ctrl-U")
            .Snap("nothing").Advance(5000).Keys("Esc Esc y");
        const Outcome out = harness::RunScenario(
            s,
            [&]() -> int {
                failingOp = c.op;
                failingErrno = c.hostErrno;
                platform::SetFaultRule(FailTheJournal);
                shell::RunProgram({b.path});
            },
            b.Options());
        EXPECT_EQ(ChoicePrompt(out.Snap("asked")), c.question);
        std::string expected = b.original;
        if (c.written) {
            expected[512] = 'A';
            EXPECT_EQ(out.Snap("after").Text(2, 64, 6), " Read ");
        } else {
            EXPECT_TRUE(Shows(out.Snap("answered"), "Sector NOT written. QUIBEX_JOURNAL=0 turns the journal off."))
                << out.Snap("answered").Row(12);
            EXPECT_EQ(out.Snap("after").Text(2, 64, 6), " Edit ");
        }
        EXPECT_EQ(Difference(b.Now(), expected), "");
        EXPECT_FALSE(Shows(out.Snap("nothing"), "Undo the")) << ChoicePrompt(out.Snap("nothing"));
    }
}

TEST(Journal, SwitchedOffItWritesNoJournalAndCtrlUSaysSo)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Ctrl-U").Snap("off").Advance(5000).Keys("Esc y");
    const Outcome out = b.Run(s, b.Options({{"QUIBEX_JOURNAL", "0"}}));
    std::string expected = b.original;
    Put(expected, 1, 0, "A");
    EXPECT_EQ(Difference(b.Now(), expected), "");
    EXPECT_TRUE(Shows(out.Snap("off"), "The write journal is off: nothing to undo."));
    EXPECT_EQ(b.JournalFiles(), std::vector<std::string>{});
}

// "sector" and the number right-aligned in 12, as the listing has them.
std::string SectorColumn(int n)
{
    const std::string number = std::to_string(n);
    return "sector " + std::string(12 - number.size(), ' ') + number;
}

// The journal's lines as --journal lists them (the first says which file it is).
std::vector<std::string> Listed(const Bench& b, int* exitCode = nullptr)
{
    const Outcome out = harness::RunQuibex({"--journal", b.path}, Script(), b.Options());
    if (exitCode) *exitCode = out.exitCode;
    EXPECT_FALSE(out.fullScreenEntered);
    return harness::Lines(out.streamText);
}

TEST(Journal, TheSizeBoundDropsTheOldestEntries)
{
    Bench b(Image(40));
    Script s;
    for (int n = 0; n < 30; ++n) {
        Edit(s, "41");
        s.Keys("PgDn");
    }
    s.Keys("Esc y");
    b.Run(s, b.Options({{"QUIBEX_JOURNAL_MAX", "8K"}}));
    const std::vector<std::string> files = b.JournalFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(fs::file_size(files[0]), 8192u);
    const std::vector<std::string> lines = Listed(b);
    ASSERT_GE(lines.size(), 4u);
    // The newest write is there, the oldest are gone, and what is left is the newest in a row.
    EXPECT_NE(lines.back().find(SectorColumn(29) + "  write"), std::string::npos) << lines.back();
    const size_t kept = lines.size() - 1;
    EXPECT_LT(kept, 30u);
    EXPECT_NE(lines[1].find(SectorColumn(30 - static_cast<int>(kept)) + "  write"), std::string::npos) << lines[1];
    // Every step left can be undone: the file is as before in those sectors.
    Script undo;
    undo.Keys("Ctrl-U");
    for (size_t n = 0; n < kept; ++n) undo.Keys("y Ctrl-U");
    undo.Snap("end").Advance(5000).Keys("Esc y");
    const Outcome out = b.Run(undo);
    EXPECT_TRUE(Shows(out.Snap("end"), "Nothing more to undo."));
    const std::string now = b.Now();
    for (int sector = 0; sector < 30; ++sector) {
        const bool undone = sector >= 30 - static_cast<int>(kept);
        EXPECT_EQ(now[static_cast<size_t>(sector) * 512], undone ? 'S' : 'A') << "sector " << sector;
    }
}

// An undo whose own entries push the step it undoes out of the bound still puts back every sector.
TEST(Journal, AnUndoThatDropsItsOwnStepFromTheJournalStillUndoesIt)
{
    std::string image = Image(12);
    for (int s = 1; s <= 10; ++s) Put(image, s, 100, "cat");
    Bench b(image);
    Script s;
    s.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("replaced");
    s.Keys("Ctrl-U").Snap("question").Keys("y").Keys("Esc y");
    const Outcome out = b.Run(s, b.Options({{"QUIBEX_JOURNAL_MAX", "8K"}}));
    EXPECT_EQ(ChoicePrompt(out.Snap("question")).substr(0, 45), "Undo the global replacement of 10 sectors at ");
    EXPECT_EQ(Difference(b.Now(), b.original), "");
    const std::vector<std::string> files = b.JournalFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(fs::file_size(files[0]), 8192u);
}

TEST(Journal, TheJournalIsTheUsersOwnAndNeverALink)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Esc y");
    b.Run(s);
    const std::vector<std::string> files = b.JournalFiles();
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(b.Journals().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Its name: the target's device and inode, then its name.
    struct stat target {};
    ASSERT_EQ(::stat(b.path.c_str(), &target), 0);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%llx-%llx-T.IMG", static_cast<unsigned long long>(target.st_dev),
                  static_cast<unsigned long long>(target.st_ino));
    EXPECT_EQ(fs::path(files[0]).filename().string(), prefix);

    // A journal that is a link is refused: the write is stopped.
    const std::string elsewhere = b.dir.Write("elsewhere", "");
    fs::remove(files[0]);
    fs::create_symlink(elsewhere, files[0]);
    Script again;
    again.Keys("PgDn");
    Edit(again, "42").Snap("refused").Keys("n").Advance(6000).Keys("Esc Esc y");
    const Outcome out = b.Run(again);
    EXPECT_EQ(ChoicePrompt(out.Snap("refused")), "Journal not written (Access denied): write without undo?");
    EXPECT_EQ(Difference(b.Now(), b.original.substr(0, 512) + "A" + b.original.substr(513)), "");
    EXPECT_EQ(b.dir.Read("elsewhere"), "");
}

// The default place, HOME's .local/state, when XDG_STATE_HOME is not set.
TEST(Journal, WithoutXdgStateHomeItLivesInTheHomesLocalState)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Esc y");
    RunOptions o;
    o.env = {{"XDG_STATE_HOME", ""}, {"HOME", b.dir.File("home")}};
    b.Run(s, o);
    EXPECT_EQ(std::distance(fs::directory_iterator(b.dir.File("home/.local/state/quibex")), fs::directory_iterator()), 1);
}

TEST(Journal, ADriveImageIsUndoneAndAnotherTargetsJournalIsNeverApplied)
{
    TempDir dir;
    std::string image = Sectors(16, '.');
    Put(image, 0, 0, harness::BootSector(16, 0));
    const std::string path = dir.Write("floppy.img", image);
    RunOptions o = harness::WithDriveA(path);
    o.env.emplace_back("XDG_STATE_HOME", dir.File("state"));
    Script s;
    s.Keys("PgDn PgDn");
    Edit(s, "41").Keys("Ctrl-U").Snap("question").Keys("y").Snap("undone").Keys("Esc y");
    const Outcome out = harness::RunQuibex({"A:"}, s, o);
    EXPECT_EQ(ChoicePrompt(out.Snap("question")).substr(0, 29), "Undo the write of sector 2 at");
    EXPECT_EQ(Difference(dir.Read("floppy.img"), image), "");

    // The drive's journal renamed to the name of another file's: that file has no step to undo.
    const std::string other = dir.Write("other.img", image);
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx-other.img", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string journals = dir.File("state/quibex");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(journals)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    fs::rename(files[0], journals + "/" + name);
    Script foreign;
    foreign.Keys("Ctrl-U").Snap("nothing").Advance(5000).Keys("Esc y");
    const Outcome none = harness::RunQuibex({other}, foreign, o);
    EXPECT_TRUE(Shows(none.Snap("nothing"), "Nothing to undo.")) << none.Snap("nothing").Row(12);
    EXPECT_EQ(Difference(dir.Read("other.img"), image), "");
}

// A write the drive refuses after its entry was appended: the entry is taken back, and Ctrl-U has
// nothing to offer.
TEST(Journal, AWriteThatFailsLeavesNoEntry)
{
    TempDir dir;
    std::string image = Sectors(16, '.');
    Put(image, 0, 0, harness::BootSector(16, 0));
    const std::string path = dir.Write("floppy.img", image);
    RunOptions o = harness::WithDriveA(path);
    o.env.emplace_back("XDG_STATE_HOME", dir.File("state"));
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Snap("refused").Advance(6000).Keys("Esc Ctrl-U").Snap("nothing").Advance(5000).Keys("Esc y");
    const Outcome out = harness::RunQuibex({"/R", "A:"}, s, o);
    EXPECT_TRUE(Shows(out.Snap("refused"), "Disk write protected"));
    EXPECT_TRUE(Shows(out.Snap("nothing"), "Nothing to undo.")) << out.Snap("nothing").Row(12);
    EXPECT_EQ(Difference(dir.Read("floppy.img"), image), "");
}

// Power lost while the last entry was appended: that entry is ignored, never applied, and the
// entries before it still undo.
TEST(Journal, ATornLastEntryIsIgnored)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("PgDn");
    Edit(s, "42").Keys("Esc y");
    b.Run(s);
    const std::vector<std::string> files = b.JournalFiles();
    ASSERT_EQ(files.size(), 1u);
    fs::resize_file(files[0], fs::file_size(files[0]) - 10);
    Script undo;
    undo.Keys("Ctrl-U").Snap("question").Keys("y Ctrl-U").Snap("nothing more").Advance(5000).Keys("Esc y");
    const Outcome out = b.Run(undo);
    EXPECT_EQ(ChoicePrompt(out.Snap("question")).substr(0, 29), "Undo the write of sector 1 at");
    EXPECT_TRUE(Shows(out.Snap("nothing more"), "Nothing more to undo."));
    std::string expected = b.original;
    Put(expected, 2, 0, "B");
    EXPECT_EQ(Difference(b.Now(), expected), "");
}

// A journal belongs to the disk it was written for: the same file (its device and inode) with
// other contents, as a new file that reuses a deleted one's inode has, is not offered, listed or
// undone from it, and the listing and Ctrl-U say why; with its old contents back it is again.
TEST(Journal, AJournalOfOtherContentsUnderTheSameInodeIsNeverOffered)
{
    Bench b(Image());
    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Esc y");
    b.Run(s);
    const std::string written = b.Now();
    std::string other = written;
    Put(other, 0, 0, "another disk");
    harness::WriteAt(b.path, 0, other.substr(0, 512));   // in place: the same inode
    int code = -1;
    EXPECT_EQ(Listed(b, &code),
              (std::vector<std::string>{"No write journal for " + b.path + ".",
                                        "1 journal under this name of another disk (another fingerprint): never applied."}));
    Script undo;
    undo.Keys("Ctrl-U").Snap("nothing").Advance(4000).Keys("Esc y");
    const Outcome out = b.Run(undo);
    EXPECT_TRUE(Shows(out.Snap("nothing"), "Nothing to undo: the journal under this name is another disk's."))
        << out.Snap("nothing").Row(12);
    EXPECT_EQ(Difference(b.Now(), other), "");

    harness::WriteAt(b.path, 0, written.substr(0, 512));   // the first disk back
    const std::vector<std::string> lines = Listed(b, &code);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 18 + b.path.size()), "Write journal of " + b.path + ":");
    EXPECT_NE(lines[1].find("sector            1  write"), std::string::npos) << lines[1];
}

TEST(Journal, TheListingNamesEveryEntryAndNeedsNoTerminal)
{
    Bench b(Image());
    int code = -1;
    EXPECT_EQ(Listed(b, &code), (std::vector<std::string>{"No write journal for " + b.path + "."}));
    EXPECT_EQ(code, 0);

    Script s;
    s.Keys("PgDn");
    Edit(s, "41").Keys("Ctrl-U y Esc y");
    b.Run(s);
    const std::vector<std::string> lines = Listed(b, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 18 + b.path.size()), "Write journal of " + b.path + ":");
    // "2026-06-15 10:mm:ss", then the sector, the kind, the step and the name as given.
    const std::vector<std::string> rest = {SectorColumn(1) + "  write   step 1  " + b.path,
                                           SectorColumn(1) + "  undo    step 2 (undoes step 1)  " + b.path};
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& line = lines[i + 1];
        EXPECT_TRUE(line.rfind("2026-06-15 ", 0) == 0 && TimeAt(line, 11) && line.substr(19) == "  " + rest[i]) << line;
    }

    // A file that is no journal is unreadable: said on standard error, exit code 1.
    std::ofstream(b.JournalFiles()[0], std::ios::binary | std::ios::trunc) << std::string(100, 'x');
    const Outcome bad = harness::RunQuibex({"--journal", b.path}, Script(), b.Options());
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.errorText, "quibex: the journal of " + b.path + " cannot be read: Invalid format\n");
}

}  // namespace
