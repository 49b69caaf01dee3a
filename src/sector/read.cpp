// Reading the current sector of the target, the absolute sector access of drives, the size of a
// newly opened target, the four navigation moves and the sector status on row 2.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace sector {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
using shell::SECTOR_SIZE;

constexpr uint8_t BLINK = 0x80;
constexpr int STATUS_COLUMN = 27;       // the sector status of a target whose numbers fit 8 digits
constexpr uint8_t SCROLL_BAR_ATTR = 0x70;

// Offsets in the boot sector's parameter block.
constexpr size_t BPB_BYTES_PER_SECTOR = 11;
constexpr size_t BPB_SECTORS_PER_CLUSTER = 13;
constexpr size_t BPB_FAT_COUNT = 16;
constexpr size_t BPB_TOTAL_SECTORS_16 = 19;
constexpr size_t BPB_MEDIA = 21;
constexpr size_t BPB_TOTAL_SECTORS_32 = 32;

uint32_t Le16(const shell::SectorBuffer& b, size_t at) { return b[at] | static_cast<uint32_t>(b[at + 1]) << 8; }

uint32_t Le32(const shell::SectorBuffer& b, size_t at)
{
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// A failure of the target file ends the program with the failing operation's code.
void CheckFile(platform::DosError error)
{
    if (error != platform::DosError::None) platform::RunTimeError(platform::Code(error));
}

// A FAT boot sector's parameter block: 512 bytes a sector, a cluster of a power of two sectors,
// one or two FATs and a media byte of the FAT formats (F0h, F8h to FFh). Sector 0 of a
// partitioned disk or of another file system is none, and its bytes count nothing.
bool PlausibleFatBootSector(const shell::SectorBuffer& b)
{
    const uint32_t cluster = b[BPB_SECTORS_PER_CLUSTER];
    const uint8_t media = b[BPB_MEDIA];
    return Le16(b, BPB_BYTES_PER_SECTOR) == SECTOR_SIZE && cluster != 0 && (cluster & (cluster - 1)) == 0 &&
           (b[BPB_FAT_COUNT] == 1 || b[BPB_FAT_COUNT] == 2) && (media == 0xF0 || media >= 0xF8);
}

// Drive target: the count of the boot sector now in the buffer, corrected by the device's size;
// a drive whose sector 0 is no FAT boot sector has the device's size.
void ComputeLastDriveSector()
{
    editor.lastSectorFull = false;
    const bool fat = PlausibleFatBootSector(editor.sectorBuffer);
    uint64_t count = fat ? Le16(editor.sectorBuffer, BPB_TOTAL_SECTORS_16) : 0;
    if (fat && count == 0) {
        if (tui::video.dosMajorVersion < 4) {   // no large count before DOS 4: only the boot sector
            editor.lastSector = 0;
            return;
        }
        count = Le32(editor.sectorBuffer, BPB_TOTAL_SECTORS_32);
    }
    const uint64_t device = platform::DriveSizeInSectors(static_cast<uint8_t>(editor.driveNumber));
    if (device != 0 && (count == 0 || count > device)) count = device;
    if (count == 0) count = 1;   // its boot sector was read, so it has at least that one
    editor.lastSector = static_cast<shell::SectorNumber>(std::min<uint64_t>(count - 1, INT64_MAX / SECTOR_SIZE));
}

// File target: sectors of 512 bytes, the last one possibly short; an empty file has none.
void ComputeLastFileSector()
{
    int64_t size = 0;
    CheckFile(platform::FileSize(editor.targetFile, size));
    editor.targetSize = size;
    int64_t last = size / SECTOR_SIZE;
    editor.lastSectorFull = size % SECTOR_SIZE == 0;
    if (editor.lastSectorFull) --last;
    editor.lastSector = static_cast<shell::SectorNumber>(last);
}

void ReadDriveSector()
{
    editor.bytesInSector = SECTOR_SIZE;
    const uint16_t error = AbsoluteDiskIo(editor.sectorBuffer, static_cast<uint8_t>(editor.driveNumber), 1,
                                          editor.currentSector, false);
    if (error == 0) return;
    editor.lastReadOk = false;
    editor.sectorBuffer.fill(0);
    tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay) | BLINK, "Read Error!");
    tui::PauseForKey(3);
}

// A read that got fewer bytes than the sector should hold: the file has become shorter since it
// was opened and now ends in this sector, after the bytes read. The sector shows only those, and
// nothing past them is shown or written.
void TargetEndsInCurrentSector(int16_t bytes)
{
    editor.bytesInSector = bytes;
    editor.targetSize = editor.currentSector * SECTOR_SIZE + bytes;
    editor.lastSector = editor.currentSector;
    editor.lastSectorFull = false;
}

void ReadFileSector()
{
    if (editor.currentSector < 0 || editor.currentSector > editor.lastSector) {
        editor.bytesInSector = 0;   // an empty file: nothing to read, an empty sector to show
        return;
    }
    int16_t bytes = SECTOR_SIZE;
    if (editor.currentSector == editor.lastSector && !editor.lastSectorFull)
        bytes = static_cast<int16_t>(editor.targetSize % SECTOR_SIZE);
    editor.bytesInSector = bytes;
    int64_t position = 0;
    CheckFile(platform::SeekFile(editor.targetFile, editor.currentSector * SECTOR_SIZE,
                                 platform::SeekOrigin::Start, position));
    uint32_t done = 0;
    CheckFile(platform::ReadFile(editor.targetFile, editor.sectorBuffer.data(), static_cast<uint32_t>(bytes), done));
    if (done < static_cast<uint32_t>(bytes)) TargetEndsInCurrentSector(static_cast<int16_t>(done));
}

// After a move: the new sector is read and shown.
void ShowNewSector()
{
    ReadCurrentSector();
    view::DrawDump();
}

}  // namespace

uint16_t AbsoluteDiskIo(std::span<uint8_t> buffer, uint8_t drive, uint16_t count, shell::SectorNumber sector,
                        bool write)
{
    platform::AbsoluteDiskCall call;
    platform::DiskIoPacket packet;
    call.drive = drive;
    if (tui::video.dosMajorVersion < 4) {
        call.count = count;
        call.sector16 = static_cast<uint16_t>(static_cast<uint32_t>(sector) & 0xFFFF);
        call.buffer = buffer;
    } else {
        packet.firstSector = static_cast<uint64_t>(sector);
        packet.count = count;
        packet.buffer = buffer;
        call.count = 0xFFFF;
        call.packet = &packet;
    }
    const platform::DosError error = write ? platform::AbsoluteDiskWrite(call) : platform::AbsoluteDiskRead(call);
    return static_cast<uint16_t>(error);
}

void ComputeLastSector()
{
    if (editor.isDrive)
        ComputeLastDriveSector();
    else
        ComputeLastFileSector();
}

void ReadCurrentSector()
{
    editor.sectorBuffer.fill(0);
    editor.lastReadOk = true;
    if (editor.isDrive)
        ReadDriveSector();
    else
        ReadFileSector();
    DrawSectorStatus();
}

void GoFirstSector()
{
    if (editor.currentSector == 0) return;
    editor.currentSector = 0;
    ShowNewSector();
}

void GoLastSector()
{
    if (editor.lastSector < 0 || editor.currentSector == editor.lastSector) return;
    editor.currentSector = editor.lastSector;
    ShowNewSector();
}

void GoNextSector()
{
    if (editor.currentSector >= editor.lastSector) return;
    ++editor.currentSector;
    ShowNewSector();
}

void GoPreviousSector()
{
    if (editor.currentSector <= 0) return;
    --editor.currentSector;
    ShowNewSector();
}

int SectorFigureWidth() { return tui::WidthFor(editor.lastSector, editor.hexValues, tui::LONG_TEXT_WIDTH); }

// "Sector: " and " of " and the two numbers end at column 57 at the most, one blank before
// "Mode:" at 59 (column 58 stays blank); up to nine digits that leaves the status at column 27.
int StatusColumnFor(int width)
{
    constexpr int LAST_COLUMN = 57;
    constexpr int WORDS = 12;           // "Sector: " and " of "
    return std::min(STATUS_COLUMN, LAST_COLUMN - WORDS - 2 * width + 1);
}

int SectorStatusColumn() { return StatusColumnFor(SectorFigureWidth()); }

shell::ByteOffset LastOffset()
{
    const shell::SectorNumber last = std::max<shell::SectorNumber>(editor.lastSector, 0);
    return (last + 1) * SECTOR_SIZE - 1;   // below 2^63: lastSector is below 2^54
}

//   row 2, column 27: "Sector: nnnnnnnn of mmmmmmmm"   words in role 2, numbers in role 1
// A wider target moves the status left (see SectorStatusColumn) and its name makes room.
void DrawSectorStatus()
{
    editor.shownSector = editor.currentSector;
    editor.shownLastSector = editor.lastSector;
    const bool hex = editor.hexValues;
    const int width = SectorFigureWidth();
    const int column = StatusColumnFor(width);
    const int end = column + 11 + 2 * width;
    // A status that moved or became shorter leaves no digits of the one before behind.
    if (column != STATUS_COLUMN || column != editor.shownStatusColumn) view::DrawShownName(column);
    if (end < editor.shownStatusEnd)
        tui::FillBox(2, end + 1, 1, editor.shownStatusEnd - end, Color(ColorRole::FilenameDisplay), ' ');
    editor.shownStatusColumn = static_cast<int16_t>(column);
    editor.shownStatusEnd = static_cast<int16_t>(end);
    // An empty file is shown as its one empty sector 0.
    const shell::SectorNumber last = std::max<shell::SectorNumber>(editor.lastSector, 0);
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
    tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay), " Read ");
    view::DrawEndMarker();
    if (editor.lastSector > 0)
        tui::ScrollBar(2, 80, 22, SCROLL_BAR_ATTR, editor.currentSector, editor.lastSector);
}

}  // namespace sector
