// The services that replace a file by a copy of itself: a new file that must not exist yet, the
// rename over an existing name, the removal, the full name behind links, and the owner and mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/dos_fixture.h"

namespace {

using dostest::DosError;
using dostest::FileHandle;
using platform::NO_HANDLE;

// Googletest builds a new fixture for each test, so each starts in an empty directory of its own.
// This dir hides the one DosTest already has, and Read looks in the same place that the tests
// write to.
class Replace : public dostest::DosTest {
protected:
    harness::TempDir dir;
    std::string Read(const std::string& name) const { return dir.Read(name); }
};

TEST_F(Replace, ANewFileIsNeverOneThatExists)
{
    const std::string there = dir.Write("there", "kept");
    FileHandle h = NO_HANDLE;
    // The refusal must come before anything is truncated or opened: the handle stays NO_HANDLE and
    // the old contents are read back below.
    EXPECT_EQ(platform::CreateNewFile(there, h), DosError::FileExists);
    EXPECT_EQ(h, NO_HANDLE);
    EXPECT_EQ(Read("there"), "kept");
    ASSERT_EQ(platform::CreateNewFile(dir.File("fresh"), h), DosError::None);
    uint32_t done = 0;
    EXPECT_EQ(platform::WriteFile(h, "new", 3, done), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(Read("fresh"), "new");
}

TEST_F(Replace, RenameReplacesTheFileOfTheNewName)
{
    const std::string from = dir.Write("copy", "new contents");
    const std::string to = dir.Write("program", "old contents");
    EXPECT_EQ(platform::RenameFile(from, to), DosError::None);
    EXPECT_EQ(Read("program"), "new contents");
    EXPECT_FALSE(std::ifstream(from).good());
    // A missing source is found out before the target is touched, so the target keeps the contents
    // of the rename before.
    EXPECT_EQ(platform::RenameFile(dir.File("missing"), to), DosError::FileNotFound);
    EXPECT_EQ(Read("program"), "new contents");
    // Write creates the source and returns its path, so the file is really there and only the
    // injected EACCES can make the rename fail.
    platform::InjectFault(platform::FaultOp::Rename, dir.Write("again", "x"), -1, EACCES);
    EXPECT_EQ(platform::RenameFile(dir.File("again"), to), DosError::AccessDenied);
    EXPECT_EQ(Read("program"), "new contents");
}

TEST_F(Replace, DeleteRemovesFilesButNotDirectories)
{
    const std::string file = dir.Write("gone", "x");
    EXPECT_EQ(platform::DeleteFile(file), DosError::None);
    EXPECT_FALSE(std::ifstream(file).good());
    // The second removal of the same name tells a file that is gone from one that may not be
    // removed, which is the answer for the directory below.
    EXPECT_EQ(platform::DeleteFile(file), DosError::FileNotFound);
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    EXPECT_EQ(platform::DeleteFile(dir.File("sub")), DosError::AccessDenied);
}

TEST_F(Replace, TheTrueNameResolvesLinksAndDots)
{
    const std::string real = dir.Write("real", "x");
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), dir.File("sub/link").c_str()), 0);
    char buffer[4096];
    // The temporary directory may itself lie behind a link, so the expected name is the resolved
    // one, not the path the test built. realpath needs room for PATH_MAX bytes, 4096 on Linux.
    ASSERT_TRUE(::realpath(real.c_str(), buffer));
    const std::string expected = buffer;
    std::string full;
    EXPECT_EQ(platform::TrueName(dir.File("sub/link"), full), DosError::None);
    EXPECT_EQ(full, expected);
    EXPECT_EQ(platform::TrueName(dir.File("sub/../real"), full), DosError::None);
    EXPECT_EQ(full, expected);
    EXPECT_EQ(platform::TrueName(dir.File("nothing"), full), DosError::FileNotFound);
    // full still held the name from the call before, so the empty string shows that a failure
    // clears the result.
    EXPECT_EQ(full, "");
}

TEST_F(Replace, AFileTakesTheOwnerAndModeOfAnother)
{
    const std::string model = dir.Write("model", "m");
    // The leading 2 is the set-group-ID bit, so a copy that carried over just the nine rwx bits
    // would give 0751 and fail.
    ASSERT_EQ(::chmod(model.c_str(), 02751), 0);
    platform::FileMode mode;
    ASSERT_EQ(platform::GetFileMode(model, mode), DosError::None);
    EXPECT_EQ(mode.permissions, 02751u);
    EXPECT_EQ(mode.owner, ::geteuid());
    EXPECT_TRUE(mode.regularFile);
    EXPECT_FALSE(mode.readOnlyVolume);
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::CreateNewFile(dir.File("copy"), h), DosError::None);
    EXPECT_EQ(platform::SetFileMode(h, mode), DosError::None);
    // The first SetFileMode has done its work by now; the fault makes the same call fail with
    // EPERM, and the stat below must still find what the first one set.
    platform::InjectFault(platform::FaultOp::SetMode, dir.File("copy"), -1, EPERM);
    EXPECT_EQ(platform::SetFileMode(h, mode), DosError::AccessDenied);
    platform::CloseFile(h);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("copy").c_str(), &st), 0);
    // A change of owner can clear the set-group-ID bit, so finding 02751 here also shows that the
    // bit outlived the taking over of the owner.
    EXPECT_EQ(st.st_mode & 07777, 02751u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    platform::FileMode device;
    ASSERT_EQ(platform::GetFileMode("/dev/null", device), DosError::None);
    EXPECT_FALSE(device.regularFile);
}

}  // namespace
