// The main screen around the dump: the frame with its title, the status row with the name, the
// mode label and the recovery-file indicator, the two key bars, the colour-mode switch, timed
// messages and the tones.
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace view {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;

constexpr int SHOWN_NAME_MAX = 20;
// The name's place on the status row: columns 5 to 25, so that column 26 stays blank before the
// sector status at column 27. A longer name keeps its end behind a leading "...".
constexpr size_t SHOWN_NAME_ROOM = 21;
constexpr uint16_t COLOR_SELECT_PORT = 0x3D9;

// The main screen is what the terminal shows (not the title or the customisation screen): a
// change of the terminal's size redraws the marks at the right end of its status row.
bool mainScreenShown = false;

void RedrawMarksAfterResize()
{
    if (mainScreenShown) DrawStatusMarks();
}

// A key bar: key names in role 1's colour, their descriptions in role 2's.
struct KeyLabel {
    const char* keyName;
    const char* description;
};

//   col 3        12        21       29       37     43        52        61        70      78
//   " F1:Save " "F2:Write " "F3:Edit " "F4:Seek " "F5:New" " F6:>Hex " "F7:ASCII " "F8:>Text " "F10:Help "
constexpr KeyLabel READ_KEY_BAR[] = {
    {" F1", ":Save "},       {"F2", ":Write "}, {"F3", ":Edit "},
    {"F4", ":Seek "},        {"F5", ":New"},    {" F6", ":\x10Hex "},
    {"F7", ":ASCII "},       {"F8", ":\x10Text "}, {"F10", ":Help "},
};

// The same columns 3 to 78, so that each bar covers the other.
constexpr KeyLabel EDIT_KEY_BAR[] = {
    {" Tab", ":Hex "},
    {"\x1D", " ASCII  "},
    {"F3", ":Return to Read mode  "},
    {"F4", ":Write sector to disk  "},
    {"F10", ":Help "},
};

template <size_t N>
void WriteKeyBar(const KeyLabel (&labels)[N])
{
    std::string text;
    for (const KeyLabel& label : labels)
        text += Marker(ColorRole::FilenameDisplay) + label.keyName + Marker(ColorRole::SectorDialog) +
                label.description;
    tui::WriteMarked(25, 3, Color(ColorRole::FilenameDisplay), text);
}

// The whole name when it is short enough, else the part after its last separator; cut to its
// place from the front when that is still too long. The place is columns 5 to 25, less when a
// wide sector status starts left of column 27 (one blank stays before it).
std::string FitName(const std::string& name, size_t room)
{
    if (name.size() <= std::min<size_t>(SHOWN_NAME_MAX, room)) return name;
    // A disk over the network: its URI's end (the export, or the socket and export) says most.
    if (platform::IsNetworkDiskName(name)) return tui::CutFromFront(name, room);
    const size_t slash = name.find_last_of("\\/");
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return tui::CutFromFront(last, room);
}

// While a comparison runs, both names share the place: "DISK.IMG\x1DCOPY.IMG" (the arrow between
// them), the other one in at least about half of it.
std::string ShownName(const std::string& name, int statusColumn)
{
    const size_t room = std::min<size_t>(SHOWN_NAME_ROOM, static_cast<size_t>(std::max(statusColumn - 6, 4)));
    if (!Comparing()) return FitName(name, room);
    const size_t otherRoom = std::max((room - 1) / 2, room - 1 - std::min(FitName(name, room).size(), room - 1));
    const std::string other = FitName(ComparedName(), otherRoom);
    return FitName(name, room - 1 - other.size()) + '\x1D' + other;
}

}  // namespace

void SetColorMode(bool on)
{
    const shell::ColorSet& colors = on ? shell::configBlock.colors : shell::MONOCHROME_COLORS;
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) {
        const auto i = static_cast<size_t>(k);
        editor.colorTable[i] = colors[i];
        editor.colorMarker[i] = std::string{tui::MARKER, static_cast<char>(colors[i])};
    }
    if (on) platform::PortOut(COLOR_SELECT_PORT, Color(ColorRole::BorderCga));
    errors::criticalFrameColor = Color(ColorRole::HelpBrightText);
    errors::criticalKeyColor = Color(ColorRole::HelpBorderNormal);
    tui::helpColours = {Color(ColorRole::HelpBorderNormal), Color(ColorRole::HelpBrightText)};
}

//   row 1   ╒■═══════════════════════════[ Quibex 7.20 ]════════════════[ Read-Only ]═╕
//   row 2   │   NAME                  Sector: n of m        Mode: Read (TOF)  [S] │
//   row 25  ╘═ key bar from column 3 ...                                          ═╛
void DrawMainFrame()
{
    const uint8_t frame = Color(ColorRole::EvenBytesMainWindow);
    const uint8_t heading = Color(ColorRole::HeadingOddBytes);
    const uint8_t name = Color(ColorRole::FilenameDisplay);
    const uint8_t label = Color(ColorRole::SectorDialog);
    tui::DrawBox(1, 1, 24, 79, frame, 3, false);
    if (tui::mousePresent) tui::WriteText(1, 1, heading, "\xFE");
    tui::WriteMarked(1, 33, frame,
                     "[" + Marker(ColorRole::HeadingOddBytes) + " Quibex 7.20 " +
                         Marker(ColorRole::EvenBytesMainWindow) + "]");
    if (sector::target.readOnly) {
        // In the frame line, where no text of the screen moves for it (columns 66 to 78); on a
        // terminal of 24 rows, where that line is not shown, also on the status row.
        tui::WriteMarked(1, 66, frame,
                         "[" + Marker(ColorRole::HeadingOddBytes) + " Read-Only " +
                             Marker(ColorRole::EvenBytesMainWindow) + "]");
    }
    editor.shownName = ShownName(editor.targetName, SectorStatusColumn());
    tui::PaintBox(2, 2, 1, 78, name);
    tui::WriteText(2, 5, name, editor.shownName + " ");
    tui::WriteText(2, 59, label, "Mode:");
    tui::HideCursor();
    DrawStatusMarks();
    DrawOffsetColumn();
    mainScreenShown = true;
    platform::SetResizeRoutine(RedrawMarksAfterResize);
}

//   columns 76-79 of row 2:  "[S] "   the recovery file is open
//                            "[R] "   a read-only target on a terminal of 24 rows
//                            "[RS]"   both
void DrawStatusMarks()
{
    const bool readOnly = sector::target.readOnly && platform::TopRowHidden();
    std::string marks;
    if (readOnly) marks += "R";
    if (editor.recoveryFileOpen) marks += "S";
    const uint8_t name = Color(ColorRole::FilenameDisplay);
    tui::WriteText(2, 76, name, "    ");
    if (marks.empty()) return;
    tui::WriteMarked(2, 76, Color(ColorRole::SectorDialog),
                     "[" + Marker(ColorRole::FilenameDisplay) + marks + Marker(ColorRole::SectorDialog) + "]");
}

void LeaveMainScreen() { mainScreenShown = false; }

void DrawShownName(int statusColumn)
{
    editor.shownName = ShownName(editor.targetName, statusColumn);
    std::string text = editor.shownName;
    text.resize(static_cast<size_t>(std::max(statusColumn - 5, 0)), ' ');   // blanks up to the status
    tui::WriteText(2, 5, Color(ColorRole::FilenameDisplay), text);
}

void DrawReadKeyBar() { WriteKeyBar(READ_KEY_BAR); }

void DrawEditKeyBar() { WriteKeyBar(EDIT_KEY_BAR); }

void ClearModeArea() { tui::WriteText(2, 65, Color(ColorRole::SectorDialog), std::string(11, ' ')); }

//   row 10   ╒══════════╕   columns 38 - len div 2 to 42 - len div 2 + len
//   row 12   │  text    │   the text from column 40 - len div 2
//   row 14   ╘══════════╛
void ShowTimedMessage(const std::string& text, uint8_t boxAttr, uint8_t textAttr, int seconds, int beeps)
{
    const int len = static_cast<int>(text.size());
    tui::OpenDialog(10, 38 - len / 2, 4, len + 4, boxAttr, 3, "", boxAttr, true, true);
    if (beeps > 0) Beep(beeps);
    tui::WriteText(12, 40 - len / 2, textAttr, text);
    tui::HideCursor();
    if (seconds > 0) tui::PauseForKey(seconds);
    tui::ShowCursor();
    tui::CloseWindow();
}

void Beep(int count)
{
    for (int i = 0; i < count; ++i) platform::Tone(975, 190);
}

void Click() { platform::Tone(1000, 10); }

}  // namespace view
