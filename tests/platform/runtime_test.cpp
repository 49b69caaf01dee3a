// The exit chain, the Ctrl-Break route, the heap limit and the headless runner itself.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::RunScenario;
using harness::Script;

// Exit routines leave their mark in the top row, in the order they ran.
std::string ran;
// Adds to the string and draws all of it again from the top left cell, so the screen keeps the
// order of the calls. A scenario's program runs in a child process: its changes to the string are
// lost with it, and the captured final screen is what carries them to the test.
void Mark(char c)
{
    ran += c;
    tui::WriteText(1, 1, 0x07, ran);
}
void MarkFirst() { Mark('1'); }
void MarkSecond() { Mark('2'); }

TEST(ExitChain, RoutinesRunOnceLastAddedFirstThenTheMessageFollowsTheRestore)
{
    // The body ends in a call instead of a return, so its int result is spelled out; it would
    // otherwise be deduced as void.
    auto out = RunScenario(Script(), []() -> int {
        platform::AddExitRoutine(MarkFirst);
        platform::AddExitRoutine(MarkSecond);
        platform::SetExitMessage("Quibex Error: Out of Memory - 25 needed, 0 available.");
        platform::WaitForInput(0);   // enters full-screen mode
        platform::Exit(1);
    });
    EXPECT_EQ(out.exitCode, 1);
    // The routine added second ran first. The blank third cell shows that neither ran again.
    EXPECT_EQ(out.final.Text(1, 1, 3), "21 ");
    EXPECT_TRUE(out.fullScreenEntered);
    EXPECT_TRUE(out.restored);
    EXPECT_EQ(out.errorText, "Quibex Error: Out of Memory - 25 needed, 0 available.\n");
}

TEST(ExitChain, ARunTimeErrorEndsWithItsCodeAndAOneLineMessage)
{
    auto out = RunScenario(Script(), []() -> int {
        platform::AddExitRoutine(MarkFirst);
        platform::RunTimeError(101);
    });
    EXPECT_EQ(out.exitCode, 101);
    EXPECT_EQ(out.final.Text(1, 1, 1), "1");
    EXPECT_EQ(out.errorText, "Runtime error 101\n");
}

TEST(ExitChain, ReturningFromTheProgramRunsTheChainWithItsCode)
{
    auto out = RunScenario(Script(), [] {
        platform::AddExitRoutine(MarkFirst);
        return 0;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.final.Text(1, 1, 1), "1");
    EXPECT_FALSE(out.fullScreenEntered);   // nothing waited, nothing drawn on the terminal
}

TEST(ExitChain, ABreakSignalEndsTheProgramWithCode255AtItsNextWait)
{
    // One scenario for each signal, since each ends its child. The signal is raised before the
    // wait, and the program goes on until ReadKey.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        auto out = RunScenario(Script().Keys("a"), [signal] {
            platform::AddExitRoutine(MarkFirst);
            std::raise(signal);
            (void)platform::ReadKey();
            // Reached only if the wait handed over the scripted "a"; the exit code would then be
            // 7, not 255.
            return 7;
        });
        EXPECT_EQ(out.exitCode, 255) << signal;
        EXPECT_EQ(out.final.Text(1, 1, 1), "1") << signal;
    }
}

TEST(Heap, ALimitBoundsTheLargestFreeBlock)
{
    harness::RunOptions options;
    options.heapLimit = 1000;
    // Runs in the test's own process, so the limit lasts until the next reset.
    harness::ResetHeadless({}, options);
    EXPECT_EQ(platform::LargestFreeBlock(), 1000u);
    void* a = platform::HeapAlloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(platform::LargestFreeBlock(), 400u);
    // 1000 less 600 leaves 400, so 401 is one byte too many and must give null without changing
    // the count.
    EXPECT_EQ(platform::HeapAlloc(401), nullptr);
    // The size is passed again and must match the allocation for the full 1000 to come back.
    platform::HeapFree(a, 600);
    EXPECT_EQ(platform::LargestFreeBlock(), 1000u);
    // Takes the limit away again for the tests that follow in this process.
    harness::ResetHeadless();
    EXPECT_GT(platform::LargestFreeBlock(), 1000u);
}

TEST(Headless, SnapshotsAreTakenWhenTheProgramWaitsAndTimeCostsNothing)
{
    const auto started = std::chrono::steady_clock::now();
    // The first GetKey takes the "x". The 20000 ms and the "y" go into the pause, so the last
    // GetKey finds only a snapshot left in the script, and the return of 3 is not reached.
    auto out = RunScenario(Script().Snap("before").Keys("x").Advance(20000).Keys("y").Snap("after"), [] {
        tui::WriteText(5, 5, 0x1E, "waiting");
        const tui::KeyCode first = tui::GetKey();
        tui::WriteText(5, 5, 0x1E, std::string("got ") + static_cast<char>(first));
        tui::PauseForKey(20);
        tui::WriteText(6, 5, 0x1E, "paused");
        (void)tui::GetKey();
        return 3;
    });
    // Real time, against 20 seconds on the scenario's own clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(out.exitCode, 199);   // the script ran out while the program waited
    EXPECT_TRUE(out.scriptExhausted);
    EXPECT_EQ(out.Snap("before").Text(5, 5, 7), "waiting");
    EXPECT_EQ(out.Snap("after").Text(6, 5, 6), "paused");
    EXPECT_EQ(out.Snap("after").timeMs, 20000);
}

TEST(Headless, TonesAreRecordedAndTakeTheirTime)
{
    auto out = RunScenario(Script(), [] {
        platform::Tone(975, 190);
        platform::Tone(1500, 100);
        return 0;
    });
    EXPECT_EQ(out.tones, (std::vector<platform::headless::Tone>{{975, 190}, {1500, 100}}));
    // 190 and 100 ms: the tones play one after the other.
    EXPECT_EQ(out.timeMs, 290);
}

TEST(Headless, AKeyCanArriveInTheMiddleOfWork)
{
    auto out = RunScenario(Script().AfterPolls(1000).Keys("q"), [] {
        int polls = 0;
        while (!platform::KeyWaiting()) ++polls;
        // One poll either way is allowed, so the test does not fix whether the poll that finds the
        // key is counted.
        return polls >= 999 && polls <= 1001 ? 0 : 1;
    });
    EXPECT_EQ(out.exitCode, 0);
}

TEST(Headless, QuietKeyTestsCountAsManySingleTests)
{
    auto out = RunScenario(Script().AfterPolls(1000).Keys("q"), [] {
        // Asks for 5000 tests but must stop at about 1000, where the key arrives.
        const int64_t quiet = platform::QuietKeyTests(5000);
        const bool waiting = platform::KeyWaiting();
        // The key is seen but not taken: it still waits, so a further call counts no quiet test at
        // all.
        return quiet >= 999 && quiet <= 1001 && waiting && platform::QuietKeyTests(10) == 0 ? 0 : 1;
    });
    EXPECT_EQ(out.exitCode, 0);
    // With no key to come the whole number asked for is returned.
    auto none = RunScenario(Script(), [] { return platform::QuietKeyTests(300) == 300 ? 0 : 1; });
    EXPECT_EQ(none.exitCode, 0);
}

TEST(Headless, AChildThatCrashesIsReportedBySignal)
{
    harness::RunOptions options;
    options.expectSignal = SIGABRT;
    auto out = RunScenario(Script(), []() -> int { std::abort(); }, options);
    EXPECT_EQ(out.signal, SIGABRT);
}

TEST(Ports, TheBorderRegisterKeepsItsValue)
{
    // The reset puts the register back to 0, whatever an earlier test left there.
    harness::ResetHeadless();
    EXPECT_EQ(platform::PortIn(0x3D9), 0);
    platform::PortOut(0x3D9, 0x01);
    EXPECT_EQ(platform::PortIn(0x3D9), 0x01);
    // Bits 0 and 3 must both be set; the mask leaves the other bits free.
    EXPECT_EQ(platform::PortIn(0x3DA) & 0x09, 0x09);
}

}  // namespace
