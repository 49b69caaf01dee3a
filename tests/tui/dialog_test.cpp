// Dialog boxes and the choice bar: the centred title, the interior as text window, the bar's
// geometry, its hot keys and button clicks, and the small text helpers.
#include <gtest/gtest.h>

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

// Both arguments have defaults, so a test without input calls it bare; tests that loop over cases
// call it once per case so that no case starts from what the one before left behind.
void Fresh(const Script& script = {}, const harness::RunOptions& options = {})
{
    harness::FreshToolkit(script, options);
}

using harness::WithMouse;

using harness::CleanToolkit;
using harness::ToolkitTest;
// The fixtures add nothing to ToolkitTest and only name the suites. Inside a test body the bare
// name OpenDialog or ChoiceBar means the fixture class, so the functions under test must be called
// with tui:: in front.
class OpenDialog : public ToolkitTest {};
class ChoiceBar : public ToolkitTest {};
class TextHelpers : public ToolkitTest {};

// The two attributes differ, so a check can tell a frame cell from a button cell.
constexpr uint8_t BOX = 0x4E, BUTTON = 0x4F;

TEST_F(OpenDialog, TheBracketedTitleIsCentredOnTheTopFrame)
{
    // The box runs from column left to left + colSpan, so its middle is left + colSpan / 2. An odd
    // title has its middle character there; an even one cannot, and leans one column to the right.
    // "Pick a Color" with brackets and blanks takes columns 23 to 38, which leaves 12 frame
    // columns between the corner and the title on the left and 11 on the right.
    const struct {
        std::string title;
        int left, colSpan;
        int at;   // first column of "[ title ]"
    } cases[] = {
        {"Pick a Color", 10, 40, 10 + 1 + 20 - 8},   // L = 16, even: middle pair on 30 and 31
        {"Quit?", 10, 40, 10 + 20 - 4},              // L = 9, odd: middle character on 30
        {"Editing Keys", 38, 37, 38 + 1 + 18 - 8},
        {"Problem!", 20, 40, 20 + 1 + 20 - 6},
    };
    for (const auto& c : cases) {
        Fresh();
        tui::OpenDialog(5, c.left, 6, c.colSpan, BOX, 3, c.title, 0x1F, false, false);
        const Screen s = Capture();
        const std::string shown = "[ " + c.title + " ]";
        const int n = static_cast<int>(shown.size());
        EXPECT_EQ(s.Text(5, c.at, n), shown) << c.title;
        // The cells next to the brackets must still be the double line: the title takes exactly n
        // columns and no blank around it.
        EXPECT_EQ(s.Char(5, c.at - 1), 0xCD) << c.title;
        EXPECT_EQ(s.Char(5, c.at + n), 0xCD) << c.title;
        EXPECT_EQ(s.Attr(5, c.at), BOX) << c.title;
        // The brackets keep the frame's colour; the title colour covers the n - 2 cells between
        // them, the two blanks included.
        EXPECT_EQ(harness::Attrs(s, 5, c.at + 1, n - 2), std::vector<uint8_t>(static_cast<size_t>(n - 2), 0x1F)) << c.title;
        EXPECT_EQ(s.Attr(5, c.at + n - 1), BOX) << c.title;
    }
}

TEST_F(OpenDialog, AnEmptyTitleLeavesAPlainFrameAndTheConsoleMovesIntoTheInterior)
{
    Fresh();
    tui::OpenDialog(5, 10, 6, 40, BOX, 3, "", BUTTON, true, true);
    const Screen s = Capture();
    // The frame spans columns 10 to 50, so 39 columns lie between its corners.
    EXPECT_EQ(s.Text(5, 11, 39), std::string(39, '\xCD'));
    // The frame covers rows 5 to 11 and columns 10 to 50; the text window is that rectangle less
    // one cell on every side.
    EXPECT_EQ(tui::textWindow.top, 6);
    EXPECT_EQ(tui::textWindow.left, 11);
    EXPECT_EQ(tui::textWindow.bottom, 10);
    EXPECT_EQ(tui::textWindow.right, 49);
    // The captured cursor counts from 0 while the Text, Char and Attr calls count from 1, hence
    // the + 1.
    EXPECT_EQ(s.cursorRow + 1, 6);
    EXPECT_EQ(s.cursorCol + 1, 11);
    tui::CloseAllWindows();
}

// ---- the choice bar

struct BarCase {
    // The options are one string, with the labels separated by blanks.
    std::string prompt, options;
    int boxLeft, boxRight;
    std::vector<std::pair<int, int>> buttons;   // first and last column of each
    std::vector<std::string> labels;
    // Typed in lower case here, while the answer is the capital letter.
    std::string key;
    char answer;
};

TEST_F(ChoiceBar, BoxAndButtonsSitWhereTheirWidthsPutThem)
{
    // B is the distance from the first button's left side to the last one's right side: 31 + 17 =
    // 48 and 17 + 47 = 64. W is the larger of B and the title with its brackets, 16 + 4 = 20 in
    // the first case, and the box's right side lies W + 3 columns after its left: 28 + 23 = 51, 15
    // + 50 = 65.
    const BarCase cases[] = {
        // B = 8 + 9 = 17, W = 20: box 28 to 51; X = 32 is even, so 31.
        {"Quit Quibex Now?", "Yes Cancel", 28, 51, {{31, 37}, {39, 48}}, {"Yes", "Cancel"}, "y", 'Y'},
        // B = 14 + 14 + 10 + 9 = 47, W = 47: box 15 to 65; X = 17.
        {"Save the colours?", "Permanent Temporary Reset Cancel", 15, 65,
         {{17, 29}, {31, 43}, {45, 53}, {55, 64}}, {"Permanent", "Temporary", "Reset", "Cancel"}, "t", 'T'},
    };
    for (const BarCase& c : cases) {
        // The snapshot comes before the key, so it shows the bar while it still waits for an
        // answer.
        auto out = harness::RunScenario(Script().Snap("bar").Keys(c.key), [&c] {
            tui::topWindow = nullptr;
            tui::InitConsole();
            tui::InitVideo();
            // Row 20 lies below the bar's rows 9 to 15, so finding the cursor there at the end
            // shows that the bar put it back.
            tui::SetCursorPos(20, 5);
            // Going through unsigned char keeps the exit code from turning negative where char is
            // signed.
            return static_cast<int>(static_cast<unsigned char>(tui::ChoiceBar(BOX, BUTTON, c.prompt, c.options)));
        });
        EXPECT_EQ(out.exitCode, static_cast<unsigned char>(c.answer)) << c.options;
        const Screen& s = out.Snap("bar");
        EXPECT_EQ(s.Char(9, c.boxLeft), 0xD5) << c.options;
        EXPECT_EQ(s.Char(9, c.boxRight), 0xB8) << c.options;
        EXPECT_EQ(s.Char(15, c.boxLeft), 0xD4) << c.options;
        EXPECT_EQ(s.Char(15, c.boxRight), 0xBE) << c.options;
        EXPECT_EQ(s.Attr(9, c.boxLeft), BOX);
        EXPECT_NE(s.Row(9).find("[ " + c.prompt + " ]"), std::string::npos) << c.options;
        for (size_t k = 0; k < c.buttons.size(); ++k) {
            const auto [first, last] = c.buttons[k];
            // The cells between the two sides: the label and one blank on each side of it, so 37 -
            // 31 - 1 = 5 for "Yes".
            const auto inner = static_cast<size_t>(last - first - 1);
            EXPECT_EQ(s.Text(11, first, last - first + 1), "\xDB" + std::string(inner, '\xDF') + "\xDB") << c.labels[k];
            EXPECT_EQ(s.Text(12, first, 2), "\xDB ") << c.labels[k];
            EXPECT_EQ(s.Text(12, first + 2, static_cast<int>(c.labels[k].size())), c.labels[k]);
            EXPECT_EQ(s.Text(12, last - 1, 2), " \xDB") << c.labels[k];
            EXPECT_EQ(s.Text(13, first, last - first + 1), "\xDB" + std::string(inner, '\xDC') + "\xDB") << c.labels[k];
            EXPECT_EQ(s.Attr(12, first + 2), BUTTON);
            EXPECT_EQ(s.Char(12, first - 1), ' ') << c.labels[k];   // one free column between buttons
        }
        // The wide bar's last button ends at column 64, directly against the frame in 65; the
        // narrow one ends at 48, with blanks before the frame in 51.
        EXPECT_EQ(s.Char(12, c.buttons.back().second + 1), c.buttons.back().second + 1 == c.boxRight ? 0xB3 : ' ');
        EXPECT_FALSE(s.CursorVisible());
        EXPECT_TRUE(out.final.CursorVisible());
        EXPECT_EQ(out.final.Row(12), std::string(80, ' '));   // the bar is gone
        EXPECT_EQ(out.final.cursorRow + 1, 20);
    }
}

TEST_F(ChoiceBar, OnlyItsLettersAndEscAnswer)
{
    const struct {
        const char* keys;
        char answer;
    } cases[] = {
        {"y", 'Y'},
        {"Y", 'Y'},
        {"c", 'C'},
        {"C", 'C'},
        {"Esc", 27},
        {"Enter Up Down Left Right Home F1 Tab x n y", 'Y'},   // all ignored but the last
    };
    // The "z" queued behind each script must still be there afterwards, which proves that the bar
    // stopped reading at its answer.
    for (const auto& c : cases) {
        Fresh(Script().Keys(c.keys).Keys("z"));
        EXPECT_EQ(tui::ChoiceBar(BOX, BUTTON, "Quit Quibex Now?", "Yes Cancel"), c.answer) << c.keys;
        EXPECT_EQ(tui::GetKey(), 'z') << c.keys;   // nothing read past the answer
        EXPECT_EQ(tui::topWindow, nullptr);
    }
}

TEST_F(ChoiceBar, AClickOnAButtonAnswersWithItsLetter)
{
    // The buttons cover rows 11 to 13, in columns 31 to 37 and 39 to 48. Columns 38 and 49 belong
    // to neither, so those clicks give no answer and the script needs a key to end the bar.
    const struct {
        const char* what;
        Script script;
        char answer;
    } cases[] = {
        {"on the Yes label", Script().Click(12, 34), 'Y'},
        {"on the Yes frame", Script().Click(11, 31), 'Y'},
        {"on the Cancel corner", Script().Click(13, 48), 'C'},
        {"between the buttons, then a key", Script().Click(12, 38).Keys("c"), 'C'},
        {"right of the last button, then a key", Script().Click(12, 49).Keys("y"), 'Y'},
        {"on the close box", Script().Click(9, 28), 27},
    };
    for (const auto& c : cases) {
        Fresh(c.script, WithMouse());
        // This spot lies over the label row of both buttons. If the table still held it ahead of
        // the bar's own entries, the click on the Yes label would find 'x' first, which is no
        // answer.
        tui::AddHotSpot(12, 30, 12, 50, 'x', true);   // the screen's own hot spots do not interfere
        EXPECT_EQ(tui::ChoiceBar(BOX, BUTTON, "Quit Quibex Now?", "Yes Cancel"), c.answer) << c.what;
    }
}

TEST_F(ChoiceBar, OptionsSharingAFirstLetterBothAnswerToIt)
{
    // The caller gets 'S' either way and cannot tell which option was meant, so options that must
    // be told apart need different first letters.
    Fresh(Script().Keys("s"));
    EXPECT_EQ(tui::ChoiceBar(BOX, BUTTON, "Save to?", "Sector Skip"), 'S');
}

// ---- text helpers

TEST_F(TextHelpers, DisplayLengthSkipsMarkersAndWriteCentredUsesIt)
{
    // FFh and the byte after it change the colour and take no cell: 32 bytes less two such pairs
    // leave 28 columns.
    const std::string heading = std::string("[\xFF\x0F") + " Customization for Quibex " + "\xFF\x0E]";
    EXPECT_EQ(heading.size(), 32u);
    EXPECT_EQ(tui::DisplayLength(heading), 28);
    EXPECT_EQ(tui::DisplayLength(""), 0);
    EXPECT_EQ(tui::DisplayLength("ab\xFF"), 2);   // a lone marker at the end takes no cell

    Fresh();
    // Centred text starts at column 40 - n / 2, rounded down: 40 - 14 = 26 for the heading, and 35
    // for 10 as well as 11 characters.
    tui::WriteCentred(3, 0x0E, heading);
    tui::WriteCentredPlain(5, 0x1F, "0123456789");
    tui::WriteCentredPlain(6, 0x1F, "0123456789A");
    const Screen s = Capture();
    EXPECT_EQ(s.Text(3, 26, 28), "[ Customization for Quibex ]");
    EXPECT_EQ(s.Char(3, 25), ' ');
    EXPECT_EQ(s.Char(3, 54), ' ');
    EXPECT_EQ(s.Attr(3, 26), 0x0E);
    // The first marker sets 0Fh from the cell after the bracket on; the second brings 0Eh back for
    // the closing bracket.
    EXPECT_EQ(s.Attr(3, 27), 0x0F);
    EXPECT_EQ(s.Attr(3, 53), 0x0E);
    EXPECT_EQ(s.Text(5, 35, 10), "0123456789");
    EXPECT_EQ(s.Text(6, 35, 11), "0123456789A");
    EXPECT_EQ(s.Char(6, 34), ' ');
}

TEST_F(TextHelpers, UpperCaseTouchesOnlyAToZAndRemoveSpacesTakesOutEveryBlank)
{
    // '[' and '{' directly follow 'Z' and 'z', so a range that is one too long would show; 82h
    // shows that letters beyond ASCII stay as they are.
    std::string text = "abc xyz \x82 [{~";
    tui::UpperCase(text);
    EXPECT_EQ(text, "ABC XYZ \x82 [{~");
    EXPECT_EQ(tui::RemoveSpaces("  a  b  "), "ab");
    EXPECT_EQ(tui::RemoveSpaces(""), "");
}

TEST_F(TextHelpers, CutFromFrontKeepsTheEndBehindAMark)
{
    // The mark counts towards the room: 12 columns hold three dots and the last 9 characters. Text
    // that exactly fits is not cut.
    const struct {
        const char* text;
        size_t room;
        const char* cut;
    } cases[] = {
        {"SHORT.IMG", 9, "SHORT.IMG"},
        {"BACKUP-2024-12-01.IMG", 12, "...12-01.IMG"},
        {"ABCDEF", 3, "DEF"},               // no room for the mark: only the end
        {"ABCDEF", 4, "...F"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::CutFromFront(c.text, c.room), c.cut) << c.text << " " << c.room;
}

TEST_F(TextHelpers, ChirpIsAShortHighTone)
{
    Fresh();
    tui::Chirp();
    // The inner parentheses are needed because the preprocessor would split the macro's argument
    // at the comma between the braces.
    EXPECT_EQ(platform::headless::Tones(), (std::vector<platform::headless::Tone>{{1500, 100}}));
}

}  // namespace
