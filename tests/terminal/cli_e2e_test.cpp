// The real quibex from a shell: the usage text and the version with and without a terminal, a
// path under /home, a switch before the target, the read-only switch on a file and on a drive
// image (down to how the host file is opened), and a mouse press whose release never comes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::Shell;
using harness::WaitFor;

// It goes into the command strings unquoted, so it has to be a single shell word as it stands.
const std::string QUIBEX = harness::BuiltProgram("quibex");

// Builds the shell command that a pane runs. `args` and `env` are pasted in as shell text, so
// callers quote paths, and `'/?'`, themselves. NO_COLOR and QUIBEX_MOUSE are removed so that the
// settings of whoever runs the tests cannot change the colours or the mouse; `env` comes after the
// removals and can still set variables. Standard error goes to a file of the pane, where it can be
// checked apart from the screen.
std::string QuibexIn(const std::string& args, const Pane& pane, const std::string& term = "tmux-256color",
                const std::string& env = "")
{
    return "env -u NO_COLOR -u QUIBEX_MOUSE TERM=" + term + " " + env + " " + QUIBEX + " " + args + " 2>" +
           pane.Path("stderr");
}

// Each doubled backslash is one in the output: d:\path\filename.
constexpr const char* USAGE_LINE = "  Usage: QUIBEX72 [d:\\path\\filename] [D:] [/B] [/I]";

// The exact text expected, compared whole on a pipe and row by row on a screen. It has 23 lines:
// with the newline after the last one the cursor stands on row 24, so nothing scrolls in the
// smaller terminal. One more line would push the first off the top there and fail the row
// comparison.
std::vector<std::string> UsageLines()
{
    return {"Quibex 7.20  \u25A0  A sector editor for files, disk images and drives",
            "",
            USAGE_LINE,
            "         quibex [FILE | DEVICE | D:] [/B] [/R] [/I]",
            "",
            "         Options:  D: - Drive letter edits physical drive",
            "         Options:  /B - Black & white mode forced on",
            "                   /I - Initialize (set colors and prefs)",
            "                   /R - Read-only: the target is never written",
            "          --read-only - Read-only, as /R",
            "     --journal TARGET - List the writes Ctrl-U can undo",
            "                --raw - A disk image shows its file's bytes",
            "        --hash TARGET - Print the digest of a target or of a range of it",
            "        --compare A B - List the sectors in which two targets differ",
            "            --version - Print the version and end",
            "   /?, /H, -h, --help - Print this text and end",
            "",
            "         Environment:",
            "    QUIBEX_DRIVE_A..Z - The image, device or directory of a drive letter",
            "       QUIBEX_PRINTER - Printer: a file or device, or |command (default |lp)",
            "               QUIBEX - Program file that keeps the settings (/I, Ctrl-Z)",
            "       QUIBEX_JOURNAL - 0: no write journal (Ctrl-U cannot undo)",
            "             NO_COLOR - Set and not empty: black & white mode"};
}

// The last line gets its newline too, so a comparison also fails on a missing final newline or on
// output after it.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// The usage text and the version need no terminal.

TEST(CommandLine, TheUsageTextNeedsNoTerminal)
{
    // '/?' carries its own quotes because ? is a wildcard to the shell, which could replace the
    // word with a one-character name in the root directory.
    for (const char* request : {"'/?'", "/H", "/h", "--help", "-h"}) {
        SCOPED_TRACE(request);
        harness::TempDir dir;
        int status = -1;
        // Standard input and output not terminals at all, and the output into a pipe.
        Shell(QUIBEX + " " + request + " </dev/null >" + dir.File("out") + " 2>" + dir.File("err"), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dir.Read("out"), Joined(UsageLines()));
        EXPECT_EQ(dir.Read("err"), "");
        // The status of a pipeline is that of its last command, here cat, so the braces write the
        // program's own status to a file before it is lost. Standard error is joined to the
        // output, so a stray message would break the comparison of the text.
        const std::string piped =
            Shell("{ " + QUIBEX + " " + request + " </dev/null 2>&1; echo $? >" + dir.File("rc") + "; } | cat");
        EXPECT_EQ(harness::ReadText(dir.File("rc")), "0\n");
        EXPECT_EQ(piped, Joined(UsageLines()));
    }
}

TEST(CommandLine, TheVersionNeedsNoTerminal)
{
    int status = -1;
    EXPECT_EQ(Shell(QUIBEX + " --version </dev/null 2>&1", &status), "Quibex 7.20\n");
    EXPECT_EQ(status, 0);
    harness::TempDir dir;
    EXPECT_EQ(Shell("{ " + QUIBEX + " --version; echo $? >" + dir.File("rc") + "; } | cat"), "Quibex 7.20\n");
    EXPECT_EQ(dir.Read("rc"), "0\n");
}

// The test makes no disk.img: the missing terminal is to be reported whatever the target is. TERM
// is set so that an unset TERM cannot be the cause of the refusal.
TEST(CommandLine, WithoutATerminalAnythingElseIsRefused)
{
    int status = -1;
    EXPECT_EQ(Shell("TERM=xterm " + QUIBEX + " disk.img </dev/null 2>&1", &status), "quibex: no terminal\n");
    EXPECT_EQ(status, 1);
}

TEST(CommandLine, TheUsageTextInTerminalsOfBothSizes)
{
    REQUIRE_TMUX();
    for (int rows : {24, 25}) {
        for (const char* request : {"'/?'", "/H", "--help", "-h"}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + request);
            Pane pane(80, rows);
            pane.Start(QuibexIn(request, pane));
            ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
            EXPECT_EQ(pane.ExitCode(), 0);
            EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
            const std::vector<std::string> shown = pane.Rows();
            // Guards the loop below, which indexes the captured rows by the number of expected
            // lines.
            ASSERT_GE(shown.size(), UsageLines().size());
            for (size_t i = 0; i < UsageLines().size(); ++i) {
                std::string row = shown[i];
                while (!row.empty() && row.back() == ' ') row.pop_back();
                EXPECT_EQ(row, UsageLines()[i]) << "row " << i;
            }
            // The text is to be on the normal screen, not the alternate one, so that it is still
            // there once the program has ended.
            EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Targets

bool ShowsStatus(const Pane& pane, const std::string& status) { return pane.Shows(status); }

// A failed ASSERT returns from this helper only: the test is marked as failed, but the caller
// carries on with its next line.
void Quit(const Pane& pane)
{
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
}

// Such a path begins with the same two characters as the switch /h, which prints the usage text,
// so this checks that the whole argument is looked at before it is taken for a switch.
TEST(CommandLine, AnAbsolutePathUnderHomeOpens)
{
    REQUIRE_TMUX();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/home/quibex-e2e-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "skipped: cannot make a directory under /home: %s\n", std::strerror(errno));
        GTEST_SKIP() << "cannot make a directory under /home: " << std::strerror(errno);
    }
    const std::string dir = pattern;
    const std::string file = dir + "/disk.img";
    {
        // The inner block closes the stream, so all three sectors are in the file before the
        // program opens it; numbered from 0, the last is 2.
        std::ofstream out(file, std::ios::binary);
        out << std::string(3 * 512, 'Q');
    }
    Pane pane(80, 25);
    pane.Start(QuibexIn(Quote(file), pane));
    // The outcome and the screen are kept and asserted only after the directory is removed: an
    // ASSERT here would return at once and leave the directory behind in /home.
    const bool opened = WaitFor([&] { return ShowsStatus(pane, "Sector:        0 of        2"); });
    const std::string screen = pane.Capture();
    if (opened) Quit(pane);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(opened) << screen;
    EXPECT_NE(screen.find("   disk.img "), std::string::npos) << screen;
}

// Whether a capture with escapes sets any colour but black, grey and white.
bool AnyHue(const std::string& captured)
{
    // Goes from one escape sequence to the next and looks only at those ending in m, which set
    // colours and attributes. In ESC[1;34;40m, 1 is no colour, 34 is blue, so the answer is true.
    // 38 and 48, which introduce an extended colour, count as a hue whatever index follows.
    for (size_t at = captured.find("\033["); at != std::string::npos; at = captured.find("\033[", at + 2)) {
        const size_t end = captured.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || captured[end] != 'm') continue;
        std::stringstream params(captured.substr(at + 2, end - at - 2));
        for (std::string p; std::getline(params, p, ';');) {
            // An empty parameter means 0, as in ESC[;34m, and std::stoi would throw on it.
            const int n = p.empty() ? 0 : std::stoi(p);
            const bool colour = (n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) ||
                                (n >= 100 && n <= 107);
            const bool grey = n == 30 || n == 37 || n == 40 || n == 47 || n == 90 || n == 97;
            if (colour && !grey) return true;
        }
    }
    return false;
}

TEST(CommandLine, BlackAndWhiteBeforeTheTargetOpensTheTarget)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("disk.img", std::string(2 * 512, 'B'));
    Pane pane(80, 25);
    pane.Start("cd " + Quote(dir.Path()) + " && " + QuibexIn("/B disk.img", pane));
    ASSERT_TRUE(WaitFor([&] { return ShowsStatus(pane, "Sector:        0 of        1"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("   disk.img "));
    EXPECT_FALSE(AnyHue(pane.Capture(true))) << "the monochrome set is black, grey and white";
    Quit(pane);
}

// The process the pane's shell runs, and how it holds a file open: O_RDONLY, O_WRONLY or O_RDWR;
// -1 when it does not hold it.
int ChildOf(int pid)
{
    // The kernel lists the child processes here, separated by blanks, and the first is taken. If
    // the file cannot be opened or is empty, the extraction stops before it stores anything and -1
    // remains. env replaces itself with the program it starts, so the child found is quibex and
    // not env.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = -1;
    in >> child;
    return child;
}

int AccessMode(int pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ignored;
    // The links under /proc/PID/fd name the resolved file, so the path is resolved as well before
    // the two are compared.
    const std::string wanted = std::filesystem::canonical(path, ignored).string();
    for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
        std::error_code e;
        if (std::filesystem::read_symlink(entry.path(), e).string() != wanted) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
        for (std::string key; info >> key;) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The flags are printed in octal and hold more than the access mode: 0100002
                // masked with O_ACCMODE leaves 2, which is O_RDWR. The first descriptor found on
                // the file decides.
                return static_cast<int>(std::strtol(octal.c_str(), nullptr, 8)) & O_ACCMODE;
            }
        }
    }
    return -1;
}

struct ReadOnlyCase {
    std::string name;
    std::string args;       // with {} for the target's path
    // True when the image is handed over as drive A: through QUIBEX_DRIVE_A instead of by its path
    // in the arguments.
    bool drive;
    // The message expected once the write has been confirmed; a file and a drive word it
    // differently.
    std::string refusal;
};

// Each case checks read-only at three levels: the title row says so, the kernel reports the
// descriptor as O_RDONLY, and a confirmed write is refused. Paging and searching must still work
// afterwards, and the image must be byte for byte what it was before.
TEST(CommandLine, ReadOnlyTargetsAreOpenedForReadingAndNeverWritten)
{
    REQUIRE_TMUX();
    const ReadOnlyCase cases[] = {
        {"a file with /R", "/R {}", false, "Access denied"},
        {"a file with --read-only after it", "{} --read-only", false, "Access denied"},
        {"a drive image with /R", "/R A:", true, "Disk write protected"},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempDir dir;
        const std::string image = harness::MakeFloppy(dir, "disk.img");
        if (image.empty()) {
            QUIBEX_SKIP_OR_FAIL("mkfs.fat is missing (scripts/setup installs dosfstools)");
        }
        const std::string before = dir.Read("disk.img");
        std::string args = c.args;
        // The drive case has no {} in its arguments and is left as it is.
        if (const size_t at = args.find("{}"); at != std::string::npos) args.replace(at, 2, Quote(image));
        Pane pane(80, 25);
        pane.Start(QuibexIn(args, pane, "tmux-256color", c.drive ? "QUIBEX_DRIVE_A=" + Quote(image) : ""));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
        const std::vector<std::string> rows = pane.Rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_NE(rows[0].find("[ Quibex 7.20 ]"), std::string::npos) << rows[0];
        EXPECT_NE(rows[0].find("[ Read-Only ]"), std::string::npos) << rows[0];

        // Looked up only after the first sector is on the screen, when the image has been opened.
        // The pane's own process is the shell, hence the step to its child.
        const int quibex = ChildOf(std::stoi(pane.Format("#{pane_pid}")));
        ASSERT_GT(quibex, 0);
        EXPECT_EQ(AccessMode(quibex, image), O_RDONLY);

        pane.Keys("F3");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
        // Editing and the question are still offered on a read-only target; the refusal comes only
        // after the y.
        pane.Keys("4 1 F4");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 0?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(c.refusal); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("I/O Error"));
        pane.Keys("Space");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("I/O Error"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
        // Leaves sector 0 first, so that the wait after the search can only be met by the search
        // coming back to it. The bytes sought, 55 aa, are the signature at the end of a FAT boot
        // sector, which is sector 0.
        pane.Keys("NPage");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of     2879"); })) << pane.Capture();
        pane.Keys("F6");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Hex Sequence ]"); })) << pane.Capture();
        pane.Keys("-l " + Quote("55 aa"));
        // The first Enter ends the sequence, the second accepts the start sector as offered.
        pane.Keys("Enter Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
        Quit(pane);
        EXPECT_EQ(dir.Read("disk.img"), before);
    }
}

// The counterpart of the read-only test: it shows that AccessMode does tell the two ways of
// opening apart, so O_RDONLY there is a result of the switch.
TEST(CommandLine, WithoutTheSwitchTheTargetIsOpenedForWriting)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("disk.img", std::string(2 * 512, 'W'));
    Pane pane(80, 25);
    pane.Start(QuibexIn(Quote(file), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
    EXPECT_EQ(pane.Rows().at(0).find("Read-Only"), std::string::npos);
    EXPECT_EQ(AccessMode(ChildOf(std::stoi(pane.Format("#{pane_pid}"))), file), O_RDWR);
    Quit(pane);
}

// ---------------------------------------------------------------------------------------------
// The mouse

// An SGR mouse report, ESC [ < button ; column ; row M (press) or m (release), as raw bytes.
std::string Sgr(const std::string& report)
{
    // Arguments for tmux send-keys, where -H takes each key as a hexadecimal byte; 1b 5b 3c is ESC
    // [ <. The report "0;23;25M" adds 30 3b 32 33 3b 32 35 4d.
    std::string args = "-H 1b 5b 3c";
    char hex[4];
    // As unsigned char a byte never prints as more than two digits, which with the terminating
    // zero fits the buffer.
    for (unsigned char c : report) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        args += std::string(" ") + hex;
    }
    return args;
}

TEST(CommandLine, APressWhoseReleaseNeverComesLeavesTheKeyboardWorking)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("disk.img", std::string(8 * 512, 'M'));
    Pane pane(80, 25);
    pane.Start(QuibexIn(Quote(file), pane, "xterm-256color"));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        7"); })) << pane.Capture();
    // Unless the program has asked the terminal for button reports, the press sent below would
    // prove nothing.
    ASSERT_EQ(pane.Format("#{mouse_button_flag}"), "1") << "the terminal reports presses";
    pane.Keys(Sgr("0;30;10M"));   // pressed on the dump; the release is lost
    // Two pages, each waited for, show that the keyboard goes on working and does not just let one
    // key through while the button counts as held.
    pane.Keys("NPage");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        1 of        7"); })) << pane.Capture();
    pane.Keys("NPage");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        2 of        7"); })) << pane.Capture();
    // The next click works: a click on "F3:Edit" of the key bar (row 25, column 23).
    pane.Keys(Sgr("0;23;25M"));
    // The same cell with a small m is the release that completes the click.
    pane.Keys(Sgr("0;23;25m"));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
    Quit(pane);
}

}  // namespace
