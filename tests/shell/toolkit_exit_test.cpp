// The toolkit's exit routine on every route out: windows closed with the screen put back, the
// mouse driver reset, the cursor restored, and the critical-error vector the box took back as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "errors/errors.h"
#include "harness/program.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::RunScenario;
using harness::Script;

platform::CriticalAnswer HostRoutine(const platform::CriticalErrorCall&) { return platform::CriticalAnswer::Retry; }

// Runs after the toolkit's exit (it was added before it) and leaves what it saw in row 1.
void Inspect()
{
    std::string seen;
    seen += platform::GetCriticalVector() == HostRoutine ? 'V' : 'v';
    seen += tui::mousePresent ? 'm' : 'M';
    seen += tui::topWindow == nullptr ? 'W' : 'w';
    seen += (tui::GetCursorShape() & 0x2000) == 0 && tui::GetCursorShape() == 0x0607 ? 'C' : 'c';
    int row = 0, col = 0;
    tui::GetCursorPos(row, col);
    seen += row == 25 && col == 1 ? 'P' : 'p';
    seen += tui::textAttr == 0x07 ? 'A' : 'a';
    tui::WriteText(1, 1, 0x07, seen);
}

enum class Route { Normal, RunTimeError, OutOfMemory, Break, ExitCode1 };

int Scenario(Route route)
{
    platform::SetCriticalVector(HostRoutine);
    platform::AddExitRoutine(Inspect);
    tui::InitConsole();
    tui::InitToolkit();
    errors::InstallCriticalErrorRoutine();
    tui::SetCursorShape(0x000D);
    tui::HideCursor();
    tui::WriteText(10, 30, 0x1E, "under the dialog");
    tui::OpenDialog(8, 20, 6, 40, 0x4E, 3, "Open", 0x4F, true, false);
    tui::SetTextAttr(0x4E);
    switch (route) {
    case Route::Normal: return 0;
    case Route::ExitCode1: platform::Exit(1);
    case Route::RunTimeError: platform::RunTimeError(103);
    case Route::OutOfMemory:
        platform::SetHeapLimit(1);   // no memory left for the next window
        tui::OpenDialog(2, 2, 20, 70, 0x4E, 3, "Too big", 0x4F, true, false);
        return 9;
    case Route::Break:
        std::raise(SIGTERM);
        (void)tui::GetKey();
        return 8;
    }
    return 7;
}

TEST(ToolkitExit, EveryRouteOutUndoesTheStart)
{
    const struct {
        const char* name;
        Route route;
        int exitCode;
    } cases[] = {
        {"normal end", Route::Normal, 0},
        {"exit code 1", Route::ExitCode1, 1},
        {"run-time error", Route::RunTimeError, 103},
        {"out of memory", Route::OutOfMemory, 1},
        {"Ctrl-Break", Route::Break, 255},
    };
    for (const auto& c : cases) {
        harness::RunOptions mouse;
        mouse.mouse = true;
        auto out = RunScenario(Script().Keys("a"), [&c] { return Scenario(c.route); }, mouse);
        EXPECT_EQ(out.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(out.final.Text(1, 1, 6), "VMWCPA") << c.name;
        if (c.route != Route::OutOfMemory) {
            EXPECT_EQ(out.final.Text(10, 30, 16), "under the dialog") << c.name;
        }
    }
}

// Quit in the critical-error box is one more route out: the box and the dialog under it are
// closed, the exit routine runs and the program ends with 255.
TEST(ToolkitExit, QuitInTheCriticalErrorBoxUndoesTheStartToo)
{
    harness::TempDir dir;
    const std::string file = dir.Write("x.bin", "some bytes");
    harness::RunOptions mouse;
    mouse.mouse = true;
    auto out = RunScenario(Script().Snap("box").Keys("q"), [&file]() -> int {
        platform::SetCriticalVector(HostRoutine);
        platform::AddExitRoutine(Inspect);
        tui::InitConsole();
        tui::InitToolkit();
        errors::InstallCriticalErrorRoutine();
        tui::SetCursorShape(0x000D);
        tui::HideCursor();
        tui::WriteText(10, 30, 0x1E, "under the dialog");
        tui::OpenDialog(8, 20, 6, 40, 0x4E, 3, "Open", 0x4F, true, false);
        platform::FileHandle h = platform::NO_HANDLE;
        if (platform::OpenFile(file, platform::OpenMode::Read, h) != platform::DosError::None) return 3;
        platform::InjectFault(platform::FaultOp::Read, file, -1, EIO);
        char buffer[4];
        uint32_t done = 0;
        (void)platform::ReadFile(h, buffer, 4, done);
        return 4;                       // not reached: Quit ends the program
    }, mouse);
    EXPECT_NE(out.Snap("box").Row(10).find("Select: Ignore, Retry, Quit, or ESC"), std::string::npos);
    EXPECT_EQ(out.exitCode, 255);
    EXPECT_EQ(out.final.Text(1, 1, 6), "VMWCPA");
    EXPECT_EQ(out.final.Text(10, 30, 16), "under the dialog");
}

}  // namespace
