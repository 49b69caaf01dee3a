// The cells of a tmux pane as a reader sees them: each glyph with its colours and attributes,
// read from capture-pane -e; the terminal colour a PC colour is shown in, and the glyph a PC
// shows for each byte.
#pragma once

#include <string>
#include <vector>

namespace harness {

// One cell of the pane: the glyph and its colours (-1: the terminal's own).
struct PaneCell {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
};
using PaneScreen = std::vector<std::vector<PaneCell>>;

// The output of capture-pane -e: UTF-8 text with SGR sequences where the colours change.
PaneScreen ParseScreen(const std::string& captured);

// The terminal's colour for a PC colour (1 blue, 4 red, 6 brown, 8-15 bright).
int TerminalColour(int pc);

// The PC's glyph of a byte, from the code page 437 chart (00h and FFh show as a blank).
char32_t GlyphOf(int byte);

}  // namespace harness
