// The file picker as a user meets it: its boxes, the sorted list, paging through it, choosing a
// file, entering directories and switching drives, the mouse, and the directories it must
// survive (empty, unreadable, huge, oddly named). Every run also checks that the current drive
// and directories are as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <cerrno>
#include <cstdio>

#include "picker/picker_fixture.h"
#include "platform/dos_fixture.h"

namespace {

using harness::RunOptions;
using harness::Script;
using harness::TempDir;
using pickertest::Dir;
using pickertest::HighlightedLine;
using pickertest::In;
using pickertest::Line;
using pickertest::ListLines;
using pickertest::MakeDir;
using pickertest::MakeFile;
using pickertest::OnDriveC;
using pickertest::Pick;
using pickertest::Shown;
using pickertest::WithDrive;
using Lines = std::vector<std::string>;

// ---- the boxes

TEST(PickerBoxes, HelpAndListBoxesLieWhereTheirCornerPutsThem)
{
    // The corners follow from the widths: the list box is 21 columns wide and the help box 20,
    // with one blank column between them. From left 45 the help box starts at 45 - 21 = 24. From
    // left 10 it would not fit there, so it starts at 10 + 22 = 32. The smallest left that still
    // has room is 23, which puts the help box at column 2.
    const struct {
        int top, left;
        int helpLeft, listTop, listLeft;   // the help box's left column, the list box's corner
    } cases[] = {
        {4, 45, 24, 4, 45},     // the title prompt's place: help at 24-43, list at 45-65
        {2, 10, 32, 2, 10},     // a list box left of column 23 has its help box on its right
        {4, 23, 2, 4, 23},
        {24, 70, 37, 19, 58},   // limited to top 19 and left 58
    };
    // The directory stays empty, so ".." is the one entry and the current line is known to be the
    // first.
    TempDir dir;
    for (const auto& c : cases) {
        auto run = Pick("*.*", Script().Snap("open").Keys("Esc"), In(dir.Path()), c.top, c.left);
        const auto& s = run.out.Snap("open");
        const int h = c.helpLeft, t = c.listTop, l = c.listLeft;
        // The bottom row does not depend on the corner: a higher top makes a longer list. Top 4
        // gives 18 lines and the limit of 19 gives 3.
        const int bottom = 23;
        EXPECT_EQ(s.Text(14, h, 20), "\xD5\xCD\xCD\xCD\xCD\xCD[ Help ]\xCD\xCD\xCD\xCD\xCD\xB8") << c.left;
        // The literal is split after \xB3 because a hex escape takes in every hex digit that
        // follows it, and the C of "C/R" is one. The same holds for "Ctrl" and "ESC" below.
        EXPECT_EQ(s.Text(15, h, 20), "\xB3" "C/R Select a file \xB3") << c.left;
        EXPECT_EQ(s.Text(16, h, 20), "\xB3    or directory  \xB3") << c.left;
        EXPECT_EQ(s.Text(17, h, 20), "\xC3" + std::string(18, '\xC4') + "\xB4") << c.left;
        EXPECT_EQ(s.Text(18, h, 20), "\xB3" "Ctrl+[L] Switch to\xB3") << c.left;
        EXPECT_EQ(s.Text(19, h, 20), "\xB3        drive [L]:\xB3") << c.left;
        EXPECT_EQ(s.Text(20, h, 20), "\xC3" + std::string(18, '\xC4') + "\xB4") << c.left;
        EXPECT_EQ(s.Text(21, h, 20), "\xB3" "ESC Exit directory\xB3") << c.left;
        EXPECT_EQ(s.Text(22, h, 20), "\xD4" + std::string(18, '\xCD') + "\xBE") << c.left;
        // The key names stand in the highlight and the text after them in the help colour. The
        // fourth cell is read as well, so a highlight one cell too long fails. "C/R" and "ESC"
        // take three cells, "Ctrl+[L]" eight.
        EXPECT_EQ(harness::Attrs(s, 15, h + 1, 4), (std::vector<uint8_t>{0x70, 0x70, 0x70, 0x1E})) << c.left;
        EXPECT_EQ(harness::Attrs(s, 18, h + 1, 9), (std::vector<uint8_t>{0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x1E}));
        EXPECT_EQ(harness::Attrs(s, 21, h + 1, 4), (std::vector<uint8_t>{0x70, 0x70, 0x70, 0x1E})) << c.left;

        // The list box: rows top to 23, columns left to left + 20, 22 - top list lines.
        EXPECT_EQ(s.Char(t, l), 0xD5) << c.left;
        EXPECT_EQ(s.Char(t, l + 20), 0xB8) << c.left;
        EXPECT_EQ(s.Char(bottom, l), 0xD4) << c.left;
        EXPECT_EQ(s.Char(bottom, l + 20), 0xBE) << c.left;
        // The frame is checked on row 22 too, the last list line, so a box drawn one row short is
        // noticed.
        EXPECT_EQ(s.Char(bottom - 1, l + 20), 0xB3) << c.left;
        EXPECT_EQ(s.Text(t + 1, l + 3, 14), Dir("..")) << c.left;
        EXPECT_EQ(s.Attr(t + 1, l + 3), 0x70) << c.left;       // the current line
        EXPECT_TRUE(run.placeKept) << run.place;
    }
}

TEST(PickerBoxes, TheTitleIsTheDirectoryAndPatternOrThePatternAloneCutToTheBox)
{
    TempDir dir;
    MakeDir(dir.File("ABCDEFG"));
    MakeDir(dir.File("ABCDEF"));
    // Of the 21 columns the corners take two and the brackets with their blanks four, which leaves
    // 15 for the title. "D:\ABCDEFG\*.TXT" has 3 + 7 + 1 + 5 = 16 characters and loses its
    // directory. With one letter less it fits whole. A pattern of "*.*" is left out after a
    // directory that fits.
    const struct {
        std::string text, title;
    } cases[] = {
        {"D:\\*.*", "D:\\"},
        {"D:\\*.TXT", "D:\\*.TXT"},
        {"D:*.TXT", "D:\\*.TXT"},
        {"D:\\ABCDEFG\\*.TXT", "*.TXT"},                             // 16 characters: the pattern alone
        {"D:\\ABCDEF\\*.TXT", "D:\\ABCDEF\\*.TXT"},                     // 15 fit between the corners
        {"D:\\" + std::string(30, '?') + ".*", std::string(15, '?')},   // too long even alone
    };
    for (const auto& c : cases) {
        auto run = Pick(c.text, Script().Snap("list").Keys("Esc"), WithDrive('D', dir.Path()));
        const std::string top = run.out.Snap("list").Text(4, 45, 21);
        // The title is searched for in the row and not read at a fixed column, because centring
        // moves it with its length.
        EXPECT_NE(top.find("[ " + c.title + " ]"), std::string::npos) << c.text << ": " << top;
        // The longest title with its brackets fills all 19 columns between the corners, so this
        // shows that it does not run over them.
        EXPECT_EQ(top.front(), '\xD5') << c.text;
        EXPECT_EQ(top.back(), '\xB8') << c.text;
    }
}

TEST(PickerBoxes, TheListShowsTheHostDirectoryUnderItsTitleAndTheCounterBelow)
{
    TempDir dir;
    MakeFile(dir.File("A.TXT"));
    auto run = Pick("*.*", Script().Snap("open").Keys("Esc"), In(dir.Path()));
    const auto& s = run.out.Snap("open");
    // A directory name longer than the box gives the title "*.*".
    EXPECT_EQ(s.Text(4, 45, 21), "\xD5\xCD\xCD\xCD\xCD\xCD\xCD[ *.* ]\xCD\xCD\xCD\xCD\xCD\xCD\xB8");
    EXPECT_EQ(s.Attr(4, 54), 0x70);                              // the title in the highlight
    // The counter is the current entry and the number of entries, and ".." counts as one: with
    // A.TXT that makes two.
    EXPECT_EQ(s.Text(23, 45, 21), "\xD4\xCD\xCD\xCD\xCD\xCD\xCD[ 1/2 ]\xCD\xCD\xCD\xCD\xCD\xCD\xBE");
    EXPECT_EQ(Shown(s), (Lines{Dir(".."), Line("A.TXT")}));
    EXPECT_EQ(s.Char(5, 45), 0xB3);                              // two entries: no scroll bar
    // Esc ends the picker with an empty path, even though an entry was highlighted.
    EXPECT_EQ(run.path, "");
}

// ---- the list: directories first, then files, by name without regard to case, twins in byte order

TEST(PickerList, EntriesAreSortedDirectoriesFirstAndHiddenNamesLeftOut)
{
    const struct {
        const char* what;
        std::vector<std::string> dirs, files;
        Lines shown;
    } cases[] = {
        {"directories first", {"SRC", "DOC"}, {"B.TXT", "A.TXT"},
         {Dir(".."), Dir("DOC"), Dir("SRC"), Line("A.TXT"), Line("B.TXT")}},
        {"the blank fill", {}, {"AB.TXT", "A.TXT", "A"}, {Dir(".."), Line("A"), Line("A.TXT"), Line("AB.TXT")}},
        {"case left aside, twins in byte order", {"sub", "Bin", "apps"}, {"b.txt", "B.TXT", "a.txt", "Zeta", "alpha"},
         {Dir(".."), Dir("apps"), Dir("Bin"), Dir("sub"), Line("a.txt"), Line("alpha"), Line("B.TXT"), Line("b.txt"),
          Line("Zeta")}},
        {"a name before its longer forms", {}, {"disk.IMG", "Disk", "DISK.img", "disk_2"},
         {Dir(".."), Line("Disk"), Line("DISK.img"), Line("disk.IMG"), Line("disk_2")}},
        {"the parent first", {"#tmp", "-x", "AAA"}, {}, {Dir(".."), Dir("#tmp"), Dir("-x"), Dir("AAA")}},
        {"hidden names", {".git", "bin"}, {".profile", "x"}, {Dir(".."), Dir("bin"), Line("x")}},
        {"long names", {"averyverylongdirectory"}, {"a very long file name.txt", "exactly14chars"},
         {Dir(".."), Dir("averyverylo~"), Line("a very long f~"), Line("exactly14chars")}},
        {"names cut alike", {}, {"report-2024-final.txt", "report-2024-draft.txt"},
         {Dir(".."), Line("report-2024-d~"), Line("report-2024-f~")}},
        {"directory names cut alike", {"directory-one", "directory-two"}, {},
         {Dir(".."), Dir("directory-o~"), Dir("directory-t~")}},
        {"odd bytes", {}, {"\x01" "ctl\x1b[31m", "caf\xC3\xA9", "\xFF\xFE", "\xE2\x82\xAC", "nb\xC2\xA0sp"},
         {Dir(".."), Line("\x01" "ctl\x1B[31m"), Line("caf\x82"), Line("nb?sp"), Line("?"), Line("??")}},
        // A smiling face is the code page's 01h, below the directories' mark 11h: still a file.
        {"a glyph below the mark", {"zdir"}, {"\xE2\x98\xBA" "smile"}, {Dir(".."), Dir("zdir"), Line("\x01" "smile")}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& d : c.dirs) MakeDir(dir.File(d));
        for (const auto& f : c.files) MakeFile(dir.File(f), f);
        auto run = Pick("*.*", Script().Snap("list").Keys("Esc"), In(dir.Path()));
        EXPECT_EQ(Shown(run.out.Snap("list")), c.shown) << c.what;
        EXPECT_TRUE(run.placeKept) << c.what << ": " << run.place;
    }
}

TEST(PickerList, ARootHasNoParentEntry)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    MakeFile(dir.File("X.IMG"));
    // The temporary directory is the root of D: here. Reached by its host path it would be a
    // directory below C:'s root and would have a ".." line.
    auto run = Pick("D:\\", Script().Snap("list").Keys("Esc"), WithDrive('D', dir.Path()));
    EXPECT_EQ(Shown(run.out.Snap("list")), (Lines{Dir("SUB"), Line("X.IMG")}));
    EXPECT_EQ(run.out.Snap("list").Text(4, 51, 9), "\xCD[ D:\\ ]\xCD");
    EXPECT_TRUE(run.placeKept) << run.place;
}

TEST(PickerList, AnEmptyMatchShowsNoFilesAndOnlyEscLeadsOn)
{
    TempDir dir;
    MakeFile(dir.File("A.TXT"));
    // The pattern filters ".." as well, so the list is truly empty although this directory has a
    // parent. The four keys would move or choose if there were an entry.
    auto run = Pick("*.XYZ", Script().Snap("empty").Keys("Down End PgDn Enter").Snap("after").Keys("Esc"), In(dir.Path()));
    for (const char* snap : {"empty", "after"}) {
        const auto& s = run.out.Snap(snap);
        EXPECT_EQ(ListLines(s)[0], "::  No Files! ") << snap;
        EXPECT_EQ(s.Attr(5, 48), 0x70) << snap;
        // The message takes the place of the first line and is counted by Shown as one line, while
        // the counter stays at 0/0.
        EXPECT_EQ(Shown(s).size(), 1u) << snap;
        EXPECT_EQ(s.Text(23, 45, 21), "\xD4\xCD\xCD\xCD\xCD\xCD\xCD[ 0/0 ]\xCD\xCD\xCD\xCD\xCD\xCD\xBE") << snap;
    }
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.path, "");
}

// ---- paging: 40 entries on 18 lines

struct PageCase {
    // Key names separated by blanks, sent after the list is first drawn; an empty string sends
    // none.
    const char* keys;
    int firstShown;         // the entry on the first line
    int lines;              // lines that hold an entry
    int current;            // the current entry
};

TEST(PickerPaging, KeysMoveThePageAndTheCurrentLine)
{
    // The directory becomes the root of D:, so no ".." line shifts the numbers: entry n is the
    // file Fn. The two digits make byte order the same as number order.
    TempDir dir;
    char name[16];
    for (int i = 1; i <= 40; ++i) {
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        MakeFile(dir.File(name));
    }
    // A page is 18 lines, and paging keeps the line within it. Three Downs and PgDn lead from
    // entry 4 to 22, and PgUp back to 4. Two PgDn show entries 37 to 40, where a line beyond the
    // fourth is pulled up to the last. After End the page is 23 to 40, so PgUp shows 5 to 22 with
    // 22 current. Up and Down scroll by one entry at the edges of the page.
    const PageCase cases[] = {
        {"", 1, 18, 1},
        {"End", 23, 18, 40},
        {"PgDn", 19, 18, 19},
        {"PgDn PgUp", 1, 18, 1},
        {"Down Down Down PgDn PgUp", 1, 18, 4},
        {"Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down", 1, 18, 18},
        {"Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down", 2, 18, 19},
        {"PgDn PgDn", 37, 4, 37},
        {"Down Down Down Down Down PgDn PgDn", 37, 4, 40},   // line 6 of a page of 4: its last line
        {"PgDn PgDn PgDn", 37, 4, 37},                       // nothing follows: nothing changes
        {"End Home", 1, 18, 1},
        {"Up", 1, 18, 1},
        {"End Up", 23, 18, 39},
        {"End Down", 23, 18, 40},
        {"PgDn Up", 18, 18, 18},                             // from line 1 the page moves back
        {"End PgUp", 5, 18, 22},
        {"x F7 Right", 1, 18, 1},                            // other keys do nothing
    };
    for (const PageCase& c : cases) {
        // The Enter after the snapshot returns the current entry, so the highlight, the counter
        // and the path returned are checked against one another.
        auto run = Pick("D:\\", Script().Keys(c.keys).Snap("page").Keys("Enter"), WithDrive('D', dir.Path()));
        const auto& s = run.out.Snap("page");
        const Lines shown = Shown(s);
        // This has to stop the test when it fails, since shown[0] is read next. The same goes for
        // the highlighted line below, which is used as an index less one.
        ASSERT_EQ(static_cast<int>(shown.size()), c.lines) << c.keys;
        std::snprintf(name, sizeof name, "F%02d.DAT", c.firstShown);
        EXPECT_EQ(shown[0], Line(name)) << c.keys;
        std::snprintf(name, sizeof name, "F%02d.DAT", c.current);
        ASSERT_GT(HighlightedLine(s), 0) << c.keys;
        EXPECT_EQ(ListLines(s)[static_cast<size_t>(HighlightedLine(s) - 1)], Line(name)) << c.keys;
        const std::string counter = "[ " + std::to_string(c.current) + "/40 ]";
        EXPECT_NE(s.Text(23, 46, 19).find(counter), std::string::npos) << c.keys << ": " << s.Text(23, 46, 19);
        // The scroll bar over the left frame: arrows on rows 5 and 22, the marker on its track.
        EXPECT_EQ(s.Char(5, 45), 0x1E) << c.keys;
        EXPECT_EQ(s.Char(22, 45), 0x1F) << c.keys;
        // The marker has the 16 rows from 6 to 21, and the division drops the remainder. Entry 1
        // gives 2 * 15 / 40 = 0, row 6; entry 19 gives 20 * 15 / 40 = 7, row 13. Entries 39 and 40
        // both give 15, row 21, because min stops the sum at 40.
        EXPECT_EQ(s.Char(6 + std::min(c.current + 1, 40) * 15 / 40, 45), 0x04) << c.keys;
        // The buffer still holds the name of the current entry from the highlight check above.
        EXPECT_EQ(run.path, "D:\\" + std::string(name)) << c.keys;
        EXPECT_TRUE(run.placeKept) << run.place;
    }
}

// A typed character moves to the next entry whose name starts with it, whatever its case, from
// the top again after the last; nothing moves when no name starts with it.
TEST(PickerPaging, ATypedLetterMovesToTheNextNameStartingWithIt)
{
    TempDir dir;
    MakeDir(dir.File("Alpha"));
    MakeDir(dir.File("beta"));
    for (const char* f : {"apple.txt", "Avocado.bin", "banana", "cherry", "c2", "\xC3\xA9t\xC3\xA9"})
        MakeFile(dir.File(f));
    // 1 ..  2 Alpha  3 beta  4 apple.txt  5 Avocado.bin  6 banana  7 c2  8 cherry  9 été
    const struct {
        const char* keys;
        int position;
    } cases[] = {
        {"a", 2},         {"a a", 4},       {"A a a", 5},   {"a a a a", 2}, {"b", 3},
        {"B b", 6},       {"b b b", 3},     {"c", 7},       {"c C", 8},     {"z", 1},
        {"Down Down Down c", 7},            {"End a", 2},   {"End c", 7},   {".", 1},
        {"Down .", 1},    {"\x82", 9},
    };
    for (const auto& c : cases) {
        auto run = Pick("*.*", Script().Keys(c.keys).Snap("moved").Keys("Esc"), In(dir.Path()));
        const auto& s = run.out.Snap("moved");
        EXPECT_EQ(HighlightedLine(s), c.position) << c.keys;
        EXPECT_NE(s.Row(23).find("[ " + std::to_string(c.position) + "/9 ]"), std::string::npos)
            << c.keys << ": " << s.Row(23);
    }
}

// A name off the page brings its page: near the end the last page, as End shows it.
TEST(PickerPaging, ALetterJumpPagesToTheEntry)
{
    TempDir dir;
    char name[16];
    for (int i = 1; i <= 40; ++i) {
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        MakeFile(dir.File(name));
    }
    MakeFile(dir.File("zz.bin"));
    MakeFile(dir.File("a.bin"));
    // 1 ..  2 a.bin  3 F01.DAT ... 42 F40.DAT  43 zz.bin
    auto run = Pick("*.*", Script().Keys("z").Snap("z").Keys("f").Snap("f").Keys("PgDn f").Snap("next").Keys("Esc"),
                    In(dir.Path()));
    const auto& z = run.out.Snap("z");
    EXPECT_EQ(ListLines(z).front(), Line("F24.DAT"));
    EXPECT_EQ(ListLines(z).back(), Line("zz.bin"));
    EXPECT_EQ(HighlightedLine(z), 18);
    EXPECT_NE(z.Row(23).find("[ 43/43 ]"), std::string::npos) << z.Row(23);
    const auto& f = run.out.Snap("f");
    EXPECT_EQ(ListLines(f).front(), Line("F01.DAT"));
    EXPECT_EQ(HighlightedLine(f), 1);
    EXPECT_NE(f.Row(23).find("[ 3/43 ]"), std::string::npos) << f.Row(23);
    const auto& next = run.out.Snap("next");
    EXPECT_EQ(HighlightedLine(next), 2);
    EXPECT_NE(next.Row(23).find("[ 22/43 ]"), std::string::npos) << next.Row(23);
}

TEST(PickerPaging, EndShowsTheCounterCentredOnTheBottomFrame)
{
    TempDir dir;
    // Numbers from 101 to 140 all have three digits, so their byte order is their number order and
    // the last entry is F140.
    for (int i = 1; i <= 40; ++i) MakeFile(dir.File("F" + std::to_string(100 + i)));
    auto run = Pick("D:\\", Script().Keys("End").Snap("end").Keys("Esc"), WithDrive('D', dir.Path()));
    EXPECT_EQ(run.out.Snap("end").Text(23, 45, 21),
              "\xD4\xCD\xCD\xCD\xCD\xCD[ 40/40 ]\xCD\xCD\xCD\xCD\xCD\xBE");
    EXPECT_EQ(run.out.Snap("end").Char(21, 45), 0x04);   // the marker at the track's end
}

// ---- the starting text and the path returned

TEST(PickerStart, ADirectoryAndPatternStartThereAndTheChosenPathIsWhole)
{
    TempDir dir;
    MakeDir(dir.File("DOCS"));
    MakeFile(dir.File("DOCS/REPORT.TXT"), "report");
    MakeFile(dir.File("DOCS/NOTES.TXT"), "notes");
    MakeFile(dir.File("DOCS/IMAGE.BIN"));
    MakeDir(dir.File("DOCS/OLD"));
    // C: mapped to a directory is that directory; D: the same on another letter.
    for (const char letter : {'C', 'D'}) {
        const std::string drive(1, letter);
        // The pattern applies to directories too: OLD and ".." are missing from the list along
        // with IMAGE.BIN. That leaves two lines, and one Down reaches REPORT.TXT.
        auto run = Pick(drive + ":\\DOCS\\*.TXT", Script().Snap("list").Keys("Down Enter"), WithDrive(letter, dir.Path()));
        const auto& s = run.out.Snap("list");
        EXPECT_EQ(s.Text(4, 47, 17), "[ " + drive + ":\\DOCS\\*.TXT ]");
        EXPECT_EQ(Shown(s), (Lines{Line("NOTES.TXT"), Line("REPORT.TXT")}));
        EXPECT_EQ(run.path, drive + ":\\DOCS\\REPORT.TXT");
        EXPECT_TRUE(run.placeKept) << run.place;
    }
}

TEST(PickerStart, StartingTextsChooseTheDirectoryAndThePattern)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    MakeFile(dir.File("RUN.COM"));
    MakeFile(dir.File("edit.com"));
    MakeFile(dir.File("README"));
    MakeFile(dir.File("SUB/INNER.COM"));
    const struct {
        std::string text;
        Lines shown;
    } cases[] = {
        {"*.COM", {Line("edit.com"), Line("RUN.COM")}},
        {"*.com", {Line("edit.com"), Line("RUN.COM")}},
        {"R*", {Line("README"), Line("RUN.COM")}},
        {"SUB\\", {Dir(".."), Line("INNER.COM")}},
        {"SUB/*.COM", {Line("INNER.COM")}},
        {dir.Path() + "/SUB/", {Dir(".."), Line("INNER.COM")}},
        {"C:*.COM", {Line("edit.com"), Line("RUN.COM")}},   // a drive alone: its current directory
        {"NOWHERE\\*.COM", {Line("edit.com"), Line("RUN.COM")}},   // a start that fails stays here
    };
    for (const auto& c : cases) {
        auto run = Pick(c.text, Script().Snap("list").Keys("Esc"), In(dir.Path()));
        EXPECT_EQ(Shown(run.out.Snap("list")), c.shown) << c.text;
        EXPECT_TRUE(run.placeKept) << c.text << ": " << run.place;
    }
}

// The prompt's text is in the code page: a pattern typed with \x82 (é) finds the names spelled
// with é, and the title shows it as typed.
TEST(PickerStart, APatternTypedWithAnAccentFindsTheNamesItSpells)
{
    TempDir dir;
    MakeFile(dir.File("caf\xC3\xA9.txt"), "accent");
    MakeFile(dir.File("cafe.txt"), "plain");
    auto run = Pick("caf\x82*", Script().Snap("list").Keys("Enter"), In(dir.Path()));
    const auto& s = run.out.Snap("list");
    EXPECT_EQ(Shown(s), (Lines{Line("caf\x82.txt")}));
    EXPECT_EQ(s.Text(4, 51, 9), "[ caf\x82* ]");
    EXPECT_EQ(run.path, OnDriveC(dir.Path()) + "\\caf\xC3\xA9.txt");
}

TEST(PickerStart, EnterGoesIntoDirectoriesAndUpAgain)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    MakeDir(dir.File("SUB/DEEP"));
    MakeFile(dir.File("SUB/DEEP/FILE.BIN"));
    MakeFile(dir.File("TOP.BIN"));
    // Into SUB, into DEEP, up to SUB, into DEEP again, choose FILE.BIN.
    auto run = Pick("*.*",
                    Script().Keys("Down Enter").Snap("sub").Keys("Down Enter").Snap("deep").Keys("Enter").Snap("up")
                        .Keys("Down Enter Down Enter"),
                    In(dir.Path()));
    EXPECT_EQ(Shown(run.out.Snap("sub")), (Lines{Dir(".."), Dir("DEEP")}));
    EXPECT_EQ(Shown(run.out.Snap("deep")), (Lines{Dir(".."), Line("FILE.BIN")}));
    EXPECT_EQ(Shown(run.out.Snap("up")), (Lines{Dir(".."), Dir("DEEP")}));
    // Going up does not return to the directory just left: the first line is current again. The
    // script relies on this, as its next Down has to land on DEEP.
    EXPECT_EQ(HighlightedLine(run.out.Snap("up")), 1);
    EXPECT_EQ(run.path, OnDriveC(dir.Path()) + "\\SUB\\DEEP\\FILE.BIN");
    EXPECT_TRUE(run.placeKept) << run.place;
}

TEST(PickerStart, AReadOnlyDirectoryIsListedAndEnteredAsADirectory)
{
    TempDir dir;
    MakeDir(dir.File("RO"));
    // The file has to be made before the mode changes, since 0555 takes away the right to create
    // names in the directory.
    MakeFile(dir.File("RO/IN.BIN"));
    ASSERT_EQ(::chmod(dir.File("RO").c_str(), 0555), 0);   // attribute 11h: directory, read-only
    auto run = Pick("*.*", Script().Snap("top").Keys("Down Enter").Snap("in").Keys("Down Enter"), In(dir.Path()));
    EXPECT_EQ(Shown(run.out.Snap("top")), (Lines{Dir(".."), Dir("RO")}));
    EXPECT_EQ(Shown(run.out.Snap("in")), (Lines{Dir(".."), Line("IN.BIN")}));
    EXPECT_EQ(run.path, OnDriveC(dir.Path()) + "\\RO\\IN.BIN");
    ::chmod(dir.File("RO").c_str(), 0755);
}

TEST(PickerStart, EscReturnsNothingFromAnyDepth)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    // Esc inside SUB leaves the picker at once and does not go up one level first.
    auto run = Pick("*.*", Script().Keys("Down Enter Esc"), In(dir.Path()));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.path, "");
    EXPECT_TRUE(run.placeKept) << run.place;
    EXPECT_EQ(run.out.final.Text(14, 24, 20), std::string(20, ' '));   // every box closed
    EXPECT_TRUE(run.out.final.CursorVisible());
}

// Names are chosen whole and exactly as the host spells them: a long name, a case twin, odd
// bytes, blanks.
TEST(PickerStart, TheChosenNameIsTheHostsOwn)
{
    // The twins differ only in case and the upper-case one sorts first, so one Down chooses
    // README.TXT and two choose readme.txt. Matching the chosen line to the disk without regard to
    // case could return the wrong twin.
    const struct {
        std::vector<std::string> files;
        const char* keys;
        std::string chosen;
    } cases[] = {
        {{"a very long file name.txt"}, "Down Enter", "a very long file name.txt"},
        {{"README.TXT", "readme.txt"}, "Down Down Enter", "readme.txt"},
        {{"README.TXT", "readme.txt"}, "Down Enter", "README.TXT"},
        {{"\xFF\xFE.bin"}, "Down Enter", "\xFF\xFE.bin"},
        {{" blank "}, "Down Enter", " blank "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files) MakeFile(dir.File(f), f);
        auto run = Pick("*.*", Script().Keys(c.keys), In(dir.Path()));
        EXPECT_EQ(run.path, OnDriveC(dir.Path()) + "\\" + c.chosen);
    }
}

// ---- drives

TEST(PickerDrives, CtrlAndALetterListsThatDrivesRoot)
{
    TempDir dir, d;
    MakeFile(dir.File("HERE.TXT"));
    MakeDir(d.File("DATA"));
    MakeFile(d.File("DATA/X.IMG"), "x");
    // The options are nested: In sets the starting directory and WithDrive adds D: to it. On D:
    // the first Enter goes into DATA, the only entry of the root. There ".." comes first, so one
    // more Down reaches X.IMG.
    auto run = Pick("*.*", Script().Keys("Ctrl-D").Snap("d").Keys("Enter Down Enter"), WithDrive('D', d.Path(), In(dir.Path())));
    const auto& s = run.out.Snap("d");
    EXPECT_EQ(Shown(s), (Lines{Dir("DATA")}));
    EXPECT_EQ(s.Text(4, 51, 9), "\xCD[ D:\\ ]\xCD");
    EXPECT_EQ(run.path, "D:\\DATA\\X.IMG");
    EXPECT_TRUE(run.placeKept) << run.place;
}

TEST(PickerDrives, ADriveThatCannotBeEnteredListsTheStartAgain)
{
    TempDir dir, image;
    MakeDir(dir.File("SUB"));
    MakeFile(dir.File("SUB/IN.TXT"));
    MakeFile(dir.File("HERE.TXT"));
    // Drive A: is mapped to a plain file here and not to a directory, so it has sectors but
    // nothing to list.
    MakeFile(image.File("a.img"), std::string(4096, '\0'));
    const struct {
        const char* keys;
        const char* why;
    } cases[] = {
        {"Ctrl-B", "a drive that does not exist"},
        {"Ctrl-A", "a drive of sectors, without directories"},
        {"Down Enter Ctrl-B", "from a subdirectory: back to where the picker started"},
        {"Ctrl-L", "the last letter"},
    };
    // In the third case the picker stands in SUB when the drive fails. The list has to be that of
    // the start, with SUB in it, and not that of SUB with IN.TXT.
    for (const auto& c : cases) {
        auto run = Pick("*.*", Script().Keys(c.keys).Snap("again").Keys("Esc"),
                        WithDrive('A', image.File("a.img"), In(dir.Path())));
        EXPECT_EQ(Shown(run.out.Snap("again")), (Lines{Dir(".."), Dir("SUB"), Line("HERE.TXT")})) << c.why;
        EXPECT_TRUE(run.placeKept) << c.why << ": " << run.place;
    }
}

// A drive with no disk in it answers through the critical-error routine, as DOS asks it: the
// routine (here one that notes the call and fails it) hears of drive A: not ready.
std::string criticalLog;

TEST(PickerDrives, ADriveWithoutADiskGoesThroughTheCriticalErrorRoutine)
{
    TempDir dir, image;
    MakeFile(dir.File("HERE.TXT"));
    MakeFile(image.File("a.img"), std::string(4096, '\0'));
    // The log lies beside the image and not in the listed directory, where it would turn up as an
    // entry. The name is global because the routine below captures nothing.
    criticalLog = image.File("critical.log");
    auto run = Pick("*.*", Script().Keys("Ctrl-A").Snap("again").Keys("Esc"),
                    WithDrive('A', image.File("a.img"), In(dir.Path())), 4, 45, [] {
                        // Opening A: is made to fail with ENOMEDIUM, the host's error for a drive
                        // without a medium.
                        platform::InjectFault(platform::FaultOp::Open, "A:", -1, ENOMEDIUM, 1);
                        platform::SetCriticalVector([](const platform::CriticalErrorCall& call) {
                            // Appending means that a second call would leave a second line, so the
                            // comparison after the run also proves that the routine was called
                            // exactly once.
                            std::ofstream(criticalLog, std::ios::app)
                                << "drive " << int(call.al) << " code " << (call.di & 0xFF) << "\n";
                            // Fail ends the request with an error, which leads the picker back to
                            // the list of the start.
                            return platform::CriticalAnswer::Fail;
                        });
                    });
    // Drive 0 is A:, and 2 in the low byte of DI is the DOS code for a drive that is not ready.
    EXPECT_EQ(image.Read("critical.log"), "drive 0 code 2\n");
    EXPECT_EQ(Shown(run.out.Snap("again")), (Lines{Dir(".."), Line("HERE.TXT")}));
    EXPECT_TRUE(run.placeKept) << run.place;
}

// ---- the mouse

RunOptions MouseOn(RunOptions options)
{
    // The options come by value, so this changes a copy and can be wrapped around In or WithDrive.
    options.mouse = true;
    return options;
}

TEST(PickerMouse, ClicksOnLinesArrowsTrackEndsHelpKeysAndTheCloseBox)
{
    TempDir dir;
    char name[16];
    for (int i = 1; i <= 40; ++i) {
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        MakeFile(dir.File(name));
    }
    // A key typed at the very moment of a click would be taken instead of the click: the keys
    // after a click come a moment later.
    const struct {
        const char* what;
        Script script;
        std::string path;   // empty: left with nothing
    } cases[] = {
        {"a line, then the same line again", Script().Click(7, 50).Click(7, 50), "F03.DAT"},
        {"a line, then Enter", Script().Click(9, 48).Advance(1).Keys("Enter"), "F05.DAT"},
        {"the last column of a line", Script().Click(9, 62).Advance(1).Keys("Enter"), "F05.DAT"},
        {"beside the line's text", Script().Click(9, 63).Advance(1).Keys("Enter"), "F01.DAT"},
        {"the down arrow", Script().Click(22, 45).Click(22, 45).Advance(1).Keys("Enter"), "F03.DAT"},
        {"the up arrow", Script().Keys("PgDn").Click(5, 45).Advance(1).Keys("Enter"), "F18.DAT"},
        {"the right button on the down arrow", Script().Click(22, 45, 2).Advance(1).Keys("Enter"), "F19.DAT"},
        {"the right button on the up arrow", Script().Keys("End").Click(5, 45, 2).Advance(1).Keys("Enter"), "F22.DAT"},
        {"the end of the track", Script().Click(21, 45).Advance(1).Keys("Enter"), "F40.DAT"},
        {"the start of the track", Script().Keys("End").Click(6, 45).Advance(1).Keys("Enter"), "F01.DAT"},
        {"the help box's C/R", Script().Keys("Down").Click(15, 26), "F02.DAT"},
        {"the help box's ESC", Script().Click(21, 25), ""},
        {"the close box", Script().Click(4, 45), ""},
        {"both buttons", Script().Click(12, 50, 3), ""},
        // A hand presses the buttons of a chord one after the other: the first press alone
        // chooses nothing, not even on the current line (F01.DAT).
        {"both buttons, one after the other", Script().Press(12, 50, 1).Press(12, 50, 3).Release(12, 50), ""},
        {"both buttons on the current line", Script().Press(5, 50, 1).Press(5, 50, 3).Release(5, 50), ""},
        {"the right button first", Script().Press(9, 50, 2).Press(9, 50, 3).Release(9, 50), ""},
    };
    for (const auto& c : cases) {
        auto run = Pick("D:\\", c.script, MouseOn(WithDrive('D', dir.Path())));
        ASSERT_TRUE(run.ended) << c.what;
        EXPECT_EQ(run.path, c.path.empty() ? "" : "D:\\" + c.path) << c.what;
        EXPECT_TRUE(run.placeKept) << c.what << ": " << run.place;
    }
}

TEST(PickerMouse, AHeldArrowRepeatsUntilTheButtonIsLetGo)
{
    TempDir dir;
    for (int i = 1; i <= 40; ++i) MakeFile(dir.File("F" + std::to_string(100 + i)));
    // The single press is held while the clock advances, and any line reached beyond the second
    // comes from repeats. The exact number is not checked, only that it is well above one step.
    auto run = Pick("D:\\", Script().Press(22, 45).Advance(1000).Release(22, 45).Snap("held").Keys("Enter"),
                    MouseOn(WithDrive('D', dir.Path())));
    const int line = HighlightedLine(run.out.Snap("held"));
    EXPECT_GT(line, 3);   // a second of holding moves many lines, not one
    EXPECT_NE(run.path, "D:\\F101");
    EXPECT_TRUE(run.ended);
}

TEST(PickerMouse, TheCloseBoxSitsOnTheListBoxAndTheHotSpotsAreGivenBack)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    // The keys go into SUB and come back through "..", so the second snapshot shows a box whose
    // list has been read anew twice.
    auto run = Pick("*.*", Script().Snap("list").Keys("Down Enter Enter").Snap("again").Keys("Esc"),
                    MouseOn(In(dir.Path())), 4, 45, [] {
                        // This hot spot exists before the picker starts. The picker has to remove
                        // its own at the end without taking this one along.
                        tui::AddHotSpot(1, 1, 1, 1, tui::key::F10, true);
                    });
    // The close box replaces the upper left corner of the frame, which is D5h when there is no
    // mouse.
    EXPECT_EQ(run.out.Snap("list").Char(4, 45), 0xFE);
    EXPECT_EQ(run.out.Snap("again").Char(4, 45), 0xFE);
    EXPECT_EQ(run.hotSpots, "1:324");   // the caller's F10 alone, as before
    EXPECT_TRUE(run.placeKept) << run.place;
}

// ---- directories that fight back

TEST(PickerHostile, AnUnreadableDirectoryIsNotEnteredAndTheStartIsListedAgain)
{
    TempDir dir;
    // The runs below give up root, and the user that is left may not own this directory, so it has
    // to be open to others.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    MakeDir(dir.File("LOCKED"));    // no entry at all
    MakeDir(dir.File("SHUT"));      // may be entered, not read
    // The files are made while the directories are still open; the modes below would refuse them
    // to an ordinary user.
    MakeFile(dir.File("LOCKED/SECRET"));
    MakeFile(dir.File("SHUT/SECRET"));
    MakeFile(dir.File("HERE.TXT"));
    ASSERT_EQ(::chmod(dir.File("LOCKED").c_str(), 0000), 0);
    // In 0311 the execute bits let a user enter, but no read bit is set, so entering works and
    // listing the names fails. With 0000 even entering fails. The two directories therefore test
    // two different points of failure.
    ASSERT_EQ(::chmod(dir.File("SHUT").c_str(), 0311), 0);
    const Lines start = {Dir(".."), Dir("LOCKED"), Dir("SHUT"), Line("HERE.TXT")};
    for (const char* keys : {"Down Enter", "Down Down Enter"}) {
        // Root passes over permission bits, so without the drop both directories would simply be
        // listed.
        auto run = Pick("*.*", Script().Keys(keys).Snap("again").Keys("Esc"), In(dir.Path()), 4, 45,
                        [] { dostest::DropRootInChild(); });
        EXPECT_EQ(Shown(run.out.Snap("again")), start) << keys;
        EXPECT_TRUE(run.placeKept) << keys << ": " << run.place;
    }
    // Started inside the one it may not read: an empty list, and Esc still leads out.
    auto inside = Pick("*.*", Script().Snap("empty").Keys("Enter Down Esc"), In(dir.File("SHUT")), 4, 45,
                       [] { dostest::DropRootInChild(); });
    // Here the start itself cannot be read, so there is no other list to go back to.
    EXPECT_EQ(ListLines(inside.out.Snap("empty"))[0], "::  No Files! ");
    EXPECT_TRUE(inside.ended);
    EXPECT_EQ(inside.path, "");
    EXPECT_TRUE(inside.placeKept) << inside.place;
    ::chmod(dir.File("LOCKED").c_str(), 0755);
    ::chmod(dir.File("SHUT").c_str(), 0755);
}

// A directory in memory where the machine has one: making 100,000 files on a disk costs seconds.
class ScratchDir {
public:
    // When no directory can be made, path_ stays empty; the test has to check Path() before it
    // uses it.
    ScratchDir()
    {
        std::string pattern = (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                                          : std::filesystem::temp_directory_path().string()) +
                              "/quibex-picker-XXXXXX";
        // mkdtemp writes the final name over the six X's in place, so the string is copied to
        // path_ after the call has succeeded.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        // The form with an error code does not throw, which matters in a destructor: an exception
        // leaving it would end the program. An empty path means that nothing was made and nothing
        // is removed.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(PickerHostile, ADirectoryOfAHundredThousandEntriesListsAndPages)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    char name[32];
    // Six digits with leading zeros keep byte order equal to number order, so the first and the
    // last entry are known.
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(name, sizeof name, "/E%06d", i);
        // Each descriptor is closed before the next file is made, as this many open at once would
        // pass the usual limit of a process.
        const int fd = ::open((dir.Path() + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto run = Pick("D:\\", Script().Snap("first").Keys("End").Snap("end").Keys("Enter"), WithDrive('D', dir.Path()));
    const auto& first = run.out.Snap("first");
    EXPECT_EQ(ListLines(first)[0], Line("E000000"));
    // The counter takes 12 of the 19 columns between the corners. The 7 left over cannot be
    // halved, and the odd one goes to the right: 3 before and 4 after.
    EXPECT_EQ(first.Text(23, 45, 21), "\xD4\xCD\xCD\xCD[ 1/100000 ]\xCD\xCD\xCD\xCD\xBE");
    const auto& end = run.out.Snap("end");
    // Index 17 is the eighteenth and last line, where End puts the last entry.
    EXPECT_EQ(ListLines(end)[17], Line("E099999"));
    // Too long for the frame with its edges: the counter keeps the corners.
    EXPECT_EQ(end.Text(23, 45, 21), "\xD4\xCD[ 100000/100000 ]\xCD\xBE");
    EXPECT_EQ(run.path, "D:\\E099999");
}

TEST(PickerHostile, AHeapTooSmallForTheWholeListListsWhatFits)
{
    TempDir dir;
    // Starting at 10000 gives every name five digits, so F10000 is first in byte order.
    for (int i = 0; i < 2000; ++i) MakeFile(dir.File("F" + std::to_string(10000 + i)));
    RunOptions options = WithDrive('D', dir.Path());
    // The limit is 64 KiB for 2000 entries, about 32 bytes for each, which is too little for the
    // whole list.
    options.heapLimit = 64 * 1024;
    auto run = Pick("D:\\", Script().Snap("list").Keys("End").Snap("end").Keys("Esc"), options);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.out.exitCode, 0);
    EXPECT_EQ(ListLines(run.out.Snap("list"))[0], Line("F10000"));
    const std::string counter = run.out.Snap("end").Text(23, 46, 19);
    // After End the counter shows the number of entries kept, on both sides of the slash. How many
    // fit is not fixed here, only that it is not the full 2000 and that a counter is still drawn.
    EXPECT_EQ(counter.find("/2000 ]"), std::string::npos) << counter;   // not all of them
    EXPECT_NE(counter.find("[ "), std::string::npos) << counter;
}

}  // namespace

namespace {

// Starting texts of random bytes, rich in separators and wildcards: every one is listed or
// refused without a crash, and each run leaves the drive and directories as they were.
TEST(PickerFuzz, RandomStartingTextsNeverBreakThePicker)
{
    TempDir dir, d;
    MakeDir(dir.File("SUB"));
    MakeFile(dir.File("A.TXT"));
    MakeFile(d.File("B.TXT"));
    constexpr int RUNS = 300;
    static const char alphabet[] = ":\\/*?.ACDSUBTXacd \x01\xFF\x82";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The product wraps at 32 bits, which unsigned arithmetic allows. The low bits of such a
    // generator repeat after a few steps, so its users shift them away and take the high half.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::string> texts;
    for (int i = 0; i < RUNS; ++i) {
        std::string t;
        // The remainder is 0 to 23, so a text has 1 to 24 characters and is not empty.
        const int length = 1 + static_cast<int>((next() >> 16) % 24);
        // One is taken from the size because it counts the zero at the end of the literal, which
        // would otherwise get into the texts.
        for (int k = 0; k < length; ++k) t += alphabet[(next() >> 16) % (sizeof alphabet - 1)];
        texts.push_back(t);
    }
    Script script;
    // What Enter does depends on the text: it may choose a file, go into a directory or find
    // nothing to choose. The Esc keys after it end the picker when it is still open.
    for (int i = 0; i < RUNS; ++i) script.Keys("End Up Enter Esc Esc").Advance(1);   // no flood of the key buffer
    harness::TempDir report;
    // All the texts go through one run of the scenario, so anything one call of the picker leaves
    // behind is met by the next.
    auto out = harness::RunScenario(
        script,
        [&]() -> int {
            harness::StartEditor();
            tui::InitConsole();
            int kept = 0;
            for (const std::string& t : texts) {
                const std::string before = pickertest::DosPlace();
                (void)picker::RunFilePicker(4, 45, t, pickertest::BOX);
                // The place is compared after each text and not once at the end, so a change that
                // a later text happens to undo still counts.
                if (pickertest::DosPlace() == before) ++kept;
            }
            // The result leaves the scenario as its exit code, and one text that moved the drive
            // or a directory is enough to make it 1.
            return kept == RUNS ? 0 : 1;
        },
        WithDrive('D', d.Path(), In(dir.Path())));
    EXPECT_EQ(out.exitCode, 0);
    // A run ended by a signal is a crash; the check tells it apart from a place that was not kept.
    EXPECT_EQ(out.signal, 0);
}

}  // namespace
