// An empty file has no sector, and the commands that go to a sector on it show and use sector 0
// only: the searches with any start sector, the seek of a sector and of a byte offset.
#include <gtest/gtest.h>

#include <string>

#include "harness/program.h"

namespace {

using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

const std::string SECTOR_ZERO = "Sector:        0 of        0";

TEST(EmptyTarget, NoCommandShowsANegativeSector)
{
    const struct {
        const char* what;
        Script keys;                    // up to the moment the command shows its outcome
        const char* message;            // on row 12 then, or "" for none
    } cases[] = {
        {"F6 from sector 0", Script().Keys("F6").Type("55 AA").Keys("Enter Enter"), "Text NOT found."},
        {"F6 from sector 5", Script().Keys("F6").Type("55").Keys("Enter").Type("5").Keys("Enter"), "Text NOT found."},
        {"F8 from sector 0", Script().Keys("F8").Type("cat").Keys("Enter Enter Enter n"), "Text NOT found."},
        {"F8 from sector 9 with a replacement",
         Script().Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter").Type("9").Keys("Enter n y"),
         "Text NOT found."},
        {"F4 to sector 3", Script().Keys("F4").Type("3").Keys("Enter"), ""},
        {"Shift-F4 to byte 0", Script().Keys("Shift-F4").Type("0").Keys("Enter"), ""},
        {"Shift-F8", Script().Keys("Shift-F8"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.Write("EMPTY.DAT", "");
        Script script = c.keys;
        script.Snap("outcome").Keys("Space").Snap("after").Keys("Esc y");
        auto out = RunQuibex({file}, script);
        const auto& outcome = out.Snap("outcome");
        EXPECT_EQ(outcome.Text(2, 27, 28), SECTOR_ZERO);
        EXPECT_EQ(outcome.Text(2, 70, 5), "(TOF)");
        if (*c.message) {
            EXPECT_NE(outcome.Row(12).find(c.message), std::string::npos) << outcome.Row(12);
        }
        EXPECT_EQ(out.Snap("after").Text(2, 27, 28), SECTOR_ZERO);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(dir.Read("EMPTY.DAT"), "");
    }
}

}  // namespace
