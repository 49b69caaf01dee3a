// The program file while the customisation screen runs: finding it, opening it (asking again
// for a name that does not open), reading and writing its settings record, the working values
// taken from the record and given to the running program, and the messages about the file.
#include <algorithm>

#include "config/internal.h"
#include "errors/errors.h"
#include "tui/tui.h"
#include "view/view.h"

namespace config {

ProgramFile programFile;
std::array<bool, PREFERENCE_COUNT> workingPrefs{};

namespace {

using platform::DosError;
using shell::editor;

// The prompt for the program's name: row 5, the field of 22 columns right after the text.
constexpr int PROMPT_ROW = 5;
constexpr int PROMPT_COL = 5;
constexpr std::string_view PROMPT = "Enter the filename you use for Quibex: ";
constexpr int FIELD_COL = 44;
constexpr int FIELD_WIDTH = 22;
constexpr std::string_view PROPOSED_NAME = "QUIBEX72.EXE";

// The try-again line on row 7, columns 5 to 74; the name is cut from the front to fit.
constexpr int TRY_AGAIN_ROW = 7;
constexpr int TRY_AGAIN_WIDTH = 70;
constexpr std::string_view TRY_AGAIN_START = " Cannot find or open ";
constexpr std::string_view TRY_AGAIN_END = " - try again! ";

// The windows of this screen have its own fixed colours, so that they stay readable whatever
// colours are being edited.
constexpr uint8_t BOX_ATTR = 0x0E, TEXT_ATTR = 0x0F;
constexpr int MESSAGE_SECONDS = 10;
constexpr size_t MESSAGE_ROOM = 72;

bool AskForName(std::string& name)
{
    tui::WriteText(PROMPT_ROW, PROMPT_COL, 0x07, PROMPT);
    std::string entry(PROPOSED_NAME);
    const tui::KeyCode k = tui::PromptInput(PROMPT_ROW, FIELD_COL, FIELD_WIDTH, 0x0E, entry, tui::NAME_FIELD_MAX);
    if (k == tui::key::ESC) return false;
    name = platform::Cp437ToHostName(entry);
    return true;
}

void ShowTryAgain(const std::string& name)
{
    const size_t room = TRY_AGAIN_WIDTH - TRY_AGAIN_START.size() - TRY_AGAIN_END.size();
    const std::string line = std::string(TRY_AGAIN_START) + NameToShow(name, room) + std::string(TRY_AGAIN_END);
    tui::WriteText(TRY_AGAIN_ROW, PROMPT_COL, 0xF0, line);
    tui::PauseForKey(2);
    tui::WriteText(TRY_AGAIN_ROW, PROMPT_COL, 0x70, line);
    tui::PauseForKey(2);
    tui::PaintBox(TRY_AGAIN_ROW, PROMPT_COL, 1, TRY_AGAIN_WIDTH, 0x00);
}

// For reading and writing; a file that may not be written, or is busy (the running program),
// for reading only, so that its settings can still be shown and used for this run.
bool TryOpen(const std::string& name)
{
    ProgramFile f;
    f.name = name;
    DosError e = platform::OpenFile(name, platform::OpenMode::ReadWrite, f.handle);
    f.writable = e == DosError::None;
    if (e == DosError::AccessDenied || e == DosError::SharingViolation) {
        f.notWritable = e;
        e = platform::OpenFile(name, platform::OpenMode::Read, f.handle);
    }
    if (e != DosError::None) return false;
    if (platform::FileSize(f.handle, f.size) != DosError::None) {
        platform::CloseFile(f.handle);
        return false;
    }
    f.blockOffset = f.size - CONFIG_TAIL_SIZE;
    programFile = f;
    return true;
}

bool ReadAt(int64_t offset, uint8_t* bytes, uint32_t count, DosError& error)
{
    error = DosError::None;
    if (offset < 0) return false;
    int64_t position = 0;
    error = platform::SeekFile(programFile.handle, offset, platform::SeekOrigin::Start, position);
    if (error != DosError::None) return false;
    uint32_t done = 0;
    error = platform::ReadFile(programFile.handle, bytes, count, done);
    return error == DosError::None && done == count;
}

}  // namespace

void ResetConfigState()
{
    programFile = ProgramFile{};   // its handle, if any, went with the platform's own reset
    workingPrefs = {};
}

// "QUIBEX" first, then the program's own path; only without either the user is asked.
bool FindProgramFile(std::string& name)
{
    name = platform::GetEnvironment("QUIBEX");
    if (!name.empty()) return true;
    if (tui::video.dosMajorVersion >= 3) {
        name = platform::ProgramPath();
        if (!name.empty()) return true;
    }
    return AskForName(name);
}

bool OpenProgramFile(std::string name)
{
    while (!TryOpen(name)) {
        ShowTryAgain(name);
        if (!AskForName(name)) return false;
    }
    tui::FillBox(PROMPT_ROW, PROMPT_COL, 3, 71, 0x07, ' ');
    tui::SetTextWindow(1, 1, 25, 80);
    return true;
}

bool HasConfigMarker()
{
    std::array<uint8_t, CONFIG_MARKER.size()> text{};
    DosError error = DosError::None;
    return ReadAt(programFile.size - MARKER_DISTANCE, text.data(), static_cast<uint32_t>(text.size()), error) &&
           std::equal(text.begin(), text.end(), CONFIG_MARKER.begin(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

bool ReadConfigRecord(ConfigRecord& record, DosError& error)
{
    return ReadAt(programFile.blockOffset, record.data(), static_cast<uint32_t>(record.size()), error);
}

ConfigRecord ReadStoredRecord(RecordSource& source, bool tell)
{
    ConfigRecord record{};
    DosError error = DosError::None;
    if (!HasConfigMarker()) {
        source = RecordSource::NotProgramFile;
    } else if (!ReadConfigRecord(record, error)) {
        source = RecordSource::Unreadable;
    } else {
        source = RecordSource::File;
        return record;
    }
    const std::string name = NameToShow(programFile.name, MESSAGE_ROOM);
    if (tell && source == RecordSource::NotProgramFile)
        ShowSettingsMessage("No settings here", {name, "is not a Quibex program file: its end holds no settings.",
                                                 "Nothing will be written into it; changes apply to this run.", ""});
    if (tell && source == RecordSource::Unreadable)
        ShowSettingsMessage("Settings not read",
                            {name,
                             "Its settings record cannot be read" +
                                 (error == DosError::None ? std::string(".")
                                                          : ": " + errors::ErrorText(platform::Code(error)) + "."),
                             "Nothing will be written into it; changes apply to this run.", ""});
    return RecordOfBlock(shell::configBlock);
}

void LoadWorkingSettings(const ConfigRecord& record)
{
    for (size_t i = 0; i < PREFERENCE_COUNT; ++i) workingPrefs[i] = record[i] == 0x01;
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k)
        SetWorkingColor(static_cast<shell::ColorRole>(k), record[RESERVED_BYTE + static_cast<size_t>(k)]);
}

DosError WriteConfigRecord(const ConfigRecord& record)
{
    int64_t position = 0;
    DosError e = platform::SeekFile(programFile.handle, programFile.blockOffset, platform::SeekOrigin::Start, position);
    if (e != DosError::None) return e;
    uint32_t done = 0;
    e = platform::WriteFile(programFile.handle, record.data(), static_cast<uint32_t>(record.size()), done);
    if (e != DosError::None) return e;
    if (done != record.size()) return DosError::DiskWriteError;
    return platform::CommitFile(programFile.handle);
}

void CloseProgramFile()
{
    if (programFile.handle == platform::NO_HANDLE) return;
    platform::CloseFile(programFile.handle);
    programFile.handle = platform::NO_HANDLE;
}

void ApplyWorkingSettings()
{
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) {
        const auto i = static_cast<size_t>(k);
        shell::configBlock.colors[i] = static_cast<uint8_t>(editor.colorTable[i] & 0xFF);
    }
    tui::HideCursor();
    editor.confirmWrites = workingPrefs[0];
    editor.exitWithoutConfirm = workingPrefs[1];
    editor.hexValues = workingPrefs[2];
    editor.internationalChars = workingPrefs[3];
    shell::configBlock.confirmWrites = editor.confirmWrites ? 0x01 : 0x00;
    shell::configBlock.exitWithoutConfirm = editor.exitWithoutConfirm ? 0x01 : 0x00;
    shell::configBlock.hexValues = editor.hexValues ? 0x01 : 0x00;
    shell::configBlock.internationalChars = editor.internationalChars ? 0x01 : 0x00;
}

ConfigRecord WorkingRecord(const ConfigRecord& stored)
{
    ConfigRecord record = stored;
    for (size_t i = 0; i < PREFERENCE_COUNT; ++i) record[i] = workingPrefs[i] ? 0x01 : 0x00;
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k) {
        const auto i = static_cast<size_t>(k);
        record[RESERVED_BYTE + i] = static_cast<uint8_t>(editor.colorTable[i] & 0xFF);
    }
    return record;
}

void SetWorkingColor(shell::ColorRole role, uint8_t attr)
{
    const auto i = static_cast<size_t>(role);
    editor.colorTable[i] = attr;
    editor.colorMarker[i] = std::string{tui::MARKER, static_cast<char>(attr)};
}

void SetWorkingColors(const shell::ColorSet& colors)
{
    for (int k = 1; k <= shell::COLOR_ROLE_COUNT; ++k)
        SetWorkingColor(static_cast<shell::ColorRole>(k), colors[static_cast<size_t>(k)]);
}

std::string NameToShow(const std::string& hostName, size_t room)
{
    return tui::CutFromFront(platform::HostNameToCp437(hostName), room);
}

//   row 9    ╔═════════[ title ]═════════╗    as wide as the longest line + 4, centred
//   row 11   ║  line 1                   ║
//   ...      ║  line 4                   ║    lines that are empty take no row
//   row 12+  ╚═══════════════════════════╝
void ShowSettingsMessage(std::string_view title, const std::array<std::string, 4>& lines)
{
    size_t width = title.size() + 6;
    int count = 0;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        width = std::max(width, std::min(line.size(), MESSAGE_ROOM) + 4);
        ++count;
    }
    const int colSpan = static_cast<int>(width) + 1;
    const int left = 41 - colSpan / 2;
    tui::OpenDialog(9, left, count + 3, colSpan, BOX_ATTR, 3, title, TEXT_ATTR, true, true);
    view::Beep(1);
    int row = 11;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        tui::WriteText(row++, left + 3, TEXT_ATTR, std::string_view(line).substr(0, MESSAGE_ROOM));
    }
    tui::HideCursor();
    tui::PauseForKey(MESSAGE_SECONDS);
    tui::CloseWindow();
}

}  // namespace config
