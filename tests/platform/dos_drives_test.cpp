// Drive letters mapped to images, block devices and directories: absolute sector access in both
// call forms with its error codes, the device's own size, and the free-space query.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "harness/devices.h"
#include "harness/require.h"
#include "platform/dos_fixture.h"
#include "platform/headless.h"

namespace {

using dostest::DosTest;
using platform::AbsoluteDiskCall;
using platform::Code;
using platform::DiskIoPacket;
using platform::DosError;
using platform::FaultOp;

// Tests map a letter to an image, device or directory, move sectors through small helpers, and
// then read the image from the host side to see what really changed. The helpers build the two
// kinds of request: a packet for 32-bit sector numbers, or the fields of the call itself for
// 16-bit ones. Errors come back as return codes, and several tests check that the critical-error
// routine was not asked. Absolute calls count drives from 0, as here, while the free-space query
// counts from 1.
constexpr uint8_t DRIVE_A = 0, DRIVE_B = 1, DRIVE_D = 3;

// A tag longer than 512 characters would be cut off, so the result is one sector in either case.
std::string Sector(const std::string& tag, char fill = '.')
{
    std::string s = tag;
    s.resize(512, fill);
    return s;
}

// Sector n of an image made of numbered sectors: "sector n" and dots.
std::string Numbered(int n) { return Sector("sector " + std::to_string(n)); }

std::string NumberedImage(int sectors)
{
    std::string all;
    for (int i = 0; i < sectors; ++i) all += Numbered(i);
    return all;
}

// Gives a view, not a copy: the string must outlive the call and must not be resized in between.
std::span<uint8_t> Bytes(std::string& s) { return {reinterpret_cast<uint8_t*>(s.data()), s.size()}; }

// The large form: count FFFFh and a packet.
DosError ReadLarge(uint8_t drive, uint32_t sector, std::string& out)
{
    // Sized before Bytes takes its view, since a later reallocation would leave the packet
    // pointing at freed memory.
    out.assign(512, '\0');
    DiskIoPacket packet;
    packet.firstSector = sector;
    packet.count = 1;
    packet.buffer = Bytes(out);
    AbsoluteDiskCall call;
    call.drive = drive;
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskRead(call);
}

// The data comes by value because the packet needs writable bytes, even for a write; the copy
// lives until the call returns.
DosError WriteLarge(uint8_t drive, uint32_t sector, std::string data)
{
    DiskIoPacket packet;
    packet.firstSector = sector;
    packet.count = 1;
    packet.buffer = Bytes(data);
    AbsoluteDiskCall call;
    call.drive = drive;
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskWrite(call);
}

// The small form: count sectors from a 16-bit sector number.
DosError ReadSmall(uint8_t drive, uint16_t sector, uint16_t count, std::string& out)
{
    // Exactly count sectors, so a failure in the tests that use this helper does not come from a
    // short buffer.
    out.assign(512u * count, '\0');
    AbsoluteDiskCall call;
    call.drive = drive;
    call.count = count;
    call.sector16 = sector;
    call.buffer = Bytes(out);
    return platform::AbsoluteDiskRead(call);
}

using Drives = DosTest;

TEST_F(Drives, BothCallFormsReadAndWriteLogicalSectors)
{
    const std::string image = Make("floppy.img", NumberedImage(8));
    dostest::MapDrive('A', image);
    std::string got;
    ASSERT_EQ(ReadLarge(DRIVE_A, 5, got), DosError::None);
    EXPECT_EQ(got, Numbered(5));
    ASSERT_EQ(ReadSmall(DRIVE_A, 2, 3, got), DosError::None);
    EXPECT_EQ(got, Numbered(2) + Numbered(3) + Numbered(4));
    ASSERT_EQ(ReadSmall(DRIVE_A, 7, 1, got), DosError::None);
    EXPECT_EQ(got, Numbered(7));

    ASSERT_EQ(WriteLarge(DRIVE_A, 6, Sector("new six")), DosError::None);
    // Two sectors in one small-form write starting at 0; no helper covers this, so the call is
    // filled in by hand.
    std::string two = Sector("new zero") + Sector("new one");
    AbsoluteDiskCall call;
    call.drive = DRIVE_A;
    call.count = 2;
    call.sector16 = 0;
    call.buffer = Bytes(two);
    ASSERT_EQ(platform::AbsoluteDiskWrite(call), DosError::None);
    const std::string now = dir.Read("floppy.img");
    ASSERT_EQ(now.size(), 8u * 512);
    EXPECT_EQ(now.substr(0, 1024), two);
    EXPECT_EQ(now.substr(6 * 512, 512), Sector("new six"));
    // Sectors 5 and 7 surround the one written, so a wrong offset or length would show up here.
    EXPECT_EQ(now.substr(5 * 512, 512), Numbered(5));
    EXPECT_EQ(now.substr(7 * 512, 512), Numbered(7));
    EXPECT_TRUE(dostest::criticalCalls.empty());
}

TEST_F(Drives, SectorsBeyondFourGibibytesAreReachedWithSixtyFourBitOffsets)
{
    const std::string image = Make("big.img");
    // 6 GiB / 512 * 2 = 25165824 sectors. Truncating to that length makes a sparse file, so the
    // test needs hardly any disk space.
    const uint64_t sectors = (uint64_t{6} << 30) / 512 * 2;   // 12 GiB, sparse
    ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(sectors * 512)), 0);
    dostest::MapDrive('D', image);
    const uint32_t far = static_cast<uint32_t>(sectors - 1);
    ASSERT_EQ(WriteLarge(DRIVE_D, far, Sector("the last sector")), DosError::None);
    // 2^23 sectors of 512 bytes are exactly 2^32 bytes. If byte offsets were cut to 32 bits, both
    // writes would land in the same place and the first text would be lost.
    ASSERT_EQ(WriteLarge(DRIVE_D, far - (1u << 23), Sector("four GiB before")), DosError::None);
    std::string got;
    ASSERT_EQ(ReadLarge(DRIVE_D, far, got), DosError::None);
    EXPECT_EQ(got, Sector("the last sector"));
    ASSERT_EQ(ReadLarge(DRIVE_D, far - (1u << 23), got), DosError::None);
    EXPECT_EQ(got, Sector("four GiB before"));
    EXPECT_EQ(platform::DriveSizeInSectors(DRIVE_D), sectors);
    // Sector numbers run from 0 to sectors - 1, so far + 1 is the first one outside the drive.
    EXPECT_EQ(Code(ReadLarge(DRIVE_D, far + 1, got)), 27);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), sectors * 512);
}

TEST_F(Drives, PastTheEndIsSectorNotFoundAndTheImageDoesNotGrow)
{
    // 3 whole sectors and a partial one: the drive has 3 sectors.
    const std::string image = Make("odd.img", NumberedImage(3) + "tail");
    dostest::MapDrive('A', image);
    EXPECT_EQ(platform::DriveSizeInSectors(DRIVE_A), 3u);
    std::string got;
    EXPECT_EQ(Code(ReadLarge(DRIVE_A, 3, got)), 27);
    EXPECT_EQ(Code(ReadLarge(DRIVE_A, 100000, got)), 27);
    // Sector 2 exists but 3 does not, and the whole transfer is refused.
    EXPECT_EQ(Code(ReadSmall(DRIVE_A, 2, 2, got)), 27);   // the second sector is past the end
    EXPECT_EQ(Code(WriteLarge(DRIVE_A, 3, Sector("grow"))), 27);
    // The largest sector number guards the range check: in 32 bits, 0xFFFFFFFF + 1 wraps to 0 and
    // would seem to lie inside the drive.
    EXPECT_EQ(Code(WriteLarge(DRIVE_A, 0xFFFFFFFFu, Sector("grow"))), 27);
    EXPECT_EQ(dir.Read("odd.img"), NumberedImage(3) + "tail");
}

// The buffer is handed over with its length: one that cannot hold every sector of the transfer
// is refused before the drive is touched, so neither the memory after it nor the image changes.
TEST_F(Drives, ABufferShorterThanTheTransferIsRefused)
{
    const std::string image = Make("disk.img", NumberedImage(4));
    dostest::MapDrive('A', image);
    // The limit is count * 512 bytes: 3 sectors need 1536, so 1024 is refused, while 513 bytes are
    // enough for 1 sector. A transfer of no sectors needs no buffer and succeeds.
    const struct {
        const char* name;
        bool large, write;
        uint16_t count;
        size_t bytes;                   // the buffer's length
        DosError expected;
    } cases[] = {
        {"large read, 511 bytes", true, false, 1, 511, DosError::InvalidParameter},
        {"large write, 511 bytes", true, true, 1, 511, DosError::InvalidParameter},
        {"large read, 2 sectors into 1023 bytes", true, false, 2, 1023, DosError::InvalidParameter},
        {"small read, 3 sectors into 1024 bytes", false, false, 3, 1024, DosError::InvalidParameter},
        {"small write, 2 sectors from 600 bytes", false, true, 2, 600, DosError::InvalidParameter},
        {"small read, no buffer", false, false, 1, 0, DosError::InvalidParameter},
        {"large read, 2 sectors into 1024 bytes", true, false, 2, 1024, DosError::None},
        {"small write, 1 sector from 513 bytes", false, true, 1, 513, DosError::None},
        {"no sectors, no buffer", false, false, 0, 0, DosError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is the start of a larger block whose rest must stay as it was.
        std::string block(2048, '#');
        if (c.write) block.replace(0, 512, Sector("written"));
        const std::string blockBefore = block;
        // Covers just the first c.bytes of the block; whatever is touched beyond that is an
        // overrun the test can see.
        const std::span<uint8_t> buffer{reinterpret_cast<uint8_t*>(block.data()), c.bytes};
        DiskIoPacket packet;
        packet.firstSector = 1;
        packet.count = c.count;
        packet.buffer = buffer;
        AbsoluteDiskCall call;
        call.drive = DRIVE_A;
        if (c.large) {
            call.count = 0xFFFF;
            call.packet = &packet;
        } else {
            call.count = c.count;
            call.sector16 = 1;
            call.buffer = buffer;
        }
        const DosError e = c.write ? platform::AbsoluteDiskWrite(call) : platform::AbsoluteDiskRead(call);
        EXPECT_EQ(e, c.expected);
        // Checked for successful transfers too: a read of 2 sectors into 1024 bytes must leave the
        // other 1024 alone.
        EXPECT_EQ(block.substr(c.bytes), blockBefore.substr(c.bytes)) << "bytes after the buffer changed";
        if (c.expected != DosError::None) {
            // A refused read must not fill even the part of the buffer that would have fitted.
            EXPECT_EQ(block, blockBefore);
            EXPECT_EQ(dir.Read("disk.img"), NumberedImage(4));
        } else if (c.write) {
            EXPECT_EQ(dir.Read("disk.img").substr(512, 512), Sector("written"));
        } else {
            // The transfer starts at sector 1, so for a count of 2 an image of 3 sectors without
            // its first one is what must have arrived. For a count of 0 both sides are empty.
            EXPECT_EQ(block.substr(0, 512u * c.count), NumberedImage(1 + c.count).substr(512));
        }
        // The write cases change the image, and each case expects to start from the numbered one.
        Make("disk.img", NumberedImage(4));
    }
    EXPECT_TRUE(dostest::criticalCalls.empty());
}

TEST_F(Drives, InjectedHostErrorsComeBackAsCodesWithoutTheCriticalRoutine)
{
    const std::string image = Make("disk.img", NumberedImage(4));
    dostest::MapDrive('B', image);
    // This answer would end the program if a sector call asked the routine, so reaching the end of
    // the test is itself part of the proof.
    dostest::AnswerCriticalErrors({platform::CriticalAnswer::Terminate});
    const struct {
        FaultOp op;
        int hostErrno;
        int code;
    } cases[] = {
        {FaultOp::Read, EIO, 23},        {FaultOp::Write, EIO, 101},      {FaultOp::Read, ENOMEDIUM, 21},
        {FaultOp::Write, ENOMEDIUM, 21}, {FaultOp::Read, EACCES, 5},      {FaultOp::Write, EPERM, 5},
        {FaultOp::Write, EROFS, 19},     {FaultOp::Read, ENXIO, 21},
        // A full host disk is a failed write, not a sector outside the drive.
        {FaultOp::Write, ENOSPC, 101},   {FaultOp::Write, EFBIG, 101},    {FaultOp::Write, EDQUOT, 101},
    };
    for (const auto& c : cases) {
        // Armed on one sector of the drive and, with no number of times given, good for a single
        // failure.
        platform::InjectFault(c.op, "B:", 2, c.hostErrno);
        std::string got;
        // Another sector is not affected.
        EXPECT_EQ(c.op == FaultOp::Read ? ReadLarge(DRIVE_B, 1, got) : WriteLarge(DRIVE_B, 1, Numbered(1)),
                  DosError::None);
        const DosError e = c.op == FaultOp::Read ? ReadLarge(DRIVE_B, 2, got) : WriteLarge(DRIVE_B, 2, Sector("x"));
        EXPECT_EQ(Code(e), c.code) << c.hostErrno;
        // The same request succeeds once the fault is used up. The write puts back the sector's
        // own text, which is why the image can be compared with the original at the end.
        const DosError again = c.op == FaultOp::Read ? ReadLarge(DRIVE_B, 2, got) : WriteLarge(DRIVE_B, 2, Numbered(2));
        EXPECT_EQ(again, DosError::None) << c.hostErrno;
    }
    // Any sector, twice.
    platform::InjectFault(FaultOp::Read, "b:", -1, EIO, 2);
    std::string got;
    EXPECT_EQ(Code(ReadLarge(DRIVE_B, 3, got)), 23);
    EXPECT_EQ(Code(ReadSmall(DRIVE_B, 0, 1, got)), 23);
    EXPECT_EQ(ReadLarge(DRIVE_B, 3, got), DosError::None);
    EXPECT_TRUE(dostest::criticalCalls.empty());
    EXPECT_EQ(dir.Read("disk.img"), NumberedImage(4));
}

// A sparse image on a full host disk: a write into one of its holes finds no room. The disk is a
// tiny tmpfs in a mount namespace of the child's own.
TEST_F(Drives, AWriteThatFindsTheHostDiskFullIsADiskWriteError)
{
    const std::string mountPoint = MakeDir("small");
    // The result travels back as an exit code: 77 for no mount, 1 and 2 for a broken setup or
    // readback, otherwise the DOS code of the write.
    auto out = harness::RunScenario({}, [mountPoint] {
        harness::TmpfsMount small(mountPoint, 64 * 1024);
        if (!small.Mounted()) return 77;
        const std::string image = mountPoint + "/sparse.img";
        std::ofstream(image).close();
        // 4 MiB are 8192 sectors, so sector 5000 lies inside the drive although the disk below
        // holds just 64 KiB. That separates a full disk from a sector out of range.
        if (::truncate(image.c_str(), 4 * 1024 * 1024) != 0) return 1;
        {
            std::ofstream fill(mountPoint + "/fill.bin", std::ios::binary);
            const std::string block(4096, 'x');
            // Offers up to 256 KiB to the 64 KiB disk and stops at the first failed write. The
            // enclosing block closes the stream, so its buffered bytes are out before the drive is
            // written.
            for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        dostest::MapDrive('A', image);
        const DosError e = WriteLarge(DRIVE_A, 5000, Sector("no room"));
        std::string got;
        // The failed write must leave the hole as it was, which reads as zeros.
        if (ReadLarge(DRIVE_A, 5000, got) != DosError::None || got != std::string(512, '\0')) return 2;
        return Code(e);
    });
    QUIBEX_REQUIRE_OR_SKIP(out.exitCode != 77, "no tmpfs can be mounted here");
    EXPECT_EQ(out.exitCode, 101);
}

TEST_F(Drives, AnImageThatCannotBeOpenedForWritingIsReadOnly)
{
    const std::string image = Make("ro.img", NumberedImage(2));
    dostest::MapDrive('A', image);
    // Refuses one open. The drive then has to fall back to opening the image for reading, which is
    // what lets the next read succeed.
    platform::InjectFault(FaultOp::Open, "A:", -1, EACCES);
    std::string got;
    ASSERT_EQ(ReadLarge(DRIVE_A, 1, got), DosError::None);
    EXPECT_EQ(got, Numbered(1));
    EXPECT_EQ(Code(WriteLarge(DRIVE_A, 1, Sector("no"))), 19);
    // The fault is long used up, yet the answer is the same: the drive stays read-only once it has
    // been opened that way.
    EXPECT_EQ(Code(WriteLarge(DRIVE_A, 0, Sector("no"))), 19);
    EXPECT_EQ(dir.Read("ro.img"), NumberedImage(2));
}

TEST_F(Drives, AReadOnlyImageFileIsViewableByAnOrdinaryUser)
{
    // The unprivileged user of the child must be able to pass through the directory, or the images
    // could not be reached whatever their own modes.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string image = Make("ro.img", NumberedImage(2));
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const std::string hidden = Make("secret.img", NumberedImage(2));
    ASSERT_EQ(::chmod(hidden.c_str(), 0000), 0);
    harness::RunOptions options;
    options.env = {{"QUIBEX_DRIVE_A", image}, {"QUIBEX_DRIVE_B", hidden}};
    auto out = harness::RunScenario({}, [] {
        // Has to come before the first access, because root may open files regardless of their
        // permission bits and the test would then prove nothing.
        dostest::DropRootInChild();
        std::string got;
        if (ReadLarge(DRIVE_A, 1, got) != DosError::None || got != Numbered(1)) return 1;
        if (WriteLarge(DRIVE_A, 1, Sector("no")) != DosError::WriteProtected) return 2;
        // An image that cannot even be read gives access denied, not write-protected, since there
        // is no read-only opening to fall back on.
        if (ReadLarge(DRIVE_B, 0, got) != DosError::AccessDenied) return 3;
        return 0;
    }, options);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("ro.img"), NumberedImage(2));
}

TEST_F(Drives, MissingDirectoryAndUnmappedDrivesGiveTheirCodes)
{
    dostest::MapDrive('A', dir.File("no-such.img"));
    dostest::MapDrive('D', MakeDir("files"));
    std::string got;
    EXPECT_EQ(Code(ReadLarge(DRIVE_A, 0, got)), 21);       // nothing there: no medium
    EXPECT_EQ(Code(ReadLarge(DRIVE_D, 0, got)), 27);       // a directory has no sectors
    EXPECT_EQ(Code(WriteLarge(DRIVE_D, 0, Sector("x"))), 27);
    EXPECT_EQ(Code(ReadLarge(7, 0, got)), 20);             // H: is not mapped
    // Letters end at Z:, number 25, so 26 is past the last possible drive and gets the same code
    // as an unmapped one.
    EXPECT_EQ(Code(ReadLarge(26, 0, got)), 20);
    EXPECT_EQ(platform::DriveSizeInSectors(DRIVE_D), 0u);
    EXPECT_EQ(platform::DriveSizeInSectors(7), 0u);
    // The image appears: the drive is ready.
    Make("no-such.img", NumberedImage(1));
    // The earlier failure is not remembered; the image is looked for again at this access.
    EXPECT_EQ(ReadLarge(DRIVE_A, 0, got), DosError::None);
}

// The first read leaves the drive open on one.img, so the second shows that a new mapping replaces
// an open image and not just an unused one.
TEST_F(Drives, AChangedMappingIsUsedAtTheNextAccess)
{
    dostest::MapDrive('A', Make("one.img", Sector("one")));
    std::string got;
    ASSERT_EQ(ReadLarge(DRIVE_A, 0, got), DosError::None);
    EXPECT_EQ(got, Sector("one"));
    dostest::MapDrive('A', Make("two.img", Sector("two")));
    ASSERT_EQ(ReadLarge(DRIVE_A, 0, got), DosError::None);
    EXPECT_EQ(got, Sector("two"));
}

TEST_F(Drives, FreeSpaceTellsWhichDrivesExist)
{
    dostest::MapDrive('A', Make("floppy.img", std::string(2880 * 512, '\0')));
    dostest::MapDrive('B', dir.File("absent.img"));
    dostest::MapDrive('D', MakeDir("files"));
    const auto a = platform::GetDiskFreeSpace(1);
    // The answer follows the DOS registers: AX sectors per cluster, BX free clusters, CX bytes per
    // sector, DX clusters in total. The floppy image gives 1 * 512 * 2880 = 1474560 bytes; an AX
    // of FFFFh means there is no such drive.
    EXPECT_EQ(a.ax, 1);
    EXPECT_EQ(a.cx, 512);
    EXPECT_EQ(a.dx, 2880);
    EXPECT_NE(platform::GetDiskFreeSpace(2).ax, 0xFFFF);   // mapped, even though nothing is there
    const auto c = platform::GetDiskFreeSpace(3);
    EXPECT_NE(c.ax, 0xFFFF);
    EXPECT_EQ(c.cx, 512);
    EXPECT_GT(c.dx, 0);
    EXPECT_LE(c.bx, c.dx);
    const auto d = platform::GetDiskFreeSpace(4);
    EXPECT_NE(d.ax, 0xFFFF);
    EXPECT_GT(d.dx, 0);
    EXPECT_EQ(platform::GetDiskFreeSpace(0).ax, c.ax);     // 0: the current drive, C:
    // E: and Z: have no mapping, and 27 lies beyond the last letter; the three look the same to
    // the caller.
    for (int unmapped : {5, 26, 27})
        EXPECT_EQ(platform::GetDiskFreeSpace(static_cast<uint8_t>(unmapped)).ax, 0xFFFF) << unmapped;
}

// A loop device stands for a real disk: its size comes from the device, not from a file size.
TEST_F(Drives, ABlockDeviceIsReadAndWrittenAndSizedByTheDevice)
{
    const std::string image = Make("backing.img", NumberedImage(64));
    harness::LoopDevice loop(image);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    const std::string device = loop.Path();

    dostest::MapDrive('D', device);
    // 64 * 512 bytes of backing file make 64 sectors, so 63 is the last valid number and 64 must
    // be refused for reading and writing.
    EXPECT_EQ(platform::DriveSizeInSectors(DRIVE_D), 64u);
    std::string got;
    ASSERT_EQ(ReadLarge(DRIVE_D, 63, got), DosError::None);
    EXPECT_EQ(got, Numbered(63));
    ASSERT_EQ(WriteLarge(DRIVE_D, 10, Sector("through the device")), DosError::None);
    EXPECT_EQ(Code(ReadLarge(DRIVE_D, 64, got)), 27);
    EXPECT_EQ(Code(WriteLarge(DRIVE_D, 64, Sector("x"))), 27);
    harness::ResetHeadless();   // closes the drive before the device goes
    EXPECT_EQ(dir.Read("backing.img").substr(10 * 512, 512), Sector("through the device"));
}

}  // namespace
