// Start-up, the command line, the title screen and target selection, as a user meets them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness/program.h"
#include "harness/require.h"
#include "shell/shell.h"

namespace {

using harness::MakeFloppy;
using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;
using harness::WithDriveA;

// The prompt is 34 characters long and is drawn from column 7, so it fills columns 7 to 40 and the
// input field begins at column 41. The tests read both pieces with a width of 34; a change to this
// text moves the columns they check.
constexpr const char* PROMPT = "Enter file/disk (Esc:exit F2:dir):";

TEST(Startup, NoParametersShowTheTitleScreenWithAnEmptyPrompt)
{
    auto out = RunQuibex({}, Script().Snap("title").Keys("Esc"));
    const auto& s = out.Snap("title");
    EXPECT_EQ(s.Text(12, 7, 34), PROMPT);
    EXPECT_EQ(s.Text(12, 41, 34), std::string(34, ' '));
    EXPECT_EQ(s.Attr(12, 41), 0x70);                     // the field while it is edited
    // "F10" covers columns 67 to 69 and takes the key colour; the colon at column 70 is back in
    // the plain text colour, which is why the two attributes below are read at 67 and 70.
    EXPECT_EQ(s.Text(11, 67, 8), "F10:Help");
    EXPECT_EQ(s.Attr(11, 67), shell::FACTORY_COLORS[1]);
    EXPECT_EQ(s.Attr(11, 70), shell::FACTORY_COLORS[2]);
    // The opening bracket is the 17th character of the prompt, at column 23, so "Esc" lies in
    // columns 24 to 26 and its colon at 27.
    EXPECT_EQ(s.Attr(12, 24), shell::FACTORY_COLORS[1]); // "Esc" in the key colour
    EXPECT_EQ(s.Attr(12, 27), shell::FACTORY_COLORS[2]);
    EXPECT_EQ(s.Char(1, 1), 0xB0);
    EXPECT_EQ(s.Char(2, 5), 0xDA);                       // no mouse: the frame's corner
    EXPECT_EQ(s.Char(3, 12), ' ');                       // the logo starts at column 13
    EXPECT_EQ(s.Attr(3, 12), shell::FACTORY_COLORS[2]);
    EXPECT_EQ(s.Attr(3, 13), shell::FACTORY_COLORS[1]);
    EXPECT_EQ(s.Char(3, 17), 0xDB);
    EXPECT_EQ(s.Attr(8, 67), shell::FACTORY_COLORS[1]);   // 55 cells: columns 13 to 67
    EXPECT_EQ(out.exitCode, 0);
}

// Leaving must undo what the program did to the terminal: the screen is blank, the attribute is
// the one from before the start and the cursor is visible again. These are read from the final
// screen, not from a snapshot taken during the run.
TEST(Startup, EscAtTheFirstPromptEndsWithACleanScreen)
{
    auto out = RunQuibex({}, Script().Snap("title").Keys("Esc"));
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(out.restored);
    EXPECT_EQ(out.final.Row(1), std::string(80, ' '));
    EXPECT_EQ(out.final.Attr(1, 1), 0x07);   // the colours found at start
    EXPECT_TRUE(out.final.CursorVisible());
}

TEST(Startup, HelpRequestsPrintTheUsageAndEndWithoutDrawing)
{
    // The requests vary in prefix, case and position. A help request in second place wins over a
    // first parameter that could be a target, and "/h-no-such-name" counts as one because it is a
    // single component that names nothing on the host.
    const std::vector<std::vector<std::string>> requests = {
        {"/h"},     {"/?"},     {"H"},          {"?"},    {"file.dat", "/H"}, {"x", "/?"},
        {"-h"},     {"--help"}, {"--HELP"},     {"/HELP"}, {"x", "-H"},       {"/h-no-such-name"}};
    for (const auto& args : requests) {
        // The script is empty because a help request ends by itself: no key is waited for and
        // there is no screen to snapshot.
        auto out = RunQuibex(args, Script());
        EXPECT_EQ(out.exitCode, 0) << args.back();
        EXPECT_FALSE(out.fullScreenEntered) << args.back();
        EXPECT_NE(out.streamText.find("  Usage: QUIBEX72 [d:\\path\\filename] [D:] [/B] [/I]\n"), std::string::npos)
            << args.back();
        // Searching backwards from position 0 can only match at the very start, so this demands
        // that the banner opens the text. The square is expected as UTF-8 here, unlike on the
        // screen, whose cells hold code page bytes.
        EXPECT_EQ(out.streamText.rfind("Quibex 7.20  \u25A0  ", 0), 0u) << args.back();
        EXPECT_NE(out.streamText.find("                   /I - Initialize (set colors and prefs)\n"),
                  std::string::npos);
    }
}

// The usage text keeps its first lines as they always were, one after the other, and adds the
// host's forms after them in the same style: every line fits the 80 columns of the terminal.
TEST(Startup, TheUsageTextKeepsItsLinesAndAddsTheHostsForms)
{
    auto out = RunQuibex({"/?"}, Script());
    EXPECT_NE(out.streamText.find("\n\n  Usage: QUIBEX72 [d:\\path\\filename] [D:] [/B] [/I]\n"
                                  "         quibex [FILE | DEVICE | D:] [/B] [/R] [/I]\n"
                                  "\n"
                                  "         Options:  D: - Drive letter edits physical drive\n"
                                  "         Options:  /B - Black & white mode forced on\n"
                                  "                   /I - Initialize (set colors and prefs)\n"
                                  "                   /R - Read-only: the target is never written\n"),
              std::string::npos)
        << out.streamText;
    // Names are right-aligned: each ends at column 21 and its dash stands at column 23.
    // "--version" has 9 characters and so 12 blanks before it. The newline put in front of the
    // text makes the padding part of the check, as a line indented further would not match.
    for (const char* line : {"          --read-only - ", "     --journal TARGET - ", "            --version - ",
                             "   /?, /H, -h, --help - ", "    QUIBEX_DRIVE_A..Z - ", "       QUIBEX_PRINTER - ",
                             "               QUIBEX - ", "       QUIBEX_JOURNAL - ", "             NO_COLOR - "})
        EXPECT_NE(out.streamText.find(std::string("\n") + line), std::string::npos) << line;
    // Walks the text line by line; "at" is the start of the current line and, once no newline is
    // left, the position after the last one.
    size_t at = 0;
    for (size_t end; (end = out.streamText.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.streamText.substr(at, end - at);
        size_t glyphs = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped, so the banner's square, three bytes long, counts as one.
        for (unsigned char c : line) glyphs += (c & 0xC0) != 0x80;
        EXPECT_LE(glyphs, 79u) << line;
    }
    // Only a text whose last byte is a newline leaves "at" at its size; an unfinished last line
    // would also have escaped the width check in the loop.
    EXPECT_EQ(at, out.streamText.size()) << "the text ends with a whole line";
}

// Parameters that begin like "/H" but are targets: a path of more than one component, or a name
// that exists (the root directory is "/"). Each reaches the selection, which cannot open them.
TEST(Startup, PathsThatBeginLikeAHelpSwitchAreTargets)
{
    // An empty message marks the case that is expected to print the usage instead of reaching the
    // selection.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"/home/nobody-here/disk.img"}, "File /home/nobody-here/disk.img not found. Try again!"},
        {{"\\h\\x.img"}, "File \\h\\x.img not found. Try again!"},
        {{"/h/"}, ""},   // one component: still a help request when /h does not exist
        {{"/B", "/hdd/disk.img"}, "File /hdd/disk.img not found. Try again!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The first Esc closes the message and the second leaves the prompt behind it.
        auto out = RunQuibex(c.args, Script().Snap("message").Keys("Esc").Keys("Esc"));
        if (c.message.empty()) {
            struct stat st {};
            // On a host that has a "/h" the same parameter names an existing target, so the usage
            // is not expected and the case is passed over.
            if (::stat("/h", &st) == 0) continue;
            EXPECT_NE(out.streamText.find("  Usage: QUIBEX72"), std::string::npos);
            continue;
        }
        EXPECT_EQ(out.streamText, "");
        EXPECT_NE(out.Snap("message").Row(12).find(c.message), std::string::npos) << out.Snap("message").Row(12);
        EXPECT_EQ(out.exitCode, 0);
    }
}

TEST(Startup, AnExistingNameThatBeginsLikeAHelpSwitchIsOpened)
{
    // "? x" in the working directory: its first two characters "? " occur in "/? /H".
    TempDir dir;
    dir.Write("? x", harness::Pattern(512));
    RunOptions options;
    // The name is given without a directory, so it exists only if the program runs in the
    // directory that holds it.
    options.workingDirectory = dir.Path();
    auto out = RunQuibex({"? x"}, Script().Snap("main").Keys("Esc y"), options);
    EXPECT_EQ(out.streamText, "");
    EXPECT_EQ(out.Snap("main").Text(2, 5, 4), "? x ");
    EXPECT_EQ(out.Snap("main").Text(3, 7, 6), "000102");
}

TEST(Startup, AnAbsolutePathUnderHomeOpensTheFile)
{
    char pattern[] = "/home/quibex-test-XXXXXX";
    // Writing under /home depends on the account and the host, so a failure here skips the test
    // rather than failing it.
    if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "cannot make a directory under /home: " << std::strerror(errno);
    const std::string dir = pattern;
    const std::string file = dir + "/disk.img";
    {
        // The inner block closes the stream, and so flushes all 1024 bytes, before the program
        // opens the file.
        std::ofstream out(file, std::ios::binary);
        out << harness::Pattern(1024);
    }
    auto out = RunQuibex({file}, Script().Snap("main").Keys("Esc y"));
    // This directory is not a TempDir and must be removed by hand. It can go before the checks
    // because they read only the recorded outcome.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(out.streamText, "");
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector:        0 of        1");
    EXPECT_EQ(out.exitCode, 0);
}

TEST(Startup, VersionRequestsPrintTheVersionAndEnd)
{
    const std::vector<std::vector<std::string>> requests = {{"--version"}, {"--VERSION"}, {"x", "--version"}};
    for (const auto& args : requests) {
        auto out = RunQuibex(args, Script());
        // The whole output is compared, so neither the usage nor a banner may accompany the
        // version.
        EXPECT_EQ(out.streamText, "Quibex 7.20\n") << args.back();
        EXPECT_EQ(out.exitCode, 0) << args.back();
        EXPECT_FALSE(out.fullScreenEntered) << args.back();
    }
}

TEST(Startup, ParametersThatNeedNoTerminalAreKnownBeforeTheConsoleStarts)
{
    // The function is asked directly, without running the program. A request counts as the first
    // or second parameter; the last case has "--version" in third place and is not answered.
    const struct {
        std::vector<std::string> args;
        bool answers;
    } cases[] = {
        {{"/?"}, true},           {{"-h"}, true},         {{"--help"}, true},   {{"--version"}, true},
        {{"disk.img", "/h"}, true}, {{}, false},          {{"disk.img"}, false}, {{"/B"}, false},
        {{"/home/me/disk.img"}, false}, {{"a", "b", "--version"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::AnswersWithoutTerminal(c.args), c.answers) << c.args.size();
}

TEST(Startup, ASwitchBeforeTheTargetLeavesTheSecondParameterAsTheTarget)
{
    TempDir dir;
    // 1000 bytes make two sectors, the second one holding 488, so the status row gives 1 as the
    // last sector number.
    const std::string file = dir.Write("DISK.IMG", harness::Pattern(1000));
    const struct {
        std::vector<std::string> args;
        bool monochrome, readOnly;
    } cases[] = {
        {{"/B", file}, true, false},
        {{"/b", file}, true, false},
        {{file, "/B"}, true, false},
        {{"/R", file}, false, true},
        {{file, "/r"}, false, true},
        {{"--read-only", file}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        auto out = RunQuibex(c.args, Script().Snap("main").Keys("Esc y"));
        const auto& s = out.Snap("main");
        EXPECT_EQ(s.Text(2, 27, 28), "Sector:        0 of        1");
        EXPECT_EQ(s.Attr(2, 3), c.monochrome ? shell::MONOCHROME_COLORS[1] : shell::FACTORY_COLORS[1]);
        // The label and the piece of frame it replaces are both 13 cells wide, columns 66 to 78; a
        // writable target must show the unbroken double line there.
        EXPECT_EQ(s.Text(1, 66, 13), c.readOnly ? "[ Read-Only ]" : "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
        EXPECT_EQ(out.exitCode, 0);
    }
}

// With both parameters used as switches nothing is left to open, yet both are still obeyed: the
// title screen comes up in the monochrome colours.
TEST(Startup, TwoSwitchesNameNoTargetAndTheTitleScreenAsks)
{
    auto out = RunQuibex({"/B", "/R"}, Script().Snap("title").Keys("Esc"));
    EXPECT_EQ(out.Snap("title").Text(12, 7, 34), PROMPT);
    EXPECT_EQ(out.Snap("title").Attr(1, 1), shell::MONOCHROME_COLORS[3]);
}

TEST(Startup, ALowerCaseDriveLetterOpensTheDrive)
{
    TempDir dir;
    const std::string image = MakeFloppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    auto out = RunQuibex({"a:"}, Script().Snap("main").Keys("Esc y"), WithDriveA(image));
    const auto& s = out.Snap("main");
    // The letter was given in lower case and is shown in upper case.
    EXPECT_EQ(s.Text(2, 5, 3), "A: ");
    // A floppy image of 2880 sectors numbered from 0 ends at 2879.
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:        0 of     2879");
    EXPECT_EQ(s.Text(1, 33, 15), "[ Quibex 7.20 ]");
    EXPECT_EQ(out.exitCode, 0);
}

// Only a letter and a colon name a drive. "A:\DATA" is longer, so although drive A is mapped it is
// looked up as a file and gets the message for files.
TEST(Startup, ANameOfAnotherLengthIsAFileName)
{
    TempDir dir;
    const std::string image = MakeFloppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    auto out = RunQuibex({"A:\\DATA"}, Script().Snap("message").Keys("Esc").Snap("prompt").Keys("Esc"),
                         WithDriveA(image));
    EXPECT_EQ(out.Snap("message").Text(12, 23, 34), "File A:\\DATA not found. Try again!");
    EXPECT_EQ(out.Snap("prompt").Text(12, 41, 7), "A:\\DATA");   // the name stays in the field
}

TEST(Startup, AnInvalidLetterIsRefusedAndTheFieldEmptied)
{
    // "1:" has the form of a drive name but no letter. No key closes the message: the clock is
    // advanced until it has gone, and the field behind it is then read.
    auto out = RunQuibex({"1:"}, Script().Snap("message").Advance(3000).Snap("prompt").Keys("Esc"));
    EXPECT_NE(out.Snap("message").Row(12).find("Invalid disk letter:  try again!"), std::string::npos);
    EXPECT_EQ(out.Snap("prompt").Text(12, 41, 34), std::string(34, ' '));
    EXPECT_EQ(out.tones.size(), 3u);   // the message beeps three times
    for (const auto& t : out.tones) EXPECT_EQ(t, (platform::headless::Tone{975, 190}));
}

TEST(Startup, AnUnmappedDriveIsRefusedAtThePrompt)
{
    // Q is a proper letter with no drive behind it, and it is refused with the same message as
    // "1:".
    auto out = RunQuibex({}, Script().Type("q:").Keys("Enter").Snap("message").Keys("Esc").Keys("Esc"));
    EXPECT_NE(out.Snap("message").Row(12).find("Invalid disk letter:  try again!"), std::string::npos);
}

TEST(Startup, AMissingFileGivesItsMessageAndThePromptKeepsTheName)
{
    TempDir dir;
    const std::string missing = dir.File("nothere.dat");
    auto out = RunQuibex({missing}, Script().Snap("message").Keys("Esc").Snap("prompt").Keys("Esc"));
    // Only the last 20 characters of the path are looked for, since a long name may lose its
    // beginning in the message.
    EXPECT_NE(out.Snap("message").Row(12).find(missing.substr(missing.size() - 20) + " not found. Try again!"),
              std::string::npos);
    // A name taken from the command line is shown from its first character.
    EXPECT_EQ(out.Snap("prompt").Text(12, 41, 34), missing.substr(0, 34));   // as given: it is opened
    EXPECT_EQ(out.exitCode, 0);
}

TEST(Startup, AFileWithBlackAndWhiteUsesTheMonochromeSet)
{
    TempDir dir;
    const std::string file = dir.Write("FILE.DAT", harness::Pattern(1000));
    auto out = RunQuibex({file, "/B"}, Script().Snap("main").Keys("Esc y"));
    const auto& s = out.Snap("main");
    EXPECT_EQ(s.Attr(2, 3), shell::MONOCHROME_COLORS[1]);
    EXPECT_EQ(s.Attr(3, 7), shell::MONOCHROME_COLORS[4]);
    EXPECT_EQ(out.border, 0);   // monochrome never writes the border
}

TEST(Startup, ASingleBlackAndWhiteSwitchShowsTheTitleScreenInMonochrome)
{
    auto out = RunQuibex({"/B"}, Script().Snap("title").Keys("Esc"));
    EXPECT_EQ(out.Snap("title").Attr(1, 1), shell::MONOCHROME_COLORS[3]);
    EXPECT_EQ(out.Snap("title").Text(12, 7, 34), PROMPT);
}

TEST(Startup, AReadOnlyFileIsViewedAndNeverChanged)
{
    TempDir dir;
    const std::string content = harness::Pattern(600);
    const std::string file = dir.Write("RO.BIN", content);
    // Mode 0444 refuses writing to ordinary accounts but not to root, which the access check below
    // finds out.
    chmod(file.c_str(), 0444);
    // Root may open anything for writing: the refusal is then injected as the host's own.
    harness::RunOptions options;
    auto out = harness::RunScenario(Script().Snap("message").Advance(3000).Snap("main").Keys("Esc y"),
                                    [file]() -> int {
                                        if (access(file.c_str(), W_OK) == 0)
                                            platform::InjectFault(platform::FaultOp::Open, file, -1, EACCES);
                                        shell::RunProgram({file});
                                    });
    EXPECT_NE(out.Snap("message").Row(12).find(" is a Read-Only file!"), std::string::npos);
    EXPECT_EQ(out.Snap("main").Text(3, 7, 6), "000102");
    EXPECT_EQ(dir.Read("RO.BIN"), content);
}

TEST(Startup, AnEmptyFileIsShownAsAnEmptySector)
{
    TempDir dir;
    const std::string file = dir.Write("EMPTY.DAT", "");
    // With no data there is no other sector to move to, so all four keys must leave the view on
    // sector 0.
    auto out = RunQuibex({file}, Script().Snap("main").Keys("End PgDn PgUp Home").Snap("after").Keys("Esc y"));
    // The dump uses two digits a byte, so 48 columns are the places of 24 bytes, all blank rather
    // than zeros.
    EXPECT_EQ(out.Snap("main").Text(3, 7, 48), std::string(48, ' '));
    // The comparison stops before "of" and leaves open what total is shown for an empty file.
    EXPECT_EQ(out.Snap("after").Text(2, 27, 16), "Sector:        0");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("EMPTY.DAT"), "");
}

TEST(Startup, ATargetFileWhoseFirstSectorCannotBeReadOpensWithItMarked)
{
    TempDir dir;
    const std::string file = dir.Write("BAD.IMG", harness::Pattern(2048));
    // The hardware error is asked about first; Fail shows the sector as one that cannot be read.
    auto out = harness::RunScenario(Script().Snap("problem").Keys("Esc").Snap("main").Keys("Esc y"), [file]() -> int {
        // The fault is set before the program starts, so the very first read of sector 0 already
        // meets it.
        platform::InjectFault(platform::FaultOp::Read, file, -1, EIO, 1000);
        shell::RunProgram({file});
    });
    EXPECT_EQ(harness::ProblemText(out.Snap("problem")), "Read error - " + file);
    // The size is still known when the data is not: 2048 bytes are four sectors, the last being
    // number 3.
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector:        0 of        3");
    EXPECT_EQ(out.Snap("main").Text(2, 64, 11), " Unreadable");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.errorText, "");
}

}  // namespace

namespace {

TEST(Startup, AVeryLongMissingNameStillGivesAWholeMessageBox)
{
    // The name has 5 + 120 + 12 = 137 characters, far more than a row of 80 holds even without the
    // words around it.
    const std::string name = "/TMP/" + std::string(120, 'X') + "/MISSING.DAT";
    auto out = RunQuibex({name}, Script().Snap("message").Keys("Esc").Keys("Esc"));
    const std::string row = out.Snap("message").Row(12);
    // The cut is made at the front of the name, so the file's own name and the whole verdict after
    // it survive, as the next check demands.
    EXPECT_NE(row.find("...XXXX"), std::string::npos) << row;
    EXPECT_NE(row.find("/MISSING.DAT not found. Try again!"), std::string::npos) << row;
    EXPECT_EQ(out.Snap("message").Char(10, 1), 0xD5);   // the box starts at the screen's edge
    EXPECT_EQ(out.Snap("message").Char(10, 79), 0xB8);   // 74 characters: columns 1 to 79
}

}  // namespace
