// Reading sectors of a file target: the last sector and its length, the blank tail of a short
// sector, the empty file, the navigation moves and their bounds, the status line and its bar,
// and the end of the program when the file cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using harness::Pattern;
using platform::DosError;
using platform::headless::Capture;
using shell::ColorRole;
using shell::editor;

constexpr char HEX[] = "0123456789ABCDEF";

// What the dump shows of byte i of the sector: its two digits and its character cell.
std::string DumpCells(const platform::headless::Screen& s, int i)
{
    return s.Text(3 + i / 24, 7 + 2 * (i % 24), 2) + static_cast<char>(s.Char(3 + i / 24, 56 + i % 24));
}

std::string Expected(uint8_t b)
{
    return std::string{HEX[b >> 4], HEX[b & 15], static_cast<char>(view::DumpChar(b))};
}

// A file whose bytes tell their sector: byte i of sector n is (n * 7 + i) mod 256.
std::string SectorPattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i / 512 * 7 + i % 512) & 0xFF);
    return s;
}

class FileTarget : public ::testing::Test {
protected:
    void SetUp() override { harness::ResetEditor(); }

    void Open(size_t size)
    {
        path = dir.Write("target.bin", SectorPattern(size));
        ASSERT_EQ(harness::OpenFileTarget(path), DosError::None);
        harness::ShowDump();
    }

    // The dump shows exactly the sector's valid bytes and blanks after them.
    void ExpectDumpOf(int32_t sector, int valid)
    {
        const auto s = Capture();
        for (int i = 0; i < 528; ++i) {
            const std::string want =
                i < valid ? Expected(static_cast<uint8_t>((sector * 7 + i) & 0xFF)) : std::string(3, ' ');
            ASSERT_EQ(DumpCells(s, i), want) << "sector " << sector << " byte " << i;
        }
    }

    harness::TempDir dir;
    std::string path;
};

TEST_F(FileTarget, LastSectorAndTheLengthOfTheLastSectorFollowTheFileSize)
{
    const struct {
        size_t size;
        int32_t lastSector;
        bool lastSectorFull;
        int16_t lastBytes;   // bytesInSector of the last sector
    } cases[] = {
        {512, 0, true, 512}, {513, 1, false, 1},    {1000, 1, false, 488}, {1024, 1, true, 512},
        {1025, 2, false, 1}, {100, 0, false, 100}, {1, 0, false, 1},      {5000, 9, false, 392},
    };
    for (const auto& c : cases) {
        harness::ResetEditor();
        Open(c.size);
        EXPECT_EQ(sector::target.lastSector, c.lastSector) << c.size;
        EXPECT_EQ(sector::target.lastSectorFull, c.lastSectorFull) << c.size;
        EXPECT_EQ(editor.currentSector, 0);
        EXPECT_EQ(editor.bytesInSector, c.lastSector == 0 ? c.lastBytes : 512) << c.size;
        EXPECT_TRUE(editor.lastReadOk);
        view::GoLastSector();
        EXPECT_EQ(editor.currentSector, c.lastSector) << c.size;
        EXPECT_EQ(editor.bytesInSector, c.lastBytes) << c.size;
        ExpectDumpOf(c.lastSector, c.lastBytes);
        // The buffer beyond the valid bytes is zero, whatever the sector before held.
        for (int i = c.lastBytes; i < 512; ++i) ASSERT_EQ(editor.sectorBuffer[i], 0) << c.size << " " << i;
        if (c.lastSector > 0) {
            view::GoPreviousSector();
            EXPECT_EQ(editor.bytesInSector, 512) << c.size;
            ExpectDumpOf(c.lastSector - 1, 512);
        }
    }
}

TEST_F(FileTarget, AShortLastSectorIsBlankAfterItsBytesInBothAreas)
{
    Open(1000);
    view::GoNextSector();
    const auto s = Capture();
    // 488 bytes: rows 3 to 22 are full, row 23 holds bytes 480 to 487, row 24 nothing.
    EXPECT_EQ(s.Text(23, 7 + 16, 32), std::string(32, ' '));
    EXPECT_EQ(s.Text(23, 56 + 8, 16), std::string(16, ' '));
    EXPECT_NE(s.Text(23, 7, 16), std::string(16, ' '));
    EXPECT_EQ(s.Text(24, 7, 73), std::string(73, ' '));
    EXPECT_EQ(s.Text(2, 70, 5), "(EOF)");
}

TEST_F(FileTarget, AnEmptyFileIsOneEmptySectorThatNoMoveLeaves)
{
    Open(0);
    EXPECT_EQ(sector::target.lastSector, -1);
    EXPECT_TRUE(sector::target.lastSectorFull);   // size mod 512 is 0; there is no sector it could shorten
    EXPECT_EQ(editor.currentSector, 0);
    EXPECT_EQ(editor.bytesInSector, 0);
    EXPECT_TRUE(editor.lastReadOk);
    auto s = Capture();
    for (int row = 3; row <= 24; ++row) EXPECT_EQ(s.Text(row, 7, 73), std::string(73, ' ')) << row;
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:        0 of        0");
    EXPECT_EQ(s.Text(2, 70, 5), "(TOF)");
    EXPECT_EQ(s.Char(3, 80), ' ');   // no scroll bar
    for (auto move : {view::GoLastSector, view::GoNextSector, view::GoPreviousSector, view::GoFirstSector}) {
        move();
        EXPECT_EQ(editor.currentSector, 0);
        EXPECT_EQ(editor.bytesInSector, 0);
    }
    EXPECT_EQ(editor.shownLastSector, -1);
}

TEST(EmptyFile, NothingIsReadFromIt)
{
    // Any read of the file would end the program with a run-time error.
    harness::TempDir dir;
    const std::string path = dir.Write("empty.bin", "");
    auto out = harness::RunScenario(harness::Script(), [&] {
        harness::StartEditor();
        if (harness::OpenFileTarget(path) != DosError::None) return 90;
        platform::InjectFault(platform::FaultOp::Read, path, -1, EACCES, 100);
        view::ReadCurrentSector();
        view::GoLastSector();
        view::GoNextSector();
        view::DrawDump();
        return editor.currentSector == 0 && editor.bytesInSector == 0 ? 0 : 91;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.errorText, "");
}

// A move at its bound reads and redraws nothing: marks on the status line and in the dump stay.
TEST_F(FileTarget, MovesChangeTheSectorWithinItsBoundsOnly)
{
    Open(5 * 512 + 10);   // sectors 0 to 5
    const struct {
        const char* what;
        void (*move)();
        int32_t from, to;
    } cases[] = {
        {"PgDn", view::GoNextSector, 0, 1},       {"PgDn on the last", view::GoNextSector, 5, 5},
        {"PgUp", view::GoPreviousSector, 3, 2},   {"PgUp on sector 0", view::GoPreviousSector, 0, 0},
        {"Home", view::GoFirstSector, 4, 0},      {"Home on sector 0", view::GoFirstSector, 0, 0},
        {"End", view::GoLastSector, 1, 5},        {"End on the last", view::GoLastSector, 5, 5},
    };
    for (const auto& c : cases) {
        editor.currentSector = c.from;
        view::ReadCurrentSector();
        view::DrawDump();
        tui::WriteText(2, 27, 0x07, "#");
        tui::WriteText(3, 7, 0x07, "#");
        c.move();
        EXPECT_EQ(editor.currentSector, c.to) << c.what;
        const auto s = Capture();
        if (c.from == c.to) {
            EXPECT_EQ(s.Char(2, 27), '#') << c.what;
            EXPECT_EQ(s.Char(3, 7), '#') << c.what;
        } else {
            EXPECT_EQ(s.Text(2, 27, 8), "Sector: ") << c.what;
            EXPECT_EQ(DumpCells(s, 0), Expected(static_cast<uint8_t>(c.to * 7))) << c.what;
            EXPECT_EQ(editor.bytesInSector, c.to == 5 ? 10 : 512) << c.what;
        }
    }
}

// Paging redraws the dump, and the record colours go on from where the last drawing left them.
TEST_F(FileTarget, PagingCarriesTheRecordColoursOn)
{
    Open(4 * 512);
    editor.recordHighlight = true;
    editor.recordLength = 1024;   // a record starts on every other sector
    editor.recordParity = false;
    const uint8_t odd = harness::RoleAttr(ColorRole::HeadingOddBytes);
    const uint8_t even = harness::RoleAttr(ColorRole::EvenBytesMainWindow);
    view::DrawDump();             // sector 0: a start at byte 0
    EXPECT_EQ(Capture().Attr(3, 9), odd);
    const uint8_t expected[] = {odd, even, even, odd};   // sectors 1, 2, 3, then 2 again
    int step = 0;
    for (auto move : {view::GoNextSector, view::GoNextSector, view::GoNextSector, view::GoPreviousSector}) {
        move();
        EXPECT_EQ(Capture().Attr(3, 9), expected[step]) << "step " << step;   // byte 1's digits
        EXPECT_EQ(Capture().Attr(3, 57), expected[step]) << "step " << step;  // and its character
        ++step;
    }
}

TEST_F(FileTarget, StatusLineShowsBothNumbersInTheirColoursAndColumns)
{
    Open(40 * 512);
    for (int i = 0; i < 26; ++i) view::GoNextSector();
    const uint8_t words = harness::RoleAttr(ColorRole::SectorDialog);
    const uint8_t numbers = harness::RoleAttr(ColorRole::FilenameDisplay);
    const std::vector<uint8_t> attrs = [&] {
        std::vector<uint8_t> a(8, words);
        a.insert(a.end(), 8, numbers);
        a.insert(a.end(), 4, words);
        a.insert(a.end(), 8, numbers);
        return a;
    }();
    for (bool hex : {false, true}) {
        editor.hexValues = hex;
        view::DrawSectorStatus();
        const auto s = Capture();
        EXPECT_EQ(s.Text(2, 27, 28), hex ? "Sector: 0000001A of 00000027" : "Sector:       26 of       39");
        EXPECT_EQ(harness::Attrs(s, 2, 27, 28), attrs);
        EXPECT_EQ(s.Text(2, 64, 6), " Read ");
        EXPECT_EQ(s.Attr(2, 64), numbers);
        EXPECT_EQ(s.Text(2, 70, 5), "     ");
    }
    EXPECT_EQ(editor.shownSector, 26);
    EXPECT_EQ(editor.shownLastSector, 39);
}

TEST_F(FileTarget, ScrollBarShowsThePositionAndOnlyForMoreThanOneSector)
{
    Open(1001 * 512);   // sectors 0 to 1000
    const struct {
        int32_t sector;
        int row;
    } cases[] = {{0, 4}, {1000, 23}, {500, 13}, {999, 22}};
    for (const auto& c : cases) {
        editor.currentSector = c.sector;
        view::ReadCurrentSector();
        const auto s = Capture();
        EXPECT_EQ(s.Char(3, 80), 0x1E);
        EXPECT_EQ(s.Char(24, 80), 0x1F);
        for (int row = 4; row <= 23; ++row)
            EXPECT_EQ(s.Char(row, 80), row == c.row ? 0x04 : 0xB0) << c.sector << " row " << row;
        EXPECT_EQ(s.Attr(10, 80), 0x70);
    }

    harness::ResetEditor();
    tui::FillBox(2, 80, 23, 1, 0x1F, '|');
    Open(512);   // one sector
    const auto s = Capture();
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(s.Char(row, 80), '|') << row;
    EXPECT_EQ(s.Text(2, 70, 5), "(TOF)");
}

TEST(FileErrors, AFailedReadOfTheTargetEndsTheProgramWithItsCode)
{
    harness::TempDir dir;
    const std::string path = dir.Write("t.bin", Pattern(2048));
    auto out = harness::RunScenario(harness::Script(), [&] {
        harness::StartEditor();
        if (harness::OpenFileTarget(path) != DosError::None) return 90;
        platform::InjectFault(platform::FaultOp::Read, path, -1, EACCES);
        view::GoNextSector();
        return 91;
    });
    EXPECT_EQ(out.exitCode, 5);
    EXPECT_EQ(out.errorText, "Runtime error 5\n");
}

// More than 2^31 sectors: the first 2^31 are shown, all of them full, and nothing wraps.
TEST(LargeTargets, AFileOfMoreThan2To31SectorsIsReadToItsLastShortSector)
{
    harness::TempDir dir;
    const std::string path = dir.File("huge.bin");
    const int64_t lastOffset = (int64_t{INT32_MAX} + 2) * 512;
    harness::MakeSparseFile(path, lastOffset + 488);
    harness::WriteAt(path, lastOffset, "LAST");
    harness::ResetEditor();
    ASSERT_EQ(harness::OpenFileTarget(path), DosError::None);
    EXPECT_EQ(sector::target.lastSector, int64_t{0x80000001});
    EXPECT_FALSE(sector::target.lastSectorFull);
    view::GoLastSector();
    EXPECT_EQ(editor.currentSector, int64_t{0x80000001});
    EXPECT_EQ(editor.bytesInSector, 488);
    EXPECT_EQ(std::string(editor.sectorBuffer.begin(), editor.sectorBuffer.begin() + 4), "LAST");
    view::GoNextSector();
    EXPECT_EQ(editor.currentSector, int64_t{0x80000001});
    editor.hexValues = true;
    view::DrawSectorStatus();
    EXPECT_EQ(Capture().Text(2, 27, 28), "Sector: 80000001 of 80000001");
    EXPECT_EQ(Capture().Char(23, 80), 0x04);
}

TEST(LargeTargets, AFileOfExactly2To31SectorsIsAllShown)
{
    harness::TempDir dir;
    const std::string path = dir.File("edge.bin");
    harness::MakeSparseFile(path, (int64_t{INT32_MAX} + 1) * 512);
    harness::ResetEditor();
    ASSERT_EQ(harness::OpenFileTarget(path), DosError::None);
    EXPECT_EQ(sector::target.lastSector, INT32_MAX);
    EXPECT_TRUE(sector::target.lastSectorFull);
    harness::MakeSparseFile(path, (int64_t{INT32_MAX} + 2) * 512);
    harness::ResetEditor();
    ASSERT_EQ(harness::OpenFileTarget(path), DosError::None);
    EXPECT_EQ(sector::target.lastSector, int64_t{INT32_MAX} + 1);
}

}  // namespace
