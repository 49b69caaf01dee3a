// The write of the sector on screen: the "WRITE sector n?" question when writes are confirmed,
// the storage's write of the whole sector, and what the user is told when it was not written.
#include <algorithm>

#include "edit/edit.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;

// The "WRITE sector n?" question when writes are confirmed. True for Yes.
bool WriteConfirmed()
{
    if (!editor.confirmWrites) return true;
    tui::ClearHotSpots();
    const std::string question =
        "WRITE sector " +
        tui::RemoveSpaces(tui::LongText(editor.currentSector, editor.hexValues, view::SectorFigureWidth())) + "?";
    return tui::ChoiceBar(Color(ColorRole::FilenameDisplay), Color(ColorRole::SectorDialog), question,
                          "Yes Cancel") == 'Y';
}

void ShowRefusal(const std::string& text)
{
    view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 5, 1);
}

}  // namespace

void TellWriteOutcome(const sector::WriteOutcome& o)
{
    using sector::WriteStatus;
    switch (o.status) {
    case WriteStatus::Written:
    case WriteStatus::Empty: return;
    case WriteStatus::Unreadable: return ShowRefusal("Sector unreadable, so not journaled: NOT written!");
    case WriteStatus::JournalRefused:
        return ShowRefusal("Journal not written (" + errors::ErrorText(platform::Code(o.journalError)) +
                           "): sector NOT written!");
    case WriteStatus::Failed:
        // A file that refuses a write ends the program as a failed file operation does.
        if (!sector::target.isDrive) platform::RunTimeError(o.code);
        return errors::ShowIOError(o.code, Color(ColorRole::FilenameDisplay));
    case WriteStatus::ReadOnly:
    case WriteStatus::NotOnDisk: return errors::ShowIOError(o.code, Color(ColorRole::FilenameDisplay));
    }
}

bool WriteCurrentSector()
{
    // An empty file has no sector to write: nothing to ask about.
    if (!sector::target.isDrive && sector::target.lastSector < 0) return false;
    if (!WriteConfirmed()) return false;
    const size_t count =
        sector::target.isDrive ? shell::SECTOR_SIZE : static_cast<size_t>(std::max<int16_t>(editor.bytesInSector, 0));
    const sector::WriteOutcome o =
        sector::WriteSector(sector::target, editor.currentSector, std::span(editor.sectorBuffer.data(), count));
    if (o.status != sector::WriteStatus::Written) {
        TellWriteOutcome(o);
        return false;
    }
    editor.sectorWritten = true;
    return true;
}

}  // namespace edit
