// The recovery file: a plain file of 512-byte records, one copy of a sector each, in the order
// saved. F1 opens it (overwriting or appending to a file that exists) or closes it, F2 saves the
// sector in the buffer, Shift-F2 a range of sectors. A save that fails leaves no part of a record
// at the end of the file.
//
// Speed. A range save copies whole disks, so the sectors that a read would fill completely are
// read straight into a block of records and the block is written in one piece; every other
// sector (a file's short last sector, a block that could not be read) is read the ordinary way
// and its buffer copied into the block. The status line and the progress figure are brought up
// to date about 30 times a second, and always before anything waits for the user.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "output/output.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace output {

RecoveryState recovery;

namespace {

using platform::DosError;
using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
using shell::SECTOR_SIZE;
using shell::SectorNumber;

constexpr int NAME_FIELD_WIDTH = 20;    // row 9, columns 48 to 67
constexpr size_t MESSAGE_ROOM = 74;     // the longest timed message whose box fits the screen
constexpr size_t QUESTION_NAME_ROOM = 48;   // a name in a choice bar's title that keeps it on screen
constexpr int RANGE_FIELD_WIDTH = 6;    // the range fields, unless the target needs more digits
constexpr int32_t BLOCK_RECORDS = 1024; // records written in one piece by a range save (512 KiB)
constexpr int PROGRESS_CENTISECONDS = 3;

const char* const WRITE_ERROR = "Error writing to Save file";
const char* const SELF_SAVE_REFUSED = "A Save file cannot be on the file or disk being edited!";
const char* const DEVICE_REFUSED = "A Save file cannot be a device!";

void ShowError(const std::string& text)
{
    view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 3, 3);
}


void ShowIndicator() { view::DrawStatusMarks(); }

// The file that the records go to would be the target itself (the same host file under any
// name, the image of the drive) or would lie on the disk being rescued: saving its sectors
// there would destroy what is rescued.
bool LiesOnTheTarget(const std::string& hostName)
{
    if (sector::target.isDrive)
        return sector::target.driveNumber >= 0 && platform::NameLiesOnDrive(hostName, static_cast<uint8_t>(sector::target.driveNumber));
    return platform::NameLiesOn(hostName, sector::target.file);
}

//   row 7   ╒═══════════════[ Open a Recovery File ]═══════════════╕   columns 5 to 77
//   row 9   File to use for saving (Esc to close): [20-column field ]   a host path of up to 255
//                                                  characters scrolls inside the field
//   row 11  ╘═══════════════════════════════════════════════════════╛
tui::KeyCode AskForName()
{
    tui::KeyCode k = 0;
    do {
        tui::OpenDialog(7, 5, 4, 72, Color(ColorRole::SectorDialog), 3, "Open a Recovery File",
                        Color(ColorRole::FilenameDisplay), true, true);
        tui::AddCloseBox(Color(ColorRole::SectorDialog));
        tui::WriteMarked(9, 9, Color(ColorRole::SectorDialog),
                         "File to use for saving (" + Marker(ColorRole::FilenameDisplay) + "Esc" +
                             Marker(ColorRole::SectorDialog) + " to close):");
        k = tui::PromptInput(9, 48, NAME_FIELD_WIDTH, Color(ColorRole::FilenameDisplay), recovery.recoveryFileName,
                             tui::NAME_FIELD_MAX);
        tui::CloseWindow();
    } while (k != tui::key::ESC && recovery.recoveryFileName.empty());
    return k;
}

// Opens the file of the name just typed: an existing one after the Overwrite/Append question, a
// missing one created empty. False when it could be neither opened nor created, or when it is or
// would lie on the target.
bool OpenNamedFile()
{
    const std::string name = platform::Cp437ToHostName(recovery.recoveryFileName);
    if (LiesOnTheTarget(name)) {   // refused before anything is opened or created
        ShowError(SELF_SAVE_REFUSED);
        return false;
    }
    if (platform::NameIsDevice(name)) {   // records go to a plain file, never over a disk
        ShowError(DEVICE_REFUSED);
        return false;
    }
    platform::FileHandle handle = platform::NO_HANDLE;
    const DosError e = platform::OpenFile(name, platform::OpenMode::ReadWrite, handle);
    if (e == DosError::None) {
        view::Beep(1);
        const std::string question = Marker(ColorRole::SectorDialog) + "File " + Marker(ColorRole::FilenameDisplay) +
                                     tui::PlainInMarked(tui::CutFromFront(recovery.shownName, QUESTION_NAME_ROOM)) +
                                     Marker(ColorRole::SectorDialog) + " already exists!";
        if (tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), question,
                           "Overwrite Append") == 'A') {
            // The next record follows the last whole one; a partial record at the end is
            // written over by the next save.
            int64_t size = 0;
            if (platform::FileSize(handle, size) == DosError::None) recovery.lastRecord = size / SECTOR_SIZE - 1;
            // The records already there keep what their map says of them; a map that cannot be
            // read is started again.
            if (LoadMapfile(MapfileName(name), recovery.map) != DosError::None) recovery.map = RescueMap{};
        }
        recovery.recoveryFile = handle;
        recovery.hostName = name;
        return true;
    }
    // Only a file that is not there is created: a file that exists but failed to open (a
    // hardware error, no permission) must not be emptied by the creation.
    if (e != DosError::FileNotFound) return false;
    if (platform::CreateFile(name, handle) != DosError::None) return false;
    recovery.recoveryFile = handle;
    recovery.hostName = name;
    return true;
}

void CloseRecoveryFileAtExit() { (void)CloseRecoveryFile(); }

// After a write that did not save all its records: the file ends again after its last whole
// record, so that no part of a record is left in it. What the file held before the write stays
// (the old records of a file being overwritten, up to its last whole one).
void CutAfterWholeRecords(int64_t sizeBefore, RecordNumber whole)
{
    const int64_t end = std::max<int64_t>(whole * SECTOR_SIZE, sizeBefore / SECTOR_SIZE * SECTOR_SIZE);
    int64_t size = 0, position = 0;
    if (platform::FileSize(recovery.recoveryFile, size) != DosError::None || size <= end) return;
    if (platform::SeekFile(recovery.recoveryFile, end, platform::SeekOrigin::Start, position) == DosError::None)
        (void)platform::SetEndOfFile(recovery.recoveryFile);
}

// Writes count records from bytes as records first, first + 1, ...; returns how many whole
// records reached the file.
int64_t WriteRecords(RecordNumber first, const uint8_t* bytes, int32_t count)
{
    int64_t position = 0, sizeBefore = 0;
    if (platform::FileSize(recovery.recoveryFile, sizeBefore) != DosError::None ||
        platform::SeekFile(recovery.recoveryFile, first * SECTOR_SIZE, platform::SeekOrigin::Start, position) !=
            DosError::None)
        return 0;
    uint32_t done = 0;
    const uint32_t ignored = errors::IgnoredCriticalErrors();
    const DosError e = platform::WriteFile(recovery.recoveryFile, bytes, static_cast<uint32_t>(count) * SECTOR_SIZE,
                                           done);
    // A hardware error that the user ignored counts the write as done, however little of it
    // reached the file: none of its records is taken as saved.
    const int64_t whole = errors::IgnoredCriticalErrors() != ignored ? 0
                          : e == DosError::None                   ? done / SECTOR_SIZE
                                                                  : std::min<int64_t>(done / SECTOR_SIZE, count - 1);
    if (whole < count) CutAfterWholeRecords(sizeBefore, first + whole);
    return whole;
}

bool CommitRecords()
{
    const uint32_t ignored = errors::IgnoredCriticalErrors();
    return platform::CommitFile(recovery.recoveryFile) == DosError::None && errors::IgnoredCriticalErrors() == ignored;
}

// ---------------------------------------------------------------------------------------------
// The range save.

int CentisecondOfHour(const platform::DosTime& t) { return (t.minute * 60 + t.second) * 100 + t.hundredths; }

// The digits a range field needs for the target's last sector, at least its usual six.
int RangeFieldWidth()
{
    return tui::WidthFor(sector::target.lastSector, editor.hexValues, RANGE_FIELD_WIDTH);
}

//   row 10  ╒═══════════[ Save a Range ]═══════════╕   columns 15 to 65
//   row 12     Start with sector:   [field]
//   row 13     Save through sector: [field]          fields from column 39
//   row 15  ╘══════════════════════════════════════╛
// False when the user closed the dialog with Esc (it is then closed).
bool AskForRange(std::string& firstText, std::string& lastText)
{
    tui::OpenDialog(10, 15, 5, 50, Color(ColorRole::SectorDialog), 3, "Save a Range", Color(ColorRole::FilenameDisplay),
                    true, true);
    tui::AddCloseBox(Color(ColorRole::SectorDialog));
    tui::WriteMarked(12, 18, Color(ColorRole::SectorDialog), "Start with sector:");
    tui::WriteMarked(13, 18, Color(ColorRole::SectorDialog), "Save through sector:");
    const int width = RangeFieldWidth();
    std::string* texts[] = {&firstText, &lastText};
    int field = 0;
    for (;;) {
        const tui::KeyCode k =
            tui::PromptInput(12 + field, 39, width, Color(ColorRole::FilenameDisplay), *texts[field]);
        if (k == tui::key::ESC) {
            tui::CloseWindow();
            return false;
        }
        if (k != tui::key::ENTER) continue;   // F2 edits the same field again
        if (tui::NumberTooLarge(*texts[field], editor.hexValues)) {   // refused, never taken wrapped
            view::Beep(1);
            continue;
        }
        if (field == 1) return true;
        field = 1;
    }
}

// The records of one range save on their way to the file: a block of whole records, the sectors
// read straight into it where they can be; the sectors of the block that could not be read, for
// the map once their records are in the file.
struct RangeSave {
    sector::SectorBlock records{BLOCK_RECORDS};
    uint8_t* block = records.Bytes();
    int32_t filled = 0;                 // records in the block
    RecordNumber firstRecord = 0;       // the record number of the block's first record
    int64_t blockSector = 0;            // the sector the block's first record holds
    std::vector<SectorNumber> unreadInBlock;
    int64_t unreadable = 0;             // sectors of this save that could not be read
    int64_t firstSector = 0;            // where the save began, in sectors and records
    RecordNumber startRecord = 0;
    int64_t savedSectors = 0;           // records of this save that reached the file
    int progressShownAt = -1;           // centisecond of the hour of the last progress figure
    bool failed = false;                // a record could not be written
    bool stopped = false;               // the user stopped it
};

// The first byte past the target: a sector's area in the map ends there (a file's short last
// sector is mapped as the bytes it has).
int64_t TargetEnd()
{
    if (sector::target.isDrive) return (int64_t{sector::target.lastSector} + 1) * SECTOR_SIZE;
    return sector::target.size;
}

void MarkSectors(int64_t first, int64_t count, char status)
{
    const int64_t from = first * SECTOR_SIZE;
    const int64_t to = std::min((first + count) * SECTOR_SIZE, std::max(TargetEnd(), from));
    MarkMapArea(recovery.map, from, to - from, status);
}

// A drive's sector on its own, quietly: no pause, the zeros of the buffer kept on a failure.
bool ReadDriveSectorQuietly(int64_t s, uint8_t* into)
{
    const uint16_t error = sector::AbsoluteDiskIo(std::span<uint8_t>(into, SECTOR_SIZE),
                                                  static_cast<uint8_t>(sector::target.driveNumber), 1,
                                                  static_cast<SectorNumber>(s), false);
    if (error != 0) std::memset(into, 0, SECTOR_SIZE);
    return error == 0;
}

// Reads the count whole sectors from s into `into`, past the ones that cannot be read: a part
// that fails is narrowed down (its first sector on its own, then the rest in halves) until only
// failing sectors are left, each as zeros and named in `bad`. A disk with scattered bad sectors
// costs a few reads each, not a read of every sector near them. Returns the sectors done; fewer
// than count only when the target ended before them.
int64_t ReadPastBadSectors(int64_t s, int64_t count, uint8_t* into, std::vector<SectorNumber>& bad)
{
    if (count <= 0) return 0;
    const sector::WholeSectors read = sector::ReadWholeSectors(sector::target, static_cast<SectorNumber>(s),
                                                               static_cast<int32_t>(count), into);
    const int64_t good = read.sectors;
    if (good == count || read.error == DosError::None) return good;   // all, or the target ended
    const int64_t k = s + good;
    uint8_t* at = into + static_cast<size_t>(good) * SECTOR_SIZE;
    const sector::WholeSectors one = sector::ReadWholeSectors(sector::target, static_cast<SectorNumber>(k), 1, at);
    if (one.sectors == 0 && one.error == DosError::None) return good;   // the file ends here now
    if (one.sectors == 0) {
        std::memset(at, 0, SECTOR_SIZE);
        bad.push_back(static_cast<SectorNumber>(k));
    }
    const int64_t rest = count - good - 1;
    const int64_t half = rest / 2;
    const int64_t left = ReadPastBadSectors(k + 1, half, at + SECTOR_SIZE, bad);
    if (left < half) return good + 1 + left;
    return good + 1 + half +
           ReadPastBadSectors(k + 1 + half, rest - half, at + static_cast<size_t>(1 + half) * SECTOR_SIZE, bad);
}

//   row 12  ┌──────────[ Writing... ]──────────┐   columns 20 to 60
//   row 14    Writing save sector # 12345
//   row 15    Unreadable sectors: 3              once there is one
//   row 16  └──────────────────────────────────┘
// The record being written and, on the status line, the sector it holds.
void ShowProgress(RangeSave& r, RecordNumber record, int64_t sector)
{
    tui::WriteText(14, 44, Color(ColorRole::SectorDialog), std::to_string(record));
    if (r.unreadable > 0) {
        tui::WriteText(15, 22, Color(ColorRole::FilenameDisplay), "Unreadable sectors:");
        tui::WriteText(15, 42, Color(ColorRole::SectorDialog), std::to_string(r.unreadable));
    }
    editor.currentSector = static_cast<SectorNumber>(sector);
    view::DrawSectorStatus();
    r.progressShownAt = CentisecondOfHour(platform::GetTime());
}

void ShowProgressIfDue(RangeSave& r, RecordNumber record, int64_t sector)
{
    const int now = CentisecondOfHour(platform::GetTime());
    if (r.progressShownAt < 0 || (now - r.progressShownAt + 360000) % 360000 >= PROGRESS_CENTISECONDS)
        ShowProgress(r, record, sector);
    platform::Tick();
}

// The records that reached the file, in the map: "-" where a sector could not be read.
void MapWrittenRecords(RangeSave& r, int64_t written)
{
    int64_t from = r.blockSector;
    const int64_t end = r.blockSector + written;
    for (const SectorNumber bad : r.unreadInBlock) {
        if (bad >= end) break;
        MarkSectors(from, bad - from, '+');
        MarkSectors(bad, 1, '-');
        from = bad + 1;
    }
    MarkSectors(from, end - from, '+');
    r.savedSectors += written;
}

// Writes the block; on a record that did not reach the file in full, says so with the progress
// figure on that record and marks the save failed.
void FlushBlock(RangeSave& r, int64_t lastSectorInBlock)
{
    if (r.filled == 0) return;
    const int64_t written = WriteRecords(r.firstRecord, r.block, r.filled);
    recovery.lastRecord = r.firstRecord + written - 1;
    MapWrittenRecords(r, written);
    // The disk starts on the records now, while the next ones are read, rather than all at the
    // commit at the end.
    platform::StartWriteBack(recovery.recoveryFile, r.firstRecord * SECTOR_SIZE, written * SECTOR_SIZE);
    if (written < r.filled) {
        ++recovery.lastRecord;          // the failed record keeps its number
        ShowProgress(r, recovery.lastRecord, lastSectorInBlock - (r.filled - 1) + written);
        ShowError(WRITE_ERROR);
        r.failed = true;
    }
    r.firstRecord += r.filled;
    r.blockSector += r.filled;
    r.filled = 0;
    r.unreadInBlock.clear();
}

// A key pressed during the save: asked whether to stop. The records read so far are kept.
bool AskToStop()
{
    (void)tui::GetKey();
    return tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), "Stop saving the range?",
                          "Yes No") == 'Y';
}

// Reads the next sectors of the save into the block from s on; returns how many it did.
int64_t ReadIntoBlock(RangeSave& r, int64_t s, int64_t to)
{
    uint8_t* at = r.block + static_cast<size_t>(r.filled) * SECTOR_SIZE;
    const int64_t lastWhole = sector::LastWholeSector(sector::target);
    const bool blocks = s <= lastWhole && !(sector::target.isDrive && tui::video.dosMajorVersion < 4);
    if (blocks) {
        const int64_t want = std::min<int64_t>(BLOCK_RECORDS - r.filled, std::min(to, lastWhole) - s + 1);
        const size_t before = r.unreadInBlock.size();
        const int64_t got = ReadPastBadSectors(s, want, at, r.unreadInBlock);
        for (size_t i = before; i < r.unreadInBlock.size(); ++i) sector::NoteUnreadable(r.unreadInBlock[i]);
        r.unreadable += static_cast<int64_t>(r.unreadInBlock.size() - before);
        if (got > 0) return got;
    }
    if (sector::target.isDrive) {   // one sector at a time by 16-bit numbers
        if (!ReadDriveSectorQuietly(s, at)) {
            r.unreadInBlock.push_back(static_cast<SectorNumber>(s));
            sector::NoteUnreadable(static_cast<SectorNumber>(s));
            ++r.unreadable;
        }
        return 1;
    }
    // A file's short last sector, or one the file no longer has whole: the ordinary read.
    ShowProgress(r, r.firstRecord + r.filled, s);
    editor.currentSector = static_cast<SectorNumber>(s);
    view::ReadCurrentSector();
    std::memcpy(at, editor.sectorBuffer.data(), SECTOR_SIZE);
    if (!editor.lastReadOk) {
        r.unreadInBlock.push_back(static_cast<SectorNumber>(s));
        ++r.unreadable;
    }
    return 1;
}

// Saves the sectors from first through last that exist, one record each.
void SaveSectors(RangeSave& r, int64_t first, int64_t last)
{
    r.firstRecord = recovery.lastRecord + 1;
    r.startRecord = r.firstRecord;
    const int64_t from = std::max<int64_t>(first, 0);
    r.firstSector = from;
    r.blockSector = from;
    for (int64_t s = from; s <= std::min<int64_t>(last, sector::target.lastSector) && !r.failed && !r.stopped;) {
        if (r.progressShownAt < 0) ShowProgress(r, r.firstRecord + r.filled, s);
        const int64_t got = ReadIntoBlock(r, s, std::min<int64_t>(last, sector::target.lastSector));
        r.filled += static_cast<int32_t>(got);
        s += got;
        if (platform::KeyWaitingNow() && AskToStop()) r.stopped = true;
        if (r.filled == BLOCK_RECORDS || s > std::min<int64_t>(last, sector::target.lastSector) || r.stopped)
            FlushBlock(r, s - 1);
        if (!r.failed) ShowProgressIfDue(r, r.firstRecord + r.filled - 1, s - 1);
    }
    // The records saved, also those before a failed one, are on stable storage before the view
    // goes back, and the map that tells what they hold beside them.
    if (!CommitRecords() && !r.failed) ShowError(WRITE_ERROR);
    // (After a record that could not be written the user has been told that writing fails.)
    if (r.savedSectors > 0 && SaveMapfile(MapfileName(recovery.hostName), recovery.map) != DosError::None &&
        !r.failed)
        ShowError("The map " + tui::CutFromFront(MapfileName(recovery.shownName), MESSAGE_ROOM - 25) +
                  " was not written");
}

// The ddrescue options that retry this save's bad sectors into its records: the input position
// and size in bytes of the target, the output position in bytes of the recovery file.
std::string RetryOptions(const RangeSave& r)
{
    const int64_t in = r.firstSector * SECTOR_SIZE;
    const int64_t size = std::min((r.firstSector + r.savedSectors) * SECTOR_SIZE, TargetEnd()) - in;
    return "-r3 -i" + std::to_string(in) + " -o" + std::to_string(r.startRecord * SECTOR_SIZE) + " -s" +
           std::to_string(size);
}

// The target as ddrescue reads it: the file, or the image or device of the drive.
std::string TargetForRetry()
{
    if (!sector::target.isDrive) return platform::HostNameToCp437(sector::target.path);
    const std::string name = std::string("QUIBEX_DRIVE_") + static_cast<char>('A' + sector::target.driveNumber);
    const std::string image = platform::GetEnvironment(name);
    return image.empty() ? "DISK" : platform::HostNameToCp437(image);
}

//   row 9   ╒═════════════════════[ Save a Range ]═════════════════════╕   columns 3 to 77
//   row 11    3 of 120 sectors could not be read: their records hold zeros.
//   row 12    Their map: SAVE.BIN.map. Once the disk may read them again:
//   row 13    ddrescue -r3 -i2560 -o0 -s61440 disk.img SAVE.BIN SAVE.BIN.map
//   row 15  ╘═════════════════════════════════════════════════════════════╛
// After a save that met unreadable sectors: how many, the map, and the command that retries
// them; shown until a key.
void ShowUnreadableReport(const RangeSave& r)
{
    constexpr size_t ROOM = 70;
    const std::string mapName = MapfileName(recovery.shownName);
    std::string command = "ddrescue " + RetryOptions(r) + " " + TargetForRetry() + " " + recovery.shownName + " " + mapName;
    if (command.size() > ROOM) command = "ddrescue " + RetryOptions(r) + " TARGET SAVEFILE MAPFILE";
    const std::string lines[] = {
        std::to_string(r.unreadable) + " of " + std::to_string(r.savedSectors) +
            " sectors could not be read: their records hold zeros.",
        "Their map: " + tui::CutFromFront(mapName, ROOM - 50) + ". Once the disk may read them again:",
        command,
    };
    tui::OpenDialog(9, 3, 6, 74, Color(ColorRole::EvenBytesMainWindow), 3, "Save a Range",
                    Color(ColorRole::HeadingOddBytes), true, true);
    for (int i = 0; i < 3; ++i)
        tui::WriteText(11 + i, 5, Color(ColorRole::HeadingOddBytes), lines[i].substr(0, ROOM));
    tui::HideCursor();
    view::Beep(1);
    (void)tui::WaitKeyOrClick();
    tui::ShowCursor();
    tui::CloseWindow();
}

}  // namespace

void ResetRecoveryState()
{
    recovery = RecoveryState{};
    editor.recoveryFileOpen = false;
}

bool CloseRecoveryFile()
{
    bool ok = true;
    if (recovery.recoveryFile != platform::NO_HANDLE) {
        const uint32_t ignored = errors::IgnoredCriticalErrors();
        ok = platform::CommitFile(recovery.recoveryFile) == DosError::None;
        ok = platform::CloseFile(recovery.recoveryFile) == DosError::None && ok;
        ok = ok && errors::IgnoredCriticalErrors() == ignored;
        recovery.recoveryFile = platform::NO_HANDLE;
    }
    editor.recoveryFileOpen = false;
    return ok;
}

bool RecoveryFileCommand()
{
    if (editor.recoveryFileOpen) {
        const std::string question = Marker(ColorRole::SectorDialog) + "Do you want to close " +
                                     Marker(ColorRole::FilenameDisplay) +
                                     tui::PlainInMarked(tui::CutFromFront(recovery.shownName, QUESTION_NAME_ROOM)) +
                                     Marker(ColorRole::SectorDialog) + "?";
        if (tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), question, "Yes No") ==
            'Y') {
            // Records the disk did not take when the file was flushed and closed are lost: say so.
            if (!CloseRecoveryFile()) ShowError(WRITE_ERROR);
            ShowIndicator();
        }
        return true;
    }
    for (;;) {
        if (AskForName() == tui::key::ESC) {
            ShowIndicator();
            return false;
        }
        recovery.shownName = recovery.recoveryFileName;
        recovery.lastRecord = -1;
        recovery.map = RescueMap{};
        if (OpenNamedFile()) break;
    }
    editor.recoveryFileOpen = true;
    if (!recovery.closedAtExit) {   // the records reach the disk on every way out
        platform::AddExitRoutine(CloseRecoveryFileAtExit);
        recovery.closedAtExit = true;
    }
    ShowIndicator();
    return true;
}

void RecoveryFileKey() { (void)RecoveryFileCommand(); }

void SaveSector()
{
    if (!editor.recoveryFileOpen) {
        RecoveryFileCommand();   // this key only opens the file; the next one saves
        return;
    }
    ++recovery.lastRecord;
    if (WriteRecords(recovery.lastRecord, editor.sectorBuffer.data(), 1) != 1 || !CommitRecords()) {
        ShowError(WRITE_ERROR);
        return;
    }
    const std::string prefix = "Sector #" + std::to_string(recovery.lastRecord) + " written to ";
    // The sector shown could not be read: its record holds the zeros the view shows, not the disk's.
    const bool zeros = !editor.lastReadOk && sector::IsUnreadable(editor.currentSector);
    const std::string suffix = zeros ? " (zeros: unreadable)" : "";
    view::ShowTimedMessage(prefix + tui::CutFromFront(recovery.shownName, MESSAGE_ROOM - prefix.size() - suffix.size()) +
                               suffix,
                           Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 2, 0);
}

void SaveRange()
{
    if (!editor.recoveryFileOpen && !RecoveryFileCommand()) return;
    std::string firstText, lastText;
    if (!AskForRange(firstText, lastText)) return;
    tui::OpenDialog(12, 20, 4, 40, Color(ColorRole::SectorDialog), 1, "Writing...", Color(ColorRole::FilenameDisplay),
                    true, true);
    const int64_t first = tui::ParseNumber(firstText, editor.hexValues);
    const int64_t last = tui::ParseNumber(lastText, editor.hexValues);
    const SectorNumber saved = editor.currentSector;
    tui::WriteText(14, 22, Color(ColorRole::FilenameDisplay), "Writing save sector #");
    RangeSave r;
    SaveSectors(r, first, last);
    tui::CloseWindow();
    if (r.unreadable > 0) ShowUnreadableReport(r);
    editor.currentSector = saved;
    view::ReadCurrentSector();
    tui::CloseWindow();
}

}  // namespace output
