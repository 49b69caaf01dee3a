// What a sector write leaves behind: a write refused at its question or failed by the host
// leaves the target, the buffer and the dump as the target holds them (so no later write carries
// the refused change), a failed write keeps edit mode with its changes, and a write cut short by
// the host leaves the sector whole. Every image is compared byte for byte with what was confirmed.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/program.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using harness::Difference;
using harness::Outcome;
using harness::RunOptions;
using harness::Script;
using harness::TempDir;
using searchtest::CharColOf;
using searchtest::PaintedBytes;
using searchtest::Put;
using searchtest::Sectors;
using searchtest::Status;
using searchtest::StatusOf;

constexpr uint8_t CHANGED = shell::FACTORY_COLORS[6];
constexpr int LAST = 15;   // the images below have sectors 0 to 15

// The program on a target; `before` runs first in the child (faults to inject).
Outcome RunOn(const std::string& target, const Script& script, const std::function<void()>& before = {},
            const RunOptions& options = {})
{
    return harness::RunScenario(
        script,
        [&]() -> int {
            if (before) before();
            shell::RunProgram({target});
        },
        options);
}

// A 16-sector image: a boot sector that counts them, dots elsewhere, "cat" at 10 in sectors 3
// and 15.
std::string Image()
{
    std::string image = Sectors(LAST + 1, '.');
    Put(image, 0, 0, harness::BootSector(LAST + 1, 0));
    Put(image, 3, 10, "cat");
    Put(image, LAST, 10, "cat");
    return image;
}


// The choice bar's prompt: its bracketed title on row 9.
std::string ChoicePrompt(const harness::Screen& s)
{
    const std::string row = s.Row(9);
    const size_t open = row.find("[ "), close = row.find(" ]");
    if (open == std::string::npos || close == std::string::npos) return "";
    return row.substr(open + 2, close - open - 2);
}

struct Refusal {
    const char* what;
    bool drive;                         // the image as drive A:, else as a file
    const char* keys;                   // at "WRITE sector 15?"
    int faultErrno;                     // a failing write of sector 15, 0 none
};

const Refusal REFUSALS[] = {
    {"Cancel on a file", false, "c", 0},
    {"Esc on a file", false, "Esc", 0},
    {"Cancel on a drive", true, "c", 0},
    {"a drive write that fails", true, "y", EIO},
};

// One replacement accepted, its write refused, then the same sector edited and written: the
// image gets the edit and nothing of the replacement.
TEST(RefusedWrite, AReplacementWhoseWriteIsRefusedIsNeverWritten)
{
    for (const Refusal& r : REFUSALS) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        const std::string image = Image();
        const std::string path = dir.Write("T.IMG", image);
        Script script;
        script.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter").Type("15").Keys("Enter n n")
            .Snap("offer").Keys("y").Snap("question").Keys(r.keys);
        if (r.faultErrno) script.Snap("error").Keys("Space");   // the error box waits for a key
        script.Snap("refused").Keys("F3").Type("41").Keys("F4").Snap("write again").Keys("y").Snap("written").Keys("Esc y");
        const auto out = RunOn(r.drive ? "A:" : path, script,
                             [&] {
                                 if (r.faultErrno) platform::InjectFault(platform::FaultOp::Write, "A:", LAST, r.faultErrno);
                             },
                             r.drive ? harness::DriveOptions(path) : RunOptions{});
        EXPECT_EQ(ChoicePrompt(out.Snap("offer")), "Replace cat with dog?");
        EXPECT_EQ(ChoicePrompt(out.Snap("question")), "WRITE sector 15?");
        if (r.faultErrno) {
            EXPECT_NE(out.Snap("error").Row(12).find("Disk write error"), std::string::npos);
        }
        // Nothing changed, and the user sees so: the dump holds cat, still shown as found.
        const auto& refused = out.Snap("refused");
        EXPECT_EQ(refused.Text(3, CharColOf(10), 3), "cat");
        EXPECT_EQ(refused.Text(3, 7 + 20, 6), "636174");
        EXPECT_EQ(PaintedBytes(refused), (std::vector<int>{10, 11, 12}));
        EXPECT_EQ(Status(refused), StatusOf(LAST, LAST));
        EXPECT_EQ(ChoicePrompt(out.Snap("write again")), "WRITE sector 15?");
        std::string expected = image;
        Put(expected, LAST, 0, "A");
        EXPECT_EQ(Difference(dir.Read("T.IMG"), expected), "");
        EXPECT_EQ(out.exitCode, 0);
    }
}

// A global replacement whose write of the last sector fails: the run ends on that sector showing
// what the drive holds, and a later edit of it writes only the edit.
TEST(RefusedWrite, AGlobalReplacementThatFailsOnTheLastSectorLeavesItAsTheDriveHoldsIt)
{
    TempDir dir;
    const std::string image = Image();
    const std::string path = dir.Write("T.IMG", image);
    Script script;
    script.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("error").Keys("Space")
        .Snap("done").Keys("F3").Type("41").Keys("F4 y").Keys("Esc y");
    const auto out = RunOn("A:", script, [] { platform::InjectFault(platform::FaultOp::Write, "A:", LAST, EIO); },
                         harness::DriveOptions(path));
    EXPECT_NE(out.Snap("error").Row(12).find("Disk write error"), std::string::npos);
    const auto& done = out.Snap("done");
    EXPECT_EQ(Status(done), StatusOf(LAST, LAST));
    EXPECT_EQ(done.Text(3, CharColOf(10), 3), "cat");
    std::string expected = image;
    Put(expected, 3, 10, "dog");
    Put(expected, LAST, 0, "A");
    EXPECT_EQ(Difference(dir.Read("T.IMG"), expected), "");
    EXPECT_EQ(out.exitCode, 0);
}

// Edit mode after a failed write: still in edit mode with the changed bytes in their colour; F4
// again writes them, Esc throws them away.
TEST(FailedWrite, EditModeStaysWithItsChangesAfterADiskWriteError)
{
    const struct {
        const char* then;
        bool written;
    } cases[] = {{"F4 y", true}, {"Esc", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        TempDir dir;
        const std::string image = Image();
        const std::string path = dir.Write("T.IMG", image);
        Script script;
        script.Keys("PgDn PgDn PgDn").Snap("before").Keys("F3").Type("41").Keys("F4 y").Snap("error").Keys("Space").Snap("failed")
            .Keys(c.then).Snap("after").Keys("Esc y");
        const auto out = RunOn("A:", script, [] { platform::InjectFault(platform::FaultOp::Write, "A:", 3, EIO); },
                             harness::DriveOptions(path));
        EXPECT_NE(out.Snap("error").Row(12).find("Disk write error"), std::string::npos);
        const auto& failed = out.Snap("failed");
        EXPECT_EQ(failed.Text(2, 64, 6), " Edit ");
        EXPECT_EQ(failed.Text(3, 7, 2), "41");
        EXPECT_EQ(failed.Text(3, 56, 1), "A");
        for (int col : {7, 8, 56}) EXPECT_EQ(failed.Attr(3, col), CHANGED) << col;

        const auto& after = out.Snap("after");
        EXPECT_EQ(after.Text(2, 64, 6), " Read ");
        EXPECT_EQ(after.Text(3, 7, 2), c.written ? "41" : "2E");
        EXPECT_EQ(after.Attr(3, 7), out.Snap("before").Attr(3, 7));
        std::string expected = image;
        if (c.written) Put(expected, 3, 0, "A");
        EXPECT_EQ(Difference(dir.Read("T.IMG"), expected), "");
    }
}

// A write that the host cuts short (part of the sector stored, then a failure) leaves the sector
// as it was, and the failure is reported: a file's ends the program, a drive's shows its box and
// edit mode stays, so that F4 can try again and write the whole sector.
TEST(ShortWrite, ASectorCutShortIsPutBackWhole)
{
    const struct {
        const char* what;
        bool drive;
        int hostErrno;
        const char* keys;               // after Yes to the write question
        int exitCode;
        const char* errorText;          // the run-time error, or the drive's error box
        bool written;
    } cases[] = {
        {"file, disk full", false, ENOSPC, "", 101, "Runtime error 101\n", false},
        {"file, I/O error, the box answered Fail", false, EIO, "Esc", 29, "Runtime error 29\n", false},
        {"drive, I/O error", true, EIO, "Space Esc Esc y", 0, "Disk write error", false},
        {"drive, device full", true, ENOSPC, "Space Esc Esc y", 0, "Disk write error", false},
        {"drive, the write taken at the second try", true, ENOSPC, "Space F4 y Esc y", 0, "Disk write error",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string image = Image();
        const std::string path = dir.Write("T.IMG", image);
        // The first and the last byte of sector 3 change; the host stores 100 bytes and fails.
        Script script;
        script.Keys("PgDn PgDn PgDn F3").Type("41").Keys("End").Type("42").Keys("F4 y");
        script.Snap("failure");   // the drive's error box, or the file's critical-error box
        if (*c.keys) script.Keys(c.keys);
        const std::string target = c.drive ? "A:" : path;
        const auto out = RunOn(target, script,
                             [&] { platform::InjectFault(platform::FaultOp::Write, target, 3, c.hostErrno, 1, 100); },
                             c.drive ? harness::DriveOptions(path) : RunOptions{});
        EXPECT_EQ(out.exitCode, c.exitCode);
        if (c.drive) {
            EXPECT_NE(out.Snap("failure").Row(12).find(c.errorText), std::string::npos);
        } else {
            EXPECT_EQ(out.errorText, c.errorText);
        }
        std::string expected = image;
        if (c.written) {
            Put(expected, 3, 0, "A");
            Put(expected, 3, 511, "B");
        }
        EXPECT_EQ(Difference(dir.Read("T.IMG"), expected), "");
    }
}

// The fault hook's write cut short: exactly the first bytes reach the host, then the failure.
TEST(ShortWrite, TheFaultHookStoresTheFirstBytesThenFails)
{
    TempDir dir;
    const std::string path = dir.Write("T.IMG", Image());
    harness::ResetEditor({}, harness::DriveOptions(path));
    const std::string sector(512, 'N');

    platform::FileHandle h = platform::NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, platform::OpenMode::ReadWrite, h), platform::DosError::None);
    platform::InjectFault(platform::FaultOp::Write, path, 2, ENOSPC, 1, 100);
    int64_t position = 0;
    uint32_t done = 0;
    ASSERT_EQ(platform::SeekFile(h, 2 * 512, platform::SeekOrigin::Start, position), platform::DosError::None);
    EXPECT_EQ(platform::WriteFile(h, sector.data(), 512, done), platform::DosError::None);
    EXPECT_EQ(done, 100u);   // a full disk: the short count
    EXPECT_EQ(harness::ReadAt(path, 2 * 512, 512), std::string(100, 'N') + std::string(412, '.'));
    (void)platform::CloseFile(h);

    platform::DiskIoPacket packet;
    packet.firstSector = 4;
    packet.count = 1;
    packet.buffer = {reinterpret_cast<uint8_t*>(const_cast<char*>(sector.data())), sector.size()};
    platform::AbsoluteDiskCall call;
    call.drive = 0;
    call.count = 0xFFFF;
    call.packet = &packet;
    platform::InjectFault(platform::FaultOp::Write, "A:", 4, EIO, 1, 300);
    EXPECT_EQ(platform::AbsoluteDiskWrite(call), platform::DosError::DiskWriteError);
    EXPECT_EQ(harness::ReadAt(path, 4 * 512, 512), std::string(300, 'N') + std::string(212, '.'));
}

}  // namespace
