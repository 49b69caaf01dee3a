// Sector display: the dump of the current sector with its offsets and colours, the main screen
// frame with its status row and key bars, the colour-mode switch, timed messages and tones.
//
//   row 1   frame top, title [ Quibex 7.20 ] at columns 33-47
//   row 2   name at 5, "Sector: n of m" at 27-54, "Mode:" at 59, mode at 64, TOF/EOF at 70, [S] 76
//           ([RS] at 76-79 for a read-only target on a terminal of 24 rows, where row 1 is not shown)
//   rows 3-24  offsets 3-6 | hex 7-54 | blank 55 | characters 56-79 | scroll bar 80
//   row 25  frame bottom, key bar from column 3
#pragma once

#include <cstdint>
#include <string>

namespace sector {
struct Target;
}

namespace view {

// The sector on screen: the current sector read into the editor's buffer (a drive's sector that
// cannot be read shown as "Read Error!" for 3 seconds, a failed file operation the end of the
// program) and the sector status drawn; the four moves read and show the new sector.
void ReadCurrentSector();
// After a read that found the file shorter than the current sector: the view goes to the last
// sector the file has now and reads it.
void StayWithinTarget();
// The target's last sector (a drive's from the boot sector in the editor's buffer); a failed
// file operation ends the program.
void ComputeLastSector();
void GoFirstSector();
void GoLastSector();
void GoNextSector();
void GoPreviousSector();
void DrawSectorStatus();
// The mode field of read mode: " Read ", or " Unreadable" while the sector shown is one whose
// read failed (until a sector is read successfully).
void DrawReadMode();

// The widths that grow with the target. Every figure keeps its usual width while the target's
// numbers fit it and takes just the digits its largest value needs beyond that.
//   the two numbers of the sector status: 8, or the digits of lastSector;
//   the status's column: 27, further left when the two wider numbers would reach "Mode:".
int SectorFigureWidth();
int SectorStatusColumn();

// The dump (rows 3 to 24).
void DrawDump();
void PaintDumpColours();
void DrawOffsetColumn();
void DrawEndMarker();

// A second target compared with the editor's (nullptr: none): while it is set, the dump paints
// the bytes in which the sector shown differs from the same sector of it, and the status row
// shows the target's name beside the other's, shownName.
void CompareWith(sector::Target* other, const std::string& shownName);
bool Comparing();
const std::string& ComparedName();
void PaintDifferences();

// The character the dump shows for a byte under the current display toggles.
uint8_t DumpChar(uint8_t byte);

// The main screen.
void SetColorMode(bool on);
void DrawMainFrame();
// The marks at the right end of the status row: [S] while the recovery file is open, and R for a
// read-only target when the terminal does not show row 1 (and so the frame's mark).
void DrawStatusMarks();
// The title or the customisation screen covers the main screen until DrawMainFrame draws it again.
void LeaveMainScreen();
// The target's name on row 2 from column 5, in the room before a sector status at statusColumn
// (blanks up to it).
void DrawShownName(int statusColumn);
void DrawReadKeyBar();
void DrawEditKeyBar();
void ClearModeArea();
void ShowTimedMessage(const std::string& text, uint8_t boxAttr, uint8_t textAttr, int seconds, int beeps);
void Beep(int count);
void Click();

}  // namespace view
