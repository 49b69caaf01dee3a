// The cells of a tmux pane, parsed from its capture with escapes.
#include "harness/cells.h"

#include <sstream>

#include "harness/tmux.h"

namespace harness {

namespace {

// The PC's glyph of every byte, 32 to a row as the probe lays them out (byte = row * 32 +
// column), written from the code page 437 chart; 00h and FFh show as a blank.
const std::u32string GLYPH_ROWS[8] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    U" !\"#$%&'()*+,-./0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    U"`abcdefghijklmnopqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// Changes pen in place, taking the parameters from left to right, so a 0 clears only what came
// before it: 0;1;31 ends as bold with fg 1 whatever the pen held. Codes outside the chain leave
// the pen as it is.
void ApplySgr(const std::vector<int>& params, PaneCell& pen)
{
    for (size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) pen = PaneCell{};
        else if (p == 1) pen.bold = true;
        else if (p == 4) pen.underline = true;
        else if (p == 5) pen.blink = true;
        else if (p == 7) pen.reverse = true;
        else if (p == 22) pen.bold = false;
        else if (p == 24) pen.underline = false;
        else if (p == 25) pen.blink = false;
        else if (p == 27) pen.reverse = false;
        else if (p >= 30 && p <= 37) pen.fg = p - 30;
        else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
        else if (p >= 40 && p <= 47) pen.bg = p - 40;
        else if (p >= 100 && p <= 107) pen.bg = p - 100 + 8;
        else if (p == 39) pen.fg = -1;
        else if (p == 49) pen.bg = -1;
        else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[i + 2];
            // Steps over the 5 and the palette index, so 38;5;4 sets fg to 4; left in the list,
            // the 5 would turn on blink and the 4 underline.
            i += 2;
        }
    }
}

}  // namespace

// Rows are as long as their captured lines, so check a row's length before indexing it.
PaneScreen ParseScreen(const std::string& captured)
{
    PaneScreen screen;
    PaneCell pen;                           // the colours carry on from one line to the next
    for (const std::string& line : Lines(captured)) {
        std::vector<PaneCell> row;
        for (size_t i = 0; i < line.size();) {
            const auto b = static_cast<unsigned char>(line[i]);
            if (b == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
                if (end == std::string::npos) break;
                std::vector<int> params;
                std::stringstream list(line.substr(i + 2, end - i - 2));
                for (std::string p; std::getline(list, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
                // The short reset ESC[m has no parameters and means the same as 0.
                if (params.empty()) params.push_back(0);
                if (line[end] == 'm') ApplySgr(params, pen);
                i = end + 1;
                continue;
            }
            const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // The mask keeps the payload bits of the lead byte: for E2 96 91, length 3, it is 0Fh
            // and leaves 2, and the two following bytes bring it to U+2591.
            char32_t ch = length == 1 ? b : b & (0xFF >> (length + 1));
            for (int k = 1; k < length && i + k < line.size(); ++k)
                ch = ch << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
            PaneCell cell = pen;
            cell.glyph = ch;
            row.push_back(cell);
            i += static_cast<size_t>(length);
        }
        screen.push_back(row);
    }
    return screen;
}


// PC colours hold blue in bit 0 and red in bit 2, the terminal the other way round, so the table
// swaps them and bit 3 passes through: 12, bright red, gives 1 + 8 = 9.
int TerminalColour(int pc)
{
    static const int ORDER[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ORDER[pc & 7] + (pc & 8);
}

// The byte must lie in 0 to 255: 65 is row 2, column 1, the A.
char32_t GlyphOf(int byte) { return GLYPH_ROWS[byte / 32].at(static_cast<size_t>(byte % 32)); }

}  // namespace harness
