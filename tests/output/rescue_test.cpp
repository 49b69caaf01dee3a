// Range saves over bad sectors: the map beside the recovery file, kept true when a later save
// appends to the file (in this run or a later one); a key during a save asks whether to stop,
// and stopping keeps every whole record and a map of exactly those.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "output/output_fixture.h"
#include "output/output.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace outputtest;

const std::string MAP_HEAD = "# Mapfile. Created by Quibex 7.20\n# current_pos  current_status  current_pass\n";

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Sectors bad for good: every read that touches one fails, however often it is tried.
std::function<void()> BadDriveSectors(std::initializer_list<int> sectors)
{
    const std::vector<int> bad(sectors);
    return [bad] {
        for (const int s : bad) platform::InjectFault(platform::FaultOp::Read, "A:", s, EIO, 100000);
    };
}

harness::Outcome RunOnDrive(const TempDir& dir, const std::string& image, const Script& script,
                            const std::function<void()>& faults)
{
    return harness::RunScenario(
        script,
        [&faults]() -> int {
            shell::StartEditor({"A:"});
            faults();
            ReadMode();
        },
        In(dir.Path(), harness::DriveOptions(image)));
}

// Saves 5 to 9 (7 bad), then in the same run 20 to 24 (22 bad), then in a later run appends 30
// to 31: every record where it belongs, and one map that tells of all of them in bytes of the
// drive, the gaps between the ranges never tried.
TEST(RescueMap, SavesAppendedInThisRunOrALaterOneKeepTheMapTrue)
{
    TempDir dir;
    const std::string content = harness::BootSector(40, 0) + Sectors(39, 1);
    const std::string image = dir.Write("disk.img", content);
    const auto run = RunOnDrive(dir, image,
               Script().Keys("Shift-F2").Type("r.bin").Keys("Enter").Type("5").Keys("Enter").Type("9").Keys("Enter")
                   .Snap("first").Keys("Esc").Keys("Shift-F2").Type("20").Keys("Enter").Type("24").Keys("Enter")
                   .Snap("second").Keys("Esc Esc"),
               BadDriveSectors({7, 22}));
    RunOnDrive(dir, image,
               Script().Keys("F1").Type("r.bin").Keys("Enter").Snap("exists").Keys("a").Keys("Shift-F2").Type("30")
                   .Keys("Enter").Type("31").Keys("Enter").Snap("third").Keys("Esc"),
               [] {});
    std::string records = content.substr(5 * 512, 5 * 512) + content.substr(20 * 512, 5 * 512) +
                          content.substr(30 * 512, 2 * 512);
    records.replace(2 * 512, 512, Zeros(512));
    records.replace(7 * 512, 512, Zeros(512));
    EXPECT_EQ(harness::Difference(dir.Read("r.bin"), records), "");
    EXPECT_EQ(dir.Read("r.bin.map"), MAP_HEAD +
                                         "0x00004000     +               1\n"
                                         "#      pos        size  status\n"
                                         "0x00000A00  0x00000400  +\n"      // 5, 6
                                         "0x00000E00  0x00000200  -\n"      // 7
                                         "0x00001000  0x00000400  +\n"      // 8, 9
                                         "0x00001400  0x00001400  ?\n"      // 10 to 19
                                         "0x00002800  0x00000400  +\n"      // 20, 21
                                         "0x00002C00  0x00000200  -\n"      // 22
                                         "0x00002E00  0x00000400  +\n"      // 23, 24
                                         "0x00003200  0x00000A00  ?\n"      // 25 to 29
                                         "0x00003C00  0x00000400  +\n");    // 30, 31
    // Each save's retry reads its own bytes of the drive into its own records.
    EXPECT_EQ(run.Snap("first").Text(13, 5, 54), "ddrescue -r3 -i2560 -o0 -s2560 TARGET SAVEFILE MAPFILE");
    EXPECT_EQ(run.Snap("second").Text(13, 5, 58), "ddrescue -r3 -i10240 -o2560 -s2560 TARGET SAVEFILE MAPFILE");
}

// A key during the save asks "Stop saving the range?". Yes ends it after the records read so far
// (whole blocks of 1024), the map telling of exactly those; No goes on to the end. The key itself
// is no answer, and the view returns to the sector shown before.
TEST(StopRangeSave, AKeyAsksYesStopsAfterTheWholeRecordsNoGoesOn)
{
    const struct {
        const char* answer;
        int records;                    // what the file holds after it
        const char* mapEnd;             // the map's current position and its one area
        const char* area;
    } cases[] = {
        {"y", 1024, "0x00080000", "0x00000000  0x00080000  +\n"},
        {"n", 3000, "0x00177000", "0x00000000  0x00177000  +\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(3000));
        auto out = RunReadMode(target,
                               Script().Keys("PgDn Shift-F2").Type("r.bin").Keys("Enter").Type("0").Keys("Enter")
                                   .Type("2999").Keys("Enter").AfterPolls(1).Keys("x").Snap("asked").Keys(c.answer)
                                   .Snap("after").Keys("Esc"),
                               {}, In(dir.Path()));
        const auto& asked = out.Snap("asked");
        EXPECT_NE(asked.Row(9).find("[ Stop saving the range? ]"), std::string::npos) << asked.Row(9);
        EXPECT_EQ(asked.Char(16, 20), 0xC0);   // over the "Writing..." box
        EXPECT_EQ(harness::Difference(dir.Read("r.bin"), Sectors(c.records)), "");
        EXPECT_EQ(dir.Read("r.bin.map"),
                  MAP_HEAD + c.mapEnd + "     +               1\n#      pos        size  status\n" + c.area);
        EXPECT_EQ(Status(out.Snap("after")), StatusOf(1, 2999));
        EXPECT_EQ(out.Snap("after").Row(12).find("Writing..."), std::string::npos);
    }
}

// A file whose short last sector cannot be read either: the whole sectors go by quietly, the
// progress box counting the bad ones; the short sector is read the ordinary way, so its box asks
// (over the progress box), and Fail makes it one more record of zeros. Its area in the map ends
// with the file.
TEST(RescueMap, TheProgressBoxCountsBadSectorsAndAFilesShortLastSectorIsMappedToItsEnd)
{
    TempDir dir;
    const std::string content = Sectors(20) + SectorOf(20).substr(0, 300);
    const std::string target = dir.Write("T.BIN", content);
    auto out = RunReadMode(target,
                           Script().Keys("Shift-F2").Type("r.bin").Keys("Enter").Type("3").Keys("Enter").Type("20")
                               .Keys("Enter").Snap("box").Keys("Esc").Snap("report").Keys("Esc"),
                           [target] {
                               for (const int bad : {3, 20})
                                   platform::InjectFault(platform::FaultOp::Read, target, bad, EIO, 1000);
                           },
                           In(dir.Path()));
    const auto& box = out.Snap("box");
    EXPECT_EQ(harness::ProblemText(box), "Read error - " + target);
    EXPECT_EQ(box.Text(15, 22, 22), "Unreadable sectors: 1 ");
    EXPECT_EQ(box.Text(14, 22, 24), "Writing save sector # 17");
    EXPECT_NE(out.Snap("report").Row(11).find("2 of 18 sectors could not be read"), std::string::npos);
    const std::string command = "ddrescue -r3 -i1536 -o0 -s9004 TARGET SAVEFILE MAPFILE";
    EXPECT_EQ(out.Snap("report").Text(13, 5, static_cast<int>(command.size()) + 1), command + " ");
    EXPECT_EQ(harness::Difference(dir.Read("r.bin"), Zeros(512) + Sectors(16, 4) + Zeros(512)), "");
    EXPECT_EQ(dir.Read("r.bin.map"), MAP_HEAD +
                                         "0x0000292C     +               1\n"
                                         "#      pos        size  status\n"
                                         "0x00000600  0x00000200  -\n"      // 3
                                         "0x00000800  0x00002000  +\n"      // 4 to 19
                                         "0x00002800  0x0000012C  -\n");    // the 300 bytes of 20
}

}  // namespace
