// Reading one directory for the picker: its entries through find-first/find-next, their labels,
// and the sorted chain they form while the directory is shown.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "picker/picker.h"
#include "tui/tui.h"

namespace picker {

namespace {

constexpr char CUT_MARK = '~';
constexpr uint8_t BLINK = 0x80;
constexpr size_t ROW_BYTES = 160;
constexpr size_t RECORD_ROOM = 256;     // a window's record, with room to spare

// What one entry costs the heap: its record and its name.
size_t EntryBytes(const DirEntry& e) { return sizeof(DirEntry) + e.name.size(); }

// A new entry on the heap, or nullptr when the heap has no room for it.
DirEntry* NewEntry(const platform::FindData& found)
{
    const bool directory = (found.attribute & platform::ATTR_DIRECTORY) != 0;
    void* block = platform::HeapAlloc(sizeof(DirEntry) + found.name.size());
    if (!block) return nullptr;
    auto* e = new (block) DirEntry{};
    e->directory = directory;
    e->name = found.name;
    e->label = MakeLabel(platform::HostNameToCp437(found.name), directory);
    return e;
}

void DeleteEntry(DirEntry* e)
{
    const size_t bytes = EntryBytes(*e);
    e->~DirEntry();
    platform::HeapFree(e, bytes);
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Names without regard to case (A to Z as a to z), "A" before "A.TXT"; names that differ only in
// case in the byte order of their spelling, so that "DISK.IMG" comes before "disk.img".
int CompareNames(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(FoldCase(a[i])), y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Directories first, ".." the first of them, then files; each group by name.
bool Before(const DirEntry* a, const DirEntry* b)
{
    if (a->directory != b->directory) return a->directory;
    if ((a->name == "..") != (b->name == "..")) return a->name == "..";
    return CompareNames(a->name, b->name) < 0;
}

// The directory and the pattern as one find-first path: "C:\TMP" and "*.TXT" give "C:\TMP\*.TXT".
// The pattern was typed in the code page; the host's names are matched in what it spells.
std::string SearchPath(const Picker& p)
{
    const std::string pattern = platform::Cp437ToHostName(p.pattern);
    if (p.directory.empty()) return pattern;
    const char end = p.directory.back();
    return end == '\\' || end == ':' ? p.directory + pattern : p.directory + "\\" + pattern;
}

}  // namespace

Label MakeLabel(std::string_view shownName, bool directory)
{
    Label label;
    label.fill(' ');
    const size_t room = directory ? DIRECTORY_NAME_ROOM : FILE_NAME_ROOM;
    std::string name(shownName.substr(0, room));
    if (shownName.size() > room) name.back() = CUT_MARK;
    size_t at = 0;
    if (directory) label[at++] = DIRECTORY_OPEN;
    for (char c : name) label[at++] = c;
    if (directory) label[at] = DIRECTORY_CLOSE;
    return label;
}

std::string_view LabelText(const Label& label) { return std::string_view(label.data(), label.size()); }

//   top + 1  ╒═══════════════════╕
//   top + 2  │     Reading...    │      blinking, from column left + 6
//   top + 3  ╘═══════════════════╛
void ReadDirectory(Picker& p)
{
    tui::OpenDialog(p.top + 1, p.left, 2, 20, p.attr, 3, "", p.highlightAttr, true, true);
    tui::WriteText(p.top + 2, p.left + 6, static_cast<uint8_t>(p.attr | BLINK), "Reading...");
    platform::Tick();

    FreeEntries(p);
    // The list box opens after the entries are read: its saved rows are kept back from them, so
    // that a heap filled by a huge directory lists what fit instead of ending the program.
    const size_t reserveBytes = static_cast<size_t>(p.listRows + 4) * ROW_BYTES + RECORD_ROOM;
    void* reserve = platform::HeapAlloc(reserveBytes);
    std::vector<DirEntry*> entries;
    platform::FindData found;
    platform::DosError e = platform::FindFirst(SearchPath(p), LIST_MASK, found);
    p.readError = e;
    for (; e == platform::DosError::None; e = platform::FindNext(found)) {
        if (found.name == ".") continue;
        DirEntry* entry = reserve ? NewEntry(found) : nullptr;
        if (!entry) {
            p.listCut = true;
            break;
        }
        entries.push_back(entry);
    }

    // One sort of the whole directory: inserting each entry by a walk along the chain would
    // cost the square of the count, minutes for a directory of 100,000 names. Find-first gives
    // the names in byte order, which is the order here too when their case does not mix: then
    // the sort is only a check.
    if (!std::is_sorted(entries.begin(), entries.end(), Before)) {
        const auto files = std::stable_partition(entries.begin(), entries.end(),
                                                 [](const DirEntry* d) { return d->directory; });
        for (auto [from, to] : {std::pair{entries.begin(), files}, std::pair{files, entries.end()}})
            if (!std::is_sorted(from, to, Before)) std::sort(from, to, Before);
    }
    DirEntry* prev = nullptr;
    int32_t position = 0;
    for (DirEntry* entry : entries) {
        entry->prev = prev;
        entry->position = ++position;
        if (prev) prev->next = entry;
        prev = entry;
    }
    p.first = entries.empty() ? nullptr : entries.front();
    p.last = prev;
    p.count = position;
    p.pageStart = p.first;
    platform::HeapFree(reserve, reserveBytes);
    tui::CloseWindow();
}

void FreeEntries(Picker& p)
{
    for (DirEntry* e = p.first; e;) {
        DirEntry* next = e->next;
        DeleteEntry(e);
        e = next;
    }
    p.first = p.last = p.pageStart = nullptr;
    p.count = 0;
    p.listCut = false;
    p.pageEntries.clear();
}

}  // namespace picker
