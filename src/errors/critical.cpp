// The critical-error handler: a hardware error met inside a DOS call (a drive not ready, a
// printer off line, a sector that cannot be read) is named in a box over the program's screen,
// and the user answers Ignore, Retry, Quit or Fail. DOS is not re-entrant here: the handler asks
// DOS for the extended error and for nothing else; the box goes straight to video memory, the
// keys come from the BIOS, the saved rows from the program's own heap.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "tui/tui.h"

namespace errors {

uint8_t criticalFrameColor = 0x0E;
uint8_t criticalKeyColor = 0x0F;

namespace {

constexpr size_t CRITICAL_TEXT_MAX = 50;   // the error, the location and the suggestion
constexpr uint8_t AH_NOT_A_DISK = 0x80;     // AH bit 7: look at the device header
constexpr uint16_t CHARACTER_DEVICE = 0x8000;
constexpr uint8_t BLINK = 0x80;
constexpr int CRITICAL_CODE_TO_DOS_ERROR = 19;
constexpr uint8_t HOST_FILES_DRIVE = 2;     // C:, the host's own files   // critical code 0 reads as DOS error 19

platform::CriticalErrorRoutine savedCriticalVector = nullptr;   // the routine before the box

void RestoreCriticalVector() { platform::SetCriticalVector(savedCriticalVector); }

// The suggestion for each suggested action of the extended error; other actions have none.
constexpr std::array<std::string_view, 8> SUGGESTIONS = {
    "",
    "Correct & Retry",
    "Wait & Retry",
    "User Intervention",
    "Quit or ESC",
    "Immediate Exit",
    "Ignore or ESC",
    "Correct & Retry",
};


struct CriticalTexts {
    std::string error;
    std::string location;
    std::string suggestion;
    bool file = false;                  // the location is a host file's path, cut to fit row 9
};

std::string Clip(std::string text)
{
    if (text.size() > CRITICAL_TEXT_MAX) text.resize(CRITICAL_TEXT_MAX);
    return text;
}

// A character device's name: its 8-byte field in order, up to the first 0 byte.
std::string DeviceName(const platform::DeviceHeader& device)
{
    std::string name;
    for (char c : device.name) {
        if (c == '\0') break;
        name += c;
    }
    return name;
}

CriticalTexts DescribeError(const platform::CriticalErrorCall& call)
{
    CriticalTexts t;
    const std::string drive = std::string(1, static_cast<char>(call.al + 0x41)) + ":";
    t.error = ErrorText((call.di & 0xFF) + CRITICAL_CODE_TO_DOS_ERROR);
    if (!(call.ah & AH_NOT_A_DISK) && call.al == HOST_FILES_DRIVE && !call.file.empty()) {
        // A host file is named: "Drive C:" would tell the user nothing about which file it is.
        // A drive letter of its own (an image, a directory) is named as the drive.
        t.location = platform::HostNameToCp437(std::string(call.file));
        t.file = true;
    } else if (!(call.ah & AH_NOT_A_DISK)) {
        t.location = "Drive " + drive;
    } else if (call.device && (call.device->attribute & CHARACTER_DEVICE)) {
        t.location = " Device  " + DeviceName(*call.device);
    } else {   // a block device: an error in the disk's allocation table
        t.location = " Disk in " + drive;
        t.error = "General Failure";
    }
    if (tui::video.dosMajorVersion >= 3) {
        const platform::ExtendedError e = platform::GetExtendedError();
        t.error = ErrorText(static_cast<int16_t>(e.code));
        if (e.action < SUGGESTIONS.size()) t.suggestion = SUGGESTIONS[e.action];
    }
    t.error = Clip(t.error);
    if (!t.file) t.location = Clip(t.location);
    t.suggestion = Clip(t.suggestion);
    return t;
}

std::string Marked(uint8_t attr, std::string_view text)
{
    std::string s{tui::MARKER, static_cast<char>(attr)};
    s += text;
    return s;
}

//   row 8    ┌──────────[ Problem! ]──────────┐   columns 20 to 60 (wider for a longer row 9)
//   row 9    │   Disk drive not ready - Drive A:   │   centred on column 40; a host file's path
//                                                          instead of "Drive C:", cut from the front
//   row 10   │ Select: Ignore, Retry, Quit, or ESC │   from column 23: Ignore 31-36, Retry
//   row 11   │ Suggested Action: Correct & Retry   │   39-43, Quit 46-49, ESC 55-57
//   row 12   └────────────────────────────────┘
constexpr int BOX_TOP = 8, BOX_LEFT = 20, BOX_RIGHT = 60;
constexpr size_t ROW_MAX = 74;   // the longest row 9 that a box on the screen can hold

struct HotSpotLabel {
    int left, right;
    tui::KeyCode key;
};
constexpr std::array<HotSpotLabel, 4> ANSWER_SPOTS = {{
    {31, 36, 'I'},
    {39, 43, 'R'},
    {46, 49, 'Q'},
    {55, 57, tui::key::ESC},
}};

void OpenProblemBox(const CriticalTexts& t)
{
    const std::string separator = " - ";
    const size_t room = ROW_MAX - std::min(ROW_MAX, t.error.size() + separator.size());
    std::string line = t.error + separator + (t.file ? tui::CutFromFront(t.location, room) : t.location);
    if (line.size() > ROW_MAX) line.resize(ROW_MAX);
    // A row 9 that would reach the frame widens the box around it, so that the frame stays whole.
    const int first = 40 - static_cast<int>(line.size()) / 2;
    const int last = first + static_cast<int>(line.size()) - 1;
    const int left = first <= BOX_LEFT ? first - 1 : BOX_LEFT;
    const int right = last >= BOX_RIGHT ? last + 1 : BOX_RIGHT;

    const uint8_t frame = criticalFrameColor, keyAttr = criticalKeyColor;
    tui::OpenDialog(BOX_TOP, left, 4, right - left, frame, 1, "Problem!", keyAttr | BLINK, true, true);
    tui::WriteCentredPlain(9, frame, line);
    tui::WriteCentred(10, frame,
                      "Select: " + Marked(keyAttr, "I") + Marked(frame, "gnore, ") + Marked(keyAttr, "R") +
                          Marked(frame, "etry, ") + Marked(keyAttr, "Q") + Marked(frame, "uit, or ") +
                          Marked(keyAttr, "ESC"));
    tui::WriteCentred(11, frame, "Suggested Action: " + Marked(keyAttr, t.suggestion));
    tui::SetCursorPos(10, 59);
}

// The answer by key or click: I, R, Q, F or Esc; everything else is passed over. Keys typed
// before the box opened and a button held when it opened are no answer: the keys are thrown
// away, and the button must be let go (or a key typed) before anything counts.
platform::CriticalAnswer ReadAnswer()
{
    platform::FlushKeys();
    while (tui::mousePresent && tui::mouseButtons != 0 && !platform::KeyWaiting()) platform::WaitForInput(-1);
    for (;;) {
        switch (tui::WaitKeyOrClick()) {
        case 'I':
        case 'i': return platform::CriticalAnswer::Ignore;
        case 'R':
        case 'r': return platform::CriticalAnswer::Retry;
        case 'Q':
        case 'q': return platform::CriticalAnswer::Terminate;
        case 'F':
        case 'f':
        case tui::key::ESC: return platform::CriticalAnswer::Fail;
        default: break;
        }
    }
}

// What the interrupted screen had of the toolkit's input state and console, put back after.
struct InterruptedScreen {
    std::array<tui::HotSpot, tui::HOT_SPOT_CAPACITY> hotSpots{};
    int hotSpotCount = 0;
    bool waitForRelease = true;
    uint16_t lastClickButtons = 0;
    uint16_t cursorShape = 0;
    tui::TextWindow textWindow;
    uint8_t textAttr = 0x07;
};

}  // namespace

platform::CriticalAnswer CriticalErrorHandler(const platform::CriticalErrorCall& call)
{
    InterruptedScreen saved;
    saved.hotSpots = tui::hotSpots;
    saved.hotSpotCount = tui::hotSpotCount;
    saved.waitForRelease = tui::waitForRelease;
    saved.lastClickButtons = tui::lastClickButtons;
    saved.cursorShape = tui::GetCursorShape();
    saved.textWindow = tui::textWindow;
    saved.textAttr = tui::textAttr;

    OpenProblemBox(DescribeError(call));
    if (tui::mousePresent) {
        tui::ClearHotSpots();
        for (const HotSpotLabel& spot : ANSWER_SPOTS) tui::AddHotSpot(10, spot.left, 10, spot.right, spot.key, true);
    }
    const platform::CriticalAnswer answer = ReadAnswer();
    tui::CloseWindow();

    if (answer == platform::CriticalAnswer::Terminate) {
        tui::CloseAllWindows();
        tui::ShowCursor();
    } else {
        // The cursor as the interrupted screen had it: shown or hidden, in its shape.
        tui::SetCursorShape(saved.cursorShape);
        tui::textWindow = saved.textWindow;
        tui::SetTextAttr(saved.textAttr);
    }
    tui::hotSpots = saved.hotSpots;
    tui::hotSpotCount = saved.hotSpotCount;
    tui::waitForRelease = saved.waitForRelease;
    tui::lastClickButtons = saved.lastClickButtons;
    return answer;
}

platform::CriticalAnswer FailQuietly(const platform::CriticalErrorCall&) { return platform::CriticalAnswer::Fail; }

uint32_t IgnoredCriticalErrors() { return platform::IgnoredCriticalErrors(); }

void InstallCriticalErrorRoutine()
{
    criticalFrameColor = 0x0E;
    criticalKeyColor = 0x0F;
    BuildErrorTexts();
    savedCriticalVector = platform::GetCriticalVector();
    platform::SetCriticalVector(CriticalErrorHandler);
    platform::AddExitRoutine(RestoreCriticalVector);
}

void ResetErrorState()
{
    savedCriticalVector = nullptr;
    criticalFrameColor = 0x0E;
    criticalKeyColor = 0x0F;
}

}  // namespace errors
