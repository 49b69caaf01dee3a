// Targets of every size up to 2^63 bytes, through the whole program: End, the status line in
// both bases, F4 to the last sector and Shift-F4 to the last byte typed in full, a text found in
// the last sector, a range save of the last three sectors, an edit and write of the last sector,
// and the scroll bar at the end. The large files are sparse, on a tmpfs where one can be mounted
// (it takes files of up to 2^63 - 1 bytes), else in the test's directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "harness/devices.h"
#include "harness/editor.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/state.h"
#include "sector/sector.h"
#include "view/view.h"

namespace {

using harness::RunScenario;
using harness::Script;
using harness::TempDir;

constexpr uint8_t FOUND = 0x9A;         // the found-bytes colour of the factory set

struct SizeCase {
    const char* what;
    bool hex;
    int64_t size;                       // -1: 2^63 - 512
    int64_t lastSector;
    const char* lastText;               // the last sector as typed
    int statusColumn;
    const char* status;                 // the status line on the last sector
    const char* lastOffsetText;         // the last byte's offset as typed
    const char* position;               // edit mode's row 24, columns 25 to 55, on the last byte
    const char* positionRight;          // columns 64 to 76
    const char* startText;              // five sectors before the last
};

// clang-format off
const SizeCase CASES[] = {
    {"1 MiB", false, 1048576, 2047, "2047", 27, "Sector:     2047 of     2047", "1048575",
     " Abs.:  1048575  Sector:  511  ", "             ", "2042"},
    {"1 MiB", true, 1048576, 2047, "7FF", 27, "Sector: 000007FF of 000007FF", "FFFFF",
     " Abs.: 000FFFFF  Sector: 01FF  ", "             ", "7FA"},
    {"1 TiB - 512", false, 1099511627264, 2147483646, "2147483646", 26, "Sector: 2147483646 of 2147483646",
     "1099511627263", " Abs.: 1099511627263           ", " Sector:  511", "2147483641"},
    {"1 TiB - 512", true, 1099511627264, 2147483646, "7FFFFFFE", 27, "Sector: 7FFFFFFE of 7FFFFFFE",
     "FFFFFFFDFF", " Abs.: FFFFFFFDFF Sector: 01FF ", "             ", "7FFFFFF9"},
    {"1 TiB", false, 1099511627776, 2147483647, "2147483647", 26, "Sector: 2147483647 of 2147483647",
     "1099511627775", " Abs.: 1099511627775           ", " Sector:  511", "2147483642"},
    {"1 TiB", true, 1099511627776, 2147483647, "7FFFFFFF", 27, "Sector: 7FFFFFFF of 7FFFFFFF",
     "FFFFFFFFFF", " Abs.: FFFFFFFFFF Sector: 01FF ", "             ", "7FFFFFFA"},
    {"1 TiB + 512", false, 1099511628288, 2147483648, "2147483648", 26, "Sector: 2147483648 of 2147483648",
     "1099511628287", " Abs.: 1099511628287           ", " Sector:  511", "2147483643"},
    {"1 TiB + 512", true, 1099511628288, 2147483648, "80000000", 27, "Sector: 80000000 of 80000000",
     "100000001FF", " Abs.: 100000001FF Sector: 01FF", "             ", "7FFFFFFB"},
    {"15 TiB", false, 16492674416640, 32212254719, "32212254719", 24, "Sector: 32212254719 of 32212254719",
     "16492674416639", " Abs.: 16492674416639          ", " Sector:  511", "32212254714"},
    {"15 TiB", true, 16492674416640, 32212254719, "77FFFFFFF", 27, "Sector: 77FFFFFFF of 77FFFFFFF",
     "EFFFFFFFFFF", " Abs.: EFFFFFFFFFF Sector: 01FF", "             ", "77FFFFFFA"},
    {"2^63 - 512", false, -1, 18014398509481982, "18014398509481982", 12,
     "Sector: 18014398509481982 of 18014398509481982", "9223372036854775295",
     " Abs.: 9223372036854775295     ", " Sector:  511", "18014398509481977"},
    {"2^63 - 512", true, -1, 18014398509481982, "3FFFFFFFFFFFFE", 18,
     "Sector: 3FFFFFFFFFFFFE of 3FFFFFFFFFFFFE", "7FFFFFFFFFFFFDFF",
     " Abs.: 7FFFFFFFFFFFFDFF        ", " Sector: 01FF", "3FFFFFFFFFFFF9"},
};
// clang-format on

constexpr int64_t LARGEST = INT64_MAX - 511;   // 2^63 - 512

std::string Tagged(const std::string& tag)
{
    std::string sector(512, '\0');
    sector.replace(0, tag.size(), tag);
    return sector;
}

std::string LastSector()
{
    std::string sector = Tagged("LAST SECTOR");
    sector.replace(100, 8, "NEEDLE42");
    return sector;
}

// What the child checks when the program ends (an exit routine: the files may be on a tmpfs of
// the child's own, gone with it).
struct Check {
    std::string target, recovery, verdict;
    int64_t size = 0, lastSector = 0;
} check;

void WriteVerdict(const std::string& text) { std::ofstream(check.verdict) << text; }

void CheckFiles()
{
    std::string edited = LastSector();
    edited[0] = '\xC0';
    edited[1] = '\xDE';
    struct stat st {};
    std::string fault;
    const int64_t at = check.lastSector * 512;
    if (harness::ReadAt(check.target, at, 512) != edited) fault += "the last sector is not as edited; ";
    if (harness::ReadAt(check.target, at - 512, 512) != Tagged("SECOND FROM END")) fault += "its neighbour changed; ";
    if (::stat(check.target.c_str(), &st) != 0 || st.st_size != check.size) fault += "the size changed; ";
    if (harness::ReadAt(check.recovery, 0, 4096) != Tagged("THIRD FROM END") + Tagged("SECOND FROM END") + LastSector())
        fault += "the recovery file does not hold the last three sectors; ";
    WriteVerdict(fault.empty() ? "ok" : fault);
}

TEST(AnySize, EverySectorOfEveryTargetIsShownSoughtFoundSavedAndWritten)
{
    std::vector<std::string> skipped;
    for (const SizeCase& c : CASES) {
        const std::string what = std::string(c.what) + (c.hex ? " hex" : " decimal");
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string mountPoint = dir.File("fs");
        ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
        const int64_t size = c.size < 0 ? LARGEST : c.size;
        const bool huge = c.size < 0;

        Script s;
        s.Keys("End").Snap("end").Keys("Home F4").Type(c.lastText).Keys("Enter").Snap("f4");
        s.Keys("Home Shift-F4");
        if (huge && !c.hex) s.Type("9999999999999999999").Keys("Enter").Snap("too large").Keys("Ctrl-E");
        s.Type(c.lastOffsetText).Keys("Enter").Snap("offset");
        s.Keys("Home F8").Type("NEEDLE42").Keys("Enter Enter Ctrl-E").Type(c.startText).Keys("Enter n").Snap("found");
        s.Keys("Shift-F2").Type(mountPoint + "/R.BIN").Keys("Enter");
        // The last three sectors, typed in full in the base of the screen.
        const auto typed = [&c](int64_t back) {
            const int64_t n = c.lastSector - back;
            char text[32];
            std::snprintf(text, sizeof text, c.hex ? "%llX" : "%lld", static_cast<long long>(n));
            return std::string(text);
        };
        s.Type(typed(2)).Keys("Enter").Type(typed(0)).Keys("Enter").Snap("saved");
        s.Keys("End F3 End").Snap("edit").Keys("Home").Type("c0de").Keys("F4 y").Snap("written").Keys("Esc y");

        const std::string verdict = dir.File("verdict");
        auto out = RunScenario(s, [&]() -> int {
            harness::TmpfsMount fs(mountPoint, 16 << 20);   // sparse files: only what is written counts
            check = Check{mountPoint + "/TARGET.IMG", mountPoint + "/R.BIN", verdict, size, c.lastSector};
            try {
                harness::MakeSparseFile(check.target, size);
            } catch (const std::exception& e) {
                WriteVerdict(std::string(e.what()) + (fs.Mounted() ? "" : " (no tmpfs: " + fs.Why() + ")"));
                return 77;
            }
            harness::WriteAt(check.target, (c.lastSector - 2) * 512, Tagged("THIRD FROM END"));
            harness::WriteAt(check.target, (c.lastSector - 1) * 512, Tagged("SECOND FROM END"));
            harness::WriteAt(check.target, c.lastSector * 512, LastSector());
            platform::AddExitRoutine(CheckFiles);
            shell::StartEditor({check.target});
            shell::editor.hexValues = c.hex;
            view::ReadCurrentSector();
            shell::RunReadMode();
            return 0;
        });
        std::string told;
        std::getline(std::ifstream(verdict), told);
        if (out.exitCode == 77) {
            std::printf("%s: not made here: %s\n", what.c_str(), told.c_str());
            skipped.push_back(what + ": " + told);
            continue;
        }
        ASSERT_EQ(out.exitCode, 0) << told;
        EXPECT_EQ(told, "ok");

        const int width = static_cast<int>(std::string(c.status).size());
        const auto& end = out.Snap("end");
        EXPECT_EQ(end.Text(2, c.statusColumn, width), c.status);
        EXPECT_EQ(end.Text(2, c.statusColumn + width, 1), " ");
        EXPECT_EQ(end.Text(2, 58, 12), " Mode: Read ");
        EXPECT_EQ(end.Text(2, 70, 5), "(EOF)");
        EXPECT_EQ(end.Text(3, 56, 11), "LAST SECTOR");
        EXPECT_EQ(end.Char(23, 80), 0x04);   // the scroll bar's marker on its last track row
        EXPECT_EQ(end.Char(22, 80), 0xB0);
        EXPECT_EQ(end.Text(2, c.statusColumn - 1, 1), " ");   // the name ends before the status
        EXPECT_NE(end.Text(2, 5, 3), "   ");                  // ... and is there

        EXPECT_EQ(out.Snap("f4").Text(2, c.statusColumn, width), c.status);
        const auto& offset = out.Snap("offset");
        EXPECT_EQ(offset.Text(2, c.statusColumn, width), c.status);
        EXPECT_EQ(offset.Attr(24, 21), FOUND);   // byte 511: row 24, its hexadecimal digits at 21, 22
        EXPECT_EQ(offset.Attr(24, 63), FOUND);
        if (huge && !c.hex) {
            const auto& refused = out.Snap("too large");
            EXPECT_NE(refused.Row(10).find("[ SEEK Offset ]"), std::string::npos);
            EXPECT_EQ(refused.Text(12, 43, 19), "9999999999999999999");
            EXPECT_EQ(refused.Char(12, 62), ' ');
            EXPECT_EQ(refused.Char(12, 63), 0xB3);   // the dialog reaches to column 63
        }

        const auto& found = out.Snap("found");
        EXPECT_EQ(found.Text(2, c.statusColumn, width), c.status);
        EXPECT_EQ(found.Attr(7, 15), FOUND);     // offset 100: row 7, hexadecimal at 15
        EXPECT_EQ(found.Text(7, 60, 8), "NEEDLE42");

        EXPECT_EQ(out.Snap("saved").Text(2, c.statusColumn, width), c.status);
        const auto& edit = out.Snap("edit");
        EXPECT_EQ(edit.Text(24, 25, 31), c.position);
        EXPECT_EQ(edit.Text(24, 64, 13), c.positionRight);
        EXPECT_EQ(out.Snap("written").Text(3, 7, 4), "C0DE");
        EXPECT_EQ(out.Snap("written").Text(2, 64, 6), " Read ");
    }
    if (!skipped.empty()) {
        std::string why;
        for (const std::string& s : skipped) why += s + "; ";
        QUIBEX_SKIP_OR_FAIL("sizes this machine cannot make: " + why);
    }
}

// The status of a 15 TiB target moves with its width when the base changes, and nothing of the
// one before stays: the name comes back in the room it has, the column after a shorter status
// is blank again.
TEST(AnySize, TheStatusMovesWithItsWidthAndLeavesNothingBehind)
{
    TempDir dir;
    const std::string path = dir.File("A-FIFTEEN-TIB-DISK.IMG");
    harness::MakeSparseFile(path, int64_t{15} << 40);
    harness::ResetEditor();
    ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
    view::DrawMainFrame();
    view::GoLastSector();
    using platform::headless::Capture;
    // Decimal: the status from column 24, the name in columns 5 to 22; hexadecimal: the usual
    // places, the status two columns longer than a floppy's.
    const std::string decimal = "   ...EN-TIB-DISK.IMG Sector: 32212254719 of 32212254719 ";
    const std::string hex = "   ...FTEEN-TIB-DISK.IMG Sector: 77FFFFFFF of 77FFFFFFF  ";
    EXPECT_EQ(Capture().Text(2, 2, 57), decimal);
    shell::editor.hexValues = true;
    view::DrawSectorStatus();
    EXPECT_EQ(Capture().Text(2, 2, 57), hex);
    shell::editor.hexValues = false;
    view::DrawSectorStatus();
    EXPECT_EQ(Capture().Text(2, 2, 57), decimal);
    EXPECT_EQ(Capture().Text(2, 59, 5), "Mode:");
}

}  // namespace
