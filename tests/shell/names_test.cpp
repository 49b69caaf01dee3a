// Names of targets as a user gives them: the exact name first and other cases only as a fallback
// (never a guess between case twins), long host paths typed at the prompt, UTF-8 host names shown
// and typed in code page 437, and a long name cut on the status row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/program.h"
#include "sector/sector.h"
#include "shell/shell.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

constexpr const char* NOT_FOUND = " not found. Try again!";

enum class Given : uint8_t { CommandLine, Prompt };

const char* GivenText(Given how) { return how == Given::CommandLine ? "command line" : "prompt"; }

// The program named a target one way; the snapshot "after" is the main screen or the message.
harness::Outcome Open(Given how, const std::string& name, bool found, const RunOptions& options = {})
{
    Script s;
    if (how == Given::Prompt) s.Type(name).Keys("Enter");
    s.Snap("after");
    s.Keys(found ? "Esc y" : "Esc Esc");
    return RunQuibex(how == Given::CommandLine ? std::vector<std::string>{name} : std::vector<std::string>{}, s,
                     options);
}

// The first byte of the target's sector 0 as the dump shows it, or the message's verdict.
std::string Seen(const harness::Outcome& out)
{
    const auto& s = out.Snap("after");
    if (s.Row(12).find(NOT_FOUND) != std::string::npos) return "not found";
    return s.Text(3, 7, 2);
}

struct NameCase {
    const char* name;                   // below the directory (or a drive path)
    const char* seen;                   // the first byte shown, or "not found"
};

void ExpectOpened(const std::vector<NameCase>& cases, const std::string& prefix, const RunOptions& options = {})
{
    for (Given how : {Given::CommandLine, Given::Prompt}) {
        for (const NameCase& c : cases) {
            const std::string name = prefix + c.name;
            const bool found = std::string(c.seen) != "not found";
            EXPECT_EQ(Seen(Open(how, name, found, options)), c.seen) << name << " from the " << GivenText(how);
        }
    }
}

// Files whose first bytes tell them apart: "L" 4Ch, "U" 55h, "O" 4Fh.
TEST(Names, TheNameAsGivenIsOpenedAndATwinInAnotherCaseNever)
{
    TempDir dir;
    dir.Write("a.txt", "Lower twin");
    dir.Write("A.TXT", "Upper twin");
    dir.Write("Only.Bin", "Only one");
    ExpectOpened({{"a.txt", "4C"},
                  {"A.TXT", "55"},
                  {"A.txt", "not found"},     // both twins match without case: neither is chosen
                  {"only.bin", "4F"},          // only in another case: the fallback finds it
                  {"ONLY.BIN", "4F"},
                  {"none.bin", "not found"}},
                 dir.Path() + "/");
}

TEST(Names, ADriveMappedToADirectoryFollowsTheSameRule)
{
    TempDir dir;
    ::mkdir(dir.File("sub").c_str(), 0755);
    dir.Write("sub/x.img", "Lower twin");
    dir.Write("sub/X.IMG", "Upper twin");
    dir.Write("sub/only.img", "Only one");
    ::mkdir(dir.File("Pair").c_str(), 0755);
    ::mkdir(dir.File("PAIR").c_str(), 0755);
    dir.Write("Pair/y.img", "Lower twin");
    dir.Write("PAIR/y.img", "Upper twin");
    RunOptions options;
    options.env.emplace_back("QUIBEX_DRIVE_D", dir.Path());
    ExpectOpened({{"D:\\SUB\\x.img", "4C"},
                  {"D:\\SUB\\X.IMG", "55"},
                  {"D:\\sub\\X.img", "not found"},
                  {"d:\\Sub\\ONLY.IMG", "4F"},
                  {"D:\\Pair\\y.img", "4C"},
                  {"D:\\PAIR\\y.img", "55"},
                  {"D:\\pair\\y.img", "not found"}},   // an ambiguous directory
                 "", options);
}

TEST(Names, WritingOneCaseTwinLeavesTheOtherAsItWas)
{
    TempDir dir;
    const std::string lower = dir.Write("a.txt", harness::Pattern(600));
    dir.Write("A.TXT", harness::Bytes(600, 0x55));
    auto out = RunQuibex({lower}, Script().Keys("F3").Type("41").Keys("F4 y Esc y"));
    std::string expected = harness::Pattern(600);
    expected[0] = 0x41;
    EXPECT_EQ(dir.Read("a.txt"), expected);
    EXPECT_EQ(dir.Read("A.TXT"), harness::Bytes(600, 0x55));
    EXPECT_EQ(out.exitCode, 0);
}

// A host path of 200 characters, typed whole at the 34-column prompt.
TEST(Names, ALongPathTypedAtThePromptOpens)
{
    TempDir dir;
    std::string path = dir.Path();
    while (path.size() < 200 - 12) {
        path += "/" + std::string(std::min<size_t>(40, 200 - 12 - path.size() - 1), 'd');
        ::mkdir(path.c_str(), 0755);
    }
    path += "/target.file";
    path.resize(200, 'x');
    ASSERT_EQ(path.size(), 200u);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("Long way down", f);
    std::fclose(f);

    auto out = RunQuibex({}, Script().Snap("empty").Type(path).Snap("typed").Keys("Home").Snap("home").Keys("Enter").Snap("main")
                                 .Keys("Esc y"));
    EXPECT_EQ(out.Snap("typed").Text(12, 41, 34), path.substr(200 - 33) + " ");   // the end, and the cursor
    EXPECT_EQ(out.Snap("typed").cursorCol + 1, 74);
    EXPECT_EQ(out.Snap("typed").Text(12, 75, 6), out.Snap("empty").Text(12, 75, 6));   // nothing past the field
    EXPECT_EQ(out.Snap("home").Text(12, 41, 34), path.substr(0, 34));
    EXPECT_EQ(out.Snap("main").Text(3, 7, 4), "4C6F");
    EXPECT_EQ(out.Snap("main").Text(2, 27, 8), "Sector: ");
}

TEST(Names, AUtf8NameIsShownInTheCodePageAndOpenedByItsCharacters)
{
    TempDir dir;
    dir.Write("F\xC3\x8FL\xC3\x89.BIN", "From the command line");   // "FÏLÉ.BIN": Ï has no byte
    dir.Write("caf\xC3\xA9.img", "Typed");                         // "café.img"
    auto given = RunQuibex({dir.File("F\xC3\x8FL\xC3\x89.BIN")}, Script().Snap("main").Keys("Esc y"));
    EXPECT_EQ(given.Snap("main").Text(2, 2, 12), "   F?L\x90.BIN ");
    EXPECT_EQ(given.Snap("main").Text(3, 7, 2), "46");

    // Typed with é (82h): the prompt and the status row show it as typed, the UTF-8 file opens.
    auto typed = RunQuibex({}, Script().Type(dir.Path() + "/caf\x82.img").Snap("typed").Keys("Enter").Snap("main")
                                   .Keys("Esc y"));
    EXPECT_NE(typed.Snap("typed").Row(12).find("/caf\x82.img"), std::string::npos);
    EXPECT_EQ(typed.Snap("main").Text(2, 2, 12), "   caf\x82.img ");
    EXPECT_EQ(typed.Snap("main").Text(3, 7, 2), "54");

    // A missing name is named in the message in the code page too.
    auto missing = RunQuibex({dir.File("n\xC3\xB6pe.dat")}, Script().Snap("message").Keys("Esc Esc"));
    EXPECT_NE(missing.Snap("message").Row(12).find("/n\x94pe.dat not found. Try again!"), std::string::npos);
}

TEST(Names, ALongNameIsCutOnTheStatusRowAndTheRestOfTheRowStays)
{
    TempDir dir;
    const std::string file = dir.Write("backup-of-my-usb-stick-2024-12-01.img", harness::Pattern(1024));
    auto out = RunQuibex({file}, Script().Snap("main").Keys("Esc y"));
    const auto& s = out.Snap("main");
    EXPECT_EQ(s.Text(2, 2, 78), "   ...ick-2024-12-01.img Sector:        0 of        1    Mode: Read (TOF)     ");
    EXPECT_EQ(s.Char(2, 80), 0xB3);
}

// Names are shown as the host spells them: case twins look different on the status row, and every
// message that names a file names it as typed.
TEST(Names, CaseTwinsAndMixedCaseNamesAreShownAsSpelled)
{
    TempDir dir;
    dir.Write("disk.img", "Lower twin");
    dir.Write("DISK.IMG", "Upper twin");
    dir.Write("Disk.Img", "Mixed twin");
    RunOptions options;
    options.workingDirectory = dir.Path();
    const struct {
        const char* name;
        const char* firstByte;
    } twins[] = {{"disk.img", "4C"}, {"DISK.IMG", "55"}, {"Disk.Img", "4D"}};
    for (const auto& t : twins) {
        for (Given how : {Given::CommandLine, Given::Prompt}) {
            const auto out = Open(how, t.name, true, options);
            const auto& s = out.Snap("after");
            EXPECT_EQ(s.Text(2, 2, 13), std::string("   ") + t.name + "  ") << t.name << " from the " << GivenText(how);
            EXPECT_EQ(s.Text(3, 7, 2), t.firstByte) << t.name << " from the " << GivenText(how);
        }
    }

    const auto missing = Open(Given::Prompt, "Nope.Dat", false, options);
    EXPECT_NE(missing.Snap("after").Row(12).find("File Nope.Dat not found. Try again!"), std::string::npos)
        << missing.Snap("after").Row(12);

    // The recovery file's question and message.
    const auto saved = RunQuibex({"disk.img"},
                                 Script().Keys("F1").Type("Rescue.Bin").Keys("Enter F2").Snap("message").Advance(3000)
                                     .Keys("F1").Snap("close").Keys("y Esc y"),
                                 options);
    EXPECT_NE(saved.Snap("message").Row(12).find("Sector #0 written to Rescue.Bin"), std::string::npos)
        << saved.Snap("message").Row(12);
    EXPECT_NE(saved.Snap("close").Row(9).find("Do you want to close Rescue.Bin?"), std::string::npos)
        << saved.Snap("close").Row(9);
    EXPECT_EQ(dir.Read("Rescue.Bin"), std::string("Lower twin") + std::string(502, '\0'));
}

}  // namespace
