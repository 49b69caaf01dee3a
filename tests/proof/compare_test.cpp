// --compare without a terminal: the differing sector ranges against cmp -l grouped by sector, on
// images that differ in their first, last and middle sectors, that have different sizes, as a
// drive image and a loop device; the exit codes as cmp gives them; sectors that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/badsector.h"
#include "harness/devices.h"
#include "harness/program.h"
#include "harness/require.h"
#include "proof/proof_fixture.h"

namespace {

using harness::Quote;
using harness::TempDir;
using prooftest::RunCli;

// What cmp -l lists, grouped by sector into runs of neighbours: "first last bytes" lines, the
// bytes past the end of the shorter file (cmp stops there and names the byte) counted as
// differing. eofAfter: the byte cmp names, or -1.
std::string CmpRanges(const std::string& a, const std::string& b, int* cmpStatus, long* eofAfter)
{
    TempDir scratch;
    const std::string listed =
        harness::Shell("cmp -l " + Quote(a) + " " + Quote(b) + " 2>" + Quote(scratch.File("err")), cmpStatus);
    std::map<long, long> perSector;
    std::istringstream lines(listed);
    long offset = 0, x = 0, y = 0;
    while (lines >> offset >> x >> y) ++perSector[(offset - 1) / 512];
    const std::string err = harness::ReadText(scratch.File("err"));
    *eofAfter = -1;
    const size_t at = err.find("after byte ");
    if (at != std::string::npos) {
        *eofAfter = std::strtol(err.c_str() + at + 11, nullptr, 10);
        const long longer = static_cast<long>(std::max(harness::ReadText(a).size(), harness::ReadText(b).size()));
        for (long o = *eofAfter; o < longer; ++o) ++perSector[o / 512];
    }
    std::string out;
    long first = -2, last = -2, bytes = 0;
    for (const auto& [sector, count] : perSector) {
        if (sector != last + 1) {
            if (first >= 0) out += std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(bytes) + "\n";
            first = sector;
            bytes = 0;
        }
        last = sector;
        bytes += count;
    }
    if (first >= 0) out += std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(bytes) + "\n";
    return out;
}

void Change(std::string& image, size_t offset, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) image[offset + i] = static_cast<char>(image[offset + i] ^ bytes[i]);
}

// 4100 sectors, so that the 2048-sector blocks meet inside a run of differences.
std::string Original() { return prooftest::RandomBytes(4100 * 512, 41); }

std::string Changed()
{
    std::string image = Original();
    Change(image, 0, "\x01");                     // the first byte
    Change(image, 5 * 512 + 7, "\xFF\xFF\xFF");   // three bytes in the middle of a sector
    for (size_t s = 2046; s <= 2050; ++s) Change(image, s * 512 + s % 512, "\x10");   // across a block's end
    Change(image, 2052 * 512, std::string(512, '\x80'));   // a whole sector
    Change(image, image.size() - 1, "\x02");      // the last byte
    return image;
}

TEST(CompareSwitch, TheRangesAreCmpsDifferencesGroupedBySectorWithItsExitCode)
{
    TempDir dir;
    const std::string a = dir.Write("a.img", Original());
    const std::string b = dir.Write("b.img", Changed());
    std::string shortened = Changed();
    shortened.resize(3000 * 512 + 300);
    const std::string c = dir.Write("c.img", shortened);
    const std::string d = dir.Write("d.img", Original() + "tail");
    const struct {
        std::string first, second;
    } pairs[] = {{a, b}, {b, a}, {a, a}, {a, c}, {c, a}, {a, d}, {d, b}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.first + " " + p.second);
        int cmpStatus = -1;
        long eofAfter = -1;
        const std::string expected = CmpRanges(p.first, p.second, &cmpStatus, &eofAfter);
        const prooftest::Answer answer = RunCli(dir, "--compare " + Quote(p.first) + " " + Quote(p.second));
        EXPECT_EQ(answer.out, expected);
        EXPECT_EQ(answer.status, cmpStatus);
        if (eofAfter >= 0) {
            EXPECT_NE(answer.err.find(" is shorter: it ends after byte " + std::to_string(eofAfter)), std::string::npos)
                << answer.err;
        } else {
            EXPECT_EQ(answer.err, "");
        }
    }
}

TEST(CompareSwitch, ADriveImageAndALoopDeviceCompareByTheirSectors)
{
    TempDir dir;
    const std::string floppy = harness::MakeFloppy(dir);
    if (floppy.empty()) QUIBEX_SKIP_OR_FAIL("mkfs.fat is not installed");
    std::string copy = harness::ReadText(floppy);
    Change(copy, 19 * 512 + 3, "ab");             // the root directory
    Change(copy, 2879 * 512 + 511, "\x01");       // the last sector
    const std::string changed = dir.Write("copy.img", copy);
    int cmpStatus = -1;
    long eofAfter = -1;
    const std::string expected = CmpRanges(floppy, changed, &cmpStatus, &eofAfter);
    ASSERT_EQ(expected, "19 19 2\n2879 2879 1\n");
    const prooftest::Answer drive = RunCli(dir, "--compare A: " + Quote(changed), "QUIBEX_DRIVE_A=" + Quote(floppy));
    EXPECT_EQ(drive.out, expected);
    EXPECT_EQ(drive.status, 1);

    harness::LoopDevice loop(changed, true);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    const prooftest::Answer device = RunCli(dir, "--compare " + Quote(floppy) + " " + loop.Path());
    EXPECT_EQ(device.out, expected);
    EXPECT_EQ(device.status, 1);
    const prooftest::Answer same = RunCli(dir, "--compare B: " + Quote(changed), "QUIBEX_DRIVE_B=" + loop.Path());
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);
}

TEST(CompareSwitch, TroubleIsExitCodeTwoWithTheReason)
{
    TempDir dir;
    const std::string a = dir.Write("a.img", prooftest::RandomBytes(2048, 5));
    const struct {
        std::string args, reason;
    } cases[] = {
        {"--compare " + Quote(a), "usage: quibex --compare A B"},
        {"--compare " + Quote(a) + " " + Quote(a) + " " + Quote(a), "usage: quibex --compare A B"},
        {"--compare " + Quote(a) + " " + Quote(dir.File("none.img")), "none.img: File not found"},
        {"--compare Q: " + Quote(a), "Q: Invalid drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const prooftest::Answer answer = RunCli(dir, c.args);
        EXPECT_EQ(answer.status, 2);
        EXPECT_EQ(answer.out, "");
        EXPECT_NE(answer.err.find(c.reason), std::string::npos) << answer.err;
    }
}

TEST(CompareUnreadable, ASectorThatCannotBeReadIsNamedNotCompared)
{
    harness::BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    TempDir dir;
    std::string copy = harness::ReadText(mount.Image());
    Change(copy, 3 * 512, "\x01");                // also differs where it cannot be read
    Change(copy, 10 * 512 + 5, "\x01\x01");
    const std::string changed = dir.Write("copy.img", copy);
    mount.Control("bad 3");
    const prooftest::Answer answer = RunCli(dir, "--compare " + Quote(mount.Image()) + " " + Quote(changed));
    EXPECT_EQ(answer.out, "10 10 2\n");
    EXPECT_EQ(answer.status, 2);
    EXPECT_NE(answer.err.find("disk.img: 1 sector could not be read and was not compared: 3"), std::string::npos)
        << answer.err;
}

}  // namespace
