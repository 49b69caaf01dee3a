// The customisation screen: its layout in the colours being edited, the item list and its keys,
// the fixed colour sets, the colour picker's grid, the mouse, and the question that ends it.
#include "config/config_fixture.h"

namespace {

using namespace configtest;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;

RunOptions WithMouse()
{
    RunOptions options;
    options.mouse = true;
    return options;
}

// The row of the item pointer (CDh 10h in columns 2 and 3), 0 when there is none.
int PointerRow(const Screen& s)
{
    int found = 0;
    for (int row = 4; row <= 18; ++row) {
        if (s.Char(row, 2) == 0xCD && s.Char(row, 3) == 0x10) found = found == 0 ? row : -1;
        if (s.Char(row, 2) == 0xCD && s.Char(row, 3) != 0x10) return -2;
    }
    return found;
}

class Customization : public ::testing::Test {
protected:
    TempDir dir;
    std::string original = ProgramBytes();
    std::string file = dir.Write("quibex", original);

    harness::Outcome Run(const Script& script, RunOptions options = {}) { return Customize(file, script, options); }
};

TEST_F(Customization, TheScreenShowsTheItemsTheSampleAndTheKeyLine)
{
    auto out = Run(Script().Snap("screen").Keys("Esc t"), WithMouse());
    const auto& s = out.Snap("screen");
    EXPECT_EQ(s.Char(1, 1), 0xFE);                           // the close box
    EXPECT_EQ(s.Text(1, 26, 28), "[ Customization for Quibex ]");
    EXPECT_EQ(s.Attr(1, 26), 0x0E);
    EXPECT_EQ(s.Attr(1, 27), 0x0F);
    EXPECT_EQ(s.Attr(1, 53), 0x0E);
    EXPECT_EQ(s.Char(25, 1), 0xD4);                          // frame style 3
    EXPECT_EQ(s.Attr(25, 1), 0x0E);
    EXPECT_EQ(s.Text(4, 5, 31), "Confirm Disk/File Writes?   Yes");
    EXPECT_EQ(s.Text(5, 5, 31), "Exit without Confirmation?  No ");
    EXPECT_EQ(s.Text(6, 5, 31), "Display Values in Hex?      No ");
    EXPECT_EQ(s.Text(7, 5, 31), "International Characters?   No ");
    EXPECT_EQ(s.Attr(4, 5), 0x0F);
    EXPECT_EQ(s.Attr(4, 33), 0x0F);
    EXPECT_EQ(s.Text(8, 5, 16), "Filename Display");
    EXPECT_EQ(s.Text(12, 5, 19), "Mode \"Wait\" Message");
    EXPECT_EQ(s.Text(18, 5, 24), "Cursor in Edit mode (**)");
    EXPECT_EQ(ItemColours(s), FactoryColours());
    EXPECT_EQ(PointerRow(s), 4);
    EXPECT_TRUE(s.CursorVisible());                          // on a preference's answer
    EXPECT_EQ(s.cursorRow + 1, 4);
    EXPECT_EQ(s.cursorCol + 1, 33);

    // The sample: every part in its role's colour.
    EXPECT_EQ(s.Char(3, 42), 0xC9);
    EXPECT_EQ(s.Attr(3, 42), 0x1E);
    EXPECT_EQ(s.Text(3, 55, 10), "[ Quibex ]");
    EXPECT_EQ(s.Attr(3, 55), 0x1F);
    EXPECT_EQ(s.Attr(4, 43), 0x4E);
    EXPECT_EQ(s.Text(4, 44, 8), "Filename");
    EXPECT_EQ(s.Attr(4, 44), 0x4F);
    EXPECT_EQ(s.Attr(4, 56), 0x4E);
    EXPECT_EQ(s.Text(4, 69, 4), "Wait");
    EXPECT_EQ(s.Attr(4, 69), 0x2F);
    EXPECT_EQ(s.Text(13, 44, 20), std::string(20, '0'));
    EXPECT_EQ(harness::Attrs(s, 13, 44, 6), (std::vector<uint8_t>{0x1F, 0x1F, 0x1E, 0x1E, 0x1F, 0x1F}));
    EXPECT_EQ(harness::Attrs(s, 13, 67, 4), (std::vector<uint8_t>{0x1F, 0x1E, 0x1F, 0x1E}));
    EXPECT_EQ(s.Text(5, 67, 6), "Edited");
    EXPECT_EQ(s.Attr(5, 67), 0x1D);
    EXPECT_EQ(s.Text(6, 69, 5), "Found");
    EXPECT_EQ(s.Attr(6, 69), 0x9A);
    EXPECT_EQ(s.Text(9, 55, 8), "[ Help ]");
    EXPECT_EQ(s.Attr(9, 54), 0x1B);
    EXPECT_EQ(s.Text(10, 56, 6), "Bright");
    EXPECT_EQ(s.Attr(10, 56), 0x1E);
    EXPECT_EQ(s.Text(8, 71, 2), "**");
    EXPECT_EQ(s.Attr(8, 71), 0x4F);

    // The key line: labels in the help colours, from column 9.
    EXPECT_EQ(s.Text(25, 9, 63), "[ Esc:Done  F3:Monochrome  F4:Color  F5:Read current settings ]");
    EXPECT_EQ(s.Attr(25, 9), 0x1B);
    EXPECT_EQ(s.Attr(25, 11), 0x1E);
    EXPECT_EQ(s.Attr(25, 14), 0x1B);
    EXPECT_EQ(s.Attr(25, 46), 0x1E);
}

// Up from the first item wraps to the last, Down from the last to the first; the cursor shows
// only on a preference.
TEST_F(Customization, TheItemsWrapAroundAndTheCursorShowsOnPreferences)
{
    auto out = Run(Script().Keys("Up").Snap("last").Keys("Down").Snap("first").Keys("Up Up Up Up Up Up Up Up Up Up Up Up")
                       .Snap("fourth").Keys("Esc t"));
    EXPECT_EQ(PointerRow(out.Snap("last")), 18);
    EXPECT_FALSE(out.Snap("last").CursorVisible());
    EXPECT_EQ(PointerRow(out.Snap("first")), 4);
    EXPECT_TRUE(out.Snap("first").CursorVisible());
    EXPECT_EQ(PointerRow(out.Snap("fourth")), 7);
    EXPECT_TRUE(out.Snap("fourth").CursorVisible());
    EXPECT_EQ(out.Snap("fourth").cursorRow + 1, 7);
}

// Enter flips a preference; Y and N set it; on a colour item Y and N do nothing. Nothing reaches
// the file before Permanent.
TEST_F(Customization, EnterFlipsAPreferenceAndYAndNSetIt)
{
    struct Case {
        const char* keys;
        const char* answers;                // rows 4 to 7, column 33
    };
    const Case cases[] = {
        {"Enter", "No No No No "},
        {"Enter Enter", "YesNo No No "},
        {"Down y", "YesYesNo No "},
        {"Down y y", "YesYesNo No "},
        {"Down Y n", "YesNo No No "},
        {"N", "No No No No "},
        {"Down Down Down Down y N", "YesNo No No "},
    };
    for (const Case& c : cases) {
        auto out = Run(Script().Keys(c.keys).Snap("answers").Keys("Esc c Esc t"));
        const auto& s = out.Snap("answers");
        EXPECT_EQ(s.Text(4, 33, 3) + s.Text(5, 33, 3) + s.Text(6, 33, 3) + s.Text(7, 33, 3), c.answers) << c.keys;
        EXPECT_EQ(ItemColours(s), FactoryColours()) << c.keys;
        EXPECT_TRUE(SameAs(dir, file, original)) << c.keys;
    }
}

// F3 and F4 put the fixed sets on the items and the sample at once; F5 brings back what the file
// holds, the preferences too.
TEST_F(Customization, FunctionKeysLoadTheFixedSetsAndTheStoredValues)
{
    Script s;
    s.Keys("F3").Snap("mono").Keys("F4").Snap("factory").Keys("Enter F3 F5").Snap("stored").Keys("Esc t");
    auto out = Run(s);
    const auto& mono = out.Snap("mono");
    EXPECT_EQ(ItemColours(mono), MonochromeColours());
    EXPECT_EQ(mono.Attr(3, 42), 0x0F);
    EXPECT_EQ(mono.Attr(5, 67), 0x70);
    EXPECT_EQ(mono.Attr(6, 69), 0x8F);
    EXPECT_EQ(ItemColours(out.Snap("factory")), FactoryColours());
    EXPECT_EQ(out.Snap("factory").Attr(5, 67), 0x1D);
    const auto& stored = out.Snap("stored");
    EXPECT_EQ(ItemColours(stored), FactoryColours());
    EXPECT_EQ(stored.Text(4, 33, 3), "Yes");
}

// The picker opens on the item's colour (Filename Display, 4Fh: grid row 4, column 15) and
// moves within the grid only.
TEST_F(Customization, ThePickersArrowsStayInsideTheGrid)
{
    struct Case {
        const char* moves;
        int row, col;                       // grid cell afterwards
    };
    const Case cases[] = {
        {"", 4, 15},
        {"Right", 4, 15},
        {"Left", 4, 14},
        {"Up Up Up Up Up", 0, 15},
        {"Down Down Down Down Down Down Down Down Down Down Down Down", 15, 15},
        {"Left Left Left Left Left Left Left Left Left Left Left Left Left Left Left Left Left", 4, 0},
        {"Up Up Up Left", 1, 14},
    };
    for (const Case& c : cases) {
        Script s;
        s.Keys("Down Down Down Down Enter").Keys(c.moves).Snap("grid").Keys("Enter").Snap("taken").Keys("Esc t");
        auto out = Run(s);
        const auto& g = out.Snap("grid");
        const int attr = c.row * 16 + c.col;
        EXPECT_EQ(g.Char(6 + c.row, 31), 0x1A) << c.moves;           // the row pointer
        EXPECT_EQ(g.Char(22, 32 + c.col), 0x18) << c.moves;          // the column pointer
        EXPECT_EQ(g.cursorRow + 1, 6 + c.row) << c.moves;
        EXPECT_EQ(g.cursorCol + 1, 32 + c.col) << c.moves;
        EXPECT_EQ(g.Attr(8, 5), attr) << c.moves;                   // the item shows the candidate
        EXPECT_EQ(g.Char(10, 47), 0x0F) << c.moves;                  // the starting colour's cell
        EXPECT_EQ(g.Attr(10, 47), 0x4F) << c.moves;
        int pointers = 0;
        for (int r = 6; r <= 21; ++r) pointers += g.Char(r, 31) == 0x1A;
        for (int col = 32; col <= 47; ++col) pointers += g.Char(22, col) == 0x18;
        EXPECT_EQ(pointers, 2) << c.moves;
        EXPECT_EQ(out.Snap("taken").Attr(8, 5), attr) << c.moves;
        EXPECT_EQ(out.Snap("taken").Attr(4, 44), attr) << c.moves;   // the sample's Filename
    }
}

TEST_F(Customization, ThePickersGridShowsEveryAttribute)
{
    auto out = Run(Script().Keys("Down Down Down Down Enter").Snap("grid").Keys("Esc Esc t"));
    const auto& g = out.Snap("grid");
    EXPECT_NE(g.Row(5).find("[ Pick a Color ]"), std::string::npos) << g.Row(5);
    EXPECT_EQ(g.Text(23, 28, 24), " CR accepts, ESC aborts ");
    EXPECT_EQ(g.Char(5, 31), 0xDA);
    EXPECT_EQ(g.Char(22, 48), 0xD9);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            if (r == 4 && c == 15) continue;
            ASSERT_EQ(g.Char(6 + r, 32 + c), 0xFE) << r << "," << c;
            ASSERT_EQ(g.Attr(6 + r, 32 + c), r * 16 + c) << r << "," << c;
        }
    EXPECT_EQ(g.Char(7, 31), 0xB3);                           // the frame where no pointer is
    EXPECT_EQ(g.cursorShape, 0x000D);
    EXPECT_TRUE(g.CursorVisible());
}

// Esc puts the starting colour back, on the item too; Enter, B and b take the cell.
TEST_F(Customization, EscRestoresTheColourAndEnterOrBTakesTheCell)
{
    struct Case {
        const char* end;
        uint8_t colour;
    };
    const Case cases[] = {{"Esc", 0x4F}, {"Enter", 0x1E}, {"B", 0x1E}, {"b", 0x1E}};
    for (const Case& c : cases) {
        dir.Write("quibex", original);   // each case starts from the factory colours
        Script s;
        s.Keys("Down Down Down Down Enter Up Up Up Left").Keys(c.end).Snap("list").Keys("Esc p");
        auto out = Run(s);
        const auto& list = out.Snap("list");
        EXPECT_EQ(list.Attr(8, 5), c.colour) << c.end;
        EXPECT_EQ(list.Attr(4, 44), c.colour) << c.end;
        EXPECT_EQ(list.Char(10, 35), ' ') << c.end;               // the picker is gone
        EXPECT_FALSE(list.CursorVisible()) << c.end;
        EXPECT_EQ(static_cast<uint8_t>(dir.Read("quibex")[RECORD_OFFSET + 5]), c.colour) << c.end;
    }
}

// With a mouse: a click on the grid picks the cell (grid row 1, column 14 is 1Eh), "CR accepts"
// takes it; a click on an item row makes it current and acts as Enter.
TEST_F(Customization, ClicksPickFromTheGridAndOnTheItems)
{
    Script s;
    s.Click(8, 10).Click(7, 46).Snap("clicked").Click(23, 30).Snap("taken");
    s.Click(5, 20).Snap("preference").Click(25, 12).Advance(50).Keys("t");   // a key typed later
    auto out = Run(s, WithMouse());
    const auto& clicked = out.Snap("clicked");
    EXPECT_EQ(clicked.Attr(8, 5), 0x1E);
    EXPECT_EQ(clicked.Char(7, 31), 0x1A);
    EXPECT_EQ(clicked.Char(22, 46), 0x18);
    EXPECT_EQ(out.Snap("taken").Attr(8, 5), 0x1E);
    EXPECT_EQ(out.Snap("taken").Attr(4, 44), 0x1E);
    EXPECT_EQ(PointerRow(out.Snap("taken")), 8);
    const auto& preference = out.Snap("preference");
    EXPECT_EQ(PointerRow(preference), 5);
    EXPECT_EQ(preference.Text(5, 33, 3), "Yes");
    EXPECT_EQ(out.exitCode, 0);
}

// A click in the picker off the grid and a typed Ctrl-A (the grid's own code) change nothing;
// the picker's close box and "ESC aborts" put the colour back.
TEST_F(Customization, ThePickerIgnoresWhatIsNotOnTheGrid)
{
    struct Case {
        const char* name;
        Script steps;
        uint8_t colour;
    };
    std::vector<Case> cases;
    cases.push_back({"Ctrl-A", Script().Keys("Ctrl-A Enter"), 0x4F});
    cases.push_back({"frame", Script().Click(22, 40).Keys("Enter"), 0x4F});
    cases.push_back({"close box", Script().Keys("Up").Click(5, 31), 0x4F});
    cases.push_back({"ESC aborts", Script().Keys("Up").Click(23, 45), 0x4F});
    cases.push_back({"CR accepts", Script().Keys("Up").Click(23, 35), 0x3F});
    for (const Case& c : cases) {
        Script s;
        s.Keys("Down Down Down Down Enter");
        s.events.insert(s.events.end(), c.steps.events.begin(), c.steps.events.end());
        s.Snap("list").Keys("Esc t");
        auto out = Run(s, WithMouse());
        EXPECT_EQ(out.Snap("list").Attr(8, 5), c.colour) << c.name;
        EXPECT_EQ(out.Snap("list").Char(10, 35), ' ') << c.name;
    }
}

// The key line's labels act as their keys; the close box ends the list like Esc.
TEST_F(Customization, ClicksOnTheKeyLineActAsTheirKeys)
{
    Script s;
    s.Click(25, 25).Snap("F3").Click(25, 40).Snap("F4").Keys("F3").Click(25, 60).Snap("F5");
    s.Click(1, 1).Snap("question").Keys("t");
    auto out = Run(s, WithMouse());
    EXPECT_EQ(ItemColours(out.Snap("F3")), MonochromeColours());
    EXPECT_EQ(ItemColours(out.Snap("F4")), FactoryColours());
    EXPECT_EQ(ItemColours(out.Snap("F5")), FactoryColours());
    EXPECT_NE(out.Snap("question").Row(9).find("[ Make changes... ]"), std::string::npos);
    EXPECT_EQ(out.exitCode, 0);
}

// Cancel (and Esc) at the question: back to the list with the stored values and item 1 current.
TEST_F(Customization, CancelReturnsToTheStoredValuesWithItemOneCurrent)
{
    for (const char* answer : {"c", "Esc"}) {
        Script s;
        s.Keys("Enter Down Down F3 Esc").Keys(answer).Snap("again").Keys("Esc t");
        auto out = Run(s);
        const auto& again = out.Snap("again");
        EXPECT_EQ(PointerRow(again), 4) << answer;
        EXPECT_EQ(again.Text(4, 33, 3), "Yes") << answer;
        EXPECT_EQ(ItemColours(again), FactoryColours()) << answer;
        EXPECT_EQ(again.Row(9).find("Make changes"), std::string::npos) << answer;
        EXPECT_TRUE(SameAs(dir, file, original)) << answer;
    }
}

// Reset: the stored values are shown and taken, every edit dropped; the file is not touched.
TEST_F(Customization, ResetTakesTheStoredValues)
{
    const std::string target = dir.Write("t.bin", harness::Bytes(512, 0x55));
    auto out = Customize(file, Script().Keys("Ctrl-Z Down Down y F3 Esc r").Snap("main").Keys("Esc y"), {}, {target});
    const auto& main = out.Snap("main");
    EXPECT_EQ(main.Text(2, 27, 28), "Sector:        0 of        0");
    EXPECT_EQ(main.Attr(1, 2), 0x1E);
    EXPECT_TRUE(SameAs(dir, file, original));
}

}  // namespace
