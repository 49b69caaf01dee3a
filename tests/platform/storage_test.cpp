// Where a file's storage lies: the walk down a block-device tree of the test's own (partitions,
// mapped devices, loop devices, a file system that numbers its own devices), since this machine
// may have neither partitions nor device-mapper.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness/scenario.h"
#include "platform/storage.h"

namespace {

using platform::storage::Place;
namespace fs = std::filesystem;

using Pair = std::pair<uint64_t, uint64_t>;

std::vector<Pair> Sorted(const std::vector<Place>& places)
{
    std::vector<Pair> out;
    for (const Place& p : places) out.emplace_back(p.device, p.inode);
    std::sort(out.begin(), out.end());
    return out;
}

uint64_t Dev(unsigned ma, unsigned mi) { return static_cast<uint64_t>(makedev(ma, mi)); }

//   sda (8:0) with partition sda1 (8:1)
//   dm-0 (253:0) made of sda1
//   loop3 (7:3) over the file backing.img
//   dm-1 (253:1) made of loop3
//   dm-2 (253:2) and dm-3 (253:3) made of each other (a tree that is not one)
class BlockTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.sys = dir.File("sys");
        tree.dev = dir.File("dev");
        tree.mountinfo = dir.File("mountinfo");
        fs::create_directories(tree.dev);
        Device("block/sda", "8:0");
        Device("block/sda/sda1", "8:1");
        dir.Write("sys/block/sda/sda1/partition", "1\n");
        Device("block/dm-0", "253:0");
        Slave("block/dm-0", "sda1", "../../sda/sda1");
        backing = dir.Write("backing.img", std::string(4096, 'x'));
        Device("block/loop3", "7:3");
        fs::create_directories(dir.File("sys/block/loop3/loop"));
        dir.Write("sys/block/loop3/loop/backing_file", backing + "\n");
        Device("block/dm-1", "253:1");
        Slave("block/dm-1", "loop3", "../../loop3");
        Device("block/dm-2", "253:2");
        Device("block/dm-3", "253:3");
        Slave("block/dm-2", "dm-3", "../../dm-3");
        Slave("block/dm-3", "dm-2", "../../dm-2");
    }

    void Device(const std::string& at, const std::string& number)
    {
        fs::create_directories(dir.File("sys/" + at));
        fs::create_directories(dir.File("sys/dev/block"));
        dir.Write("sys/" + at + "/dev", number + "\n");
        fs::create_directory_symlink("../../" + at, dir.File("sys/dev/block/" + number));
    }
    void Slave(const std::string& at, const std::string& name, const std::string& to)
    {
        fs::create_directories(dir.File("sys/" + at + "/slaves"));
        fs::create_directory_symlink(to, dir.File("sys/" + at + "/slaves/" + name));
    }

    harness::TempDir dir;
    platform::storage::HostTree tree;
    std::string backing;
};

TEST_F(BlockTree, EachDeviceLiesOnWhatItIsMadeOfAndNothingElse)
{
    struct stat st {};
    ASSERT_EQ(::stat(backing.c_str(), &st), 0);
    const Pair file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    const Pair fileSystem{static_cast<uint64_t>(st.st_dev), 0};
    const struct {
        const char* what;
        uint64_t device;
        std::vector<Pair> beneath;
    } cases[] = {
        {"a whole disk", Dev(8, 0), {{Dev(8, 0), 0}}},
        {"a partition", Dev(8, 1), {{Dev(8, 0), 0}, {Dev(8, 1), 0}}},
        {"a mapped device over a partition", Dev(253, 0), {{Dev(8, 0), 0}, {Dev(8, 1), 0}, {Dev(253, 0), 0}}},
        {"a loop device", Dev(7, 3), {{Dev(7, 3), 0}, file}},
        {"a mapped device over a loop device", Dev(253, 1), {{Dev(7, 3), 0}, {Dev(253, 1), 0}, file}},
        {"devices made of each other", Dev(253, 2), {{Dev(253, 2), 0}, {Dev(253, 3), 0}}},
        {"a number the tree does not know", Dev(9, 9), {{Dev(9, 9), 0}}},
    };
    for (const auto& c : cases) {
        std::vector<Pair> got = Sorted(platform::storage::Beneath(c.device, tree));
        // The file system that holds the backing file is beneath the loop device too; the real
        // tree is not this one, so it is not followed further here.
        std::erase_if(got, [&](const Pair& p) { return p == fileSystem; });
        std::vector<Pair> want = c.beneath;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }
    const std::vector<Pair> loop = Sorted(platform::storage::Beneath(Dev(7, 3), tree));
    EXPECT_NE(std::find(loop.begin(), loop.end(), fileSystem), loop.end()) << "the backing file's file system";
}

// A file system that numbers its own device (0:45 here): the mount table names the block device
// it is on (here a loop device node of this machine, attached or not).
TEST_F(BlockTree, AFileSystemWithItsOwnNumberLiesOnTheDeviceTheMountTableNames)
{
    struct stat node {};
    if (::stat("/dev/loop0", &node) != 0 || !S_ISBLK(node.st_mode)) GTEST_SKIP() << "no /dev/loop0 node";
    dir.Write("mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                           "36 22 0:45 / /home rw,relatime shared:1 - btrfs /dev/loop0 rw,space_cache\n"
                           "37 22 0:46 / /tmp rw - tmpfs tmpfs rw\n");
    std::vector<Pair> want = {{Dev(0, 45), 0}, {static_cast<uint64_t>(node.st_rdev), 0}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Sorted(platform::storage::Beneath(Dev(0, 45), tree)), want);
    // A source that is no path (tmpfs) leads nowhere further.
    EXPECT_EQ(Sorted(platform::storage::Beneath(Dev(0, 46), tree)), (std::vector<Pair>{{Dev(0, 46), 0}}));
}

}  // namespace
