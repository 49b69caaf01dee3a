// The record of the sectors that could not be read: a sector enters it when a read of it fails
// (a block read past its failures, the sector shown), leaves it when it is read again, and the
// record starts empty with each target.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "view/view.h"

namespace {

using Sectors = std::set<shell::SectorNumber>;

TEST(UnreadableSectors, FailedReadsEnterTheRecordAndReadsAgainTakeThemOut)
{
    harness::TempDir dir;
    const std::string path = dir.Write("a.img", harness::BootSector(40, 0) + std::string(39 * 512, 'x'));
    harness::ResetEditor({}, harness::DriveOptions(path));
    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
    EXPECT_EQ(sector::UnreadableSectors(), Sectors{});

    for (const int bad : {7, 9, 30}) platform::InjectFault(platform::FaultOp::Read, "A:", bad, EIO, 1000);
    sector::SectorBlock block(16);
    std::vector<shell::SectorNumber> failed;
    (void)sector::ReadWholeSectorsPastFailures(sector::target, 4, 8, block.Bytes(), failed);
    EXPECT_EQ(sector::UnreadableSectors(), (Sectors{7, 9}));
    shell::editor.currentSector = 30;   // the sector shown
    view::ReadCurrentSector();
    EXPECT_EQ(sector::UnreadableSectors(), (Sectors{7, 9, 30}));
    EXPECT_TRUE(sector::IsUnreadable(30));
    EXPECT_FALSE(sector::IsUnreadable(8));

    platform::ClearFaults();            // healed: each read that succeeds takes its sectors out
    EXPECT_EQ(sector::ReadWholeSectors(sector::target, 8, 2, block.Bytes()).sectors, 2);
    EXPECT_EQ(sector::UnreadableSectors(), (Sectors{7, 30}));
    view::ReadCurrentSector();
    EXPECT_EQ(sector::UnreadableSectors(), Sectors{7});

    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);   // the target opened again starts clean
    EXPECT_EQ(sector::UnreadableSectors(), Sectors{});
}

}  // namespace
