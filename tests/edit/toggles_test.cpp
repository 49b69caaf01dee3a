// The display toggles of read mode: record colours by Ctrl-R and the lengths that switch them
// off, every glyph by F7, the international characters by Alt-F7, the number base by Shift-F7,
// and the colour set by Del and Ins with the whole screen redrawn in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/editor.h"
#include "harness/program.h"

namespace {

using harness::RunOptions;
using harness::RunQuibex;
using harness::Script;
using harness::TempDir;
using platform::headless::Screen;

constexpr uint8_t ODD = 0x1F;    // heading / odd bytes, as shipped
constexpr uint8_t EVEN = 0x1E;   // even bytes / main window
constexpr uint8_t FOUND = 0x9A;

int RowOf(int i) { return 3 + i / 24; }
int HexColOf(int i) { return 7 + 2 * (i % 24); }
int CharColOf(int i) { return 56 + i % 24; }

// The attribute of byte i's three cells, or -1 when they disagree.
int ByteAttr(const Screen& s, int i)
{
    const uint8_t a = s.Attr(RowOf(i), HexColOf(i));
    if (s.Attr(RowOf(i), HexColOf(i) + 1) != a || s.Attr(RowOf(i), CharColOf(i)) != a) return -1;
    return a;
}

// The bytes of a sector at which the colour changes from the byte before; every byte must be in
// one of the two record colours.
std::vector<int> ColourChanges(const Screen& s)
{
    std::vector<int> changes;
    for (int i = 0; i < 512; ++i) {
        const int a = ByteAttr(s, i);
        EXPECT_TRUE(a == ODD || a == EVEN) << "byte " << i << " attribute " << a;
        if (i > 0 && a != ByteAttr(s, i - 1)) changes.push_back(i);
    }
    return changes;
}

// The odd/even byte colours of a dump without records.
bool NormalColours(const Screen& s)
{
    for (int i = 0; i < 512; ++i)
        if (ByteAttr(s, i) != (i % 2 == 0 ? EVEN : ODD)) return false;
    return true;
}

std::string Status(const Screen& s) { return s.Text(2, 27, 28); }

TEST(ToggleRecords, SixteenByteRecordsAlternateAndCtrlRAgainEndsThemWithoutAQuestion)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(3 * 512));
    auto out = RunQuibex({file}, Script()
                                     .Snap("before").Keys("Ctrl-R").Snap("dialog").Type("16").Keys("Enter").Snap("16")
                                     .Keys("PgDn").Snap("next").Keys("Ctrl-R").Snap("off")
                                     .Keys("Ctrl-R").Snap("proposed").Keys("Enter").Snap("reused")
                                     .Keys("Esc y"));
    const Screen& d = out.Snap("dialog");
    EXPECT_EQ(d.Text(10, 30, 21), "[ Highlight Records ]");
    EXPECT_EQ(d.Char(10, 20), 0xD5);
    EXPECT_EQ(d.Char(14, 60), 0xBE);
    EXPECT_EQ(d.Attr(11, 30), 0x4E);
    EXPECT_EQ(d.Text(12, 22, 20), "Enter Record Length:");
    EXPECT_EQ(harness::Attrs(d, 12, 42, 6), (std::vector<uint8_t>{0x4E, 0x70, 0x70, 0x70, 0x70, 0x4E}));

    for (const char* name : {"16", "next", "reused"}) {
        const Screen& s = out.Snap(name);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(ByteAttr(s, i), (i / 16) % 2 == 0 ? ODD : EVEN) << name << " " << i;
        EXPECT_EQ(s.Text(10, 20, 41), out.Snap("before").Text(10, 20, 41)) << name;   // the dialog is gone
    }
    EXPECT_EQ(Status(out.Snap("next")), "Sector:        1 of        2");
    EXPECT_TRUE(NormalColours(out.Snap("off")));
    EXPECT_EQ(out.Snap("off").Text(10, 20, 41), out.Snap("next").Text(10, 20, 41));   // no question
    EXPECT_EQ(out.Snap("proposed").Text(12, 43, 4), "16  ");
}

TEST(ToggleRecords, ColoursCarryOnAcrossASectorBoundary)
{
    // 100-byte records: sector 0 starts records at 0, 100 .. 500; the record at 500 runs on
    // into sector 1 up to its byte 87, in the same colour.
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(3 * 512));
    auto out = RunQuibex({file}, Script().Keys("Ctrl-R").Type("100").Keys("Enter").Snap("0").Keys("PgDn").Snap("1")
                                     .Keys("Esc y"));
    const Screen& s0 = out.Snap("0");
    const Screen& s1 = out.Snap("1");
    EXPECT_EQ(ColourChanges(s0), (std::vector<int>{100, 200, 300, 400, 500}));
    EXPECT_EQ(ColourChanges(s1), (std::vector<int>{88, 188, 288, 388, 488}));
    EXPECT_EQ(ByteAttr(s0, 0), ODD);
    EXPECT_EQ(ByteAttr(s1, 0), ByteAttr(s0, 511));
    EXPECT_NE(ByteAttr(s1, 88), ByteAttr(s1, 87));
}

TEST(ToggleRecords, RecordStartsPastFourGibibytesComeFromTheSixtyFourBitOffset)
{
    // Sector 800001h starts at byte 4,294,967,808: the next multiple of 100 is 92 bytes on.
    TempDir dir;
    const std::string file = dir.File("BIG.IMG");
    harness::MakeSparseFile(file, 4294967296LL + 3 * 512);
    auto out = RunQuibex({file}, Script().Keys("Shift-F7 F4").Type("800001").Keys("Enter Ctrl-R").Type("64")
                                     .Keys("Enter").Snap("far").Keys("PgDn").Snap("next").Keys("Esc y"));
    EXPECT_EQ(Status(out.Snap("far")), "Sector: 00800001 of 00800002");
    EXPECT_EQ(ColourChanges(out.Snap("far")), (std::vector<int>{92, 192, 292, 392, 492}));
    EXPECT_EQ(ColourChanges(out.Snap("next")), (std::vector<int>{80, 180, 280, 380, 480}));
}

TEST(ToggleRecords, EscAndLengthsBelowOneLeaveTheHighlightOff)
{
    const struct {
        const char* name;
        bool hex;
        const char* typed;              // then Enter, unless it is Esc
        bool esc;
        int length;                     // the records shown; 0 none
    } cases[] = {
        {"16 then Esc", false, "16", true, 0},
        {"empty", false, "", false, 0},
        {"zero", false, "0", false, 0},
        {"negative", false, "-5", false, 0},
        {"not a number", false, "1x", false, 0},
        {"8000h reads as -32768", true, "8000", false, 0},
        {"FFFFh reads as -1", true, "FFFF", false, 0},
        {"7FFFh is the longest", true, "7FFF", false, 32767},
        {"10h is 16", true, "10", false, 16},
        {"decimal 16", false, "16", false, 16},
        {"decimal 9999", false, "9999", false, 9999},
        {"one", false, "1", false, 1},
    };
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    for (const auto& c : cases) {
        Script script;
        if (c.hex) script.Keys("Shift-F7");
        script.Keys("Ctrl-R Ctrl-E").Type(c.typed).Keys(c.esc ? "Esc" : "Enter").Snap("after").Keys("Esc y");
        auto out = RunQuibex({file}, script);
        const Screen& s = out.Snap("after");
        EXPECT_EQ(s.Row(12).find("Enter Record Length:"), std::string::npos) << c.name;   // the dialog closed
        if (c.length > 0) {
            std::vector<int> starts;
            for (int i = c.length; i < 512; i += c.length) starts.push_back(i);
            EXPECT_EQ(ColourChanges(s), starts) << c.name;
            EXPECT_EQ(ByteAttr(s, 0), ODD) << c.name;
        } else {
            EXPECT_TRUE(NormalColours(s)) << c.name;
        }
    }
}

TEST(ToggleRecords, TheCloseBoxCancelsTheQuestion)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    RunOptions mouse;
    mouse.mouse = true;
    auto out = RunQuibex({file}, Script().Snap("before").Keys("Ctrl-R").Snap("dialog").Type("16").Click(10, 20).Snap("closed")
                                     .Keys("Esc y"),
                         mouse);
    EXPECT_EQ(out.Snap("dialog").Char(10, 20), 0xFE);
    EXPECT_EQ(out.Snap("dialog").Attr(10, 20), 0x4F);
    EXPECT_TRUE(NormalColours(out.Snap("closed")));
    EXPECT_EQ(out.Snap("closed").cells, out.Snap("before").cells);
}

// The character column for the bytes 00h to FFh of sector 0 under the toggles: printable ASCII
// always; every glyph with F7; with Alt-F7 also 7Fh, 80h to A8h and E0h to EDh.
uint8_t Expected(int b, bool nonAscii, bool international)
{
    if (b >= 0x20 && b <= 0x7E) return static_cast<uint8_t>(b);
    if (nonAscii) return static_cast<uint8_t>(b);
    if (international && ((b >= 0x7F && b <= 0xA8) || (b >= 0xE0 && b <= 0xED))) return static_cast<uint8_t>(b);
    return '.';
}

TEST(ToggleNonAscii, F7ShowsEveryGlyphAndKeepsAFoundByte)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(3 * 512));
    auto out = RunQuibex({file}, Script().Snap("plain").Keys("F7").Snap("glyphs").Keys("Alt-F7").Snap("both")
                                     .Keys("F7").Snap("international").Keys("Alt-F7").Snap("plain again")
                                     .Keys("Shift-F4").Type("1000").Keys("Enter F7").Snap("found").Keys("Esc y"));
    const struct {
        const char* snap;
        bool nonAscii, international;
    } cases[] = {{"plain", false, false},        {"glyphs", true, false},        {"both", true, true},
                 {"international", false, true}, {"plain again", false, false}};
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(s.Char(RowOf(i), CharColOf(i)), Expected(i % 256, c.nonAscii, c.international)) << c.snap << " " << i;
        EXPECT_EQ(s.Text(3, 7, 48), "000102030405060708090A0B0C0D0E0F1011121314151617") << c.snap;
    }
    // After a seek to offset 1000, F7 redraws the same sector: byte 488 keeps the found colour.
    const Screen& f = out.Snap("found");
    EXPECT_EQ(ByteAttr(f, 488), FOUND);
    EXPECT_EQ(f.Char(RowOf(488), CharColOf(488)), 0xE8);   // shown as its glyph
}

TEST(ToggleInternational, AltF7ShowsTheAccentedAndGreekLetters)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", std::string("\x41\x0D\x7F\x82\xE0\xE1\xEE", 7) + harness::Bytes(505, 0x20));
    auto out = RunQuibex({file}, Script().Snap("off").Keys("Alt-F7").Snap("on").Keys("Alt-F7").Snap("off again")
                                     .Keys("Esc y"));
    EXPECT_EQ(out.Snap("off").Text(3, 56, 7), "A......");
    EXPECT_EQ(out.Snap("on").Text(3, 56, 7), "A.\x7F\x82\xE0\xE1.");   // A . ⌂ é α ß .
    EXPECT_EQ(out.Snap("off again").Text(3, 56, 7), "A......");
    EXPECT_EQ(out.Snap("on").Text(3, 7, 14), "410D7F82E0E1EE");
    EXPECT_EQ(Status(out.Snap("on")), "Sector:        0 of        0");
}

TEST(ToggleHexValues, ShiftF7TwiceSwitchesOffsetsAndNumbersAndBack)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(30 * 512));
    auto out = RunQuibex({file}, Script().Keys("End").Snap("decimal").Keys("Shift-F7").Snap("hex")
                                     .Keys("Shift-F7").Snap("decimal again").Keys("Esc y"));
    const struct {
        const char* snap;
        const char* status;
        const char* row3;               // the offsets of the dump's first, second and last rows
        const char* row4;
        const char* row24;
    } cases[] = {
        {"decimal", "Sector:       29 of       29", "  0\xFA", " 24\xFA", "504\xFA"},
        {"hex", "Sector: 0000001D of 0000001D", "000\xFA", "018\xFA", "1F8\xFA"},
        {"decimal again", "Sector:       29 of       29", "  0\xFA", " 24\xFA", "504\xFA"},
    };
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        EXPECT_EQ(Status(s), c.status) << c.snap;
        EXPECT_EQ(s.Text(4, 3, 4), c.row4) << c.snap;
        EXPECT_EQ(s.Text(24, 3, 4), c.row24) << c.snap;
        EXPECT_EQ(s.Text(3, 3, 4), c.row3) << c.snap;
        for (int row = 3; row <= 24; ++row)
            EXPECT_EQ(s.Text(row, 7, 73), out.Snap("decimal").Text(row, 7, 73)) << c.snap << " row " << row;
    }
    EXPECT_EQ(out.Snap("decimal again").cells, out.Snap("decimal").cells);
}

TEST(SetColour, DelAndInsRedrawTheScreenInTheMonochromeAndTheColourSet)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(3 * 512));
    auto out = RunQuibex({file}, Script().Snap("colour").Keys("Shift-F4").Type("1000").Keys("Enter").Snap("found")
                                     .Keys("Del").Snap("mono").Keys("PgDn").Snap("mono paged")
                                     .Keys("Ins").Snap("colour again").Keys("PgUp PgUp").Snap("colour paged")
                                     .Keys("Esc y"));
    const struct {
        const char* snap;
        uint8_t frame, heading, name, label, even, odd;
    } cases[] = {
        {"mono", 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x07},
        {"mono paged", 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x07},
        {"colour again", 0x1E, 0x1F, 0x4F, 0x4E, 0x1E, 0x1F},
        {"colour paged", 0x1E, 0x1F, 0x4F, 0x4E, 0x1E, 0x1F},
    };
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        EXPECT_EQ(s.Attr(1, 1), c.frame) << c.snap;
        EXPECT_EQ(s.Attr(12, 1), c.frame) << c.snap;
        // The title's marked text: brackets in the frame colour, the words in the heading's.
        EXPECT_EQ(s.Text(1, 33, 15), "[ Quibex 7.20 ]") << c.snap;
        EXPECT_EQ(s.Attr(1, 33), c.frame) << c.snap;
        EXPECT_EQ(s.Attr(1, 35), c.heading) << c.snap;
        // The status line's marked text: the label, then the numbers in the name colour.
        EXPECT_EQ(s.Attr(2, 27), c.label) << c.snap;
        EXPECT_EQ(s.Attr(2, 42), c.name) << c.snap;
        EXPECT_EQ(s.Attr(2, 46), c.label) << c.snap;
        EXPECT_EQ(s.Attr(2, 5), c.name) << c.snap;
        EXPECT_EQ(s.Attr(3, 3), c.heading) << c.snap;   // the offsets
        for (int i = 0; i < 512; ++i) ASSERT_EQ(ByteAttr(s, i), i % 2 == 0 ? c.even : c.odd) << c.snap << " " << i;
    }
    // The end marker's marked text, drawn afterwards by the page moves to the last sector and
    // back to the first.
    EXPECT_EQ(out.Snap("mono paged").Text(2, 70, 5), "(EOF)");
    EXPECT_EQ(harness::Attrs(out.Snap("mono paged"), 2, 70, 5), (std::vector<uint8_t>{0x07, 0x0F, 0x0F, 0x0F, 0x07}));
    EXPECT_EQ(out.Snap("colour paged").Text(2, 70, 5), "(TOF)");
    EXPECT_EQ(harness::Attrs(out.Snap("colour paged"), 2, 70, 5),
              (std::vector<uint8_t>{0x4E, 0x4F, 0x4F, 0x4F, 0x4E}));
    // The found byte lost its colour with the repainting; the key bar and frame came back whole.
    EXPECT_EQ(ByteAttr(out.Snap("found"), 488), FOUND);
    EXPECT_EQ(out.Snap("colour paged").cells, out.Snap("colour").cells);
}

TEST(SetColour, ThePromptsEditingKeysWindowFollowsTheColourSet)
{
    TempDir dir;
    const std::string file = dir.Write("T.BIN", harness::Pattern(512));
    auto out = RunQuibex({file}, Script().Keys("Del F4 F10").Snap("mono").Keys("Esc Ins F4 F10").Snap("colour")
                                     .Keys("Esc Esc y"));
    const struct {
        const char* snap;
        uint8_t normal, bright;
    } cases[] = {{"mono", 0x07, 0x0F}, {"colour", 0x1B, 0x1E}};
    for (const auto& c : cases) {
        const Screen& s = out.Snap(c.snap);
        EXPECT_EQ(s.Text(15, 49, 16), "[ Editing Keys ]") << c.snap;
        EXPECT_EQ(s.Attr(15, 38), c.bright) << c.snap;    // the frame
        EXPECT_EQ(s.Attr(15, 51), c.normal) << c.snap;    // the title's words
        EXPECT_EQ(s.Attr(16, 49), c.normal) << c.snap;    // "CR"
        EXPECT_EQ(s.Attr(16, 51), c.bright) << c.snap;    // ": Accept"
    }
}

}  // namespace
