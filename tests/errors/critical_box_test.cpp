// The Problem! box of the critical-error handler: its texts for disks, character devices and
// block devices from the extended error, its colours and geometry, the answers by key and by
// click, and the screen, cursor and hot spots of the interrupted screen as they were after it.
//
// The answer keys come after a snapshot in each script: a key scripted with no snapshot or time
// between it and the error counts as typed before the box opened, and the box throws it away.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using platform::CriticalAnswer;
using platform::CriticalErrorCall;
using platform::DosError;
using platform::FaultOp;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;

constexpr uint8_t FRAME = 0x1E, KEYS = 0x1F;   // the box's colours in these tests
constexpr int REENTERED_DOS = 90;               // the exit code when the box called DOS

// body runs in a fresh program whose toolkit has started (the handler installed), with the
// box's colours set; its result is the exit code, unless the box called a DOS service.
Outcome RunBox(const Script& script, const std::function<int()>& body, const RunOptions& options = {})
{
    return harness::RunScenario(
        script,
        [&]() -> int {
            harness::StartEditor();
            tui::InitConsole();
            tui::InitToolkit();
            errors::InstallCriticalErrorRoutine();
            errors::criticalFrameColor = FRAME;
            errors::criticalKeyColor = KEYS;
            const int result = body();
            return platform::DosCallsInsideCriticalError().count == 0 ? result : REENTERED_DOS;
        },
        options);
}

int AnswerCode(CriticalAnswer a) { return 10 + static_cast<int>(a); }   // exit codes 10 to 13

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ---- the texts, through the DOS calls that meet each error

struct HostErrorCase {
    const char* what;
    FaultOp op;
    bool printer;                       // the printer LPT1, else a file on drive A: or C:
    bool driveA;
    int hostErrno;
    const char* row9;                   // exactly as centred on the row; FILE: the file's host path
    int row9Column;                     // 0: centred on column 40
    const char* suggestion;
};

const HostErrorCase HOST_ERRORS[] = {
    {"no medium opening on A:", FaultOp::Open, false, true, ENOMEDIUM, "Disk drive not ready - Drive A:", 25,
     "Correct & Retry"},
    {"no device opening on A:", FaultOp::Open, false, true, ENXIO, "Disk drive not ready - Drive A:", 25,
     "Correct & Retry"},
    {"I/O error opening on A:", FaultOp::Open, false, true, EIO, "Read error - Drive A:", 30, "Correct & Retry"},
    {"I/O error reading a host file", FaultOp::Read, false, false, EIO, "Read error - FILE", 0, "Correct & Retry"},
    {"I/O error writing a host file", FaultOp::Write, false, false, EIO, "Write error - Printer Error? - FILE", 0,
     "Correct & Retry"},
    {"printer off line", FaultOp::Open, true, false, ENXIO, "Disk drive not ready -  Device  LPT1    ", 20,
     "Correct & Retry"},
    {"printer out of paper", FaultOp::Write, true, false, ENOSPC, "Printer out of paper -  Device  LPT1    ", 20,
     "Correct & Retry"},
    {"print command gone", FaultOp::Write, true, false, EPIPE, "Write error - Printer Error? -  Device  LPT1    ", 16,
     "Quit or ESC"},
};

// The DOS call of a case, meeting its injected fault once. 0 when the call failed (the box was
// answered Fail), 1 when it succeeded.
int MeetFault(const HostErrorCase& c, const std::string& root)
{
    const std::string file = root + "/x.bin";
    FileHandle h = NO_HANDLE;
    DosError e = DosError::None;
    if (c.printer) {
        setenv("QUIBEX_PRINTER", (root + "/printout").c_str(), 1);
        platform::InjectFault(c.op, "LPT1", -1, c.hostErrno);
        e = platform::OpenPrinter(h);
        if (e == DosError::None) {
            uint32_t done = 0;
            e = platform::WriteFile(h, "page", 4, done);
        }
    } else if (c.op == FaultOp::Open) {
        platform::InjectFault(c.op, file, -1, c.hostErrno);
        e = platform::OpenFile(c.driveA ? "A:\\X.BIN" : file, OpenMode::ReadWrite, h);
    } else {
        if (platform::OpenFile(file, OpenMode::ReadWrite, h) != DosError::None) return 2;
        platform::InjectFault(c.op, file, -1, c.hostErrno);
        char buffer[16] = {};
        uint32_t done = 0;
        e = c.op == FaultOp::Read ? platform::ReadFile(h, buffer, 16, done) : platform::WriteFile(h, buffer, 16, done);
    }
    if (h != NO_HANDLE) platform::CloseFile(h);
    return e == DosError::None ? 1 : 0;
}

TEST(CriticalBox, EachHostErrorIsNamedWithItsDriveOrDeviceAndTheSuggestedAction)
{
    for (const HostErrorCase& c : HOST_ERRORS) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("x.bin", harness::Pattern(64));
        RunOptions options;
        if (c.driveA) options.env.emplace_back("QUIBEX_DRIVE_A", dir.Path());
        const std::string root = dir.Path();
        const Outcome out = RunBox(Script().Snap("box").Keys("Esc"), [&] { return MeetFault(c, root); }, options);
        EXPECT_EQ(out.exitCode, 0);   // Fail: the call reports its error
        const Screen& box = out.Snap("box");
        std::string row9 = c.row9;
        if (const size_t at = row9.find("FILE"); at != std::string::npos) row9.replace(at, 4, root + "/x.bin");
        const int column = c.row9Column ? c.row9Column : 40 - static_cast<int>(row9.size()) / 2;
        EXPECT_EQ(box.Text(9, column, static_cast<int>(row9.size())), row9);
        // Nothing else of the text on the row: a blank or the frame on either side.
        const int after = column + static_cast<int>(row9.size());
        for (int col : {column - 1, after}) EXPECT_TRUE(box.Char(9, col) == ' ' || box.Char(9, col) == 0xB3) << col;
        EXPECT_EQ(box.Text(11, 40 - static_cast<int>(18 + std::string(c.suggestion).size()) / 2,
                           18 + static_cast<int>(std::string(c.suggestion).size())),
                  std::string("Suggested Action: ") + c.suggestion);
        EXPECT_EQ(box.Text(10, 23, 35), "Select: Ignore, Retry, Quit, or ESC");
    }
}

// ---- the texts of calls that the host never makes: DOS 2, block devices, names with a 0 byte

struct CallCase {
    const char* what;
    uint8_t dosMajor;
    uint8_t ah, al;
    uint16_t di;
    uint16_t attribute;
    const char* name;                   // 8 bytes
    bool failFirst;                     // a missing file is looked for first: extended error 2
    const char* row9;
    const char* row11;
};

const CallCase CALLS[] = {
    {"DOS 2: the critical code", 2, 0x38, 0, 0x02, 0, "        ", false, "Disk drive not ready - Drive A:",
     "Suggested Action:"},
    {"DOS 2: write protected on B:", 2, 0x39, 1, 0x00, 0, "        ", false, "Disk write protected - Drive B:",
     "Suggested Action:"},
    {"DOS 2: a block device", 2, 0xB8, 1, 0x0C, 0x0000, "\x01\0\0\0\0\0\0\0", false, "General Failure -  Disk in B:",
     "Suggested Action:"},
    {"DOS 2: a character device", 2, 0xB8, 0, 0x09, 0x8000, "PRN\0XXXX", false, "Printer out of paper -  Device  PRN",
     "Suggested Action:"},
    {"DOS 7: the extended error decides", 7, 0x38, 0, 0x02, 0, "        ", true, "File not found - Drive A:",
     "Suggested Action: User Intervention"},
};

TEST(CriticalBox, TheTextsComeFromTheCallAndUnderDos3OnFromTheExtendedError)
{
    for (const CallCase& c : CALLS) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options;
        options.version = {c.dosMajor, 0};
        const std::string missing = dir.File("missing");
        const Outcome out = RunBox(Script().Snap("box").Keys("f"),
                                   [&] {
                                       if (c.failFirst) {
                                           FileHandle h = NO_HANDLE;
                                           (void)platform::OpenFile(missing, OpenMode::Read, h);
                                       }
                                       platform::DeviceHeader device;
                                       device.attribute = c.attribute;
                                       for (int i = 0; i < 8; ++i) device.name[i] = c.name[i];
                                       CriticalErrorCall call;
                                       call.ah = c.ah;
                                       call.al = c.al;
                                       call.di = c.di;
                                       call.device = &device;
                                       return AnswerCode(errors::CriticalErrorHandler(call));
                                   },
                                   options);
        EXPECT_EQ(out.exitCode, AnswerCode(CriticalAnswer::Fail));
        const Screen& box = out.Snap("box");
        EXPECT_EQ(Trimmed(box.Row(9).substr(20, 39)), c.row9);
        EXPECT_EQ(Trimmed(box.Row(11).substr(20, 39)), c.row11);
    }
}

// A disk error of a host file (drive C:) names the file, its path cut from the front behind "..."
// when row 9 would be wider than 74; a file on a drive letter of its own keeps the drive.
TEST(CriticalBox, AHostFileIsNamedByItsPathCutFromTheFrontAndADriveKeepsItsLetter)
{
    const std::string deep = "/srv/rescue/disks-of-the-accounts-department/2026-12-31/second-try/sdb.img";
    const struct {
        const char* what;
        uint8_t drive;
        std::string file;
        std::string row9;               // the whole text of row 9 between the frame's sides
    } cases[] = {
        {"a short path", 2, "/tmp/disk.img", "Read error - /tmp/disk.img"},
        {"a path that takes the whole row", 2, deep,
         "Read error - ..." + deep.substr(deep.size() - (74 - 13 - 3))},
        {"a file on A:", 0, "/srv/a/x.img", "Read error - Drive A:"},
        {"a code page name: its CP437 bytes", 2, "/tmp/caf\xC3\xA9.img", "Read error - /tmp/caf\x82.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = RunBox(Script().Snap("box").Keys("f"), [&] {
            CriticalErrorCall call;
            call.ah = 0x3A;             // a read of the data area
            call.al = c.drive;
            call.di = 0x0B;             // read fault
            call.file = c.file;
            return AnswerCode(errors::CriticalErrorHandler(call));
        }, [] {
            RunOptions o;
            o.version = {2, 0};         // the texts of the call, no extended error
            return o;
        }());
        const Screen& box = out.Snap("box");
        const std::string row = box.Row(9);
        const size_t left = row.find('\xB3'), right = row.rfind('\xB3');
        ASSERT_NE(left, right) << row;
        EXPECT_EQ(Trimmed(row.substr(left + 1, right - left - 1)), c.row9);
        ASSERT_LE(c.row9.size(), 74u);
    }
}

// ---- the box itself

TEST(CriticalBox, TheBoxStandsOnRows8To12InItsColoursWithABlinkingTitle)
{
    const Outcome out = RunBox(Script().Snap("box").Keys("Esc"), [] {
        CriticalErrorCall call;
        call.ah = 0x38;
        call.di = 0x02;
        return AnswerCode(errors::CriticalErrorHandler(call));
    }, [] {
        RunOptions o;
        o.version = {2, 0};
        return o;
    }());
    const Screen& box = out.Snap("box");
    // The single frame from column 20 to 60.
    EXPECT_EQ(box.Char(8, 20), 0xDA);
    EXPECT_EQ(box.Char(8, 60), 0xBF);
    EXPECT_EQ(box.Char(12, 20), 0xC0);
    EXPECT_EQ(box.Char(12, 60), 0xD9);
    EXPECT_EQ(box.Char(10, 20), 0xB3);
    EXPECT_EQ(box.Char(10, 60), 0xB3);
    EXPECT_EQ(box.Attr(8, 20), FRAME);
    // The title "[ Problem! ]" centred on the top edge, its words blinking in the key colour.
    const size_t title = box.Row(8).find("[ Problem! ]");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(box.Attr(8, static_cast<int>(title) + 1), FRAME);
    EXPECT_EQ(box.Attr(8, static_cast<int>(title) + 3), KEYS | 0x80);
    // Row 9 in the frame colour; on row 10 the letters I, R, Q and ESC in the key colour.
    EXPECT_EQ(box.Attr(9, 25), FRAME);
    const std::string row10 = "Select: Ignore, Retry, Quit, or ESC";
    for (int i = 0; i < static_cast<int>(row10.size()); ++i) {
        const int col = 23 + i;
        const bool key = col == 31 || col == 39 || col == 46 || (col >= 55 && col <= 57);
        EXPECT_EQ(box.Attr(10, col), key ? KEYS : FRAME) << col;
    }
    // The cursor waits after ESC, at row 10, column 59.
    EXPECT_EQ(box.cursorRow, 9);
    EXPECT_EQ(box.cursorCol, 58);
}

TEST(CriticalBox, ARow9TooWideForTheBoxWidensItsFrameAroundIt)
{
    TempDir dir;
    const std::string root = dir.Path();
    const Outcome out = RunBox(Script().Snap("box").Keys("Esc"), [&] { return MeetFault(HOST_ERRORS[7], root); });
    const Screen& box = out.Snap("box");
    // "Write error - Printer Error? -  Device  LPT1    " is 48 wide: columns 16 to 63, the frame
    // just outside it.
    EXPECT_EQ(box.Text(9, 16, 4), "Writ");
    EXPECT_EQ(box.Char(8, 15), 0xDA);
    EXPECT_EQ(box.Char(8, 64), 0xBF);
    EXPECT_EQ(box.Char(9, 15), 0xB3);
    EXPECT_EQ(box.Char(9, 64), 0xB3);
    EXPECT_EQ(box.Char(12, 15), 0xC0);
    EXPECT_EQ(box.Char(12, 64), 0xD9);
    EXPECT_EQ(box.Text(10, 23, 35), "Select: Ignore, Retry, Quit, or ESC");
}

// ---- the answers

struct KeyAnswer {
    const char* keys;                   // typed while the box asks
    CriticalAnswer answer;
};

const KeyAnswer KEY_ANSWERS[] = {
    {"i", CriticalAnswer::Ignore},     {"I", CriticalAnswer::Ignore},
    {"r", CriticalAnswer::Retry},      {"R", CriticalAnswer::Retry},
    {"q", CriticalAnswer::Terminate},  {"Q", CriticalAnswer::Terminate},
    {"f", CriticalAnswer::Fail},       {"F", CriticalAnswer::Fail},
    {"Esc", CriticalAnswer::Fail},
    // Keys that answer nothing are passed over, extended keys included.
    {"PgUp Ins Alt-F2 Enter Space x 1 Tab i", CriticalAnswer::Ignore},
    {"F1 Home Del Ctrl-R Alt-I Alt-R q", CriticalAnswer::Terminate},
};

int AskOnce()
{
    CriticalErrorCall call;
    call.ah = 0x38;
    call.di = 0x02;
    return AnswerCode(errors::CriticalErrorHandler(call));
}

TEST(CriticalBox, TheKeysIRQFAndEscAnswerAndEveryOtherKeyIsPassedOver)
{
    for (const KeyAnswer& k : KEY_ANSWERS) {
        SCOPED_TRACE(k.keys);
        const Outcome out = RunBox(Script().Snap("box").Keys(k.keys), AskOnce);
        EXPECT_EQ(out.exitCode, AnswerCode(k.answer));
        EXPECT_FALSE(out.scriptExhausted);
    }
}

struct ClickAnswer {
    const char* what;
    int row, col;
    CriticalAnswer answer;              // after the clicks that answer nothing, Esc fails
};

const ClickAnswer CLICKS[] = {
    {"Ignore, first letter", 10, 31, CriticalAnswer::Ignore},
    {"Ignore, last letter", 10, 36, CriticalAnswer::Ignore},
    {"Retry", 10, 39, CriticalAnswer::Retry},
    {"Retry, last letter", 10, 43, CriticalAnswer::Retry},
    {"Quit", 10, 46, CriticalAnswer::Terminate},
    {"Quit, last letter", 10, 49, CriticalAnswer::Terminate},
    {"ESC", 10, 55, CriticalAnswer::Fail},
    {"ESC, last letter", 10, 57, CriticalAnswer::Fail},
};

TEST(CriticalBox, AClickOnALabelAnswersAndAClickBesideOneIsPassedOver)
{
    for (const ClickAnswer& c : CLICKS) {
        SCOPED_TRACE(c.what);
        // Beside the labels, on the frame, the title and outside the box first: nothing.
        Script script;
        script.Snap("box");
        for (const auto& [row, col] : std::vector<std::pair<int, int>>{
                 {10, 30}, {10, 37}, {10, 44}, {10, 50}, {10, 54}, {10, 58}, {9, 40}, {11, 40}, {8, 40}, {1, 1}, {25, 5}})
            script.Click(row, col);
        script.Click(c.row, c.col);
        harness::RunOptions mouse;
        mouse.mouse = true;
        const Outcome withMouse = RunBox(script, AskOnce, mouse);
        EXPECT_EQ(withMouse.exitCode, AnswerCode(c.answer));
        EXPECT_FALSE(withMouse.scriptExhausted);
    }
}

// Keys typed before the box opened, and a button held down when it opened, are no answer.
TEST(CriticalBox, KeysTypedAheadAndAHeldButtonNeverAnswerTheBox)
{
    // "r" arrives before the error; the box throws it away and waits for its own answer.
    const Outcome typed = RunBox(Script().Keys("r").Snap("box").Keys("Esc"), [] {
        platform::Tick();   // the key reaches the program before the error
        return AskOnce();
    });
    EXPECT_EQ(typed.exitCode, AnswerCode(CriticalAnswer::Fail));

    // A button pressed on what becomes the Retry label, held while the box opens, let go there.
    harness::RunOptions mouse;
    mouse.mouse = true;
    const Outcome held = RunBox(Script().Press(10, 40).Release(10, 40).Snap("box").Keys("i"), [] {
        platform::WaitForInput(-1);   // the press reaches the program before the error
        return tui::mouseButtons != 0 ? AskOnce() : 3;
    }, mouse);
    EXPECT_EQ(held.exitCode, AnswerCode(CriticalAnswer::Ignore));

    // A key typed while that button stays down answers; the button's place does not.
    const Outcome stuck = RunBox(Script().Press(10, 40).Snap("box").Keys("q"), [] {
        platform::WaitForInput(-1);
        return tui::mouseButtons != 0 ? AskOnce() : 3;
    }, mouse);
    EXPECT_EQ(stuck.exitCode, AnswerCode(CriticalAnswer::Terminate));
    EXPECT_FALSE(stuck.scriptExhausted);
}

// ---- the interrupted screen

struct Interrupted {
    CriticalAnswer answer;
    const char* keys;
    bool cursorHidden;
};

TEST(CriticalBox, AfterTheBoxTheScreenCursorAndHotSpotsAreAsTheyWere)
{
    const Interrupted cases[] = {
        {CriticalAnswer::Ignore, "i", true},  {CriticalAnswer::Retry, "r", true}, {CriticalAnswer::Fail, "Esc", true},
        {CriticalAnswer::Fail, "f", false},   {CriticalAnswer::Retry, "r", false},
    };
    harness::RunOptions mouse;
    mouse.mouse = true;
    for (const Interrupted& c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome out = RunBox(Script().Snap("box").Keys(c.keys), [&] {
            // A screen of letters in many colours, a dialog open on it, its hot spots and cursor.
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col)
                    tui::WriteText(row, col, static_cast<uint8_t>(row * 7 + col), std::string(1, static_cast<char>('A' + (row + col) % 26)));
            tui::OpenDialog(5, 10, 12, 50, 0x4E, 2, "Open", 0x4F, true, false);
            tui::ClearHotSpots();
            tui::AddHotSpot(6, 11, 6, 20, 'X', false);
            tui::AddHotSpot(15, 30, 16, 40, 'Y', true);
            tui::waitForRelease = false;
            tui::lastClickButtons = 2;
            tui::SetCursorShape(c.cursorHidden ? 0x2607 : 0x0607);
            tui::SetCursorPos(7, 33);
            tui::SetTextAttr(0x4E);
            std::vector<uint8_t> before(platform::VideoMemory(), platform::VideoMemory() + platform::VIDEO_BYTES);
            const auto spots = tui::hotSpots;
            const int count = tui::hotSpotCount;
            const tui::TextWindow window = tui::textWindow;
            tui::SavedWindow* const top = tui::topWindow;

            const int answer = AskOnce();
            int row = 0, col = 0;
            tui::GetCursorPos(row, col);
            bool same = std::equal(before.begin(), before.end(), platform::VideoMemory());
            same = same && row == 7 && col == 33 && tui::GetCursorShape() == (c.cursorHidden ? 0x2607 : 0x0607);
            same = same && tui::hotSpotCount == count && tui::waitForRelease == false && tui::lastClickButtons == 2;
            for (size_t i = 0; i < spots.size(); ++i)
                same = same && spots[i].firstCell == tui::hotSpots[i].firstCell &&
                       spots[i].lastCell == tui::hotSpots[i].lastCell && spots[i].keyCode == tui::hotSpots[i].keyCode &&
                       spots[i].waitRelease == tui::hotSpots[i].waitRelease;
            same = same && tui::textWindow.top == window.top && tui::textWindow.left == window.left &&
                   tui::textWindow.bottom == window.bottom && tui::textWindow.right == window.right;
            same = same && tui::textAttr == 0x4E && tui::topWindow == top;
            return same ? answer : 5;
        }, mouse);
        EXPECT_EQ(out.exitCode, AnswerCode(c.answer));
        // The box stood over the open dialog.
        EXPECT_EQ(out.Snap("box").Text(10, 23, 35), "Select: Ignore, Retry, Quit, or ESC");
        EXPECT_EQ(out.Snap("box").Char(5, 10), 0xC9);
    }
}

// ---- the DOS that the box may use

CriticalAnswer AskingForTheTime(const CriticalErrorCall&)
{
    (void)platform::GetTime();
    (void)platform::GetExtendedError();
    return CriticalAnswer::Fail;
}

TEST(CriticalBox, ARoutineThatCallsDosInsideTheErrorIsCounted)
{
    harness::ResetHeadless();
    TempDir dir;
    const std::string file = dir.Write("x.bin", "abc");
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(file, OpenMode::Read, h), DosError::None);
    platform::SetCriticalVector(AskingForTheTime);
    platform::InjectFault(FaultOp::Read, file, -1, EIO);
    char buffer[3];
    uint32_t done = 0;
    EXPECT_NE(platform::ReadFile(h, buffer, 3, done), DosError::None);
    const platform::ReentrantCalls calls = platform::DosCallsInsideCriticalError();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.last, "GetTime");
    platform::CloseFile(h);
    harness::ResetHeadless();
    EXPECT_EQ(platform::DosCallsInsideCriticalError().count, 0);
}

}  // namespace
