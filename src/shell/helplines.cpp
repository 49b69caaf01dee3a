// The read-mode command-key list that F10 shows: its lines, built at start-up, and its window.
#include <array>
#include <string>

#include "shell/shell.h"

namespace shell {

namespace {

// A row takes one of two shapes, chosen by title: a non-empty title makes a heading and uses only
// before and after, an empty one makes a key line and uses only keyName and description.
struct HelpLine {
    const char* title;                  // a section heading when not empty
    int before, after;                  // the heading's runs of line characters
    const char* keyName;                // right-aligned in 8
    const char* description;
};

// The row count must match HELP_LINE_COUNT: an extra row does not compile, while a missing one
// compiles and leaves null pointers that BuildHelpLines would read through. The two runs are set
// per title so that the headings come out equally wide: Navigation gives 23 + 1 + 10 + 1 + 27 = 62
// columns and Exit Keys 24 + 1 + 9 + 1 + 27 = 62.
constexpr std::array<HelpLine, HELP_LINE_COUNT> HELP = {{
    {"Navigation", 23, 27, "", ""},
    {"", 0, 0, "PgUp", ": Read the PREVIOUS sector"},
    {"", 0, 0, "PgDn", ": Read the NEXT sector"},
    {"", 0, 0, "Home", ": Go to the FIRST sector"},
    {"", 0, 0, "End", ": Go to the LAST sector"},
    {"", 0, 0, "F4", ": SEEK a sector"},
    {"", 0, 0, "Shift-F4", ": SEEK to absolute byte offset (w/highlight)"},
    {"", 0, 0, "F3", ": Enter the EDIT or ZAP mode"},
    {"", 0, 0, "F5", ": Select another FILE or DISK to zap"},
    {"Recovery File Functions", 18, 19, "", ""},
    {"", 0, 0, "F1", ": Open/Close Recovery File"},
    {"", 0, 0, "F2", ": Write Sector to the Recovery file"},
    {"", 0, 0, "Shift-F2", ": Save a RANGE of sectors to the Recovery File"},
    {"Search (and Replace) Functions", 14, 16, "", ""},
    {"", 0, 0, "F6", ": Search for HEX byte sequence"},
    {"", 0, 0, "F8", ": Search for TEXT with optional replace"},
    {"", 0, 0, "Shift-F8", ": Repeat last search from the current sector"},
    {"Change Display Characteristics", 14, 16, "", ""},
    {"", 0, 0, "F7", ": Toggle non-ASCII character display on/off"},
    {"", 0, 0, "Shift-F7", ": Toggle numeric values between Hex & ASCII"},
    {"", 0, 0, "Alt-F7", ": Toggle International Character Set display"},
    {"Miscellaneous Functions", 18, 19, "", ""},
    {"", 0, 0, "Ctrl-P", ": Print individual sector or entire file/disk"},
    {"", 0, 0, "Ctrl-R", ": Record Highlight toggle"},
    {"", 0, 0, "F10", ": Help (this window)"},
    {"Configuration", 22, 25, "", ""},
    {"", 0, 0, "Ctrl-Z", ": Configure this copy of Quibex"},
    {"", 0, 0, "Ins", ": Turn Color Mode ON"},
    {"", 0, 0, "Del", ": Turn Color Mode OFF (monochrome)"},
    {"Exit Keys", 24, 27, "", ""},
    {"", 0, 0, "F9", ": QUIT Quibex (or Esc)"},
    {"Proof and Comparison", 19, 21, "", ""},
    {"", 0, 0, "Ctrl-D", ": HASH a range of sectors (SHA-256/SHA-1/MD5/CRC32)"},
    {"", 0, 0, "Ctrl-K", ": COMPARE with another file or disk (again: stop)"},
    {"", 0, 0, "Ctrl-N", ": Go to the NEXT sector that differs"},
    {"", 0, 0, "Ctrl-L", ": Go to the PREVIOUS sector that differs"},
    {"Structures", 24, 26, "", ""},
    {"", 0, 0, "Ctrl-T", ": Show what the sector holds, field by field"},
    {"", 0, 0, "Bksp", ": Back to where the last jump started"},
}};

constexpr char LINE_CHAR = '\xC4';

}  // namespace

// Turns each row of HELP into a finished line at the same index of editor.helpLines, replacing
// what was there, so it can be run again whenever the colours change.
void BuildHelpLines()
{
    const std::string& normal = Marker(ColorRole::HelpBorderNormal);
    const std::string& bright = Marker(ColorRole::HelpBrightText);
    for (size_t i = 0; i < HELP.size(); ++i) {
        const HelpLine& h = HELP[i];
        std::string line;
        if (h.title[0] != '\0') {
            line = normal + std::string(static_cast<size_t>(h.before), LINE_CHAR) + " " + bright + h.title +
                   normal + " " + std::string(static_cast<size_t>(h.after), LINE_CHAR);
        } else {
            // A key name may have at most 8 characters: the subtraction is unsigned, so a longer
            // name would wrap round to a huge count of spaces. Shift-F4 fills all 8 and gets none,
            // F4 gets 6. No marker precedes the name, so it is left to the window's own colour,
            // which ShowCommandKeys sets to the bright one.
            std::string name = h.keyName;
            line = std::string(8 - name.size(), ' ') + name + normal + h.description;
        }
        editor.helpLines[i] = line;
    }
    // helpLines needs one element more than HELP has rows; that last one is kept empty.
    editor.helpLines[HELP_LINE_COUNT].clear();
}

// The lines carry the markers of the two help colours; they are built again for the colour set
// in force, so that after Del, Ins or a new colour set the window and its lines agree.
void ShowCommandKeys()
{
    BuildHelpLines();
    const std::string title = Marker(ColorRole::HelpBorderNormal) + "Read Mode Command Keys";
    tui::ShowListWindow(4, 10, Color(ColorRole::HelpBrightText), title, editor.helpLines);
}

}  // namespace shell
