// The file picker as the title prompt opens it: F2, an empty name or a wildcard; the file it
// returns is the file opened (also a long name and one of two names that differ only in case);
// Esc asks again; F5 reaches it too; and the directory the program was started in stays current.
#include <gtest/gtest.h>

#include "harness/program.h"
#include "picker/picker_fixture.h"

namespace {

using harness::RunQuibex;
using harness::Script;
using harness::TempDir;
using pickertest::Dir;
using pickertest::In;
using pickertest::Line;
using pickertest::MakeDir;
using pickertest::MakeFile;
using pickertest::Shown;
using Lines = std::vector<std::string>;

constexpr const char* PROMPT = "Enter file/disk (Esc:exit F2:dir):";

// The first bytes of the dump, in hexadecimal as the main screen shows them.
std::string FirstBytes(const harness::Screen& s) { return s.Text(3, 7, 6); }

TEST(PickerFromThePrompt, F2AnEmptyNameOrAWildcardOpensThePicker)
{
    TempDir dir;
    MakeFile(dir.File("A.TXT"), "aaa");
    MakeFile(dir.File("B.DAT"), "bbb");
    const struct {
        const char* what;
        Script keys;
        const char* title;
        Lines shown;
    } cases[] = {
        {"F2", Script().Keys("F2"), "*.*", {Dir(".."), Line("A.TXT"), Line("B.DAT")}},
        {"an empty name", Script().Keys("Enter"), "*.*", {Dir(".."), Line("A.TXT"), Line("B.DAT")}},
        {"a wildcard", Script().Type("*.txt").Keys("Enter"), "*.txt", {Line("A.TXT")}},
        {"a question mark", Script().Type("?.DAT").Keys("Enter"), "?.DAT", {Line("B.DAT")}},
    };
    for (const auto& c : cases) {
        Script s = c.keys;
        s.Snap("picker").Keys("Esc").Snap("prompt").Keys("Esc");
        auto out = RunQuibex({}, s, In(dir.Path()));
        const auto& p = out.Snap("picker");
        EXPECT_EQ(Shown(p), c.shown) << c.what;
        EXPECT_NE(p.Text(4, 45, 21).find(std::string("[ ") + c.title + " ]"), std::string::npos) << c.what;
        EXPECT_EQ(p.Text(14, 24, 20), "\xD5\xCD\xCD\xCD\xCD\xCD[ Help ]\xCD\xCD\xCD\xCD\xCD\xB8") << c.what;
        EXPECT_EQ(p.Attr(15, 28), 0x1E) << c.what;   // the help colour
        // Esc in the picker: the title screen asks again, its field empty.
        const auto& again = out.Snap("prompt");
        EXPECT_EQ(again.Text(12, 7, 34), PROMPT) << c.what;
        EXPECT_EQ(again.Text(12, 41, 34), std::string(34, ' ')) << c.what;
        EXPECT_EQ(again.Char(14, 24), 0xB0) << c.what;   // the picker's boxes are gone
        EXPECT_EQ(out.exitCode, 0) << c.what;
    }
}

TEST(PickerFromThePrompt, TheChosenFileIsOpenedExactly)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* keys;   // in the picker, from its first line
        std::string firstBytes;
    } cases[] = {
        {"a plain name", {{"DATA.BIN", "\x01\x02\x03"}}, "Down Enter", "010203"},
        {"a long name", {{"a name far too long for a label.bin", "\x11\x22\x33"}}, "Down Enter", "112233"},
        {"the upper-case twin", {{"TWIN.BIN", "\xAA\xAA\xAA"}, {"twin.bin", "\xBB\xBB\xBB"}}, "Down Enter", "AAAAAA"},
        {"the lower-case twin", {{"TWIN.BIN", "\xAA\xAA\xAA"}, {"twin.bin", "\xBB\xBB\xBB"}}, "Down Down Enter", "BBBBBB"},
        {"a name of odd bytes", {{"\xFF\xFE\x01.bin", "\x44\x55\x66"}}, "Down Enter", "445566"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, bytes] : c.files) MakeFile(dir.File(name), bytes);
        auto out = RunQuibex({}, Script().Keys("F2").Keys(c.keys).Snap("main").Keys("Esc y"), In(dir.Path()));
        const auto& s = out.Snap("main");
        EXPECT_EQ(s.Text(2, 27, 16), "Sector:        0") << c.what;
        EXPECT_EQ(FirstBytes(s), c.firstBytes) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
        for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.Read(name), bytes) << c.what;   // nothing written
    }
}

// A name that ends in a separator is a directory: the picker opens in it, from the prompt and
// from the command line alike; the file chosen there is opened, and Esc asks again.
TEST(PickerFromThePrompt, ANameEndingInASeparatorOpensThePickerInThatDirectory)
{
    TempDir dir;
    MakeDir(dir.File("dumps"));
    MakeDir(dir.File("dumps/old"));
    MakeFile(dir.File("dumps/one.bin"), "\x01\x01\x01");
    MakeFile(dir.File("dumps/two.bin"), "\x02\x02\x02");
    MakeFile(dir.File("top.bin"), "\x07\x07\x07");
    auto options = In(dir.Path());
    options.env.emplace_back("QUIBEX_DRIVE_D", dir.Path());
    const Lines listed = {Dir(".."), Dir("old"), Line("one.bin"), Line("two.bin")};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string typed;
    } cases[] = {
        {"typed with /", {}, "dumps/"},
        {"typed with \\", {}, "dumps\\"},
        {"typed as a whole path", {}, dir.Path() + "/dumps/"},
        {"typed on a drive", {}, "D:\\DUMPS\\"},
        {"on the command line", {"dumps/"}, ""},
        {"on the command line after /R", {"/R", dir.Path() + "/dumps/"}, ""},
        {"on the command line with a pattern", {"dumps/*.*"}, ""},
    };
    for (const auto& c : cases) {
        Script s;
        if (!c.typed.empty()) s.Type(c.typed).Keys("Enter");
        s.Snap("picker").Keys("Down Down Down Enter").Snap("main").Keys("F5").Snap("prompt").Keys("Esc");
        auto out = RunQuibex(c.args, s, options);
        EXPECT_EQ(Shown(out.Snap("picker")), listed) << c.what;
        EXPECT_EQ(FirstBytes(out.Snap("main")), "020202") << c.what;
        EXPECT_EQ(out.Snap("prompt").Text(12, 7, 34), PROMPT) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
    }
    // Esc in a picker the command line opened: the title prompt asks.
    auto out = RunQuibex({"dumps/"}, Script().Keys("Esc").Snap("prompt").Type("top.bin").Keys("Enter").Snap("main")
                                         .Keys("Esc y"),
                         options);
    EXPECT_EQ(out.Snap("prompt").Text(12, 7, 34), PROMPT);
    EXPECT_EQ(FirstBytes(out.Snap("main")), "070707");

    // The root directory is a directory too.
    auto root = RunQuibex({"/"}, Script().Snap("picker").Keys("Esc Esc"), options);
    EXPECT_NE(root.Snap("picker").Row(4).find("[ C:\\ ]"), std::string::npos) << root.Snap("picker").Row(4);
}

// On the command line, a host name holding "?" or "*" that exists is opened, not taken as a
// pattern.
TEST(PickerFromThePrompt, AnExistingNameWithAWildcardOnTheCommandLineIsOpened)
{
    TempDir dir;
    MakeFile(dir.File("what?.bin"), "\x0A\x0B\x0C");
    MakeFile(dir.File("all*.bin"), "\x0D\x0E\x0F");
    for (const auto& [name, bytes] : {std::pair{"what?.bin", "0A0B0C"}, std::pair{"all*.bin", "0D0E0F"}}) {
        auto out = RunQuibex({name}, Script().Snap("main").Keys("Esc y"), In(dir.Path()));
        EXPECT_EQ(FirstBytes(out.Snap("main")), bytes) << name;
    }
}

TEST(PickerFromThePrompt, F5InReadModeReachesThePickerToo)
{
    TempDir dir;
    MakeFile(dir.File("FIRST.BIN"), "\x01\x01\x01");
    MakeFile(dir.File("SECOND.BIN"), "\x02\x02\x02");
    auto out = RunQuibex({dir.File("FIRST.BIN")},
                         Script().Snap("first").Keys("F5").Keys("F2").Snap("picker").Keys("Down Down Enter").Snap("second")
                             .Keys("Esc y"),
                         In(dir.Path()));
    EXPECT_EQ(FirstBytes(out.Snap("first")), "010101");
    EXPECT_EQ(Shown(out.Snap("picker")), (Lines{Dir(".."), Line("FIRST.BIN"), Line("SECOND.BIN")}));
    EXPECT_EQ(FirstBytes(out.Snap("second")), "020202");
    EXPECT_EQ(out.exitCode, 0);
}

// Browsing moves through directories; a name typed afterwards is still found where the program
// was started.
TEST(PickerFromThePrompt, TheDirectoryStaysWhereTheProgramStarted)
{
    TempDir dir;
    MakeDir(dir.File("SUB"));
    MakeFile(dir.File("SUB/HERE.BIN"), "\x0B\x0B\x0B");
    MakeFile(dir.File("HERE.BIN"), "\x0A\x0A\x0A");
    auto out = RunQuibex({}, Script().Keys("F2 Down Enter").Snap("sub").Keys("Esc").Type("HERE.BIN").Keys("Enter")
                                 .Snap("main").Keys("Esc y"),
                         In(dir.Path()));
    EXPECT_EQ(Shown(out.Snap("sub")), (Lines{Dir(".."), Line("HERE.BIN")}));
    EXPECT_EQ(FirstBytes(out.Snap("main")), "0A0A0A");
}

}  // namespace
