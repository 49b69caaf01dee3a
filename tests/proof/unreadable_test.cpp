// Sectors that the disk cannot read, on the tests' file system whose sector fails with EIO: the
// digest hashes them as zeros and says which, with a non-zero exit; as a file and as a drive,
// and in Ctrl-D's window.
#include <gtest/gtest.h>

#include <string>

#include "harness/badsector.h"
#include "output/output_fixture.h"
#include "proof/proof_fixture.h"

namespace {

using harness::BadSectorMount;
using harness::Quote;
using prooftest::RunCli;
using prooftest::Tool;
using prooftest::ToolDigest;

TEST(HashUnreadable, UnreadableSectorsAreHashedAsZerosNamedAndEndWithExitCodeTwo)
{
    BadSectorMount mount;
    REQUIRE_MOUNT(mount);
    harness::TempDir dir;
    // What the image holds with sectors 3, 10 and 11 as zeros, read while every sector reads.
    const std::string copy = dir.File("copy.img");
    harness::Shell("cat " + Quote(mount.Image()) + " >" + Quote(copy) + " && dd if=/dev/zero of=" + Quote(copy) +
                   " bs=512 seek=3 count=1 conv=notrunc status=none && dd if=/dev/zero of=" + Quote(copy) +
                   " bs=512 seek=10 count=2 conv=notrunc status=none");
    mount.Control("bad 3 10-11");
    for (const std::string& target : {mount.Image(), std::string("A:")}) {
        SCOPED_TRACE(target);
        const std::string env = "QUIBEX_DRIVE_A=" + Quote(mount.Image());
        const prooftest::Answer all = RunCli(dir, "--hash " + Quote(target), env);
        EXPECT_EQ(all.status, 2);
        EXPECT_EQ(all.out, ToolDigest(Tool::Sha256, prooftest::Cat(copy)) + "  " + target + "\n");
        EXPECT_NE(all.err.find("3 sectors could not be read and were hashed as zeros: 3, 10-11"), std::string::npos)
            << all.err;

        const prooftest::Answer part = RunCli(dir, "--hash --algorithm md5 " + Quote(target) + " 2 9", env);
        EXPECT_EQ(part.status, 2);
        EXPECT_EQ(part.out.substr(0, 32), ToolDigest(Tool::Md5, prooftest::Sectors(copy, 2, 9)));
        EXPECT_NE(part.err.find("1 sector could not be read and was hashed as zeros: 3"), std::string::npos) << part.err;

        // A range that does not touch the sector reads as usual.
        const prooftest::Answer clean = RunCli(dir, "--hash " + Quote(target) + " 12 63", env);
        EXPECT_EQ(clean.status, 0) << clean.err;
        EXPECT_EQ(clean.err, "");
        EXPECT_EQ(clean.out.substr(0, 64), ToolDigest(Tool::Sha256, prooftest::Sectors(copy, 12, 63)));
    }
    EXPECT_GE(mount.FailedReads(), 1);

    // Ctrl-D on the file: the window counts and names them, and no Problem! box asks.
    auto out = outputtest::RunReadMode(mount.Image(), harness::Script().Keys("Ctrl-D Enter Enter 1").Snap("digest")
                                                          .Keys("Esc Esc"));
    const harness::Screen& d = out.Snap("digest");
    EXPECT_EQ(d.Text(12, 7, 64), ToolDigest(Tool::Sha256, prooftest::Cat(copy)));
    EXPECT_EQ(d.Text(14, 7, 53), "3 sectors could not be read and were hashed as zeros:");
    EXPECT_EQ(d.Text(15, 7, 9), "3, 10-11 ");
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
