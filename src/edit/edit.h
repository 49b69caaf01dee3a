// Editing and searching: edit mode, seeking a sector or a byte offset with its highlight, the
// search engine with the hexadecimal and the text search and replacement, the display toggles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sector/sector.h"
#include "state/state.h"
#include "view/structures.h"

namespace edit {

// The texts and flags that the search and seek commands share; empty, zero or false at start.
struct SearchState {
    std::string searchPattern;          // the bytes searched for (up to 255)
    std::string searchDisplay;          // what "Searching for" shows; F6's entry field
    bool ignoreCase = false;            // a-z equal A-Z (text search only)
    bool replaceMode = false;           // every hit is offered for replacement
    bool globalReplace = false;         // replacement without asking, to the end of the target
    std::string replaceText;
    shell::SectorNumber returnSector = 0;   // shown when the search started
    bool abortRequested = false;        // a key stopped the search
    bool keyAborts = true;              // a key read during a sector's scan stops the search
    int16_t foundIndex = 0;             // offset in the sector of the first byte to highlight
    std::string sectorText;             // the last text typed at a sector-number prompt
};
extern SearchState search;

void ResetSearchState();

// Start values of every variable of edit mode, the searches and the toggles (the texts, the edit
// cursor, the "Searching" box), for a fresh run in the same process.
void ResetEditingState();
void ResetEditModeState();              // edit mode's part
void ResetSearchEngineState();          // the search engine's part
void ResetToggleState();                // the display toggles' part
void ResetStructureViewState();         // the structure view's part

// The sector on screen written back to the target, after the write question when writes are
// confirmed. True, with sectorWritten set, only when the sector was written; a refused or failed
// write leaves the target as it was and the buffer as it is, and the user is told why.
bool WriteCurrentSector();
// Another run of the program has the target open too: asked once a target whether to write all
// the same (true: go on; also when no other run has it open).
bool SharedTargetAccepted();
// The sector on screen written as it is, with no question and nothing told (sectorWritten set
// when it was written): for the commands that ask and tell for themselves.
sector::WriteOutcome WriteShownSector(sector::WriteOptions options = {});
// What the user is told of a write of sector n that did not happen (nothing for one that did).
void TellWriteOutcome(const sector::WriteOutcome& outcome, shell::SectorNumber n);

// Ctrl-U: the question naming the newest step of the journal still in effect, then its sectors
// put back as they were before it. Ctrl-U again at once walks further back; after any other key
// the walk starts again at the newest step, which may be an undo.
void UndoCommand();
void EndUndoWalk();
void ResetUndoState();                  // the walk ended and every note of it forgotten (a new target)
// --journal TARGET: the journal's entries as plain lines on standard output, then the end of the
// program (exit code 0, also when there is none; 1 when it or the target cannot be read).
[[noreturn]] void ListJournal(const std::string& target);

// Edit mode (F3).
void EditMode();
void MoveEditCursor(int index);
void ShowEditHelp();

// Seeking (F4, Shift-F4) and the found-bytes highlight.
void SeekSector();
void SeekOffset();
void HighlightFound();
void ShowFound();

// The search engine and the hexadecimal search (F6, Shift-F8).
void FindHexSequence();
void RepeatSearch();
void RunSearch();
bool ScanSector();
bool BytesMatch(uint8_t a, uint8_t b);
void ReportNotFound();

// F6's entry: whether it holds only hexadecimal digits (either case) and blanks, and the bytes
// an accepted one gives, each pair of digits between blanks one byte, a digit left alone a
// one-digit value. An entry of blanks gives none.
bool IsHexEntry(const std::string& entry);
std::string ParseHexEntry(const std::string& entry);

// The sector a search starts at: 0 for an empty start field, else the number typed, brought
// into 0 .. lastSector.
shell::SectorNumber SearchStartSector();
// The "Start at sector" fields: 5 columns, or the digits of the target's last sector.
constexpr int START_FIELD_WIDTH = 5;
int StartFieldWidth();

// A typed number too large to be read without wrapping is refused: a beep, and true (the caller
// asks for its field again, with the text as typed).
bool RefuseTooLarge(const std::string& text);

// The text search and replacement (F8).
void FindTextString();
void OfferReplacement();
// RunSearch, its writes one step of the write journal when it is a global replacement.
void RunReplacingSearch();

// The display toggles: Ctrl-R records, F7 every glyph, Shift-F7 the number base, Alt-F7 the
// international characters, Ins and Del the colour or the monochrome set.
struct ToggleState {
    std::string recordLengthText;       // proposed again by the next Ctrl-R
};
extern ToggleState toggles;

void ToggleRecords();
void ToggleNonAscii();
void ToggleHexValues();
void ToggleInternational();
// Loads the colour set (on) or the monochrome set and redraws the whole main screen in it.
void SetColour(bool on);
void ColourOn();                        // Ins
void ColourOff();                       // Del

// The structure view (Ctrl-T) and the way back from its jumps (Backspace).
struct StructureViewState {
    std::vector<shell::SectorNumber> jumps;   // where each jump started, the newest last
    std::string jumpsTarget;            // the target they were made on
    shell::SectorNumber volumeHint = -1;   // the file system the last jump came from
};
extern StructureViewState structureView;

void StructureView();
void JumpBack();
// A field's line: its marks (! a failed check, \x1A a sector to go to), its offset in the sector,
// its name in nameWidth columns and its value, numbers in the base chosen.
std::string StructureLine(const view::StructureField& field, bool hex, size_t nameWidth);

}  // namespace edit
