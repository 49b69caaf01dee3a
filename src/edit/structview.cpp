// The structure view (Ctrl-T): the shown sector interpreted as the structure it holds, one
// field a line, over the half of the dump that does not hold the field's bytes, which are
// highlighted. Enter goes to the sector a field names; Backspace comes back, also from read mode.
//
//   rows 3-13 (or 14-24 when the field lies in rows 3-13 of the dump), columns 2 to 79:
//   ┌──────────────────────[ FAT12 boot sector ]───────────────────────┐
//   ▲  ¤ 017  Root entries                 224                          │   ! a value failing its
//   ░ !  1FE  Boot signature               5555h  should be AA55h       │     check, \x1A a field
//   ▼                                                                   │     that names a sector
//   └─ Enter: go  Bksp: back  Tab: other structure  Esc ────────────────┘
#include <algorithm>
#include <array>

#include "edit/edit.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/structures.h"
#include "view/view.h"

namespace edit {

StructureViewState structureView;

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::SectorNumber;

constexpr int WINDOW_LEFT = 2;
constexpr int WINDOW_SPAN = 77;         // the right frame at column 79
constexpr int WINDOW_ROWS = 10;         // frame to frame: nine lines
constexpr int UPPER_TOP = 3, LOWER_TOP = 14;
constexpr int LINES_SHOWN = WINDOW_ROWS - 1;
constexpr int TEXT_COLUMN = WINDOW_LEFT + 2;
constexpr int TEXT_WIDTH = WINDOW_SPAN - 3;
constexpr size_t JUMPS_KEPT = 64;
constexpr char HINT[] = " Enter: go  Bksp: back  Tab: other structure  Esc ";

// The dump's geometry (view/dump.cpp): 24 bytes a row from row 3, hex digits from column 7,
// characters from column 56.
constexpr int DUMP_TOP = 3, BYTES_PER_ROW = 24, HEX_COLUMN = 7, CHAR_COLUMN = 56;

// The jumps belong to the target they were made on.
void ForgetOtherTargets()
{
    const std::string key = sector::target.path + (sector::target.isDrive ? ":drive" : "");
    if (structureView.jumpsTarget == key) return;
    structureView = StructureViewState{};
    structureView.jumpsTarget = key;
}

std::string Digits(uint64_t value, bool hex)
{
    if (!hex) return std::to_string(value);
    std::string text;
    do {
        text.insert(text.begin(), "0123456789ABCDEF"[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

size_t NameWidth(const view::StructureReport& report)
{
    size_t width = 0;
    for (const view::StructureField& f : report.fields) width = std::max(width, f.name.size());
    return std::min<size_t>(width, 30);
}

// A plain two-colour screen has no colour to spare for a line of its own: the selected line is
// told apart by its colour, the marks by their characters.
void Highlight(const view::StructureField& f)
{
    const uint8_t attr = Color(ColorRole::FoundBytes);
    const int valid = editor.bytesInSector;
    for (int o = f.offset; o < f.offset + f.length && o < valid; ++o) {
        const int row = DUMP_TOP + o / BYTES_PER_ROW, k = o % BYTES_PER_ROW;
        tui::PaintBox(row, HEX_COLUMN + 2 * k, 1, 2, attr);
        tui::PaintBox(row, CHAR_COLUMN + k, 1, 1, attr);
    }
}

// The half of the dump that leaves the field's first byte in view.
int WindowTop(const view::StructureField& f, int current)
{
    if (f.length == 0) return current;
    return DUMP_TOP + f.offset / BYTES_PER_ROW <= UPPER_TOP + WINDOW_ROWS ? LOWER_TOP : UPPER_TOP;
}

struct ViewPlace {
    view::SectorSource source;
    view::StructurePlace place;
};

void PlaceOfCurrentSector(ViewPlace& v)
{
    v.source = [](SectorNumber n, std::span<uint8_t, shell::SECTOR_SIZE> out) {
        if (n < 0 || n > sector::target.lastSector) return false;
        shell::SectorBuffer bytes{};
        const sector::ReadResult r = sector::ReadSector(sector::target, n, bytes);
        if (r.code != 0 || r.bytes <= 0) return false;
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    };
    v.place.bytes = std::span<const uint8_t, shell::SECTOR_SIZE>(editor.sectorBuffer);
    v.place.sector = editor.currentSector;
    v.place.targetSectors = sector::target.lastSector + 1;
    v.place.source = &v.source;
    v.place.volumeHint = structureView.volumeHint;
}

void GoTo(SectorNumber n)
{
    editor.currentSector = n;
    view::ReadCurrentSector();
}

// Where a jump from this report goes on to count its file system from.
void RememberVolume(const view::StructureReport& report, const view::StructurePlace& place)
{
    if (report.kind == view::Structure::FatBoot) structureView.volumeHint = place.sector;
    else if (report.kind == view::Structure::FatDirectory) structureView.volumeHint = view::FindFatVolume(place);
}

struct Window {
    bool open = false;
    int top = LOWER_TOP;
    int first = 0;                      // the line shown first
};

void DrawWindow(Window& w, const view::StructureReport& report, int current, bool guessed)
{
    if (w.open) tui::CloseWindow();
    view::PaintDumpColours();
    view::DrawDump();
    const int count = static_cast<int>(report.fields.size());
    if (count > 0) {
        const view::StructureField& f = report.fields[static_cast<size_t>(current)];
        Highlight(f);
        w.top = WindowTop(f, w.top);
    }
    const uint8_t attr = Color(ColorRole::HelpBorderNormal);
    const std::string title = report.title + (guessed ? "" : " (chosen)");
    tui::OpenDialog(w.top, WINDOW_LEFT, WINDOW_ROWS, WINDOW_SPAN, attr, 1, title, Color(ColorRole::HelpBrightText), false, false);
    tui::AddCloseBox(attr);
    w.open = true;
    tui::WriteText(w.top + WINDOW_ROWS, WINDOW_LEFT + 2, attr, HINT);
    w.first = std::clamp(w.first, std::max(0, current - LINES_SHOWN + 1), current);
    const size_t nameWidth = NameWidth(report);
    for (int i = 0; i < LINES_SHOWN; ++i) {
        const int n = w.first + i;
        std::string line = n < count ? StructureLine(report.fields[static_cast<size_t>(n)], editor.hexValues, nameWidth) : "";
        line.resize(TEXT_WIDTH, ' ');
        tui::WriteText(w.top + 1 + i, TEXT_COLUMN, n == current ? Color(ColorRole::FoundBytes) : attr, line);
    }
    if (count > LINES_SHOWN) tui::ScrollBar(w.top, WINDOW_LEFT, LINES_SHOWN, attr, w.first, count - LINES_SHOWN);
    tui::SetCursorPos(1, 1);
}

// The next structure to read the sector as, in the order of the list, None last.
view::Structure Cycle(view::Structure kind, int step)
{
    const int n = view::STRUCTURE_COUNT;
    return static_cast<view::Structure>(((static_cast<int>(kind) + step) % n + n) % n);
}

bool PopJump()
{
    ForgetOtherTargets();
    while (!structureView.jumps.empty()) {
        const SectorNumber back = structureView.jumps.back();
        structureView.jumps.pop_back();
        if (back >= 0 && back <= sector::target.lastSector) {
            GoTo(back);
            return true;
        }
    }
    return false;
}

}  // namespace

void ResetStructureViewState() { structureView = StructureViewState{}; }

std::string StructureLine(const view::StructureField& f, bool hex, size_t nameWidth)
{
    std::string line;
    line += f.bad ? '!' : ' ';
    line += f.jump >= 0 ? '\x1A' : ' ';
    line += ' ';
    if (f.length == 0) line += "   ";
    else {
        std::string offset = Digits(f.offset, hex);
        line += std::string(3 - std::min<size_t>(3, offset.size()), hex ? '0' : ' ') + offset;
    }
    line += "  ";
    std::string name = f.name.substr(0, nameWidth);
    line += name + std::string(nameWidth - name.size(), ' ') + "  ";
    std::string value;
    switch (f.form) {
    case view::ValueForm::Number: value = Digits(f.number, hex); break;
    case view::ValueForm::Code: {
        std::string digits = Digits(f.number, true);
        value = std::string(f.digits > digits.size() ? f.digits - digits.size() : 0, '0') + digits + "h";
        break;
    }
    case view::ValueForm::Text: break;
    }
    if (!f.text.empty()) value += (value.empty() ? "" : "  ") + f.text;
    line += value;
    if (!f.problem.empty()) line += "  " + f.problem;
    return line;
}

void StructureView()
{
    ForgetOtherTargets();
    if (sector::target.lastSector < 0) {
        view::Beep(1);
        return;
    }
    ViewPlace v;
    PlaceOfCurrentSector(v);
    view::Structure kind = view::GuessStructure(v.place);
    bool guessed = true;
    int current = 0;
    Window w;
    for (;;) {
        PlaceOfCurrentSector(v);
        const view::StructureReport report = view::ReadStructure(kind, v.place);
        const int count = static_cast<int>(report.fields.size());
        current = std::clamp(current, 0, std::max(0, count - 1));
        DrawWindow(w, report, current, guessed);
        const tui::KeyCode k = tui::WaitKeyOrClick();
        if (k < 0) tui::waitForRelease = true;
        bool moved = false;     // another sector: guess again from its first line
        switch (k) {
        case tui::key::DOWN: current = std::min(current + 1, count - 1); break;
        case tui::key::UP: current = std::max(current - 1, 0); break;
        case tui::key::PGDN: current = std::min(current + LINES_SHOWN, count - 1); break;
        case tui::key::PGUP: current = std::max(current - LINES_SHOWN, 0); break;
        case tui::key::HOME: current = 0; break;
        case tui::key::END: current = count - 1; break;
        case tui::key::TAB:
        case tui::key::SHIFT_TAB:
            kind = Cycle(kind, k == tui::key::TAB ? 1 : -1);
            guessed = kind == view::GuessStructure(v.place);
            current = w.first = 0;
            break;
        case tui::key::ENTER: {
            const SectorNumber to = count > 0 ? report.fields[static_cast<size_t>(current)].jump : -1;
            if (to < 0 || to > sector::target.lastSector) {
                view::Beep(1);
                break;
            }
            RememberVolume(report, v.place);
            if (structureView.jumps.size() == JUMPS_KEPT) structureView.jumps.erase(structureView.jumps.begin());
            structureView.jumps.push_back(editor.currentSector);
            GoTo(to);
            moved = true;
            break;
        }
        case tui::key::BACKSPACE:
            if (!PopJump()) view::Beep(1);
            else moved = true;
            break;
        default: break;
        }
        if (k == tui::key::ESC) break;
        if (moved) {
            PlaceOfCurrentSector(v);
            kind = view::GuessStructure(v.place);
            guessed = true;
            current = w.first = 0;
        }
    }
    tui::CloseWindow();
    view::PaintDumpColours();
    view::DrawDump();
}

void JumpBack()
{
    if (!PopJump()) {
        view::Beep(1);
        return;
    }
    view::DrawDump();
}

}  // namespace edit
