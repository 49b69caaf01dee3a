// The read-mode loop: paging by keys, scroll bar and key bar, quitting, selecting a new target.
#include <gtest/gtest.h>

#include "harness/program.h"
#include "shell/shell.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

// Reads the sector counter from the status line: 28 characters from column 27 of row 2. Both
// numbers are right-aligned in nine columns, so the expected strings need their exact blanks. The
// second number is the last sector, not the count: a file of 5 * 512 bytes shows 4.
std::string StatusNumbers(const harness::Screen& s) { return s.Text(2, 27, 28); }

TEST(ReadMode, PagingKeysMoveBetweenSectors)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(5 * 512));
    // Each group of keys is one walk. PgDn goes from 0 to 1, then Down, Right and Tab each add one
    // to reach 4. A further PgDn must stay on 4, and the four backward keys pressed on sector 0
    // must stay there, so neither end wraps round.
    auto out = RunQuibex({file}, Script()
                                     .Keys("PgDn").Snap("1")
                                     .Keys("Down Right Tab").Snap("4")
                                     .Keys("PgDn").Snap("still 4")
                                     .Keys("Home").Snap("0")
                                     .Keys("PgUp Up Left Shift-Tab").Snap("still 0")
                                     .Keys("End").Snap("end")
                                     .Keys("Shift-Tab").Snap("3")
                                     .Keys("F9").Keys("y"));
    EXPECT_EQ(StatusNumbers(out.Snap("1")), "Sector:        1 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("4")), "Sector:        4 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("still 4")), "Sector:        4 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("0")), "Sector:        0 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("still 0")), "Sector:        0 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("end")), "Sector:        4 of        4");
    EXPECT_EQ(StatusNumbers(out.Snap("3")), "Sector:        3 of        4");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ReadMode, TheQuitQuestionAndItsCancel)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(3 * 512));
    // After the cancel the program is on sector 1. Enter has to be ignored, so that the Up after
    // it lands on 0; an Enter that paged forward would leave 1. The last answer is a capital Y,
    // where the other tests type a small one.
    auto out = RunQuibex({file}, Script().Keys("PgDn").Snap("before").Keys("Esc").Snap("question")
                                     .Keys("c").Snap("cancelled").Keys("Enter Up").Snap("enter ignored")
                                     .Keys("Esc Y"));
    const auto& q = out.Snap("question");
    EXPECT_EQ(q.Text(9, 30, 20), "[ Quit Quibex Now? ]");
    EXPECT_EQ(q.Text(12, 33, 3), "Yes");
    EXPECT_EQ(q.Text(12, 41, 6), "Cancel");
    // Compares whole screens, so the question box has to put back every cell it covered.
    EXPECT_EQ(out.Snap("cancelled").cells, out.Snap("before").cells);
    EXPECT_EQ(StatusNumbers(out.Snap("enter ignored")), "Sector:        0 of        2");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ReadMode, ExitWithoutConfirmationQuitsAtOnce)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    // The flag is set after StartEditor and before the loop that reads the keys. The script holds
    // a single Esc and no answer, so the program has to end on that key alone.
    auto out = harness::RunScenario(Script().Keys("Esc"), [file]() -> int {
        shell::StartEditor({file});
        shell::editor.exitWithoutConfirm = true;
        shell::RunReadMode();
    });
    EXPECT_EQ(out.exitCode, 0);
    // Row 12 is where the quit question shows its Yes and Cancel buttons; blank, it shows that no
    // box was left there.
    EXPECT_EQ(out.final.Row(12), std::string(80, ' '));
}

TEST(ReadMode, F5ClosesThePreviousFileAndOpensTheNext)
{
    TempDir dir;
    const std::string first = dir.Write("ONE.BIN", harness::Bytes(512, 0x11));
    const std::string second = dir.Write("TWO.BIN", harness::Bytes(1024, 0x22));
    auto out = harness::RunScenario(Script().Keys("F5").Snap("prompt").Keys("Ctrl-E").Type(second)
                                        .Keys("Enter"),
                                    [first]() -> int {
                                        shell::StartEditor({first});
                                        shell::NewTarget();
                                        // Only the second file is open now.
                                        int open = 0;
                                        // Counts the open files by asking for the size of each
                                        // handle from 0 to 39; a closed handle gives an error and
                                        // is not counted. The count becomes the exit code, so the
                                        // 1 expected below means one open file, and a first file
                                        // left open would make it 2.
                                        for (platform::FileHandle h = 0; h < 40; ++h) {
                                            int64_t size = 0;
                                            if (platform::FileSize(h, size) == platform::DosError::None) ++open;
                                        }
                                        return open;
                                    });
    EXPECT_EQ(out.final.Text(3, 7, 4), "2222");
    EXPECT_EQ(StatusNumbers(out.final), "Sector:        0 of        1");
    EXPECT_EQ(out.exitCode, 1);
}

TEST(KeyBar, ClicksGiveFunctionKeysByColumnAndButtons)
{
    // The buttons are a bit mask: 1 is left, 2 is right, 3 is both. The column picks the label and
    // the mask its form: column 61 gives 322 for the left button and 347 for the right. Masks 4
    // and 5 give the plain 322 too. Columns between the labels or outside them, such as 11, 60, 1
    // and 78, give 0, which is no key.
    const struct {
        int column;
        uint16_t buttons;
        tui::KeyCode key;
    } cases[] = {
        {4, 1, 315},  {10, 1, 315}, {11, 1, 0},   {12, 1, 316}, {21, 1, 317}, {35, 1, 318},
        {37, 1, 319}, {44, 2, 345}, {61, 2, 347}, {52, 3, 366}, {70, 1, 324}, {77, 1, 324},
        {78, 1, 0},   {60, 1, 0},   {1, 1, 0},    {61, 4, 322}, {61, 5, 322},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::KeyBarKey(c.column, c.buttons), c.key) << c.column << " " << c.buttons;
}

TEST(KeyBar, ARightClickOnF5IsNothingAndALeftClickSelectsAnew)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(2048));
    RunOptions mouse;
    mouse.mouse = true;
    // Column 11 is a gap between two labels, and the right button on F5 gives a key without a
    // command. Both must leave each cell of the screen as it was.
    auto out = RunQuibex({file}, Script().Snap("main").Click(25, 11).Snap("gap").Click(25, 40, 2).Snap("shift-f5")
                                     .Click(1, 1).Snap("quit?").Keys("y"),
                         mouse);
    EXPECT_EQ(out.Snap("main").Char(1, 1), 0xFE);        // the close box
    EXPECT_EQ(out.Snap("gap").cells, out.Snap("main").cells);
    EXPECT_EQ(out.Snap("shift-f5").cells, out.Snap("main").cells);
    EXPECT_NE(out.Snap("quit?").Row(9).find("Quit Quibex Now?"), std::string::npos);
    EXPECT_EQ(out.exitCode, 0);
}

// Both buttons on a label are its Alt form also when they go down one after the other, as a hand
// presses them: the F7 label gives Alt-F7, the international characters.
TEST(KeyBar, BothButtonsPressedOneAfterTheOtherGiveTheAltForm)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", std::string("\x41\x82", 2) + harness::Bytes(510, 0x20));
    RunOptions mouse;
    mouse.mouse = true;
    // Left goes down first in the first round, right in the second. Each round must toggle the
    // display exactly once: byte 82h shows as itself after the first and as a dot after the
    // second. A round that toggled twice would leave it unchanged.
    auto out = RunQuibex({file}, Script().Snap("off").Press(25, 53, 1).Press(25, 53, 3).Release(25, 53).Snap("alt")
                                     .Press(25, 53, 2).Press(25, 53, 3).Release(25, 53).Snap("alt again")
                                     .Keys("Esc y"),
                         mouse);
    EXPECT_EQ(out.Snap("off").Text(3, 56, 2), "A.");
    EXPECT_EQ(out.Snap("alt").Text(3, 56, 2), "A\x82");
    EXPECT_EQ(out.Snap("alt again").Text(3, 56, 2), "A.");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ScrollBar, HoldingTheUpArrowPagesBackToSectorZero)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(40 * 512));
    RunOptions mouse;
    mouse.mouse = true;
    // Holding the arrow on row 3 has to repeat at least 39 times to get from sector 39 to 0, and
    // stop there. Rows 4 and 23 are the ends of the track and jump to the first and the last
    // sector, while row 24 moves one sector on, from 0 to 1.
    auto out = RunQuibex({file}, Script().Keys("End").Snap("end").Press(3, 80).Advance(5000).Release(3, 80)
                                     .Snap("held").Click(23, 80).Snap("bottom").Click(4, 80).Snap("top")
                                     .Click(24, 80).Snap("down").Keys("Esc y"),
                         mouse);
    EXPECT_EQ(StatusNumbers(out.Snap("end")), "Sector:       39 of       39");
    EXPECT_EQ(StatusNumbers(out.Snap("held")), "Sector:        0 of       39");
    EXPECT_EQ(StatusNumbers(out.Snap("bottom")), "Sector:       39 of       39");
    EXPECT_EQ(StatusNumbers(out.Snap("top")), "Sector:        0 of       39");
    EXPECT_EQ(StatusNumbers(out.Snap("down")), "Sector:        1 of       39");
}

TEST(Dispatch, EveryReadModeKeyHasItsCommand)
{
    for (tui::KeyCode k : {315, 316, 341, 317, 318, 343, 319, 320, 321, 346, 366, 322, 347, 323, 27, 324, 327,
                           335, 337, 336, 333, 9, 329, 328, 331, 271, 338, 339, 18, 16, 26})
        EXPECT_NE(shell::CommandFor(k), nullptr) << k;
    // Keys without a command give null, among them the 0 that KeyBarKey returns for a gap and the
    // 345 of a right click on column 44. The braces in int{'a'} keep the list to one type; a plain
    // 'a' would be a char and the loop would not compile.
    for (tui::KeyCode k : {345, int{'a'}, 13, 342, 0, -1, 325})
        EXPECT_EQ(shell::CommandFor(k), nullptr) << k;
}

}  // namespace
