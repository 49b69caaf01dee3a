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

std::string SectorText(shell::SectorNumber n)
{
    return tui::RemoveSpaces(tui::LongText(n, editor.hexValues, view::SectorFigureWidth()));
}

// The journal cannot take the sector's old contents: the user may write it all the same, without
// undo, this once. No (any key but Y) is the answer that keeps the sector as it is.
bool WriteWithoutUndo(const sector::WriteOutcome& o)
{
    tui::ClearHotSpots();
    const std::string question =
        "Journal not written (" + errors::ErrorText(platform::Code(o.journalError)) + "): write without undo?";
    const bool yes =
        tui::ChoiceBar(Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), question, "No Yes") == 'Y';
    tui::HideCursor();
    if (!yes) ShowRefusal("Sector NOT written. QUIBEX_JOURNAL=0 turns the journal off.");
    return yes;
}

// What a failed write left: a sector not put back as it was, an entry not withdrawn.
void TellLeftovers(const sector::WriteOutcome& o, shell::SectorNumber n)
{
    if (o.putBack == sector::PutBack::Failed)
        ShowRefusal("Sector " + SectorText(n) + " not put back as it was: Ctrl-U restores it.");
    if (o.withdrawError != platform::DosError::None)
        ShowRefusal("Journal entry not withdrawn (" + errors::ErrorText(platform::Code(o.withdrawError)) + ").");
}

void TellJournalRestarted(const sector::WriteOutcome& o)
{
    if (o.journalRestarted)
        ShowRefusal("The journal file was removed meanwhile: a new one is started.");
}

}  // namespace

// Another run of the program has the target open too: each one's writes go to the same sectors.
// The user may go on (asked once a target) or keep the sector as it is.
bool SharedTargetAccepted()
{
    sector::Target& t = sector::target;
    if (t.othersTold || !sector::InUseElsewhere(t)) return true;
    tui::ClearHotSpots();
    const bool yes = tui::ChoiceBar(Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes),
                                    "Another program has this target open too: write anyway?", "No Yes") == 'Y';
    tui::HideCursor();
    t.othersTold = yes;
    return yes;
}

void TellWriteOutcome(const sector::WriteOutcome& o, shell::SectorNumber n)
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
        TellLeftovers(o, n);
        // A file that refuses a write ends the program as a failed file operation does.
        if (!sector::target.isDrive) platform::RunTimeError(o.code);
        return errors::ShowIOError(o.code, Color(ColorRole::FilenameDisplay));
    case WriteStatus::NotOnDisk:
        errors::ShowIOError(o.code, Color(ColorRole::FilenameDisplay));
        return TellLeftovers(o, n);
    case WriteStatus::ReadOnly: return errors::ShowIOError(o.code, Color(ColorRole::FilenameDisplay));
    }
}

sector::WriteOutcome WriteShownSector(sector::WriteOptions options)
{
    const size_t count =
        sector::target.isDrive ? shell::SECTOR_SIZE : static_cast<size_t>(std::max<int16_t>(editor.bytesInSector, 0));
    const auto bytes = std::span<const uint8_t>(editor.sectorBuffer.data(), count);
    sector::WriteOutcome o = sector::WriteSector(sector::target, editor.currentSector, bytes, options);
    if (o.status == sector::WriteStatus::Written) editor.sectorWritten = true;
    return o;
}

bool WriteCurrentSector()
{
    // An empty file has no sector to write: nothing to ask about.
    if (!sector::target.isDrive && sector::target.lastSector < 0) return false;
    if (!WriteConfirmed() || !SharedTargetAccepted()) return false;
    sector::WriteOutcome o = WriteShownSector();
    if (o.status == sector::WriteStatus::JournalRefused) {
        if (!WriteWithoutUndo(o)) return false;
        o = WriteShownSector({.unjournaled = true});
    }
    TellJournalRestarted(o);
    if (o.status != sector::WriteStatus::Written) {
        TellWriteOutcome(o, editor.currentSector);
        return false;
    }
    return true;
}

}  // namespace edit
