// Block devices named by path: opened as files and sized by the device, for reading only when the
// device is read-only; the same device mapped as a drive refuses writes as write-protected.
#include <cerrno>
#include <string>

#include "harness/devices.h"
#include "harness/require.h"
#include "platform/dos_fixture.h"
#include "platform/headless.h"

namespace {

using dostest::DosTest;
using harness::LoopDevice;
using platform::Code;
using platform::DosError;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;
using platform::SeekOrigin;

// Images are built from sectors that carry their own number, so data that comes from the wrong
// place shows at once. A test writes such an image to a file, attaches it as a loop device, and
// reaches it either as a file through a handle or as drive D: through absolute sector calls.
// Afterwards it resets the headless state and compares the backing file with the expected image.
// The comparison comes last so that the drive is closed and its writes have arrived.
std::string Numbered(int n)
{
    std::string s = "sector " + std::to_string(n);
    s.resize(512, '.');
    return s;
}

std::string NumberedImage(int sectors)
{
    std::string all;
    for (int i = 0; i < sectors; ++i) all += Numbered(i);
    return all;
}

// Yields an empty string when the seek or the read fails, and a shorter one after a short read, so
// comparing with a full sector catches both.
std::string ReadSector(FileHandle h, int sector)
{
    int64_t position = 0;
    if (platform::SeekFile(h, int64_t{sector} * 512, SeekOrigin::Start, position) != DosError::None) return "";
    std::string out(512, '\0');
    uint32_t done = 0;
    if (platform::ReadFile(h, out.data(), 512, done) != DosError::None) return "";
    out.resize(done);
    return out;
}

// Takes the data by value because the packet wants a writable buffer. The packet's own count stays
// at its default, which moves the one sector these tests use.
DosError DriveWrite(uint8_t drive, uint32_t sector, std::string data)
{
    platform::DiskIoPacket packet;
    packet.firstSector = sector;
    packet.buffer = {reinterpret_cast<uint8_t*>(data.data()), data.size()};
    platform::AbsoluteDiskCall call;
    call.drive = drive;
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskWrite(call);
}

DosError DriveRead(uint8_t drive, uint32_t sector, std::string& out)
{
    // Sized before the packet is filled, since the span would dangle if the string reallocated
    // later.
    out.assign(512, '\0');
    platform::DiskIoPacket packet;
    packet.firstSector = sector;
    packet.buffer = {reinterpret_cast<uint8_t*>(out.data()), out.size()};
    platform::AbsoluteDiskCall call;
    call.drive = drive;
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskRead(call);
}

// Absolute disk calls number drives from 0 for A:, so D: is 3.
constexpr uint8_t DRIVE_D = 3;

using Devices = DosTest;

TEST_F(Devices, ABlockDeviceOpensAsAFileOfTheDevicesSize)
{
    const std::string image = Make("backing.img", NumberedImage(64));
    LoopDevice loop(image);
    QUIBEX_REQUIRE_OR_SKIP(loop.Attached(), "no loop device: " + loop.Why());
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(loop.Path(), OpenMode::ReadWrite, h), DosError::None);
    // On Linux, stat reports a size of 0 for a block device, so 64 * 512 = 32768 can come only
    // from asking the device itself.
    int64_t size = 0;
    ASSERT_EQ(platform::FileSize(h, size), DosError::None);
    EXPECT_EQ(size, 64 * 512);
    int64_t end = 0;
    ASSERT_EQ(platform::SeekFile(h, 0, SeekOrigin::End, end), DosError::None);
    EXPECT_EQ(end, 64 * 512);
    EXPECT_EQ(ReadSector(h, 63), Numbered(63));
    int64_t position = 0;
    ASSERT_EQ(platform::SeekFile(h, 10 * 512, SeekOrigin::Start, position), DosError::None);
    const std::string written = "through the device as a file";
    uint32_t done = 0;
    ASSERT_EQ(platform::WriteFile(h, written.data(), static_cast<uint32_t>(written.size()), done), DosError::None);
    EXPECT_EQ(done, written.size());
    ASSERT_EQ(platform::CommitFile(h), DosError::None);
    platform::CloseFile(h);
    // A device is never created (or truncated) as a new file.
    EXPECT_EQ(Code(platform::CreateFile(loop.Path(), h)), 2);
    harness::ResetHeadless();
    std::string expected = NumberedImage(64);
    // The write covers 28 bytes of sector 10; the dots after them must survive, so just that
    // stretch is replaced in the expected image.
    expected.replace(10 * 512, written.size(), written);
    EXPECT_EQ(dir.Read("backing.img"), expected);
}

TEST_F(Devices, AReadOnlyDeviceOpensForReadingAndRefusesWrites)
{
    const std::string image = Make("backing.img", NumberedImage(16));
    LoopDevice loop(image);
    QUIBEX_REQUIRE_OR_SKIP(loop.Attached(), "no loop device: " + loop.Why());
    ASSERT_TRUE(loop.SetReadOnly());
    FileHandle h = NO_HANDLE;
    // Asking for write access is refused outright rather than lowered to read access, and the
    // error is access denied.
    EXPECT_EQ(Code(platform::OpenFile(loop.Path(), OpenMode::ReadWrite, h)), 5);
    EXPECT_EQ(Code(platform::OpenFile(loop.Path(), OpenMode::Write, h)), 5);
    ASSERT_EQ(platform::OpenFile(loop.Path(), OpenMode::Read, h), DosError::None);
    EXPECT_EQ(ReadSector(h, 3), Numbered(3));
    uint32_t done = 0;
    EXPECT_EQ(Code(platform::WriteFile(h, "x", 1, done)), 5);
    platform::CloseFile(h);

    // As a drive: viewable, and every write is write-protected.
    dostest::MapDrive('D', loop.Path());
    std::string got;
    ASSERT_EQ(DriveRead(DRIVE_D, 15, got), DosError::None);
    EXPECT_EQ(got, Numbered(15));
    // The same refusal reads differently through a drive letter: 19, write-protected, instead of
    // the 5 a file handle gets.
    EXPECT_EQ(Code(DriveWrite(DRIVE_D, 2, Numbered(99))), 19);
    EXPECT_EQ(platform::GetExtendedError().code, 19);
    harness::ResetHeadless();
    EXPECT_EQ(dir.Read("backing.img"), NumberedImage(16));
}

// The first write leaves the drive open for writing, so the later refusal has to come from the
// write itself or from a new look at the device. Sector 1 keeps its new text and sector 2 its old
// one.
TEST_F(Devices, ADriveWhoseDeviceTurnsReadOnlyWhileOpenIsWriteProtected)
{
    const std::string image = Make("backing.img", NumberedImage(16));
    LoopDevice loop(image);
    QUIBEX_REQUIRE_OR_SKIP(loop.Attached(), "no loop device: " + loop.Why());
    dostest::MapDrive('D', loop.Path());
    ASSERT_EQ(DriveWrite(DRIVE_D, 1, Numbered(41)), DosError::None);   // open and writable
    ASSERT_TRUE(loop.SetReadOnly());
    EXPECT_EQ(Code(DriveWrite(DRIVE_D, 2, Numbered(42))), 19);
    harness::ResetHeadless();
    std::string expected = NumberedImage(16);
    expected.replace(512, 512, Numbered(41));
    EXPECT_EQ(dir.Read("backing.img"), expected);
}

}  // namespace
