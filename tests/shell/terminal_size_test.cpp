// The main screen on a terminal of 24 rows, where row 1 (the top frame line and its read-only
// mark) is not shown: the mark at the right end of the status row instead, kept true through
// resizes at any moment, and never drawn over the title or the customisation screen.
#include <gtest/gtest.h>

#include <string>

#include "../config/config_fixture.h"
#include "harness/program.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

constexpr const char* FRAME_MARK = "[ Read-Only ]";

RunOptions Rows(int rows, RunOptions options = {})
{
    options.rows = rows;
    return options;
}

// Row 2, columns 76 to 79.
std::string Marks(const harness::Screen& s) { return s.Text(2, 76, 4); }

TEST(SmallTerminal, TheReadOnlyMarkIsOnTheStatusRowOnlyWhenRowOneIsNotShown)
{
    TempDir dir;
    const std::string file = dir.Write("disk.img", harness::Pattern(2048));
    const struct {
        const char* what;
        std::vector<std::string> args;
        int rows;
        bool recovery;
        const char* marks;
        bool frameMark;
    } cases[] = {
        {"24 rows, read-only", {"/R", file}, 24, false, "[R] ", true},
        {"24 rows, read-only, recovery file", {"/R", file}, 24, true, "[RS]", true},
        {"24 rows, recovery file", {file}, 24, true, "[S] ", false},
        {"24 rows, writable", {file}, 24, false, "    ", false},
        {"25 rows, read-only", {"/R", file}, 25, false, "    ", true},
        {"25 rows, read-only, recovery file", {"/R", file}, 25, true, "[S] ", true},
    };
    for (const auto& c : cases) {
        Script s;
        if (c.recovery) s.Keys("F1").Type(dir.File(std::string(c.what) + ".bin")).Keys("Enter");
        s.Snap("main").Keys("Esc y");
        const auto out = RunQuibex(c.args, s, Rows(c.rows));
        const auto& m = out.Snap("main");
        EXPECT_EQ(Marks(m), c.marks) << c.what;
        // The frame line keeps its mark: a terminal that grows shows it again.
        EXPECT_EQ(m.Text(1, 66, 13) == FRAME_MARK, c.frameMark) << c.what << ": " << m.Row(1);
        EXPECT_EQ(m.Char(2, 80), 0xB3) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
    }
}

// Colours: brackets in role 2, the letters in role 1, as the recovery file's [S].
TEST(SmallTerminal, TheMarksTakeTheColoursOfTheRecoveryIndicator)
{
    TempDir dir;
    const std::string file = dir.Write("disk.img", harness::Pattern(2048));
    const auto out = RunQuibex({"/R", file},
                               Script().Keys("F1").Type(dir.File("save.bin")).Keys("Enter").Snap("main").Keys("Esc y"),
                               Rows(24));
    const auto& m = out.Snap("main");
    const std::vector<uint8_t> expected = {m.Attr(2, 27), m.Attr(2, 5), m.Attr(2, 5), m.Attr(2, 27)};
    EXPECT_NE(expected[0], expected[1]) << "the label and the name colours differ";
    EXPECT_EQ(harness::Attrs(m, 2, 76, 4), expected);
}

// A resize at any moment: the marks follow the terminal's size, also with a dialog open, and the
// dialog and the screen under it stay as they were.
TEST(SmallTerminal, ResizesMoveTheMarkWhileDialogsAreOpen)
{
    TempDir dir;
    const std::string file = dir.Write("disk.img", harness::Pattern(2048));
    const auto out = RunQuibex({"/R", file},
                               Script()
                                   .Snap("25")
                                   .Resize(80, 24)
                                   .Snap("24")
                                   .Keys("F6")
                                   .Snap("dialog 24")
                                   .Resize(80, 25)
                                   .Snap("dialog 25")
                                   .Resize(80, 24)
                                   .Snap("dialog 24 again")
                                   .Keys("Esc")
                                   .Snap("closed")
                                   .Resize(120, 40)
                                   .Snap("large")
                                   .Keys("Esc y"));
    EXPECT_EQ(Marks(out.Snap("25")), "    ");
    EXPECT_EQ(Marks(out.Snap("24")), "[R] ");
    EXPECT_EQ(Marks(out.Snap("dialog 24")), "[R] ");
    EXPECT_EQ(Marks(out.Snap("dialog 25")), "    ");
    EXPECT_EQ(Marks(out.Snap("dialog 24 again")), "[R] ");
    EXPECT_NE(out.Snap("dialog 24 again").Row(9).find("Find Hex Sequence"), std::string::npos);
    EXPECT_EQ(out.Snap("dialog 24 again").Text(3, 1, 80), out.Snap("24").Text(3, 1, 80));
    EXPECT_EQ(out.Snap("closed").Text(1, 1, 80 * 25), out.Snap("24").Text(1, 1, 80 * 25));
    EXPECT_EQ(Marks(out.Snap("large")), "    ");
    EXPECT_EQ(out.exitCode, 0);
}

// The title screen and the customisation screen are not the main screen: a resize there draws
// nothing of it, also after a read-only target was shown.
TEST(SmallTerminal, AResizeDrawsNoMarkOverTheTitleOrTheCustomisationScreen)
{
    TempDir dir;
    const std::string file = dir.Write("disk.img", harness::Pattern(2048));
    RunOptions options;
    options.env.emplace_back("QUIBEX", dir.Write("quibex", configtest::ProgramBytes()));
    const auto out = RunQuibex({"/R", file},
                               Script()
                                   .Keys("Ctrl-Z")
                                   .Snap("customise")
                                   .Resize(80, 24)
                                   .Snap("customise 24")
                                   .Keys("Esc t")
                                   .Snap("back")
                                   .Resize(80, 25)
                                   .Keys("F5")
                                   .Snap("title")
                                   .Resize(80, 24)
                                   .Snap("title 24")
                                   .Keys("Esc"),
                               options);
    EXPECT_EQ(out.Snap("customise 24").Row(2), out.Snap("customise").Row(2));
    EXPECT_EQ(Marks(out.Snap("back")), "[R] ");
    EXPECT_EQ(out.Snap("title 24").Row(2), out.Snap("title").Row(2));
    EXPECT_EQ(out.exitCode, 0);
}

// A resize while a search runs is no key: the search goes on to its hit, and the screen it shows
// has the marks of the new size.
TEST(SmallTerminal, AResizeDuringASearchLetsItRunOn)
{
    TempDir dir;
    std::string image(300 * 512, '\0');
    image.replace(250 * 512 + 20, 2, "\x12\x34");
    const std::string file = dir.Write("t.img", image);
    // 513 key tests a sector: the resize comes while sector 100 is scanned.
    const auto out = RunQuibex({"/R", file},
                               Script().Keys("F6").Type("12 34").Keys("Enter Enter").AfterPolls(100 * 513 + 256)
                                   .Resize(80, 24).Snap("found").Keys("Esc y"));
    const auto& f = out.Snap("found");
    EXPECT_EQ(f.Text(2, 27, 28), "Sector:      250 of      299");
    EXPECT_EQ(Marks(f), "[R] ");
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
