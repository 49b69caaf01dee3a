// The dump of the current sector: 22 rows of 24 bytes as hexadecimal pairs and characters, the
// odd/even byte colours, the record colours, the offset column and the TOF/EOF marker.
//
//   row 3 + i / 24:   col 3 offset + FAh | col 7 + 2 (i % 24) hex pair | 55 blank | 56 + i % 24 char
#include <algorithm>
#include <array>
#include <string>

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

constexpr int DUMP_TOP = 3;
constexpr int DUMP_ROWS = 22;
constexpr int BYTES_PER_ROW = 24;
constexpr int HEX_COLUMN = 7;
constexpr int SEPARATOR_COLUMN = 55;
constexpr int CHAR_COLUMN = 56;
constexpr int OFFSET_COLUMN = 3;

// One row text: 48 hexadecimal digits, the separator blank, 24 characters.
constexpr int ROW_TEXT_LENGTH = 2 * BYTES_PER_ROW + 1 + BYTES_PER_ROW;
constexpr int ROW_CHARS_AT = 2 * BYTES_PER_ROW + 1;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The character shown for a byte: printable ASCII always; every glyph with the non-ASCII
// toggle; with international characters also 7Fh, the accented letters and symbols up to A8h
// and the Greek letters E0h to EDh; else a full stop.
constexpr uint8_t CharFor(uint8_t b, bool nonAscii, bool international)
{
    if (b >= 0x20 && b <= 0x7E) return b;
    if (nonAscii) return b;
    if (international && ((b >= 0x20 && b <= 0xA8) || (b >= 0xE0 && b <= 0xED))) return b;
    return '.';
}

// The same for every byte value, one table per setting of the two toggles, and the hexadecimal
// pair of every byte value: the dump's inner loop only looks up.
using CharTable = std::array<char, 256>;

constexpr size_t TableIndex(bool nonAscii, bool international) { return (nonAscii ? 2u : 0u) + (international ? 1u : 0u); }

constexpr std::array<CharTable, 4> CHAR_TABLES = [] {
    std::array<CharTable, 4> tables{};
    for (bool nonAscii : {false, true})
        for (bool international : {false, true})
            for (int b = 0; b < 256; ++b)
                tables[TableIndex(nonAscii, international)][b] =
                    static_cast<char>(CharFor(static_cast<uint8_t>(b), nonAscii, international));
    return tables;
}();

constexpr std::array<std::array<char, 2>, 256> HEX_PAIRS = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b) pairs[b] = {HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0x0F]};
    return pairs;
}();

int ValidBytes()
{
    const int n = editor.bytesInSector;
    return n < 0 ? 0 : (n > shell::SECTOR_SIZE ? shell::SECTOR_SIZE : n);
}

// The record colours over the valid bytes: the parity flips at every byte whose offset in the
// target is a multiple of the record length, and carries on from the previous drawing.
void PaintRecords()
{
    const int64_t length = editor.recordLength;
    if (length < 1) return;
    const int valid = ValidBytes();
    const int64_t sectorStart = static_cast<int64_t>(editor.currentSector) * shell::SECTOR_SIZE;
    int64_t nextStart = (length - sectorStart % length) % length;   // first record start here

    std::array<uint8_t, shell::SECTOR_SIZE> attrs{};
    const uint8_t oddAttr = Color(ColorRole::HeadingOddBytes);
    const uint8_t evenAttr = Color(ColorRole::EvenBytesMainWindow);
    for (int i = 0; i < valid; ++i) {
        if (i == nextStart) {
            editor.recordParity = !editor.recordParity;
            nextStart += length;
        }
        attrs[i] = editor.recordParity ? oddAttr : evenAttr;
    }

    // Paint runs of one colour within each row: the hex pairs and the characters.
    for (int first = 0; first < valid;) {
        const int rowEnd = (first / BYTES_PER_ROW + 1) * BYTES_PER_ROW;
        int last = first + 1;
        while (last < valid && last < rowEnd && attrs[last] == attrs[first]) ++last;
        const int row = DUMP_TOP + first / BYTES_PER_ROW;
        const int k = first % BYTES_PER_ROW;
        const int run = last - first;
        tui::PaintBox(row, HEX_COLUMN + 2 * k, 1, 2 * run, attrs[first]);
        tui::PaintBox(row, CHAR_COLUMN + k, 1, run, attrs[first]);
        first = last;
    }
}

std::string OffsetText(int offset)
{
    if (editor.hexValues) return tui::HexText(static_cast<uint32_t>(offset), 2).substr(1);
    std::string digits = std::to_string(offset);
    return std::string(3 - digits.size(), ' ') + digits;
}

}  // namespace

uint8_t DumpChar(uint8_t b) { return CharFor(b, editor.showNonAscii, editor.internationalChars); }

void DrawDump()
{
    tui::WriteText(2, 64, Color(ColorRole::WaitMessage), " WAIT ");

    const CharTable& shown = CHAR_TABLES[TableIndex(editor.showNonAscii, editor.internationalChars)];

    const int valid = ValidBytes();
    const uint8_t* bytes = editor.sectorBuffer.data();
    std::array<char, ROW_TEXT_LENGTH> text;
    text[2 * BYTES_PER_ROW] = ' ';
    for (int r = 0; r < DUMP_ROWS; ++r) {
        const int base = r * BYTES_PER_ROW;
        const int count = std::clamp(valid - base, 0, BYTES_PER_ROW);
        for (int k = 0; k < count; ++k) {
            const uint8_t b = bytes[base + k];
            text[2 * k] = HEX_PAIRS[b][0];
            text[2 * k + 1] = HEX_PAIRS[b][1];
            text[ROW_CHARS_AT + k] = shown[b];
        }
        for (int k = count; k < BYTES_PER_ROW; ++k) text[2 * k] = text[2 * k + 1] = text[ROW_CHARS_AT + k] = ' ';
        tui::WriteChars(DUMP_TOP + r, HEX_COLUMN, std::string_view(text.data(), text.size()));
    }

    DrawEndMarker();
    if (Comparing()) PaintDumpColours();   // the differences of the sector shown before go
    if (editor.recordHighlight) PaintRecords();
    PaintDifferences();
    DrawReadMode();
}

void PaintDumpColours()
{
    const uint8_t oddAttr = Color(ColorRole::HeadingOddBytes);
    const uint8_t evenAttr = Color(ColorRole::EvenBytesMainWindow);
    for (int k = 0; k < BYTES_PER_ROW; ++k)
        tui::PaintBox(DUMP_TOP, HEX_COLUMN + 2 * k, DUMP_ROWS, 2, k % 2 == 0 ? evenAttr : oddAttr);
    tui::PaintBox(DUMP_TOP, SEPARATOR_COLUMN, DUMP_ROWS, 1, oddAttr);
    for (int k = 0; k < BYTES_PER_ROW; ++k)
        tui::PaintBox(DUMP_TOP, CHAR_COLUMN + k, DUMP_ROWS, 1, k % 2 == 0 ? evenAttr : oddAttr);
}

void DrawOffsetColumn()
{
    const uint8_t attr = Color(ColorRole::HeadingOddBytes);
    for (int r = 0; r < DUMP_ROWS; ++r)
        tui::WriteText(DUMP_TOP + r, OFFSET_COLUMN, attr, OffsetText(r * BYTES_PER_ROW) + '\xFA');
}

void DrawEndMarker()
{
    std::string text = "     ";
    if (editor.currentSector == sector::target.lastSector)
        text = "(" + Marker(ColorRole::FilenameDisplay) + "EOF" + Marker(ColorRole::SectorDialog) + ")";
    if (editor.currentSector == 0)
        text = "(" + Marker(ColorRole::FilenameDisplay) + "TOF" + Marker(ColorRole::SectorDialog) + ")";
    tui::WriteMarked(2, 70, Color(ColorRole::SectorDialog), text);
}

}  // namespace view
