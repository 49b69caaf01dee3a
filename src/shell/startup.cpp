// Start-up and target selection: the command line, the usage text, the title screen with its
// prompt, and the checks that open a file or a drive before the editor shows it.
#include <array>
#include <string>
#include <string_view>

#include "edit/edit.h"
#include "errors/errors.h"
#include "output/output.h"
#include "picker/picker.h"
#include "platform/platform.h"
#include "proof/proof.h"
#include "sector/sector.h"
#include "shell/shell.h"
#include "tui/tui.h"
#include "view/view.h"

namespace shell {

namespace {

// The logo: six rows of a blank and 54 block characters, centred at column 13.
constexpr std::array<std::string_view, 6> LOGO = {
    "    \xDB\xDB\xDB  \xDB   \xDB \xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB  \xDB\xDB\xDB\xDB\xDB \xDB   \xDB  \xDF\xDB\xDF \xDB\xDF\xDC\xDF\xDB      ",
    "   \xDB   \xDB \xDB   \xDB   \xDB   \xDB   \xDB \xDB      \xDB \xDB   \xDB\xDB\xDB   \xDB\xDB\xDB \xDB\xDB\xDB  ",
    "   \xDB   \xDB \xDB   \xDB   \xDB   \xDB\xDB\xDB\xDB  \xDB\xDB\xDB\xDB    \xDB      \xDB     \xDB \xDB \xDB  ",
    "   \xDB  \xDB  \xDB   \xDB   \xDB   \xDB   \xDB \xDB      \xDB \xDB     \xDB   \xDB\xDB\xDB \xDB \xDB  ",
    "    \xDB\xDB \xDB  \xDB\xDB\xDB  \xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB  \xDB\xDB\xDB\xDB\xDB \xDB   \xDB   \xDB    \xDB   \xDB \xDB  ",
    "   \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF   \xDB  \xDB \xDB\xDB\xDB \xDB\xDB\xDB  ",
};

constexpr std::string_view NOTICE_LINE_1 = "A sector editor for files, disk images and drives";
constexpr std::string_view NOTICE_LINE_2 = "Inspect, repair and rescue your data byte by byte";

constexpr std::array<std::string_view, 23> USAGE = {
    "",   // the first line is built with the notice
    "",
    "  Usage: QUIBEX72 [d:\\path\\filename] [D:] [/B] [/I]",
    "         quibex [FILE | DEVICE | D:] [/B] [/R] [/I]",
    "",
    "         Options:  D: - Drive letter edits physical drive",
    "         Options:  /B - Black & white mode forced on",
    "                   /I - Initialize (set colors and prefs)",
    "                   /R - Read-only: the target is never written",
    "          --read-only - Read-only, as /R",
    "     --journal TARGET - List the writes Ctrl-U can undo",
    "                --raw - A disk image shows its file's bytes",
    "        --hash TARGET - Print the digest of a target or of a range of it",
    "        --compare A B - List the sectors in which two targets differ",
    "            --version - Print the version and end",
    "   /?, /H, -h, --help - Print this text and end",
    "",
    "         Environment:",
    "    QUIBEX_DRIVE_A..Z - The image, device or directory of a drive letter",
    "       QUIBEX_PRINTER - Printer: a file or device, or |command (default |lp)",
    "               QUIBEX - Program file that keeps the settings (/I, Ctrl-Z)",
    "       QUIBEX_JOURNAL - 0: no write journal (Ctrl-U cannot undo)",
    "             NO_COLOR - Set and not empty: black & white mode",
};

[[noreturn]] void PrintUsage()
{
    tui::WriteStream(std::string("Quibex 7.20  \xFE  ") + std::string(NOTICE_LINE_1), true);
    for (size_t i = 1; i < USAGE.size(); ++i) tui::WriteStream(USAGE[i], true);
    platform::Exit(0);
}

[[noreturn]] void PrintVersion()
{
    tui::WriteStream("Quibex 7.20", true);
    platform::Exit(0);
}

std::string Upper(const std::string& param)
{
    std::string upper = param.substr(0, tui::TEXT_MAX);
    tui::UpperCase(upper);
    return upper;
}

// The names between "/" and "\" separators: "/HOME/ME/DISK.IMG" has three, "/H" one, "/" none.
int PathComponents(std::string_view path)
{
    int count = 0;
    bool inName = false;
    for (char c : path) {
        const bool separator = c == '/' || c == '\\';
        if (!separator && !inName) ++count;
        inName = !separator;
    }
    return count;
}

// "/?", "/H", "?", "H", "-H" and "--HELP" (in any case) always ask for the usage text. Any other
// parameter whose first two characters occur in "/? /H" asks for it too, unless it is a path of
// more than one component or names a file or directory that exists: "/home/me/disk.img" and an
// existing "/hdd" are targets, "/HELP" is a help request.
bool IsHelpRequest(const std::string& given)
{
    const std::string param = Upper(given);
    if (param.empty()) return false;
    for (std::string_view always : {"/?", "/H", "?", "H", "-H", "--HELP"})
        if (param == always) return true;
    if (std::string_view("/? /H").find(std::string_view(param).substr(0, 2)) == std::string_view::npos) return false;
    if (PathComponents(param) > 1) return false;
    uint8_t attribute = 0;
    return platform::GetFileAttributes(given, attribute) != platform::DosError::None;
}

bool IsVersionRequest(const std::string& given) { return Upper(given) == "--VERSION"; }

// "--journal TARGET": the target's write journal listed, without a terminal.
bool IsJournalRequest(const std::string& given) { return Upper(given) == "--JOURNAL"; }

// "--hash ...": the digest of a target or a range of it, without a terminal.
bool IsHashRequest(const std::string& given) { return Upper(given) == "--HASH"; }

// "--compare A B": the sectors in which two targets differ, without a terminal.
bool IsCompareRequest(const std::string& given) { return Upper(given) == "--COMPARE"; }

bool IsReadOnlySwitch(const std::string& param) { return param == "/R" || param == "--READ-ONLY"; }

// "--raw": a virtual disk image opens as the bytes of its file.
bool IsRawSwitch(const std::string& param) { return param == "--RAW"; }

// The switches that may stand before the target (tested as whole upper-cased parameters).
bool IsTargetSwitch(const std::string& param) { return param == "/B" || IsReadOnlySwitch(param) || IsRawSwitch(param); }

// The target the command line names, as given: the first parameter, or the second when the first
// is one of the switches and the second is not. A single parameter beginning with "/B" names none.
std::string CommandLineTarget()
{
    const std::string& first = editor.firstParam;
    const std::string& second = editor.secondParam;
    if (IsTargetSwitch(first)) return IsTargetSwitch(second) ? std::string() : editor.secondParamAsGiven;
    if (second.empty() && first.rfind("/B", 0) == 0) return std::string();
    return editor.firstParamAsGiven;
}

void ShowSelectionMessage(const std::string& text)
{
    view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 3, 3);
}

// The longest timed message whose box (38 - len div 2 to its right frame) stays on the screen.
constexpr size_t MESSAGE_ROOM = 74;

constexpr int TARGET_FIELD_WIDTH = 34;   // row 12, columns 41 to 74


void DrawTitleScreen()
{
    view::LeaveMainScreen();
    tui::FillBox(1, 1, 25, 80, Color(ColorRole::HeadingOddBytes), '\xB0');
    tui::ExplodeBox(2, 5, 11, 71, Color(ColorRole::SectorDialog), 1, true);
    if (tui::mousePresent) tui::WriteText(2, 5, Color(ColorRole::SectorDialog), "\xFE");
    for (size_t i = 0; i < LOGO.size(); ++i)
        tui::WriteCentredPlain(3 + static_cast<int>(i), Color(ColorRole::FilenameDisplay), LOGO[i]);
    tui::WriteCentred(9, Color(ColorRole::SectorDialog), NOTICE_LINE_1);
    tui::WriteCentred(10, Color(ColorRole::SectorDialog), NOTICE_LINE_2);
    tui::WriteMarked(11, 67, Color(ColorRole::FilenameDisplay), "F10" + Marker(ColorRole::SectorDialog) + ":Help");
    const std::string& key = Marker(ColorRole::FilenameDisplay);
    const std::string& text = Marker(ColorRole::SectorDialog);
    tui::WriteMarked(12, 7, Color(ColorRole::SectorDialog),
                     "Enter file/disk (" + key + "Esc" + text + ":exit " + key + "F2" + text + ":dir):");
    tui::FillBox(12, 41, 1, TARGET_FIELD_WIDTH, Color(ColorRole::FilenameDisplay), ' ');
}

void RegisterTitleHotSpots()
{
    tui::ClearHotSpots();
    tui::AddHotSpot(12, 24, 12, 31, tui::key::ESC, true);
    tui::AddHotSpot(12, 33, 12, 38, tui::key::F2, true);
    tui::AddHotSpot(11, 67, 11, 74, tui::key::F10, true);
    tui::AddHotSpot(2, 5, 2, 5, tui::key::ESC, true);
}

// A name the picker opens on: a pattern, or a directory (a name ending in a separator, "D:\DATA\"
// or "/srv/dumps/"). An NBD URI holds "?" before its query and may end in "/": a target, never a
// pattern.
bool OpensThePicker(const std::string& name)
{
    if (name.empty() || platform::IsNetworkDiskName(name)) return false;
    return name.find_first_of("?*") != std::string::npos || name.back() == '/' || name.back() == '\\';
}

// On the command line a host name may hold "?" or "*" itself: a file of that name is opened.
bool CommandLineOpensThePicker(const std::string& name)
{
    if (!OpensThePicker(name)) return false;
    if (name.back() == '/' || name.back() == '\\') return true;
    uint8_t attribute = 0;
    return platform::GetFileAttributes(name, attribute) != platform::DosError::None;
}

// The title screen and its prompt, until a name is given; a picker start (from the command line)
// opens the picker at once. Esc at the prompt ends the program. The field holds the name as typed
// (code page 437), starting from the name given last; it scrolls, so a host path longer than the
// field is typed whole.
void AskForTarget(std::string pickerStart)
{
    std::string entry = platform::HostNameToCp437(sector::target.path);
    for (;;) {
        DrawTitleScreen();
        if (!pickerStart.empty()) {
            entry = std::move(pickerStart);
            pickerStart.clear();
        } else {
            const tui::KeyCode k = tui::PromptInput(12, 41, TARGET_FIELD_WIDTH, Color(ColorRole::FilenameDisplay),
                                                    entry, tui::NAME_FIELD_MAX);
            if (k == tui::key::ESC) Shutdown();
            const bool picker = k == tui::key::F2;
            if (entry.empty() || picker) entry = "*.*";
            if (!picker && !OpensThePicker(entry)) break;
        }
        // The file picker chooses a host name, taken as it is; Esc there asks again.
        sector::target.path = picker::RunFilePicker(4, 45, entry, Color(ColorRole::HelpBrightText));
        if (!sector::target.path.empty()) return;
        entry.clear();
    }
    sector::target.path = platform::Cp437ToHostName(entry);
}

// A drive letter and a colon, in either case.
bool IsDriveName(const std::string& name) { return name.size() == 2 && name[1] == ':'; }

// The name as shown: the host name in code page 437, spelled as given. Only a drive's letter is
// a letter of the program's own, shown in capitals ("a:" is drive A:).
void SetTargetName(const std::string& asGiven)
{
    sector::target.path = asGiven;
    editor.targetName = platform::HostNameToCp437(asGiven);
    if (IsDriveName(editor.targetName)) tui::UpperCase(editor.targetName);
}


void SelectDrive()
{
    sector::target.isDrive = true;
    const char letter = editor.targetName[0];
    sector::target.driveNumber = letter >= 'A' && letter <= 'Z' ? static_cast<int16_t>(letter - 'A') : -1;
    bool readOk = false;
    // The drive's image or device is opened afresh: another program may have replaced it since
    // it was last selected, and the old one must not be shown or written.
    platform::DiskReset();
    if (sector::target.driveNumber != -1) {
        if (platform::GetDiskFreeSpace(static_cast<uint8_t>(sector::target.driveNumber + 1)).ax == 0xFFFF)
            sector::target.driveNumber = -1;
    }
    if (sector::target.driveNumber != -1) {
        editor.sectorBuffer.fill(0);
        const uint16_t code =
            sector::AbsoluteDiskIo(editor.sectorBuffer, static_cast<uint8_t>(sector::target.driveNumber), 1, 0, false);
        errors::ShowIOError(code, Color(ColorRole::FilenameDisplay));
        readOk = code == 0;
    }
    if (!readOk) {
        editor.lastReadOk = false;
        editor.targetName.clear();
        sector::target.path.clear();
        ShowSelectionMessage("Invalid disk letter:  try again!");
        editor.firstSelection = false;
        return;
    }
    // /R, or a drive the host lets the program read only: every write refused at once.
    sector::target.readOnly =
        editor.readOnlyRequested || platform::DriveReadOnly(static_cast<uint8_t>(sector::target.driveNumber));
    view::ComputeLastSector();
}

void SelectFile()
{
    platform::FileHandle handle = platform::NO_HANDLE;
    const platform::OpenMode mode =
        editor.readOnlyRequested ? platform::OpenMode::Read : platform::OpenMode::ReadWrite;
    platform::DosError e = platform::OpenTarget(sector::target.path, mode, handle);
    if (e == platform::DosError::None && editor.readOnlyRequested) sector::target.readOnly = true;
    if (e == platform::DosError::AccessDenied && !editor.readOnlyRequested) {
        // A file we may not change is still worth looking at: open it for reading only, and
        // every write of it is refused.
        e = platform::OpenTarget(sector::target.path, platform::OpenMode::Read, handle);
        if (e == platform::DosError::None) {
            sector::target.readOnly = true;
            ShowSelectionMessage(tui::CutFromFront(editor.targetName, MESSAGE_ROOM - 21) + " is a Read-Only file!");
        }
    }
    if (e != platform::DosError::None) {
        editor.lastReadOk = false;
        ShowSelectionMessage("File " + tui::CutFromFront(editor.targetName, MESSAGE_ROOM - 27) + " not found. Try again!");
        editor.firstSelection = false;
        return;
    }
    sector::target.file = handle;
    editor.lastReadOk = true;
}

}  // namespace

void CloseTarget()
{
    if (sector::target.file != platform::NO_HANDLE) {
        platform::CloseFile(sector::target.file);
        sector::target.file = platform::NO_HANDLE;
    }
    edit::ResetUndoState();
    sector::CloseJournal(sector::target);
    sector::target.readOnly = false;
    sector::target.isDrive = false;
    (void)output::CloseRecoveryFile();
}

void StartupReset(const std::vector<std::string>& args)
{
    editor.currentSector = 0;
    editor.recordLength = 0;
    editor.showNonAscii = false;
    editor.recordHighlight = false;
    editor.recordParity = false;
    editor.highlightPending = false;
    sector::target.isDrive = false;
    editor.quitRequested = false;
    editor.recoveryFileOpen = false;
    editor.targetName.clear();
    sector::target.path.clear();
    edit::ResetSearchState();
    editor.lastSearchKind = SearchKind::None;
    editor.firstParam = args.size() > 0 ? args[0].substr(0, tui::TEXT_MAX) : "";
    editor.secondParam = args.size() > 1 ? args[1].substr(0, tui::TEXT_MAX) : "";
    editor.firstParamAsGiven = args.size() > 0 ? args[0] : "";   // a host path is never cut
    editor.secondParamAsGiven = args.size() > 1 ? args[1] : "";
    tui::UpperCase(editor.firstParam);
    tui::UpperCase(editor.secondParam);
    const std::string none;
    const std::string& givenFirst = args.size() > 0 ? args[0] : none;
    const std::string& givenSecond = args.size() > 1 ? args[1] : none;
    if (IsHelpRequest(givenFirst) || IsHelpRequest(givenSecond)) PrintUsage();
    if (IsVersionRequest(givenFirst) || IsVersionRequest(givenSecond)) PrintVersion();
    if (IsJournalRequest(givenFirst)) edit::ListJournal(givenSecond);
    if (IsHashRequest(givenFirst)) proof::HashCommandLine(args);
    if (IsCompareRequest(givenFirst)) proof::CompareCommandLine(args);
    BuildHelpLines();
    if (editor.firstParam == "/B" || editor.secondParam == "/B") view::SetColorMode(false);
    if (IsRawSwitch(editor.firstParam) || IsRawSwitch(editor.secondParam)) platform::OpenImagesRaw(true);
    if (IsReadOnlySwitch(editor.firstParam) || IsReadOnlySwitch(editor.secondParam)) {
        editor.readOnlyRequested = true;
        platform::ProtectDrives(true);
    }
}

bool AnswersWithoutTerminal(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size() && i < 2; ++i)
        if (IsHelpRequest(args[i]) || IsVersionRequest(args[i])) return true;
    return !args.empty() && (IsJournalRequest(args[0]) || IsHashRequest(args[0]) || IsCompareRequest(args[0]));
}

void SelectTarget()
{
    for (;;) {
        RegisterTitleHotSpots();
        editor.lastReadOk = true;
        editor.currentSector = 0;
        CloseTarget();
        const std::string named = editor.firstSelection ? CommandLineTarget() : std::string();
        if (!named.empty() && !CommandLineOpensThePicker(named)) {
            SetTargetName(named);
        } else {
            AskForTarget(platform::HostNameToCp437(named));
            SetTargetName(sector::target.path);
        }
        if (IsDriveName(editor.targetName)) {
            SelectDrive();
        } else {
            SelectFile();
        }
        editor.firstSelection = false;
        if (!editor.lastReadOk) continue;
        if (!sector::target.isDrive) view::ComputeLastSector();
        // Another run of the program on the same target is told of at the first write.
        sector::MarkInUse(sector::target);
        sector::target.othersTold = false;
        tui::SetCursorPos(1, 1);
        return;
    }
}

void OpenTargetAndShow()
{
    SelectTarget();
    view::DrawMainFrame();
    view::ReadCurrentSector();
    view::PaintDumpColours();
    view::DrawDump();
    view::DrawReadKeyBar();
}

void NewTarget()
{
    OpenTargetAndShow();
    view::DrawReadKeyBar();
    view::ReadCurrentSector();
    view::DrawDump();
}

}  // namespace shell
