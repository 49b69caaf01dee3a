// The recovery file: opening, creating, overwriting and appending, single sectors and ranges
// saved as records, the messages with their record numbers, the [S] indicator, closing, a full
// disk, and the target refused as its own recovery file.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "harness/devices.h"
#include "harness/editor.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"
#include "output/output_fixture.h"
#include "output/output.h"
#include "platform/headless.h"

namespace {

using harness::Script;
using harness::TempDir;
using platform::headless::Tone;
using namespace outputtest;

const Tone BEEP{975, 190};
const std::string WRITE_ERROR = "Error writing to Save file";
const std::string REFUSED = "A Save file cannot be on the file or disk being edited!";

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// The [S] indicator at row 2, column 76: shown, or three blanks.
void ExpectIndicator(const Screen& s, bool shown)
{
    if (shown) {
        EXPECT_EQ(s.Text(2, 76, 3), "[S]");
        EXPECT_EQ(harness::Attrs(s, 2, 76, 3), (std::vector<uint8_t>{DIALOG, VALUE, DIALOG}));
    } else {
        EXPECT_EQ(s.Text(2, 76, 3), "   ");
    }
}

TEST(RecoveryFile, ANewFileIsCreatedAndF2SavesRecords0Then1Then2)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(10));
    Script s;
    s.Keys("F2").Snap("dialog").Type("save.bin").Keys("Enter").Snap("open");
    for (int i = 0; i < 3; ++i) s.Keys("F2").Snap("message " + std::to_string(i)).Advance(3000).Keys("PgDn PgDn");
    s.Keys("Esc");
    auto out = RunReadMode(target, s, {}, In(dir.Path()));

    const auto& d = out.Snap("dialog");
    EXPECT_NE(d.Row(7).find("[ Open a Recovery File ]"), std::string::npos);
    EXPECT_EQ(d.Text(9, 9, 38), "File to use for saving (Esc to close):");
    EXPECT_EQ(harness::Attrs(d, 9, 33, 3), (std::vector<uint8_t>{VALUE, VALUE, VALUE}));   // "Esc"
    EXPECT_EQ(d.Attr(9, 48), 0x70);   // the name field: 20 columns from 48
    EXPECT_EQ(d.Attr(9, 67), 0x70);
    EXPECT_NE(d.Attr(9, 68), 0x70);
    EXPECT_EQ(d.Char(7, 5), 0xD5);    // style 3 frame from (7, 5) to (11, 77)
    EXPECT_EQ(d.Char(11, 77), 0xBE);
    ExpectIndicator(out.Snap("open"), true);

    for (int i = 0; i < 3; ++i) {
        const std::string expected = "Sector #" + std::to_string(i) + " written to save.bin";
        const auto& m = out.Snap("message " + std::to_string(i));
        EXPECT_EQ(MessageText(m, expected), expected);
        EXPECT_EQ(m.Attr(12, 40 - static_cast<int>(expected.size()) / 2), HEADING);
    }
    EXPECT_TRUE(out.tones.empty());
    // The file has the name as typed; only the messages show it upper-cased.
    EXPECT_EQ(dir.Read("save.bin"), SectorOf(0) + SectorOf(2) + SectorOf(4));
    EXPECT_FALSE(std::filesystem::exists(dir.File("SAVE.BIN")));
    EXPECT_EQ(dir.Read("T.BIN"), Sectors(10));
}

TEST(RecoveryFile, F2WithoutAFileOnlyOpensItAndEscAtThePromptOpensNone)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    auto opened = RunReadMode(target, Script().Keys("F2").Type("new.bin").Keys("Enter Esc"), {}, In(dir.Path()));
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_EQ(dir.Read("new.bin"), "");
    EXPECT_TRUE(std::filesystem::exists(dir.File("new.bin")));
    EXPECT_TRUE(opened.tones.empty());

    // An empty answer asks again; Esc gives up, and then neither F2 nor Shift-F2 saves anything.
    TempDir empty;
    auto none = RunReadMode(empty.Write("T.BIN", Sectors(4)),
                            Script().Keys("F1 Enter").Snap("again").Keys("Esc").Snap("none")
                                .Keys("Shift-F2").Snap("range asks for a file").Keys("Esc Esc"),
                            {}, In(empty.Path()));
    EXPECT_NE(none.Snap("again").Row(7).find("[ Open a Recovery File ]"), std::string::npos);
    ExpectIndicator(none.Snap("none"), false);
    EXPECT_EQ(none.Snap("none").Row(7).find("Open a Recovery File"), std::string::npos);
    EXPECT_NE(none.Snap("range asks for a file").Row(7).find("[ Open a Recovery File ]"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(empty.Path()), std::filesystem::directory_iterator()), 1);
}

// An existing file: one beep, then Overwrite (also Esc) starts again at record 0 without
// shortening the file, Append goes on after the last whole record.
TEST(RecoveryFile, AnExistingFileIsOverwrittenInPlaceOrAppendedTo)
{
    const std::string old2048 = harness::Bytes(2048, 0xEE);
    const std::string old2148 = harness::Bytes(2148, 0xEE);
    struct Case {
        const char* what;
        std::string old;
        const char* answer;
        int saves;                      // F2 on sectors 0, 1, 2, ...
        int firstNumber;                // the record number of the first message
        std::string expected;
    } cases[] = {
        {"append", old2048, "a", 1, 4, old2048 + SectorOf(0)},
        {"append after a partial record", old2148, "A", 1, 4, old2048 + SectorOf(0)},
        {"overwrite, shorter", old2048, "o", 3, 0, Sectors(3) + old2048.substr(1536)},
        {"overwrite, longer", old2048, "O", 5, 0, Sectors(5)},
        {"Esc overwrites", old2048, "Esc", 1, 0, SectorOf(0) + old2048.substr(512)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(8));
        dir.Write("old.bin", c.old);
        Script s;
        s.Keys("F1").Type("old.bin").Keys("Enter").Snap("question").Keys(c.answer).Snap("open");
        for (int i = 0; i < c.saves; ++i) s.Keys("F2").Snap("message " + std::to_string(i)).Advance(3000).Keys("PgDn");
        s.Keys("Esc");
        auto out = RunReadMode(target, s, {}, In(dir.Path()));
        const auto& q = out.Snap("question");
        EXPECT_NE(q.Row(9).find("[ File old.bin already exists! ]"), std::string::npos) << c.what;
        EXPECT_NE(q.Row(12).find("Overwrite"), std::string::npos) << c.what;
        EXPECT_NE(q.Row(12).find("Append"), std::string::npos) << c.what;
        EXPECT_EQ(out.tones, (std::vector<Tone>{BEEP})) << c.what;
        ExpectIndicator(out.Snap("open"), true);
        for (int i = 0; i < c.saves; ++i) {
            const std::string expected = "Sector #" + std::to_string(c.firstNumber + i) + " written to old.bin";
            EXPECT_EQ(MessageText(out.Snap("message " + std::to_string(i)), expected), expected) << c.what;
        }
        EXPECT_EQ(dir.Read("old.bin"), c.expected) << c.what;
    }
}

// Shift-F2 asks for the range, saves one record per sector that exists and goes back to the
// sector shown before.
TEST(RecoveryFile, ARangeSavesTheSectorsThatExistAndReturnsToTheSectorShown)
{
    // 19 full sectors and a last one of 256 bytes: sectors 0 to 19.
    const std::string content = Sectors(19) + SectorOf(19).substr(0, 256);
    const std::string shortLast = SectorOf(19).substr(0, 256) + Zeros(256);
    struct Case {
        const char* what;
        bool hex;
        const char* first;
        const char* last;
        std::string expected;
    } cases[] = {
        {"5 through 7", false, "5", "7", Sectors(3, 5)},
        {"7 through 5", false, "7", "5", ""},
        {"hexadecimal A through C", true, "A", "c", Sectors(3, 10)},
        {"past the end", false, "17", "400", SectorOf(17) + SectorOf(18) + shortLast},
        {"the short last sector", false, "19", "19", shortLast},
        {"before the start", false, "-3", "1", Sectors(2)},
        {"empty fields", false, "", "", SectorOf(0)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", content);
        Script s;
        s.Keys("PgDn PgDn Shift-F2").Type("r.bin").Keys("Enter").Snap("range");
        s.Type(c.first).Keys("Enter").Type(c.last).Keys("Enter").Snap("after").Keys("Esc");
        auto out = RunReadMode(target, s, [&c] { shell::editor.hexValues = c.hex; }, In(dir.Path()));
        EXPECT_EQ(dir.Read("r.bin"), c.expected) << c.what;
        const auto& after = out.Snap("after");
        EXPECT_EQ(after.Text(2, 27, 8), "Sector: ") << c.what;
        EXPECT_EQ(after.Text(2, 35, 8), c.hex ? "00000002" : "       2") << c.what;
        EXPECT_EQ(after.Text(3, 7, 4), "4B52") << c.what;   // the dump shows sector 2 again
        EXPECT_EQ(after.Row(10).find("Save a Range"), std::string::npos) << c.what;
        EXPECT_TRUE(out.tones.empty()) << c.what;
    }
}

TEST(RecoveryFile, F1OffersToCloseTheOpenFile)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type("save.bin").Keys("Enter F1").Snap("question").Keys("n")
                               .Snap("kept").Keys("F2").Advance(3000).Keys("F1 y").Snap("closed").Keys("F2")
                               .Snap("asks again").Keys("Esc Esc"),
                           {}, In(dir.Path()));
    const auto& q = out.Snap("question");
    EXPECT_NE(q.Row(9).find("[ Do you want to close save.bin? ]"), std::string::npos);
    EXPECT_NE(q.Row(12).find("Yes"), std::string::npos);
    EXPECT_NE(q.Row(12).find("No"), std::string::npos);
    ExpectIndicator(out.Snap("kept"), true);
    ExpectIndicator(out.Snap("closed"), false);
    const auto& again = out.Snap("asks again");
    EXPECT_NE(again.Row(7).find("[ Open a Recovery File ]"), std::string::npos);
    EXPECT_EQ(again.Text(9, 48, 8), "save.bin");   // the name typed last is proposed
    EXPECT_EQ(dir.Read("save.bin"), SectorOf(0));
}

// The recovery file's writes seen so far; the one numbered failingSaveWrite fails as by a full
// disk (a save's record, its flush, the flush at the close: each is one).
int saveWrites = 0;
int failingSaveWrite = -1;
bool FailOneSaveWrite(platform::FaultOp op, const std::string& path, int& hostErrno)
{
    if (op != platform::FaultOp::Write || path.find("/save.bin") == std::string::npos) return false;
    if (saveWrites++ != failingSaveWrite) return false;
    hostErrno = ENOSPC;
    return true;
}

// F1's close flushes the file: a flush that fails is the save's write error, not silence.
TEST(RecoveryFile, AFlushThatFailsAtF1sCloseIsReported)
{
    for (const int failing : {-1, 2}) {
        SCOPED_TRACE(failing);
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(4));
        auto out = RunReadMode(target,
                               Script().Keys("F1").Type("save.bin").Keys("Enter F2").Advance(3000).Keys("F1 y")
                                   .Snap("closed").Advance(4000).Snap("after").Keys("Esc"),
                               [failing] {
                                   saveWrites = 0;
                                   failingSaveWrite = failing;
                                   platform::SetFaultRule(FailOneSaveWrite);
                               },
                               In(dir.Path()));
        EXPECT_EQ(out.Snap("closed").Row(12).find(WRITE_ERROR) != std::string::npos, failing >= 0)
            << out.Snap("closed").Row(12);
        ExpectIndicator(out.Snap("after"), false);
    }
}

// Selecting another target closes the recovery file; the next F2 asks for a name again.
TEST(RecoveryFile, F5ClosesTheFileAndTheNextF2AsksForTheNameAgain)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    const std::string other = dir.Write("O.BIN", Sectors(4, 20));
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type("save.bin").Keys("Enter F2").Advance(3000).Keys("F5")
                               .Snap("title").Type(other).Keys("Enter").Snap("other").Keys("F2").Snap("asks again")
                               .Keys("Enter").Snap("exists").Keys("a F2").Snap("saved").Advance(3000).Keys("Esc"),
                           {}, In(dir.Path()));
    ExpectIndicator(out.Snap("other"), false);
    EXPECT_NE(out.Snap("other").Row(2).find("O.BIN"), std::string::npos);
    EXPECT_EQ(out.Snap("asks again").Text(9, 48, 8), "save.bin");
    EXPECT_NE(out.Snap("exists").Row(9).find("[ File save.bin already exists! ]"), std::string::npos);
    const std::string expected = "Sector #1 written to save.bin";
    EXPECT_EQ(MessageText(out.Snap("saved"), expected), expected);
    EXPECT_EQ(dir.Read("save.bin"), SectorOf(0) + SectorOf(20));
}

// A record that the disk does not take: the error for 3 seconds with 3 beeps; the record keeps
// its number, so the next save goes to the one after it.
TEST(RecoveryFile, AFullDiskGivesTheWriteErrorAndTheNextSaveTakesTheNextRecord)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(8));
    const std::string save = dir.File("save.bin");
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type("save.bin").Keys("Enter F2").Snap("error").Advance(4000)
                               .Keys("PgDn F2").Snap("next").Advance(3000).Keys("Esc"),
                           [&save] { platform::InjectFault(platform::FaultOp::Write, save, -1, ENOSPC); },
                           In(dir.Path()));
    EXPECT_EQ(MessageText(out.Snap("error"), WRITE_ERROR), WRITE_ERROR);
    EXPECT_EQ(out.tones, (std::vector<Tone>{BEEP, BEEP, BEEP}));
    const std::string next = "Sector #1 written to save.bin";
    EXPECT_EQ(MessageText(out.Snap("next"), next), next);
    EXPECT_EQ(dir.Read("save.bin"), Zeros(512) + SectorOf(1));
}

// A range save that meets a full disk stops at that record; the records before it stay, and the
// record that failed keeps its number.
TEST(RecoveryFile, ARangeStopsAtTheRecordThatFailsAndKeepsTheRecordsBefore)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(12));
    const std::string save = dir.File("save.bin");
    auto out = RunReadMode(target,
                           Script().Keys("PgDn Shift-F2").Type("save.bin").Keys("Enter").Type("0").Keys("Enter")
                               .Type("2").Keys("Enter").Snap("first").Keys("Shift-F2").Type("6").Keys("Enter")
                               .Type("9").Keys("Enter")
                               .Snap("error").Advance(4000).Keys("F2").Snap("next").Advance(3000).Keys("Esc"),
                           // Records 0 to 2 go first; the save that starts at record 3 meets a full disk.
                           [&save] { platform::InjectFault(platform::FaultOp::Write, save, 3, ENOSPC); },
                           In(dir.Path()));
    const auto& e = out.Snap("error");
    EXPECT_EQ(MessageText(e, WRITE_ERROR), WRITE_ERROR);
    EXPECT_EQ(Status(e), StatusOf(6, 11));   // the sector of the record that failed
    EXPECT_EQ(e.Char(16, 20), 0xC0);   // the "Writing..." box is still open under the message
    EXPECT_EQ(out.tones, (std::vector<Tone>{BEEP, BEEP, BEEP}));
    const std::string next = "Sector #4 written to save.bin";
    EXPECT_EQ(MessageText(out.Snap("next"), next), next);
    EXPECT_EQ(Status(out.Snap("next")), StatusOf(1, 11));
    EXPECT_EQ(dir.Read("save.bin"), Sectors(3) + Zeros(512) + SectorOf(1));
}

// A file system of 16 KiB (a tmpfs mounted in the scenario's own process): the range save runs
// into its end in the middle of a block of records. What reached it is copied out before the
// process ends, and the mount goes with the process.
TEST(RecoveryFile, ARangeIntoAFileSystemThatFillsUpKeepsEveryWholeRecordBeforeTheEnd)
{
    constexpr int NO_TMPFS = 77;
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(100));
    const std::string small = dir.File("small");
    std::filesystem::create_directory(small);
    const std::string copy = dir.File("copy.bin");
    auto out = harness::RunScenario(
        Script().Type("save.bin").Keys("Enter").Type("0").Keys("Enter").Type("99").Keys("Enter").Snap("error")
            .Advance(4000),
        [&]() -> int {
            harness::TmpfsMount fs(small, 16 * 1024);
            if (!fs.Mounted()) {
                std::fprintf(stderr, "%s\n", fs.Why().c_str());
                return NO_TMPFS;
            }
            shell::StartEditor({target});
            ::chdir(small.c_str());
            output::SaveRange();   // no file is open: it asks for the name first
            std::filesystem::copy_file(small + "/save.bin", copy);
            return 0;
        },
        In(dir.Path()));
    if (out.exitCode == NO_TMPFS) QUIBEX_SKIP_OR_FAIL("cannot mount a tmpfs: " + out.errorText);
    ASSERT_EQ(out.exitCode, 0);
    const std::string saved = dir.Read("copy.bin");
    const int whole = static_cast<int>(saved.size() / 512);
    ASSERT_GT(whole, 0);
    ASSERT_LT(whole, 100);
    EXPECT_EQ(saved.substr(0, static_cast<size_t>(whole) * 512), Sectors(whole));
    const auto& e = out.Snap("error");
    EXPECT_EQ(MessageText(e, WRITE_ERROR), WRITE_ERROR);
    EXPECT_EQ(Status(e), StatusOf(whole, 99));   // the sector of the first record that failed
    EXPECT_EQ(out.tones, (std::vector<Tone>{BEEP, BEEP, BEEP}));
}

// The recovery file may not be the target: not under its own name, another spelling, a link,
// nor the image of the drive being edited. The prompt asks again, and nothing is written.
TEST(RecoveryFile, TheTargetIsRefusedAsItsOwnRecoveryFile)
{
    struct Case {
        const char* what;
        const char* name;
        bool drive;
    } cases[] = {
        {"its own name", "T.BIN", false},
        {"another case", "t.bin", false},
        {"a path through another directory", "sub/../T.BIN", false},
        {"a hard link", "hard.bin", false},
        {"a symbolic link", "soft.bin", false},
        {"the image of the drive", "disk.img", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string content = harness::BootSector(16, 0) + Sectors(15, 1);
        const std::string file = dir.Write(c.drive ? "disk.img" : "T.BIN", content);
        std::filesystem::create_directory(dir.File("sub"));
        if (!c.drive) {
            std::filesystem::create_hard_link(file, dir.File("hard.bin"));
            std::filesystem::create_symlink(file, dir.File("soft.bin"));
        }
        RunOptions options = In(dir.Path());
        if (c.drive) options.env.emplace_back("QUIBEX_DRIVE_A", file);
        auto out = harness::RunScenario(
            Script().Keys("F1").Type(c.name).Keys("Enter").Snap("refused").Advance(4000).Snap("again")
                .Keys("Esc").Snap("none").Keys("F2 Esc Esc"),
            [&c, &file]() -> int {
                shell::StartEditor({c.drive ? "A:" : file});
                ReadMode();
            },
            options);
        EXPECT_EQ(MessageText(out.Snap("refused"), REFUSED), REFUSED) << c.what;
        EXPECT_NE(out.Snap("again").Row(7).find("[ Open a Recovery File ]"), std::string::npos) << c.what;
        ExpectIndicator(out.Snap("none"), false);
        EXPECT_EQ(out.tones, (std::vector<Tone>{BEEP, BEEP, BEEP})) << c.what;   // no question about the file
        EXPECT_EQ(dir.Read(c.drive ? "disk.img" : "T.BIN"), content) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
    }
}

// A file that exists but cannot be opened is not emptied by creating it anew: the prompt asks
// again, and once it opens, Append adds to what it held.
TEST(RecoveryFile, AnExistingFileThatFailsToOpenIsNotCreatedAgain)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    const std::string old = harness::Bytes(1024, 0x5A);
    const std::string keep = dir.Write("keep.bin", old);
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type("keep.bin").Keys("Enter").Snap("problem").Keys("Esc")
                               .Snap("again").Keys("Enter")
                               .Snap("exists").Keys("a F2").Advance(3000).Keys("Esc"),
                           [&keep] { platform::InjectFault(platform::FaultOp::Open, keep, -1, EIO); },
                           In(dir.Path()));
    EXPECT_EQ(harness::ProblemText(out.Snap("problem")), "Read error - keep.bin");   // answered Fail
    EXPECT_NE(out.Snap("again").Row(7).find("[ Open a Recovery File ]"), std::string::npos);
    EXPECT_NE(out.Snap("exists").Row(9).find("[ File keep.bin already exists! ]"), std::string::npos);
    EXPECT_EQ(dir.Read("keep.bin"), old + SectorOf(0));
}

// Compares a recovery file with the records expected, naming the first record that differs
// rather than printing megabytes.
void ExpectRecords(const std::string& actual, const std::string& expected, const std::string& what)
{
    EXPECT_EQ(actual.size(), expected.size()) << what;
    for (size_t at = 0; at < std::min(actual.size(), expected.size()); at += 512) {
        if (actual.compare(at, 512, expected, at, 512) != 0) {
            ADD_FAILURE() << what << ": record " << at / 512 << " differs";
            return;
        }
    }
}

// Many blocks of records, a file whose last sector is short, and a full disk at the first record
// of a later block.
TEST(RecoveryFile, ALongRangeIsSavedWholeAndStopsExactlyWhereTheDiskIsFull)
{
    TempDir dir;
    const std::string content = Sectors(2500) + SectorOf(2500).substr(0, 300);
    const std::string target = dir.Write("T.BIN", content);
    auto whole = RunReadMode(target,
                             Script().Keys("Shift-F2").Type("all.bin").Keys("Enter").Type("0").Keys("Enter")
                                 .Type("9999").Keys("Enter").Snap("saved").Keys("F2").Snap("next").Advance(3000)
                                 .Keys("Esc"),
                             {}, In(dir.Path()));
    ExpectRecords(dir.Read("all.bin"), content + Zeros(212) + SectorOf(0), "the whole file");
    const std::string next = "Sector #2501 written to all.bin";
    EXPECT_EQ(MessageText(whole.Snap("next"), next), next);

    const std::string part = dir.File("part.bin");
    auto failed = RunReadMode(target,
                              Script().Keys("Shift-F2").Type("part.bin").Keys("Enter").Type("100").Keys("Enter")
                                  .Type("2400").Keys("Enter").Snap("error").Advance(4000).Keys("Esc"),
                              [&part] { platform::InjectFault(platform::FaultOp::Write, part, 1024, ENOSPC); },
                              In(dir.Path()));
    EXPECT_EQ(MessageText(failed.Snap("error"), WRITE_ERROR), WRITE_ERROR);
    EXPECT_EQ(Status(failed.Snap("error")), StatusOf(1124, 2500));
    ExpectRecords(dir.Read("part.bin"), content.substr(100 * 512, 1024 * 512), "up to the full disk");
}

// A drive: its sectors are read many at a time where the DOS version allows, one at a time
// below DOS 4. Bad sectors neither ask nor pause: each is a record of zeros, the progress box
// counts them, the map beside the file names them as bad and the rest as rescued (in bytes of the
// drive), and when the save ends a report says how many and how to retry them.
TEST(RecoveryFile, ARangeOfADriveSavesZerosForItsBadSectorsMapsThemAndReportsThem)
{
    const std::string image = harness::BootSector(40, 0) + Sectors(39, 1);
    const struct {
        platform::DosVersion version;
        const char* first;
        int firstSector;
        std::string report;             // the report's first and third line
        std::string command;
        std::string map;                // the areas of the map
    } cases[] = {
        {{7, 10}, "12", 12, "3 of 26 sectors could not be read: their records hold zeros.",
         "ddrescue -r3 -i6144 -o0 -s13312 TARGET SAVEFILE MAPFILE",
         "0x00001800  0x00000400  -\n0x00001C00  0x00000600  +\n0x00002200  0x00000200  -\n"
         "0x00002400  0x00002800  +\n"},
        {{3, 30}, "3", 3, "3 of 35 sectors could not be read: their records hold zeros.",
         "ddrescue -r3 -i1536 -o0 -s17920 TARGET SAVEFILE MAPFILE",
         "0x00000600  0x00001200  +\n0x00001800  0x00000400  -\n0x00001C00  0x00000600  +\n"
         "0x00002200  0x00000200  -\n0x00002400  0x00002800  +\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.Write("disk.img", image);
        RunOptions options = In(dir.Path(), harness::DriveOptions(path, c.version));
        const std::string what = "DOS " + std::to_string(c.version.major);
        auto out = harness::RunScenario(
            Script().Keys("Shift-F2").Type("d.bin").Keys("Enter").Type(c.first).Keys("Enter").Type("37").Keys("Enter")
                .Snap("report").Keys("Esc").Snap("after").Keys("Esc"),
            []() -> int {
                shell::StartEditor({"A:"});
                for (const int bad : {12, 13, 17})   // bad for good: every read of them fails
                    platform::InjectFault(platform::FaultOp::Read, "A:", bad, EIO, 1000);
                ReadMode();
            },
            options);
        std::string expected = image.substr(static_cast<size_t>(c.firstSector) * 512,
                                            static_cast<size_t>(38 - c.firstSector) * 512);
        for (const int bad : {12, 13, 17})
            expected.replace(static_cast<size_t>(bad - c.firstSector) * 512, 512, Zeros(512));
        ExpectRecords(dir.Read("d.bin"), expected, what);
        const auto& r = out.Snap("report");
        EXPECT_EQ(r.Text(11, 5, static_cast<int>(c.report.size())), c.report) << what;
        EXPECT_EQ(r.Text(12, 5, 56), "Their map: d.bin.map. Once the disk may read them again:") << what;
        EXPECT_EQ(r.Text(13, 5, static_cast<int>(c.command.size())), c.command) << what;
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 39)) << what;
        EXPECT_EQ(out.Snap("after").Text(2, 64, 6), " Read ") << what;   // nothing shown as a read error
        EXPECT_EQ(dir.Read("disk.img"), image) << what;
        EXPECT_EQ(dir.Read("d.bin.map"),
                  "# Mapfile. Created by Quibex 7.20\n# current_pos  current_status  current_pass\n"
                  "0x00004C00     +               1\n#      pos        size  status\n" + c.map) << what;
    }
}

// The name field holds a host path longer than its 20 columns; a name with characters of code
// page 437 names the UTF-8 file they spell; a message cuts a long name from the front.
TEST(RecoveryFile, ALongNameScrollsInItsFieldAndACodePageNameIsTheUtf8File)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    const std::string deep = "rescued-sectors/of-the-damaged-disk/taken-on-tuesday";
    std::filesystem::create_directories(dir.File(deep));
    const std::string longName = deep + "/first-attempt.bin";   // 70 characters
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type(longName).Snap("typing").Keys("Enter F2").Snap("message")
                               .Advance(3000).Keys("F1 y F1").Type("caf\x82.bin").Keys("Enter F2").Snap("cp437")
                               .Advance(3000).Keys("Esc"),
                           {}, In(dir.Path()));
    const auto& t = out.Snap("typing");
    EXPECT_EQ(t.Text(9, 48, 20), longName.substr(longName.size() - 19) + " ");   // the end of the name in view
    EXPECT_EQ(dir.Read(longName), SectorOf(0));
    const std::string prefix = "Sector #0 written to ";
    const std::string expected = prefix + "..." + longName.substr(longName.size() - (74 - prefix.size() - 3));
    ASSERT_EQ(expected.size(), 74u);
    const auto& m = out.Snap("message");
    EXPECT_EQ(MessageText(m, expected), expected);
    EXPECT_EQ(m.Char(10, 1), 0xD5);   // the box reaches from column 1 to column 79
    EXPECT_EQ(m.Char(10, 79), 0xB8);
    EXPECT_EQ(dir.Read("caf\xC3\xA9.bin"), SectorOf(0));
    const std::string cp437 = "Sector #0 written to caf\x82.bin";
    EXPECT_EQ(MessageText(out.Snap("cp437"), cp437), cp437);
}

// The range fields grow to the digits of the target's last sector (2147483647 for a target of
// 1 TiB); a number too large for 32 bits is refused with a beep and its field asked for again.
// (A number too large for 64 bits needs a field wider than this target's: see the tests of
// targets of any size.)
TEST(RecoveryFile, RangeFieldsHoldTheLastSectorAndAnotherKeyAsksAgain)
{
    TempDir dir;
    const std::string target = dir.File("HUGE.IMG");
    harness::MakeSparseFile(target, int64_t{1} << 40);
    harness::WriteAt(target, 512, Sectors(2, 1));
    auto out = RunReadMode(target,
                           Script().Keys("Shift-F2").Type("r.bin").Keys("Enter").Snap("range").Type("1").Keys("Enter")
                               .Type("2").Keys("F2").Snap("again").Keys("Enter").Snap("after").Keys("Esc"),
                           {}, In(dir.Path()));
    const auto& r = out.Snap("range");
    EXPECT_EQ(r.Attr(12, 39), 0x70);
    EXPECT_EQ(r.Attr(12, 48), 0x70);   // ten columns
    EXPECT_NE(r.Attr(12, 49), 0x70);
    EXPECT_NE(out.Snap("again").Row(10).find("[ Save a Range ]"), std::string::npos);
    EXPECT_EQ(out.Snap("again").Attr(13, 39), 0x70);   // the second field is edited again
    ExpectRecords(dir.Read("r.bin"), Sectors(2, 1), "sectors 1 and 2");
    EXPECT_EQ(out.Snap("after").Text(2, 26, 32), "Sector:          0 of 2147483647");   // ten digits
}

// The recovery file is the file of the name as typed; only when there is none is a name that
// differs in case taken, and never one of two case twins: the name as typed is then created.
TEST(RecoveryFile, TheNameAsTypedComesFirstAndCaseTwinsAreLeftAlone)
{
    const struct {
        const char* typed;
        std::vector<std::string> existing;
        const char* written;            // the file that gets the record appended (or created)
        bool created;
    } cases[] = {
        {"SAVE.BIN", {"SAVE.BIN", "save.bin"}, "SAVE.BIN", false},
        {"save.bin", {"SAVE.BIN", "save.bin"}, "save.bin", false},
        {"Save.Bin", {"SAVE.BIN"}, "SAVE.BIN", false},
        {"Save.Bin", {"SAVE.BIN", "save.bin"}, "Save.Bin", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(2));
        for (const std::string& name : c.existing) dir.Write(name, "old of " + name);
        Script s;
        s.Keys("F1").Type(c.typed).Keys("Enter");
        if (!c.created) s.Keys("a");
        s.Keys("F2").Advance(3000).Keys("Esc");
        auto out = RunReadMode(target, s, {}, In(dir.Path()));
        const std::string what = std::string(c.typed) + " among " + std::to_string(c.existing.size());
        for (const std::string& name : c.existing) {
            const std::string old = "old of " + name;
            // Append goes on after the last whole record: a file shorter than one record is written over.
            EXPECT_EQ(dir.Read(name), name == c.written ? SectorOf(0) : old) << what << ": " << name;
        }
        if (c.created) {
            EXPECT_EQ(dir.Read(c.written), SectorOf(0)) << what;
        }
        EXPECT_EQ(out.exitCode, 0) << what;
    }
}

// A write of a block of records cut short after some of its bytes: every whole record before
// the cut stays, the record that was cut is the one reported, and the next save follows it.
TEST(RecoveryFile, ARangeWriteCutShortKeepsTheWholeRecordsBeforeTheCut)
{
    const struct {
        const char* what;
        int hostErrno;
        uint32_t storeFirst;
        int failedRecord;
    } cases[] = {
        {"a full disk in the middle of a record", ENOSPC, 1280, 2},
        {"a full disk between two records", ENOSPC, 1024, 2},
        {"a full disk at once", ENOSPC, 0, 0},
        {"a hardware error in the middle of a record", EIO, 1300, 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(8));
        const std::string save = dir.File("save.bin");
        Script script;
        script.Keys("Shift-F2").Type("save.bin").Keys("Enter").Type("2").Keys("Enter").Type("7").Keys("Enter");
        if (c.hostErrno == EIO) script.Snap("problem").Keys("Esc");   // the hardware error answered Fail
        script.Snap("error").Advance(4000).Keys("F2").Snap("next").Advance(3000).Keys("Esc");
        auto out = RunReadMode(target, script,
                               [&] { platform::InjectFault(platform::FaultOp::Write, save, -1, c.hostErrno, 1, c.storeFirst); },
                               In(dir.Path()));
        EXPECT_EQ(MessageText(out.Snap("error"), WRITE_ERROR), WRITE_ERROR) << c.what;
        EXPECT_EQ(Status(out.Snap("error")), StatusOf(2 + c.failedRecord, 7)) << c.what;
        const std::string next = "Sector #" + std::to_string(c.failedRecord + 1) + " written to save.bin";
        EXPECT_EQ(MessageText(out.Snap("next"), next), next) << c.what;
        const std::string saved = dir.Read("save.bin");
        const size_t whole = static_cast<size_t>(c.failedRecord) * 512;
        ASSERT_EQ(saved.size(), whole + 1024) << c.what;   // then the failed record, then the next
        EXPECT_EQ(saved.substr(0, whole), Sectors(c.failedRecord, 2)) << c.what;
        // No part of the record that was cut stays: its place holds zeros up to the next save.
        EXPECT_EQ(saved.substr(whole, 512), Zeros(512)) << c.what;
        EXPECT_EQ(saved.substr(whole + 512), SectorOf(0)) << c.what;
    }
}

// A save cut short leaves the file as it was: it ends after its last whole record again. The
// records of a file being overwritten stay where they are (the one written over keeps the part
// that reached it).
TEST(RecoveryFile, ASaveCutShortLeavesNoPartOfItsRecord)
{
    const struct {
        const char* what;
        int hostErrno;
        bool overwrite;                 // an old file of three records, overwritten
        bool range;                     // Shift-F2 of sectors 2 to 4 rather than F2
        std::string expected;           // the file after the failed save
    } cases[] = {
        {"F2 on a full disk", ENOSPC, false, false, ""},
        {"F2 with a hardware error answered Fail", EIO, false, false, ""},
        {"F2 over an old record", EIO, true, false, SectorOf(0).substr(0, 256) + Sectors(3, 10).substr(256)},
        {"a range on a full disk", ENOSPC, false, true, ""},
        {"a range over old records", ENOSPC, true, true, SectorOf(2).substr(0, 256) + Sectors(3, 10).substr(256)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(8));
        const std::string save = c.overwrite ? dir.Write("save.bin", Sectors(3, 10)) : dir.File("save.bin");
        Script script;
        script.Keys("F1").Type("save.bin").Keys("Enter");
        if (c.overwrite) script.Keys("o");
        if (c.range) script.Keys("Shift-F2").Type("2").Keys("Enter").Type("4").Keys("Enter");
        else script.Keys("F2");
        if (c.hostErrno == EIO) script.Snap("problem").Keys("Esc");
        script.Snap("error").Advance(4000).Keys("Esc");
        auto out = RunReadMode(target, script,
                               [&] { platform::InjectFault(platform::FaultOp::Write, save, -1, c.hostErrno, 1, 256); },
                               In(dir.Path()));
        if (c.hostErrno == EIO) {
            EXPECT_NE(out.Snap("problem").Row(8).find("Problem!"), std::string::npos) << c.what;
        }
        EXPECT_EQ(MessageText(out.Snap("error"), WRITE_ERROR), WRITE_ERROR) << c.what;
        EXPECT_EQ(dir.Read("save.bin"), c.expected) << c.what;
    }
}

// A mount of a device's file system on a directory (read-only unless told), unmounted however
// the test ends.
class Mount {
public:
    Mount(const std::string& device, const std::string& mountPoint, const char* type, unsigned long flags = MS_RDONLY)
        : mountPoint_(mountPoint)
    {
        mounted_ = ::mount(device.c_str(), mountPoint.c_str(), type, flags, nullptr) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~Mount()
    {
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::string mountPoint_, why_;
    bool mounted_ = false;
};

// The recovery file may not lie on the disk being rescued: not the image behind its loop device,
// nor a file, old or new, on the file system the device holds. Nothing is created there.
TEST(RecoveryFile, AFileOnTheDiskBeingRescuedIsRefused)
{
    TempDir dir;
    const std::string image = dir.File("disk.img");
    std::filesystem::create_directory(dir.File("content"));
    dir.Write("content/old.txt", "old");
    int status = -1;
    harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F -t ext2 -b 1024 -d " + harness::Quote(dir.File("content")) +
                       " " + harness::Quote(image) + " 2048 >/dev/null 2>&1",
                   &status);
    if (status != 0) QUIBEX_SKIP_OR_FAIL("mke2fs is missing or cannot fill an image");
    std::filesystem::create_directory(dir.File("mnt"));
    // The disk being rescued: a loop device over the image (read-only), its ext2 file system
    // mounted read-only on mnt.
    harness::LoopDevice loop(image, true);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    Mount mount(loop.Path(), dir.File("mnt"), "ext2");
    if (!mount.Mounted()) QUIBEX_SKIP_OR_FAIL("cannot mount the loop device's ext2: " + mount.Why());
    ASSERT_EQ(dir.Read("mnt/old.txt"), "old");
    const std::string before = dir.Read("disk.img");
    const struct {
        const char* what;
        bool drive;                     // the loop device as drive A:, else as a file target
        const char* name;
        bool refused;
    } cases[] = {
        {"the image behind the drive", true, "disk.img", true},
        {"the image behind a device opened as a file", false, "disk.img", true},
        {"a new file on the drive's file system", true, "mnt/new.bin", true},
        {"an old file on the drive's file system", true, "mnt/old.txt", true},
        {"a file elsewhere", true, "elsewhere.bin", false},
    };
    for (const auto& c : cases) {
        RunOptions options = In(dir.Path());
        if (c.drive) options.env.emplace_back("QUIBEX_DRIVE_A", loop.Path());
        const std::string target = c.drive ? "A:" : loop.Path();
        auto out = harness::RunScenario(
            // A read-only device opened as a file says so for 3 seconds first.
            Script().Advance(4000).Keys("F1").Type(c.name).Keys("Enter").Snap("answer").Advance(4000).Snap("after")
                .Keys("Esc Esc"),
            [&target]() -> int {
                shell::StartEditor({target});
                ReadMode();
            },
            options);
        if (c.refused) {
            EXPECT_EQ(MessageText(out.Snap("answer"), REFUSED), REFUSED) << c.what;
            EXPECT_NE(out.Snap("after").Row(7).find("[ Open a Recovery File ]"), std::string::npos) << c.what;
            ExpectIndicator(out.Snap("after"), false);
        } else {
            ExpectIndicator(out.Snap("answer"), true);
        }
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 4095)) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("mnt/new.bin")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("elsewhere.bin")));
    EXPECT_EQ(dir.Read("disk.img"), before);
}

// An ext2 image of 2048 KiB (4096 sectors) holding old.txt, made in dir as name.
bool MakeExt2Image(TempDir& dir, const std::string& name)
{
    std::filesystem::create_directories(dir.File("content"));
    dir.Write("content/old.txt", "old");
    int status = -1;
    harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F -t ext2 -b 1024 -d " + harness::Quote(dir.File("content")) +
                       " " + harness::Quote(dir.File(name)) + " 2048 >/dev/null 2>&1",
                   &status);
    return status == 0;
}

const std::string DEVICE_REFUSED = "A Save file cannot be a device!";

// The program on a target, F1 with a name, and what it answered: the message, the dialog again.
Outcome AnswerToName(const std::string& target, const std::string& name, RunOptions options)
{
    return harness::RunScenario(
        Script().Advance(4000).Keys("F1").Type(name).Keys("Enter").Snap("answer").Advance(4000).Snap("after")
            .Keys("Esc Esc"),
        [&target]() -> int {
            shell::StartEditor({target});
            ReadMode();
        },
        options);
}

// The target under another name: a loop device over the target's file, a second loop device
// over the file of a device target, the same file as a drive. A device is never a recovery
// file, and one that is the target says so; nothing is written to either image.
TEST(RecoveryFile, ADeviceOverTheTargetOrAnyDeviceIsRefused)
{
    TempDir dir;
    const std::string content = harness::BootSector(16, 0) + Sectors(15, 1);
    const std::string image = dir.Write("t.img", content);
    const std::string otherContent = Sectors(8, 100);
    const std::string other = dir.Write("other.img", otherContent);
    harness::LoopDevice first(image), second(image), unrelated(other);
    if (!first.Attached() || !second.Attached() || !unrelated.Attached())
        QUIBEX_SKIP_OR_FAIL("no loop device: " + first.Why() + second.Why() + unrelated.Why());
    const struct {
        const char* what;
        std::string target;             // "A:" is drive A: mapped to the first loop device
        std::string name;
        std::string message;            // empty: accepted
    } cases[] = {
        {"a loop device over the target file", image, first.Path(), REFUSED},
        {"a second loop device over a device target's file", first.Path(), second.Path(), REFUSED},
        {"a second loop device over a drive's file", "A:", second.Path(), REFUSED},
        {"the image behind a second device", second.Path(), "t.img", REFUSED},
        {"a loop device over another file", image, unrelated.Path(), DEVICE_REFUSED},
        {"a character device", image, "/dev/null", DEVICE_REFUSED},
        {"a plain file", first.Path(), "save.bin", ""},
    };
    for (const auto& c : cases) {
        RunOptions options = In(dir.Path());
        options.env.emplace_back("QUIBEX_DRIVE_A", first.Path());
        auto out = AnswerToName(c.target, c.name, options);
        if (c.message.empty()) {
            ExpectIndicator(out.Snap("answer"), true);
            continue;
        }
        EXPECT_EQ(MessageText(out.Snap("answer"), c.message), c.message) << c.what;
        EXPECT_NE(out.Snap("after").Row(7).find("[ Open a Recovery File ]"), std::string::npos) << c.what;
        ExpectIndicator(out.Snap("after"), false);
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 15)) << c.what;
    }
    first.Detach();
    second.Detach();
    unrelated.Detach();
    EXPECT_EQ(dir.Read("t.img"), content);
    EXPECT_EQ(dir.Read("other.img"), otherContent);
}

// A file system mounted (for writing) from the target's image through a loop device: no file on
// it, new or old, becomes the recovery file of the image, nor of a second device over the image.
TEST(RecoveryFile, AFileOnAFileSystemMountedFromTheTargetIsRefused)
{
    TempDir dir;
    if (!MakeExt2Image(dir, "t.img")) QUIBEX_SKIP_OR_FAIL("mke2fs is missing or cannot fill an image");
    const std::string image = dir.File("t.img");
    std::filesystem::create_directory(dir.File("mnt"));
    harness::LoopDevice mounted(image), second(image);
    if (!mounted.Attached() || !second.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + mounted.Why() + second.Why());
    Mount mount(mounted.Path(), dir.File("mnt"), "ext2", 0);
    if (!mount.Mounted()) QUIBEX_SKIP_OR_FAIL("cannot mount the loop device's ext2: " + mount.Why());
    const std::string old = dir.Read("mnt/old.txt");
    ASSERT_EQ(old, "old");
    const struct {
        const char* what;
        std::string target;
        const char* name;
    } cases[] = {
        {"a new file, the image the target", image, "mnt/SAVE.BIN"},
        {"an old file, the image the target", image, "mnt/old.txt"},
        {"a new file, another device over the image the target", second.Path(), "mnt/SAVE.BIN"},
        {"a new file, the mounted device the target", mounted.Path(), "mnt/SAVE.BIN"},
    };
    for (const auto& c : cases) {
        auto out = AnswerToName(c.target, c.name, In(dir.Path()));
        EXPECT_EQ(MessageText(out.Snap("answer"), REFUSED), REFUSED) << c.what;
        ExpectIndicator(out.Snap("after"), false);
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 4095)) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("mnt/SAVE.BIN")));
    EXPECT_EQ(dir.Read("mnt/old.txt"), old);
}

// A disk whose part holds a file system (as a partition does): a device-mapper linear device
// over the second half of a loop device, formatted and mounted. A file on it is refused as the
// recovery file of the whole disk. Needs device-mapper in the kernel.
TEST(RecoveryFile, AFileOnAPartOfTheTargetDiskIsRefused)
{
    TempDir dir;
    const std::string image = dir.Write("disk.img", std::string(4 << 20, '\0'));
    harness::LoopDevice disk(image);
    if (!disk.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + disk.Why());
    const std::string name = "quibex-part-" + std::to_string(::getpid());
    int status = -1;
    harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" dmsetup create " + name + " --table '0 4096 linear " + disk.Path() +
                       " 4096' >/dev/null 2>&1",
                   &status);
    if (status != 0) GTEST_SKIP() << "device-mapper is not available in this kernel (dmsetup create failed)";
    struct Removal {
        std::string name;
        ~Removal() { harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" dmsetup remove --retry " + name + " >/dev/null 2>&1"); }
    } removal{name};
    const std::string part = "/dev/mapper/" + name;
    harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F -t ext2 " + part + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::filesystem::create_directory(dir.File("mnt"));
    {
        Mount mount(part, dir.File("mnt"), "ext2", 0);
        ASSERT_TRUE(mount.Mounted()) << mount.Why();
        auto out = AnswerToName(disk.Path(), "mnt/SAVE.BIN", In(dir.Path()));
        EXPECT_EQ(MessageText(out.Snap("answer"), REFUSED), REFUSED);
        ExpectIndicator(out.Snap("after"), false);
        EXPECT_FALSE(std::filesystem::exists(dir.File("mnt/SAVE.BIN")));
    }
}

// The range dialog: Esc in either field closes it and saves nothing; F2 edits the same field
// again; both fields start empty each time.
TEST(RecoveryFile, TheRangeDialogClosesOnEscAndF2StaysInItsField)
{
    const struct {
        const char* what;
        const char* keys;               // after the dialog has opened, as key names
        std::string expected;
    } cases[] = {
        {"Esc in the first field", "3 Esc", ""},
        {"Esc in the second field", "3 Enter 4 Esc", ""},
        {"F2 in the first field", "3 F2 Enter 4 Enter", Sectors(2, 3)},
        {"F2 in the second field", "3 Enter 4 F2 Enter", Sectors(2, 3)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(8));
        auto out = RunReadMode(target,
                               Script().Keys("F1").Type("r.bin").Keys("Enter Shift-F2").Keys(c.keys).Snap("after")
                                   .Keys("Shift-F2").Snap("again").Keys("Esc Esc"),
                               {}, In(dir.Path()));
        EXPECT_EQ(dir.Read("r.bin"), c.expected) << c.what;
        EXPECT_EQ(out.Snap("after").Row(10).find("Save a Range"), std::string::npos) << c.what;
        const auto& again = out.Snap("again");
        EXPECT_NE(again.Row(10).find("[ Save a Range ]"), std::string::npos) << c.what;
        EXPECT_EQ(again.Text(12, 39, 6), "      ") << c.what;
        EXPECT_EQ(again.Text(13, 39, 6), "      ") << c.what;
    }
}

}  // namespace
