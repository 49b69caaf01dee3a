// The real quibex in a real terminal emulator on case twins: each twin opened by its own name from
// the command line, one of them edited and written, the other left byte for byte as it was.
#include <gtest/gtest.h>

#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::WaitFor;

void Quit(const Pane& pane)
{
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
}

TEST(TerminalNames, ACaseTwinIsEditedByItsOwnNameAndTheOtherTwinStaysAsItWas)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string lower = dir.Write("a.txt", harness::Bytes(600, 0x6C));
    const std::string upper = dir.Write("A.TXT", harness::Bytes(600, 0x55));
    {
        Pane pane(80, 25);
        pane.Start(harness::QuibexCommand("", harness::Quote(lower), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("6C6C6C6C"));
        pane.Keys("F3");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
        pane.Keys("4 1");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("416C6C6C"); })) << pane.Capture();
        pane.Keys("F4");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 0?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Read"); })) << pane.Capture();
        Quit(pane);
    }
    std::string expected = harness::Bytes(600, 0x6C);
    expected[0] = 0x41;
    EXPECT_EQ(dir.Read("a.txt"), expected);
    EXPECT_EQ(dir.Read("A.TXT"), harness::Bytes(600, 0x55));

    // The other twin by its own name shows its own bytes.
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("", harness::Quote(upper), pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        1"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("55555555"));
    EXPECT_FALSE(pane.Shows("416C"));
    Quit(pane);
    EXPECT_EQ(dir.Read("A.TXT"), harness::Bytes(600, 0x55));
}

// Case twins in one directory: the picker lists both as spelled (by name without regard to case,
// the twins in byte order), and each chosen shows its own spelling on the status row.
TEST(TerminalNames, CaseTwinsLookDifferentInThePickerAndOnTheStatusRow)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    dir.Write("disk.img", harness::Bytes(512, 0x6C));
    dir.Write("DISK.IMG", harness::Bytes(512, 0x55));
    Pane pane(80, 25);
    pane.Start("cd " + harness::Quote(dir.Path()) + " && " + harness::QuibexCommand("", "", pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Enter file/disk"); })) << pane.Capture();
    pane.Keys("F2");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ 1/3 ]"); })) << pane.Capture();
    const std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 8u);
    // The list box's lines on rows 5 to 7: the parent, then the twins in byte order.
    EXPECT_NE(rows[4].find("\u25C4..\u25BA"), std::string::npos) << pane.Capture();
    EXPECT_NE(rows[5].find(" DISK.IMG "), std::string::npos) << pane.Capture();
    EXPECT_NE(rows[6].find(" disk.img "), std::string::npos) << pane.Capture();
    pane.Keys("Down Down");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ 3/3 ]"); })) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        0"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("   disk.img    ")) << pane.Capture();
    EXPECT_FALSE(pane.Shows("DISK.IMG")) << pane.Capture();
    EXPECT_TRUE(pane.Shows("6C6C6C6C")) << pane.Capture();

    pane.Keys("F5");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Enter file/disk"); })) << pane.Capture();
    pane.Keys("F2");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ 1/3 ]"); })) << pane.Capture();
    pane.Keys("Down");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ 2/3 ]"); })) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("55555555"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("   DISK.IMG    ")) << pane.Capture();
    EXPECT_FALSE(pane.Shows("disk.img")) << pane.Capture();
    Quit(pane);
}

}  // namespace
