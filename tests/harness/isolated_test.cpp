// The harness itself: a run starts from the start values of every layer whatever the tests
// before it left behind, a snapshot that was never taken fails the test, and so does a child
// that died of a signal nobody expected.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "edit/edit.h"
#include "errors/errors.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"
#include "tui/tui.h"

namespace {

using harness::Script;

// What a test may leave behind in the test process: a window, the mouse, hot spots, search
// texts, a moved editor, changed preferences and colours, a pending fault.
void LeaveEverythingChanged(const std::string& file)
{
    harness::ResetEditor();
    tui::PushWindow(5, 10, 4, 20);
    tui::mousePresent = true;
    tui::mouseRow = 3;
    tui::AddHotSpot(1, 1, 1, 1, 27, true);
    tui::textAttr = 0x4F;
    tui::baseScreenState.textAttr = 0x4F;
    edit::search.searchPattern = "left over";
    edit::search.keyAborts = false;
    shell::editor.currentSector = 77;
    shell::configBlock.hexValues = 1;
    errors::criticalFrameColor = 0x11;
    platform::InjectFault(platform::FaultOp::Open, file, -1, EIO);
}

// 0 when every layer is at its start values; else the number of the first that is not.
int FirstLeftOver(const std::string& file)
{
    if (tui::topWindow != nullptr) return 1;
    if (tui::mousePresent || tui::mouseRow != 255 || tui::hotSpotCount != 0) return 2;
    if (tui::textAttr != 0x07 || tui::baseScreenState.textAttr != 0x07) return 3;
    if (!edit::search.searchPattern.empty() || !edit::search.keyAborts) return 4;
    if (shell::editor.currentSector != 0 || shell::configBlock.hexValues != 0) return 5;
    if (errors::criticalFrameColor != 0x0E) return 6;
    platform::FileHandle h = platform::NO_HANDLE;
    if (platform::OpenFile(file, platform::OpenMode::Read, h) != platform::DosError::None) return 7;
    platform::CloseFile(h);
    return 0;
}

TEST(Isolation, AChildStartsFromTheStartValuesOfEveryLayer)
{
    harness::TempDir dir;
    const std::string file = dir.Write("f.bin", "x");
    LeaveEverythingChanged(file);
    const auto out = harness::RunScenario(Script(), [file] { return FirstLeftOver(file); });
    EXPECT_EQ(out.exitCode, 0);
    harness::ResetHeadless();
}

TEST(Isolation, TheInProcessResetCoversEveryLayerToo)
{
    harness::TempDir dir;
    const std::string file = dir.Write("f.bin", "x");
    LeaveEverythingChanged(file);
    harness::ResetHeadless();
    EXPECT_EQ(FirstLeftOver(file), 0);
}

TEST(Isolation, ASnapshotNeverTakenFailsTheTest)
{
    // The program ends before it waits, so the snapshot is never taken.
    const auto out = harness::RunScenario(Script().Snap("never"), [] { return 0; });
    EXPECT_NONFATAL_FAILURE((void)out.Snap("never"), "no snapshot named 'never'");
    EXPECT_NONFATAL_FAILURE((void)out.Snap("other"), "no snapshot named 'other'");
}

TEST(Isolation, AChildKilledByASignalFailsTheTestUnlessExpected)
{
    EXPECT_NONFATAL_FAILURE(harness::RunScenario(Script(), []() -> int { std::abort(); }),
                            "died of signal");
    harness::RunOptions options;
    options.expectSignal = SIGABRT;
    EXPECT_NONFATAL_FAILURE(harness::RunScenario(Script(), [] { return 0; }, options),
                            "expected to die of signal");
}

}  // namespace
