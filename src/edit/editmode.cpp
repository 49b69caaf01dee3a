// Edit mode: a cursor block on one byte in both halves of the dump; hexadecimal digits or
// characters change the byte in the sector buffer, F4 writes the sector, Esc or F3 throws the
// changes away by reading the sector again.
//
// Byte k (1-based) of the sector on the screen:
//
//   row        (k - 1) div 24 + 3
//   high digit ((k - 1) mod 24) * 2 + 7,  low digit the next column
//   character  (k - 1) mod 24 + 56
#include <algorithm>
#include <array>
#include <string>

#include "edit/edit.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
namespace key = tui::key;

constexpr tui::KeyCode CLICK_HEX = -10, CLICK_CHARS = -11, NO_KEY = -1;

struct EditState {
    int cursorIndex = 1;                // the byte under the cursor, 1..bytesInSector
    bool inHexField = true;
    bool onLowNibble = false;
    int previousIndex = 1;              // the byte the cursor block was last painted on
    uint8_t previousAttr = 0;           // what that byte's cells showed before the block
    int64_t absBase = 0;                // currentSector * 512
    int absWidth = 8;                   // the absolute offset's width (see PositionLayout)
    int sectorLabelColumn = 42;         // "Sector:", the offset within the sector 7 columns on
    std::array<uint8_t, platform::VIDEO_BYTES> savedScreen{};
};

EditState state;

int RowOf(int index) { return (index - 1) / 24 + 3; }
int HighColumnOf(int index) { return ((index - 1) % 24) * 2 + 7; }
int CharColumnOf(int index) { return (index - 1) % 24 + 56; }

void PaintByte(int index, uint8_t attr)
{
    tui::PaintBox(RowOf(index), HighColumnOf(index), 1, 2, attr);
    tui::PaintBox(RowOf(index), CharColumnOf(index), 1, 1, attr);
}

// The position line on row 24, in the part that the dump's last row leaves empty (columns 23 to
// 55, between the hexadecimal digits of byte 512 and its character):
//   column 25 " Abs.:" and the absolute offset at 32, in 8 columns or in as many as the target's
//   last offset needs;
//   "Sector:" at 42 (one blank after an offset of up to nine digits), further right for ten or
//   eleven, with the offset within the sector 7 columns on (5 wide, ending by column 55);
//   for twelve digits and more (up to the nineteen of 2^63 - 1) "Sector:" and its number do not
//   fit there and go to the empty part right of the characters: " Sector:" at column 64, the
//   number at 72 to 76.
constexpr int ABS_COLUMN = 32;
constexpr int SECTOR_LABEL_COLUMN = 42;
constexpr int SECTOR_LABEL_LAST = 44;           // its number then ends at column 55
constexpr int SECTOR_LABEL_RIGHT = 65;          // right of the dump's characters

void PositionLayout()
{
    state.absWidth = tui::WidthFor(sector::LastOffset(sector::target), editor.hexValues, tui::LONG_TEXT_WIDTH);
    const int next = ABS_COLUMN + state.absWidth + 1;   // after the offset and one blank
    state.sectorLabelColumn = next <= SECTOR_LABEL_LAST ? std::max(SECTOR_LABEL_COLUMN, next) : SECTOR_LABEL_RIGHT;
}

void DrawPositionLabels()
{
    const uint8_t attr = Color(ColorRole::SectorDialog);
    const int label = state.sectorLabelColumn;
    if (label == SECTOR_LABEL_COLUMN) {
        tui::WriteText(24, 25, attr, " Abs.:           Sector:      ");
    } else if (label < SECTOR_LABEL_RIGHT) {
        tui::WriteText(24, 25, attr, " Abs.:" + std::string(static_cast<size_t>(label - 31), ' ') + "Sector:     ");
    } else {
        tui::WriteText(24, 25, attr, " Abs.:" + std::string(static_cast<size_t>(state.absWidth + 1), ' '));
        tui::WriteText(24, label - 1, attr, " Sector:     ");
    }
}

// The absolute offset: eight hexadecimal digits, or right-aligned in eight; wider for a target
// whose last offset needs more.
std::string AbsoluteText(int64_t offset) { return tui::LongText(offset, editor.hexValues, state.absWidth); }

void RegisterHotSpots()
{
    tui::ClearHotSpots();
    tui::AddHotSpot(1, 1, 1, 1, key::ESC, true);
    tui::AddHotSpot(25, 4, 25, 18, key::TAB, true);
    tui::AddHotSpot(25, 21, 25, 42, key::F3, true);
    tui::AddHotSpot(25, 45, 25, 67, key::F4, true);
    tui::AddHotSpot(25, 70, 25, 77, key::F10, true);
    tui::AddHotSpot(3, 7, 24, 54, CLICK_HEX, true);
    tui::AddHotSpot(3, 56, 24, 79, CLICK_CHARS, true);
}

void ShowPosition()
{
    tui::WriteText(24, state.sectorLabelColumn + 7, Color(ColorRole::FilenameDisplay),
                   tui::WordText(static_cast<uint16_t>(state.cursorIndex - 1), editor.hexValues));
    tui::WriteText(24, ABS_COLUMN, Color(ColorRole::FilenameDisplay), AbsoluteText(state.absBase + state.cursorIndex - 1));
}

// Tab and clicks choose the field and the byte; they leave no key behind.
tui::KeyCode HandleFieldKeys(tui::KeyCode k)
{
    if (k == key::TAB) {
        state.inHexField = !state.inHexField;
    } else if (k == CLICK_HEX) {
        state.inHexField = true;
        state.cursorIndex = (tui::mouseRow - 2) * 24 + tui::mouseColumn / 2 - 2;
    } else if (k == CLICK_CHARS) {
        state.inHexField = false;
        state.cursorIndex = (tui::mouseRow - 2) * 24 + tui::mouseColumn - 54;
    } else {
        return k;
    }
    state.onLowNibble = false;
    return NO_KEY;
}

int NextIndex(int index) { return index >= editor.bytesInSector ? 1 : index + 1; }

void ChangeByte(uint8_t value, bool typedInHex, char digit)
{
    const int i = state.cursorIndex;
    editor.sectorBuffer[static_cast<size_t>(i - 1)] = value;
    const uint8_t changed = Color(ColorRole::ChangedBytes);
    if (typedInHex) {
        tui::WriteText(RowOf(i), HighColumnOf(i) + (state.onLowNibble ? 1 : 0), changed, std::string(1, digit));
        const bool glyph = (value >= 0x20 && value <= 0x7F) || editor.showNonAscii;
        tui::WriteText(RowOf(i), CharColumnOf(i), changed, std::string(1, glyph ? static_cast<char>(value) : '.'));
    } else {
        tui::WriteText(RowOf(i), CharColumnOf(i), changed, std::string(1, static_cast<char>(value)));
        tui::WriteText(RowOf(i), HighColumnOf(i), changed, tui::HexText(value, 1));
    }
    state.previousAttr = changed;
}

void TypeKey(tui::KeyCode k)
{
    if (k < 0 || k >= 256) return;
    const uint8_t old = editor.sectorBuffer[static_cast<size_t>(state.cursorIndex - 1)];
    if (state.inHexField) {
        char c = static_cast<char>(k);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        static constexpr std::string_view DIGITS = "0123456789ABCDEF";
        const size_t v = DIGITS.find(c);
        if (v == std::string_view::npos) return;
        const auto value = static_cast<uint8_t>(state.onLowNibble ? (old & 0xF0) | v : (v << 4) | (old & 0x0F));
        ChangeByte(value, true, c);
        if (state.onLowNibble) {
            state.onLowNibble = false;
            state.cursorIndex = NextIndex(state.cursorIndex);
        } else {
            state.onLowNibble = true;
        }
    } else {
        if (k < 32 || k > 254) return;
        ChangeByte(static_cast<uint8_t>(k), false, 0);
        state.cursorIndex = NextIndex(state.cursorIndex);
    }
}

void MoveLeft()
{
    if (state.inHexField && state.onLowNibble) {
        state.onLowNibble = false;
        return;
    }
    if (state.cursorIndex <= 1) {
        state.cursorIndex = editor.bytesInSector;
    } else {
        --state.cursorIndex;
    }
    state.onLowNibble = state.inHexField;
}

void MoveRight()
{
    if (state.inHexField && !state.onLowNibble) {
        state.onLowNibble = true;
        return;
    }
    state.onLowNibble = false;
    state.cursorIndex = NextIndex(state.cursorIndex);
}

enum class Leave { Stay, Discard, Written };

Leave HandleCommand(tui::KeyCode k)
{
    switch (k) {
    case key::ESC:
    case key::F3:
        tui::HideCursor();
        view::ReadCurrentSector();
        return Leave::Discard;
    case key::F4:
        // A write refused or failed keeps the changes, still in their colour, for another F4 or Esc.
        return edit::WriteCurrentSector() ? Leave::Written : Leave::Stay;
    case key::F10: ShowEditHelp(); break;
    case key::HOME:
        state.cursorIndex = 1;
        state.onLowNibble = false;
        break;
    case key::END:
        state.cursorIndex = editor.bytesInSector;
        state.onLowNibble = false;
        break;
    case key::UP:
        if (state.cursorIndex > 24) state.cursorIndex -= 24;
        state.onLowNibble = false;
        break;
    case key::DOWN:
        state.onLowNibble = false;
        if (state.cursorIndex + 24 <= editor.bytesInSector) state.cursorIndex += 24;
        break;
    case key::LEFT: MoveLeft(); break;
    case key::RIGHT: MoveRight(); break;
    default: break;
    }
    return Leave::Stay;
}

}  // namespace

void ResetEditModeState() { state = EditState{}; }

void MoveEditCursor(int index)
{
    tui::ShowCursor();
    PaintByte(state.previousIndex, state.previousAttr);
    tui::SetCursorPos(RowOf(index), HighColumnOf(index));
    state.previousAttr = tui::AttrAt(RowOf(index), HighColumnOf(index));
    PaintByte(index, Color(ColorRole::EditCursor));
    if (state.inHexField) {
        tui::SetCursorPos(RowOf(index), HighColumnOf(index) + (state.onLowNibble ? 1 : 0));
    } else {
        tui::SetCursorPos(RowOf(index), CharColumnOf(index));
    }
    state.previousIndex = index;
}

void EditMode()
{
    if (editor.bytesInSector <= 0) return;   // an empty file has no byte to edit
    const int16_t enteredBytes = editor.bytesInSector;
    tui::CopyFromScreen(0, state.savedScreen.data(), platform::VIDEO_BYTES);
    view::ClearModeArea();
    tui::WriteText(2, 64, Color(ColorRole::FilenameDisplay), " Edit ");
    view::DrawEndMarker();
    view::DrawEditKeyBar();
    editor.sectorWritten = false;
    state.cursorIndex = 1;
    state.inHexField = true;
    state.onLowNibble = false;
    state.previousIndex = 1;
    // The cells of byte 1 get back exactly the colour they showed.
    state.previousAttr = tui::AttrAt(RowOf(1), HighColumnOf(1));
    state.absBase = editor.currentSector * shell::SECTOR_SIZE;
    PositionLayout();
    DrawPositionLabels();
    tui::SetCursorShape(0x000D);
    MoveEditCursor(1);

    Leave leave = Leave::Stay;
    while (leave == Leave::Stay) {
        RegisterHotSpots();
        ShowPosition();
        tui::KeyCode k = tui::WaitKeyOrClick();
        k = HandleFieldKeys(k);
        if (state.cursorIndex > editor.bytesInSector) state.cursorIndex = editor.bytesInSector;
        if (state.cursorIndex < 1) state.cursorIndex = 1;
        TypeKey(k);
        if (k >= 0) leave = HandleCommand(k);
        if (leave == Leave::Stay) MoveEditCursor(state.cursorIndex);
    }

    tui::WriteText(24, 26, Color(ColorRole::HeadingOddBytes), std::string(33, ' '));
    tui::SetCursorPos(1, 1);
    tui::HideCursor();
    view::ClearModeArea();
    view::DrawReadMode();
    view::DrawReadKeyBar();
    // The sector read again is the one of before, unless the file has meanwhile become shorter:
    // then the dump shows what it holds now.
    const bool asBefore = leave == Leave::Discard && editor.bytesInSector == enteredBytes;
    if (asBefore) {
        tui::CopyToScreen(state.savedScreen.data(), 0, platform::VIDEO_BYTES);
    } else {
        view::PaintDumpColours();
        view::DrawDump();
    }
}

void ShowEditHelp()
{
    tui::HideCursor();
    const uint8_t normal = Color(ColorRole::HelpBorderNormal);
    const uint8_t bright = Color(ColorRole::HelpBrightText);
    tui::OpenDialog(5, 15, 14, 50, normal, 1, "Edit Mode Help", bright, true, true);
    tui::AddCloseBox(bright);
    const std::string& N = Marker(ColorRole::HelpBorderNormal);
    const std::string& B = Marker(ColorRole::HelpBrightText);
    tui::WriteMarked(7, 17, bright, "Home" + N + ": Go to first byte    " + B + "End" + N + ": Go to last byte");
    tui::WriteMarked(9, 17, normal, "* " + B + "Arrow keys " + N + "move the     * Use " + B + "0-9 " + N + "& " + B +
                                        "A-F " + N + "to");
    tui::WriteMarked(10, 17, normal, "  cursor.                   enter new hex data.");
    tui::WriteMarked(12, 17, normal, "* " + B + "ESC " + N + "or " + B + "F3 " + N + "exit back     * " + B + "F4 " + N +
                                         "writes new data");
    tui::WriteMarked(13, 17, normal, "  to Read mode.             to disk.");
    tui::WriteMarked(15, 17, normal, "* " + B + "TAB " + N + "selects Hex or      * In ASCII mode, type");
    tui::WriteMarked(16, 17, normal, "  ASCII edit mode.          new text.");
    tui::WriteMarked(18, 22, normal, "[" + B + "*" + N + "] " + B + "Press any key to exit Help " + N + "[" + B + "*" + N + "]");
    tui::waitForRelease = true;
    (void)tui::WaitKeyOrClick();
    tui::CloseWindow();
    tui::ShowCursor();
}

}  // namespace edit
