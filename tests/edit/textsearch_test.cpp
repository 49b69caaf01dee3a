// The text search (F8) and replacement: the dialog and its three fields, the length check, case
// folding, hits offered one by one with the write question after them, the global replacement
// that asks nothing, and what the two kinds of search leave to each other.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "edit/search_fixture.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

using harness::Script;
using harness::TempDir;
using platform::headless::Tone;
using namespace searchtest;

// The text is 31 characters long and is compared from column 40 - 15 = 25, so a match also proves
// it centred: it covers columns 25 to 55 around column 40.
const std::string NOT_FOUND = "Text NOT found.  Press any key:";
constexpr uint8_t EVEN = shell::FACTORY_COLORS[4];
constexpr uint8_t HEADING = shell::FACTORY_COLORS[3];

// Sectors count from 0. A short last sector comes back with fewer than 512 bytes; a sector that
// starts past the end of the image makes substr throw.
std::string SectorOf(const std::string& image, int sector) { return image.substr(static_cast<size_t>(sector) * 512, 512); }

// Passed to RunSearches as the setup step. A yes to a hit is then written at once, so the scripts
// that use it hold no key for the write question.
void NoConfirm() { shell::editor.confirmWrites = false; }

// The choice bar's prompt: its bracketed title on row 9.
std::string ChoicePrompt(const Screen& s)
{
    const std::string row = s.Row(9);
    // Without a title on row 9 the result is empty, which the tests use to show that no question
    // is open. "[ WRITE sector 2? ]" gives "WRITE sector 2?": the 2 skipped at the front is the
    // bracket and its blank.
    const size_t open = row.find("[ "), close = row.find(" ]");
    if (open == std::string::npos || close == std::string::npos) return "";
    return row.substr(open + 2, close - open - 2);
}

// Walks the three fields with one snapshot at each, then cancels and reopens the dialog. The setup
// plants a replacement and a start sector but no text to find, so the first field must come up
// empty.
TEST(FindTextString, TheDialogShowsThreeFieldsWithTheirValues)
{
    TempDir dir;
    auto out = RunSearches(dir.Write("T.IMG", Sectors(4)),
                           Script().Keys("F8").Snap("find").Type("cat").Keys("Enter").Snap("replace")
                               .Type("dog").Keys("Enter").Snap("start").Keys("Esc F8").Snap("again").Keys("Esc Esc"),
                           [] {
                               edit::search.replaceText = "old";
                               edit::search.sectorText = "2";
                           });
    const auto& f = out.Snap("find");
    EXPECT_NE(f.Row(10).find("[ Find Text String ]"), std::string::npos);
    EXPECT_EQ(f.Text(12, 12, 20), "Enter text to find: ");
    EXPECT_EQ(f.Text(13, 12, 23), "Enter replace text: old");
    EXPECT_EQ(f.Text(14, 12, 21), "Start at sector:    2");
    EXPECT_EQ(f.Attr(12, 32), FIELD);   // the find field: 30 cells from column 32
    EXPECT_EQ(f.Attr(12, 61), FIELD);
    EXPECT_NE(f.Attr(12, 62), FIELD);
    const auto& r = out.Snap("replace");
    EXPECT_EQ(r.Text(12, 32, 3), "cat");
    EXPECT_EQ(r.Attr(12, 32), VALUE);
    // "cat" has three letters, so the replacement field covers columns 32 to 34 and column 35 is
    // already dialog again.
    EXPECT_EQ(r.Attr(13, 34), FIELD);   // as wide as the text to find
    EXPECT_NE(r.Attr(13, 35), FIELD);
    EXPECT_EQ(out.Snap("start").Attr(14, 36), FIELD);   // five cells
    EXPECT_NE(out.Snap("start").Attr(14, 37), FIELD);
    // Esc put everything back: the next F8 proposes what was there before.
    EXPECT_EQ(out.Snap("again").Text(13, 32, 3), "old");
    // The typed "cat" was dropped by Esc as well, so the find field is as empty as on the first
    // F8.
    EXPECT_EQ(out.Snap("again").Text(12, 32, 3), "   ");
}

// Sector 2 holds one hit that matches only with case ignored and one that matches exactly; sector
// 4 holds a third that this F8 must not reach. The keys answer in the order asked: text,
// replacement, start sector, case, global, then each hit, with the write question after a yes.
TEST(FindTextString, HitsAreOfferedInTurnAndAYesIsWrittenAfterTheWriteQuestion)
{
    TempDir dir;
    std::string image = Sectors(6);
    Put(image, 2, 10, "ABC");
    Put(image, 2, 100, "abc");
    Put(image, 4, 0, "abc");
    const std::string path = dir.Write("T.IMG", image);
    auto out = RunSearches(path, Script().Keys("F8").Type("abc").Keys("Enter").Type("xyz").Keys("Enter Enter")
                                     .Snap("case?").Keys("y").Snap("global?").Keys("n").Snap("first")
                                     .Keys("y").Snap("write?").Keys("y").Snap("second").Keys("n").Snap("done")
                                     .Keys("Esc"));
    EXPECT_EQ(ChoicePrompt(out.Snap("case?")), "Ignore UPPER/lower case?");
    const auto& g = out.Snap("global?");
    EXPECT_EQ(ChoicePrompt(g), "Perform Global Replacement?");
    const size_t global = g.Row(9).find("Global");
    // The marked word changes colour inside the prompt, so one cell within the word and one ahead
    // of it are compared. The same pair of offsets serves for "abc" below.
    EXPECT_EQ(g.Attr(9, static_cast<int>(global) + 1), HEADING);
    EXPECT_EQ(g.Attr(9, static_cast<int>(global) - 1), EVEN);
    EXPECT_EQ(g.Attr(10, 30), EVEN);

    const auto& first = out.Snap("first");
    EXPECT_EQ(ChoicePrompt(first), "Replace abc with xyz?");
    const size_t abc = first.Row(9).find("abc");
    EXPECT_EQ(first.Attr(9, static_cast<int>(abc) + 1), VALUE);
    EXPECT_EQ(first.Attr(9, static_cast<int>(abc) - 1), DIALOG);
    EXPECT_EQ(Status(first), StatusOf(2, 5));
    EXPECT_EQ(PaintedBytes(first), (std::vector<int>{10, 11, 12}));   // ABC, the first hit

    EXPECT_EQ(ChoicePrompt(out.Snap("write?")), "WRITE sector 2?");
    const auto& second = out.Snap("second");
    EXPECT_EQ(ChoicePrompt(second), "Replace abc with xyz?");
    // The sector is written and redrawn before the next hit is offered, so the dump already shows
    // the new text at byte 10.
    EXPECT_EQ(second.Text(3, CharColOf(10), 3), "xyz");
    EXPECT_EQ(PaintedBytes(second), (std::vector<int>{100, 101, 102}));   // the earlier hit is repainted plain

    // One sector's hits per F8: the search stopped in sector 2.
    EXPECT_EQ(Status(out.Snap("done")), StatusOf(2, 5));
    // Only the accepted hit differs: the "abc" at byte 100 was declined, and the one in sector 4
    // was not offered.
    std::string expected = image;
    Put(expected, 2, 10, "xyz");
    EXPECT_EQ(dir.Read("T.IMG"), expected);
}

// Three Enters take the text, an empty replacement and the start sector, which leaves the case
// question as the only one. With n the search passes ABC in sector 1 and stops at sector 3; with y
// it stops at sector 1.
TEST(FindTextString, CaseCountsUnlessTheUserSaysOtherwise)
{
    TempDir dir;
    std::string image = Sectors(6);
    Put(image, 1, 0, "ABC");
    Put(image, 3, 7, "abc");
    Put(image, 5, 9, "\x82t\x82");   // été: accented letters compare exactly
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("abc").Keys("Enter Enter Enter n").Snap("exact")
                               .Keys("F8 Enter Enter Enter y").Snap("folded")
                               .Keys("Shift-F8").Snap("repeat folded").Keys("Esc"));
    EXPECT_EQ(Status(out.Snap("exact")), StatusOf(3, 5));
    EXPECT_EQ(Status(out.Snap("folded")), StatusOf(1, 5));
    EXPECT_EQ(Status(out.Snap("repeat folded")), StatusOf(3, 5));
    EXPECT_EQ(PaintedBytes(out.Snap("repeat folded")), (std::vector<int>{7, 8, 9}));
}

// Typed characters outside ASCII enter as their code page 437 bytes and are searched for as such.
TEST(FindTextString, ACharacterOfCodePage437IsSearchedForAsItsByte)
{
    TempDir dir;
    std::string image = Sectors(4);
    // The t ends the hex escape. A letter from a to f, or a digit, in its place would be read as
    // part of the escape and change the byte.
    Put(image, 2, 9, "\x90t\x90");   // ÉtÉ: no match for été, even ignoring case
    Put(image, 3, 9, "\x82t\x82");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("\x82t\x82").Keys("Enter Enter Enter y").Snap("found").Keys("Esc"));
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(3, 3));
    EXPECT_EQ(PaintedBytes(out.Snap("found")), (std::vector<int>{9, 10, 11}));
}

// After the refusal any key returns to the replacement field with "ab" still in it. Ctrl-E empties
// that field, so the following Enter gives no replacement and the search goes ahead.
TEST(FindTextString, AShorterReplacementIsRefusedWithTheErrorBox)
{
    TempDir dir;
    std::string image = Sectors(4);
    Put(image, 1, 0, "abc");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("abc").Keys("Enter").Type("ab").Keys("Enter").Snap("error")
                               .Keys("x").Snap("again").Keys("Ctrl-E Enter Enter n").Snap("plain search")
                               .Keys("Esc"),
                           NoConfirm);
    const auto& e = out.Snap("error");
    EXPECT_NE(e.Row(14).find("[ Replace Text Error ]"), std::string::npos);
    EXPECT_EQ(e.Text(15, 42, 22), "The length of the find");
    EXPECT_EQ(e.Text(16, 42, 22), "string and the replace");
    EXPECT_EQ(e.Text(17, 42, 24), "string must be the same!");
    EXPECT_EQ(e.Attr(15, 42), EVEN);
    // "The length of the " takes 18 cells from column 42, which puts "find" at column 60; "string
    // and the " takes 15, which puts "replace" at column 57.
    EXPECT_EQ(e.Attr(15, 60), HEADING);   // "find" stands out
    EXPECT_EQ(e.Attr(16, 57), HEADING);   // so does "replace"
    EXPECT_EQ(e.Text(18, 46, 15), " Press any key ");
    EXPECT_EQ(e.Attr(18, 46), HEADING | 0x80);   // blinking on the bottom frame
    // Two opposite corners fix the size of the box: rows 14 to 18, columns 40 to 67.
    EXPECT_EQ(e.Char(14, 40), 0xD5);
    EXPECT_EQ(e.Char(18, 67), 0xBE);
    // The list covers the whole run. "ab" leaves one of the three cells free, so the beep of a
    // full field is not in it.
    EXPECT_EQ(out.tones, (std::vector<Tone>{{1500, 100}, {1500, 100}, {1500, 100}}));
    const auto& a = out.Snap("again");
    EXPECT_EQ(a.Text(13, 32, 2), "ab");      // the replacement is asked for again
    EXPECT_EQ(a.Attr(13, 32), FIELD);
    EXPECT_EQ(a.Row(14).find("Replace Text Error"), std::string::npos);
    // An empty replacement is a plain search.
    EXPECT_EQ(Status(out.Snap("plain search")), StatusOf(1, 3));
    EXPECT_EQ(ChoicePrompt(out.Snap("plain search")), "");
}

// The last search kind must be set to Text in the setup, because F8 clears its find field after a
// search of the other kind. Typing "hi" replaces the proposed "hello", and the two-cell
// replacement field then keeps only "he".
TEST(FindTextString, AnEarlierReplacementIsCutToTheLengthOfTheNewText)
{
    TempDir dir;
    auto out = RunSearches(dir.Write("T.IMG", Sectors(4)),
                           Script().Keys("F8").Snap("before").Type("hi").Keys("Enter").Snap("cut").Keys("Esc Esc"),
                           [] {
                               edit::search.replaceText = "hello";
                               edit::search.searchPattern = "hello";
                               shell::editor.lastSearchKind = shell::SearchKind::Text;
                           });
    EXPECT_EQ(out.Snap("before").Text(13, 32, 5), "hello");
    const auto& c = out.Snap("cut");
    EXPECT_EQ(c.Text(13, 32, 5), "he   ");
    EXPECT_EQ(c.Attr(13, 33), FIELD);
    EXPECT_EQ(c.Attr(13, 34), DIALOG);   // the rest of the old value blanked in the dialog colour
}

// The write question is left switched on here, so the run also shows that a global replacement
// goes past it. The last two y answer the case and global questions; the first of them is what
// lets CAT in sector 9 count as a hit.
TEST(FindTextString, AGlobalReplacementAsksNothingAndEndsOnTheLastSector)
{
    TempDir dir;
    std::string image = Sectors(12, '.');
    Put(image, 3, 0, "cat");
    // Bytes 509 to 511: the hit ends exactly with its sector and must still be replaced.
    Put(image, 3, 509, "cat");
    Put(image, 9, 200, "CAT");
    Put(image, 10, 510, "ca");   // runs on into sector 11: not a hit
    Put(image, 11, 0, "t");
    const std::string path = dir.Write("T.IMG", image);
    auto out = RunSearches(path, Script().Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter y y")
                                     .Snap("done").Keys("F3 F4").Snap("edit write").Keys("c Esc Esc"));
    const auto& d = out.Snap("done");
    EXPECT_EQ(Status(d), StatusOf(11, 11));
    EXPECT_EQ(d.Text(3, CharColOf(0), 1), "t");   // the dump shows the last sector
    EXPECT_EQ(PaintedBytes(d), std::vector<int>{});
    EXPECT_EQ(out.tones, (std::vector<Tone>{{1000, 10}}));   // only the full replacement field's beep
    std::string expected = image;
    Put(expected, 3, 0, "dog");
    Put(expected, 3, 509, "dog");
    Put(expected, 9, 200, "dog");
    // The file is read after the whole script, so this also shows that c at the write question for
    // sector 11 wrote nothing.
    EXPECT_EQ(dir.Read("T.IMG"), expected);
    // The write question is back for the next write.
    EXPECT_EQ(ChoicePrompt(out.Snap("edit write")), "WRITE sector 11?");
}

// One hit lies well before the point where the key arrives and one well after it, so the file
// shows that work already done stays written and that the rest is left alone.
TEST(FindTextString, AKeyStopsAGlobalReplacementAfterAHitWithoutAMessage)
{
    TempDir dir;
    std::string image = Sectors(300, '.');
    Put(image, 3, 0, "cat");
    Put(image, 280, 0, "cat");
    const std::string path = dir.Write("T.IMG", image);
    auto out = RunSearches(path, Script().Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y")
                                     .AfterPolls(100 * 513 + 256).Keys("x").Snap("stopped").Keys("Esc"),
                           NoConfirm);
    const auto& s = out.Snap("stopped");
    EXPECT_EQ(s.Row(12).find("ABORTED"), std::string::npos);
    EXPECT_EQ(Status(s), StatusOf(100, 299));   // the sector being scanned when the key came
    EXPECT_EQ(out.tones, (std::vector<Tone>{{1000, 10}}));   // only the full replacement field's beep
    EXPECT_EQ(SectorOf(dir.Read("T.IMG"), 3).substr(0, 3), "dog");
    EXPECT_EQ(SectorOf(dir.Read("T.IMG"), 280).substr(0, 3), "cat");
}

// At a hit, c and Esc only decline that hit; neither ends the search. The y for the third is
// written without a question because of NoConfirm.
TEST(FindTextString, CancelOnTheFirstOfThreeHitsStillOffersTheOthers)
{
    TempDir dir;
    std::string image = Sectors(4, '-');
    Put(image, 2, 0, "cat");
    Put(image, 2, 50, "cat");
    Put(image, 2, 400, "cat");
    Put(image, 3, 0, "cat");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n n")
                               .Snap("first").Keys("c").Snap("second").Keys("Esc").Snap("third").Keys("y")
                               .Snap("done").Keys("Shift-F8").Snap("next sector").Keys("n Esc"),
                           NoConfirm);
    EXPECT_EQ(PaintedBytes(out.Snap("first")), (std::vector<int>{0, 1, 2}));
    // Nothing was written in between, so the sector is not redrawn and the declined hits keep
    // their colour; the painted bytes add up from one offer to the next.
    EXPECT_EQ(PaintedBytes(out.Snap("second")), (std::vector<int>{0, 1, 2, 50, 51, 52}));
    EXPECT_EQ(PaintedBytes(out.Snap("third")), (std::vector<int>{0, 1, 2, 50, 51, 52, 400, 401, 402}));
    EXPECT_EQ(Status(out.Snap("done")), StatusOf(2, 3));
    // Shift-F8 offers the hit of the next sector with the same replacement.
    EXPECT_EQ(ChoicePrompt(out.Snap("next sector")), "Replace cat with dog?");
    EXPECT_EQ(Status(out.Snap("next sector")), StatusOf(3, 3));
    std::string expected = image;
    Put(expected, 2, 400, "dog");
    EXPECT_EQ(dir.Read("T.IMG"), expected);
}

// The global choice must not last into the next F8. Ctrl-E clears the replacement proposed from
// the first search, which makes the second a plain one; it must stop at sector 2, where "cat" has
// just become "dog", and not run on to sector 7.
TEST(FindTextString, AfterAGlobalReplacementAPlainSearchStopsAtTheFirstHit)
{
    TempDir dir;
    std::string image = Sectors(8);
    Put(image, 2, 0, "cat");
    Put(image, 5, 0, "cat");
    Put(image, 6, 0, "dog");
    const std::string path = dir.Write("T.IMG", image);
    auto out = RunSearches(path, Script().Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y")
                                     .Snap("global").Keys("F8").Type("dog").Keys("Enter Ctrl-E Enter Enter n")
                                     .Snap("plain").Keys("Esc"),
                           NoConfirm);
    EXPECT_EQ(Status(out.Snap("global")), StatusOf(7, 7));
    EXPECT_EQ(Status(out.Snap("plain")), StatusOf(2, 7));
    EXPECT_EQ(PaintedBytes(out.Snap("plain")), (std::vector<int>{0, 1, 2}));
}

// Each kind of search starts with its field empty after the other kind; after its own kind it
// proposes what was searched for.
TEST(FindTextString, EachSearchClearsItsFieldAfterTheOtherKind)
{
    TempDir dir;
    std::string image = Sectors(4);
    Put(image, 1, 0, "AB");
    auto out = RunSearches(dir.Write("T.IMG", image),
                           Script().Keys("F8").Type("AB").Keys("Enter Enter Enter n").Snap("text")
                               .Keys("F8").Snap("F8 after F8").Keys("Esc F6").Snap("F6 after F8")
                               .Type("41").Keys("Enter Enter").Snap("hex").Keys("F6").Snap("F6 after F6")
                               .Keys("Esc F8").Snap("F8 after F6").Keys("Esc Esc"));
    // The third cell is compared as well, to show that nothing follows the two characters.
    EXPECT_EQ(out.Snap("F8 after F8").Text(12, 32, 3), "AB ");
    EXPECT_EQ(out.Snap("F6 after F8").Text(14, 12, 3), "   ");
    EXPECT_EQ(out.Snap("F6 after F6").Text(14, 12, 3), "41 ");
    EXPECT_EQ(out.Snap("F8 after F6").Text(12, 32, 3), "   ");
    EXPECT_EQ(out.Snap("F8 after F6").Text(12, 12, 22), "Enter text to find:   ");
}

// Esc at any of the three fields ends F8 with nothing changed: Shift-F8 still repeats the last
// search as it was.
TEST(FindTextString, EscAtAnyFieldLeavesTheLastSearchAsItWas)
{
    const std::vector<Script> cancels = {
        Script().Keys("F8").Type("cow").Keys("Esc"),
        Script().Keys("F8").Type("cow").Keys("Enter").Type("pig").Keys("Esc"),
        Script().Keys("F8").Type("cow").Keys("Enter").Type("pig").Keys("Enter").Type("7").Keys("Esc"),
    };
    for (size_t field = 0; field < cancels.size(); ++field) {
        SCOPED_TRACE("Esc at field " + std::to_string(field + 1));
        TempDir dir;
        std::string image = Sectors(8, '-');
        Put(image, 2, 0, "cat");
        Put(image, 5, 0, "cat");
        // The telltale for a cancelled search that took effect: Shift-F8 would then stop here at
        // "cow" and not at the "cat" in sector 5.
        Put(image, 6, 0, "cow");
        const std::string path = dir.Write("T.IMG", image);
        Script script = Script().Keys("F8").Type("cat").Keys("Enter Enter Enter n").Snap("first");
        // The cancelled dialog is spliced in between the first search and its repeat, so all three
        // cases share the same start and the same checks.
        script.events.insert(script.events.end(), cancels[field].events.begin(), cancels[field].events.end());
        script.Snap("cancelled").Keys("Shift-F8").Snap("repeat").Keys("Esc");
        auto out = RunSearches(path, script);
        EXPECT_EQ(Status(out.Snap("first")), StatusOf(2, 7));
        EXPECT_EQ(Status(out.Snap("cancelled")), StatusOf(2, 7));
        EXPECT_EQ(Status(out.Snap("repeat")), StatusOf(5, 7));
        // No question at the hit means that the cancelled "pig" did not become a replacement.
        EXPECT_EQ(ChoicePrompt(out.Snap("repeat")), "");
        EXPECT_EQ(dir.Read("T.IMG"), image);
    }
}

// Two PgDn make sector 2 the one on display, and the search is told to start at 4. Coming back to
// 2 shows that the place is remembered from before F8 and not taken from the start field.
TEST(FindTextString, NothingFoundReturnsToTheStartingSector)
{
    TempDir dir;
    auto out = RunSearches(dir.Write("T.IMG", Sectors(8)),
                           Script().Keys("PgDn PgDn F8").Type("zebra").Keys("Enter Enter").Type("4")
                               .Keys("Enter y").Snap("message").Keys("x").Snap("back").Keys("Esc"));
    const auto& m = out.Snap("message");
    EXPECT_EQ(m.Text(12, 40 - 15, 31), NOT_FOUND);
    EXPECT_EQ(Status(out.Snap("back")), StatusOf(2, 7));
}

// F8 against a plain scan, with each search kernel of this processor: random texts of a few
// letters in random bytes, case ignored or not, from a typed start sector; half the files end in
// a short sector. The search stops at the sector a plain scan names, with every hit painted.
TEST(FindTextString, AgreesWithAPlainScan)
{
    const std::string letters = "aAbB";
    TempDir dir;
    for (const std::string& kernel : SearchKernels()) {
        // Seeded anew for each kernel, so all of them search the same twelve files. The
        // generator's sequence is fixed by the C++ standard, and plain % keeps the values the same
        // with every library.
        std::mt19937 random(1312);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(kernel + " round " + std::to_string(round));
            const int sectors = 1 + static_cast<int>(random() % 40);
            std::string image = Sectors(sectors);
            // The filler is 30h to 3Fh, digits and punctuation, so a hit can come only from the
            // letters planted below.
            for (char& c : image) c = static_cast<char>(0x30 + random() % 16);
            for (int i = 0, plants = 1 + static_cast<int>(random() % 12); i < plants; ++i) {
                const size_t at = random() % image.size();
                // A plant may start at any byte, so it can straddle two sectors; near the end of
                // the image it is cut short.
                for (size_t k = at; k < std::min(image.size(), at + 6); ++k) image[k] = letters[random() % letters.size()];
            }
            // Cuts 1 to 511 bytes, so the last sector keeps at least one byte and the number of
            // sectors stays valid for the checks below.
            if (random() % 2 == 0) image.resize(image.size() - 1 - random() % 511);
            std::string text;
            for (size_t k = 0, n = 1 + random() % 3; k < n; ++k) text += letters[random() % letters.size()];
            const bool ignoreCase = random() % 2 == 0;
            const int start = static_cast<int>(random() % static_cast<unsigned>(sectors));
            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_KERNEL", kernel}};
            auto out = RunSearches(dir.Write("T.IMG", image),
                                   Script().Keys("F8").Type(text).Keys("Enter Enter").Type(std::to_string(start))
                                       .Keys("Enter").Keys(ignoreCase ? "y" : "n").Snap("after").Keys("x Esc"),
                                   {}, options);
            const PlainResult expected = PlainScan(image, start, text, ignoreCase);
            const auto& a = out.Snap("after");
            // A negative sector is the plain scan's sign for no hit from the start sector on.
            if (expected.sector < 0) {
                EXPECT_EQ(a.Text(12, 40 - 15, 31), NOT_FOUND);
            } else {
                EXPECT_EQ(Status(a), StatusOf(expected.sector, sectors - 1));
                EXPECT_EQ(WronglyPainted(a, HitBytes(expected.hits, text.size())), std::vector<int>{});
            }
        }
    }
}

}  // namespace
