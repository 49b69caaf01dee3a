// The read-only switch: a file or a drive image opened for reading only, the mark on the main
// screen, every write refused with its I/O-error box, the target byte for byte as it was, and
// paging and searching as usual.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/program.h"
#include "harness/require.h"
#include "platform/platform.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

// The mark is 13 characters long, so the tests compare columns 66 to 78 of row 1 with it.
constexpr const char* MARK = "[ Read-Only ]";

// A target of four sectors: "55 AA" at the start of sector 2, the text "EVIDENCE" in sector 3.
std::string Evidence()
{
    // Each replacement puts in as many bytes as it takes out, so the target keeps its 2048 bytes
    // and four sectors. The text lands at offset 3 * 512 + 100 = 1636, wholly inside sector 3.
    std::string bytes = harness::Pattern(4 * 512);
    bytes.replace(2 * 512, 2, "\x55\xAA");
    bytes.replace(3 * 512 + 100, 8, "EVIDENCE");
    return bytes;
}

// Edit mode: 41h typed over byte 0, F4 and Yes; the box is snapped, a key closes it, Esc throws
// the change away; then PgDn, and F6 for "55 AA" from sector 0.
Script EditWritePageSearch()
{
    // Shared by the file and the drive test, which differ only in the refusal text and the sector
    // found. It ends in read mode, so the caller has to append the keys that quit.
    return Script()
        .Snap("main")
        .Keys("F3")
        .Type("41")
        .Keys("F4")
        .Snap("question")
        .Keys("y")
        .Snap("refused")
        .Keys("Space")
        .Snap("after box")
        .Keys("Esc PgDn")
        .Snap("paged")
        .Keys("F6")
        .Type("55 AA")
        .Keys("Enter Enter")
        .Snap("found");
}

// Looks for the texts anywhere in their rows, because messages of different length need not start
// in the same column. Row 10 carries the title of the box and row 12 its message.
void ExpectRefusedBox(const harness::Screen& s, const std::string& text)
{
    EXPECT_NE(s.Row(10).find("I/O Error"), std::string::npos) << s.Row(10);
    EXPECT_NE(s.Row(12).find(text), std::string::npos) << s.Row(12);
}

TEST(ReadOnly, AFileRefusesEveryWriteAndStaysByteForByteAsItWas)
{
    TempDir dir;
    const std::string content = Evidence();
    const std::string file = dir.Write("EVIDENCE.IMG", content);
    // The switch comes before the name here; the next test puts the long form after it, and a
    // later one uses a small r.
    auto out = RunQuibex({"/R", file}, EditWritePageSearch().Keys("Esc y"));
    EXPECT_EQ(out.Snap("main").Text(1, 66, 13), MARK);
    EXPECT_EQ(out.Snap("main").Text(1, 33, 15), "[ Quibex 7.20 ]");   // the layout stays
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector:        0 of        3");
    EXPECT_NE(out.Snap("question").Row(9).find("WRITE sector 0?"), std::string::npos);
    ExpectRefusedBox(out.Snap("refused"), "Access denied");
    EXPECT_EQ(out.Snap("after box").Text(2, 65, 4), "Edit");   // the change is still on offer
    EXPECT_EQ(out.Snap("paged").Text(2, 27, 28), "Sector:        1 of        3");
    EXPECT_EQ(out.Snap("found").Text(2, 27, 28), "Sector:        2 of        3");
    EXPECT_EQ(out.Snap("found").Text(3, 7, 4), "55AA");
    EXPECT_EQ(out.Snap("found").Text(1, 66, 13), MARK);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("EVIDENCE.IMG"), content);
}

TEST(ReadOnly, AGlobalReplacementChangesNothing)
{
    TempDir dir;
    const std::string content = Evidence();
    const std::string file = dir.Write("EVIDENCE.IMG", content);
    // The search text stands only in sector 3, so the sector shown afterwards proves that the
    // replacement did reach its match and was stopped at the write, not earlier.
    auto out = RunQuibex({file, "--read-only"}, Script()
                                                   .Keys("F8")
                                                   .Type("EVIDENCE")
                                                   .Keys("Enter")
                                                   .Type("TAMPERED")
                                                   .Keys("Enter Enter n y")
                                                   .Snap("refused")
                                                   .Keys("Space")
                                                   .Snap("after")
                                                   .Keys("Esc y"));
    ExpectRefusedBox(out.Snap("refused"), "Access denied");
    EXPECT_EQ(out.Snap("after").Text(2, 27, 28), "Sector:        3 of        3");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("EVIDENCE.IMG"), content);
}

TEST(ReadOnly, ADriveImageRefusesEveryWriteAsWriteProtected)
{
    TempDir dir;
    const std::string image = harness::MakeFloppy(dir);
    if (image.empty()) {
        QUIBEX_SKIP_OR_FAIL("mkfs.fat is missing (scripts/setup installs dosfstools)");
    }
    // The contents come from the formatting tool, not from this test, so they are read beforehand
    // to have something to compare with.
    const std::string before = dir.Read("floppy.img");
    auto out = RunQuibex({"/R", "A:"}, EditWritePageSearch().Keys("Esc y"), harness::WithDriveA(image));
    EXPECT_EQ(out.Snap("main").Text(1, 66, 13), MARK);
    EXPECT_EQ(out.Snap("main").Text(2, 5, 3), "A: ");
    ExpectRefusedBox(out.Snap("refused"), "Disk write protected");
    EXPECT_EQ(out.Snap("paged").Text(2, 27, 28), "Sector:        1 of     2879");
    // The search was started on sector 1 and still finds the match in sector 0, so it begins at
    // the start of the target and not at the sector on screen.
    EXPECT_EQ(out.Snap("found").Text(2, 27, 28), "Sector:        0 of     2879");
    // The dump shows 24 bytes per row, two columns each, from row 3 and column 7. Byte 510 is 21 *
    // 24 + 6, which gives row 3 + 21 = 24 and column 7 + 2 * 6 = 19.
    EXPECT_EQ(out.Snap("found").Text(24, 19, 4), "55AA");   // bytes 510 and 511
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("floppy.img"), before);
}

TEST(ReadOnly, TheSwitchHoldsForTargetsChosenLater)
{
    // "/R" alone: the title screen asks; the file typed there and the one chosen with F5 are
    // both opened for reading only.
    TempDir dir;
    const std::string content = Evidence();
    const std::string first = dir.Write("FIRST.IMG", content);
    const std::string second = dir.Write("SECOND.IMG", content);
    auto out = RunQuibex({"/r"}, Script()
                                     .Type(first)
                                     .Keys("Enter")
                                     .Snap("first")
                                     .Keys("F5")
                                     .Type(second)
                                     .Keys("Enter")
                                     .Snap("second")
                                     .Keys("F3 4 1 F4 y")
                                     .Snap("refused")
                                     .Keys("Space Esc Esc y"));
    EXPECT_EQ(out.Snap("first").Text(1, 66, 13), MARK);
    EXPECT_EQ(out.Snap("second").Text(1, 66, 13), MARK);
    EXPECT_NE(out.Snap("second").Row(2).find("SECOND.IMG"), std::string::npos);
    ExpectRefusedBox(out.Snap("refused"), "Access denied");
    EXPECT_EQ(dir.Read("FIRST.IMG"), content);
    EXPECT_EQ(dir.Read("SECOND.IMG"), content);
}

TEST(ReadOnly, WithoutTheSwitchAWritableFileHasNoMarkAndIsWritten)
{
    TempDir dir;
    const std::string file = dir.Write("T.IMG", Evidence());
    // The counterpart to the refusals above: the same edit without the switch must reach the file,
    // which shows that it is the switch that stops the write. Where the mark would stand, the
    // frame line runs on.
    auto out = RunQuibex({file}, Script().Snap("main").Keys("F3 4 1 F4 y Esc y"));
    EXPECT_EQ(out.Snap("main").Text(1, 66, 13), std::string(13, '\xCD'));
    EXPECT_EQ(dir.Read("T.IMG")[0], 0x41);
}

// The host's side: what the drive layer opens while the drives are protected.
int AccessModeOfOpenFile(const std::string& path)
{
    // Starts after the three standard streams and asks /proc where each descriptor points; a
    // closed one makes readlink fail and is passed over. The first match decides, and the mask
    // leaves only the access mode of its flags. The result is -1 if the file is not open.
    for (int fd = 3; fd < 256; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        // readlink does not terminate what it writes, which is why one byte of the buffer was held
        // back for the zero added below.
        if (n <= 0) continue;
        target[n] = '\0';
        if (path == target) return ::fcntl(fd, F_GETFL) & O_ACCMODE;
    }
    return -1;
}

TEST(ReadOnly, ProtectedDrivesAreOpenedForReadingOnlyEvenWhenAlreadyOpen)
{
    TempDir dir;
    const std::string image = dir.Write("d.img", std::string(8 * 512, 'x'));
    // The links under /proc/self/fd show resolved paths, so the name is resolved too; a symbolic
    // link in the temporary directory's path would otherwise prevent a match.
    const std::string real = std::filesystem::canonical(image).string();
    auto out = harness::RunScenario(
        Script(),
        [&]() -> int {
            // The descriptor checks run inside the scenario because /proc/self means the process
            // that asks. Each step returns its own number, so the exit code names the step that
            // failed.
            uint8_t sector[512] = {};
            platform::AbsoluteDiskCall call;
            call.drive = 0;
            call.buffer = sector;
            if (platform::AbsoluteDiskRead(call) != platform::DosError::None) return 20;
            if (AccessModeOfOpenFile(real) != O_RDWR) return 21;
            // The image is already open for reading and writing at this point. The next read must
            // still succeed, but through a descriptor that is read-only, so a handle kept from
            // before cannot be used for a write.
            platform::ProtectDrives(true);
            if (platform::AbsoluteDiskRead(call) != platform::DosError::None) return 22;
            if (AccessModeOfOpenFile(real) != O_RDONLY) return 23;
            sector[0] = 'y';
            if (platform::AbsoluteDiskWrite(call) != platform::DosError::WriteProtected) return 24;
            return 0;
        },
        harness::WithDriveA(image));
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("d.img"), std::string(8 * 512, 'x'));
}

}  // namespace
