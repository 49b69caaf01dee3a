// Whole sectors read in blocks, as the search, the range save and the printout read them: how
// many a block holds at the end of a file and of a drive, the bytes against the file itself, a
// failing read that neither asks nor pauses nor draws, the sectors that failed named one by one,
// the view of a file, and the buffer's page boundary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"

namespace {

using platform::DosError;
using platform::DosVersion;
using shell::editor;

constexpr DosVersion DOS3{3, 30};

// Bytes that tell their sector: byte i of sector n is (n * 7 + i) mod 256, and byte 0 of each
// sector is n mod 256 (no two of the first 256 sectors alike).
std::string SectorPattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 512 == 0 ? i / 512 : (i / 512 * 7 + i % 512));
    return s;
}

std::string Text(const uint8_t* bytes, size_t count) { return std::string(reinterpret_cast<const char*>(bytes), count); }

int criticalCalls = 0;
platform::CriticalAnswer CountingRoutine(const platform::CriticalErrorCall&)
{
    ++criticalCalls;
    return platform::CriticalAnswer::Fail;
}

class WholeSectorsOfAFile : public ::testing::Test {
protected:
    void SetUp() override { harness::ResetEditor(); }
    void TearDown() override { platform::ClearFaults(); }

    void Open(size_t size)
    {
        image = SectorPattern(size);
        path = dir.Write("t" + std::to_string(++opened) + ".bin", image);
        ASSERT_EQ(harness::OpenFileTarget(path), DosError::None);
    }

    harness::TempDir dir;
    std::string image, path;
    int opened = 0;
};

// A block never holds a file's short last sector nor anything past the end.
TEST_F(WholeSectorsOfAFile, ABlockEndsAtTheLastWholeSector)
{
    const struct {
        size_t size;
        int64_t lastWhole;
        int32_t first, count, sectors;
    } cases[] = {
        {0, -1, 0, 4, 0},        {100, -1, 0, 4, 0},     {512, 0, 0, 4, 1},      {1000, 0, 0, 4, 1},
        {1536, 2, 0, 8, 3},      {1536, 2, 1, 1, 1},     {1536, 2, 2, 8, 1},     {1536, 2, 3, 8, 0},
        {5 * 512 + 7, 4, 1, 3, 3}, {5 * 512 + 7, 4, 0, 0, 0}, {5 * 512 + 7, 4, -1, 3, 0},
        {40000 * 512, 39999, 7, 20000, 20000},   // more than one host call's worth
    };
    for (const auto& c : cases) {
        Open(c.size);
        EXPECT_EQ(sector::LastWholeSector(sector::target), c.lastWhole) << c.size;
        sector::SectorBlock block(std::max(c.count, 1));
        std::memset(block.Bytes(), 0xEE, static_cast<size_t>(block.Capacity()) * 512);
        const sector::WholeSectors read = sector::ReadWholeSectors(sector::target, c.first, c.count, block.Bytes());
        EXPECT_EQ(read.error, DosError::None) << c.size << " from " << c.first;
        ASSERT_EQ(read.sectors, c.sectors) << c.size << " from " << c.first;
        if (c.sectors > 0) {
            EXPECT_EQ(Text(block.Bytes(), static_cast<size_t>(c.sectors) * 512),
                      image.substr(static_cast<size_t>(c.first) * 512, static_cast<size_t>(c.sectors) * 512))
                << c.size << " from " << c.first;
        }
        if (c.sectors < block.Capacity()) {   // nothing written past the sectors read
            EXPECT_EQ(block.SectorBytes(c.sectors)[0], 0xEE) << c.size << " from " << c.first;
        }
    }
}

// A file that became shorter since it was opened gives the whole sectors it still has.
TEST_F(WholeSectorsOfAFile, AFileCutShortGivesWhatItStillHas)
{
    Open(10 * 512);
    ASSERT_EQ(truncate(path.c_str(), 6 * 512 + 100), 0);
    sector::SectorBlock block(10);
    const sector::WholeSectors read = sector::ReadWholeSectors(sector::target, 2, 8, block.Bytes());
    EXPECT_EQ(read.error, DosError::None);
    EXPECT_EQ(read.sectors, 4);
    EXPECT_EQ(Text(block.Bytes(), 4 * 512), image.substr(2 * 512, 4 * 512));
}

// A failing read returns its code: the critical-error routine is not asked (and is the one
// installed afterwards), nothing is drawn, no key is waited for.
TEST_F(WholeSectorsOfAFile, AFailingReadNeitherAsksNorPausesNorDraws)
{
    Open(16 * 512);
    criticalCalls = 0;
    platform::SetCriticalVector(CountingRoutine);
    const std::vector<uint8_t> screen(platform::VideoMemory(), platform::VideoMemory() + platform::VIDEO_BYTES);
    platform::InjectFault(platform::FaultOp::Read, path, 4, EIO);
    sector::SectorBlock block(8);
    const sector::WholeSectors read = sector::ReadWholeSectors(sector::target, 4, 8, block.Bytes());
    EXPECT_NE(read.error, DosError::None);
    EXPECT_EQ(read.sectors, 0);
    EXPECT_EQ(criticalCalls, 0);
    EXPECT_EQ(platform::GetCriticalVector(), CountingRoutine);
    EXPECT_EQ(std::vector<uint8_t>(platform::VideoMemory(), platform::VideoMemory() + platform::VIDEO_BYTES), screen);
    // The next read, with the fault used up, gets the sectors.
    EXPECT_EQ(sector::ReadWholeSectors(sector::target, 4, 8, block.Bytes()).sectors, 8);
    EXPECT_EQ(Text(block.Bytes(), 8 * 512), image.substr(4 * 512, 8 * 512));
}

// Past failures: the block read again sector by sector, each failing one zeros and named.
TEST_F(WholeSectorsOfAFile, TheSectorsThatFailAreNamedAndTheOthersRead)
{
    Open(12 * 512 + 30);
    platform::InjectFault(platform::FaultOp::Read, path, 2, EIO, 2);   // the block's read, then its own
    platform::InjectFault(platform::FaultOp::Read, path, 5, EIO, 1);
    sector::SectorBlock block(20);
    std::memset(block.Bytes(), 0xEE, 20 * 512);
    std::vector<shell::SectorNumber> failed;
    const sector::WholeSectors read = sector::ReadWholeSectorsPastFailures(sector::target, 2, 20, block.Bytes(), failed);
    EXPECT_NE(read.error, DosError::None);
    EXPECT_EQ(read.sectors, 10);   // 2 to 11: sector 12 is short
    EXPECT_EQ(failed, (std::vector<shell::SectorNumber>{2, 5}));
    std::string expected = image.substr(2 * 512, 10 * 512);
    for (const int s : {2, 5}) std::fill_n(expected.begin() + (s - 2) * 512, 512, '\0');
    EXPECT_EQ(Text(block.Bytes(), 10 * 512), expected);
    EXPECT_EQ(block.SectorBytes(10)[0], 0xEE);

    failed.clear();   // without a failure it is a plain read
    EXPECT_EQ(sector::ReadWholeSectorsPastFailures(sector::target, 0, 3, block.Bytes(), failed).error, DosError::None);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(Text(block.Bytes(), 3 * 512), image.substr(0, 3 * 512));
}

TEST_F(WholeSectorsOfAFile, AViewShowsTheFileInPlace)
{
    Open(64 * 512 + 1);
    platform::FileView view;
    const uint8_t* bytes = nullptr;
    const sector::WholeSectors seen = sector::ViewWholeSectors(sector::target, 3, 100, view, bytes);
    ASSERT_EQ(seen.error, DosError::None);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(seen.sectors, 61);
    std::string copy(61 * 512, '\0');
    ASSERT_TRUE(platform::CopyViewed(view, bytes, 61 * 512, reinterpret_cast<uint8_t*>(copy.data())));
    EXPECT_EQ(copy, image.substr(3 * 512, 61 * 512));
}

TEST(SectorBlock, StartsOnAPageBoundary)
{
    for (const int32_t sectors : {1, 7, 8, 1024}) {
        sector::SectorBlock block(sectors);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Bytes()) % 4096, 0u) << sectors;
        EXPECT_EQ(block.Capacity(), sectors);
        std::memset(block.Bytes(), 1, static_cast<size_t>(sectors) * 512);   // all of it is there
    }
}

// Drives: every sector is whole; a bad sector is named; 16-bit sector numbers read no blocks.
TEST(WholeSectorsOfADrive, ReadsBlocksAndNamesTheBadSectors)
{
    harness::TempDir dir;
    const std::string image = SectorPattern(40 * 512);
    const std::string path = dir.Write("a.img", image);
    harness::ResetEditor({}, harness::DriveOptions(path));
    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
    EXPECT_EQ(sector::LastWholeSector(sector::target), 39);
    sector::SectorBlock block(16);
    sector::WholeSectors read = sector::ReadWholeSectors(sector::target, 30, 16, block.Bytes());
    EXPECT_EQ(read.error, DosError::None);
    ASSERT_EQ(read.sectors, 10);
    EXPECT_EQ(Text(block.Bytes(), 10 * 512), image.substr(30 * 512, 10 * 512));

    platform::InjectFault(platform::FaultOp::Read, "A:", 7, EIO, 3);
    EXPECT_NE(sector::ReadWholeSectors(sector::target, 0, 16, block.Bytes()).error, DosError::None);
    std::vector<shell::SectorNumber> failed;
    platform::InjectFault(platform::FaultOp::Read, "A:", 9, EIO, 2);
    read = sector::ReadWholeSectorsPastFailures(sector::target, 4, 8, block.Bytes(), failed);
    EXPECT_EQ(read.sectors, 8);
    EXPECT_EQ(failed, (std::vector<shell::SectorNumber>{7, 9}));
    std::string expected = image.substr(4 * 512, 8 * 512);
    for (const int s : {7, 9}) std::fill_n(expected.begin() + (s - 4) * 512, 512, '\0');
    EXPECT_EQ(Text(block.Bytes(), 8 * 512), expected);
    platform::ClearFaults();

    harness::ResetEditor({}, harness::DriveOptions(path, DOS3));
    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
    failed.clear();
    read = sector::ReadWholeSectorsPastFailures(sector::target, 0, 4, block.Bytes(), failed);
    EXPECT_EQ(read.error, DosError::InvalidFunction);
    EXPECT_EQ(read.sectors, 0);
    EXPECT_TRUE(failed.empty());
}

}  // namespace
