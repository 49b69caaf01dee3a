// A file target cut short while a search reads it (by another program: here the fault hook's rule
// cuts it at a read of the search): the last sector then follows the size the file has now, so
// that the status, the view and every later move know the new end, wherever the search was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "edit/search_fixture.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "sector/sector.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace searchtest;

constexpr int64_t BIG = int64_t{1} << 29;   // 512 MiB: sectors 0 to 1048575
constexpr int64_t CUT = 12345;              // sectors 0 to 24, the last one of 57 bytes

std::string cutPath;
int readsToCut = 0;

bool CutAtRead(platform::FaultOp op, const std::string& path, int&)
{
    if (op == platform::FaultOp::Read && path == cutPath && --readsToCut == 0) (void)!::truncate(path.c_str(), CUT);
    return false;
}

TEST(ShrunkSearch, TheLastSectorFollowsTheSizeTheFileHasNow)
{
    const struct {
        const char* what;
        std::string keys;               // before the search's own keys
        int readsToCut;                 // the read (from the script's first) that cuts the file
        std::string start;              // the search's start sector
        int endsOn;                     // the sector shown once the search has ended
    } cases[] = {
        {"a search near the old end, the view on sector 0", "", 1, "1048570", 0},
        {"a search from the old last sector, the view on it", "End", 2, "1048575", 24},
        {"a search from the start", "", 1, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.Write("BIG.IMG", "");
        ASSERT_EQ(::truncate(path.c_str(), BIG), 0);
        cutPath = path;
        Script s;
        if (!c.keys.empty()) s.Keys(c.keys);
        s.Keys("F8").Type("never").Keys("Enter Enter").Type(c.start).Keys("Enter n").Snap("not found").Keys("x")
            .Snap("after").Keys("End").Snap("end").Keys("Esc Esc");
        auto out = RunSearches(path, s, [&c] {
            readsToCut = c.readsToCut;
            platform::SetFaultRule(CutAtRead);
        });
        EXPECT_NE(out.Snap("not found").Row(12).find("Text NOT found."), std::string::npos) << out.Snap("not found").Row(12);
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(c.endsOn, 24));
        EXPECT_EQ(Status(out.Snap("end")), StatusOf(24, 24));
        // The last sector shows the 57 bytes the file holds there, then nothing.
        EXPECT_EQ(out.Snap("end").Text(RowOf(56), HexColOf(56), 2), "00");
        EXPECT_EQ(out.Snap("end").Text(RowOf(57), HexColOf(57), 2), "  ");
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(CUT));
    }
}

}  // namespace
