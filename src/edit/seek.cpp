// Seeking a sector or an absolute byte offset, and the found-bytes highlight that the seek and
// the searches paint over the dump.
#include <algorithm>

#include "edit/edit.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

SearchState search;

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;

constexpr int SECTOR_FIELD_COLUMN = 45;
constexpr int SECTOR_FIELD_WIDTH = 6;   // unless the target's last sector needs more digits
constexpr int OFFSET_FIELD_COLUMN = 43;
constexpr int OFFSET_FIELD_WIDTH = 9;   // unless the target's last offset needs more digits
constexpr int DIALOG_LEFT = 20;
constexpr int DIALOG_SPAN = 40;         // the right frame at column 60

// The dialog keeps its columns while its field fits with a blank before the right frame, and
// grows to the right with a wider field.
void OpenSeekDialog(const char* title, const char* label, int fieldColumn, int fieldWidth)
{
    const int span = std::max(DIALOG_SPAN, fieldColumn + fieldWidth + 1 - DIALOG_LEFT);
    tui::OpenDialog(10, DIALOG_LEFT, 4, span, Color(ColorRole::SectorDialog), 3, title,
                    Color(ColorRole::FilenameDisplay), true, true);
    tui::AddCloseBox(Color(ColorRole::SectorDialog));
    tui::WriteText(12, 22, Color(ColorRole::SectorDialog), label);
}

}  // namespace

void ResetSearchState() { search = SearchState{}; }

void ResetEditingState()
{
    ResetSearchState();
    ResetEditModeState();
    ResetSearchEngineState();
    ResetToggleState();
    ResetStructureViewState();
}

bool RefuseTooLarge(const std::string& text)
{
    if (!tui::NumberTooLarge(text, editor.hexValues)) return false;
    view::Beep(1);
    return true;
}

void SeekSector()
{
    const int width = tui::WidthFor(sector::target.lastSector, editor.hexValues, SECTOR_FIELD_WIDTH);
    OpenSeekDialog("SEEK a sector", "Sector number to seek: ", SECTOR_FIELD_COLUMN, width);
    tui::KeyCode k = tui::key::ESC;
    do {
        k = tui::PromptInput(12, SECTOR_FIELD_COLUMN, width, Color(ColorRole::FilenameDisplay), search.sectorText);
    } while (k != tui::key::ESC && RefuseTooLarge(search.sectorText));
    tui::CloseWindow();
    if (search.sectorText.empty() || k == tui::key::ESC) return;
    if (sector::target.lastSector < 0) return;   // an empty file has no sector to go to
    shell::SectorNumber n = tui::ParseNumber(search.sectorText, editor.hexValues);
    if (n > sector::target.lastSector) n = sector::target.lastSector;
    if (n < 0) n = 0;
    editor.currentSector = n;
    view::ReadCurrentSector();
    view::DrawDump();
}

void SeekOffset()
{
    const int width = tui::WidthFor(sector::LastOffset(sector::target), editor.hexValues, OFFSET_FIELD_WIDTH);
    OpenSeekDialog("SEEK Offset", "Byte offset to seek: ", OFFSET_FIELD_COLUMN, width);
    search.sectorText.clear();
    tui::KeyCode k = tui::key::ESC;
    do {
        k = tui::PromptInput(12, OFFSET_FIELD_COLUMN, width, Color(ColorRole::FilenameDisplay), search.sectorText);
    } while (k != tui::key::ESC && RefuseTooLarge(search.sectorText));
    tui::CloseWindow();
    if (!search.sectorText.empty() && k != tui::key::ESC) {
        const shell::ByteOffset offset = tui::ParseNumber(search.sectorText, editor.hexValues);
        if (offset >= 0 && offset / shell::SECTOR_SIZE <= sector::target.lastSector) {
            editor.currentSector = offset / shell::SECTOR_SIZE;
            view::ReadCurrentSector();
            search.foundIndex = static_cast<int16_t>(offset % shell::SECTOR_SIZE);
            search.searchPattern = std::string(1, static_cast<char>(editor.sectorBuffer[static_cast<size_t>(search.foundIndex)]));
            editor.highlightPending = true;
            ShowFound();
        }
    }
    search.searchPattern.clear();
    search.sectorText.clear();
}

// Paints bytes foundIndex .. foundIndex + length - 1 in the found colour, each showing its own
// glyph in the character column; bytes past offset 511 are not painted.
void HighlightFound()
{
    const uint8_t attr = Color(ColorRole::FoundBytes);
    for (size_t j = 0; j < search.searchPattern.size(); ++j) {
        const int o = search.foundIndex + static_cast<int>(j);
        if (o > shell::SECTOR_SIZE - 1) break;
        const uint8_t b = editor.sectorBuffer[static_cast<size_t>(o)];
        const int row = o / 24 + 3;
        tui::WriteText(row, o % 24 + 56, attr, std::string(1, static_cast<char>(b)));
        tui::WriteText(row, (o % 24) * 2 + 7, attr, tui::HexText(b, 1));
    }
}

void ShowFound()
{
    view::DrawDump();
    HighlightFound();
}

}  // namespace edit
