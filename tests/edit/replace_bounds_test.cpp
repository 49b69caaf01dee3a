// Replacing only what the target holds: a hit that runs on from the file's last bytes into the
// zero filler of its short last sector is shown as found but never replaced, one by one or
// globally, so the file never gets part of a replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit/search_fixture.h"
#include "harness/scenario.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace searchtest;

// The choice bar's prompt: its bracketed title on row 9.
std::string ChoicePrompt(const Screen& s)
{
    const std::string row = s.Row(9);
    const size_t open = row.find("[ "), close = row.find(" ]");
    if (open == std::string::npos || close == std::string::npos) return "";
    return row.substr(open + 2, close - open - 2);
}

// A 1000-byte file: sector 1 holds 488 bytes. The last search looked for "ab" and two zero
// bytes, to be replaced by "wxyz": it matches inside sector 1 at 100, and at 486 where its zero
// bytes are the filler after the file's end.
std::string File()
{
    std::string file(1000, '.');
    Put(file, 1, 100, std::string("ab\0\0", 4));
    Put(file, 1, 486, "ab");
    return file;
}

void LastSearch(bool global)
{
    edit::search.searchPattern = std::string("ab\0\0", 4);
    edit::search.searchDisplay = "ab";
    edit::search.replaceText = "wxyz";
    edit::search.replaceMode = true;
    edit::search.globalReplace = global;
    shell::editor.lastSearchKind = shell::SearchKind::Text;
}

TEST(ReplaceBounds, AHitIntoTheFillerIsShownButNotOffered)
{
    TempDir dir;
    const std::string file = File();
    const std::string path = dir.Write("T.BIN", file);
    auto out = RunSearches(path, Script().Keys("Shift-F8").Snap("first").Keys("y").Snap("write?").Keys("y")
                                     .Snap("end").Keys("Esc"),
                           [] { LastSearch(false); });
    EXPECT_EQ(ChoicePrompt(out.Snap("first")).substr(0, 10), "Replace ab");
    EXPECT_EQ(ChoicePrompt(out.Snap("write?")), "WRITE sector 1?");
    const auto& end = out.Snap("end");
    EXPECT_EQ(ChoicePrompt(end), "");
    EXPECT_EQ(Status(end), StatusOf(1, 1));
    const std::vector<int> painted = PaintedBytes(end);
    EXPECT_NE(std::find(painted.begin(), painted.end(), 486), painted.end());
    EXPECT_NE(std::find(painted.begin(), painted.end(), 487), painted.end());
    std::string expected = file;
    Put(expected, 1, 100, "wxyz");
    EXPECT_EQ(dir.Read("T.BIN"), expected);
    EXPECT_EQ(out.exitCode, 0);
}

TEST(ReplaceBounds, AGlobalReplacementLeavesAHitIntoTheFillerAlone)
{
    TempDir dir;
    const std::string file = File();
    const std::string path = dir.Write("T.BIN", file);
    auto out = RunSearches(path, Script().Keys("Shift-F8").Snap("end").Keys("Esc"), [] { LastSearch(true); });
    EXPECT_EQ(ChoicePrompt(out.Snap("end")), "");
    EXPECT_EQ(Status(out.Snap("end")), StatusOf(1, 1));
    std::string expected = file;
    Put(expected, 1, 100, "wxyz");
    EXPECT_EQ(dir.Read("T.BIN"), expected);
    EXPECT_EQ(dir.Read("T.BIN").size(), 1000u);
}

}  // namespace
