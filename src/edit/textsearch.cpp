// The text search (F8) and its replacement: a text searched for with the search engine,
// optionally without regard to case, and every hit offered for replacement by a text of the
// same length, or replaced without asking through the rest of the target.
#include <algorithm>
#include <cstdint>
#include <string>

#include "edit/edit.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
using shell::SECTOR_SIZE;
using shell::SectorNumber;

// What a global replacement has written so far: the sectors, counted once each.
struct GlobalRun {
    int64_t sectors = 0;
    SectorNumber last = -1;
};
GlobalRun globalRun;

// The first sector of a global replacement that its journal refuses ends it, with one message
// that says how many sectors it wrote.
void StopGlobalReplacement(const sector::WriteOutcome& o)
{
    search.abortRequested = true;
    const int64_t n = globalRun.sectors;
    const std::string written = std::to_string(n) + (n == 1 ? " sector" : " sectors") + " written.";
    const std::string why = o.status == sector::WriteStatus::JournalRefused
                                ? "Journal not written (" + errors::ErrorText(platform::Code(o.journalError)) + ")"
                                : "Sector unreadable, so not journaled";
    view::ShowTimedMessage(why + ": replacement stopped, " + written, Color(ColorRole::EvenBytesMainWindow),
                           Color(ColorRole::HeadingOddBytes), 5, 1);
}

constexpr int FIND_WIDTH = 30;          // the text to find, and at most its replacement
constexpr int FIELD_COLUMN = 32;        // the three labels are 20 characters long
constexpr uint8_t BLINK = 0x80;

// The longest prompt that the choice bar's box still holds on the 80-column screen.
constexpr size_t CHOICE_PROMPT_MAX = 70;

// What F8 may change before the search runs; put back when the user cancels, so that the last
// search stays the one that Shift-F8 repeats.
struct TextFields {
    std::string searchPattern, searchDisplay, replaceText;
    bool replaceMode = false;
};

TextFields Fields()
{
    return {search.searchPattern, search.searchDisplay, search.replaceText, search.replaceMode};
}

void Restore(const TextFields& f)
{
    search.searchPattern = f.searchPattern;
    search.searchDisplay = f.searchDisplay;
    search.replaceText = f.replaceText;
    search.replaceMode = f.replaceMode;
}

// F8 ends without a search.
void Cancel(const TextFields& before)
{
    Restore(before);
    tui::CloseWindow();
    editor.highlightPending = false;
    tui::HideCursor();
}

//   row 14   ╒══[ Replace Text Error ]══╕   columns 40 to 67
//   row 15   The length of the find
//   row 16   string and the replace
//   row 17   string must be the same!
//   row 18   ╘═══ Press any key ════════╛   blinking, on the bottom frame
void ShowLengthError()
{
    const uint8_t box = Color(ColorRole::EvenBytesMainWindow);
    const uint8_t bright = Color(ColorRole::HeadingOddBytes);
    const std::string& brightMarker = Marker(ColorRole::HeadingOddBytes);
    tui::OpenDialog(14, 40, 4, 27, box, 3, "Replace Text Error", bright, true, true);
    tui::WriteMarked(15, 42, box, "The length of the " + brightMarker + "find");
    tui::WriteMarked(16, 42, box, "string and the " + brightMarker + "replace");
    tui::WriteMarked(17, 42, box, "string must be the same!");
    for (int i = 0; i < 3; ++i) platform::Tone(1500, 100);
    tui::WriteMarked(18, 46, static_cast<uint8_t>(bright | BLINK), " Press any key ");
    (void)tui::GetKey();
    tui::CloseWindow();
}

// "Replace abc with xyz?", the two texts in the value colour. Texts too long for the choice
// bar's box are shown cut, both alike.
std::string ReplacePrompt()
{
    std::string find = search.searchPattern, with = search.replaceText;
    const size_t fixed = std::string("Replace  with ?").size();
    if (fixed + find.size() + with.size() > CHOICE_PROMPT_MAX) {
        const size_t each = (CHOICE_PROMPT_MAX - fixed) / 2;
        find.resize(std::min(find.size(), each));
        with.resize(std::min(with.size(), each));
    }
    const std::string& plain = Marker(ColorRole::SectorDialog);
    const std::string& value = Marker(ColorRole::FilenameDisplay);
    return plain + "Replace " + value + tui::PlainInMarked(find) + plain + " with " + value + tui::PlainInMarked(with) +
           plain + "?";
}

}  // namespace

//   row 10   ╒═══════════[ Find Text String ]═══════════╕   columns 10 to 70
//   row 12   Enter text to find: [30-character field         ]
//   row 13   Enter replace text: [as wide as the text to find]
//   row 14   Start at sector:    [5   ]
//   row 16   ╘══════════════════════════════════════════╛
void FindTextString()
{
    const TextFields before = Fields();
    search.returnSector = editor.currentSector;
    const uint8_t dialog = Color(ColorRole::SectorDialog);
    const uint8_t value = Color(ColorRole::FilenameDisplay);
    tui::OpenDialog(10, 10, 6, 60, dialog, 3, "Find Text String", value, true, true);
    tui::AddCloseBox(dialog);
    // After a hexadecimal search the find field starts empty.
    if (editor.lastSearchKind != shell::SearchKind::Text) search.searchPattern.clear();
    tui::WriteText(12, 12, dialog, "Enter text to find: " + search.searchPattern);
    tui::WriteText(13, 12, dialog, "Enter replace text: " + search.replaceText);
    tui::WriteText(14, 12, dialog, "Start at sector:    " + search.sectorText);

    const tui::KeyCode findKey = tui::PromptInput(12, FIELD_COLUMN, FIND_WIDTH, value, search.searchPattern);
    search.searchDisplay = search.searchPattern;
    const int length = static_cast<int>(search.searchPattern.size());
    if (length == 0 || findKey == tui::key::ESC) return Cancel(before);

    if (static_cast<int>(search.replaceText.size()) > length) {
        search.replaceText.resize(static_cast<size_t>(length));
        tui::FillBox(13, FIELD_COLUMN + length, 1, FIND_WIDTH - length, dialog, ' ');
    }
    for (;;) {
        const tui::KeyCode k = tui::PromptInput(13, FIELD_COLUMN, length, value, search.replaceText);
        if (k == tui::key::ESC) return Cancel(before);
        if (search.replaceText.empty() || static_cast<int>(search.replaceText.size()) == length) break;
        ShowLengthError();
    }
    search.replaceMode = !search.replaceText.empty();

    tui::KeyCode startKey = tui::key::ESC;
    do {
        startKey = tui::PromptInput(14, FIELD_COLUMN, StartFieldWidth(), value, search.sectorText);
    } while (startKey != tui::key::ESC && RefuseTooLarge(search.sectorText));
    tui::HideCursor();
    if (startKey == tui::key::ESC) return Cancel(before);
    editor.currentSector = SearchStartSector();
    editor.lastSearchKind = shell::SearchKind::Text;

    search.ignoreCase = tui::ChoiceBar(dialog, value, "Ignore UPPER/lower case?", "Yes No") == 'Y';
    search.globalReplace = false;
    if (search.replaceMode) {
        const std::string& plain = Marker(ColorRole::EvenBytesMainWindow);
        const std::string& bright = Marker(ColorRole::HeadingOddBytes);
        search.globalReplace =
            tui::ChoiceBar(Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes),
                           plain + "Perform " + bright + "Global" + plain + " Replacement?", "Yes No") == 'Y';
    }
    tui::CloseWindow();
    RunReplacingSearch();
    ReportNotFound();
}

void RunReplacingSearch()
{
    if (!search.globalReplace) return RunSearch();
    // Another run on the target is named before the first sector is written; No stops here.
    if (!SharedTargetAccepted()) {
        search.abortRequested = true;
        return;
    }
    // Every sector a global replacement writes is one step for Ctrl-U.
    globalRun = GlobalRun{};
    sector::BeginWriteGroup(sector::target, sector::WriteKind::Global);
    RunSearch();
    sector::EndWriteGroup(sector::target);
}

void OfferReplacement()
{
    // A hit that runs on past the bytes the sector holds (into the zero filler behind a file's
    // end) stays found but is not replaced: only its part inside the file could be written.
    const int64_t end = int64_t{search.foundIndex} + static_cast<int64_t>(search.replaceText.size());
    if (search.foundIndex < 0 || end > editor.bytesInSector) {
        tui::HideCursor();
        return;
    }
    char answer = 'Y';
    if (!search.globalReplace)
        answer = tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), ReplacePrompt(),
                                "Yes No Cancel");
    if (answer == 'Y') {
        const auto at = static_cast<std::ptrdiff_t>(search.foundIndex);
        std::copy(search.replaceText.begin(), search.replaceText.end(), editor.sectorBuffer.begin() + at);
        bool written = false;
        if (search.globalReplace) {   // written without the write question, which stays as it was
            const sector::WriteOutcome o = WriteShownSector();
            written = o.status == sector::WriteStatus::Written;
            if (written && globalRun.last != editor.currentSector) {
                ++globalRun.sectors;
                globalRun.last = editor.currentSector;
            }
            if (o.status == sector::WriteStatus::JournalRefused || o.status == sector::WriteStatus::Unreadable) {
                StopGlobalReplacement(o);
            } else if (!written) {
                TellWriteOutcome(o, editor.currentSector);
            }
        } else {   // each replacement accepted is a step of its own for Ctrl-U
            sector::BeginWriteGroup(sector::target, sector::WriteKind::Replace);
            written = edit::WriteCurrentSector();
            sector::EndWriteGroup(sector::target);
        }
        // A write refused or failed: the buffer and the dump are again what the target holds, so
        // that no later write carries this replacement, and the hit shows as found.
        if (!written) view::ReadCurrentSector();
        view::DrawDump();
        view::PaintDumpColours();
        if (!written && editor.lastReadOk) HighlightFound();
    }
    tui::HideCursor();
}

}  // namespace edit
