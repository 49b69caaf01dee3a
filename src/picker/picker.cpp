// The picker's run: the help box and the hot spots, the starting text split into a directory
// and a pattern, one list box for each directory visited, and the current drive and
// directories put back at the end.
#include <algorithm>
#include <array>
#include <optional>

#include "picker/picker.h"
#include "tui/tui.h"

namespace picker {

namespace {

constexpr uint8_t KEY_ATTR = 0x70;
constexpr int HELP_TOP = 14;
// "[ title ]" between the list box's corners: 19 columns, 15 of them for the title.
constexpr size_t TITLE_ROOM = 15;
constexpr int DRIVE_COUNT = 26;
constexpr const char* ALL_FILES = "*.*";

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool HasDrive(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && AsciiUpper(path[0]) >= 'A' && AsciiUpper(path[0]) <= 'Z';
}
std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

// A name below a directory: "C:\TMP" and "X" give "C:\TMP\X", "C:\" and "X" give "C:\X".
std::string Join(const std::string& directory, const std::string& name)
{
    if (directory.empty()) return name;
    const char end = directory.back();
    return end == '\\' || end == ':' ? directory + name : directory + "\\" + name;
}

//   row 14  ╒═════[ Help ]═════╕   columns H to H + 19
//   row 15  │C/R Select a file │
//   row 16  │    or directory  │
//   row 17  ├──────────────────┤   separators join the frame
//   row 18  │Ctrl+[L] Switch to│
//   row 19  │        drive [L]:│
//   row 20  ├──────────────────┤
//   row 21  │ESC Exit directory│
//   row 22  ╘══════════════════╛
void OpenHelpBox(int h, uint8_t attr)
{
    tui::OpenDialog(HELP_TOP, h, 8, 19, attr, 3, "Help", attr, true, true);
    const std::string key{tui::MARKER, static_cast<char>(KEY_ATTR)};
    const std::string text{tui::MARKER, static_cast<char>(attr)};
    const std::string separator = "\xC3" + std::string(18, '\xC4') + "\xB4";
    tui::WriteMarked(15, h + 1, attr, key + "C/R" + text + " Select a file");
    tui::WriteText(16, h + 5, attr, "or directory");
    tui::WriteText(17, h, attr, separator);
    tui::WriteMarked(18, h + 1, attr, key + "Ctrl+[L]" + text + " Switch to");
    tui::WriteText(19, h + 9, attr, "drive [L]:");
    tui::WriteText(20, h, attr, separator);
    tui::WriteMarked(21, h + 1, attr, key + "ESC" + text + " Exit directory");
}

// The help box's keys, and the list box's arrows and the ends of its scroll bar's track. The
// arrows repeat while a button is held.
void AddHotSpots(const Picker& p, int h)
{
    const int bottom = p.top + p.listRows;
    tui::AddHotSpot(15, h + 1, 15, h + 3, tui::key::ENTER, true);
    tui::AddHotSpot(21, h + 1, 21, h + 3, tui::key::ESC, true);
    tui::AddHotSpot(p.top + 1, p.left, p.top + 1, p.left, tui::key::UP, false);
    tui::AddHotSpot(bottom, p.left, bottom, p.left, tui::key::DOWN, false);
    tui::AddHotSpot(bottom - 1, p.left, bottom - 1, p.left, tui::key::END, true);
    tui::AddHotSpot(p.top + 2, p.left, p.top + 2, p.left, tui::key::HOME, true);
}

// Forgets the hot spots added after the first count (the close box of the last list box).
void KeepHotSpots(int count)
{
    for (int i = count; i < tui::HOT_SPOT_CAPACITY; ++i) tui::hotSpots[static_cast<size_t>(i)] = tui::HotSpot{};
    tui::hotSpotCount = count;
}

// ---- where DOS stands: the current drive and every drive's current directory

struct Place {
    uint8_t drive = 2;
    std::array<std::optional<std::string>, DRIVE_COUNT> directories{};
};

Place CurrentPlace()
{
    Place place;
    place.drive = platform::GetCurrentDrive();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        std::string path;
        if (platform::GetCurrentDirectory(static_cast<uint8_t>(d + 1), path) == platform::DosError::None)
            place.directories[static_cast<size_t>(d)] = path;
    }
    return place;
}

void RestorePlace(const Place& place)
{
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const auto& saved = place.directories[static_cast<size_t>(d)];
        std::string now;
        if (!saved || platform::GetCurrentDirectory(static_cast<uint8_t>(d + 1), now) != platform::DosError::None ||
            now == *saved)
            continue;
        platform::ChangeDirectory(Join(RootOf(static_cast<char>('A' + d)), *saved));
    }
    platform::SelectDrive(place.drive);
}

// The current directory as DOS names it: "C:\TMP\X", "D:\".
std::string CurrentDirectory()
{
    const char letter = static_cast<char>('A' + platform::GetCurrentDrive());
    std::string path;
    platform::GetCurrentDirectory(0, path);
    return Join(RootOf(letter), path);
}

bool SelectDriveOf(const std::string& path)
{
    if (!HasDrive(path)) return true;
    const auto drive = static_cast<uint8_t>(AsciiUpper(path[0]) - 'A');
    platform::SelectDrive(drive);
    return platform::GetCurrentDrive() == drive;
}

// The starting text: a directory up to its last ":", "\" or "/", and a pattern after it.
void SplitStart(const std::string& text, std::string& directory, std::string& pattern)
{
    const size_t cut = text.find_last_of(":\\/");
    directory = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    pattern = cut == std::string::npos ? text : text.substr(cut + 1);
    if (pattern.empty()) pattern = ALL_FILES;
}

// A drive letter and a colon alone are that drive's current directory.
bool EnterStart(const std::string& directory)
{
    if (!SelectDriveOf(directory)) return false;
    if (directory.size() == 2 && HasDrive(directory)) return true;
    return platform::ChangeDirectory(directory) == platform::DosError::None;
}

// A drive that has no disk answers through the critical-error handler before the switch fails.
bool EnterRoot(char letter)
{
    if (platform::ChangeDirectory(RootOf(letter)) != platform::DosError::None) return false;
    return SelectDriveOf(RootOf(letter));
}

// The list title: the directory, and the pattern when it is not "*.*"; the pattern alone when
// that does not fit between the box's corners, cut when even the pattern does not. (A longer
// title would cover the corners, the close box among them, and the cells beside the box.)
std::string ListTitle(const Picker& p)
{
    std::string title = platform::HostNameToCp437(p.directory);
    if (p.pattern != ALL_FILES) title = Join(title, p.pattern);
    if (title.size() > TITLE_ROOM) title = p.pattern;
    if (title.size() > TITLE_ROOM) title.resize(TITLE_ROOM);
    std::replace(title.begin(), title.end(), tui::MARKER, ' ');
    return title;
}

// A directory that was entered but cannot be listed (its permissions allow going in, not
// reading): the picker goes back rather than strand the user in a list without a way up.
bool Unreadable(const Picker& p)
{
    using platform::DosError;
    return p.readError != DosError::None && p.readError != DosError::NoMoreFiles &&
           p.readError != DosError::FileNotFound;
}

// Acts on what the list returned: goes into a directory or to a drive's root, back to where the
// picker started when that fails, or takes the chosen file's whole name. False when done.
bool FollowChoice(const Picker& p, const Choice& choice, const Place& start, std::string& result)
{
    bool entered = true;
    if (choice.kind == ChoiceKind::Entry && choice.entry->directory) {
        entered = platform::ChangeDirectory(Join(p.directory, choice.entry->name)) == platform::DosError::None;
    } else if (choice.kind == ChoiceKind::Root) {
        entered = EnterRoot(choice.drive);
    } else {
        if (choice.kind == ChoiceKind::Entry) result = Join(p.directory, choice.entry->name);
        return false;
    }
    if (!entered) RestorePlace(start);
    return true;
}

}  // namespace

std::string RunFilePicker(int top, int left, const std::string& text, uint8_t attr)
{
    tui::HideCursor();
    Picker p;
    p.top = std::clamp(top, 1, 19);
    p.left = std::clamp(left, 1, 58);
    p.listRows = 22 - p.top;
    p.attr = attr;
    p.highlightAttr = HighlightFor(attr);
    const int h = p.left < 23 ? p.left + 22 : p.left - 21;
    OpenHelpBox(h, attr);

    const auto savedSpots = tui::hotSpots;
    const int savedSpotCount = tui::hotSpotCount;
    if (tui::mousePresent) AddHotSpots(p, h);
    const int pickerSpotCount = tui::hotSpotCount;

    const Place start = CurrentPlace();
    std::string directory;
    SplitStart(text, directory, p.pattern);
    if (!directory.empty() && !EnterStart(platform::Cp437ToHostName(directory))) RestorePlace(start);

    std::string result;
    bool wentBack = false;
    for (bool browsing = true; browsing;) {
        p.directory = CurrentDirectory();
        ReadDirectory(p);
        if (Unreadable(p) && !wentBack) {
            RestorePlace(start);
            wentBack = true;
            continue;
        }
        wentBack = false;
        tui::OpenDialog(p.top, p.left, p.listRows + 1, 20, attr, 3, ListTitle(p), p.highlightAttr, true, true);
        KeepHotSpots(pickerSpotCount);
        tui::AddCloseBox(attr);

        browsing = FollowChoice(p, BrowseList(p), start, result);
        FreeEntries(p);
        tui::CloseWindow();
    }

    tui::CloseWindow();
    RestorePlace(start);
    tui::ShowCursor();
    if (tui::mousePresent) {
        tui::hotSpots = savedSpots;
        tui::hotSpotCount = savedSpotCount;
    }
    return result;
}

}  // namespace picker
