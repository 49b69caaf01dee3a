// The sector on screen: the current sector read from the target into the editor's buffer, the
// four navigation moves and the sector status on row 2.
#include <algorithm>
#include <cstdint>
#include <string>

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
using shell::SECTOR_SIZE;

constexpr uint8_t BLINK = 0x80;
constexpr int STATUS_COLUMN = 27;       // the sector status of a target whose numbers fit 8 digits
constexpr uint8_t SCROLL_BAR_ATTR = 0x70;

// After a move: the new sector is read and shown.
void ShowNewSector()
{
    ReadCurrentSector();
    StayWithinTarget();
    DrawDump();
}

// "Sector: " and " of " and the two numbers end at column 57 at the most, one blank before
// "Mode:" at 59 (column 58 stays blank); up to nine digits that leaves the status at column 27.
int StatusColumnFor(int width)
{
    constexpr int LAST_COLUMN = 57;
    constexpr int WORDS = 12;           // "Sector: " and " of "
    return std::min(STATUS_COLUMN, LAST_COLUMN - WORDS - 2 * width + 1);
}

}  // namespace

void ReadCurrentSector()
{
    editor.lastReadOk = true;
    const uint32_t ignored = errors::IgnoredCriticalErrors();
    const sector::ReadResult r = sector::ReadSector(sector::target, editor.currentSector, editor.sectorBuffer);
    // A failure of the target file ends the program with the failing operation's code.
    if (r.fileError) platform::RunTimeError(r.code);
    editor.bytesInSector = r.bytes;
    // A sector that could not be read: a drive's, a file's whose hardware error was answered Fail
    // or Ignore in the box. It stays marked on the status row for as long as it is shown.
    if (r.code != 0 || errors::IgnoredCriticalErrors() != ignored) {
        editor.lastReadOk = false;
        sector::NoteUnreadable(editor.currentSector);
        if (sector::target.isDrive) {   // a drive's sectors do not ask: the error is told here
            tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay) | BLINK, "Read Error!");
            tui::PauseForKey(3);
        }
    } else {
        sector::NoteReadable(editor.currentSector, 1);
    }
    DrawSectorStatus();
}

//   row 2, column 64: " Read " and the end marker, or " Unreadable" over both, blinking in the
//   colour of "Read Error!", while the sector shown is one whose read failed
void DrawReadMode()
{
    if (!editor.lastReadOk && sector::IsUnreadable(editor.currentSector)) {
        tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay) | BLINK, " Unreadable");
        return;
    }
    tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay), " Read ");
    DrawEndMarker();
}

void StayWithinTarget()
{
    const shell::SectorNumber last = std::max<shell::SectorNumber>(sector::target.lastSector, 0);
    if (editor.currentSector <= last) return;
    editor.currentSector = last;
    ReadCurrentSector();
}

void ComputeLastSector()
{
    const platform::DosError e = sector::ComputeLastSector(sector::target, editor.sectorBuffer);
    if (e != platform::DosError::None) platform::RunTimeError(platform::Code(e));
}

void GoFirstSector()
{
    if (editor.currentSector == 0) return;
    editor.currentSector = 0;
    ShowNewSector();
}

void GoLastSector()
{
    if (sector::target.lastSector < 0 || editor.currentSector == sector::target.lastSector) return;
    editor.currentSector = sector::target.lastSector;
    ShowNewSector();
}

void GoNextSector()
{
    if (editor.currentSector >= sector::target.lastSector) return;
    ++editor.currentSector;
    ShowNewSector();
}

void GoPreviousSector()
{
    if (editor.currentSector <= 0) return;
    --editor.currentSector;
    ShowNewSector();
}

int SectorFigureWidth() { return tui::WidthFor(sector::target.lastSector, editor.hexValues, tui::LONG_TEXT_WIDTH); }

int SectorStatusColumn() { return StatusColumnFor(SectorFigureWidth()); }

//   row 2, column 27: "Sector: nnnnnnnn of mmmmmmmm"   words in role 2, numbers in role 1
// A wider target moves the status left (see SectorStatusColumn) and its name makes room.
void DrawSectorStatus()
{
    const shell::SectorNumber lastSector = sector::target.lastSector;
    editor.shownSector = editor.currentSector;
    editor.shownLastSector = lastSector;
    const bool hex = editor.hexValues;
    const int width = SectorFigureWidth();
    const int column = StatusColumnFor(width);
    const int end = column + 11 + 2 * width;
    // A status that moved or became shorter leaves no digits of the one before behind.
    if (column != STATUS_COLUMN || column != editor.shownStatusColumn) DrawShownName(column);
    if (end < editor.shownStatusEnd)
        tui::FillBox(2, end + 1, 1, editor.shownStatusEnd - end, Color(ColorRole::FilenameDisplay), ' ');
    editor.shownStatusColumn = static_cast<int16_t>(column);
    editor.shownStatusEnd = static_cast<int16_t>(end);
    // An empty file is shown as its one empty sector 0.
    const shell::SectorNumber last = std::max<shell::SectorNumber>(lastSector, 0);
    const std::string& numberMarker = Marker(ColorRole::FilenameDisplay);
    const std::string& wordMarker = Marker(ColorRole::SectorDialog);
    std::string text;
    text.reserve(40);
    text += "Sector: ";
    text += numberMarker;
    text += tui::LongText(editor.currentSector, hex, width);
    text += wordMarker;
    text += " of ";
    text += numberMarker;
    text += tui::LongText(last, hex, width);
    tui::WriteMarked(2, column, Color(ColorRole::SectorDialog), text);
    DrawReadMode();
    if (lastSector > 0) tui::ScrollBar(2, 80, 22, SCROLL_BAR_ATTR, editor.currentSector, lastSector);
}

}  // namespace view
