// --hash without a terminal: the digests against sha256sum, sha1sum, md5sum and python's zlib
// CRC32 on files whose last sector is short, on ranges of sectors (across the reading blocks and
// past the target's end), on a drive image, on a loop device (as a file and as a drive), the
// checksum tools' line format, and the refusals with their exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/devices.h"
#include "harness/program.h"
#include "harness/require.h"
#include "proof/proof_fixture.h"

namespace {

using harness::Quote;
using harness::TempDir;
using prooftest::Cat;
using prooftest::RunCli;
using prooftest::Sectors;
using prooftest::Tool;
using prooftest::ToolDigest;

struct AlgorithmCase {
    const char* switchValue;            // as --algorithm gets it; "" for the default
    Tool tool;
};

const std::vector<AlgorithmCase> ALGORITHMS = {
    {"", Tool::Sha256}, {"sha-256", Tool::Sha256}, {"SHA1", Tool::Sha1}, {"md5", Tool::Md5}, {"crc32", Tool::Crc32},
};

std::string AlgorithmSwitch(const AlgorithmCase& a)
{
    return a.switchValue[0] == '\0' ? "" : std::string("--algorithm ") + a.switchValue + " ";
}

std::string DigestOf(const prooftest::Answer& a) { return a.out.substr(0, a.out.find(' ')); }

TEST(HashSwitch, EveryAlgorithmMatchesTheHostToolsOnFilesEndingInAShortSector)
{
    TempDir dir;
    // Sizes around a sector and around the 1 MiB block the program reads at a time.
    for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{5000},
                        size_t{2048 * 512}, size_t{2048 * 512 + 700}, size_t{3 * 2048 * 512 + 3}}) {
        const std::string file = dir.Write("f" + std::to_string(size), prooftest::RandomBytes(size, static_cast<uint32_t>(size)));
        for (const AlgorithmCase& a : ALGORITHMS) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + a.switchValue);
            const prooftest::Answer answer = RunCli(dir, "--hash " + AlgorithmSwitch(a) + Quote(file));
            EXPECT_EQ(answer.status, 0) << answer.err;
            EXPECT_EQ(answer.err, "");
            EXPECT_EQ(answer.out, ToolDigest(a.tool, Cat(file)) + "  " + file + "\n");
        }
    }
}

TEST(HashSwitch, ARangeIsTheBytesDdReadsOfThoseSectors)
{
    TempDir dir;
    // 4097 sectors, the last of them 300 bytes long.
    const std::string file = dir.Write("disk.img", prooftest::RandomBytes(4096 * 512 + 300, 29));
    struct Range {
        const char* args;
        int64_t first, last;            // the sectors dd copies
    };
    const std::vector<Range> ranges = {
        {"0 0", 0, 0},           {"5 9", 5, 9},                 {"2040 2060", 2040, 2060},   // across a block
        {"4090 4096", 4090, 4096}, {"4096 99999", 4096, 4096},  {"4000", 4000, 4096},        // to the end
        {"1 4095", 1, 4095},     {"5000 6000", 5000, 4999},     {"9 5", 9, 8},               // none: nothing
    };
    for (const Range& r : ranges) {
        for (const AlgorithmCase& a : ALGORITHMS) {
            SCOPED_TRACE(std::string(r.args) + ", " + a.switchValue);
            const prooftest::Answer answer = RunCli(dir, "--hash " + AlgorithmSwitch(a) + Quote(file) + " " + r.args);
            EXPECT_EQ(answer.status, 0) << answer.err;
            const std::string bytes = r.last < r.first ? "printf ''" : Sectors(file, r.first, r.last);
            EXPECT_EQ(DigestOf(answer), ToolDigest(a.tool, bytes));
        }
    }
}

// The line is the checksum tools' own, with the target as given: a relative name stays relative,
// a line end is escaped and marks the line, a UTF-8 name stays as it is spelled.
TEST(HashSwitch, PrintsTheLineSha256sumPrintsForTheSameName)
{
    TempDir dir;
    for (const std::string name : {"plain.img", "./here.IMG", "new\nline.img", "caf\xC3\xA9 \xE6\x97\xA5.img"}) {
        SCOPED_TRACE(name);
        dir.Write(name.substr(name.rfind('/') + 1), prooftest::RandomBytes(1300, 7));
        const prooftest::Answer answer = RunCli(dir, "--hash " + Quote(name), "", dir.Path());
        EXPECT_EQ(answer.status, 0) << answer.err;
        EXPECT_EQ(answer.out, harness::Shell("cd " + Quote(dir.Path()) + " && sha256sum " + Quote(name)));
    }
}

TEST(HashSwitch, ADriveImageAndALoopDeviceGiveTheirImagesDigests)
{
    TempDir dir;
    const std::string floppy = harness::MakeFloppy(dir);
    if (floppy.empty()) QUIBEX_SKIP_OR_FAIL("mkfs.fat is not installed");
    const std::string drive = "QUIBEX_DRIVE_A=" + Quote(floppy);
    EXPECT_EQ(RunCli(dir, "--hash A:", drive).out, ToolDigest(Tool::Sha256, Cat(floppy)) + "  A:\n");
    EXPECT_EQ(DigestOf(RunCli(dir, "--hash --algorithm md5 a: 19 32", drive)), ToolDigest(Tool::Md5, Sectors(floppy, 19, 32)));

    // No FAT boot sector: the device's own size decides, on the device and on its drive letter.
    const std::string image = dir.Write("loop.img", prooftest::RandomBytes(3 * 1024 * 1024 + 5 * 512, 31));
    harness::LoopDevice loop(image, true);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    const std::string sha256 = ToolDigest(Tool::Sha256, Cat(image));
    EXPECT_EQ(RunCli(dir, "--hash " + loop.Path()).out, sha256 + "  " + loop.Path() + "\n");
    EXPECT_EQ(DigestOf(RunCli(dir, "--hash B:", "QUIBEX_DRIVE_B=" + loop.Path())), sha256);
    EXPECT_EQ(DigestOf(RunCli(dir, "--hash --algorithm crc32 " + loop.Path() + " 2047 2049")),
              ToolDigest(Tool::Crc32, Sectors(image, 2047, 2049)));
}

TEST(HashSwitch, RefusesWhatItCannotHashWithTheReasonAndExitCodeOne)
{
    TempDir dir;
    const std::string file = dir.Write("x.img", prooftest::RandomBytes(1024, 3));
    std::filesystem::create_directory(dir.File("sub"));
    struct Refusal {
        std::string args, env, reason;
    };
    const std::vector<Refusal> refusals = {
        {"--hash", "", "usage: quibex --hash"},
        {"--hash " + Quote(dir.File("missing.img")), "", "missing.img: File not found"},
        {"--hash " + Quote(dir.File("sub")), "", "sub: File not found"},
        {"--hash --algorithm sha512 " + Quote(file), "", "no such algorithm: sha512"},
        {"--hash " + Quote(file) + " --algorithm", "", "--algorithm needs a name"},
        {"--hash " + Quote(file) + " 1x", "", "not a sector number: 1x"},
        {"--hash " + Quote(file) + " 0 -1", "", "not a sector number: -1"},
        {"--hash " + Quote(file) + " 0 1 2", "", "usage: quibex --hash"},
        {"--hash Q:", "", "Q: Invalid drive"},
        {"--hash D:", "QUIBEX_DRIVE_D=" + Quote(dir.Path()), "D: Disk sector not found"},   // a directory has no sectors
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        const prooftest::Answer answer = RunCli(dir, r.args, r.env);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out, "");
        EXPECT_EQ(answer.err.rfind("quibex: ", 0), 0u) << answer.err;
        EXPECT_NE(answer.err.find(r.reason), std::string::npos) << answer.err;
    }
}

}  // namespace
