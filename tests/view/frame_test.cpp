// The main screen around the dump: the frame and title, the status row, both key bars, the
// colour-mode switch, the timed message box and the tones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/errors.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using harness::RoleAttr;
using harness::Script;
using platform::headless::Capture;
using platform::headless::Screen;
using platform::headless::Tone;
using shell::ColorRole;
using shell::editor;

// Puts the shared console and editor state back to a known start; tests also call it halfway,
// before a second drawing. The mouse is initialised only when the options ask for it, and
// otherwise the flag ends false.
void Fresh(const Script& script = {}, const harness::RunOptions& options = {})
{
    tui::CloseAllWindows();
    harness::ResetEditor(script, options);
    tui::InitConsole();
    tui::ClearHotSpots();
    tui::mousePresent = options.mouse && tui::MouseInit(tui::MOUSE_EVENT_MASK);
}

uint8_t Role(ColorRole role) { return RoleAttr(role); }

// The editor, the windows, the hot spots and the configuration are globals, so the fixture resets
// them before a test and cleans up after it.
class Frame : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override
    {
        tui::CloseAllWindows();
        tui::mousePresent = false;
        tui::ClearHotSpots();
        // One test writes its own colours into the configuration block; loading it again keeps
        // them out of later tests.
        shell::LoadConfigBlock();
    }
};

// ---- the colour-mode switch

TEST_F(Frame, ColourModeLoadsTheSavedColoursAndSetsTheBorder)
{
    // Only the roles checked by value further down differ from the factory set; the loop compares
    // the full table.
    shell::ColorSet saved = shell::FACTORY_COLORS;
    saved[1] = 0x5F;
    saved[2] = 0x3E;
    saved[7] = 0x05;
    saved[9] = 0x2B;
    saved[10] = 0x6E;
    shell::configBlock.colors = saved;
    // The port starts with a value other than the saved 0x05, so reading 0x05 later proves that
    // the switch wrote it.
    platform::PortOut(0x3D9, 0x0C);

    view::SetColorMode(true);
    // Roles are numbered from 1, so the loop includes the count itself.
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) {
        EXPECT_EQ(editor.colorTable[k], saved[k]) << k;
        // A marker is two characters, 0xFF and then the attribute; role 1 gives 0xFF 0x5F here.
        // Table and markers must change together, or marked texts keep old colours.
        EXPECT_EQ(editor.colorMarker[k], std::string({'\xFF', static_cast<char>(saved[k])})) << k;
    }
    EXPECT_EQ(platform::PortIn(0x3D9), 0x05);
    // The critical error box keeps its own copies, taken from role 10 for the frame and role 9 for
    // the keys.
    EXPECT_EQ(errors::criticalFrameColor, 0x6E);
    EXPECT_EQ(errors::criticalKeyColor, 0x2B);

    // Texts with markers drawn afterwards take the new colours.
    view::DrawReadKeyBar();
    // Column 4 is the F of F1, drawn in role 1; column 6 is the colon that opens the description,
    // drawn in role 2.
    EXPECT_EQ(Capture().Attr(25, 4), 0x5F);
    EXPECT_EQ(Capture().Attr(25, 6), 0x3E);
}

TEST_F(Frame, MonochromeLoadsItsOwnSetAndLeavesTheBorderAlone)
{
    // A known border value beforehand, so that finding it unchanged afterwards shows the
    // monochrome switch did not write the port.
    platform::PortOut(0x3D9, 0x0C);
    view::SetColorMode(false);
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) {
        EXPECT_EQ(editor.colorTable[k], shell::MONOCHROME_COLORS[k]) << k;
        EXPECT_EQ(editor.colorMarker[k], std::string({'\xFF', static_cast<char>(shell::MONOCHROME_COLORS[k])})) << k;
    }
    EXPECT_EQ(platform::PortIn(0x3D9), 0x0C);
    EXPECT_EQ(errors::criticalFrameColor, 0x0F);
    EXPECT_EQ(errors::criticalKeyColor, 0x07);

    view::DrawReadKeyBar();
    EXPECT_EQ(Capture().Attr(25, 4), 0x0F);
    EXPECT_EQ(Capture().Attr(25, 6), 0x07);

    // The saved set is read again on the way back, so a visit to monochrome does not lose the
    // colours.
    view::SetColorMode(true);   // back to colour: the border follows role 7
    EXPECT_EQ(platform::PortIn(0x3D9), shell::FACTORY_COLORS[7]);
}

// ---- the frame and the status row

TEST_F(Frame, TheFrameTitleAndStatusRow)
{
    editor.targetName = "A:";
    view::DrawMainFrame();
    const Screen s = Capture();
    const uint8_t frame = Role(ColorRole::EvenBytesMainWindow);
    const uint8_t heading = Role(ColorRole::HeadingOddBytes);
    const uint8_t name = Role(ColorRole::FilenameDisplay);
    const uint8_t label = Role(ColorRole::SectorDialog);

    EXPECT_EQ(s.Char(1, 1), 0xD5);   // no mouse: the corner, not the close box
    EXPECT_EQ(s.Char(1, 80), 0xB8);
    EXPECT_EQ(s.Char(25, 1), 0xD4);
    EXPECT_EQ(s.Char(25, 80), 0xBE);
    // The top row adds up as 31 lines in columns 2 to 32, the title in 33 to 47 and 32 lines in 48
    // to 79.
    EXPECT_EQ(s.Text(1, 2, 31), std::string(31, '\xCD'));
    EXPECT_EQ(s.Text(1, 48, 32), std::string(32, '\xCD'));
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(s.Char(row, 1), 0xB3) << row;
        EXPECT_EQ(s.Char(row, 80), 0xB3) << row;
    }
    EXPECT_EQ(s.Attr(1, 1), frame);

    EXPECT_EQ(s.Text(1, 33, 15), "[ Quibex 7.20 ]");
    // The brackets belong to the frame and take its colour; the 13 cells between them take the
    // heading colour.
    std::vector<uint8_t> title(15, heading);
    title.front() = title.back() = frame;
    EXPECT_EQ(harness::Attrs(s, 1, 33, 15), title);

    // Three blanks put the name at column 5, and one blank follows it.
    EXPECT_EQ(s.Text(2, 2, 6), "   A: ");
    EXPECT_EQ(s.Text(2, 59, 5), "Mode:");
    EXPECT_EQ(s.Text(2, 76, 3), "   ");
    // The label of the mode field is the one part of the row in another colour; the blank place of
    // the recovery indicator has the name's colour.
    for (int col = 2; col <= 79; ++col)
        EXPECT_EQ(s.Attr(2, col), col >= 59 && col <= 63 ? label : name) << col;
    EXPECT_FALSE(s.CursorVisible());

    // The offsets of the dump are part of the frame: rows 3 to 24, 24 bytes a row, in decimal.
    static const char* const OFFSETS[22] = {"  0", " 24", " 48", " 72", " 96", "120", "144", "168",
                                            "192", "216", "240", "264", "288", "312", "336", "360",
                                            "384", "408", "432", "456", "480", "504"};
    // The target is set but no sector was loaded, so the offsets come from drawing the frame
    // alone.
    for (int row = 3; row <= 24; ++row) {
        EXPECT_EQ(s.Text(row, 3, 4), std::string(OFFSETS[row - 3]) + "\xFA") << row;
        EXPECT_EQ(harness::Attrs(s, row, 3, 4), std::vector<uint8_t>(4, heading)) << row;
    }
}

TEST_F(Frame, ALongNameShowsOnlyItsLastPart)
{
    // A name of up to 20 characters stays whole. A longer one is reduced to what follows its last
    // slash or backslash, and if that exceeds 21 characters, to three dots and its last 18.
    const struct {
        std::string target, shown;
    } cases[] = {
        {"C:\\DATA\\ARCHIVE\\XDAT", "C:\\DATA\\ARCHIVE\\XDAT"},   // 20 characters: whole
        {"C:\\DATA\\ARCHIVE\\X.DAT", "X.DAT"},                   // 21 characters
        {"/HOME/USER/IMAGES/FLOPPY.IMG", "FLOPPY.IMG"},
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRSTU"},   // no separator, 21: whole
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "...IJKLMNOPQRSTUVWXYZ"},  // 26: cut to 21 from the front
        {"/MNT/BACKUP-OF-MY-USB-STICK-2024-12-01.IMG", "...ICK-2024-12-01.IMG"},
        {"A:", "A:"},
    };
    for (const auto& c : cases) {
        // A new screen for each case, so the tail of a longer name cannot stay behind a shorter
        // one.
        Fresh();
        editor.targetName = c.target;
        view::DrawMainFrame();
        // The shortened name is also stored in the editor state, apart from the full target name,
        // which the drawing takes as its source.
        EXPECT_EQ(editor.shownName, c.shown) << c.target;
        const int n = static_cast<int>(c.shown.size());
        // One cell more than the name, to check the blank after it.
        EXPECT_EQ(Capture().Text(2, 5, n + 1), c.shown + " ") << c.target;
    }
}

TEST_F(Frame, ANameTooLongForItsPlaceIsCutAndLeavesTheRestOfTheScreen)
{
    editor.targetName = "A:";
    view::DrawMainFrame();
    // The screen with a short name is the reference: everything outside the name's place must
    // equal it.
    const Screen plain = Capture();
    // The names have 257 and 256 characters, one without a separator and one whose last part is
    // itself far too long, so both ways of shortening are taken.
    for (const std::string& name : {std::string(254, 'N') + "END", "C:\\" + std::string(250, 'N') + "END"}) {
        Fresh();
        editor.targetName = name;
        view::DrawMainFrame();
        const Screen s = Capture();
        // Three dots, 15 letters and END make the full 21 characters, so the name with its blanks
        // ends at column 26.
        EXPECT_EQ(s.Text(2, 2, 25), "   ..." + std::string(15, 'N') + "END ") << name.size();
        EXPECT_EQ(s.Text(2, 27, 53), plain.Text(2, 27, 53));   // the rest of the status row
        EXPECT_EQ(s.Char(2, 80), 0xB3);
        for (int row = 3; row <= 25; ++row) EXPECT_EQ(s.Row(row), plain.Row(row)) << row;
    }
}

TEST_F(Frame, TheRecoveryIndicatorAndTheCloseBox)
{
    editor.recoveryFileOpen = true;
    view::DrawMainFrame();
    const Screen s = Capture();
    EXPECT_EQ(s.Text(2, 76, 3), "[S]");
    const uint8_t name = Role(ColorRole::FilenameDisplay), label = Role(ColorRole::SectorDialog);
    // The brackets have the label colour and the letter between them the name colour, the reverse
    // of neither but the same split as in the end marker.
    EXPECT_EQ(harness::Attrs(s, 2, 76, 3), (std::vector<uint8_t>{label, name, label}));

    harness::RunOptions mouse;
    // With a mouse present the upper left corner of the frame becomes the close box, in the
    // heading colour.
    mouse.mouse = true;
    Fresh({}, mouse);
    view::DrawMainFrame();
    EXPECT_EQ(Capture().Char(1, 1), 0xFE);
    EXPECT_EQ(Capture().Attr(1, 1), Role(ColorRole::HeadingOddBytes));
}

TEST_F(Frame, ClearModeAreaBlanksColumns65To75)
{
    // The x cells reach from column 60 to 79, so a clearing that is too wide on either side would
    // remove one of the two still expected at 64 and 76.
    tui::FillBox(2, 60, 1, 20, 0x07, 'x');
    view::ClearModeArea();
    const Screen s = Capture();
    EXPECT_EQ(s.Text(2, 64, 13), "x           x");
    EXPECT_EQ(harness::Attrs(s, 2, 65, 11), std::vector<uint8_t>(11, Role(ColorRole::SectorDialog)));
    EXPECT_EQ(s.Attr(2, 64), 0x07);
}

// ---- the key bars

struct Label {
    // The column is given although it follows from the lengths before it, so a wrong text is
    // reported at its own label.
    int col;
    std::string keyName, description;
};

const std::vector<Label> READ_BAR = {
    {3, " F1", ":Save "},  {12, "F2", ":Write "},      {21, "F3", ":Edit "},
    {29, "F4", ":Seek "},  {37, "F5", ":New"},         {43, " F6", ":\x10Hex "},
    {52, "F7", ":ASCII "}, {61, "F8", ":\x10" "Text "}, {70, "F10", ":Help "},
};

const std::vector<Label> EDIT_BAR = {
    {3, " Tab", ":Hex "},
    {12, "\x1D", " ASCII  "},
    {21, "F3", ":Return to Read mode  "},
    {45, "F4", ":Write sector to disk  "},
    {70, "F10", ":Help "},
};

// Walks a bar from left to right and checks that each label starts where the one before ended,
// that its text matches, and that key name and description have their own colours.
void ExpectBar(const Screen& s, const std::vector<Label>& bar, const char* which)
{
    const uint8_t key = Role(ColorRole::FilenameDisplay), text = Role(ColorRole::SectorDialog);
    // The first label starts at column 3. F1 with its description has 3 + 6 characters, which puts
    // F2 at column 12.
    int next = 3;
    for (const Label& l : bar) {
        EXPECT_EQ(l.col, next) << which << " " << l.keyName;
        const int k = static_cast<int>(l.keyName.size()), d = static_cast<int>(l.description.size());
        EXPECT_EQ(s.Text(25, l.col, k + d), l.keyName + l.description) << which;
        EXPECT_EQ(harness::Attrs(s, 25, l.col, k), std::vector<uint8_t>(static_cast<size_t>(k), key)) << which << l.keyName;
        EXPECT_EQ(harness::Attrs(s, 25, l.col + k, d), std::vector<uint8_t>(static_cast<size_t>(d), text)) << which << l.keyName;
        next = l.col + k + d;
    }
    EXPECT_EQ(next, 79) << which;   // both bars end at column 78
}

TEST_F(Frame, BothKeyBarsCharacterForCharacterAndEachCoversTheOther)
{
    view::DrawMainFrame();
    view::DrawReadKeyBar();
    const Screen read = Capture();
    ExpectBar(read, READ_BAR, "read");
    EXPECT_EQ(read.Text(25, 1, 2), "\xD4\xCD");
    EXPECT_EQ(read.Text(25, 79, 2), "\xCD\xBE");
    // The blank before F1 belongs to the key name, so the visible text begins one column further
    // right.
    EXPECT_EQ(read.Text(25, 4, 7), "F1:Save");

    // Drawn over the other bar without clearing: both have the same 76 columns, so nothing of the
    // old one may show through.
    view::DrawEditKeyBar();
    const Screen edit = Capture();
    ExpectBar(edit, EDIT_BAR, "edit");
    view::DrawReadKeyBar();
    // Compares all cells of the screen, characters and colours, so a switch there and back must
    // leave no trace anywhere.
    EXPECT_TRUE(Capture().cells == read.cells);
    view::DrawEditKeyBar();
    EXPECT_TRUE(Capture().cells == edit.cells);
}

// ---- the timed message and the tones

TEST(TimedMessage, ACentredBoxThatBeepsWaitsAndGoesAway)
{
    // The box is five columns wider than its text, which starts two columns inside: 30 characters
    // give width 35, columns 23 to 57, with the text at 25. Length 31 keeps the same left edge and
    // grows to the right.
    const struct {
        int length;
        int boxLeft, boxRight, textCol;
        int beeps;
    } cases[] = {
        {30, 23, 57, 25, 3},
        {31, 23, 58, 25, 0},
        {10, 33, 47, 35, 1},
    };
    for (const auto& c : cases) {
        tui::CloseAllWindows();
        harness::ResetEditor();
        const std::string text(static_cast<size_t>(c.length), 'm');
        // The picture is taken by the script while the message is up, as the box is already gone
        // when the call returns.
        auto out = harness::RunScenario(Script().Snap("shown"), [&c, &text] {
            tui::InitConsole();
            // A position away from the box, to see below that the cursor comes back to it.
            tui::SetCursorPos(20, 20);
            view::ShowTimedMessage(text, 0x4E, 0x4F, 3, c.beeps);
            return 0;
        });
        const Screen& s = out.Snap("shown");
        EXPECT_EQ(s.Char(10, c.boxLeft), 0xD5) << c.length;
        EXPECT_EQ(s.Char(10, c.boxRight), 0xB8) << c.length;
        EXPECT_EQ(s.Char(14, c.boxLeft), 0xD4) << c.length;
        EXPECT_EQ(s.Char(14, c.boxRight), 0xBE) << c.length;
        EXPECT_EQ(s.Text(10, c.boxLeft + 1, c.boxRight - c.boxLeft - 1),
                  std::string(static_cast<size_t>(c.boxRight - c.boxLeft - 1), '\xCD'))
            << "no title";
        // The cells on both sides of the text must be blank, so a text cut short or drawn one
        // column off fails.
        EXPECT_EQ(s.Text(12, c.textCol - 1, c.length + 2), " " + text + " ") << c.length;
        EXPECT_EQ(s.Attr(12, c.textCol), 0x4F);
        EXPECT_EQ(s.Attr(11, c.textCol), 0x4E);
        EXPECT_EQ(s.Attr(15, c.boxLeft), 0x08);   // with its shadow
        EXPECT_FALSE(s.CursorVisible());

        // Each beep is one tone; zero beeps give an empty list.
        EXPECT_EQ(out.tones, std::vector<Tone>(static_cast<size_t>(c.beeps), Tone{975, 190}));
        // The wait of 3 seconds may end up to one second early. The upper limit holds for three
        // beeps too, so their 570 ms count as part of the wait.
        EXPECT_GE(out.timeMs, 2000);
        EXPECT_LE(out.timeMs, 3000);
        // Row 15 holds only the shadow, which has to disappear together with the box.
        for (int row = 10; row <= 15; ++row) EXPECT_EQ(out.final.Row(row), std::string(80, ' ')) << row;
        EXPECT_TRUE(out.final.CursorVisible());
        // The captured cursor row counts from 0, screen rows from 1.
        EXPECT_EQ(out.final.cursorRow + 1, 20);
    }
}

TEST(TimedMessage, AKeyEndsItEarlyAndNoSecondsMeansNoWait)
{
    harness::ResetEditor();
    // The key arrives after 1200 ms of the 20 seconds, and the call must return at that moment
    // with its window closed, which the exit code reports.
    auto early = harness::RunScenario(Script().Advance(1200).Keys("x"), [] {
        view::ShowTimedMessage("Searching", 0x4E, 0x4F, 20, 0);
        return tui::topWindow == nullptr ? 0 : 1;
    });
    EXPECT_EQ(early.exitCode, 0);
    EXPECT_EQ(early.timeMs, 1200);

    auto none = harness::RunScenario(Script(), [] {
        // With zero seconds the beeps still sound in full, so the time that passes is exactly
        // theirs, 380 ms.
        view::ShowTimedMessage("Done", 0x4E, 0x4F, 0, 2);
        return 0;
    });
    EXPECT_EQ(none.timeMs, 2 * 190);
}

TEST(Tones, BeepAndClick)
{
    harness::ResetEditor();
    view::Beep(2);
    view::Click();
    // Zero beeps must add nothing, so the list ends with the shorter, higher tone of the click.
    view::Beep(0);
    EXPECT_EQ(platform::headless::Tones(), (std::vector<Tone>{{975, 190}, {975, 190}, {1000, 10}}));
}

}  // namespace
