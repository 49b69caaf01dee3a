// The main program: the start-up steps in their fixed order, then the read-mode loop that waits
// for one key or click, turns key-bar clicks into function keys and dispatches to a command.
#include <array>

#include "config/config.h"
#include "edit/edit.h"
#include "errors/errors.h"
#include "output/output.h"
#include "platform/platform.h"
#include "proof/proof.h"
#include "sector/sector.h"
#include "shell/shell.h"
#include "tui/tui.h"
#include "view/view.h"

namespace shell {

namespace {

using tui::KeyCode;
namespace key = tui::key;

// The customisation screen covers everything: the editor comes back whole, and in colour.
void CustomizeThenColour()
{
    config::RunCustomization();
    // The colour mode is set before the redraw, so that the sector is drawn under it.
    edit::SetColour(true);
    view::DrawSectorStatus();
}

struct DispatchEntry {
    KeyCode key;
    Command command;
};

// Read mode: every key the loop acts on. Keys not listed are ignored.
constexpr DispatchEntry DISPATCH[] = {
    {key::F1, output::RecoveryFileKey},
    {key::F2, output::SaveSector},
    {key::SHIFT_F1 + 1, output::SaveRange},
    {key::F3, edit::EditMode},
    {key::F4, edit::SeekSector},
    {key::SHIFT_F1 + 3, edit::SeekOffset},
    {key::F5, NewTarget},
    {key::F6, edit::FindHexSequence},
    {key::F7, edit::ToggleNonAscii},
    {key::SHIFT_F1 + 6, edit::ToggleHexValues},     // Shift-F7
    {key::ALT_F1 + 6, edit::ToggleInternational},   // Alt-F7
    {key::F8, edit::FindTextString},
    {key::SHIFT_F1 + 7, edit::RepeatSearch},
    {key::F9, QuitCommand},
    {key::ESC, QuitCommand},
    {key::F10, ShowCommandKeys},
    {key::HOME, view::GoFirstSector},
    {key::END, view::GoLastSector},
    {key::PGDN, view::GoNextSector},
    {key::DOWN, view::GoNextSector},
    {key::RIGHT, view::GoNextSector},
    {key::TAB, view::GoNextSector},
    {key::PGUP, view::GoPreviousSector},
    {key::UP, view::GoPreviousSector},
    {key::LEFT, view::GoPreviousSector},
    {key::SHIFT_TAB, view::GoPreviousSector},
    {key::INS, edit::ColourOn},
    {key::DEL, edit::ColourOff},
    {key::CTRL_R, edit::ToggleRecords},
    {key::CTRL_P, output::PrintCommand},
    {key::CTRL_Z, CustomizeThenColour},
    {key::CTRL_U, edit::UndoCommand},
    {key::CTRL_D, proof::HashRangeCommand},
    {key::CTRL_K, proof::CompareCommand},
    {key::CTRL_N, proof::NextDifference},
    {key::CTRL_L, proof::PreviousDifference},
    {key::CTRL_T, edit::StructureView},
    {key::BACKSPACE, edit::JumpBack},
};

// Key-bar columns on row 25 and the function key each gives.
struct KeyBarRange {
    // Both ends are inclusive and count from 1; a column between two ranges, such as 11, gives no
    // key.
    int first, last;
    KeyCode key;
};
constexpr std::array<KeyBarRange, 9> KEY_BAR = {{
    {4, 10, key::F1},  {12, 19, key::F2}, {21, 27, key::F3}, {29, 35, key::F4},  {37, 42, key::F5},
    {44, 50, key::F6}, {52, 59, key::F7}, {61, 68, key::F8}, {70, 77, key::F10},
}};

// Keys before which a highlight in the dump is taken away.
bool EndsHighlight(KeyCode k)
{
    switch (k) {
    case key::HOME: case key::END: case key::PGUP: case key::PGDN: case key::UP: case key::DOWN:
    case key::LEFT: case key::RIGHT: case key::TAB: case key::SHIFT_TAB: case key::F4:
    // Shifted keys are counted on from Shift-F1, as in DISPATCH: + 3 is Shift-F4 and + 7 is
    // Shift-F8.
    case key::SHIFT_F1 + 3: case key::F6: case key::F8: case key::SHIFT_F1 + 7:
        return true;
    default:
        return false;
    }
}

// The hot spots are set up afresh on each call, so none that a command left behind stays active. A
// click that gives no key comes back as 0, which RunReadMode treats like any other unlisted key.
KeyCode ReadCommandKey()
{
    if (!tui::mousePresent) return tui::GetKey();
    tui::ClearHotSpots();
    tui::AddHotSpot(3, 80, 3, 80, key::UP, false);
    tui::AddHotSpot(24, 80, 24, 80, key::DOWN, false);
    tui::AddHotSpot(1, 1, 1, 1, key::ESC, true);
    tui::AddHotSpot(23, 80, 23, 80, key::END, true);
    tui::AddHotSpot(4, 80, 4, 80, key::HOME, true);
    KeyCode k = tui::WaitKeyOrClick();
    if (k < 0) {
        tui::waitForRelease = true;
        // The offset counts bytes in a text screen of 80 columns with two bytes to a cell, so a
        // row takes 160. Offset 3846 gives row 3846 / 160 + 1 = 25 and column 6 / 2 + 1 = 4, the
        // first column of F1.
        const int row = tui::mouseCellOffset / 160 + 1;
        const int column = (tui::mouseCellOffset % 160) / 2 + 1;
        k = row == 25 ? KeyBarKey(column, tui::lastClickButtons) : 0;
    }
    return k;
}

}  // namespace

// The button value picks the plain, shifted or Alt form of the key under the column: column 55
// gives F7, with buttons 2 Shift-F7 and with buttons 3 Alt-F7. The result need not have a command;
// Shift-F1 is not in DISPATCH and so does nothing.
KeyCode KeyBarKey(int column, uint16_t buttons)
{
    for (const KeyBarRange& r : KEY_BAR) {
        if (column < r.first || column > r.last) continue;
        if (buttons == 2) return r.key + key::SHIFT_OFFSET;
        if (buttons == 3) return r.key + key::ALT_OFFSET;
        return r.key;
    }
    return 0;
}

// The first matching entry wins, so a second entry for the same key would never be reached. The
// caller must test for nullptr, the answer for an unlisted key.
Command CommandFor(KeyCode k)
{
    for (const DispatchEntry& e : DISPATCH)
        if (e.command && e.key == k) return e.command;
    return nullptr;
}

void RunProgram(const std::vector<std::string>& args)
{
    StartEditor(args);
    RunReadMode();
}

// State is reset before the console and settings are set up, and the target is opened last, once
// colours and options are in force.
void StartEditor(const std::vector<std::string>& args)
{
    ResetEditorState();
    sector::ResetTarget(sector::target);
    edit::ResetUndoState();
    tui::InitConsole();
    tui::InitToolkit();
    errors::InstallCriticalErrorRoutine();
    edit::ResetSearchState();
    output::ResetRecoveryState();
    proof::ResetProofState();
    edit::ResetToggleState();
    // Taken before SetColorMode below, so it holds the attribute from before the editor chose its
    // colours.
    editor.savedTextAttr = tui::textAttr;
    editor.firstSelection = true;
    // Must come before the lines that copy configBlock into editor, or they would copy values from
    // before the load.
    config::LoadProgramSettings();
    editor.confirmWrites = configBlock.confirmWrites != 0;
    editor.hexValues = configBlock.hexValues != 0;
    editor.exitWithoutConfirm = configBlock.exitWithoutConfirm != 0;
    editor.internationalChars = configBlock.internationalChars != 0;
    editor.savedColorSelect = platform::PortIn(0x3D9) & 0xC0;
    view::SetColorMode(!tui::video.monochromeAdapter);
    StartupReset(args);
    tui::SetCursorShape(0x000D);
    if (editor.firstParam == "/I") {
        config::RunCustomization();
        Shutdown();
    }
    OpenTargetAndShow();
    tui::HideCursor();
}

// quitRequested is looked at only between commands, so a command that sets it still runs to its
// end before Shutdown is called.
void RunReadMode()
{
    while (!editor.quitRequested) {
        tui::HideCursor();
        const KeyCode k = ReadCommandKey();
        // The old highlight goes before the command runs, so a search can leave a new one that
        // lasts until the next such key. Other keys, F7 for one, leave it pending.
        if (editor.highlightPending && EndsHighlight(k)) {
            view::PaintDumpColours();
            editor.highlightPending = false;
        }
        // A row of Ctrl-U walks back through older writes; any other key ends the walk.
        if (k != key::CTRL_U) edit::EndUndoWalk();
        if (Command command = CommandFor(k)) command();
    }
    Shutdown();
}

}  // namespace shell
