// The map of a recovery file: areas marked in any order become ddrescue's mapfile, with gaps
// filled as not tried and a byte once bad staying bad; ddrescuelog reads what is written; a
// mapfile read back is the same map; files that are no mapfile are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"
#include "output/output.h"

namespace {

struct Mark {
    int64_t position, size;
    char status;
};

const std::string HEAD = "# Mapfile. Created by Quibex 7.20\n# current_pos  current_status  current_pass\n";
const std::string AREAS = "#      pos        size  status\n";

TEST(RescueMap, MarksBecomeContiguousAreasAndABadByteStaysBad)
{
    const struct {
        const char* what;
        std::vector<Mark> marks;
        std::string text;               // after the two head lines
    } cases[] = {
        {"one rescued range", {{2560, 2560, '+'}},
         "0x00001400     +               1\n" + AREAS + "0x00000A00  0x00000A00  +\n"},
        {"a range with a bad run in its middle, sector by sector",
         {{0, 512, '+'}, {512, 512, '-'}, {1024, 512, '-'}, {1536, 512, '+'}},
         "0x00000800     +               1\n" + AREAS +
             "0x00000000  0x00000200  +\n0x00000200  0x00000400  -\n0x00000600  0x00000200  +\n"},
        {"a later range after a gap: the gap was never saved",
         {{0, 1024, '+'}, {4096, 512, '-'}},
         "0x00001200     +               1\n" + AREAS +
             "0x00000000  0x00000400  +\n0x00000400  0x00000C00  ?\n0x00001000  0x00000200  -\n"},
        {"a later range before the first one", {{4096, 1024, '+'}, {0, 512, '+'}},
         "0x00000200     +               1\n" + AREAS +
             "0x00000000  0x00000200  +\n0x00000200  0x00000E00  ?\n0x00001000  0x00000400  +\n"},
        {"a bad sector saved again readable stays bad; a good one saved again bad becomes bad",
         {{0, 2048, '+'}, {512, 512, '-'}, {0, 2048, '+'}, {1536, 512, '-'}},
         "0x00000800     +               1\n" + AREAS +
             "0x00000000  0x00000200  +\n0x00000200  0x00000200  -\n0x00000400  0x00000200  +\n"
             "0x00000600  0x00000200  -\n"},
        {"a short last sector of a file", {{1024, 512, '+'}, {1536, 100, '+'}},
         "0x00000664     +               1\n" + AREAS + "0x00000400  0x00000264  +\n"},
        {"positions past 32 bits", {{int64_t{1} << 40, 512, '-'}},
         "0x10000000200     +               1\n" + AREAS + "0x10000000000  0x00000200  -\n"},
        {"nothing marked", {}, "0x00000000     +               1\n" + AREAS},
    };
    for (const auto& c : cases) {
        output::RescueMap map;
        for (const Mark& m : c.marks) output::MarkMapArea(map, m.position, m.size, m.status);
        EXPECT_EQ(output::MapfileText(map), HEAD + c.text) << c.what;
    }
}

// ddrescuelog -t reads the map and counts its areas as the marks made them.
TEST(RescueMap, DdrescuelogAcceptsTheMapAndCountsItsAreas)
{
    QUIBEX_REQUIRE_OR_SKIP(harness::Shell("command -v ddrescuelog") != "", "ddrescuelog is not installed");
    harness::TempDir dir;
    output::RescueMap map;
    output::MarkMapArea(map, 512, 4096, '+');
    output::MarkMapArea(map, 1024, 512, '-');
    output::MarkMapArea(map, 2048, 1024, '-');
    output::MarkMapArea(map, 8192, 512, '+');
    const std::string path = dir.Write("r.bin.map", output::MapfileText(map));
    int status = -1;
    const std::string report = harness::Shell("ddrescuelog -t " + harness::Quote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("rescued:     3072 B,  in      4 area(s)"), std::string::npos) << report;
    EXPECT_NE(report.find("bad-sector:     1536 B,  in      2 area(s)"), std::string::npos) << report;
    EXPECT_NE(report.find("non-tried:     3584 B,  in      1 area(s)"), std::string::npos) << report;
    // The bad areas as ddrescuelog lists them, in sectors of 512 bytes.
    EXPECT_EQ(harness::Shell("ddrescuelog -b512 -l- " + harness::Quote(path)), "2\n4\n5\n");
}

TEST(RescueMap, AMapfileReadBackIsTheSameMapAndOtherTextIsRefused)
{
    output::RescueMap map;
    output::MarkMapArea(map, 0, 1536, '+');
    output::MarkMapArea(map, 512, 512, '-');
    output::RescueMap again;
    ASSERT_TRUE(output::ParseMapfile(output::MapfileText(map), again));
    EXPECT_EQ(output::MapfileText(again), output::MapfileText(map));

    // ddrescue's own form: comments, a status line of two or three fields, sizes in any base.
    output::RescueMap theirs;
    ASSERT_TRUE(output::ParseMapfile("# Mapfile. Created by GNU ddrescue version 1.27\n# Command line: x\n"
                                     "0x00000000     ?\n0x00000000  0x00000200  +\n0x00000200  512  /\n",
                                     theirs));
    ASSERT_EQ(theirs.areas.size(), 2u);
    EXPECT_EQ(theirs.areas[1].position, 512);
    EXPECT_EQ(theirs.areas[1].size, 512);
    EXPECT_EQ(theirs.areas[1].status, '/');

    const char* refused[] = {
        "",                                                         // no status line
        "0x0 +\n0x0 0x200 +\n0x400 0x200 -\n",                      // a gap
        "0x0 +\n0x0 0x200 x\n",                                     // an unknown status
        "0x0 +\n0x0 0 +\n",                                         // an empty area
        "0x0 +\nsector 0x200 +\n",                                  // not a number
    };
    for (const char* text : refused) {
        output::RescueMap m;
        EXPECT_FALSE(output::ParseMapfile(text, m)) << text;
    }
}

}  // namespace
