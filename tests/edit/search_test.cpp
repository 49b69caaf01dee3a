// The search engine and the hexadecimal search (F6), the repeat (Shift-F8): where hits are found
// and how they are painted, the no-crossing rule, the start sector, the return after nothing
// was found, keys that stop a search, and the read-ahead agreeing with a plain scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "sector/sector.h"
#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

using harness::Script;
using harness::TempDir;
using platform::headless::Tone;
using namespace searchtest;

const std::string NOT_FOUND = "Text NOT found.  Press any key:";
const std::string ABORTED = "Search ABORTED.  Press any key:";

// A sector number as the status line shows it in decimal: eight columns, right-aligned.
std::string StatusNumber(int64_t sector)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8lld", static_cast<long long>(sector));
    return text;
}

// The text of the timed message box (row 12, from column 40 - length div 2).
std::string MessageText(const Screen& s, const std::string& expected)
{
    return s.Text(12, 40 - static_cast<int>(expected.size()) / 2, static_cast<int>(expected.size()));
}

TEST(FindHexSequence, TheDialogAsksForTheValuesAndTheStartSector)
{
    TempDir dir;
    auto out = RunSearches(dir.Write("T.IMG", Sectors(4)), Script().Keys("F6").Snap("dialog").Keys("Esc Esc"));
    const auto& d = out.Snap("dialog");
    EXPECT_NE(d.Row(9).find("[ Find Hex Sequence ]"), std::string::npos);
    EXPECT_EQ(d.Text(11, 12, 52), "Enter the sequence of hexadecimal values you wish to");
    EXPECT_EQ(d.Text(12, 12, 55), "find.  Each must be 2 characters long (0A 1F 3B, etc.):");
    EXPECT_EQ(d.Text(16, 12, 16), "Start at sector:");
    EXPECT_EQ(d.Attr(11, 12), DIALOG);
    EXPECT_EQ(d.Attr(14, 12), FIELD);   // the entry field: 55 cells from column 12
    EXPECT_EQ(d.Attr(14, 66), FIELD);
    EXPECT_NE(d.Attr(14, 67), FIELD);
    EXPECT_EQ(d.Char(9, 10), 0xD5);     // style 3 frame from (9, 10) to (18, 70)
    EXPECT_EQ(d.Char(18, 70), 0xBE);
}

TEST(FindHexSequence, ABootSignatureAtTheSectorEndIsFoundWithBothBytesPainted)
{
    TempDir dir;
    std::string image = Sectors(6);
    Put(image, 0, 510, "\x55\xAA");
    auto out = RunSearches(dir.Write("T.IMG", image), Script().Keys("PgDn PgDn PgDn F6").Type("55 AA")
                                                          .Keys("Enter").Snap("start field").Keys("Enter")
                                                          .Snap("found").Keys("Esc"));
    const auto& f = out.Snap("start field");
    EXPECT_EQ(f.Attr(16, 30), FIELD);   // five cells from column 30
    EXPECT_EQ(f.Attr(16, 34), FIELD);
    EXPECT_NE(f.Attr(16, 35), FIELD);
    const auto& s = out.Snap("found");
    EXPECT_EQ(Status(s), StatusOf(0, 5));   // the empty start field starts at sector 0
    EXPECT_EQ(PaintedBytes(s), (std::vector<int>{510, 511}));
    EXPECT_EQ(s.Text(24, HexColOf(510), 4), "55AA");
    EXPECT_EQ(s.Text(10, 7, 4), "0000");    // the "Searching for" box is gone
    EXPECT_TRUE(out.tones.empty());
}

// Runs are found only when they lie wholly inside one sector; on a file's short last sector the
// bytes past its end are the zero filler, but no run starts there.
TEST(FindHexSequence, RunsMustLieInsideOneSector)
{
    struct Case {
        const char* what;
        std::string entry;
        int lastSectorBytes;            // the file's last sector (sector 3) holds this many
        std::vector<std::pair<int, std::string>> at;   // absolute offsets and bytes
        int foundSector;                // -1 not found
        std::vector<int> painted;
    };
    const std::vector<Case> cases = {
        {"split over sectors 1 and 2", "0A 1F 3B", 512, {{1 * 512 + 510, "\x0A\x1F"}, {2 * 512, "\x3B"}}, -1, {}},
        {"past the end of the last sector", "0A 1F 3B", 512, {{3 * 512 + 510, "\x0A\x1F"}}, -1, {}},
        {"wholly inside", "0A 1F 3B", 512, {{1 * 512 + 509, "\x0A\x1F\x3B"}}, 1, {509, 510, 511}},
        {"into the filler of a short sector", "FF 00", 100, {{3 * 512 + 99, "\xFF"}}, 3, {99, 100}},
        {"starting in the filler", "00", 100, {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string image = Sectors(4, '\x11');
        for (const auto& [offset, bytes] : c.at) image.replace(static_cast<size_t>(offset), bytes.size(), bytes);
        image.resize(static_cast<size_t>(3 * 512 + c.lastSectorBytes));
        auto out = RunSearches(dir.Write("T.IMG", image), Script().Keys("F6").Type(c.entry).Keys("Enter Enter")
                                                              .Snap("after").Keys("x").Snap("end").Keys("Esc"));
        const auto& s = out.Snap("after");
        if (c.foundSector < 0) {
            EXPECT_EQ(MessageText(s, NOT_FOUND), NOT_FOUND);
            EXPECT_EQ(Status(out.Snap("end")), StatusOf(0, 3));
        } else {
            EXPECT_EQ(Status(s), StatusOf(c.foundSector, 3));
            EXPECT_EQ(PaintedBytes(s), c.painted);
        }
    }
}

TEST(FindHexSequence, EveryHitOfTheSectorIsPaintedAndShiftF8GoesOnAtTheNextSector)
{
    TempDir dir;
    std::string image = Sectors(8);
    Put(image, 2, 10, "\xDE\xAD");
    Put(image, 2, 300, "\xDE\xAD");
    Put(image, 5, 100, "\xDE\xAD");
    Put(image, 6, 40, std::string(3, '\0'));   // overlapping runs of 00 00 in FF bytes
    image.replace(6 * 512, 40, std::string(40, '\xFF'));
    image.replace(6 * 512 + 43, 512 - 43, std::string(512 - 43, '\xFF'));
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F6").Type("de ad").Keys("Enter Enter").Snap("first")
                               .Keys("Shift-F8").Snap("second")
                               .Keys("Shift-F8").Snap("none").Keys("x").Snap("back")
                               .Keys("F6").Type("00 00").Keys("Enter").Type("6").Keys("Enter").Snap("overlap")
                               .Keys("Esc"));
    EXPECT_EQ(Status(out.Snap("first")), StatusOf(2, 7));
    EXPECT_EQ(PaintedBytes(out.Snap("first")), (std::vector<int>{10, 11, 300, 301}));
    EXPECT_EQ(Status(out.Snap("second")), StatusOf(5, 7));
    EXPECT_EQ(PaintedBytes(out.Snap("second")), (std::vector<int>{100, 101}));
    EXPECT_EQ(MessageText(out.Snap("none"), NOT_FOUND), NOT_FOUND);
    EXPECT_EQ(Status(out.Snap("back")), StatusOf(5, 7));
    EXPECT_EQ(PaintedBytes(out.Snap("back")), std::vector<int>{});
    EXPECT_EQ(Status(out.Snap("overlap")), StatusOf(6, 7));
    EXPECT_EQ(PaintedBytes(out.Snap("overlap")), (std::vector<int>{40, 41, 42}));
}

// Entries that break the two-digit rule: a lone digit is a one-digit value.
TEST(FindHexSequence, EntriesThatBreakTheTwoDigitRule)
{
    struct Case {
        std::string entry;
        std::string bytes;              // what the entry must find
    };
    const std::vector<Case> cases = {
        {"0a1f 3B", "\x0A\x1F\x3B"}, {"0A 1F 3B", "\x0A\x1F\x3B"}, {"a", "\x0A"},
        {"0a1f 3", "\x0A\x1F\x03"},  {"A 1F", "\x0A\x1F"},         {"abc", "\xAB\x0C"},
        {" 7 ", "\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TempDir dir;
        std::string image = Sectors(4, '\x77');
        Put(image, 2, 30, c.bytes);
        auto out = RunSearches(dir.Write("T.IMG", image),
                               Script().Keys("F6").Type(c.entry).Keys("Enter Enter").Snap("found").Keys("Esc"));
        const auto& s = out.Snap("found");
        EXPECT_EQ(Status(s), StatusOf(2, 3));
        std::vector<int> painted;
        for (size_t k = 0; k < c.bytes.size(); ++k) painted.push_back(30 + static_cast<int>(k));
        EXPECT_EQ(PaintedBytes(s), painted);
    }
}

// An entry with a character that is neither a hexadecimal digit nor a blank: a beep and a word
// in the dialog, the entry kept as typed for correction, and no search until it is corrected.
TEST(FindHexSequence, AnEntryThatIsNotHexadecimalIsRefusedAndCanBeCorrected)
{
    TempDir dir;
    std::string image = Sectors(4, '\x77');
    Put(image, 0, 0, std::string(8, '\0'));
    Put(image, 2, 30, "\x55");
    const std::string path = dir.Write("T.IMG", image);
    const std::string message = "Use only the digits 0-9, A-F and blanks!";
    for (const std::string entry : {"GG", "0x55", "55 AA!", "12-34", "5\x82"}) {
        SCOPED_TRACE(entry);
        auto out = RunSearches(path, Script().Keys("PgDn F6").Type(entry).Keys("Enter").Snap("refused")
                                         .Keys("End Backspace Backspace").Snap("editing")
                                         .Keys("Ctrl-E").Type("55").Keys("Enter").Snap("start field")
                                         .Keys("Enter").Snap("found").Keys("Esc"));
        const auto& r = out.Snap("refused");
        EXPECT_NE(r.Row(9).find("[ Find Hex Sequence ]"), std::string::npos);
        EXPECT_EQ(r.Text(14, 12, static_cast<int>(entry.size())), entry);
        EXPECT_EQ(r.Text(15, 12, static_cast<int>(message.size())), message);
        EXPECT_EQ(r.Attr(14, 12), FIELD);   // being edited again
        EXPECT_EQ(Status(r), StatusOf(1, 3));
        EXPECT_EQ(out.tones, (std::vector<Tone>{{975, 190}}));
        // The text stays editable where it was: End goes to its end.
        EXPECT_EQ(out.Snap("editing").Text(14, 12, static_cast<int>(entry.size())),
                  entry.substr(0, entry.size() - 2) + "  ");
        const auto& f = out.Snap("start field");
        EXPECT_EQ(f.Text(15, 12, static_cast<int>(message.size())), std::string(message.size(), ' '));
        EXPECT_EQ(f.Attr(16, 30), FIELD);
        const auto& s = out.Snap("found");
        EXPECT_EQ(Status(s), StatusOf(2, 3));
        EXPECT_EQ(PaintedBytes(s), std::vector<int>{30});
    }
}

TEST(FindHexSequence, AnEntryWithoutAByteStartsNoSearch)
{
    for (const char* keys : {"Enter", "Space Space Enter", "Esc"}) {
        SCOPED_TRACE(keys);
        TempDir dir;
        std::string image = Sectors(6);
        Put(image, 4, 0, "\xC3\x5A");
        auto out = RunSearches(dir.Write("T.IMG", image),
                               Script().Keys("F6").Type("c3 5a").Keys("Enter Enter").Snap("found")
                                   .Keys("PgUp PgUp PgUp F6 Ctrl-E").Keys(keys).Snap("nothing")
                                   .Keys("Shift-F8").Snap("repeated").Keys("Esc"));
        EXPECT_EQ(Status(out.Snap("found")), StatusOf(4, 5));
        const auto& n = out.Snap("nothing");
        EXPECT_EQ(Status(n), StatusOf(1, 5));
        EXPECT_EQ(n.Text(10, 7, 4), "0000");   // the dialog is gone
        EXPECT_TRUE(out.tones.empty());
        // The last search is still there to repeat.
        EXPECT_EQ(Status(out.Snap("repeated")), StatusOf(4, 5));
        EXPECT_EQ(PaintedBytes(out.Snap("repeated")), (std::vector<int>{0, 1}));
    }
}

// The box shows the entry upper-cased while the search runs (here while a sector that cannot be
// read holds it up), the scan goes on past that sector, and the next F6 proposes the entry.
TEST(FindHexSequence, TheEntryIsShownUpperCasedAndProposedAgain)
{
    TempDir dir;
    std::string image = Sectors(20);
    Put(image, 0, 0, harness::BootSector(20, 0));
    Put(image, 6, 7, "\xFF");
    const std::string path = dir.Write("A.IMG", image);
    auto out = RunSearches(
        "A:",
        Script().Keys("F6").Type("ff").Keys("Enter").Type("1").Keys("Enter").Snap("reading").Advance(4000)
            .Snap("found").Keys("F6").Snap("proposed").Keys("Esc Esc"),
        [] { platform::InjectFault(platform::FaultOp::Read, "A:", 3, 5 /* EIO */, 1000); }, harness::DriveOptions(path));
    const auto& r = out.Snap("reading");
    EXPECT_EQ(r.Text(2, 64, 11), "Read Error!");
    EXPECT_EQ(Status(r), StatusOf(2, 19));   // the status line follows once the read is over
    //   box at (9, 30) spanning 20 columns; "Searching for FF" from column 33
    EXPECT_EQ(r.Char(9, 30), 0xDA);
    EXPECT_EQ(r.Char(11, 50), 0xD9);
    EXPECT_EQ(r.Text(10, 33, 16), "Searching for FF");
    EXPECT_EQ(r.Attr(10, 33), DIALOG);
    EXPECT_EQ(r.Attr(10, 47), VALUE);
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(6, 19));
    EXPECT_EQ(PaintedBytes(out.Snap("found")), std::vector<int>{7});
    EXPECT_EQ(out.Snap("proposed").Text(14, 12, 4), "FF  ");
}

TEST(FindHexSequence, ATextSearchThatIgnoredCaseLeavesTheHexSearchExact)
{
    TempDir dir;
    std::string image = Sectors(6);
    Put(image, 1, 5, "a");
    Put(image, 4, 9, "A");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("A").Keys("Enter Enter Enter y").Snap("text")
                               .Keys("F6").Type("41").Keys("Enter Enter").Snap("hex").Keys("Esc"));
    EXPECT_EQ(Status(out.Snap("text")), StatusOf(1, 5));
    EXPECT_EQ(Status(out.Snap("hex")), StatusOf(4, 5));
    EXPECT_EQ(PaintedBytes(out.Snap("hex")), std::vector<int>{9});
}

// The start field: empty is sector 0 whatever is shown, a number starts there, a number past the
// last sector scans only the last one; in hexadecimal mode the number is hexadecimal.
TEST(FindHexSequence, TheStartFieldChoosesTheFirstSectorScanned)
{
    struct Case {
        std::string start;
        bool hex;
        int first;                      // -1: nothing found
        std::string shown;              // the status line's sector number
        bool hitEverywhere = true;
    };
    const std::vector<Case> cases = {
        {"", false, 0, "       0"},  {"7", false, 7, "       7"}, {"99", false, 11, "      11"},
        {"-3", false, 0, "       0"}, {"0", false, 0, "       0"}, {"A", true, 10, "0000000A"},
        {"99", false, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + (c.hex ? " hex" : "") + (c.hitEverywhere ? "" : " one hit"));
        TempDir dir;
        std::string image = Sectors(12);
        for (int s = 0; s < 12; ++s)
            if (c.hitEverywhere || s == 2) Put(image, s, 200, "\xC3\x5A");
        auto out = RunSearches(dir.Write("T.IMG", image),
                               Script().Keys("End PgUp PgUp F6").Type("C3 5A").Keys("Enter").Type(c.start)
                                   .Keys("Enter").Snap("after").Keys("x Esc"),
                               [hex = c.hex] { shell::editor.hexValues = hex; });
        const auto& s = out.Snap("after");
        if (c.first < 0) {
            EXPECT_EQ(MessageText(s, NOT_FOUND), NOT_FOUND);
        } else {
            EXPECT_EQ(s.Text(2, 35, 8), c.shown);
            EXPECT_EQ(PaintedBytes(s), (std::vector<int>{200, 201}));
        }
    }
}

TEST(FindHexSequence, NothingFoundReturnsToTheSectorShownBefore)
{
    TempDir dir;
    std::string image = Sectors(10);
    Put(image, 3, 0, "\x12\x34");   // before the start sector: not seen
    Put(image, 2, 0, "\xEE");
    auto out = RunSearches(dir.Write("T.IMG", image), Script().Keys("PgDn PgDn F6").Type("12 34").Keys("Enter")
                                                          .Type("5").Keys("Enter").Snap("message").Keys("x")
                                                          .Snap("back").Keys("Esc"));
    const auto& m = out.Snap("message");
    EXPECT_EQ(MessageText(m, NOT_FOUND), NOT_FOUND);
    EXPECT_EQ(m.Attr(12, 40 - 15), VALUE);
    EXPECT_EQ(m.Attr(11, 40 - 15), DIALOG);
    EXPECT_EQ(out.tones, (std::vector<Tone>{{975, 190}}));   // one beep
    const auto& b = out.Snap("back");
    EXPECT_EQ(Status(b), StatusOf(2, 9));
    EXPECT_EQ(b.Text(3, 7, 4), "EE00");
    EXPECT_EQ(b.Text(12, 7, 4), "0000");   // the message is gone
}

// Keys during the scan: AfterPolls lets a key arrive after so many key tests, one test being made
// after each start position (513 tests a sector: one before it is read, one after each byte).
constexpr int64_t TESTS_PER_SECTOR = 513;
int64_t MidSector(int sectors) { return sectors * TESTS_PER_SECTOR + 256; }

TEST(SearchKeys, AKeyStopsASearchAndTheViewReturns)
{
    TempDir dir;
    std::string image = Sectors(300);
    Put(image, 250, 0, "\x12\x34");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("PgDn F6").Type("12 34").Keys("Enter Enter").AfterPolls(MidSector(100))
                               .Keys("x").Snap("aborted").Keys("y").Snap("back").Keys("Esc"));
    EXPECT_EQ(MessageText(out.Snap("aborted"), ABORTED), ABORTED);
    EXPECT_EQ(Status(out.Snap("back")), StatusOf(1, 299));
    EXPECT_EQ(out.exitCode, 0);
}

TEST(SearchKeys, ShiftF10TurnsStoppingOffAndOn)
{
    TempDir dir;
    std::string image = Sectors(300);
    Put(image, 250, 20, "\x12\x34");
    const std::string path = dir.Write("T.IMG", image);
    {
        SCOPED_TRACE("off: the keys after it are dropped and the search finds its hit");
        auto out = RunSearches(path, Script().Keys("F6").Type("12 34").Keys("Enter Enter")
                                         .AfterPolls(MidSector(50)).Keys("Shift-F10")
                                         .AfterPolls(MidSector(20)).Keys("x")
                                         .AfterPolls(MidSector(20)).Keys("Enter")
                                         .Snap("found").Keys("Esc"));
        EXPECT_EQ(Status(out.Snap("found")), StatusOf(250, 299));
        EXPECT_EQ(PaintedBytes(out.Snap("found")), (std::vector<int>{20, 21}));
    }
    {
        SCOPED_TRACE("on again: the search stops at once");
        auto out = RunSearches(path, Script().Keys("F6").Type("12 34").Keys("Enter Enter")
                                         .AfterPolls(MidSector(50)).Keys("Shift-F10")
                                         .AfterPolls(MidSector(20)).Keys("x")
                                         .AfterPolls(MidSector(20)).Keys("Shift-F10")
                                         .Snap("aborted").Keys("y").Snap("back").Keys("Esc"));
        EXPECT_EQ(MessageText(out.Snap("aborted"), ABORTED), ABORTED);
        EXPECT_EQ(Status(out.Snap("back")), StatusOf(0, 299));
    }
}

// Exactly where a key lands: the key test before sector k is test 513 k + 1 of the search. A
// key found there stops the search even when it is Shift-F10, and stays unread; one test later
// it is read during the scan of sector k, and Shift-F10 only turns stopping off.
TEST(SearchKeys, AKeyBetweenSectorsStopsTheSearchUnreadEvenShiftF10)
{
    TempDir dir;
    const std::string path = dir.Write("T.IMG", Sectors(60, '\x01'));
    const uint16_t shiftF10 = harness::KeyWord("Shift-F10");
    for (const std::string way : {"copy", "map"})
    for (const int k : {5, 8, 24, 59}) {
        SCOPED_TRACE(way + " sector " + std::to_string(k));
        for (const bool between : {true, false}) {
            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_READ", way}};
            harness::ResetEditor(Script().AfterPolls(TESTS_PER_SECTOR * k + (between ? 0 : 1)).Key(shiftF10), options);
            ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
            edit::search.searchPattern = "\x02";
            edit::search.searchDisplay = "02";
            edit::RunSearch();
            if (between) {
                EXPECT_TRUE(edit::search.abortRequested);
                EXPECT_TRUE(platform::KeyWaiting());   // not read
                EXPECT_EQ(shell::editor.currentSector, k - 1);   // the sector the buffer holds
            } else {
                EXPECT_FALSE(edit::search.abortRequested);
                EXPECT_FALSE(edit::search.keyAborts);
                EXPECT_FALSE(platform::KeyWaiting());
                EXPECT_EQ(shell::editor.currentSector, 59);
            }
            EXPECT_EQ(platform::headless::Capture().Text(2, 35, 8), StatusNumber(shell::editor.currentSector));
            platform::CloseFile(sector::target.file);
        }
    }
}

// A key during the first block of the read-ahead when the next block holds a sector that cannot
// be read (sector 20 of 40, the next block's read fails as a whole): the search ends on the
// sector it read last, with that sector in the buffer as a read of it leaves it. The child's exit
// code is that sector, or 100 when the buffer holds something else, 101 when nothing stopped.
TEST(ReadAhead, AKeyBeforeAnUnreadableBlockEndsOnTheLastSectorRead)
{
    std::string image = Sectors(40, '\x01');
    Put(image, 0, 0, harness::BootSector(40, 0));
    TempDir dir;
    const std::string path = dir.Write("A.IMG", image);
    const struct {
        int64_t polls;                  // key tests without a key
        int endSector;
    } cases[] = {
        {TESTS_PER_SECTOR * 8, 7},      // between sectors 7 and 8: the last one of the good block
        {TESTS_PER_SECTOR * 8 - 1, 7},  // after the last start position of sector 7
        {TESTS_PER_SECTOR * 8 + 1, 8},  // during the scan of sector 8, read on its own
        {TESTS_PER_SECTOR * 4 + 7, 4},
        {TESTS_PER_SECTOR * 12, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.polls) + " key tests");
        auto out = harness::RunScenario(
            Script().AfterPolls(c.polls).Keys("x"),
            [&image]() -> int {
                harness::StartEditor();
                if (harness::OpenDriveTarget('A') != 0) return 102;
                platform::InjectFault(platform::FaultOp::Read, "A:", 20, 5 /* EIO */, 1000);
                edit::search.searchPattern = "\x12\x34";
                edit::search.searchDisplay = "12 34";
                edit::RunSearch();
                if (!edit::search.abortRequested) return 101;
                const auto at = image.begin() + static_cast<std::ptrdiff_t>(shell::editor.currentSector) * 512;
                if (!std::equal(shell::editor.sectorBuffer.begin(), shell::editor.sectorBuffer.end(), at)) return 100;
                return static_cast<int>(shell::editor.currentSector);   // a small sector number here
            },
            harness::DriveOptions(path));
        EXPECT_EQ(out.signal, 0);
        EXPECT_EQ(out.exitCode, c.endSector);
    }
}

// A target of 2^31 sectors, the last one numbered 7FFFFFFFh: a search near its end stops on the
// last sector and never counts past it. A key after many more key tests than the few sectors
// need stops a search that runs on. The child's exit code is 0, or which check failed.
TEST(LargeTargets, ASearchNearTheEndOfA2To31SectorTargetEndsOnItsLastSector)
{
    TempDir dir;
    const std::string path = dir.File("huge.bin");
    const int64_t lastOffset = int64_t{INT32_MAX} * 512;
    harness::MakeSparseFile(path, lastOffset + 512);
    harness::WriteAt(path, lastOffset + 100, "END!");
    const struct {
        const char* what;
        int32_t start;
        std::string pattern, replacement;
        int16_t foundIndex;             // -1: nothing found
    } cases[] = {
        {"nothing found from 3 sectors before the end", INT32_MAX - 3, "\x12\x34", "", -1},
        {"a hit in the last sector", INT32_MAX - 3, "END!", "", 100},
        {"from the last sector itself", INT32_MAX, "END!", "", 100},
        {"a global replacement to the end", INT32_MAX - 5, "END!", "FIN!", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = harness::RunScenario(Script().AfterPolls(100000).Keys("x"), [&]() -> int {
            harness::StartEditor();
            if (harness::OpenFileTarget(path) != platform::DosError::None) return 10;
            if (sector::target.lastSector != INT32_MAX) return 11;
            edit::search.searchPattern = edit::search.searchDisplay = c.pattern;
            edit::search.replaceText = c.replacement;
            edit::search.replaceMode = edit::search.globalReplace = !c.replacement.empty();
            shell::editor.currentSector = c.start;
            edit::RunSearch();
            if (edit::search.abortRequested) return 1;   // it ran on until the key came
            if (shell::editor.currentSector != INT32_MAX) return 2;
            if (shell::editor.highlightPending != (c.foundIndex >= 0)) return 3;
            if (c.foundIndex >= 0 && edit::search.foundIndex != c.foundIndex) return 4;
            const std::string last = c.replacement.empty() ? "END!" : c.replacement;
            if (std::string(shell::editor.sectorBuffer.begin() + 100, shell::editor.sectorBuffer.begin() + 104) != last)
                return 5;
            return 0;
        });
        EXPECT_EQ(out.signal, 0);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(harness::ReadAt(path, lastOffset + 100, 4), c.replacement.empty() ? "END!" : c.replacement);
        if (!c.replacement.empty()) harness::WriteAt(path, lastOffset + 100, "END!");
    }
}

// Every sector of the drive but its boot sector fails to read: each read shows "Read Error!" and
// waits 3 seconds. A key that ends such a wait stops the search at once; after Shift-F10 keys
// are dropped there as during a scan, and the search runs to the end of the drive (59 waits).
TEST(SearchKeys, AKeyThatEndsTheWaitOfAReadErrorStopsTheSearch)
{
    TempDir dir;
    std::string image = Sectors(60);
    Put(image, 0, 0, harness::BootSector(60, 0));
    const std::string path = dir.Write("A.IMG", image);
    const struct {
        const char* keys;               // one every 10 seconds from the start of the search
        int64_t snapAfterMs;            // then the screen this much later
        const std::string& message;
    } cases[] = {
        {"x", 0, ABORTED},
        {"Shift-F10 x", 170000, NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Script script;
        script.Keys("F6").Type("12 34").Keys("Enter Enter");
        std::istringstream keys(c.keys);
        for (std::string key; keys >> key;) script.Advance(10000).Keys(key);
        script.Advance(c.snapAfterMs).Snap("message").Keys("y").Snap("back").Keys("Esc");
        auto out = RunSearches("A:", script, [] {
            for (int s = 1; s < 60; ++s) platform::InjectFault(platform::FaultOp::Read, "A:", s, 5 /* EIO */, 100);
        }, harness::DriveOptions(path));
        const auto& m = out.Snap("message");
        EXPECT_EQ(MessageText(m, c.message), c.message);
        if (c.snapAfterMs == 0) {
            EXPECT_LT(m.timeMs, 11000);   // at the key, not after the other waits
        }
        EXPECT_EQ(Status(out.Snap("back")), StatusOf(0, 59));
    }
}

TEST(RepeatSearch, WithNothingToRepeatOrOnTheLastSectorItOnlyClicks)
{
    TempDir dir;
    std::string image = Sectors(5);
    Put(image, 4, 3, "\x99");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("Shift-F8").Snap("nothing").Keys("F6").Type("99").Keys("Enter Enter")
                               .Snap("found").Keys("Shift-F8").Snap("last").Keys("Esc"));
    EXPECT_EQ(Status(out.Snap("nothing")), StatusOf(0, 4));
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(4, 4));
    const auto& l = out.Snap("last");
    EXPECT_EQ(Status(l), StatusOf(4, 4));
    EXPECT_EQ(PaintedBytes(l), std::vector<int>{});   // the loop took the highlight away, nothing more
    EXPECT_EQ(out.tones, (std::vector<Tone>{{1000, 10}, {1000, 10}}));
}

// ---------------------------------------------------------------------------------------------
// The read-ahead against a plain scan, with each search kernel of this processor and each way of
// reading a file's blocks (copied, viewed in place): random images and patterns from a small
// alphabet, so that hits, near misses and runs across sector and block boundaries are common;
// half the files end in a short sector.

TEST(RunSearch, AgreesWithAPlainScanOfEverySector)
{
    const std::string alphabet = "aAbB\x00\xff";
    TempDir dir;
    for (const std::string& kernel : SearchKernels())
    for (const std::string way : {"copy", "map"}) {
        std::mt19937 random(20240611);
        for (int round = 0; round < 60; ++round) {
            const int sectors = 1 + static_cast<int>(random() % 1100);
            std::string image = Sectors(sectors);
            for (char& c : image) c = static_cast<char>(0x30 + random() % 16);
            const int plants = static_cast<int>(random() % 6);
            for (int i = 0; i < plants; ++i) {
                const size_t at = random() % image.size();
                for (size_t k = at; k < std::min(image.size(), at + 8); ++k) image[k] = alphabet[random() % alphabet.size()];
            }
            if (random() % 2 == 0) image.resize(image.size() - 1 - random() % 511);   // a short last sector
            std::string pattern;
            const size_t length = 1 + random() % 4;
            for (size_t k = 0; k < length; ++k) pattern += alphabet[random() % alphabet.size()];
            const bool ignoreCase = random() % 2 == 0;
            const int start = static_cast<int>(random() % static_cast<unsigned>(sectors));
            SCOPED_TRACE(kernel + " " + way + " threads " + SearchThreads(round) + " round " + std::to_string(round));

            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_KERNEL", kernel}, {"QUIBEX_SEARCH_READ", way},
                           {"QUIBEX_SEARCH_THREADS", SearchThreads(round)}};
            harness::ResetEditor({}, options);
            ASSERT_EQ(harness::OpenFileTarget(dir.Write("R.IMG", image)), platform::DosError::None);
            edit::ResetSearchState();
            edit::search.searchPattern = pattern;
            edit::search.searchDisplay = "x";
            edit::search.ignoreCase = ignoreCase;
            shell::editor.currentSector = start;
            edit::RunSearch();

            const PlainResult expected = PlainScan(image, start, pattern, ignoreCase);
            EXPECT_EQ(shell::editor.highlightPending, expected.sector >= 0);
            EXPECT_EQ(shell::editor.currentSector, expected.sector >= 0 ? expected.sector : sectors - 1);
            if (expected.sector >= 0) {
                EXPECT_EQ(edit::search.foundIndex, expected.hits.back());
                EXPECT_EQ(WronglyPainted(platform::headless::Capture(), HitBytes(expected.hits, pattern.size())),
                          std::vector<int>{});
            }
            // The buffer holds the sector the search ended on, exactly as a read leaves it.
            std::string held = image.substr(static_cast<size_t>(shell::editor.currentSector) * 512, 512);
            EXPECT_EQ(shell::editor.bytesInSector, static_cast<int>(held.size()));
            held.resize(512, '\0');
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(shell::editor.sectorBuffer.data()), 512), held);
            EXPECT_EQ(platform::headless::Capture().Text(2, 35, 8), StatusNumber(shell::editor.currentSector));
            platform::CloseFile(sector::target.file);
        }
    }
}

// The same on a drive: blocks come from the readers or from absolute sector reads under DOS 7,
// and under DOS 3 every sector is read on its own. The rounds run in the child; its exit code
// counts the rounds that disagreed.
TEST(RunSearch, AgreesWithAPlainScanOnADrive)
{
    std::mt19937 random(77);
    const std::string alphabet = "aAbB\x00\xff";
    const int sectors = 700;
    std::string image = Sectors(sectors);
    for (char& c : image) c = static_cast<char>(0x30 + random() % 16);
    for (int i = 0; i < 40; ++i) {
        const size_t at = random() % image.size();
        for (size_t k = at; k < std::min(image.size(), at + 6); ++k) image[k] = alphabet[random() % alphabet.size()];
    }
    image[19] = static_cast<char>(sectors & 0xFF);   // the boot sector's 16-bit sector count
    image[20] = static_cast<char>(sectors >> 8);
    TempDir dir;
    const std::string path = dir.Write("A.IMG", image);
    int turn = 0;
    for (const std::string& kernel : SearchKernels()) {
        for (const platform::DosVersion version : {platform::DosVersion{7, 10}, platform::DosVersion{3, 30}}) {
          for (int threads = 0; threads < 3; ++threads, ++turn) {
            const std::string& readers = SearchThreads(turn);
            SCOPED_TRACE(kernel + " DOS " + std::to_string(version.major) + " threads " + readers);
            harness::RunOptions options = harness::DriveOptions(path, version);
            options.env.emplace_back("QUIBEX_SEARCH_KERNEL", kernel);
            options.env.emplace_back("QUIBEX_SEARCH_THREADS", readers);
            auto out = harness::RunScenario(
                Script(),
                [&]() -> int {
                    harness::StartEditor();
                    if (harness::OpenDriveTarget('A') != 0) return 100;
                    int wrong = 0;
                    for (int round = 0; round < 30; ++round) {
                        std::string pattern;
                        for (size_t k = 0, n = 1 + random() % 3; k < n; ++k) pattern += alphabet[random() % alphabet.size()];
                        const bool ignoreCase = random() % 2 == 0;
                        const int start = static_cast<int>(random() % sectors);
                        edit::ResetSearchState();
                        edit::search.searchPattern = pattern;
                        edit::search.ignoreCase = ignoreCase;
                        shell::editor.currentSector = start;
                        edit::RunSearch();
                        const PlainResult expected = PlainScan(image, start, pattern, ignoreCase);
                        const int endSector = expected.sector >= 0 ? expected.sector : sectors - 1;
                        const bool same =
                            shell::editor.highlightPending == (expected.sector >= 0) && shell::editor.currentSector == endSector &&
                            (expected.sector < 0 || (edit::search.foundIndex == expected.hits.back() &&
                                                     WronglyPainted(platform::headless::Capture(),
                                                                    HitBytes(expected.hits, pattern.size())).empty())) &&
                            std::equal(shell::editor.sectorBuffer.begin(), shell::editor.sectorBuffer.end(),
                                       image.begin() + static_cast<std::ptrdiff_t>(endSector) * 512);
                        if (!same) ++wrong;
                        shell::editor.highlightPending = false;
                        view::PaintDumpColours();   // the next round's hits paint a clean dump
                    }
                    return wrong;
                },
                options);
            EXPECT_EQ(out.exitCode, 0);
          }
        }
    }
}

// A global replacement against a plain one: every sector scanned position by position, each hit
// replaced at once and the scan going on inside the replaced bytes.
TEST(RunSearch, AGlobalReplacementAgreesWithAPlainOne)
{
    const std::string alphabet = "aAbB";
    TempDir dir;
    for (const std::string& kernel : SearchKernels())
    for (const std::string way : {"copy", "map"}) {
        std::mt19937 random(4242);
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(kernel + " " + way + " threads " + SearchThreads(round) + " round " + std::to_string(round));
            const int sectors = 1 + static_cast<int>(random() % 700);
            std::string image = Sectors(sectors);
            for (char& c : image) c = static_cast<char>(0x30 + random() % 16);
            for (int i = 0, plants = static_cast<int>(random() % 8); i < plants; ++i) {
                const size_t at = random() % image.size();
                for (size_t k = at; k < std::min(image.size(), at + 5); ++k) image[k] = alphabet[random() % alphabet.size()];
            }
            std::string pattern, replacement;
            for (size_t k = 0, n = 1 + random() % 3; k < n; ++k) {
                pattern += alphabet[random() % alphabet.size()];
                replacement += alphabet[random() % alphabet.size()];
            }
            const bool ignoreCase = random() % 2 == 0;
            const int start = static_cast<int>(random() % static_cast<unsigned>(sectors));

            std::string expected = image;
            auto same = [ignoreCase](unsigned char a, unsigned char b) {
                auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
                return a == b || (ignoreCase && up(a) == up(b));
            };
            for (int s = start; s < sectors; ++s)
                for (int i = 0; i + static_cast<int>(pattern.size()) <= 512; ++i) {
                    bool all = true;
                    for (size_t k = 0; k < pattern.size() && all; ++k)
                        all = same(static_cast<unsigned char>(pattern[k]),
                                   static_cast<unsigned char>(expected[static_cast<size_t>(s * 512 + i) + k]));
                    if (all) expected.replace(static_cast<size_t>(s * 512 + i), replacement.size(), replacement);
                }

            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_KERNEL", kernel}, {"QUIBEX_SEARCH_READ", way},
                           {"QUIBEX_SEARCH_THREADS", SearchThreads(round)}};
            harness::ResetEditor({}, options);
            const std::string path = dir.Write("G.IMG", image);
            ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
            shell::editor.confirmWrites = true;   // a global replacement writes without asking all the same
            edit::ResetSearchState();
            edit::search.searchPattern = edit::search.searchDisplay = pattern;
            edit::search.replaceText = replacement;
            edit::search.replaceMode = edit::search.globalReplace = true;
            edit::search.ignoreCase = ignoreCase;
            shell::editor.currentSector = start;
            edit::RunSearch();
            platform::CloseFile(sector::target.file);
            EXPECT_EQ(dir.Read("G.IMG"), expected);
            EXPECT_EQ(shell::editor.currentSector, sectors - 1);
            EXPECT_TRUE(shell::editor.confirmWrites);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(shell::editor.sectorBuffer.data()), 512),
                      expected.substr(static_cast<size_t>(sectors - 1) * 512));
        }
    }
}

TEST(BytesMatch, OnlyTheLettersAToZFoldWhenCaseIsIgnored)
{
    struct Case {
        uint8_t a, b;
        bool exact, folded;
    };
    const std::vector<Case> cases = {
        {'a', 'a', true, true},   {'a', 'A', false, true},  {'Z', 'z', false, true},
        {'@', '`', false, false}, {'[', '{', false, false}, {0x82, 0x90, false, false},   // é and É
        {0x84, 0x8E, false, false}, {0xE1, 0xC1, false, false}, {0x00, 0x20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        edit::search.ignoreCase = false;
        EXPECT_EQ(edit::BytesMatch(c.a, c.b), c.exact);
        edit::search.ignoreCase = true;
        EXPECT_EQ(edit::BytesMatch(c.a, c.b), c.folded);
        EXPECT_EQ(edit::BytesMatch(c.b, c.a), c.folded);
    }
    edit::search.ignoreCase = false;
}

}  // namespace
