// The scenario harness: key names, scripts, isolated runs and temporary files.
#include "harness/scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

// BIOS key words hold the scan code in the high byte and the character in the low byte: Enter is
// 0x1C0D, scan 1C and carriage return 0D. The table is built on the first call and shared
// afterwards.
const std::map<std::string, uint16_t>& Named()
{
    static const std::map<std::string, uint16_t> table = [] {
        std::map<std::string, uint16_t> t = {
            {"Enter", 0x1C0D}, {"Esc", 0x011B},     {"Tab", 0x0F09},   {"Shift-Tab", 0x0F00},
            {"Backspace", 0x0E08}, {"Space", 0x3920}, {"Home", 0x4700}, {"Up", 0x4800},
            {"PgUp", 0x4900},  {"Left", 0x4B00},    {"Right", 0x4D00}, {"End", 0x4F00},
            {"Down", 0x5000},  {"PgDn", 0x5100},    {"Ins", 0x5200},   {"Del", 0x5300},
        };
        // Function keys have no character, so the low byte stays 0. F1 is 0x3B00 and F10 0x4400;
        // Shift-F1 is 0x5400, Ctrl-F1 0x5E00 and Alt-F1 0x6800.
        for (int n = 1; n <= 10; ++n) {
            const std::string f = "F" + std::to_string(n);
            t[f] = static_cast<uint16_t>((0x3A + n) << 8);
            t["Shift-" + f] = static_cast<uint16_t>((0x53 + n) << 8);
            t["Ctrl-" + f] = static_cast<uint16_t>((0x5D + n) << 8);
            t["Alt-" + f] = static_cast<uint16_t>((0x67 + n) << 8);
        }
        static const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        // Scan codes run on without gaps along a row of letters, so the row's first code plus the
        // position gives the rest: S, second in its row, is 0x1F.
        static const int firstScan[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) {
                const char letter = rows[r][i];
                const auto scan = static_cast<uint16_t>(firstScan[r] + i);
                t[std::string("Alt-") + letter] = static_cast<uint16_t>(scan << 8);
                // The shift binds before the bitwise or. C has scan 0x2E and is the third letter,
                // so Ctrl-C is 0x2E03.
                t[std::string("Ctrl-") + letter] = static_cast<uint16_t>(scan << 8 | (letter - 'A' + 1));
            }
        return t;
    }();
    return table;
}

}  // namespace

uint16_t KeyWord(const std::string& name)
{
    const auto& table = Named();
    if (auto it = table.find(name); it != table.end()) return it->second;
    // A single character gets scan code 0. The cast to uint8_t stops sign extension: byte 0xE1
    // becomes 0x00E1, not 0xFFE1.
    if (name.size() == 1) return static_cast<uint8_t>(name[0]);
    throw std::invalid_argument("no key named " + name);
}

// Blanks separate the names, so the blank key itself has to be written as Space. An unknown name
// throws from KeyWord, with the keys before it already in the script.
Script& Script::Keys(const std::string& names)
{
    std::istringstream in(names);
    std::string name;
    while (in >> name) Key(KeyWord(name));
    return *this;
}

Script& Script::Key(uint16_t biosWord)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Key;
    e.key = biosWord;
    events.push_back(e);
    return *this;
}

Script& Script::Type(const std::string& text)
{
    // Unlike in Keys, nothing is looked up here: "Esc" becomes three characters. The unsigned loop
    // variable keeps bytes from 0x80 up from turning into negative values.
    for (unsigned char c : text) Key(c);
    return *this;
}

Script& Script::Press(int row, int col, uint16_t buttons)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Mouse;
    // Callers count cells from 1, events from 0: Press(2, 27) stores row 1, column 26.
    e.row = row - 1;
    e.col = col - 1;
    e.buttons = buttons;
    events.push_back(e);
    return *this;
}

// A release is a mouse event at the cell with no button held.
Script& Script::Release(int row, int col) { return Press(row, col, 0); }

Script& Script::Click(int row, int col, uint16_t buttons) { return Press(row, col, buttons).Release(row, col); }

Script& Script::Advance(int64_t ms)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Advance;
    e.amount = ms;
    events.push_back(e);
    return *this;
}

Script& Script::AfterPolls(int64_t polls)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::AfterPolls;
    e.amount = polls;
    events.push_back(e);
    return *this;
}

Script& Script::Resize(int cols, int rows)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Resize;
    // These are sizes, not positions, so they are stored without the minus one that Press applies.
    e.row = rows;
    e.col = cols;
    events.push_back(e);
    return *this;
}

Script& Script::Snap(const std::string& name)
{
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Snapshot;
    e.name = name;
    events.push_back(e);
    return *this;
}

namespace {

// expectSignal is not carried over, since it concerns the parent of the child process; RunScenario
// passes it on separately.
platform::headless::Options ToOptions(const Script& script, const RunOptions& options)
{
    platform::headless::Options o;
    o.script = script.events;
    o.version = options.version;
    o.mouse = options.mouse;
    o.colour = options.colour;
    o.rows = options.rows;
    o.cols = options.cols;
    o.heapLimit = options.heapLimit;
    // Assignment lets the later of two entries with the same name win.
    for (const auto& [name, value] : options.env) o.env[name] = value;
    o.workingDirectory = options.workingDirectory;
    return o;
}

}  // namespace

Outcome RunScenario(const Script& script, const std::function<int()>& body, const RunOptions& options)
{
    return RunIsolated(ToOptions(script, options), body, options.expectSignal);
}

void ResetHeadless(const Script& script, const RunOptions& options)
{
    // As in an isolated run: a write journal goes into a directory of this test's own.
    static std::unique_ptr<TempDir> stateHome;
    platform::headless::Options o = ToOptions(script, options);
    // The directory of the previous reset goes first, even when this test names its own. The
    // static pointer keeps a new one alive after this function returns, until the next reset or
    // the program's end.
    stateHome.reset();
    if (o.env.count("XDG_STATE_HOME") == 0) {
        stateHome = std::make_unique<TempDir>();
        o.env["XDG_STATE_HOME"] = stateHome->Path();
    }
    ResetAllLayers(o);
}

namespace {

// Every program the tests start (the real one in a terminal, a child of the harness) keeps its
// write journal in a directory of the test program's own, never in the user's home.
struct StateHomeOfTheTests {
    // Stays empty when no directory could be made; the destructor then removes nothing.
    std::string path;
    StateHomeOfTheTests()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quibex-state-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        path = pattern;
        // The 1 replaces a value the user already has set.
        setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateHomeOfTheTests()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};
// Being a global, it is set up before main runs, so processes started by the tests inherit the
// variable.
const StateHomeOfTheTests stateHomeOfTheTests;

}  // namespace

std::vector<uint8_t> Attrs(const Screen& screen, int row, int col, int width)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < width; ++i) out.push_back(screen.Attr(row, col + i));
    return out;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quibex-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, hence the writable copy. After a throw here
    // the destructor does not run, so path_ needs no cleaning up.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken away rights on the directory; without the owner's rights its entries
    // could not be listed or deleted. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A file that does not exist reads as "", just like an empty one.
std::string TempDir::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Bytes(size_t count, uint8_t value) { return std::string(count, static_cast<char>(value)); }

std::string Pattern(size_t count)
{
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

std::string Difference(const std::string& actual, const std::string& expected)
{
    // With equal sizes settled first, one index is valid for both strings below.
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        char values[32];
        std::snprintf(values, sizeof values, ": %02X instead of %02X", static_cast<uint8_t>(actual[i]),
                      static_cast<uint8_t>(expected[i]));
        // Sector and byte count from 0: a difference at offset 1000 is reported as sector 1 byte
        // 488.
        return "sector " + std::to_string(i / 512) + " byte " + std::to_string(i % 512) + values;
    }
    return "";
}

std::string ProblemText(const platform::headless::Screen& s)
{
    // The box's corners on row 8 tell where its sides are.
    const std::string top = s.Row(8), row = s.Row(9);
    // The right corner is sought from the left one onwards, so an earlier corner character on the
    // row is not taken for it.
    const size_t left = top.find('\xDA'), right = top.find('\xBF', left == std::string::npos ? 0 : left);
    if (left == std::string::npos || right == std::string::npos || top.find("Problem!") == std::string::npos) return "";
    // The frame's own columns are left out: with corners at 10 and 20, columns 11 to 19 remain.
    const std::string inside = row.substr(left + 1, right - left - 1);
    const size_t first = inside.find_first_not_of(' ');
    // A box with a blank row gives "" too, the same as no box.
    if (first == std::string::npos) return "";
    return inside.substr(first, inside.find_last_not_of(' ') - first + 1);
}

}  // namespace harness
