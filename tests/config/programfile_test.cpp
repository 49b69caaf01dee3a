// The settings record in the program file, as a user meets it: read at start, shown on the
// customisation screen, written by Permanent exactly where it belongs and nowhere else, kept by
// Temporary for the run only, and a file that cannot be opened asked for again.
#include <cerrno>
#include <fstream>
#include <sstream>

#include "config/config_fixture.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using namespace configtest;
using harness::Bytes;
using harness::RunOptions;
using harness::Script;
using harness::TempDir;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ProgramFile, TheBuiltProgramEndsWithTheShippedTail)
{
    const std::string bytes = ReadWhole(QUIBEX_BINARY_DIR "/quibex");
    ASSERT_GT(bytes.size(), 150u);
    const size_t s = bytes.size();
    EXPECT_EQ(bytes[s - 150], '\x26');
    EXPECT_EQ(bytes.substr(s - 149, 38), MARKER);
    EXPECT_EQ(bytes.substr(s - 111, 5), ByteString({0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes.substr(s - 106, 11), FactoryColours());
    EXPECT_EQ(bytes.substr(s - 95, 4), "Quib");
}

// Permanent with every preference No and the monochrome colours: exactly the 16 bytes of the
// block change (the reserved byte as it was), the four bytes after them and the size stay.
TEST(ProgramFile, PermanentWritesTheSixteenBytesAndNothingElse)
{
    TempDir dir;
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex", original);
    auto out = Customize(file, Script().Keys("Enter F3 Esc").Snap("question").Keys("p"));
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_NE(out.Snap("question").Row(9).find("[ Make changes... ]"), std::string::npos);
    const std::string expected = WithRecord(
        original, ByteString({0x00, 0x00, 0x00, 0x00, 0x5A}) + MonochromeColours() + ByteString({0xC1, 0xC2, 0xC3, 0xC4}));
    EXPECT_TRUE(SameAs(dir, file, expected));
    EXPECT_EQ(dir.Read("quibex").size(), 3150u);
}

// A preference byte 02h: No on the screen, which reads only 01h as Yes; Yes at start, where any
// byte but 00h is Yes (here: quitting asks nothing).
TEST(ProgramFile, APreferenceByteOfTwoShowsNoButCountsAsYesAtStart)
{
    TempDir dir;
    std::string record = FactoryRecord();
    record[1] = '\x02';
    const std::string file = dir.Write("quibex", ProgramBytes(record));
    auto screen = Customize(file, Script().Snap("items").Keys("Esc t"));
    EXPECT_EQ(screen.Snap("items").Text(5, 5, 31), "Exit without Confirmation?  No ");

    const std::string target = dir.Write("t.bin", Bytes(1024, 0x11));
    auto run = Customize(file, Script().Snap("main").Keys("Esc"), {}, {target});
    EXPECT_EQ(run.exitCode, 0);            // Esc ended it: the quit question would wait for more
    EXPECT_FALSE(run.scriptExhausted);
}

TEST(ProgramFile, StartUpTakesTheColoursAndPreferencesOfAValidTailOnly)
{
    TempDir dir;
    const std::string monoRecord =
        ByteString({0x01, 0x00, 0x01, 0x00, 0x00}) + MonochromeColours() + ByteString({0, 0, 0, 0});
    const std::string valid = dir.Write("valid", ProgramBytes(monoRecord));
    // The same tail one byte further from the end: its marker is not at size - 149.
    const std::string shifted = dir.Write("shifted", ProgramBytes(monoRecord) + "x");
    const std::string tooShort = dir.Write("short", Tail(monoRecord).substr(1));
    const std::string target = dir.Write("t.bin", Bytes(2048, 0x22));
    struct Case {
        std::string programFile;
        uint8_t frameAttr;                  // role 4 on the main frame
        std::string status;                 // hexadecimal numbers or decimal
    };
    const Case cases[] = {
        {valid, 0x0F, "Sector: 00000000 of 00000003"},
        {shifted, 0x1E, "Sector:        0 of        3"},
        {tooShort, 0x1E, "Sector:        0 of        3"},
        {dir.File("missing"), 0x1E, "Sector:        0 of        3"},
    };
    for (const Case& c : cases) {
        auto out = Customize(c.programFile, Script().Snap("main").Keys("Esc y"), {}, {target});
        const auto& s = out.Snap("main");
        EXPECT_EQ(s.Attr(1, 2), c.frameAttr) << c.programFile;
        EXPECT_EQ(s.Text(2, 27, 28), c.status) << c.programFile;
    }
}

// Temporary changes the running program, never the file; the next visit shows the stored values,
// and Temporary without edits puts them back into use.
TEST(ProgramFile, TemporaryChangesTheRunButNotTheFile)
{
    TempDir dir;
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex", original);
    const std::string target = dir.Write("t.bin", Bytes(4096, 0x33));
    Script s;
    s.Snap("start").Keys("Ctrl-Z Down Down y F3 Esc t").Snap("temporary");
    s.Keys("Ctrl-Z").Snap("again").Keys("Esc t").Snap("back").Keys("Esc y");
    auto out = Customize(file, s, {}, {target});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.Snap("start").Text(2, 27, 28), "Sector:        0 of        7");
    EXPECT_EQ(out.Snap("start").Attr(1, 2), 0x1E);
    EXPECT_EQ(out.Snap("temporary").Text(2, 27, 28), "Sector: 00000000 of 00000007");
    EXPECT_EQ(out.Snap("temporary").Attr(1, 2), 0x0F);   // the monochrome set, chosen with F3
    const auto& again = out.Snap("again");
    EXPECT_EQ(again.Text(6, 33, 3), "No ");
    EXPECT_EQ(ItemColours(again), FactoryColours());
    EXPECT_EQ(out.Snap("back").Text(2, 27, 28), "Sector:        0 of        7");
    EXPECT_EQ(out.Snap("back").Attr(1, 2), 0x1E);
    EXPECT_TRUE(SameAs(dir, file, original));
}

// Ctrl-Z from the monochrome screen comes back in colour: the saved colour set.
TEST(ProgramFile, CtrlZReturnsInColourMode)
{
    TempDir dir;
    const std::string file = dir.Write("quibex", ProgramBytes());
    const std::string target = dir.Write("t.bin", Bytes(512, 0x44));
    auto out = Customize(file, Script().Snap("mono").Keys("Ctrl-Z Esc t").Snap("colour").Keys("Esc y"), {},
                         {target, "/B"});
    EXPECT_EQ(out.Snap("mono").Attr(1, 2), 0x0F);
    EXPECT_EQ(out.Snap("colour").Attr(1, 2), 0x1E);
    EXPECT_EQ(out.Snap("colour").Attr(2, 5), 0x4F);
}

// The colours chosen for the run are the colour set: Del and Ins bring them back, not the
// shipped ones.
TEST(ProgramFile, InsBringsBackTheColoursChosenForTheRun)
{
    TempDir dir;
    const std::string file = dir.Write("quibex", ProgramBytes());
    const std::string target = dir.Write("t.bin", Bytes(512, 0x45));
    Script s;
    s.Keys("Ctrl-Z Down Down Down Down Enter Up Enter Esc t").Snap("chosen");
    s.Keys("Del").Snap("mono").Keys("Ins").Snap("again").Keys("Esc y");
    auto out = Customize(file, s, {}, {target});
    EXPECT_EQ(out.Snap("chosen").Attr(2, 5), 0x3F);   // Filename Display: grid row 3, column 15
    EXPECT_EQ(out.Snap("mono").Attr(2, 5), 0x0F);
    EXPECT_EQ(out.Snap("again").Attr(2, 5), 0x3F);
    EXPECT_EQ(out.Snap("again").Attr(1, 2), 0x1E);
}

// A name that does not open: the line blinks, then stays steady, then goes; the prompt asks with
// the proposed name; Esc there leaves without a change.
TEST(ProgramFile, ANameThatCannotBeOpenedIsAskedForAgain)
{
    TempDir dir;
    const std::string missing = dir.File("missing");
    Script s;
    s.Snap("blink").Advance(2100).Snap("steady").Advance(2100).Snap("prompt").Keys("Esc");
    auto out = Customize(missing, s);
    EXPECT_EQ(out.exitCode, 0);
    const std::string line = " Cannot find or open " + missing + " - try again! ";
    ASSERT_LE(line.size(), 70u);
    EXPECT_EQ(out.Snap("blink").Text(7, 5, static_cast<int>(line.size())), line);
    EXPECT_EQ(out.Snap("blink").Attr(7, 5), 0xF0);
    EXPECT_EQ(out.Snap("steady").Text(7, 5, static_cast<int>(line.size())), line);
    EXPECT_EQ(out.Snap("steady").Attr(7, 5), 0x70);
    const auto& prompt = out.Snap("prompt");
    EXPECT_EQ(prompt.Attr(7, 5), 0x00);
    EXPECT_EQ(prompt.Attr(7, 74), 0x00);
    EXPECT_EQ(prompt.Text(5, 5, 39), "Enter the filename you use for Quibex: ");
    EXPECT_EQ(prompt.Attr(5, 5), 0x07);
    EXPECT_EQ(prompt.Text(5, 44, 22), "QUIBEX72.EXE          ");
    EXPECT_EQ(prompt.Attr(5, 44), 0x70);
    EXPECT_EQ(prompt.cursorRow + 1, 5);
    EXPECT_EQ(prompt.cursorCol + 1, 44);
}

// The name typed at the prompt is opened; its field scrolls, so a long path fits. Rows 5 to 7
// are cleared afterwards.
TEST(ProgramFile, ANameTypedAtThePromptOpens)
{
    TempDir dir;
    const std::string file = dir.Write("a-rather-long-name-of-a-program-file", ProgramBytes());
    ASSERT_GT(file.size(), 22u);
    Script s;
    s.Type("nothing-here").Keys("Enter").Advance(4100).Type(file).Keys("Enter").Snap("opened");
    s.Keys("Enter Esc p");
    RunOptions options;
    options.version = {2, 11};   // no program path from DOS: the prompt is the only way
    auto out = harness::RunQuibex({"/I"}, s, options);
    EXPECT_EQ(out.exitCode, 0);
    const auto& opened = out.Snap("opened");
    EXPECT_EQ(opened.Text(5, 5, 37), "Exit without Confirmation?  No       ");   // the prompt is gone
    EXPECT_EQ(opened.Text(7, 5, 37), "International Characters?   No       ");   // and the try-again line
    EXPECT_EQ(opened.Text(4, 5, 31), "Confirm Disk/File Writes?   Yes");
    EXPECT_EQ(dir.Read("a-rather-long-name-of-a-program-file")[RECORD_OFFSET], '\x00');
}

// Without a program path from DOS the prompt asks at once; Esc there goes back to the editor with
// nothing changed.
TEST(ProgramFile, EscAtThePromptLeavesEverythingAsItWas)
{
    TempDir dir;
    const std::string target = dir.Write("t.bin", Bytes(1024, 0x12));
    RunOptions options;
    options.version = {2, 11};
    auto out = harness::RunQuibex({target}, Script().Keys("Ctrl-Z").Snap("prompt").Keys("Esc").Snap("main").Keys("Esc y"),
                                  options);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.Snap("prompt").Text(5, 5, 51), "Enter the filename you use for Quibex: QUIBEX72.EXE");
    EXPECT_EQ(out.Snap("prompt").Text(7, 5, 20), std::string(20, ' '));   // no try-again line first
    const auto& main = out.Snap("main");
    EXPECT_EQ(main.Text(2, 27, 28), "Sector:        0 of        1");
    EXPECT_EQ(main.Attr(1, 2), 0x1E);
    EXPECT_EQ(main.Text(1, 33, 15), "[ Quibex 7.20 ]");
}

TEST(ProgramFile, TheTryAgainLineKeepsTheEndOfALongName)
{
    TempDir dir;
    const std::string missing = dir.File(std::string(60, 'n') + "/quibex");
    auto out = Customize(missing, Script().Snap("blink").Advance(4100).Keys("Esc"));
    const auto& s = out.Snap("blink");
    EXPECT_EQ(s.Text(7, 5, 70), " Cannot find or open ..." + missing.substr(missing.size() - 32) + " - try again! ");
    EXPECT_EQ(s.Char(8, 5), ' ');   // nothing ran over onto the next row
}

// "QUIBEX" names another copy: that file is read and written, not the running program's.
TEST(ProgramFile, QuibexNamesTheFileThatIsOpened)
{
    TempDir dir;
    const std::string other =
        dir.Write("other", ProgramBytes(ByteString({0x00, 0x01, 0x00, 0x01, 0x00}) + MonochromeColours() + "QX19"));
    auto out = Customize(other, Script().Snap("items").Keys("Enter Esc p"));
    const auto& s = out.Snap("items");
    EXPECT_EQ(s.Text(4, 5, 31), "Confirm Disk/File Writes?   No ");
    EXPECT_EQ(s.Text(5, 5, 31), "Exit without Confirmation?  Yes");
    EXPECT_EQ(ItemColours(s), MonochromeColours());
    EXPECT_EQ(dir.Read("other")[RECORD_OFFSET], '\x01');
}

// A file whose marker is not at size - 149 is not a program file: it is said at once, the
// running program's settings are shown, and Permanent writes nothing.
TEST(ProgramFile, AFileWithoutTheMarkerIsNeverWritten)
{
    TempDir dir;
    std::string bytes = ProgramBytes();
    bytes[bytes.size() - 149] = 'd';
    const std::string file = dir.Write("data.bin", bytes);
    auto out = Customize(file, Script().Snap("told").Advance(11000).Keys("Enter F3 Esc p").Snap("refused"));
    EXPECT_EQ(out.exitCode, 0);
    const auto& told = out.Snap("told");
    EXPECT_NE(told.Row(9).find("No settings here"), std::string::npos) << told.Row(9);
    EXPECT_NE(told.Row(12).find("is not a Quibex program file"), std::string::npos) << told.Row(12);
    const auto& refused = out.Snap("refused");
    EXPECT_NE(refused.Row(9).find("Settings not saved"), std::string::npos) << refused.Row(9);
    EXPECT_NE(refused.Row(12).find("is not a Quibex program file: nothing was written."), std::string::npos);
    EXPECT_TRUE(SameAs(dir, file, bytes));
}

// A record that cannot be read after the file opened: a message, the settings in use are shown,
// and nothing is written. The record starts a sector of its own here, so that only its read fails.
TEST(ProgramFile, ARecordThatCannotBeReadIsNeverWritten)
{
    TempDir dir;
    const std::string bytes = harness::Pattern(512 * 6 + 111 - 150) + Tail(FactoryRecord());
    ASSERT_EQ((bytes.size() - 111) % 512, 0u);
    const std::string file = dir.Write("quibex", bytes);
    const auto body = [file]() -> int {
        platform::InjectFault(platform::FaultOp::Read, file, 6, EACCES);
        shell::RunProgram({"/I"});
    };
    RunOptions options;
    options.env.emplace_back("QUIBEX", file);
    auto out = harness::RunScenario(Script().Snap("told").Advance(11000).Keys("Enter Esc p").Snap("refused"), body,
                                    options);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_NE(out.Snap("told").Row(12).find("Its settings record cannot be read: Access denied."), std::string::npos)
        << out.Snap("told").Row(12);
    EXPECT_NE(out.Snap("refused").Row(12).find("could not be read: nothing was written."), std::string::npos);
    EXPECT_TRUE(SameAs(dir, file, bytes));
}

}  // namespace
