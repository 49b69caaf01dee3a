// Keyboard and mouse input: key codes, hot spots, clicks, held buttons and the timed pause.
#include <gtest/gtest.h>

#include <vector>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::ResetHeadless;
using harness::Script;
using tui::KeyCode;

// The headless platform must be reset with the mouse switched on before MouseInit looks for one.
// The hot spots and waitForRelease are toolkit globals that outlast a test, and these tests have
// no fixture, so they are set here each time.
void StartMouse(const Script& script)
{
    harness::RunOptions options;
    options.mouse = true;
    ResetHeadless(script, options);
    tui::mousePresent = tui::MouseInit(tui::MOUSE_EVENT_MASK);
    tui::ClearHotSpots();
    tui::waitForRelease = true;
}

TEST(Keys, BiosWordsBecomeKeyCodes)
{
    // Keys with an ASCII character give that character, and Ctrl with a letter gives its place in
    // the alphabet (Ctrl-R is 18). The others give 256 plus the scan code: F1 has 3Bh, so 256 + 59
    // = 315.
    const struct {
        const char* name;
        KeyCode code;
    } cases[] = {
        {"F1", 315},       {"F10", 324},      {"Shift-F1", 340}, {"Shift-F8", 347}, {"Ctrl-F1", 350},
        {"Alt-F1", 360},   {"Alt-F7", 366},   {"Home", 327},     {"End", 335},      {"PgUp", 329},
        {"PgDn", 337},     {"Up", 328},       {"Down", 336},     {"Left", 331},     {"Right", 333},
        {"Ins", 338},      {"Del", 339},      {"Enter", 13},     {"Esc", 27},       {"Tab", 9},
        {"Shift-Tab", 271}, {"Backspace", 8}, {"Ctrl-R", 18},    {"Ctrl-Z", 26},    {"Alt-X", 256 + 0x2D},
        {"a", 'a'},
    };
    // The whole table is queued first and then read back in the same order, so a key that gave two
    // codes or none would shift all results after it.
    Script s;
    for (const auto& c : cases) s.Keys(c.name);
    ResetHeadless(s);
    for (const auto& c : cases) EXPECT_EQ(tui::GetKey(), c.code) << c.name;
}

TEST(Keys, WithoutAMouseWaitKeyOrClickIsGetKey)
{
    // The run options are left at their defaults, without a mouse, so MouseInit reports none and
    // ShowMouse must leave the pointer off.
    ResetHeadless(Script().Keys("F3"));
    tui::mousePresent = tui::MouseInit(tui::MOUSE_EVENT_MASK);
    EXPECT_FALSE(tui::mousePresent);
    tui::ShowMouse();
    EXPECT_FALSE(tui::pointerShown);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::F3);
}

TEST(Mouse, EventRoutineRecordsCellAndButtons)
{
    StartMouse(Script().Press(3, 80).Release(3, 80));
    // The position holds these out-of-range values until the first event arrives.
    EXPECT_EQ(tui::mouseRow, 255);
    EXPECT_EQ(tui::mouseCellOffset, 0xFFFF);
    EXPECT_EQ(tui::WaitKeyOrClick(), -1);
    // The script counts rows and columns from 1, the toolkit's variables from 0. The offset has
    // two bytes for each cell: (2 * 80 + 79) * 2 = 478.
    EXPECT_EQ(tui::mouseRow, 2);
    EXPECT_EQ(tui::mouseColumn, 79);
    EXPECT_EQ(tui::mouseCellOffset, (2 * 80 + 79) * 2);
    // Still set after the release, so a caller can ask which button it was once the wait has
    // returned.
    EXPECT_EQ(tui::lastClickButtons, 1);
    EXPECT_FALSE(tui::pointerShown);   // shown only while waiting
}

TEST(Mouse, AClickOnNoHotSpotGivesMinusTheButtons)
{
    // The buttons are bits, 1 and 2, so 3 is both together. The negative result cannot be mistaken
    // for a key code.
    StartMouse(Script().Click(10, 10, 1).Click(10, 10, 2).Click(10, 10, 3));
    for (int buttons : {1, 2, 3}) {
        EXPECT_EQ(tui::WaitKeyOrClick(), -buttons);
        EXPECT_EQ(tui::lastClickButtons, buttons);
    }
}

TEST(HotSpots, FirstMatchWinsAndEntriesAreTrueRectangles)
{
    // (5,10)-(6,20) and an overlapping (5,15)-(5,30); a click at (6,5) lies between the two
    // offsets of the first entry but outside its rectangle.
    StartMouse(Script().Click(5, 16).Click(5, 25).Click(6, 5).Click(6, 20));
    tui::AddHotSpot(5, 10, 6, 20, 1001, true);
    tui::AddHotSpot(5, 15, 5, 30, 1002, true);
    EXPECT_EQ(tui::WaitKeyOrClick(), 1001);
    EXPECT_EQ(tui::WaitKeyOrClick(), 1002);
    EXPECT_EQ(tui::WaitKeyOrClick(), -1);
    EXPECT_EQ(tui::WaitKeyOrClick(), 1001);   // bottom-right corner is inside
}

TEST(HotSpots, TheTwentySixthEntryIsIgnored)
{
    // One click on the last entry that fits and one on the entry too many: the table holds 25, and
    // a further AddHotSpot is dropped without any sign to the caller.
    StartMouse(Script().Click(1, 25).Click(2, 1));
    for (int i = 1; i <= 25; ++i) tui::AddHotSpot(1, i, 1, i, 2000 + i, true);
    tui::AddHotSpot(2, 1, 2, 1, 9999, true);
    EXPECT_EQ(tui::hotSpotCount, 25);
    EXPECT_EQ(tui::WaitKeyOrClick(), 2025);
    EXPECT_EQ(tui::WaitKeyOrClick(), -1);
}

TEST(HotSpots, ClearedTableMatchesNothing)
{
    // Button 2 gives -2, which also differs from the cleared entry's code 27.
    StartMouse(Script().Click(1, 1, 2));
    tui::AddHotSpot(1, 1, 1, 1, 27, true);
    tui::ClearHotSpots();
    EXPECT_EQ(tui::WaitKeyOrClick(), -2);
}

TEST(Mouse, AHeldButtonOnARepeatingHotSpotRepeatsAsAHeldKeyDoes)
{
    // Held for 700 ms: the first code at once, the first repeat after 400 ms, then one every
    // 60 ms until the release.
    StartMouse(Script().Press(3, 80).Advance(700).Release(3, 80));
    // The last argument false makes the spot repeat while the button is held; with true it gives
    // its code once, after the release.
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, false);
    tui::AddHotSpot(24, 80, 24, 80, tui::key::DOWN, false);
    std::vector<int64_t> times;
    // The loop ends with the first result that is not UP, which comes once the button is up. The
    // repeat due at 700 ms coincides with the release and is not given.
    for (KeyCode k = tui::WaitKeyOrClick(); k == tui::key::UP; k = tui::WaitKeyOrClick())
        times.push_back(platform::headless::VirtualTimeMs());
    EXPECT_EQ(times, (std::vector<int64_t>{0, 400, 460, 520, 580, 640}));
}

TEST(Mouse, AShortClickOnARepeatingHotSpotGivesOneCode)
{
    // Released after 100 ms, well before the first repeat is due.
    StartMouse(Script().Press(3, 80).Advance(100).Release(3, 80).Advance(1000).Keys("x"));
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, false);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::UP);
    // A repeating spot answers on the press itself, without waiting for the release at 100 ms.
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 0);
    EXPECT_EQ(tui::WaitKeyOrClick(), 'x');
}

TEST(Mouse, AKeyDuringTheRepeatDelayBeatsTheRepeat)
{
    StartMouse(Script().Press(3, 80).Advance(200).Keys("PgDn").Advance(100).Release(3, 80));
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, false);
    // The first code comes at 0 ms and the repeat would be due at 400 ms; the key at 200 ms gets
    // in before it.
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::UP);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::PGDN);
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 200);
}

TEST(Mouse, APressWhoseReleaseNeverArrivesLetsEveryKeyThrough)
{
    // The pointer left the window with the button down: no release comes, ever.
    StartMouse(Script().Press(3, 80).Advance(100).Keys("PgDn").Advance(100).Keys("PgUp"));
    // This spot waits for the release, so the wait must look at the keyboard too, or the program
    // would hang here for good.
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, true);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::PGDN);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::PGUP);
    EXPECT_EQ(tui::mouseButtons, 1);
}

TEST(Mouse, WithWaitForReleaseOneClickGivesOneCode)
{
    StartMouse(Script().Press(3, 80).Advance(500).Release(3, 80));
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, true);
    // The code comes only after the release at 500 ms, so the next call finds no button down and
    // cannot report the same click again.
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::UP);
    EXPECT_EQ(tui::mouseButtons, 0);
    EXPECT_GE(platform::headless::VirtualTimeMs(), 500);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::ESC);   // the script has ended
}

TEST(Mouse, AKeyPressedWhileTheButtonIsHeldBeatsTheClick)
{
    // The key comes at 100 ms and the release at 200 ms, so the wait for the release ends with the
    // key instead of the spot's code.
    StartMouse(Script().Press(3, 80).Advance(100).Keys("F7").Advance(100).Release(3, 80));
    tui::AddHotSpot(3, 80, 3, 80, tui::key::UP, true);
    EXPECT_EQ(tui::WaitKeyOrClick(), tui::key::F7);
}

TEST(Pause, EndsEarlyOnAKeyWhichIsConsumed)
{
    ResetHeadless(Script().Advance(1200).Keys("x y"));
    tui::PauseForKey(3);
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 1200);
    EXPECT_EQ(tui::GetKey(), 'y');   // x ended the pause and is gone
}

TEST(Pause, AKeyTypedBeforeItBeganIsSwallowedAndThePauseRunsItsTime)
{
    // The typed-ahead "x" is discarded at the start, and "y" comes long after the three seconds,
    // so neither can shorten the pause.
    ResetHeadless(Script().Keys("x").Advance(10000).Keys("y"));
    tui::PauseForKey(3);
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 3000);
    EXPECT_EQ(tui::GetKey(), 'y');
}

// For a caller that tests for keys itself: the key that ends the pause, or one typed before it,
// stays in the buffer.
TEST(Pause, WithPauseLeavesKeyTheKeyThatEndsItStaysForTheCaller)
{
    for (const bool typedAhead : {false, true}) {
        SCOPED_TRACE(typedAhead ? "typed before" : "typed during");
        ResetHeadless(typedAhead ? Script().Keys("x") : Script().Advance(1200).Keys("x"));
        // A global that stays set until it is changed, so it goes back to false directly after the
        // call; later pauses would otherwise leave their key behind.
        tui::pauseLeavesKey = true;
        tui::PauseForKey(3);
        tui::pauseLeavesKey = false;
        EXPECT_EQ(platform::headless::VirtualTimeMs(), typedAhead ? 0 : 1200);
        EXPECT_EQ(tui::GetKey(), 'x');
    }
}

TEST(Pause, WholeSecondsFromAClockInTheMiddleOfASecond)
{
    ResetHeadless(Script().Advance(700).Keys("a").Advance(60000).Keys("b"));
    tui::GetKey();   // now at 0.7 s
    // The pause counts changes of the clock's second, not elapsed time: begun within second 0, it
    // ends at second 2 after only 1.3 s.
    tui::PauseForKey(2);
    // From 0.7 s the pause ends when the clock reaches second 2: between 1 and 2 seconds.
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 2000);
}

TEST(Pause, AMouseButtonEndsItAndIsLeftForTheNextCall)
{
    harness::RunOptions options;
    options.mouse = true;
    ResetHeadless(Script().Advance(500).Press(10, 10).Release(10, 10), options);
    tui::mousePresent = tui::MouseInit(tui::MOUSE_EVENT_MASK);
    tui::ClearHotSpots();
    tui::PauseForKey(5);
    EXPECT_EQ(platform::headless::VirtualTimeMs(), 500);
    // The pause returns on the press and leaves the button state alone, so the following wait
    // still reports this click as -1.
    EXPECT_EQ(tui::mouseButtons, 1);
    EXPECT_EQ(tui::WaitKeyOrClick(), -1);
}

TEST(Mouse, ShutdownResetsTheDriverOnce)
{
    StartMouse(Script());
    EXPECT_TRUE(tui::mousePresent);
    tui::MouseShutdown();
    EXPECT_FALSE(tui::mousePresent);
    // The first call clears mousePresent, after which showing the pointer has no effect.
    tui::MouseShutdown();   // a second call does nothing
    tui::ShowMouse();
    EXPECT_FALSE(tui::pointerShown);
}

}  // namespace
