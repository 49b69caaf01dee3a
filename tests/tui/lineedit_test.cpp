// The line editor: every key of the field, the replace-on-type rule, the full-field beep, the
// prompt with its "Editing Keys" window, and numbers typed in hexadecimal or decimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "harness/toolkit.h"
#include "platform/platform.h"
#include "state/state.h"
#include "tui/tui.h"

namespace {

using harness::Script;
using platform::headless::Capture;
using platform::headless::Screen;
using shell::ColorRole;
using tui::KeyCode;

// Called once for each case in the loops below, because an edit leaves the cursor, the screen and
// the recorded tones changed.
void Fresh(const Script& script = {}, const harness::RunOptions& options = {})
{
    harness::FreshToolkit(script, options);
}

using harness::CleanToolkit;
using harness::ToolkitTest;
// These share their names with tui::EditLine and tui::PromptInput, so the tests must call the
// functions with tui:: in front.
class EditLine : public ToolkitTest {};
class PromptInput : public ToolkitTest {};

// Counted from 1, as the toolkit does; the captured cursor counts from 0, so the checks add 1 to
// it.
constexpr int ROW = 5, COL = 10;
// The colour of the finished field. It differs from the 70h used while editing, so the checks can
// tell the two states apart.
constexpr uint8_t DONE = 0x1E;

// Counts the tones since the last reset and checks that each is the editor's beep. A wrong tone is
// reported but still counted, since EXPECT_EQ does not stop the function.
int Beeps()
{
    int n = 0;
    for (const auto& t : platform::headless::Tones()) {
        EXPECT_EQ(t, (platform::headless::Tone{1000, 10}));
        ++n;
    }
    return n;
}

struct EditCase {
    const char* what;
    std::string initial;
    int maxLen;
    const char* keys;
    // The edit works on the caller's string in place, so this holds for Esc as well as for Enter.
    std::string text;   // the caller's text afterwards
    // May equal maxLen: the cursor can stand one column past a full field.
    int pos;            // the cursor's column minus the field's
    int beeps;
    // Enter by default, so only the cases that end otherwise name a key.
    KeyCode key = tui::key::ENTER;
};

// A proposed value is replaced as a whole by the first character typed. Home, Ctrl-R and Backspace
// at the start keep this pending; End, Left, Right and Del end it, even where they move nothing.
// So on "abc" Backspace and "x" give "x", while Left and "x" give "xbc".
TEST_F(EditLine, EveryKeyOfTheField)
{
    // In a field of 4 the "d" of "abcd" fills it, beeps and leaves the cursor on the last column;
    // a following "e" overtypes the "d" and beeps again, giving "abce". After End the cursor is
    // one past the last column, where a typed character is dropped with a beep. In insert mode the
    // last character falls off without one: "abcd" with "x" inserted after the "a" becomes "axbc".
    const EditCase cases[] = {
        {"typing replaces a proposed value", "1234", 6, "7 Enter", "7", 1, 0},
        {"End then typing appends", "1234", 6, "End 7 Enter", "12347", 5, 0},
        {"Home then typing still replaces", "1234", 6, "Home 7 Enter", "7", 1, 0},
        {"the character that fills the field beeps", "", 4, "a b c d Enter", "abcd", 3, 1},
        {"overtype in a full field replaces its last character", "", 4, "a b c d e Enter", "abce", 3, 2},
        {"insert mode drops the last character", "abcd", 4, "Right Ins x Enter", "axbc", 2, 0},
        {"End in a full field: a typed character is dropped", "abcd", 4, "End x Enter", "abcd", 4, 1},
        {"Right to one past a full field", "abcd", 4, "Right Right Right Right Right x Enter", "abcd", 4, 1},
        {"Right stops at the end of the text", "ab", 10, "Right Right Right x Enter", "abx", 3, 0},
        {"Ctrl-E clears", "hello", 10, "Ctrl-E Enter", "", 0, 0},
        {"Ctrl-E then Ctrl-R brings it back", "hello", 10, "Ctrl-E Ctrl-R Enter", "hello", 5, 0},
        {"Ctrl-R keeps replacing on typing", "hello", 10, "Ctrl-R x Enter", "x", 1, 0},
        {"Backspace deletes left of the cursor", "abc", 10, "End Backspace Enter", "ab", 2, 0},
        {"Backspace at the start does nothing, typing still replaces", "abc", 10, "Backspace x Enter", "x", 1, 0},
        {"Del deletes under the cursor", "abc", 10, "Del Enter", "bc", 0, 0},
        {"after Del typing overtypes", "abc", 10, "Del x Enter", "xc", 1, 0},
        {"Del past the end does nothing", "abc", 10, "End Del Enter", "abc", 3, 0},
        {"Left then typing overtypes", "abc", 10, "End Left x Enter", "abx", 3, 0},
        {"Left at the start ends the replacing", "abc", 10, "Left x Enter", "xbc", 1, 0},
        {"insert in the middle", "abc", 10, "Right Ins x y Enter", "axybc", 3, 0},
        {"Ins twice is overtype again", "abc", 10, "Right Ins Ins x Enter", "axc", 2, 0},
        {"Esc ends and keeps the edited text", "hello", 10, "End x Esc", "hellox", 6, 0, tui::key::ESC},
        {"a text longer than the field is cut", "abcdefgh", 5, "Esc", "abcde", 0, 0, tui::key::ESC},
        {"blank and 127 are printable", "", 10, "Space \x7F Enter", " \x7F", 2, 0},
        {"characters of code page 437 from 80h up are typed", "", 10, "\x82 t \x82 \xFE Enter", "\x82t\x82\xFE", 4, 0},
        {"other keys are ignored", "ab", 10, "Tab Ctrl-A Shift-F1 Ctrl-F1 Alt-F1 F1 Up PgDn Enter", "ab", 0, 0},
        {"FFh, the no-break space, is typed as any character", "ab", 10, "End \xFF Enter", "ab\xFF", 3, 0},
    };
    for (const EditCase& c : cases) {
        Fresh(Script().Keys(c.keys));
        std::string text = c.initial;
        // The two flags are, in this order, whether function and paging keys end the edit and
        // whether the text is masked. Without the first, keys such as F1, Up and PgDn are ignored.
        const KeyCode k = tui::EditLine(ROW, COL, 0x70, DONE, text, c.maxLen, false, false);
        EXPECT_EQ(k, c.key) << c.what;
        // A text longer than the field comes back cut even after Esc, so a caller that wants the
        // old value on Esc must keep its own copy.
        EXPECT_EQ(text, c.text) << c.what;
        const Screen s = Capture();
        EXPECT_EQ(s.cursorCol + 1 - COL, c.pos) << c.what;
        EXPECT_EQ(s.cursorRow + 1, ROW) << c.what;
        EXPECT_EQ(Beeps(), c.beeps) << c.what;
    }
}

// A field 5 columns wide holding up to 12 characters: the text moves so that the cursor stays in
// view, and the field never writes past its columns.
TEST_F(EditLine, AScrollingFieldHoldsMoreThanItsWidth)
{
    // The cursor needs a column of its own behind the text. After "abcdefg" it stands at position
    // 7, so the view starts at 7 - 4 = 3 and shows "defg" and a blank. Five times Left brings it
    // to position 2, before the view, which then moves to start there: "cdefg" with the cursor in
    // the first column. At the limit of 12, "l" beeps, and "m" replaces it with a second beep.
    const struct {
        const char* what;
        std::string initial;
        const char* keys;
        std::string text;       // the text afterwards
        std::string shown;      // the field's 5 columns before Enter
        int cursor;             // the cursor's column minus the field's
        int beeps;
    } cases[] = {
        {"typing past the width scrolls", "", "a b c d e f g", "abcdefg", "defg ", 4, 0},
        {"Home shows the start", "", "a b c d e f g Home", "abcdefg", "abcde", 0, 0},
        {"End shows the end again", "abcdefg", "End", "abcdefg", "defg ", 4, 0},
        {"Left inside the shown part does not scroll", "abcdefg", "End Left Left", "abcdefg", "defg ", 2, 0},
        {"Left past the shown part scrolls back", "abcdefg", "End Left Left Left Left Left", "abcdefg", "cdefg", 0, 0},
        {"Backspace at the end", "abcdefg", "End Backspace Backspace", "abcde", "bcde ", 4, 0},
        {"the text's own limit beeps", "", "a b c d e f g h i j k l m", "abcdefghijkm", "hijkm", 4, 2},
        {"a text within the width does not move", "ab", "End", "ab", "ab   ", 2, 0},
    };
    for (const auto& c : cases) {
        // The snapshot is taken before Enter, since finishing the edit moves the view back to the
        // start of the text.
        auto out = harness::RunScenario(Script().Keys(c.keys).Snap("field").Keys("Enter"), [&c] {
            tui::InitConsole();
            tui::InitVideo();
            // The row is filled with "#" so that a write past the field's columns would show.
            tui::FillBox(ROW, 1, 1, 80, 0x07, '#');
            std::string text = c.initial;
            // Here 5 is only the visible width, and the last argument is the number of characters
            // the text may have.
            tui::EditLine(ROW, COL, 0x70, DONE, text, 5, false, false, 12);
            // The edited text exists only inside the scenario, so the result of comparing it goes
            // out as the exit code.
            return text == c.text ? 0 : 1;
        });
        EXPECT_EQ(out.exitCode, 0) << c.what;
        const Screen& s = out.Snap("field");
        // Reads one column more than the field has; the sixth must still be the background.
        EXPECT_EQ(s.Text(ROW, COL, 6), (c.shown + std::string(5 - c.shown.size(), ' ')) + "#") << c.what;
        EXPECT_EQ(s.cursorCol + 1 - COL, c.cursor) << c.what;
        EXPECT_EQ(out.tones.size(), static_cast<size_t>(c.beeps)) << c.what;
        // Done: the start of the text, inside the field.
        EXPECT_EQ(out.final.Text(ROW, COL, 6), (c.text + "     ").substr(0, 5) + "#") << c.what;
    }
}

TEST_F(EditLine, WithExitOnKeysTheFunctionAndPagingKeysEndTheEdit)
{
    const struct {
        const char* key;
        KeyCode code;
    } cases[] = {{"F1", 315}, {"F2", 316}, {"F10", 324}, {"Up", 328}, {"Down", 336}, {"PgUp", 329}, {"PgDn", 337}};
    for (const auto& c : cases) {
        // Shift-F1, Alt-F10 and Home come first to show that they do not end the edit: only the
        // unshifted function keys and the paging and vertical arrow keys do.
        Fresh(Script().Keys("End x Shift-F1 Alt-F10 Home").Keys(c.key));
        std::string text = "ab";
        EXPECT_EQ(tui::EditLine(ROW, COL, 0x70, DONE, text, 10, true, false), c.code) << c.key;
        EXPECT_EQ(text, "abx") << c.key;
    }
}

TEST_F(EditLine, TheFieldIsDrawnInTheEditColourAndLeftInTheDoneColour)
{
    // Run once plain and once masked. The mask changes only what is drawn, so the returned text
    // must be "pw" both times.
    for (const bool masked : {false, true}) {
        auto out = harness::RunScenario(Script().Type("pw").Snap("editing").Keys("Enter"), [masked] {
            tui::InitConsole();
            tui::InitVideo();
            tui::FillBox(ROW, 1, 1, 80, 0x07, '#');
            // Must not show up anywhere afterwards: the first typed character replaces it.
            std::string text = "old";
            tui::EditLine(ROW, COL, 0x70, DONE, text, 8, false, masked);
            return text == "pw" ? 0 : 1;
        });
        const std::string shown = masked ? "**" : "pw";
        EXPECT_EQ(out.exitCode, 0);
        const Screen& s = out.Snap("editing");
        // Eight columns of field, padded with blanks, and then the background. The padding takes
        // the field's colour too, both during the edit and after it.
        EXPECT_EQ(s.Text(ROW, COL, 9), shown + "      #");
        EXPECT_EQ(harness::Attrs(s, ROW, COL, 9),
                  (std::vector<uint8_t>{0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x07}));
        EXPECT_TRUE(s.CursorVisible());
        EXPECT_EQ(s.cursorCol + 1, COL + 2);
        EXPECT_EQ(out.final.Text(ROW, COL, 9), shown + "      #");
        EXPECT_EQ(harness::Attrs(out.final, ROW, COL, 9),
                  (std::vector<uint8_t>{DONE, DONE, DONE, DONE, DONE, DONE, DONE, DONE, 0x07}));
    }
}

TEST_F(EditLine, TheCursorShowsOvertypeOrInsert)
{
    const struct {
        bool colour;
        const char* keys;
        uint16_t shape;
    } cases[] = {
        {true, "Enter", 0x0607},     {true, "Ins Enter", 0x000D},  {true, "Ins Ins Enter", 0x0607},
        {false, "Enter", 0x0C0D},    {false, "Ins Enter", 0x000D}, {false, "Ins Ins Enter", 0x0C0D},
    };
    for (const auto& c : cases) {
        harness::RunOptions options;
        options.colour = c.colour;
        Fresh(Script().Keys(c.keys), options);
        // The cursor is hidden first, so the shape found afterwards must have been set by the edit
        // itself.
        tui::HideCursor();
        std::string text;
        tui::EditLine(ROW, COL, 0x70, DONE, text, 10, false, false);
        EXPECT_EQ(tui::GetCursorShape(), c.shape) << c.keys << (c.colour ? " colour" : " mono");
    }
}

TEST_F(EditLine, WithAMouseAClickActsAsTheSurroundingScreenRegistered)
{
    harness::RunOptions options;
    options.mouse = true;
    // The first click hits no hot spot, and the second hits the box's top left corner, where the
    // close box is.
    Fresh(Script().Click(20, 60).Type("x").Click(4, 8), options);
    tui::OpenDialog(4, 8, 4, 30, 0x4E, 3, "", 0x4E, true, false);
    tui::AddCloseBox(0x4E);
    // Set to the opposite of what is expected afterwards, to show that the edit itself switches it
    // to true.
    tui::waitForRelease = false;
    std::string text = "abc";
    // The close box gives Esc like the key, and here too the edited text is kept.
    EXPECT_EQ(tui::EditLine(ROW, COL, 0x70, DONE, text, 10, false, false), tui::key::ESC);
    EXPECT_EQ(text, "x");   // the click on nothing was ignored
    EXPECT_TRUE(tui::waitForRelease);
    tui::CloseAllWindows();
}

// ---- the prompt

struct PromptCase {
    const char* what;
    std::string initial;
    const char* keys;
    // The text as it stands when the prompt returns, whether by Enter, F2 or Esc.
    std::string text;
    KeyCode key;
};

// F3 ends the line edit but is not an answer for the prompt, which starts a new edit on the text
// as it stands. Everything that belongs to one edit begins afresh: the cursor is at the start,
// overtype is on, typing replaces, and Ctrl-R restores the text as it was at F3. So "1234", End,
// "x", F3, "y" and Ctrl-R give "1234x" and not "1234".
TEST_F(PromptInput, OtherEndingKeysStartTheEditAgain)
{
    const PromptCase cases[] = {
        {"F3 puts the cursor back and typing replaces again", "1234", "End F3 7 Enter", "7", 13},
        {"F3 goes back to overtype", "abcd", "Ins F3 Right x Enter", "axcd", 13},
        {"F3 makes the current text the one Ctrl-R restores", "1234", "End x F3 y Ctrl-R Enter", "1234x", 13},
        {"F1, Up and PgDn do not end the prompt", "ab", "F1 Up PgDn F9 Enter", "ab", 13},
        {"F2 ends it", "ab", "End x F2", "abx", 316},
        {"Esc ends it with the text kept", "ab", "End x Esc", "abx", 27},
    };
    for (const PromptCase& c : cases) {
        Fresh(Script().Keys(c.keys));
        std::string text = c.initial;
        EXPECT_EQ(tui::PromptInput(ROW, COL, 6, DONE, text), c.key) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        const Screen s = Capture();
        // The prompt hides the cursor before it returns, whichever key ended it.
        EXPECT_FALSE(s.CursorVisible()) << c.what;
        EXPECT_EQ(s.Text(ROW, COL, static_cast<int>(c.text.size())), c.text) << c.what;
        EXPECT_EQ(s.Attr(ROW, COL), DONE) << c.what;
    }
}

// The names are padded to 11 characters, so every colon has index 11 and lands in column 40 + 11 =
// 51.
const char* const HELP_LINES[] = {
    "         CR: Accept",      "       Home: Beginning of line", "        Esc: Exit",
    "     Ctrl-E: Clear entry", "        End: End of line",       "Bksp/Delete: Delete characters",
    "     Insert: Ins./Overtype",
};

TEST_F(PromptInput, F10OpensAndClosesTheEditingKeysWindowAwayFromTheField)
{
    // The window is 9 rows high and normally covers rows 15 to 23. Row 14 is directly above it and
    // still free; a field in row 15 would be hidden, so the window goes to rows 5 to 13 instead.
    const struct {
        int row;
        int helpTop;
    } cases[] = {{12, 15}, {14, 15}, {15, 5}, {3, 15}};
    for (const auto& c : cases) {
        const int row = c.row;
        auto out = harness::RunScenario(
            Script().Keys("F10").Snap("open").Keys("F10").Snap("closed").Keys("F10").Keys("Enter"), [row] {
                tui::topWindow = nullptr;
                tui::InitConsole();
                tui::InitVideo();
                // The window takes its colours from the editor's colour table, which must hold the
                // factory values, as the checks compare with those.
                shell::ResetEditorState();
                harness::LoadColors();
                std::string text = "42";
                const KeyCode k = tui::PromptInput(row, 30, 8, DONE, text);
                // An empty window list shows that the help window was really closed and not merely
                // painted over.
                return k == tui::key::ENTER && tui::topWindow == nullptr ? 0 : 1;
            });
        EXPECT_EQ(out.exitCode, 0) << c.row;
        const uint8_t normal = shell::FACTORY_COLORS[static_cast<size_t>(ColorRole::HelpBorderNormal)];
        const uint8_t bright = shell::FACTORY_COLORS[static_cast<size_t>(ColorRole::HelpBrightText)];
        const Screen& open = out.Snap("open");
        const int top = c.helpTop;
        EXPECT_EQ(open.Char(top, 38), 0xDA) << c.row;
        EXPECT_EQ(open.Char(top, 75), 0xBF) << c.row;
        EXPECT_EQ(open.Char(top + 8, 38), 0xC0) << c.row;
        EXPECT_EQ(open.Char(top + 8, 75), 0xD9) << c.row;
        // The frame has the bright colour and the title the normal one.
        EXPECT_EQ(open.Attr(top, 38), bright);
        EXPECT_EQ(open.Text(top, 49, 16), "[ Editing Keys ]") << c.row;
        EXPECT_EQ(open.Attr(top, 50), normal);
        for (int i = 0; i < 7; ++i) {
            const std::string line = HELP_LINES[i];
            EXPECT_EQ(open.Text(top + 1 + i, 40, static_cast<int>(line.size())), line) << c.row;
            EXPECT_EQ(open.Attr(top + 1 + i, 40), normal) << line;
            EXPECT_EQ(open.Attr(top + 1 + i, 51), bright) << line;   // from the colon on
        }
        // The "Bksp/Delete" line has a second bright cell: the slash at index 4, besides the colon
        // at index 11.
        EXPECT_EQ(harness::Attrs(open, top + 6, 40, 12),
                  (std::vector<uint8_t>{normal, normal, normal, normal, bright, normal, normal, normal, normal,
                                        normal, normal, bright}));
        EXPECT_TRUE(open.CursorVisible());
        EXPECT_EQ(open.cursorRow + 1, c.row);   // still editing the field
        EXPECT_EQ(open.Text(c.row, 30, 2), "42");

        const Screen& closed = out.Snap("closed");
        // One row and one column more than the box on the open sides, so leftovers next to it
        // would show. The range ends at row 14 when the window was above a field in row 15, and so
        // never includes the field's own text.
        for (int r = top; r <= top + 9; ++r) EXPECT_EQ(closed.Text(r, 37, 40), std::string(40, ' ')) << r;
        for (int r = top; r <= top + 9; ++r) EXPECT_EQ(out.final.Text(r, 37, 40), std::string(40, ' ')) << r;
    }
}

// ---- numbers

TEST(ParseNumber, HexadecimalAndDecimal)
{
    // In hexadecimal mode the low 64 bits are taken as they are, so sixteen F's give -1, and a
    // sign or "$" makes the text no number. In decimal mode a sign may come first, then "$" for
    // hexadecimal digits, and the value must fit a signed 64-bit number. A result of 0 may thus
    // mean zero, no number or one too large.
    const struct {
        const char* text;
        bool hex;
        int64_t value;
    } cases[] = {
        {"1A", true, 26},
        {"ff", true, 255},
        {"FFFFFFFF", true, 0xFFFFFFFF},
        {"FFFFFFFFFFFFFFFF", true, -1},
        {"7FFFFFFFFFFFFFFF", true, INT64_MAX},
        {"8000000000000000", true, INT64_MIN},
        {"100000000", true, 0x100000000},
        {"123456789ABCDEF01", true, 0x23456789ABCDEF01},   // a seventeenth digit adds nothing
        {"", true, 0},
        {"  1F", true, 31},                // leading blanks are skipped, as in decimal
        {"1F ", true, 0},                  // any other character that is no digit gives 0
        {"1G", true, 0},
        {"-1", true, 0},
        {"$1F", true, 0},
        {" 42", false, 42},
        {"-7", false, -7},
        {"+7", false, 7},
        {"$1F", false, 31},
        {"$ff", false, 255},
        {"-$10", false, -16},
        {"42 ", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"1A", false, 0},
        {"2147483648", false, 2147483648},
        {"-2147483649", false, -2147483649},
        {"9223372036854775807", false, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", false, INT64_MIN},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
        {"$7FFFFFFFFFFFFFFF", false, INT64_MAX},
        {"$8000000000000000", false, 0},
        {"-$8000000000000000", false, INT64_MIN},
        {"007", false, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tui::ParseNumber(c.text, c.hex), c.value) << "'" << c.text << "' " << (c.hex ? "hex" : "decimal");
}

// The numbers that ParseNumber can give only wrapped or as 0; texts that are no number are not
// among them.
TEST(ParseNumber, NumbersTooLargeFor64Bits)
{
    // The limit follows the mode: sixteen F's fit as 64 bits in hexadecimal mode, but as
    // "$FFFFFFFFFFFFFFFF" in decimal mode they exceed the signed range. In hexadecimal mode
    // 10000000000000200 would otherwise pass as 200h, its low 64 bits.
    const struct {
        const char* text;
        bool hex;
        bool tooLarge;
    } cases[] = {
        {"123456789ABCDEF01", true, true},
        {"10000000000000200", true, true},
        {"  10000000000000000", true, true},
        {"123456789", true, false},
        {"FFFFFFFFFFFFFFFF", true, false},
        {"0000FFFFFFFFFFFFFFFF", true, false},   // leading zeros do not count
        {"00000000000000000", true, false},
        {"", true, false},
        {"1G", true, false},
        {"10000000000000000 ", true, false},     // no number: a trailing blank
        {"2147483648", false, false},
        {"9223372036854775807", false, false},
        {"9223372036854775808", false, true},
        {"-9223372036854775808", false, false},
        {"-9223372036854775809", false, true},
        {"18446744073709551616", false, true},  // 2^64: no wrap to 0 either
        {"99999999999999999999", false, true},
        {"$7FFFFFFFFFFFFFFF", false, false},
        {"$8000000000000000", false, true},
        {"-$8000000000000000", false, false},
        {"$FFFFFFFFFFFFFFFF", false, true},
        {"0000000000042", false, false},
        {"99999999999 ", false, false},   // no number
        {"", false, false},
        {"-", false, false},
    };
    // False does not mean that the text is valid: text that is no number gives false as well.
    for (const auto& c : cases)
        EXPECT_EQ(tui::NumberTooLarge(c.text, c.hex), c.tooLarge) << "'" << c.text << "' " << (c.hex ? "hex" : "decimal");
}

}  // namespace
