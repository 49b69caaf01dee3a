// Printing: a listing of the current sector or of every sector of the target on the printer
// LPT1, laid out like the dump, with "Sector" and the sector number down the right margin.
//
//   one printed line n (1 to 22) of a sector, offsets 24 x (n - 1) on, then CR LF:
//   48 hex digits (two a byte, no blank between) | blank | 24 characters | margin text
//
// Each printout opens the printer and closes it when done, so a print spooler gets one job per
// printout. A sector's 22 lines go to the printer in one write.
#include <array>
#include <string>
#include <string_view>

#include "output/output.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace output {

namespace {

using platform::DosError;
using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;

constexpr int LINES_PER_SECTOR = 22;
constexpr int BYTES_PER_LINE = 24;
constexpr int LINE_MAX = 2 * BYTES_PER_LINE + 1 + BYTES_PER_LINE + 3 + 2;   // with CR LF
constexpr uint16_t RAW_MODE = 0x20;

// The margin text of lines 1 to 22; lines 13 to 17 hold the sector number's digits instead
// (DIGIT), where it has them.
constexpr std::string_view DIGIT = "#";
constexpr std::array<std::string_view, LINES_PER_SECTOR + 1> MARGIN = {
    "",
    " -",  "  |", "  |", "  |", "  |",                   // 1 to 5
    "  S", "  e", "  c", "  t", "  o", "  r",            // 6 to 11
    "",                                                  // 12
    DIGIT, DIGIT, DIGIT, DIGIT, DIGIT,                   // 13 to 17
    "  |", "  |", "  |", "  |",                          // 18 to 21
    " -",                                                // 22
};
constexpr int FIRST_DIGIT_LINE = 13;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The character part prints letters, digits, the blank and the punctuation up to Z; every other
// byte prints as ".".
constexpr bool Printable(uint8_t b) { return (b >= 0x20 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A); }

platform::FileHandle printer = platform::NO_HANDLE;

// Appends line n of the buffer's sector to out, without its CR LF.
void AppendLine(std::string& out, int n, const std::string& digits)
{
    const int first = BYTES_PER_LINE * (n - 1);
    const int valid = editor.bytesInSector;
    for (int o = first; o < first + BYTES_PER_LINE; ++o) {
        if (o < valid) {
            const uint8_t b = editor.sectorBuffer[static_cast<size_t>(o)];
            out += HEX_DIGITS[b >> 4];
            out += HEX_DIGITS[b & 0x0F];
        } else {
            out += "  ";
        }
    }
    out += ' ';
    for (int o = first; o < first + BYTES_PER_LINE; ++o) {
        if (o >= valid) {
            out += ' ';
            continue;
        }
        const uint8_t b = editor.sectorBuffer[static_cast<size_t>(o)];
        out += Printable(b) ? static_cast<char>(b) : '.';
    }
    const std::string_view margin = MARGIN[static_cast<size_t>(n)];
    if (margin != DIGIT) {
        out += margin;
        return;
    }
    const auto digit = static_cast<size_t>(n - FIRST_DIGIT_LINE);
    if (digit < digits.size()) {
        out += "  ";
        out += digits[digit];
    } else {
        out += "  |";
    }
}

// Bytes sent between sectors and at the end: their failure is not checked.
void SendUnchecked(std::string_view bytes)
{
    uint32_t done = 0;
    (void)platform::WriteFile(printer, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
}

// A printer that is a file or device on the target (under any name, on a file system the target
// holds): the listing would be written into the target with no question.
bool PrinterOnTheTarget()
{
    if (sector::target.isDrive)
        return sector::target.driveNumber >= 0 && platform::PrinterLiesOnDrive(static_cast<uint8_t>(sector::target.driveNumber));
    return platform::PrinterLiesOn(sector::target.file);
}

// Opens the printer for one printout, in raw mode: every byte reaches it unchanged. A printer on
// the target is one that cannot be opened.
bool OpenPrintout()
{
    if (PrinterOnTheTarget()) return false;
    if (platform::OpenPrinter(printer) != DosError::None) return false;
    uint16_t info = 0;
    if (platform::GetDeviceInfo(printer, info) == DosError::None)
        (void)platform::SetDeviceInfo(printer, static_cast<uint16_t>((info | RAW_MODE) & 0xFF));
    return true;
}

// Closes the printout; false when the printer (a print command) did not take it.
bool ClosePrintout()
{
    const bool ok = platform::CloseFile(printer) == DosError::None;
    printer = platform::NO_HANDLE;
    return ok;
}

// The sectors of a whole printout are read a block ahead; a sector outside a block (a file's
// short last one, those of a block that could not be read) is read the ordinary way, which asks
// about a failure.
struct SectorsAhead {
    static constexpr int32_t SECTORS = 64;
    sector::SectorBlock block{SECTORS};
    int64_t first = 0;                  // the block holds sectors first .. first + count - 1
    int32_t count = 0;
    int64_t unreadTo = -1;              // sectors up to this one are read the ordinary way
};

// Sector s enters the buffer as its read leaves it, and the status line shows it.
void ReadSectorToPrint(SectorsAhead& a, int64_t s)
{
    if ((s < a.first || s >= a.first + a.count) && s > a.unreadTo && s <= sector::LastWholeSector(sector::target)) {
        a.first = s;
        a.count = sector::ReadWholeSectors(sector::target, static_cast<shell::SectorNumber>(s), SectorsAhead::SECTORS,
                                           a.block.Bytes()).sectors;
        if (a.count == 0) a.unreadTo = s + SectorsAhead::SECTORS - 1;
    }
    if (s < a.first || s >= a.first + a.count) {
        view::ReadCurrentSector();
        return;
    }
    sector::TakeWholeSector(a.block.SectorBytes(static_cast<int32_t>(s - a.first)));
    view::DrawSectorStatus();
}

//   row 12  ┌────────────────────────────┐   columns 30 to 60
//   row 13    Printing sector 12
//   row 14  └────────────────────────────┘
void PrintWholeTarget()
{
    tui::OpenDialog(12, 30, 2, 30, Color(ColorRole::EvenBytesMainWindow), 1, "", Color(ColorRole::EvenBytesMainWindow),
                    true, true);
    const shell::SectorNumber saved = editor.shownSector;
    SectorsAhead ahead;
    bool ok = true;
    int64_t s = 0;
    do {
        tui::WriteText(13, 32, Color(ColorRole::HeadingOddBytes), "Printing sector " + std::to_string(s));
        editor.currentSector = static_cast<shell::SectorNumber>(s);
        ReadSectorToPrint(ahead, s);
        ok = PrintSector();
        SendUnchecked(s % 2 == 1 ? " \r\n \r\n \r\n\x0C\r\n" : " \r\n \r\n \r\n");   // two sectors a page
        platform::Tick();
        ++s;
    } while (s <= sector::target.lastSector && ok);
    tui::CloseWindow();
    if (ok) SendUnchecked("\x0C");
    if (!ClosePrintout()) ok = false;
    if (!ok) ShowPrinterError();
    editor.currentSector = saved;
    view::ReadCurrentSector();
}

}  // namespace

std::string PrintedLine(int n)
{
    std::string line;
    if (n < 1 || n > LINES_PER_SECTOR) return line;
    AppendLine(line, n, std::to_string(editor.shownSector));
    return line;
}

bool PrintSector()
{
    std::string lines;
    lines.reserve(static_cast<size_t>(LINES_PER_SECTOR) * LINE_MAX);
    const std::string digits = std::to_string(editor.shownSector);
    for (int n = 1; n <= LINES_PER_SECTOR; ++n) {
        AppendLine(lines, n, digits);
        lines += "\r\n";
    }
    uint32_t done = 0;
    return platform::WriteFile(printer, lines.data(), static_cast<uint32_t>(lines.size()), done) == DosError::None;
}

void PrintCommand()
{
    const char answer = tui::ChoiceBar(Color(ColorRole::FilenameDisplay), Color(ColorRole::SectorDialog), "Print...",
                                       "Sector File");
    if (answer != 'S' && answer != 'F') return;
    if (!OpenPrintout()) {
        ShowPrinterError();
        return;
    }
    if (answer == 'F') {
        PrintWholeTarget();
        return;
    }
    // A single sector is followed by no form feed.
    bool ok = PrintSector();
    if (!ClosePrintout()) ok = false;
    if (!ok) ShowPrinterError();
}

//   row 7   ╒═══════[ Problem! ]═══════╕   columns 38 - L div 2 to 42 + L - L div 2
//   row 9     ERROR  accessing printer.  Press any key: _
//   row 11  ╘══════════════════════════╛
void ShowPrinterError()
{
    if (platform::KeyWaiting()) (void)tui::GetKey();
    const std::string text = " ERROR " + Marker(ColorRole::HeadingOddBytes) + " accessing printer.  " +
                             Marker(ColorRole::EvenBytesMainWindow) + "Press any key: ";
    const int length = tui::DisplayLength(text);
    tui::OpenDialog(7, 38 - length / 2, 4, length + 4, Color(ColorRole::EvenBytesMainWindow), 3, "Problem!",
                    Color(ColorRole::HeadingOddBytes), true, true);
    tui::AddCloseBox(Color(ColorRole::EvenBytesMainWindow));
    tui::WriteMarked(9, 40 - length / 2, Color(ColorRole::FilenameDisplay), text);
    tui::SetCursorPos(9, length / 2 + 41);
    (void)tui::WaitKeyOrClick();
    tui::HideCursor();
    tui::CloseWindow();
}

}  // namespace output
