// The terminal types users meet, each through a real pseudo-terminal: the function keys with
// Shift and Alt as that terminal sends them (the bytes its own description gives), the cursor
// keys, every glyph, colours or the monochrome adapter, the cursor of edit mode, and the mouse
// in the terminal's own report format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/cells.h"
#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

// Runs the same checks over a table of terminal types, with a new pane for each type. A table row
// supplies the TERM value, the extra environment and the expected behaviour; key bytes come from
// tput for that same TERM, so what is typed agrees with the description the program runs under.
// The probe program writes what it received to a log beside the pane, and the tests poll that log,
// the captured screen or tmux's own flags. Input is sent after the program shows it is ready, and
// the next input waits for the last one's effect.
enum class Numbering { FromF13, FromF11, None };   // how Shift-F1..F10 are sent
enum class AltKeys { Own, EscPrefix };             // Alt-F1..F10 as kf49.., or Esc and F1..
enum class Mouse { Sgr, Classic };                 // ESC [ < b ; x ; y M, or ESC [ M b x y

// Matrix() fills this by position, so a new or moved field means changing the rows there too.
struct TerminalType {
    // Label for failure messages; it can differ from term, as in the NO_COLOR row, which runs as
    // xterm-256color.
    std::string name;
    std::string term;
    std::string env;
    int colours;                // 16, 8, or 0: the monochrome adapter
    Numbering shift;
    AltKeys alt;
    bool ctrlKeys;              // Ctrl-F1..F10 as kf25..kf34
    Mouse mouse;
};

// What each terminal is known to do (its description and its keyboard conventions).
const std::vector<TerminalType>& Matrix()
{
    static const std::vector<TerminalType> matrix = {
        {"xterm-256color", "xterm-256color", "", 16, Numbering::FromF13, AltKeys::Own, true, Mouse::Sgr},
        {"tmux-256color", "tmux-256color", "", 16, Numbering::FromF13, AltKeys::Own, true, Mouse::Classic},
        {"screen", "screen", "", 8, Numbering::None, AltKeys::EscPrefix, false, Mouse::Classic},
        {"linux", "linux", "", 8, Numbering::FromF11, AltKeys::EscPrefix, false, Mouse::Classic},
        {"xterm (8 colours)", "xterm", "", 8, Numbering::FromF13, AltKeys::Own, true, Mouse::Sgr},
        {"NO_COLOR", "xterm-256color", "NO_COLOR=1", 0, Numbering::FromF13, AltKeys::Own, true, Mouse::Sgr},
    };
    return matrix;
}

const std::string PROBE = harness::BuiltProgram("console_probe");

// The bytes a terminal of this type sends for a key, as send-keys arguments ("-H 1b 4f 50").
std::string Sends(const TerminalType& t, const std::string& capability)
{
    // tput prints the raw bytes of the capability; one the description lacks gives no output,
    // which callers see as an empty string.
    const std::string bytes = harness::Shell("tput -T " + t.term + " " + capability + " 2>/dev/null");
    if (bytes.empty()) return "";
    std::string args = "-H";
    // Room for a space, two hex digits and the closing NUL. The loop variable is unsigned so that
    // a byte such as 0x9b prints as two digits and is not sign-extended.
    char hex[4];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", c);
        args += hex;
    }
    return args;
}

std::string Environment(const TerminalType& t, const Pane& pane)
{
    // The inherited settings are removed first and t.env is applied after them, so NO_COLOR=1 in a
    // row survives the -u. The text ends in a space and names no command yet, so a caller can
    // append further assignments before the program.
    return "env -u LANG -u LC_ALL -u LC_CTYPE -u NO_COLOR -u QUIBEX_MOUSE -u ESCDELAY TERM=" + t.term + " " + t.env +
           " QUIBEX_PROBE_LOG=" + pane.Path("log") + " ";
}

// Reads the whole log again on every call and returns the lines of one kind in the order written,
// without the kind and its space. Callers can therefore wait for the count to grow and then index
// the new entry.
std::vector<std::string> LogOf(const Pane& pane, const std::string& kind)
{
    std::vector<std::string> found;
    for (const std::string& line : harness::Lines(harness::ReadText(pane.Path("log"))))
        if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
    return found;
}

bool Ready(const Pane& pane) { return pane.Shows("READY"); }

void EndProbe(const Pane& pane)
{
    // The inner quotes are for the shell, which would otherwise treat the backslash as an escape.
    pane.Keys("'C-\\'");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
}

struct KeyCase {
    std::string name;
    std::string sent;       // send-keys arguments
    // Scan code in the high byte, zero in the low byte.
    uint16_t bios;
};

// Every key of the function-key families and the cursor keys, as this terminal sends them.
std::vector<KeyCase> KeysOf(const TerminalType& t)
{
    std::vector<KeyCase> keys;
    for (int n = 1; n <= 10; ++n) {
        const std::string f = "F" + std::to_string(n);
        // The offset makes n = 1 land on the first code of the family: F1 is 0x3B00 and F10 is
        // 0x4400. The Shift, Ctrl and Alt families below start at 0x5400, 0x5E00 and 0x6800 in the
        // same way.
        keys.push_back({f, Sends(t, "kf" + std::to_string(n)), static_cast<uint16_t>((0x3A + n) << 8)});
        if (t.shift != Numbering::None) {
            // Shift-F1 is kf13 under FromF13 and kf11 under FromF11.
            const int kf = (t.shift == Numbering::FromF13 ? 12 : 10) + n;
            keys.push_back({"Shift-" + f, Sends(t, "kf" + std::to_string(kf)), static_cast<uint16_t>((0x53 + n) << 8)});
        }
        if (t.ctrlKeys)
            keys.push_back({"Ctrl-" + f, Sends(t, "kf" + std::to_string(24 + n)), static_cast<uint16_t>((0x5D + n) << 8)});
        // For EscPrefix, substr(2) drops the "-H" of the plain key so that one remains: "-H 1b 4f
        // 50" becomes "-H 1b 1b 4f 50".
        const std::string alt = t.alt == AltKeys::Own ? Sends(t, "kf" + std::to_string(48 + n))
                                                      : "-H 1b" + Sends(t, "kf" + std::to_string(n)).substr(2);
        keys.push_back({"Alt-" + f, alt, static_cast<uint16_t>((0x67 + n) << 8)});
    }
    const std::vector<std::pair<std::string, uint16_t>> cursor = {
        {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"khome", 0x4700},
        {"kend", 0x4F00},  {"kpp", 0x4900},   {"knp", 0x5100},   {"kich1", 0x5200}, {"kdch1", 0x5300},
    };
    for (const auto& [capability, bios] : cursor) keys.push_back({capability, Sends(t, capability), bios});
    keys.push_back({"Alt-A", "-H 1b 61", 0x1E00});
    keys.push_back({"Shift-Tab", Sends(t, "kcbt"), 0x0F00});
    return keys;
}

TEST(TerminalMatrix, FunctionKeysWithShiftAndAltAndTheCursorKeys)
{
    REQUIRE_TMUX();
    for (const TerminalType& t : Matrix()) {
        SCOPED_TRACE(t.name);
        Pane pane(80, 25);
        pane.Start(Environment(t, pane) + PROBE + " keys 2>" + pane.Path("stderr"));
        ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << harness::ReadText(pane.Path("stderr"));
        // Number of key entries already accounted for; the log belongs to the pane, so the count
        // restarts with each terminal.
        size_t logged = 0;
        for (const KeyCase& k : KeysOf(t)) {
            if (k.name == "Shift-Tab" && k.sent.empty()) continue;   // not every description has it
            ASSERT_FALSE(k.sent.empty()) << k.name << " is not in the description of " << t.term;
            pane.Keys(k.sent);
            ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "key").size() > logged; })) << "nothing for " << k.name;
            char expected[8];
            std::snprintf(expected, sizeof expected, "%04X", k.bios);
            EXPECT_EQ(LogOf(pane, "key")[logged], expected) << k.name;
            // Taken from the log again instead of adding one, so surplus entries already written
            // for this key are not mistaken for the next key's.
            logged = LogOf(pane, "key").size();
        }
        EndProbe(pane);
    }
}

TEST(TerminalMatrix, EveryGlyphInColoursOrOnTheMonochromeAdapter)
{
    REQUIRE_TMUX();
    for (const TerminalType& t : Matrix()) {
        SCOPED_TRACE(t.name);
        Pane pane(80, 25);
        pane.Start(Environment(t, pane) + PROBE + " glyphs 2>" + pane.Path("stderr"));
        ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << harness::ReadText(pane.Path("stderr"));
        // Comparing whole vectors also requires that the mode was logged exactly once. 7 is the
        // BIOS monochrome text mode, 3 the 80-column colour one.
        EXPECT_EQ(LogOf(pane, "mode"), std::vector<std::string>{t.colours == 0 ? "7" : "3"});
        const harness::PaneScreen screen = harness::ParseScreen(pane.Capture(true));
        ASSERT_EQ(screen.size(), 25u);
        // The codes fill rows 0 to 7, 32 to a row: code 65 is at row 2, column 1.
        for (int ch = 0; ch < 256; ++ch)
            EXPECT_EQ(screen[ch / 32].at(ch % 32).glyph, harness::GlyphOf(ch)) << ch;
        // The bottom row is filled with character 1Bh, which has to arrive as its arrow glyph; a
        // raw ESC would be taken as the start of a control sequence and draw nothing.
        for (int col = 0; col < 80; ++col) ASSERT_EQ(screen[24].at(col).glyph, U'←') << "ESC bytes reached the terminal";
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                SCOPED_TRACE("fg " + std::to_string(fg) + " bg " + std::to_string(bg));
                // Backgrounds 0 to 7 are rows 9 to 16 and foregrounds 0 to 15 are columns, which
                // also locates the monochrome samples checked below.
                const harness::PaneCell& cell = screen[9 + bg].at(fg);
                if (t.colours == 0) {
                    EXPECT_TRUE(cell.fg == -1 && cell.bg == -1) << "a colour was sent";
                    continue;
                }
                // Light grey or white on black may be left in the terminal's default colours,
                // reported as -1, instead of being set explicitly.
                const bool own = (fg & 7) == 7 && bg == 0 && cell.fg == -1 && cell.bg == -1;
                if (!own) {
                    // With 8 colours the brightness bit cannot be a colour: foreground 12 is
                    // expected as colour 4, and the bold check below covers the rest.
                    EXPECT_EQ(cell.fg, harness::TerminalColour(t.colours == 16 ? fg : fg & 7));
                    EXPECT_EQ(cell.bg, harness::TerminalColour(bg));
                }
                EXPECT_EQ(cell.bold, t.colours == 8 && fg >= 8);
            }
        if (t.colours == 0) {
            EXPECT_TRUE(screen[9].at(1).underline);     // blue on black underlines
            EXPECT_TRUE(screen[16].at(0).reverse);      // black on light grey is reverse video
            EXPECT_TRUE(screen[9].at(15).bold);         // bright is bold
        }
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }));
    }
}

TEST(TerminalMatrix, TheCursorShowsInEditModeOnly)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("cursor.img", std::string(2 * 512, 'C'));
    for (const TerminalType& t : Matrix()) {
        SCOPED_TRACE(t.name);
        Pane pane(80, 25);
        pane.Start(Environment(t, pane) + "QUIBEX_MOUSE=0 " + harness::BuiltProgram("quibex") + " " + Quote(file) +
                   " 2>" + pane.Path("stderr"));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
        EXPECT_EQ(pane.Format("#{cursor_flag}"), "0") << "read mode hides the cursor";
        pane.Keys(Sends(t, "kf3"));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
        // On the first byte's high digit: row 3, column 7.
        ASSERT_TRUE(WaitFor([&] { return pane.Format("#{cursor_flag} #{cursor_y} #{cursor_x}") == "1 2 6"; }))
            << pane.Format("#{cursor_flag} #{cursor_y} #{cursor_x}");
        pane.Keys("Right");
        ASSERT_TRUE(WaitFor([&] { return pane.Format("#{cursor_flag} #{cursor_y} #{cursor_x}") == "1 2 7"; }))
            << pane.Format("#{cursor_flag} #{cursor_y} #{cursor_x}");
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
        ASSERT_TRUE(WaitFor([&] { return pane.Format("#{cursor_flag}") == "0"; }));
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "the terminal's cursor is back";
    }
}

// A press and its release at 1-based row 6, column 11 in the terminal's own report format.
std::vector<std::string> Click(Mouse mouse)
{
    // SGR reports carry decimal coordinates and tell a release by a final m instead of M. The
    // classic form adds 32 to each value, so column 11 is 2b and row 6 is 26, and a release is
    // button code 3.
    if (mouse == Mouse::Sgr)
        return {"-H 1b 5b 3c 30 3b 31 31 3b 36 4d", "-H 1b 5b 3c 30 3b 31 31 3b 36 6d"};
    return {"-H 1b 5b 4d 20 2b 26", "-H 1b 5b 4d 23 2b 26"};
}

TEST(TerminalMatrix, TheMouseInTheTerminalsOwnReports)
{
    REQUIRE_TMUX();
    for (const TerminalType& t : Matrix()) {
        SCOPED_TRACE(t.name);
        Pane pane(80, 25);
        pane.Start(Environment(t, pane) + PROBE + " mouse 2>" + pane.Path("stderr"));
        ASSERT_TRUE(WaitFor([&] { return Ready(pane); })) << pane.Capture() << harness::ReadText(pane.Path("stderr"));
        EXPECT_EQ(pane.Format("#{mouse_button_flag}"), "1");
        EXPECT_EQ(pane.Format("#{mouse_sgr_flag}"), t.mouse == Mouse::Sgr ? "1" : "0");
        const std::vector<std::string> click = Click(t.mouse);
        pane.Keys(click[0]);
        // The press must be logged before the release is sent, so that a missing event is reported
        // as the right one.
        ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "mouse").size() >= 1; })) << "no press";
        pane.Keys(click[1]);
        ASSERT_TRUE(WaitFor([&] { return LogOf(pane, "mouse").size() >= 2; })) << "no release";
        // Positions come in pixels of 8 by 8 cells counted from 0: column 11 gives 80 and row 6
        // gives 40.
        EXPECT_EQ(LogOf(pane, "mouse"), (std::vector<std::string>{"03 1 80 40", "04 0 80 40"}));
        EndProbe(pane);
        EXPECT_EQ(pane.Format("#{mouse_any_flag}#{mouse_button_flag}"), "00") << "mouse reporting is off again";
    }
}

}  // namespace
