// Sector display: the dump of the current sector with its offsets and colours, the main screen
// frame with its status row and key bars, the colour-mode switch, timed messages and tones.
//
//   row 1   frame top, title [ Quibex 7.20 ] at columns 33-47
//   row 2   name at 5, "Sector: n of m" at 27-54, "Mode:" at 59, mode at 64, TOF/EOF at 70, [S] 76
//   rows 3-24  offsets 3-6 | hex 7-54 | blank 55 | characters 56-79 | scroll bar 80
//   row 25  frame bottom, key bar from column 3
#pragma once

#include <cstdint>
#include <string>

namespace view {

// The dump (rows 3 to 24).
void DrawDump();
void PaintDumpColours();
void DrawOffsetColumn();
void DrawEndMarker();

// The character the dump shows for a byte under the current display toggles.
uint8_t DumpChar(uint8_t byte);

// The main screen.
void SetColorMode(bool on);
void DrawMainFrame();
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
