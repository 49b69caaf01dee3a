// The customisation screen: the four preferences and the eleven colours in a list, a miniature
// of the main screen in the colours being edited, and the question that ends it.
//
//   row 1    ╒═════════════════[ Customization for Quibex ]═══════════════════╕
//   row 3     │                                       ╔═══════[ Quibex ]═════╗ │  the sample,
//   row 4     │ ═► Confirm Disk/File Writes?   Yes    ║ Filename   Sector   ║ │  rows 3-14,
//   rows 5-7  │    the other preferences       No     ║ 0000... ....        ║ │  columns 42-78
//   rows 8-18 │    the colour items, each in its own colour                   │
//   row 25   ╘═══════[ Esc:Done  F3:Monochrome  F4:Color  F5:Read current settings ]═══╛
#include <string>

#include "config/internal.h"
#include "tui/tui.h"
#include "view/view.h"

namespace config {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::Marker;
using tui::KeyCode;
namespace key = tui::key;

constexpr uint8_t FRAME_ATTR = 0x0E, TEXT_ATTR = 0x0F;
constexpr int ITEM_COUNT = 15;          // items 1-4 the preferences, 5-15 the colour roles 1-11
constexpr int ITEM_COL = 5;
constexpr int ANSWER_COL = 33;
constexpr KeyCode ITEM_CLICK = 2000;    // a click on item i gives 2000 + i

int RowOfItem(int item) { return item + 3; }
bool IsPreference(int item) { return item <= static_cast<int>(PREFERENCE_COUNT); }
ColorRole RoleOfItem(int item) { return static_cast<ColorRole>(item - 4); }

// The record read at the start of the current editing pass: what F5 and Reset go back to.
ConfigRecord passRecord{};

void WriteHeading()
{
    std::string heading = "[";
    heading += tui::MARKER;
    heading += static_cast<char>(TEXT_ATTR);
    heading += " Customization for Quibex ";
    heading += tui::MARKER;
    heading += static_cast<char>(FRAME_ATTR);
    heading += "]";
    tui::WriteCentred(1, FRAME_ATTR, heading);
}

// Its labels: Esc columns 11-18, F3 21-33, F4 36-43, F5 46-69.
void WriteKeyLine()
{
    const std::string& key = Marker(ColorRole::HelpBrightText);
    const std::string& text = Marker(ColorRole::HelpBorderNormal);
    tui::WriteCentred(25, Color(ColorRole::HelpBorderNormal),
                      "[ " + key + "Esc" + text + ":Done  " + key + "F3" + text + ":Monochrome  " + key + "F4" + text +
                          ":Color  " + key + "F5" + text + ":Read current settings ]");
}

void WritePreferenceTexts()
{
    for (size_t i = 0; i < PREFERENCE_COUNT; ++i)
        tui::WriteText(RowOfItem(static_cast<int>(i) + 1), ITEM_COL, TEXT_ATTR, shell::PREFERENCE_ITEM_TEXTS[i]);
}

void WriteAnswer(int item)
{
    tui::WriteText(RowOfItem(item), ANSWER_COL, TEXT_ATTR, workingPrefs[static_cast<size_t>(item - 1)] ? "Yes" : "No ");
}

void WriteAnswers()
{
    for (int item = 1; item <= static_cast<int>(PREFERENCE_COUNT); ++item) WriteAnswer(item);
}

void SetPreference(int item, bool yes)
{
    workingPrefs[static_cast<size_t>(item - 1)] = yes;
    WriteAnswer(item);
}

void RegisterItemHotSpots()
{
    tui::ClearHotSpots();
    for (int row = RowOfItem(1); row <= RowOfItem(ITEM_COUNT); ++row)
        tui::AddHotSpot(row, ITEM_COL, row, 34, ITEM_CLICK - 3 + row, true);
    tui::AddHotSpot(25, 11, 25, 18, key::ESC, true);
    tui::AddHotSpot(25, 21, 25, 33, key::F3, true);
    tui::AddHotSpot(25, 36, 25, 43, key::F4, true);
    tui::AddHotSpot(25, 46, 25, 69, key::F5, true);
    tui::AddHotSpot(1, 1, 1, 1, key::ESC, true);
}

// The pointer on the current item, the cursor on its answer (shown only for a preference).
void PointAt(int previous, int current)
{
    tui::WriteText(RowOfItem(previous), 2, TEXT_ATTR, "  ");
    tui::WriteText(RowOfItem(current), 2, TEXT_ATTR, "\xCD\x10");
    if (IsPreference(current)) {
        tui::ShowCursor();
    } else {
        tui::HideCursor();
    }
    tui::SetCursorPos(RowOfItem(current), ANSWER_COL);
}

void ShowWorkingColors()
{
    DrawSample();
    DrawColorItems();
}

// One editing pass: the stored values on the screen, then the list until Esc.
void EditPass(const ConfigRecord& stored)
{
    passRecord = stored;
    LoadWorkingSettings(stored);
    DrawColorItems();
    WriteAnswers();
    DrawSample();
    EditItems();
}

}  // namespace

void DrawColorItem(ColorRole role, uint8_t attr)
{
    const auto k = static_cast<int>(role);
    tui::WriteText(RowOfItem(k + 4), ITEM_COL, attr, shell::COLOR_ITEM_TEXTS[static_cast<size_t>(k)]);
}

void DrawColorItems()
{
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) DrawColorItem(static_cast<ColorRole>(k), Color(static_cast<ColorRole>(k)));
}

//   rows 3-14, columns 42-78: the main window in miniature, every part in its role's colour
void DrawSample()
{
    const uint8_t even = Color(ColorRole::EvenBytesMainWindow);
    const uint8_t odd = Color(ColorRole::HeadingOddBytes);
    tui::DrawBox(3, 42, 11, 36, even, 2, false);
    tui::WriteText(3, 55, odd, "[ Quibex ]");
    tui::FillBox(4, 43, 1, 35, Color(ColorRole::SectorDialog), ' ');
    tui::WriteText(4, 44, Color(ColorRole::FilenameDisplay), "Filename");
    tui::WriteText(4, 56, Color(ColorRole::SectorDialog), "Sector");
    tui::WriteText(4, 69, Color(ColorRole::WaitMessage), "Wait");
    for (int row = 5; row <= 13; ++row) {
        tui::FillBox(row, 44, 1, 20, odd, '0');
        tui::FillBox(row, 67, 1, 10, odd, '.');
        for (int col = 46; col <= 62; col += 4) tui::PaintBox(row, col, 1, 2, even);
        for (int col = 68; col <= 76; col += 2) tui::PaintBox(row, col, 1, 1, even);
    }
    tui::WriteText(5, 67, Color(ColorRole::ChangedBytes), "Edited");
    tui::WriteText(6, 69, Color(ColorRole::FoundBytes), "Found");
    const uint8_t help = Color(ColorRole::HelpBorderNormal);
    tui::DrawBox(9, 54, 3, 10, help, 1, true);
    tui::WriteText(9, 55, help, "[ Help ]");
    tui::WriteText(10, 56, Color(ColorRole::HelpBrightText), "Bright");
    tui::WriteText(8, 71, Color(ColorRole::EditCursor), "**");
}

void EditItems()
{
    // A pointer left from an earlier pass goes: the list starts on item 1 again.
    for (int item = 1; item <= ITEM_COUNT; ++item) tui::WriteText(RowOfItem(item), 2, TEXT_ATTR, "  ");
    int current = 1, previous = 1;
    for (;;) {
        RegisterItemHotSpots();
        PointAt(previous, current);
        previous = current;
        KeyCode k = tui::WaitKeyOrClick();
        if (k > ITEM_CLICK && k <= ITEM_CLICK + ITEM_COUNT) {
            current = k - ITEM_CLICK;
            PointAt(previous, current);
            previous = current;
            k = key::ENTER;
        }
        switch (k) {
            case key::UP: current = current == 1 ? ITEM_COUNT : current - 1; break;
            case key::DOWN: current = current == ITEM_COUNT ? 1 : current + 1; break;
            case key::F3:
                SetWorkingColors(shell::MONOCHROME_COLORS);
                ShowWorkingColors();
                break;
            case key::F4:
                SetWorkingColors(shell::FACTORY_COLORS);
                ShowWorkingColors();
                break;
            case key::F5:
                LoadWorkingSettings(passRecord);
                ShowWorkingColors();
                WriteAnswers();
                break;
            case 'Y': case 'y': if (IsPreference(current)) SetPreference(current, true); break;
            case 'N': case 'n': if (IsPreference(current)) SetPreference(current, false); break;
            case key::ENTER:
                if (IsPreference(current)) {
                    SetPreference(current, !workingPrefs[static_cast<size_t>(current - 1)]);
                } else {
                    PickColor(RoleOfItem(current));
                    DrawSample();
                }
                break;
            case key::ESC: return;
            default: break;
        }
    }
}

void RunCustomization()
{
    view::LeaveMainScreen();
    tui::ExplodeBox(1, 1, 24, 79, FRAME_ATTR, 3, false);
    WriteHeading();
    if (tui::mousePresent) tui::WriteText(1, 1, FRAME_ATTR, "\xFE");
    std::string name;
    if (!FindProgramFile(name) || !OpenProgramFile(name)) {
        tui::HideCursor();
        return;   // nothing opened, nothing changed
    }
    WritePreferenceTexts();
    WriteKeyLine();
    bool firstPass = true;
    for (;;) {
        RecordSource source = RecordSource::File;
        const ConfigRecord stored = ReadStoredRecord(source, firstPass);
        firstPass = false;
        EditPass(stored);
        const char answer = tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay),
                                           "Make changes...", "Permanent Temporary Reset Cancel");
        if (answer == 'P') {
            MakePermanent(stored, source);
        } else if (answer == 'R') {
            LoadWorkingSettings(stored);
            DrawColorItems();
            DrawSample();
        } else if (answer != 'T') {
            continue;   // Cancel or Esc: the stored values again, the edits dropped
        }
        break;
    }
    CloseProgramFile();
    ApplyWorkingSettings();
}

}  // namespace config
