// Error texts and the I/O-error box.
#include <gtest/gtest.h>

#include "errors/errors.h"
#include "harness/scenario.h"
#include "tui/tui.h"

namespace {

TEST(ErrorText, EveryCodeAndTheUnknownOnes)
{
    // Codes with a text of their own are mixed with codes that must fall through to "Unknown": 0,
    // -1, gaps such as 37 and 73, and neighbours of the large codes such as 255 and 512.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "Invalid function number"}, {2, "File not found"}, {5, "Access denied"},
        {18, "No more files to be found"}, {19, "Disk write protected"}, {21, "Disk drive not ready"},
        {23, "Disk data error"}, {27, "Disk sector not found"}, {29, "Write error - Printer Error?"},
        {31, "General failure"}, {36, "Sharing buffer overflow"}, {50, "Network request not supported"},
        {65, "Access denied"}, {72, "Print or disk re-direction is paused"}, {80, "File already exists"},
        {83, "Critical-error interrupt failure"}, {89, "Undefined Error"}, {100, "Disk read error"},
        {101, "Disk write error"}, {104, "File not open for input"}, {106, "Invalid numeric format"},
        {256, "Invalid on Networked Drive"}, {513, "Absolute Read/Write Invalid on Network"},
        {0, "Unknown"}, {37, "Unknown"}, {49, "Unknown"}, {73, "Unknown"}, {90, "Unknown"},
        {107, "Unknown"}, {255, "Unknown"}, {-1, "Unknown"}, {512, "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(errors::ErrorText(c.code), c.text) << c.code;
    // The sweep also takes in codes the table leaves out. The longest text listed above, for 513,
    // has 38 characters, one below the limit.
    for (int code = -5; code < 600; ++code) EXPECT_LE(errors::ErrorText(code).size(), 39u) << code;
}

TEST(IOErrorBox, ShowsTheTextForFiveSecondsOrUntilAKey)
{
    // No key is sent, so only the timeout can close the box. The script offers 10000 ms, but the
    // program returns as soon as ShowIOError does, so the clock reads 5000.
    auto out = harness::RunScenario(harness::Script().Snap("box").Advance(10000).Snap("after"), []() -> int {
        tui::InitToolkit();
        errors::ShowIOError(21, 0x4F);
        return 0;
    });
    const auto& box = out.Snap("box");
    EXPECT_EQ(box.Char(10, 28), 0xD5);
    EXPECT_EQ(box.Char(10, 52), 0xB8);
    EXPECT_EQ(box.Char(14, 28), 0xD4);
    EXPECT_EQ(box.Text(12, 30, 20), "Disk drive not ready");
    EXPECT_EQ(box.Attr(12, 30), 0x4F);
    EXPECT_NE(box.Row(10).find("[ I/O Error ]"), std::string::npos);
    EXPECT_EQ(out.timeMs, 5000);
    EXPECT_EQ(out.final.Char(12, 30), ' ');   // the box is gone
}

TEST(IOErrorBox, CodeZeroShowsNothing)
{
    // Code 0 must come back without drawing or waiting: row 12, where a box would put its text,
    // stays blank and the clock stays at 0.
    auto out = harness::RunScenario(harness::Script(), []() -> int {
        errors::ShowIOError(0, 0x4F);
        return 0;
    });
    EXPECT_EQ(out.final.Row(12), std::string(80, ' '));
    EXPECT_EQ(out.timeMs, 0);
}

}  // namespace
