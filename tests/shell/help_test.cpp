// The command-key list: its lines with their colour markers, and the window F10 opens on the
// main screen, scrolled with the keys and closed with Esc, the screen as before.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/program.h"
#include "shell/shell.h"

namespace {

using harness::RunQuibex;
using harness::Script;
using harness::TempDir;
using platform::headless::Screen;

constexpr char M = '\xFF';
constexpr char LINE = '\xC4';

struct Expected {
    int before;                         // a heading: its runs of line characters and title
    const char* title;
    int after;
    const char* text;                   // a key line: the name field and ": " description
};

// The lines as the user reads them, from number 1.
const Expected LINES[] = {
    {23, "Navigation", 27, nullptr},
    {0, nullptr, 0, "    PgUp: Read the PREVIOUS sector"},
    {0, nullptr, 0, "    PgDn: Read the NEXT sector"},
    {0, nullptr, 0, "    Home: Go to the FIRST sector"},
    {0, nullptr, 0, "     End: Go to the LAST sector"},
    {0, nullptr, 0, "      F4: SEEK a sector"},
    {0, nullptr, 0, "Shift-F4: SEEK to absolute byte offset (w/highlight)"},
    {0, nullptr, 0, "      F3: Enter the EDIT or ZAP mode"},
    {0, nullptr, 0, "      F5: Select another FILE or DISK to zap"},
    {18, "Recovery File Functions", 19, nullptr},
    {0, nullptr, 0, "      F1: Open/Close Recovery File"},
    {0, nullptr, 0, "      F2: Write Sector to the Recovery file"},
    {0, nullptr, 0, "Shift-F2: Save a RANGE of sectors to the Recovery File"},
    {14, "Search (and Replace) Functions", 16, nullptr},
    {0, nullptr, 0, "      F6: Search for HEX byte sequence"},
    {0, nullptr, 0, "      F8: Search for TEXT with optional replace"},
    {0, nullptr, 0, "Shift-F8: Repeat last search from the current sector"},
    {14, "Change Display Characteristics", 16, nullptr},
    {0, nullptr, 0, "      F7: Toggle non-ASCII character display on/off"},
    {0, nullptr, 0, "Shift-F7: Toggle numeric values between Hex & ASCII"},
    {0, nullptr, 0, "  Alt-F7: Toggle International Character Set display"},
    {18, "Miscellaneous Functions", 19, nullptr},
    {0, nullptr, 0, "  Ctrl-P: Print individual sector or entire file/disk"},
    {0, nullptr, 0, "  Ctrl-R: Record Highlight toggle"},
    {0, nullptr, 0, "     F10: Help (this window)"},
    {22, "Configuration", 25, nullptr},
    {0, nullptr, 0, "  Ctrl-Z: Configure this copy of Quibex"},
    {0, nullptr, 0, "     Ins: Turn Color Mode ON"},
    {0, nullptr, 0, "     Del: Turn Color Mode OFF (monochrome)"},
    {24, "Exit Keys", 27, nullptr},
    {0, nullptr, 0, "      F9: QUIT Quibex (or Esc)"},
    {19, "Proof and Comparison", 21, nullptr},
    {0, nullptr, 0, "  Ctrl-D: HASH a range of sectors (SHA-256/SHA-1/MD5/CRC32)"},
    {0, nullptr, 0, "  Ctrl-K: COMPARE with another file or disk (again: stop)"},
    {0, nullptr, 0, "  Ctrl-N: Go to the NEXT sector that differs"},
    {0, nullptr, 0, "  Ctrl-L: Go to the PREVIOUS sector that differs"},
    {24, "Structures", 26, nullptr},
    {0, nullptr, 0, "  Ctrl-T: Show what the sector holds, field by field"},
    {0, nullptr, 0, "    Bksp: Back to where the last jump started"},
};

constexpr int LINE_COUNT = static_cast<int>(std::size(LINES));

// The bytes of line i (1-based) with the markers of the two help colours.
std::string MarkedLine(int i, uint8_t normal, uint8_t bright)
{
    const Expected& e = LINES[i - 1];
    const std::string n{M, static_cast<char>(normal)};
    const std::string b{M, static_cast<char>(bright)};
    if (e.title)
        return n + std::string(static_cast<size_t>(e.before), LINE) + " " + b + e.title + n + " " +
               std::string(static_cast<size_t>(e.after), LINE);
    const std::string text = e.text;
    return text.substr(0, 8) + n + text.substr(8);
}

TEST(HelpLines, EveryLineWithItsMarkersAndAnEmptyEnd)
{
    harness::ResetEditor();
    shell::BuildHelpLines();
    for (int i = 1; i <= LINE_COUNT; ++i) {
        EXPECT_EQ(shell::editor.helpLines[static_cast<size_t>(i - 1)], MarkedLine(i, 0x1B, 0x1E)) << "line " << i;
        const std::string& line = shell::editor.helpLines[static_cast<size_t>(i - 1)];
        if (LINES[i - 1].title) {
            EXPECT_EQ(tui::DisplayLength(line), 62) << "heading " << i;
        }
    }
    EXPECT_EQ(shell::editor.helpLines[LINE_COUNT], "");
}

// What row r of the open window shows for line i: the first 62 bytes of the line (a heading's
// three markers among them), blanks up to the frame on column 75.
std::string Shown(int i)
{
    std::string visible;
    const std::string marked = MarkedLine(i, 0x1B, 0x1E).substr(0, 62);
    for (size_t k = 0; k < marked.size(); ++k) {
        if (marked[k] == M) {
            ++k;
            continue;
        }
        visible += marked[k];
    }
    return visible + std::string(61 - visible.size(), ' ');
}

void ExpectLines(const Screen& s, int firstLine, const std::string& name)
{
    for (int row = 5; row <= 22; ++row)
        EXPECT_EQ(s.Text(row, 14, 61), Shown(firstLine + row - 5)) << name << " row " << row;
}

TEST(CommandKeys, F10ScrollsTheListAndEscPutsBackTheScreenWithItsHighlight)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(4 * 512));
    auto out = RunQuibex({file}, Script()
                                     .Keys("Shift-F4").Type("1000").Keys("Enter").Snap("before")
                                     .Keys("F10").Snap("open").Keys("Up").Snap("up at the top")
                                     .Keys("End").Snap("end").Keys("Down").Snap("down at the end")
                                     .Keys("Up").Snap("up").Keys("Home").Snap("home")
                                     .Keys("Down Down").Snap("down").Keys("PgDn").Snap("pgdn ignored")
                                     .Keys("Esc").Snap("closed").Keys("PgDn").Snap("paged").Keys("Esc y"));
    const struct {
        const char* snap;
        int firstLine;
    } cases[] = {{"open", 1},  {"up at the top", 1}, {"end", LINE_COUNT - 17}, {"down at the end", LINE_COUNT - 17},
                 {"up", LINE_COUNT - 18},   {"home", 1},          {"down", 3}, {"pgdn ignored", 3}};
    for (const auto& c : cases) ExpectLines(out.Snap(c.snap), c.firstLine, c.snap);

    const Screen& s = out.Snap("open");
    // The frame: rows 4 to 23, columns 10 to 75, in the bright help colour; the title in the
    // normal one between bracket and blank of the bright one.
    EXPECT_EQ(s.Char(4, 75), 0xBF);
    EXPECT_EQ(s.Char(23, 75), 0xD9);
    EXPECT_EQ(s.Char(12, 75), 0xB3);
    EXPECT_EQ(s.Attr(12, 75), 0x1E);
    EXPECT_EQ(s.Text(4, 30, 26), "[ Read Mode Command Keys ]");
    EXPECT_EQ(harness::Attrs(s, 4, 30, 4), (std::vector<uint8_t>{0x1E, 0x1E, 0x1B, 0x1B}));
    EXPECT_EQ(s.Attr(4, 55), 0x1E);
    EXPECT_EQ(s.Text(23, 35, 16), " Press: \x19 \x18 Esc ");
    // A heading's line characters in the normal colour, its title bright; a key bright, its
    // description normal.
    EXPECT_EQ(s.Attr(5, 14), 0x1B);
    EXPECT_EQ(s.Attr(5, 38), 0x1E);      // "Navigation"
    EXPECT_EQ(s.Attr(5, 48), 0x1B);
    EXPECT_EQ(s.Attr(6, 21), 0x1E);      // "PgUp"
    EXPECT_EQ(s.Attr(6, 22), 0x1B);      // ": Read ..."
    // The scroll bar over the left frame column, its marker on the first track row, then the last.
    EXPECT_EQ(s.Char(5, 10), 0x1E);
    EXPECT_EQ(s.Char(22, 10), 0x1F);
    EXPECT_EQ(s.Char(6, 10), 0x04);
    EXPECT_EQ(out.Snap("end").Char(21, 10), 0x04);

    // Esc: every cell as before F10, the byte at offset 1000 still in the found colour.
    EXPECT_EQ(out.Snap("closed").cells, out.Snap("before").cells);
    EXPECT_EQ(out.Snap("closed").Attr(23, 23), 0x9A);
    EXPECT_EQ(out.Snap("paged").Text(2, 27, 28), "Sector:        2 of        3");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(CommandKeys, WithColourOffTheListTakesTheMonochromeHelpColours)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    auto out = RunQuibex({file}, Script().Keys("Del F10").Snap("mono").Keys("Esc Ins F10").Snap("colour")
                                     .Keys("Esc Esc y"));
    const struct {
        const char* snap;
        uint8_t normal, bright;
    } cases[] = {{"mono", 0x07, 0x0F}, {"colour", 0x1B, 0x1E}};
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        EXPECT_EQ(s.Attr(4, 10), c.bright) << c.snap;
        EXPECT_EQ(s.Attr(12, 75), c.bright) << c.snap;
        EXPECT_EQ(s.Attr(4, 32), c.normal) << c.snap;    // the title's words
        EXPECT_EQ(s.Attr(5, 14), c.normal) << c.snap;    // line characters
        EXPECT_EQ(s.Attr(5, 38), c.bright) << c.snap;    // "Navigation"
        EXPECT_EQ(s.Attr(6, 14), c.bright) << c.snap;    // the key field
        EXPECT_EQ(s.Attr(6, 22), c.normal) << c.snap;    // its description
        EXPECT_EQ(s.Attr(6, 74), c.bright) << c.snap;    // the blanks after it
        ExpectLines(s, 1, c.snap);
    }
}

}  // namespace
