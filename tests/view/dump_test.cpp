// The sector dump: where each byte goes, which character it shows, its colours, the blank tail
// of a short sector, record colours carried from drawing to drawing, offsets and the end marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using platform::headless::Capture;
using platform::headless::Screen;
using shell::ColorRole;
using shell::editor;

// Indexed by a byte's high and low halves to get the two digits expected for it.
constexpr char HEX[] = "0123456789ABCDEF";

// The grid is 24 bytes to a row, from row 3: digits on columns 7 to 54, a separator on 55,
// characters on 56 to 79. Byte 30 is the seventh of the second row, so it lies on row 4 with its
// digits on columns 19 and 20 and its character on column 62.
int RowOf(int i) { return 3 + i / 24; }
int HexColOf(int i) { return 7 + 2 * (i % 24); }
int CharColOf(int i) { return 56 + i % 24; }

uint8_t Odd() { return harness::RoleAttr(ColorRole::HeadingOddBytes); }
uint8_t Even() { return harness::RoleAttr(ColorRole::EvenBytesMainWindow); }

// The valid length is set apart from the contents: a few bytes with a length of 512 give a full
// sector whose remainder is zeros, and bytes beyond the buffer's size are dropped. Clearing the
// whole buffer first keeps an earlier fill from showing through.
void FillSector(const std::string& bytes, int valid)
{
    editor.sectorBuffer.fill(0);
    for (size_t i = 0; i < bytes.size() && i < editor.sectorBuffer.size(); ++i)
        editor.sectorBuffer[i] = static_cast<uint8_t>(bytes[i]);
    editor.bytesInSector = static_cast<int16_t>(valid);
}

// The attribute of the three cells of byte i (two digits, one character), when they agree.
int ByteAttr(const Screen& s, int i)
{
    const uint8_t a = s.Attr(RowOf(i), HexColOf(i));
    // The -1 lies outside the range of an attribute byte, so cells that disagree fail whatever
    // colour the caller expects.
    if (s.Attr(RowOf(i), HexColOf(i) + 1) != a || s.Attr(RowOf(i), CharColOf(i)) != a) return -1;
    return a;
}

class Dump : public ::testing::Test {
protected:
    // Sector 4 of 0 to 9 is neither the first nor the last, so the end marker is blank until a
    // test moves the sector or the end of the target.
    void SetUp() override
    {
        harness::ResetEditor();
        sector::target.lastSector = 9;
        editor.currentSector = 4;
    }
};

TEST_F(Dump, EveryByteHasItsHexPairAndCharacterInItsCells)
{
    FillSector(harness::Pattern(512), 512);
    harness::ShowDump();
    const auto s = Capture();
    for (int i = 0; i < 512; ++i) {
        // The pattern counts up and wraps at 256, so each value appears twice in the sector, on
        // different rows.
        const auto b = static_cast<uint8_t>(i & 0xFF);
        ASSERT_EQ(s.Char(RowOf(i), HexColOf(i)), HEX[b >> 4]) << i;
        ASSERT_EQ(s.Char(RowOf(i), HexColOf(i) + 1), HEX[b & 15]) << i;
        const uint8_t shown = b >= 0x20 && b <= 0x7E ? b : '.';   // plain mode: printable ASCII only
        ASSERT_EQ(s.Char(RowOf(i), CharColOf(i)), shown) << i;
    }
    EXPECT_EQ(s.Text(3, 7, 48), "000102030405060708090A0B0C0D0E0F1011121314151617");
    EXPECT_EQ(s.Text(3, 56, 24), std::string(24, '.'));
    EXPECT_EQ(s.Text(5, 56, 24), "0123456789:;<=>?@ABCDEFG");
    EXPECT_EQ(s.Char(3, 55), ' ');
    // Row 24 holds bytes 504 to 511 and is blank after them.
    EXPECT_EQ(s.Text(24, 7, 48), "F8F9FAFBFCFDFEFF" + std::string(32, ' '));
    // Bytes 504 to 511 have characters on columns 56 to 63. The 16 cells after them belong to no
    // byte of the sector.
    EXPECT_EQ(s.Text(24, 64, 16), std::string(16, ' '));
    EXPECT_EQ(s.Text(2, 64, 6), " Read ");
    EXPECT_EQ(s.Attr(2, 64), harness::RoleAttr(ColorRole::FilenameDisplay));
}

TEST_F(Dump, AShortSectorShowsItsBytesAndBlanksTheRestInBothAreas)
{
    // The lengths stop inside a row (100 = 4 * 24 + 4), after the first byte, inside row 23 (488 =
    // 20 * 24 + 8), before any byte at all, and one short of a full sector.
    for (int valid : {100, 1, 488, 0, 511}) {
        FillSector(harness::Bytes(512, 0x41), 512);   // a full sector drawn first
        harness::ShowDump();
        FillSector(harness::Bytes(valid, 0x41), valid);
        // Only the redraw runs on the shorter sector, so it has to blank the cells still holding
        // 41 and A from the full one.
        view::DrawDump();
        const auto s = Capture();
        // 528 is 22 rows of 24, which takes in the last 16 cells of row 24 that even a full sector
        // leaves empty.
        for (int i = 0; i < 528; ++i) {
            const bool shown = i < valid;
            ASSERT_EQ(s.Text(RowOf(i), HexColOf(i), 2), shown ? "41" : "  ") << valid << " at " << i;
            ASSERT_EQ(s.Char(RowOf(i), CharColOf(i)), shown ? 'A' : ' ') << valid << " at " << i;
        }
    }
}

TEST_F(Dump, ABufferLengthOf100EndsInRow7)
{
    FillSector(harness::Pattern(100), 100);
    harness::ShowDump();
    const auto s = Capture();
    EXPECT_EQ(s.Text(7, 7, 8), "60616263");   // bytes 96 to 99
    EXPECT_EQ(s.Text(7, 15, 40), std::string(40, ' '));
    EXPECT_EQ(s.Text(7, 56, 24), "`abc" + std::string(20, ' '));
    EXPECT_EQ(s.Text(8, 7, 73), std::string(73, ' '));
}

TEST_F(Dump, CharacterColumnFollowsTheTwoToggles)
{
    // The values index the shown array in the table, so their order must match its columns.
    enum : int { Plain, NonAscii, International };
    const struct {
        uint8_t byte;
        uint8_t shown[3];   // plain, showNonAscii, internationalChars
    } cases[] = {
        {0x41, {'A', 'A', 'A'}},       {0x20, {' ', ' ', ' '}},       {0x7E, {'~', '~', '~'}},
        {0x0D, {'.', 0x0D, '.'}},      {0x00, {'.', 0x00, '.'}},      {0x1B, {'.', 0x1B, '.'}},
        {0x7F, {'.', 0x7F, 0x7F}},     {0x80, {'.', 0x80, 0x80}},     {0x82, {'.', 0x82, 0x82}},
        {0xA8, {'.', 0xA8, 0xA8}},     {0xA9, {'.', 0xA9, '.'}},      {0xB3, {'.', 0xB3, '.'}},
        {0xDF, {'.', 0xDF, '.'}},      {0xE0, {'.', 0xE0, 0xE0}},     {0xE1, {'.', 0xE1, 0xE1}},
        {0xED, {'.', 0xED, 0xED}},     {0xEE, {'.', 0xEE, '.'}},      {0xFF, {'.', 0xFF, '.'}},
    };
    std::string bytes;
    for (const auto& c : cases) bytes += static_cast<char>(c.byte);
    FillSector(bytes, 512);
    for (int mode : {Plain, NonAscii, International}) {
        // At most one toggle is on in each pass. With both on, showNonAscii wins, as the loop over
        // all 256 values checks.
        editor.showNonAscii = mode == NonAscii;
        editor.internationalChars = mode == International;
        view::DrawDump();
        const auto s = Capture();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const int at = static_cast<int>(i);
            EXPECT_EQ(s.Char(RowOf(at), CharColOf(at)), cases[i].shown[mode])
                << "byte " << int(cases[i].byte) << " mode " << mode;
            // The same toggles govern the function called directly, so the screen and DumpChar
            // must agree on each byte.
            EXPECT_EQ(view::DumpChar(cases[i].byte), cases[i].shown[mode]);
        }
    }
    // Both toggles on: every glyph.
    editor.showNonAscii = editor.internationalChars = true;
    for (int b = 0; b < 256; ++b) EXPECT_EQ(view::DumpChar(static_cast<uint8_t>(b)), b);
}

TEST_F(Dump, NormalColoursAlternateByByteAndTheSeparatorIsOdd)
{
    FillSector(harness::Pattern(512), 512);
    harness::ShowDump();
    const auto s = Capture();
    // With an even 24 bytes to a row, each row starts in the even colour and the alternation forms
    // vertical stripes. The blank cells after byte 511 are coloured too.
    for (int i = 0; i < 528; ++i) ASSERT_EQ(ByteAttr(s, i), i % 2 == 0 ? Even() : Odd()) << i;
    for (int row = 3; row <= 24; ++row) ASSERT_EQ(s.Attr(row, 55), Odd()) << row;
    EXPECT_EQ(s.Attr(3, 6), Odd());    // the offset dot
    EXPECT_EQ(s.Attr(3, 80), 0x07);    // the scroll bar column is not the dump's
}

TEST_F(Dump, RedrawingKeepsHighlightsUntilTheNormalColoursArePainted)
{
    FillSector(harness::Pattern(512), 512);
    harness::ShowDump();
    const uint8_t found = harness::RoleAttr(ColorRole::FoundBytes);
    // Both areas are painted because ByteAttr accepts a colour only when the digits and the
    // character share it.
    tui::PaintBox(RowOf(30), HexColOf(30), 1, 2, found);
    tui::PaintBox(RowOf(30), CharColOf(30), 1, 1, found);
    // The new value proves that the redraw really rewrote the cells, so the surviving highlight
    // means text was stored without touching attributes.
    editor.sectorBuffer[30] = 0xAB;
    view::DrawDump();
    EXPECT_EQ(ByteAttr(Capture(), 30), found);
    EXPECT_EQ(Capture().Text(RowOf(30), HexColOf(30), 2), "AB");
    view::PaintDumpColours();
    EXPECT_EQ(ByteAttr(Capture(), 30), Even());
}

TEST_F(Dump, ColoursComeFromTheWorkingColourTable)
{
    // The four replaced entries get different values, so a colour taken from the wrong entry
    // shows. Entry 3 colours odd bytes, the separator and the offsets, and entry 4 the even bytes.
    // Entry 1 colours the marker's letters and the Read label, and entry 2 the marker's
    // parentheses.
    shell::ColorSet custom = shell::MONOCHROME_COLORS;
    custom[3] = 0x35;
    custom[4] = 0x62;
    custom[1] = 0x5C;
    custom[2] = 0x3A;
    harness::LoadColors(custom);
    // On sector 0 the marker reads (TOF). A middle sector would leave five blanks in one colour
    // and not exercise the letters' entry.
    editor.currentSector = 0;
    FillSector(harness::Pattern(512), 512);
    harness::ShowDump();
    const auto s = Capture();
    EXPECT_EQ(ByteAttr(s, 0), 0x62);
    EXPECT_EQ(ByteAttr(s, 1), 0x35);
    EXPECT_EQ(s.Attr(3, 55), 0x35);
    EXPECT_EQ(s.Attr(3, 3), 0x35);
    EXPECT_EQ(harness::Attrs(s, 2, 70, 5), (std::vector<uint8_t>{0x3A, 0x5C, 0x5C, 0x5C, 0x3A}));
    EXPECT_EQ(s.Attr(2, 64), 0x5C);
}

// Record colours: a record starts at every byte whose offset in the target is a multiple of the
// record length; the colour flips there and nowhere else.
struct RecordCase {
    const char* what;
    int32_t sector;
    int16_t length;
    int valid;
    // The colour carried in from the previous drawing: true is the odd colour, false the even one.
    // Bytes before the first record start keep it, and a start on byte 0 flips it before anything
    // is painted.
    bool parityBefore;
    int firstStart;   // the first byte of the sector where a record starts
};

TEST_F(Dump, RecordColoursChangeAtEveryRecordStartOfTheTarget)
{
    const RecordCase cases[] = {
        {"length 512 on sector 0", 0, 512, 512, false, 0},
        {"length 512 on sector 3", 3, 512, 512, true, 0},
        {"length 7 on sector 1", 1, 7, 512, false, 6},            // 518 = 74 * 7
        {"length 1000 on sector 1", 1, 1000, 512, false, 488},
        {"length 1 on a 3-byte sector", 2, 1, 3, false, 0},
        {"length 100 on a short sector", 0, 100, 150, true, 0},
        {"length 7 past 2^31 bytes", 4194304, 7, 512, false, 5},  // 2^31 mod 7 = 2
    };
    for (const auto& c : cases) {
        editor.currentSector = c.sector;
        // The end is moved far out so that sector 4194304 still lies inside the target.
        sector::target.lastSector = 5000000;
        FillSector(harness::Pattern(c.valid), c.valid);
        editor.recordHighlight = true;
        editor.recordLength = c.length;
        editor.recordParity = c.parityBefore;
        harness::ShowDump();
        const auto s = Capture();
        bool parity = c.parityBefore;
        int first = -1;
        for (int i = 0; i < c.valid; ++i) {
            // The offset is computed in 64 bits because 4194304 * 512 is 2^31, one more than a
            // 32-bit int holds.
            const int64_t offset = int64_t{c.sector} * 512 + i;
            if (offset % c.length == 0) {
                parity = !parity;
                if (first < 0) first = i;
            }
            ASSERT_EQ(ByteAttr(s, i), parity ? Odd() : Even()) << c.what << " byte " << i;
        }
        EXPECT_EQ(first, c.firstStart) << c.what;
        // The state left for the next drawing is the colour of the last valid byte. With length
        // 100 and 150 bytes, the starts at 0 and 100 flip it twice, so it ends as it began.
        EXPECT_EQ(editor.recordParity, parity) << c.what;
        // Beyond the valid bytes the normal colours stay.
        for (int i = c.valid; i < 528; ++i)
            ASSERT_EQ(ByteAttr(s, i), i % 2 == 0 ? Even() : Odd()) << c.what << " byte " << i;
    }
}

TEST_F(Dump, RecordParityCarriesOverFromDrawingToDrawing)
{
    editor.recordHighlight = true;
    editor.recordLength = 512;
    editor.recordParity = false;
    FillSector(harness::Pattern(512), 512);
    editor.currentSector = 0;
    harness::ShowDump();
    EXPECT_EQ(ByteAttr(Capture(), 1), Odd());
    EXPECT_TRUE(editor.recordParity);
    // One record start per sector: every redraw swaps the colours.
    editor.currentSector = 1;
    harness::ShowDump();
    EXPECT_EQ(ByteAttr(Capture(), 1), Even());
    harness::ShowDump();
    EXPECT_EQ(ByteAttr(Capture(), 1), Odd());

    // Length 7: sector 0 has 74 record starts (0 .. 511), sector 1 has 73 (518 .. 1022).
    editor.recordLength = 7;
    // The three drawings above leave the parity true, so it is set back before the count of starts
    // begins.
    editor.recordParity = false;
    editor.currentSector = 0;
    harness::ShowDump();
    // 74 flips are an even number and return the parity to false, while the 73 of sector 1 then
    // leave it true.
    EXPECT_FALSE(editor.recordParity);
    editor.currentSector = 1;
    harness::ShowDump();
    EXPECT_TRUE(editor.recordParity);
    EXPECT_EQ(ByteAttr(Capture(), 0), Even());    // before its first start: the carried colour
    EXPECT_EQ(ByteAttr(Capture(), 6), Odd());
    editor.currentSector = 2;                      // 1024 = 146 * 7 + 2: first start at byte 5
    harness::ShowDump();
    EXPECT_EQ(ByteAttr(Capture(), 4), Odd());
    EXPECT_EQ(ByteAttr(Capture(), 5), Even());
}

TEST_F(Dump, OffsetsInHexAndDecimal)
{
    // Each row shows the offset of its first byte within the sector, (row - 3) * 24: row 14 gives
    // 264, which is 108 in hex. Decimal is padded with blanks, hex with zeros.
    const struct {
        bool hex;
        int row;
        const char* text;
    } cases[] = {
        {false, 3, "  0"}, {false, 4, " 24"}, {false, 7, " 96"}, {false, 8, "120"}, {false, 24, "504"},
        {true, 3, "000"},  {true, 4, "018"},  {true, 5, "030"},  {true, 14, "108"}, {true, 24, "1F8"},
    };
    for (const auto& c : cases) {
        editor.hexValues = c.hex;
        view::DrawOffsetColumn();
        const auto s = Capture();
        EXPECT_EQ(s.Text(c.row, 3, 4), std::string(c.text) + "\xFA") << c.text;
        EXPECT_EQ(harness::Attrs(s, c.row, 3, 4), std::vector<uint8_t>(4, Odd())) << c.text;
    }
}

TEST_F(Dump, EndMarkerShowsTopOrEndOfTheTarget)
{
    // The top takes precedence when sector 0 is also the last, and it still shows when the last
    // sector is -1.
    const struct {
        int32_t current, last;
        const char* text;
    } cases[] = {
        {0, 5, "(TOF)"}, {5, 5, "(EOF)"}, {3, 5, "     "}, {0, 0, "(TOF)"}, {0, -1, "(TOF)"},
        {INT32_MAX, INT32_MAX, "(EOF)"},
    };
    const uint8_t word = harness::RoleAttr(ColorRole::SectorDialog);
    const uint8_t letters = harness::RoleAttr(ColorRole::FilenameDisplay);
    for (const auto& c : cases) {
        // Six cells are filled though the marker has five: the first five must be overwritten even
        // when the marker is blank, and the sixth must survive.
        tui::WriteText(2, 70, 0x07, "xxxxxx");
        editor.currentSector = c.current;
        sector::target.lastSector = c.last;
        view::DrawEndMarker();
        const auto s = Capture();
        EXPECT_EQ(s.Text(2, 70, 6), std::string(c.text) + "x") << c.text;
        // The parentheses and the blanks share one colour, and only the three letters take the
        // other.
        if (c.text[0] == '(')
            EXPECT_EQ(harness::Attrs(s, 2, 70, 5), (std::vector<uint8_t>{word, letters, letters, letters, word}));
        else
            EXPECT_EQ(harness::Attrs(s, 2, 70, 5), std::vector<uint8_t>(5, word));
    }
}

TEST_F(Dump, DrawingTheDumpDrawsTheEndMarker)
{
    // Sector 9 is the last one set up by the fixture. DrawDump runs alone here, so the marker can
    // only come from it.
    editor.currentSector = 9;
    FillSector(harness::Pattern(512), 512);
    view::DrawDump();
    EXPECT_EQ(Capture().Text(2, 70, 5), "(EOF)");
}

}  // namespace
