// Writing the current sector back to the target, after a question when writes are confirmed.
#include "errors/errors.h"
#include "platform/platform.h"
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

}  // namespace

void WriteCurrentSector()
{
    if (editor.confirmWrites) {
        tui::ClearHotSpots();
        const std::string question =
            "WRITE sector " + tui::RemoveSpaces(tui::LongText(editor.currentSector, editor.hexValues)) + "?";
        if (tui::ChoiceBar(Color(ColorRole::FilenameDisplay), Color(ColorRole::SectorDialog), question,
                           "Yes Cancel") != 'Y')
            return;
    }
    if (editor.isDrive) {
        const uint16_t code = AbsoluteDiskIo(editor.sectorBuffer.data(), static_cast<uint8_t>(editor.driveNumber), 1,
                                             editor.currentSector, true);
        errors::ShowIOError(code, Color(ColorRole::FilenameDisplay));
    } else {
        if (editor.lastSector < 0) return;   // an empty file has no sector to write
        if (editor.targetReadOnly) {
            errors::ShowIOError(platform::Code(platform::DosError::AccessDenied), Color(ColorRole::FilenameDisplay));
            return;
        }
        int64_t position = 0;
        CheckFileOperation(platform::SeekFile(editor.targetFile, int64_t{editor.currentSector} * shell::SECTOR_SIZE,
                                              platform::SeekOrigin::Start, position));
        uint32_t written = 0;
        const auto count = static_cast<uint32_t>(editor.bytesInSector);
        CheckFileOperation(platform::WriteFile(editor.targetFile, editor.sectorBuffer.data(), count, written));
        // A disk that took only part of the sector has not got the sector.
        if (written != count) platform::RunTimeError(platform::Code(platform::DosError::DiskWriteError));
        CheckFileOperation(platform::CommitFile(editor.targetFile));
    }
    editor.sectorWritten = true;
}

}  // namespace sector
