// The file picker: a help box with its keys, a list box of the current directory's entries
// (directories first, then files, each group sorted by name), a position counter and a scroll
// bar; Enter goes into a directory or chooses a file, Ctrl and a letter switch drives, Esc leaves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace picker {

// A label is the name as a list line shows it: 11h name 10h for a directory, the name for a
// file, filled with blanks to 14 characters. A name longer than its room is shown cut, with "~"
// as its last character; the entry keeps the whole name for entering or opening it.
constexpr int LABEL_LENGTH = 14;
constexpr size_t DIRECTORY_NAME_ROOM = LABEL_LENGTH - 2;
constexpr size_t FILE_NAME_ROOM = LABEL_LENGTH;
constexpr char DIRECTORY_OPEN = '\x11';
constexpr char DIRECTORY_CLOSE = '\x10';
using Label = std::array<char, LABEL_LENGTH>;

Label MakeLabel(std::string_view shownName, bool directory);
std::string_view LabelText(const Label& label);

// One listed file or directory, on the heap while its directory is shown.
struct DirEntry {
    Label label{};
    DirEntry* next = nullptr;           // the following entry in sort order
    DirEntry* prev = nullptr;
    int32_t position = 0;               // place in the sorted chain, from 1
    bool directory = false;
    std::string name;                   // the host's own name, whole and exact
};

// The DOS attributes the picker asks find-first for: read-only, system, directory, archive; and
// names only (the picker shows no sizes), which spares a status call for each file.
constexpr uint8_t LIST_MASK = 0x35 | platform::FIND_NAMES_ONLY;

constexpr std::string_view NO_FILES_LINE = "::  No Files! ";

// One run of the picker: where its boxes lie, the directory shown, its chain of entries and the
// page of the chain on screen.
struct Picker {
    int top = 4, left = 45;             // the list box's top-left corner
    int listRows = 18;                  // 22 - top
    uint8_t attr = 0x1E;                // every box
    uint8_t highlightAttr = 0x70;       // the current line and the list title
    std::string pattern = "*.*";        // as typed (code page 437); matched without regard to case
    std::string directory;              // the current directory as DOS names it: "C:\TMP"

    DirEntry* first = nullptr;
    DirEntry* last = nullptr;
    int32_t count = 0;
    platform::DosError readError = platform::DosError::None;   // of the directory's find-first
    bool listCut = false;               // the heap ran out: only the entries before it are listed

    DirEntry* pageStart = nullptr;      // the first entry on the page
    std::vector<DirEntry*> pageEntries; // the entries on the page, top line first
    std::vector<std::string> lines;     // listRows texts of 14 characters
    int currentLine = 1, previousLine = 1;
};

// The highlight of a box drawn in attr: bright white on black over the reverse attribute 70h,
// otherwise 70h.
constexpr uint8_t HighlightFor(uint8_t attr) { return attr == 0x70 ? 0x0F : 0x70; }

// Builds the chain of p.directory's entries that match p.pattern, sorted, while a "Reading..."
// box shows; the page starts at the first entry.
void ReadDirectory(Picker& p);
void FreeEntries(Picker& p);

// The page from p.pageStart: its entries and lines, every line written in the box.
void FillPage(Picker& p);

enum class ChoiceKind : uint8_t { None, Entry, Root };
struct Choice {
    ChoiceKind kind = ChoiceKind::None;  // None: Esc
    const DirEntry* entry = nullptr;     // the chosen line's entry
    char drive = 0;                      // Root: the letter of the drive whose root was asked for
};
Choice BrowseList(Picker& p);

// The whole picker with its list box at (top, left), started on text as typed in the code page
// (a pattern, a directory with ":", "\" or "/" at its end, or both, as "C:\DOCS\*.TXT"), every
// box in attr. Returns the
// chosen file's full path, "C:\DOCS\REPORT.TXT", with its name exactly as the host spells it,
// or an empty text after Esc. The current drive and directories are the same on return.
std::string RunFilePicker(int top, int left, const std::string& text, uint8_t attr);

}  // namespace picker
