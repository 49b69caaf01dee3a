// Writing the current sector back: the question, byte-exact writes, refusals and errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "harness/program.h"
#include "harness/require.h"
#include "edit/edit.h"
#include "sector/sector.h"
#include "shell/shell.h"
#include "view/view.h"

namespace {

using harness::RunScenario;
using harness::Script;
using harness::TempDir;

// Opens the target, goes to a sector, changes its first byte and writes it.
int WriteFirstByte(const std::string& target, int sector, bool hex, uint8_t value)
{
    shell::StartEditor({target});
    shell::editor.hexValues = hex;
    shell::editor.currentSector = sector;
    // The sector number must be set before this read and the byte changed after it: the write
    // sends back the whole buffer, so the buffer has to hold this sector's own bytes apart from
    // the changed one.
    view::ReadCurrentSector();
    shell::editor.sectorBuffer[0] = value;
    edit::WriteCurrentSector();
    // The exit code carries the flag out of the scenario: 10 when the sector was written, 11 when
    // the write was cancelled, refused or failed.
    return shell::editor.sectorWritten ? 10 : 11;
}

// The number follows the hexValues setting: sector 7 is shown in decimal without padding, sector
// 26 as eight hex digits, 0000001A. The two runs also answer with a small and a capital y, and
// both must count as yes.
TEST(WriteSector, TheQuestionNamesTheSectorWithoutBlanks)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(40 * 512));
    auto decimal = RunScenario(Script().Snap("q").Keys("y"), [&] { return WriteFirstByte(file, 7, false, 0xAA); });
    EXPECT_NE(decimal.Snap("q").Row(9).find("[ WRITE sector 7? ]"), std::string::npos);
    EXPECT_EQ(decimal.exitCode, 10);
    auto hex = RunScenario(Script().Snap("q").Keys("Y"), [&] { return WriteFirstByte(file, 26, true, 0xBB); });
    EXPECT_NE(hex.Snap("q").Row(9).find("[ WRITE sector 0000001A? ]"), std::string::npos);
    const std::string after = dir.Read("T.BIN");
    // The cast is needed because char may be signed: 0xAA would then read back as -86 and never
    // equal 170.
    EXPECT_EQ(static_cast<uint8_t>(after[7 * 512]), 0xAA);
    EXPECT_EQ(static_cast<uint8_t>(after[26 * 512]), 0xBB);
    EXPECT_EQ(after.size(), 40u * 512);
}

TEST(WriteSector, CancelLeavesTheTargetAndTheFlagAlone)
{
    TempDir dir;
    const std::string content = harness::Pattern(2048);
    const std::string file = dir.Write("T.BIN", content);
    // Both answers use the same file, which works because a cancelled write leaves its content as
    // it was.
    for (const char* answer : {"c", "Esc"}) {
        auto out = RunScenario(Script().Keys(answer).Keys("Enter"), [&] { return WriteFirstByte(file, 1, false, 0); });
        EXPECT_EQ(out.exitCode, 11) << answer;
        EXPECT_EQ(dir.Read("T.BIN"), content) << answer;
    }
}

// An empty file has no sector: a write of it asks nothing and writes nothing.
TEST(WriteSector, AnEmptyFileIsNeitherAskedAboutNorWritten)
{
    TempDir dir;
    const std::string file = dir.Write("EMPTY.BIN", "");
    // No keys: a question would wait for an answer that never comes, and the run would end there.
    auto out = RunScenario(Script(), [&] { return WriteFirstByte(file, 0, false, 0xAA); });
    EXPECT_EQ(out.exitCode, 11);
    // The buffer's first byte was set to 0xAA all the same, so a file that is still empty shows
    // that the write itself held back.
    EXPECT_EQ(dir.Read("EMPTY.BIN"), "");
}

TEST(WriteSector, ShortLastSectorsAreWrittenByteExact)
{
    // With 1000 bytes, sector 1 holds only 488, and with 513 a single one. Sizes 1024 and 512 end
    // exactly on a sector boundary, and 100 is a file shorter than its only sector.
    const struct {
        size_t size;
        int sector;
    } cases[] = {{1000, 1}, {1024, 1}, {513, 1}, {512, 0}, {100, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string content = harness::Pattern(c.size);
        const std::string file = dir.Write("T.BIN", content);
        auto out = RunScenario(Script().Keys("y"), [&] { return WriteFirstByte(file, c.sector, false, 0xEE); });
        EXPECT_EQ(out.exitCode, 10) << c.size;
        // Comparing the whole file also checks its length: a last sector padded to 512 bytes would
        // turn 1000 bytes into 1024 and fail here.
        std::string expected = content;
        expected[static_cast<size_t>(c.sector) * 512] = static_cast<char>(0xEE);
        EXPECT_EQ(dir.Read("T.BIN"), expected) << c.size;
    }
}

TEST(WriteSector, WithoutConfirmationItWritesAtOnce)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(1024));
    auto out = RunScenario(Script(), [&] {
        shell::StartEditor({file});
        shell::editor.confirmWrites = false;
        // No sector is chosen or read here, so the test relies on StartEditor leaving sector 0
        // current, and byte 5 of the buffer lands at offset 5 of the file.
        shell::editor.sectorBuffer[5] = 0x5A;
        edit::WriteCurrentSector();
        return shell::editor.sectorWritten ? 0 : 1;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("T.BIN")[5], 0x5A);
}

TEST(WriteSector, AReadOnlyFileRefusesEveryWriteWithTheAccessError)
{
    TempDir dir;
    const std::string content = harness::Pattern(1024);
    const std::string file = dir.Write("RO.BIN", content);
    chmod(file.c_str(), 0444);
    auto out = RunScenario(Script().Advance(3000).Keys("y").Snap("refused"), [&] {
        // Root may open anything for writing: the refusal is then injected as the host's own.
        if (access(file.c_str(), W_OK) == 0) platform::InjectFault(platform::FaultOp::Open, file, -1, EACCES);
        return WriteFirstByte(file, 0, false, 0x99);
    });
    EXPECT_NE(out.Snap("refused").Row(12).find("Access denied"), std::string::npos);
    EXPECT_EQ(out.exitCode, 11);
    EXPECT_EQ(dir.Read("RO.BIN"), content);
}

TEST(WriteSector, AFailedDriveWriteShowsTheErrorBoxAndKeepsTheBuffer)
{
    TempDir dir;
    const std::string image = harness::MakeFloppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    const std::string before = dir.Read("floppy.img");
    auto out = RunScenario(Script().Keys("y").Snap("error"),
                           [&] {
                               platform::InjectFault(platform::FaultOp::Write, "A:", 3, EIO);
                               const int r = WriteFirstByte("A:", 3, false, 0x77);
                               // A lost edit gives 12, so the expected 11 proves two things at
                               // once: the buffer still holds 0x77 and the sector does not count
                               // as written.
                               return shell::editor.sectorBuffer[0] == 0x77 ? r : 12;
                           },
                           harness::WithDriveA(image));
    EXPECT_NE(out.Snap("error").Row(12).find("Disk write error"), std::string::npos);
    EXPECT_EQ(out.exitCode, 11);   // a failed write has not written the sector
    EXPECT_EQ(dir.Read("floppy.img"), before);
}

TEST(WriteSector, ADriveSectorIsWritten)
{
    TempDir dir;
    const std::string image = harness::MakeFloppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    auto out = RunScenario(Script().Keys("y"), [&] { return WriteFirstByte("A:", 2879, false, 0x42); },
                           harness::WithDriveA(image));
    EXPECT_EQ(out.exitCode, 10);
    // Sector 2879 starts at byte 1474048 and is the last one on a disk of 2880 sectors, the usual
    // 1.44 MB layout. The value 0x42 is below 0x80, so it compares correctly without a cast.
    EXPECT_EQ(dir.Read("floppy.img")[2879 * 512], 0x42);
}

}  // namespace
