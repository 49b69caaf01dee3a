// The display toggles of read mode: record colours, every glyph, the number base, the
// international characters and the colour set. Each changes one display field and redraws what
// shows it; the target is never touched.
#include "edit/edit.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

ToggleState toggles;

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;

// The typed length as the dump uses it: the low 16 bits, read as signed, so 8000h and above
// count as negative.
int16_t RecordLengthOf(const std::string& text)
{
    const auto low = static_cast<uint16_t>(static_cast<uint32_t>(tui::ParseNumber(text, editor.hexValues)) & 0xFFFF);
    return static_cast<int16_t>(low);
}

//   row 10  ╒═════════[ Highlight Records ]═════════╕    columns 20 to 60
//   row 12  │ Enter Record Length: [    ]           │    the field at column 43, 4 wide
//   row 14  ╘═══════════════════════════════════════╛
// Esc, or a length below 1, leaves the highlight off.
void AskRecordLength()
{
    tui::OpenDialog(10, 20, 4, 40, Color(ColorRole::SectorDialog), 3, "Highlight Records",
                    Color(ColorRole::FilenameDisplay), true, true);
    tui::ClearHotSpots();
    tui::AddCloseBox(Color(ColorRole::FilenameDisplay));
    tui::WriteText(12, 22, Color(ColorRole::SectorDialog), "Enter Record Length:");
    const tui::KeyCode k = tui::PromptInput(12, 43, 4, Color(ColorRole::FilenameDisplay), toggles.recordLengthText);
    editor.recordLength = RecordLengthOf(toggles.recordLengthText);
    if (k == tui::key::ESC || editor.recordLength < 1) editor.recordHighlight = false;
    tui::CloseWindow();
}

}  // namespace

void ResetToggleState() { toggles = ToggleState{}; }

void ToggleRecords()
{
    editor.recordHighlight = !editor.recordHighlight;
    if (editor.recordHighlight) {
        AskRecordLength();
        view::DrawDump();   // paints the records while the highlight is on
    } else {
        view::PaintDumpColours();
        editor.highlightPending = false;   // found bytes lose their colour with the records
    }
    tui::HideCursor();
}

void ToggleNonAscii()
{
    editor.showNonAscii = !editor.showNonAscii;
    view::DrawDump();
}

void ToggleHexValues()
{
    editor.hexValues = !editor.hexValues;
    view::DrawSectorStatus();
    view::DrawOffsetColumn();
}

void ToggleInternational()
{
    editor.internationalChars = !editor.internationalChars;
    view::DrawDump();
    view::DrawSectorStatus();
    view::DrawOffsetColumn();
}

void SetColour(bool on)
{
    view::SetColorMode(on);
    view::DrawMainFrame();
    view::DrawReadKeyBar();
    view::PaintDumpColours();
    view::DrawDump();
    view::DrawSectorStatus();
    editor.highlightPending = false;   // the repainting took the found-bytes colours away
}

void ColourOn() { SetColour(true); }
void ColourOff() { SetColour(false); }

}  // namespace edit
