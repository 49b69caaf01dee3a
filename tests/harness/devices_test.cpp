// The guards that other tests lean on: the loop device is writable and gone after its scope, the
// tmpfs holds no more than its size and does not outlive the child that mounted it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness/devices.h"
#include "harness/editor.h"
#include "harness/require.h"
#include "harness/scenario.h"

namespace {

// For /dev/loop3 this reads /sys/block/loop3/loop/backing_file. The kernel offers that entry only
// while a file is attached, so after a detach the open fails and the result stays empty.
std::string BackingFileOf(const std::string& device)
{
    std::ifstream in("/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file");
    std::string path;
    std::getline(in, path);
    return path;
}

TEST(LoopDeviceGuard, AttachesWritableAndDetachesAtTheEndOfItsScope)
{
    harness::TempDir dir;
    const std::string image = dir.Write("backing.img", harness::Bytes(8 * 512, 'b'));
    std::string device;
    {
        harness::LoopDevice loop(image);
        if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
        device = loop.Path();
        EXPECT_EQ(BackingFileOf(device), image);
        // Declared after loop, so it closes first; a descriptor still open when loop detaches
        // would put the detachment off until its own close, and the last check would fail.
        std::fstream io(device, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(io.is_open());
        io.write("written", 7);
        io.flush();
        ASSERT_TRUE(io.good()) << device << " was attached read-only";
    }
    EXPECT_EQ(BackingFileOf(device), "") << device << " is still attached";
}

TEST(LoopDeviceGuard, AReadOnlyDeviceRefusesWrites)
{
    harness::TempDir dir;
    const std::string image = dir.Write("backing.img", harness::Bytes(8 * 512, 'b'));
    harness::LoopDevice loop(image, true);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    std::fstream io(loop.Path(), std::ios::in | std::ios::out | std::ios::binary);
    // The refusal may come at the open or at the write; either one passes.
    if (io.is_open()) {
        io.write("written", 7);
        io.flush();
        EXPECT_FALSE(io.good());
    }
    EXPECT_EQ(harness::ReadAt(image, 0, 8), harness::Bytes(8, 'b'));
}

TEST(TmpfsGuard, HoldsItsSizeAndEndsWithTheChild)
{
    harness::TempDir dir;
    const std::string mountPoint = dir.File("small");
    std::filesystem::create_directory(mountPoint);
    // The child reports through its exit code: 77 no tmpfs, 1 no file to stat, 2 a file over the
    // limit, 0 as expected.
    const auto out = harness::RunScenario({}, [mountPoint] {
        harness::TmpfsMount small(mountPoint, 64 * 1024);
        if (!small.Mounted()) return 77;
        std::ofstream file(mountPoint + "/fill.bin", std::ios::binary);
        // Four times the mount's size, so the write has to hit the limit; its error goes unchecked
        // because the file's size decides.
        const std::string big(256 * 1024, 'x');
        file.write(big.data(), static_cast<std::streamsize>(big.size()));
        file.close();
        struct stat st {};
        if (::stat((mountPoint + "/fill.bin").c_str(), &st) != 0) return 1;
        return st.st_size <= 64 * 1024 ? 0 : 2;
    });
    QUIBEX_REQUIRE_OR_SKIP(out.exitCode != 77, "no tmpfs can be mounted here");
    EXPECT_EQ(out.exitCode, 0);
    // Seen from the parent, this is the directory under the mount; fill.bin would show here had
    // the mount reached the parent's namespace.
    EXPECT_TRUE(std::filesystem::is_empty(mountPoint)) << "the tmpfs outlived the child";
}

}  // namespace
