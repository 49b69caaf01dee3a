// Browsing the list box: the page of entries on screen, the current line, the position counter
// and the scroll bar, and the keys and clicks that move through the list or leave it.
#include <string>

#include "picker/picker.h"
#include "tui/tui.h"

namespace picker {

namespace {

//   top                ╒══[ title ]══╕      columns left .. left + 20
//   top + 1            ↑  ◄SRC►      │      a line: 14 characters from column left + 3;
//   ...                ░  A.TXT      │      the scroll bar over the left frame (column left)
//   top + listRows     ↓             │      when the list is longer than the page
//   top + listRows + 1 ╘═[ 3/40 ]════╛      the position counter, centred on left + 10
constexpr int LINE_OFFSET = 3;
constexpr int CLICK_FIRST_OFFSET = 2, CLICK_LAST_OFFSET = 17;
constexpr int COUNTER_CENTRE = 10;
constexpr int COUNTER_ROOM = 19;        // the bottom frame between its corners
constexpr char FRAME_EDGE = '\xCD';

int LineRow(const Picker& p, int line) { return p.top + line; }
int PageLines(const Picker& p) { return static_cast<int>(p.pageEntries.size()); }
DirEntry* PageLast(const Picker& p) { return p.pageEntries.empty() ? nullptr : p.pageEntries.back(); }

const DirEntry* CurrentEntry(const Picker& p)
{
    const int i = p.currentLine - 1;
    return i >= 0 && i < PageLines(p) ? p.pageEntries[static_cast<size_t>(i)] : nullptr;
}

void WriteLine(const Picker& p, int line, uint8_t attr)
{
    if (line < 1 || line > p.listRows) return;
    tui::WriteText(LineRow(p, line), p.left + LINE_OFFSET, attr, p.lines[static_cast<size_t>(line - 1)]);
}

// "══[ 7/40 ]══" on the bottom frame. A counter too long for the frame first gives up its
// edges, then its inner blanks, so that it never covers the corners.
void DrawCounter(const Picker& p)
{
    const DirEntry* current = CurrentEntry(p);
    const std::string numbers = std::to_string(current ? current->position : 0) + "/" + std::to_string(p.count);
    std::string text = std::string(2, FRAME_EDGE) + "[ " + numbers + " ]" + std::string(2, FRAME_EDGE);
    while (text.size() > COUNTER_ROOM && text.front() == FRAME_EDGE) text = text.substr(1, text.size() - 2);
    if (text.size() > COUNTER_ROOM) text = "[" + numbers + "]";
    if (text.size() > COUNTER_ROOM) text = text.substr(text.size() - COUNTER_ROOM);
    const int row = p.top + p.listRows + 1;
    tui::FillBox(row, p.left + 1, 1, COUNTER_ROOM, p.attr, FRAME_EDGE);
    tui::WriteText(row, p.left + COUNTER_CENTRE - static_cast<int>(text.size()) / 2, p.attr, text);
}

DirEntry* Back(DirEntry* e, int steps)
{
    while (e && e->prev && steps-- > 0) e = e->prev;
    return e;
}

// ---- the movement keys; with no entries they change nothing

void GoFirst(Picker& p)
{
    p.pageStart = p.first;
    FillPage(p);
    p.currentLine = 1;
}

void GoLast(Picker& p)
{
    p.pageStart = Back(p.last, p.listRows - 1);
    FillPage(p);
    p.currentLine = PageLines(p);
}

void PageUp(Picker& p)
{
    p.pageStart = Back(p.pageStart, p.listRows);
    FillPage(p);
    if (PageLines(p) < p.currentLine) p.currentLine = PageLines(p);
}

void PageDown(Picker& p)
{
    const DirEntry* last = PageLast(p);
    if (!last || !last->next) return;
    p.pageStart = last->next;
    FillPage(p);
    if (PageLines(p) < p.currentLine) p.currentLine = PageLines(p);
}

void LineUp(Picker& p)
{
    if (p.currentLine > 1) {
        --p.currentLine;
    } else if (p.pageStart && p.pageStart->prev) {
        p.pageStart = p.pageStart->prev;
        FillPage(p);
    }
}

void LineDown(Picker& p)
{
    if (p.currentLine < PageLines(p)) {
        ++p.currentLine;
    } else if (const DirEntry* last = PageLast(p); last && last->next) {
        p.pageStart = p.pageStart->next;
        FillPage(p);
    }
}

struct Move {
    tui::KeyCode key;
    void (*act)(Picker&);
};

constexpr Move MOVES[] = {
    {tui::key::HOME, GoFirst}, {tui::key::END, GoLast},  {tui::key::PGUP, PageUp},
    {tui::key::PGDN, PageDown}, {tui::key::UP, LineUp}, {tui::key::DOWN, LineDown},
};

// The first character of an entry's name as its line shows it, A to Z as a to z.
char FoldedInitial(const DirEntry* e)
{
    const char c = e->label[e->directory ? 1 : 0];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// A typed character: the next entry after the current one whose name starts with it, without
// regard to case, from the top again after the last; the page follows, as End's does near the end.
void JumpToInitial(Picker& p, char typed)
{
    const DirEntry* current = CurrentEntry(p);
    if (!current) return;
    const char wanted = typed >= 'A' && typed <= 'Z' ? static_cast<char>(typed + 32) : typed;
    DirEntry* e = current->next ? current->next : p.first;
    while (e != current && FoldedInitial(e) != wanted) e = e->next ? e->next : p.first;
    if (FoldedInitial(e) != wanted) return;
    const int line = e->position - p.pageStart->position + 1;
    if (line < 1 || line > PageLines(p)) {
        p.pageStart = e->position + p.listRows - 1 > p.count ? Back(p.last, p.listRows - 1) : e;
        FillPage(p);
    }
    p.currentLine = e->position - p.pageStart->position + 1;
}

// Ctrl+A to Ctrl+L (Backspace and Tab are Ctrl+H and Ctrl+I): the root of that drive.
constexpr tui::KeyCode CTRL_A = 1, CTRL_L = 12;

// What a click means here: a list line holding an entry becomes current (and acts as Enter when
// it already is), both buttons act as Esc, the right button on an arrow pages.
tui::KeyCode MouseMeaning(Picker& p, tui::KeyCode k)
{
    if (tui::lastClickButtons == 3) return tui::key::ESC;
    if (tui::lastClickButtons == 2 && k == tui::key::UP) return tui::key::PGUP;
    if (tui::lastClickButtons == 2 && k == tui::key::DOWN) return tui::key::PGDN;
    if (k > 0 || tui::lastClickButtons == 0) return k;
    const int row = tui::mouseRow + 1, col = tui::mouseColumn + 1;
    const int line = row - p.top;
    const bool onLine = line >= 1 && line <= PageLines(p) && col >= p.left + CLICK_FIRST_OFFSET &&
                        col <= p.left + CLICK_LAST_OFFSET;
    if (!onLine) return k;
    if (line == p.currentLine) return tui::key::ENTER;
    p.currentLine = line;
    return 0;
}

}  // namespace

void FillPage(Picker& p)
{
    p.pageEntries.clear();
    p.lines.assign(static_cast<size_t>(p.listRows), std::string(LABEL_LENGTH, ' '));
    if (!p.first) {
        p.lines[0] = std::string(NO_FILES_LINE);
        return;
    }
    for (DirEntry* e = p.pageStart; e && PageLines(p) < p.listRows; e = e->next) {
        p.lines[p.pageEntries.size()] = std::string(LabelText(e->label));
        p.pageEntries.push_back(e);
    }
    for (int line = 1; line <= p.listRows; ++line) WriteLine(p, line, p.attr);
}

Choice BrowseList(Picker& p)
{
    FillPage(p);
    p.currentLine = p.previousLine = 1;
    tui::waitForRelease = true;
    for (;;) {
        WriteLine(p, p.previousLine, p.attr);
        WriteLine(p, p.currentLine, p.highlightAttr);
        if (p.count > p.listRows) {
            const DirEntry* current = CurrentEntry(p);
            tui::ScrollBar(p.top, p.left, p.listRows, p.attr, (current ? current->position : 0) + 1, p.count);
        }
        DrawCounter(p);

        tui::lastClickButtons = 0;
        tui::KeyCode k = tui::WaitKeyOrClick();
        p.previousLine = p.currentLine;
        if (tui::mousePresent) {
            k = MouseMeaning(p, k);
            tui::waitForRelease = true;
        }

        if (k >= CTRL_A && k <= CTRL_L) return Choice{ChoiceKind::Root, nullptr, static_cast<char>('@' + k)};
        if (k == tui::key::ESC) return Choice{};
        if (!p.first) continue;
        if (k == tui::key::ENTER) return Choice{ChoiceKind::Entry, CurrentEntry(p), 0};
        for (const Move& m : MOVES)
            if (m.key == k) m.act(p);
        if (k > ' ' && k <= 0xFF) JumpToInitial(p, static_cast<char>(k));
    }
}

}  // namespace picker
