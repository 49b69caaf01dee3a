// Pop-up windows: nested dialogs put back step by step, the base console state, shadows, frame
// styles, the growing animation, saved rows at the bottom of the screen, the close box and the
// out-of-memory stop.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "harness/toolkit.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::Script;
using platform::headless::Capture;
using platform::headless::Screen;

// Tests that run a table of cases call this again for each one, so that no case sees the screen of
// the one before.
void Fresh(const Script& script = {}, const harness::RunOptions& options = {})
{
    harness::FreshToolkit(script, options);
}

// A screen that shows whether anything moved: every row its own letters and colour.
char PatternChar(int row, int col) { return static_cast<char>('A' + (row * 7 + col) % 26); }
// The colours repeat after seven rows, so neighbouring rows differ in attribute as well as in
// letters, and a row put back one place off is noticed.
uint8_t PatternAttr(int row) { return static_cast<uint8_t>(0x10 + row % 7); }

void FillPattern()
{
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            tui::WriteText(row, col, PatternAttr(row), std::string(1, PatternChar(row, col)));
}

// Rows are counted from 1 and last is included. A wrong attribute fails the row just as a wrong
// character does.
bool RowsArePattern(const Screen& s, int first, int last)
{
    for (int row = first; row <= last; ++row)
        for (int col = 1; col <= 80; ++col)
            if (s.Char(row, col) != static_cast<uint8_t>(PatternChar(row, col)) || s.Attr(row, col) != PatternAttr(row))
                return false;
    return true;
}

// What a window must put back: the cells, the text attribute and the cursor.
struct Console {
    std::array<uint8_t, platform::VIDEO_BYTES> cells{};
    uint8_t attr = 0;
    int row = 0, col = 0;
    // ExpectSame does not compare this field; a test that cares about the text window checks it
    // itself.
    tui::TextWindow window;
};

Console Take()
{
    Console c;
    c.cells = Capture().cells;
    c.attr = tui::textAttr;
    tui::GetCursorPos(c.row, c.col);
    c.window = tui::textWindow;
    return c;
}

void ExpectSame(const Console& now, const Console& then, const char* step)
{
    EXPECT_TRUE(now.cells == then.cells) << step;
    EXPECT_EQ(now.attr, then.attr) << step;
    EXPECT_EQ(now.row, then.row) << step;
    EXPECT_EQ(now.col, then.col) << step;
}

using harness::CleanToolkit;
using harness::ToolkitTest;

class Windows : public ToolkitTest {
protected:
    void SetUp() override { Fresh(); }
};
// Has no SetUp of its own because its tests reset the screen themselves, some of them with a
// different adapter for the timing.
class ExplodeBox : public ToolkitTest {};

TEST_F(Windows, NestedDialogsCloseInReverseOrderPuttingBackScreenAttributeAndCursor)
{
    FillPattern();
    tui::SetTextAttr(0x1E);
    tui::SetCursorPos(5, 7);
    const Console before = Take();

    // The three dialogs overlap, for instance on rows 10 to 13 and columns 30 to 45, so each close
    // has to bring back the cells of the dialog beneath and not the background.
    tui::OpenDialog(3, 5, 10, 40, 0x4E, 3, "One", 0x4F, true, false);
    tui::WriteText(5, 8, 0x4E, "first");
    tui::SetTextAttr(0x2F);
    tui::SetCursorPos(6, 10);
    // Taken after the attribute and cursor were changed inside the dialog: closing the next one
    // must return to these later values, not to those the dialog opened with.
    const Console one = Take();

    tui::OpenDialog(6, 20, 8, 30, 0x1F, 1, "Two", 0x1E, true, true);
    tui::WriteText(8, 22, 0x1F, "second");
    tui::SetTextAttr(0x30);
    tui::SetCursorPos(9, 25);
    const Console two = Take();

    tui::OpenDialog(10, 30, 6, 20, 0x70, 2, "", 0x70, true, false);
    tui::SetTextAttr(0x47);
    tui::SetCursorPos(12, 33);

    // Windows close from the top of the stack, so the snapshots are compared in reverse: two, one,
    // before.
    tui::CloseWindow();
    ExpectSame(Take(), two, "third closed");
    tui::CloseWindow();
    ExpectSame(Take(), one, "second closed");
    tui::CloseWindow();
    const Console after = Take();
    ExpectSame(after, before, "first closed");
    EXPECT_EQ(after.window.top, 1);
    EXPECT_EQ(after.window.bottom, 25);
    EXPECT_EQ(after.window.right, 80);
    EXPECT_EQ(tui::topWindow, nullptr);

    tui::CloseWindow();   // nothing open: nothing happens
    ExpectSame(Take(), before, "extra close");
}

TEST_F(Windows, TheBaseStateIsCapturedAfreshWhenTheStackHasEmptied)
{
    // This first window opens and closes only to leave a base state behind. If the second opening
    // reused it, the cursor would come back at (3, 3) instead of (20, 60).
    tui::SetCursorPos(3, 3);
    tui::OpenDialog(5, 10, 4, 20, 0x4E, 3, "", 0x4E, false, false);
    tui::CloseWindow();

    tui::SetTextWindow(2, 2, 24, 79);
    tui::SetTextAttr(0x4F);
    tui::SetCursorPos(20, 60);
    tui::OpenDialog(5, 10, 4, 20, 0x4E, 3, "", 0x4E, false, false);
    tui::SetTextAttr(0x07);
    tui::CloseWindow();

    int row = 0, col = 0;
    tui::GetCursorPos(row, col);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(col, 60);
    EXPECT_EQ(tui::textAttr, 0x4F);
    EXPECT_EQ(tui::textWindow.top, 2);
    EXPECT_EQ(tui::textWindow.left, 2);
    EXPECT_EQ(tui::textWindow.bottom, 24);
    EXPECT_EQ(tui::textWindow.right, 79);
}

TEST_F(Windows, WholeRowsAreSavedIncludingTheRowBelowAndNothingBelowRow25)
{
    const struct {
        int top, rowSpan;
        int firstSaved, lastSaved;
    } cases[] = {
        {20, 4, 20, 25},   // bottom row 24: rows 20 to 25
        {21, 4, 21, 25},   // bottom row 25: rows 21 to 25 only
        {1, 23, 1, 25},
    };
    for (const auto& c : cases) {
        Fresh();
        FillPattern();
        tui::OpenDialog(c.top, 10, c.rowSpan, 20, 0x4E, 3, "", 0x4E, true, false);
        // firstRow counts from 0, while the top passed to OpenDialog counts from 1.
        EXPECT_EQ(tui::topWindow->firstRow, c.top - 1);
        // A span of 4 means 5 rows of box, and one more is saved for the shadow. The count is not
        // clipped: top 21 gives 6 rows, 21 to 26, although row 26 is off the screen and must be
        // skipped when copying.
        EXPECT_EQ(tui::topWindow->rowCount, c.rowSpan + 2);
        // Outside the box's columns but on its rows: put back too, as the whole row was saved.
        tui::FillBox(c.firstSaved, 70, c.lastSaved - c.firstSaved + 1, 11, 0x70, '#');
        tui::CloseWindow();
        const Screen s = Capture();
        EXPECT_TRUE(RowsArePattern(s, 1, 25)) << "top " << c.top;
    }
}

struct ShadowCase {
    const char* what;
    int top, left, rowSpan, colSpan;
    bool column, row;   // the left shadow column, the bottom shadow row
};

TEST_F(Windows, TheShadowFallsLeftAndBelowOnlyWhereItFits)
{
    // The left column needs a free column beside the box and a free row below it. The bottom row
    // also needs the box to start at column 3 or later, so at column 2 the column is drawn without
    // the row.
    const ShadowCase cases[] = {
        {"ordinary", 5, 10, 4, 20, true, true},
        {"bottom row on 25", 20, 10, 5, 20, false, false},
        {"bottom row on 24", 20, 10, 4, 20, true, true},
        {"left column 2", 5, 2, 4, 20, true, false},
        {"left column 3", 5, 3, 4, 20, true, true},
        {"left column 1", 5, 1, 4, 20, false, false},
    };
    for (const ShadowCase& c : cases) {
        Fresh();
        tui::FillBox(1, 1, 25, 80, 0x07, 'x');
        tui::DrawBox(c.top, c.left, c.rowSpan, c.colSpan, 0x4E, 3, true);
        const Screen s = Capture();
        const int bottom = c.top + c.rowSpan, right = c.left + c.colSpan;
        // At column 1 there is no cell to the left of the box to look at.
        if (c.left >= 2) {
            for (int row = c.top + 1; row <= bottom + 1 && row <= 25; ++row) {
                EXPECT_EQ(s.Attr(row, c.left - 1), c.column ? 0x08 : 0x07) << c.what << " row " << row;
                // A shadow changes attributes alone, so the background's x must still be readable
                // under it.
                EXPECT_EQ(s.Char(row, c.left - 1), 'x') << c.what;
            }
            EXPECT_EQ(s.Attr(c.top, c.left - 1), 0x07) << c.what;   // starts one row down
        }
        if (bottom < 25) {
            // For the ordinary case the right edge is 10 + 20 = 30, so the shadow row covers
            // columns 10 to 28 and column 29 keeps 07h.
            for (int col = c.left; col <= right - 2; ++col) {
                EXPECT_EQ(s.Attr(bottom + 1, col), c.row ? 0x08 : 0x07) << c.what << " col " << col;
                EXPECT_EQ(s.Char(bottom + 1, col), 'x') << c.what;
            }
            EXPECT_EQ(s.Attr(bottom + 1, right - 1), 0x07) << c.what;   // two columns short
        }
    }
}

TEST_F(Windows, TheShadowTakesOneAttributeChosenByTheCellLeftOfTheSecondRow)
{
    // Just an exact 07h under the probe gives the dark shadow 08h; 87h, the same colour with the
    // blink bit, already counts as different and gives 07h.
    const struct {
        uint8_t probe;   // the cell at (top + 1, left - 1)
        uint8_t shadow;
    } cases[] = {{0x07, 0x08}, {0x1E, 0x07}, {0x08, 0x07}, {0x87, 0x07}};
    for (const auto& c : cases) {
        Fresh();
        tui::FillBox(1, 1, 25, 80, 0x1E, '.');
        // The probe cell alone differs from the 1Eh background, which shows that the entire shadow
        // takes its colour from that one cell and not from each cell it covers.
        tui::FillBox(8, 19, 1, 1, c.probe, '.');
        tui::DrawBox(7, 20, 5, 30, 0x4E, 3, true);
        const Screen s = Capture();
        for (int row = 8; row <= 13; ++row) EXPECT_EQ(s.Attr(row, 19), c.shadow) << int(c.probe);
        for (int col = 20; col <= 48; ++col) EXPECT_EQ(s.Attr(13, col), c.shadow) << int(c.probe);
    }
}

TEST_F(Windows, EachFrameStyleHasItsCharactersAndOtherStylesDrawBlanks)
{
    const struct {
        tui::FrameStyle style;
        std::string chars;   // top-left, top-right, bottom-left, bottom-right, top, bottom, sides
    } cases[] = {
        {1, "\xDA\xBF\xC0\xD9\xC4\xC4\xB3"}, {2, "\xC9\xBB\xC8\xBC\xCD\xCD\xBA"},
        {3, "\xD5\xB8\xD4\xBE\xCD\xCD\xB3"}, {4, "\xDB\xDB\xDB\xDB\xDF\xDC\xDB"},
        {5, "\xDC\xDC\xDF\xDF\xDC\xDF\xDB"}, {0, "       "},
        {6, "       "}, {-1, "       "},
    };
    // The unknown styles 0, 6 and -1 still paint the box: its frame becomes blanks in the box's
    // colour, and the x background must not show through.
    for (const auto& c : cases) {
        Fresh();
        tui::FillBox(1, 1, 25, 80, 0x07, 'x');
        tui::DrawBox(5, 10, 3, 6, 0x1F, c.style, false);   // rows 5 to 8, columns 10 to 16
        const Screen s = Capture();
        // The cast is needed because char may be signed: DAh would then compare as a negative
        // number against the screen's byte.
        const auto ch = [&](int i) { return static_cast<uint8_t>(c.chars[static_cast<size_t>(i)]); };
        EXPECT_EQ(s.Char(5, 10), ch(0)) << c.style;
        EXPECT_EQ(s.Char(5, 16), ch(1)) << c.style;
        EXPECT_EQ(s.Char(8, 10), ch(2)) << c.style;
        EXPECT_EQ(s.Char(8, 16), ch(3)) << c.style;
        EXPECT_EQ(s.Text(5, 11, 5), std::string(5, c.chars[4])) << c.style;
        EXPECT_EQ(s.Text(8, 11, 5), std::string(5, c.chars[5])) << c.style;
        for (int row : {6, 7}) {
            EXPECT_EQ(s.Char(row, 10), ch(6)) << c.style;
            EXPECT_EQ(s.Char(row, 16), ch(6)) << c.style;
            EXPECT_EQ(s.Text(row, 11, 5), "     ") << c.style;
        }
        for (int row = 5; row <= 8; ++row)
            EXPECT_EQ(harness::Attrs(s, row, 10, 7), std::vector<uint8_t>(7, 0x1F)) << c.style;
        // Without a shadow, the cells just right of and below the box stay as they were.
        EXPECT_EQ(s.Char(5, 17), 'x');
        EXPECT_EQ(s.Char(9, 10), 'x');
    }
}

TEST_F(ExplodeBox, GrowsInStepsAndEndsWithTheFullBox)
{
    // On a monochrome adapter every step pauses 10 ms, so the virtual clock counts the steps.
    const struct {
        // Half the span lies on each side of the middle and a part step counts as a whole one: 76
        // columns are 38 a side, and at 4 a step that takes 10 steps, not 9.
        int rowSpan, colSpan;
        int steps;
    } cases[] = {
        {17, 17, 8},   // two columns a side per step: full width after 4, full height after 8
        {4, 40, 5},    // the step is capped at 4 columns: 20 columns a side take 5 steps
        {2, 76, 10},   // uncapped the step would be 39 and one step would do
        {4, 8, 2},
        {2, 2, 1},
        {8, 16, 4},
    };
    harness::RunOptions mono;
    mono.colour = false;
    for (const auto& c : cases) {
        tui::CloseAllWindows();
        harness::ResetEditor({}, mono);
        tui::FillBox(1, 1, 25, 80, 0x07, 'x');
        tui::DrawBox(3, 3, c.rowSpan, c.colSpan, 0x70, 1, true);
        // DrawBox supplies the expected picture, shadow included, so the animation must leave no
        // trace of its smaller boxes.
        const Screen drawn = Capture();

        // The second reset restores the same blank start and also the clock, so the time read
        // below belongs to ExplodeBox alone.
        harness::ResetEditor({}, mono);
        tui::FillBox(1, 1, 25, 80, 0x07, 'x');
        tui::ExplodeBox(3, 3, c.rowSpan, c.colSpan, 0x70, 1, true);
        EXPECT_EQ(platform::headless::VirtualTimeMs(), 10 * c.steps) << c.rowSpan << "/" << c.colSpan;
        EXPECT_TRUE(Capture().cells == drawn.cells) << c.rowSpan << "/" << c.colSpan;
    }
}

TEST_F(ExplodeBox, OnAColourAdapterItDoesNotPause)
{
    harness::ResetEditor();
    // The same 17 by 17 size takes 8 steps on the monochrome adapter, so a clock still at 0 means
    // that the pause was skipped, not that there was nothing to animate.
    tui::ExplodeBox(3, 2, 17, 17, 0x70, 1, true);
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 0);
}

TEST_F(Windows, CloseBoxOnlyWithAMouseAndAClickOnItIsEsc)
{
    tui::OpenDialog(5, 10, 4, 20, 0x4E, 3, "", 0x4E, true, false);
    // Without a mouse the call must change nothing: D5h is the corner of frame style 3, and no hot
    // spot is registered.
    tui::AddCloseBox(0x4F);
    EXPECT_EQ(Capture().Char(5, 10), 0xD5);
    EXPECT_EQ(tui::hotSpotCount, 0);

    harness::RunOptions mouse;
    mouse.mouse = true;
    // The clicks are queued before the dialog exists and are taken one by one by the two waits at
    // the end, so their order matters.
    Fresh(Script().Click(7, 15).Click(5, 10), mouse);
    tui::OpenDialog(5, 10, 4, 20, 0x4E, 3, "", 0x4E, true, false);
    tui::AddCloseBox(0x4F);
    const Screen s = Capture();
    EXPECT_EQ(s.Char(5, 10), 0xFE);
    EXPECT_EQ(s.Attr(5, 10), 0x4F);
    EXPECT_EQ(tui::WaitKeyOrClick(), -1);           // inside the box, on no hot spot
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::ESC);
}

TEST_F(Windows, ScreenCopiesMoveWholeCellsAndStopAtTheScreensEnd)
{
    FillPattern();
    std::vector<uint8_t> saved(400, 0xAA);
    // Offsets and lengths are in bytes, two to a cell and 160 to a row. The buffer is longer than
    // the copy, so the AAh at index 320 shows that it stopped in time.
    tui::CopyFromScreen(160, saved.data(), 320);   // rows 2 and 3
    EXPECT_EQ(saved[0], static_cast<uint8_t>(PatternChar(2, 1)));
    EXPECT_EQ(saved[1], PatternAttr(2));
    EXPECT_EQ(saved[320], 0xAA);

    tui::FillBox(1, 1, 25, 80, 0x07, ' ');
    // Offset 3840 is 24 * 160, the start of row 25, so of the 320 bytes only the first 160 have a
    // place on the screen.
    tui::CopyToScreen(saved.data(), 3840, 320);    // row 25, and nothing beyond it
    // A length of 0 copies nothing; otherwise the first cell would turn from blank to P, the
    // pattern's letter for (2, 1).
    tui::CopyToScreen(saved.data(), 0, 0);
    const Screen s = Capture();
    EXPECT_EQ(s.Char(25, 1), static_cast<uint8_t>(PatternChar(2, 1)));
    EXPECT_EQ(s.Char(25, 80), static_cast<uint8_t>(PatternChar(2, 80)));
    EXPECT_EQ(s.Char(1, 1), ' ');
}

// ---- the out-of-memory stop, in a child process that it ends

void PrepareChild()
{
    // Forgets the windows without closing them, so that nothing is copied onto the screen before
    // the child has set it up.
    tui::topWindow = nullptr;
    tui::InitConsole();
    tui::InitVideo();
    // Registered before a dialog opens, because the out-of-memory stop ends the program inside
    // OpenDialog and this routine is then what puts the saved rows back.
    platform::AddExitRoutine(tui::CloseAllWindows);
    platform::WaitForInput(0);   // the screen is up, as the program's would be
    FillPattern();
    // The first dialog saves this position, and the test that closes it on exit looks for the
    // cursor here again.
    tui::SetCursorPos(4, 4);
    tui::HideCursor();
}

TEST(OutOfMemory, NoRoomForTheRecordStopsWithItsSizeAndPutsTheWindowsBack)
{
    // One dialog of rows 5 to 9 fits (its record and 6 rows of 160 bytes); 10 bytes remain.
    harness::RunOptions options;
    // The limit is exact: the first dialog takes all but 10 bytes, so the second fails on its very
    // first request and the message reports those 10 as available.
    options.heapLimit = sizeof(tui::SavedWindow) + 6 * 160 + 10;
    auto out = harness::RunScenario(Script(), [] {
        PrepareChild();
        tui::OpenDialog(5, 10, 4, 30, 0x4E, 3, "First", 0x4F, true, false);
        tui::OpenDialog(12, 10, 4, 30, 0x4E, 3, "Second", 0x4F, true, false);
        return 0;
    }, options);
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.errorText, "Quibex Error: Out of Memory - 25 needed, 10 available.\n");
    EXPECT_TRUE(out.restored);
    // The screen was cleared for the message; then the first dialog's rows were put back.
    EXPECT_EQ(out.final.Text(1, 1, 30), "Quibex Error: Out of Memory - ");
    // Order shows in the result: rows 5 to 10 carry the pattern because they were put back after
    // the clearing, while row 12 stays blank since the second dialog saved nothing.
    EXPECT_TRUE(RowsArePattern(out.final, 5, 10));
    EXPECT_EQ(out.final.Row(12), std::string(80, ' '));
    EXPECT_EQ(out.final.cursorRow + 1, 4);   // where it was when the first dialog opened
    EXPECT_EQ(out.final.cursorCol + 1, 4);
}

TEST(OutOfMemory, NoRoomForTheRowsNamesTheirSizeAndLeavesTheMessageOnAClearScreen)
{
    harness::RunOptions options;
    // Enough for the record but not for 6 rows of 160 bytes, so the failure comes at the second
    // request.
    options.heapLimit = 500;
    auto out = harness::RunScenario(Script(), [] {
        PrepareChild();
        tui::OpenDialog(5, 10, 4, 30, 0x4E, 3, "First", 0x4F, true, false);   // 6 rows: 960 bytes
        return 0;
    }, options);
    // The record is already taken when the rows are asked for, so the figure for available memory
    // is the limit less the record's size.
    const std::string line =
        "Quibex Error: Out of Memory - 960 needed, " + std::to_string(500 - sizeof(tui::SavedWindow)) + " available.";
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.errorText, line + "\n");
    EXPECT_EQ(out.final.Text(1, 1, static_cast<int>(line.size())), line);
    // The dialog never got its rows, so closing the windows on exit has nothing to copy back over
    // the cleared screen.
    EXPECT_EQ(out.final.Row(2), std::string(80, ' '));
    EXPECT_EQ(out.final.Attr(1, 1), 0x07);
    EXPECT_EQ(out.final.Attr(25, 80), 0x07);
    EXPECT_EQ(out.final.cursorRow, 1);   // the line ended: the next line's first column
    EXPECT_EQ(out.final.cursorCol, 0);
    // PrepareChild hid the cursor, so the stop has to show it again before the program ends.
    EXPECT_TRUE(out.final.CursorVisible());
}

}  // namespace
