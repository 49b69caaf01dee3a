// Block devices named on the command line: shown and written as file targets, viewed only when
// they are read-only, and a read-only device as a drive refusing writes as write-protected. Drive
// images as the user meets them: opened afresh when selected, and a full host disk under one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "harness/devices.h"
#include "harness/program.h"
#include "harness/require.h"
#include "shell/shell.h"

namespace {

using harness::LoopDevice;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;


// Edits the first byte of sector 0 to 41h and confirms the write.
Script EditAndWrite(Script s) { return s.Keys("F3").Type("41").Keys("F4 y"); }

TEST(DeviceTargets, ABlockDeviceIsAFileTargetOfTheDevicesSize)
{
    TempDir dir;
    const std::string image = dir.Write("backing.img", harness::Pattern(64 * 512));
    LoopDevice loop(image);
    QUIBEX_REQUIRE_OR_SKIP(loop.Attached(), "no loop device: " + loop.Why());
    auto out = RunQuibex({loop.Path()}, EditAndWrite(Script().Snap("main")).Snap("written").Keys("Esc y"));
    EXPECT_EQ(out.Snap("main").Text(2, 5, static_cast<int>(loop.Path().size()) + 1), loop.Path() + " ");
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector:        0 of       63");
    EXPECT_EQ(out.Snap("main").Text(3, 7, 6), "000102");
    EXPECT_EQ(out.exitCode, 0);
    std::string expected = harness::Pattern(64 * 512);
    expected[0] = 0x41;
    EXPECT_EQ(dir.Read("backing.img"), expected);
}

TEST(DeviceTargets, AReadOnlyDeviceIsViewedAndEveryWriteRefused)
{
    TempDir dir;
    const std::string image = dir.Write("backing.img", harness::Pattern(8 * 512));
    LoopDevice loop(image);
    QUIBEX_REQUIRE_OR_SKIP(loop.Attached(), "no loop device: " + loop.Why());
    ASSERT_TRUE(loop.SetReadOnly());
    auto out = RunQuibex({loop.Path()}, EditAndWrite(Script().Snap("message").Keys("Esc").Snap("main")).Snap("refused"));
    EXPECT_NE(out.Snap("message").Row(12).find(loop.Path() + " is a Read-Only file!"), std::string::npos);
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector:        0 of        7");
    EXPECT_NE(out.Snap("refused").Row(12).find("Access denied"), std::string::npos) << out.Snap("refused").Row(12);
    EXPECT_EQ(dir.Read("backing.img"), harness::Pattern(8 * 512));

    // Mapped as a drive: write-protected.
    auto drive = RunQuibex({"A:"}, EditAndWrite(Script().Snap("main")).Snap("refused"), harness::WithDriveA(loop.Path()));
    EXPECT_EQ(drive.Snap("main").Text(2, 27, 28), "Sector:        0 of        7");
    EXPECT_NE(drive.Snap("refused").Row(12).find("Disk write protected"), std::string::npos)
        << drive.Snap("refused").Row(12);
    EXPECT_EQ(dir.Read("backing.img"), harness::Pattern(8 * 512));
}

TEST(DeviceTargets, WhatIsNoFileOrBlockDeviceIsNotFound)
{
    TempDir dir;
    for (const std::string& name : {std::string("/dev/null"), dir.Path()}) {
        auto out = RunQuibex({name}, Script().Snap("message").Keys("Esc Esc"));
        EXPECT_NE(out.Snap("message").Row(12).find("File " + name + " not found. Try again!"), std::string::npos)
            << name;
    }
}

}  // namespace

namespace {

// Another program replaces the image behind drive A: while it is on screen; F5 and A: again show
// the new image, and a write lands in it, not in the replaced file.
TEST(DriveSelection, AReplacedImageIsOpenedAfreshWhenItsDriveIsSelectedAgain)
{
    harness::TempDir dir;
    const std::string image = dir.Write("drive.img", harness::Bytes(8 * 512, 0x11));
    const std::string replacement = dir.Write("new.img", harness::Bytes(8 * 512, 0x22));
    ASSERT_EQ(::link(image.c_str(), dir.File("old.img").c_str()), 0);   // the replaced file, to look at
    const harness::Script script = harness::Script()
                                       .Snap("old")
                                       .Keys("F5")
                                       .Type("A:")
                                       .Keys("Enter")
                                       .Snap("new")
                                       .Keys("F3")
                                       .Type("41")
                                       .Keys("F4 y Esc y");
    auto out = harness::RunScenario(
        script,
        [&]() -> int {
            shell::StartEditor({"A:"});
            if (::rename(replacement.c_str(), image.c_str()) != 0) return 2;
            shell::RunReadMode();
        },
        harness::WithDriveA(image));
    EXPECT_EQ(out.Snap("old").Text(3, 7, 8), "11111111");
    EXPECT_EQ(out.Snap("new").Text(3, 7, 8), "22222222");
    EXPECT_EQ(out.Snap("new").Text(2, 27, 28), "Sector:        0 of        7");
    EXPECT_EQ(out.exitCode, 0);
    std::string expected = harness::Bytes(8 * 512, 0x22);
    expected[0] = 0x41;
    EXPECT_TRUE(dir.Read("drive.img") == expected) << "the write is not in the new image as confirmed";
    EXPECT_TRUE(dir.Read("old.img") == harness::Bytes(8 * 512, 0x11)) << "the replaced image was written";
}

}  // namespace

namespace {

// The host disk under a drive image is full: the write fails as a write, in the program's words,
// and the image keeps what it held.
TEST(DriveSelection, AFullHostDiskUnderADriveIsADiskWriteError)
{
    for (const int hostErrno : {ENOSPC, EFBIG, EDQUOT}) {
        harness::TempDir dir;
        const std::string image = dir.Write("drive.img", harness::Bytes(8 * 512, 0x11));
        auto out = harness::RunScenario(
            harness::Script().Keys("F3").Type("41").Keys("F4 y").Snap("error"),
            [&]() -> int {
                platform::InjectFault(platform::FaultOp::Write, "A:", 0, hostErrno);
                shell::StartEditor({"A:"});
                shell::RunReadMode();
            },
            harness::WithDriveA(image));
        EXPECT_NE(out.Snap("error").Row(12).find("Disk write error"), std::string::npos)
            << hostErrno << ": " << out.Snap("error").Row(12);
        EXPECT_TRUE(dir.Read("drive.img") == harness::Bytes(8 * 512, 0x11)) << hostErrno;
    }
}

}  // namespace
