// Writing the current sector back to the target, after a question when writes are confirmed.
// A sector is written whole or not at all: what it held is read first, and a write cut short
// puts that back before the failure is reported. What it held goes into the write journal, on
// stable storage, before the sector is written.
#include <algorithm>

#include "errors/errors.h"
#include "platform/platform.h"
#include "sector/journal.h"
#include "sector/sector.h"
#include "tui/tui.h"

namespace sector {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;

// Ends the program as a failed file operation does, unless it succeeded.
void CheckFileOperation(platform::DosError e)
{
    if (e != platform::DosError::None) platform::RunTimeError(platform::Code(e));
}

// The "WRITE sector n?" question when writes are confirmed. True for Yes.
bool WriteConfirmed()
{
    if (!editor.confirmWrites) return true;
    tui::ClearHotSpots();
    const std::string question =
        "WRITE sector " + tui::RemoveSpaces(tui::LongText(editor.currentSector, editor.hexValues, SectorFigureWidth())) + "?";
    return tui::ChoiceBar(Color(ColorRole::FilenameDisplay), Color(ColorRole::SectorDialog), question,
                          "Yes Cancel") == 'Y';
}

bool WriteDriveSector()
{
    const auto drive = static_cast<uint8_t>(editor.driveNumber);
    // What the sector holds now; a sector that cannot be read has nothing to put back.
    shell::SectorBuffer previous{};
    const bool havePrevious = AbsoluteDiskIo(previous, drive, 1, editor.currentSector, false) == 0;
    if (!journal::BeforeWrite(editor.currentSector, havePrevious ? previous.data() : nullptr,
                              editor.sectorBuffer.data(), shell::SECTOR_SIZE))
        return false;
    const uint16_t code = AbsoluteDiskIo(editor.sectorBuffer, drive, 1, editor.currentSector, true);
    if (code == 0) return true;
    // The failed write may have stored part of the sector.
    if (havePrevious) (void)AbsoluteDiskIo(previous, drive, 1, editor.currentSector, true);
    journal::Withdraw();
    errors::ShowIOError(code, Color(ColorRole::FilenameDisplay));
    return false;
}

// The first `count` bytes of the sector back as they were, as far as the host lets them.
void PutBackFileSector(int64_t at, const shell::SectorBuffer& previous, uint32_t count)
{
    if (count == 0) return;
    int64_t position = 0;
    uint32_t written = 0;
    if (platform::SeekFile(editor.targetFile, at, platform::SeekOrigin::Start, position) != platform::DosError::None)
        return;
    if (platform::WriteFile(editor.targetFile, previous.data(), count, written) == platform::DosError::None)
        (void)platform::CommitFile(editor.targetFile);
}

bool WriteFileSector()
{
    if (editor.lastSector < 0) return false;   // an empty file has no sector to write
    if (editor.targetReadOnly) {
        errors::ShowIOError(platform::Code(platform::DosError::AccessDenied), Color(ColorRole::FilenameDisplay));
        return false;
    }
    const int64_t at = int64_t{editor.currentSector} * shell::SECTOR_SIZE;
    const auto count = static_cast<uint32_t>(std::max<int16_t>(editor.bytesInSector, 0));
    int64_t position = 0;
    shell::SectorBuffer previous{};
    uint32_t held = 0;
    CheckFileOperation(platform::SeekFile(editor.targetFile, at, platform::SeekOrigin::Start, position));
    uint32_t ignored = errors::IgnoredCriticalErrors();
    CheckFileOperation(platform::ReadFile(editor.targetFile, previous.data(), count, held));
    // A read whose hardware error was ignored did not get the old contents: there is nothing
    // to put back.
    if (errors::IgnoredCriticalErrors() != ignored) held = 0;
    if (!journal::BeforeWrite(editor.currentSector, held == count ? previous.data() : nullptr,
                              editor.sectorBuffer.data(), static_cast<uint16_t>(count)))
        return false;
    CheckFileOperation(platform::SeekFile(editor.targetFile, at, platform::SeekOrigin::Start, position));
    uint32_t written = 0;
    ignored = errors::IgnoredCriticalErrors();
    const platform::DosError e = platform::WriteFile(editor.targetFile, editor.sectorBuffer.data(), count, written);
    // A disk that took only part of the sector has not got the sector: the part goes back first.
    if (e != platform::DosError::None || written != count) {
        PutBackFileSector(at, previous, std::min(written, held));
        journal::Withdraw();
        platform::RunTimeError(platform::Code(e != platform::DosError::None ? e : platform::DosError::DiskWriteError));
    }
    CheckFileOperation(platform::CommitFile(editor.targetFile));
    // A write or flush whose hardware error the user ignored reports success, but the sector
    // may not be on the disk: it is put back as it was and the user is told that it was not
    // written, as for a drive.
    if (errors::IgnoredCriticalErrors() != ignored) {
        PutBackFileSector(at, previous, held);
        journal::Withdraw();
        errors::ShowIOError(platform::Code(platform::DosError::DiskWriteError), Color(ColorRole::FilenameDisplay));
        return false;
    }
    return true;
}

}  // namespace

bool WriteCurrentSector()
{
    // An empty file has no sector to write: nothing to ask about.
    if (!editor.isDrive && editor.lastSector < 0) return false;
    if (!WriteConfirmed()) return false;
    if (!(editor.isDrive ? WriteDriveSector() : WriteFileSector())) return false;
    editor.sectorWritten = true;
    return true;
}

}  // namespace sector
