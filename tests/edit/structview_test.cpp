// The structure view (Ctrl-T) over the dump: its lines, the field's bytes highlighted, another
// interpretation chosen with Tab, Enter going where a field points, Backspace coming back.
#include <gtest/gtest.h>

#include "edit/edit.h"
#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::RunQuibex;
using harness::Script;
using harness::TempDir;

// The colour at index 8 of the factory set, which the tests compare with a dump cell's attribute
// to tell whether the current field's bytes are highlighted.
constexpr uint8_t FOUND = shell::FACTORY_COLORS[8];

// Row 2 from column 27, 28 characters: the label, the sector number right-aligned in eight places,
// " of " and the last sector's number in eight more.
std::string Status(const harness::Screen& s) { return s.Text(2, 27, 28); }

TEST(StructureLine, MarksOffsetNameAndValueInTheBaseChosen)
{
    // Builds a field whose name and four digits are fixed, so a code of 0x0C must print as 000Ch.
    // A bad field also carries the problem "why", which the line has to end with.
    auto field = [](uint16_t offset, uint16_t length, view::ValueForm form, uint64_t number, std::string text, bool bad,
                    int64_t jump) {
        view::StructureField f;
        f.offset = offset;
        f.length = length;
        f.name = "Name";
        f.form = form;
        f.number = number;
        f.digits = 4;
        f.text = std::move(text);
        f.bad = bad;
        f.problem = bad ? "why" : "";
        f.jump = jump;
        return f;
    };
    struct Case {
        view::StructureField f;
        bool hex;
        const char* line;
    };
    // A jump of 0 or more puts the arrow in the second column, a bad field the "!" in the first.
    // The base changes offsets and plain numbers (446 is 1BEh, 2048 is 800h), while a Code stays
    // hexadecimal even with hex false. A field of length 0 has blanks for its offset, and the last
    // case shows that numbers print unsigned over all 64 bits.
    const Case cases[] = {
        {field(446, 4, view::ValueForm::Number, 2048, "", false, 2048), false, " \x1A 446  Name    2048"},
        {field(446, 4, view::ValueForm::Number, 2048, "", false, 2048), true, " \x1A 1BE  Name    800"},
        {field(11, 2, view::ValueForm::Number, 512, "", false, -1), true, "   00B  Name    200"},
        {field(510, 2, view::ValueForm::Code, 0x5555, "", true, -1), false, "!  510  Name    5555h  why"},
        {field(4, 1, view::ValueForm::Code, 0x0C, "FAT32 (LBA)", false, -1), false, "     4  Name    000Ch  FAT32 (LBA)"},
        {field(17, 0, view::ValueForm::Text, 0, "FAT12", false, -1), true, "        Name    FAT12"},
        {field(0, 8, view::ValueForm::Number, ~0ull, "", false, -1), false, "     0  Name    18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(edit::StructureLine(c.f, c.hex, 6), c.line);
}

// A floppy holding one file with a long name, made with mkfs.fat and mcopy.
std::string Floppy(const TempDir& dir)
{
    // An empty result means that the image could not be made or the file not copied; the caller
    // then skips its test.
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    if (image.empty()) return "";
    dir.Write("long.bin", std::string(3000, 'L'));
    int status = 0;
    harness::Shell("mcopy -i " + harness::Quote(image) + " " + harness::Quote(dir.File("long.bin")) +
                       " '::A long file name.txt' 2>/dev/null",
                   &status);
    return status == 0 ? image : "";
}

bool Shows(const harness::Screen& screen, const std::string& text)
{
    // Searches the whole screen, for lines whose row depends on how far the list has scrolled.
    for (int row = 1; row <= 25; ++row)
        if (screen.Row(row).find(text) != std::string::npos) return true;
    ADD_FAILURE() << "\"" << text << "\" is not on the screen";
    return false;
}

std::string Down(int n)
{
    // Each name is added with a blank before it and the first blank is then cut, so n must be at
    // least 1: substr(1) throws on an empty string.
    std::string keys;
    for (int i = 0; i < n; ++i) keys += " Down";
    return keys.substr(1);
}

TEST(StructureView, FromTheBootSectorToTheRootDirectoryToAFileAndBack)
{
    TempDir dir;
    const std::string image = Floppy(dir);
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat or mtools is missing");
    // The root directory's lines: the file system, the label's seven, two long-name pieces, then
    // the file's name, long name, attributes, three dates and its first cluster (line 17).
    auto out = RunQuibex({image}, Script()
                                      .Keys("Ctrl-T").Snap("boot")
                                      .Keys("End Up").Snap("root line")
                                      .Keys("Enter").Snap("root")
                                      .Keys(Down(16)).Snap("cluster line")
                                      .Keys("Enter").Snap("file")
                                      .Keys("Backspace").Snap("back in the view")
                                      .Keys("Esc").Snap("closed")
                                      .Keys("Backspace").Snap("back to the boot sector")
                                      .Keys("Backspace").Snap("nothing more")
                                      .Keys("Esc y"));
    const auto& boot = out.Snap("boot");
    EXPECT_NE(boot.Row(14).find("[ FAT12 boot sector ]"), std::string::npos) << boot.Row(14);
    EXPECT_EQ(boot.Text(15, 4, 40), "     0  Jump instruction             EB ");
    // Byte i of the first row has its hex digits at column 7 + 2i and its character at 56 + i.
    // Bytes 0 to 2 thus fill columns 7 to 12 and 56 to 58, and columns 13 and 59 belong to byte 3,
    // which must keep its own colour.
    EXPECT_EQ(boot.Attr(3, 7), FOUND);     // the jump's three bytes, in hex and as characters
    EXPECT_EQ(boot.Attr(3, 12), FOUND);
    EXPECT_NE(boot.Attr(3, 13), FOUND);
    EXPECT_EQ(boot.Attr(3, 56), FOUND);
    EXPECT_NE(boot.Attr(3, 59), FOUND);
    EXPECT_EQ(boot.Text(3, 3, 3), "  0");  // the dump's rows above the window stay in view

    const auto& rootLine = out.Snap("root line");
    // Sector 19 follows the boot sector and two FATs of nine sectors each: 1 + 2 * 9.
    EXPECT_TRUE(Shows(rootLine, " \x1A      Root directory sector        19"));

    const auto& root = out.Snap("root");
    EXPECT_EQ(Status(root), "Sector:       19 of     2879");
    EXPECT_NE(root.Row(14).find("[ FAT root directory ]"), std::string::npos) << root.Row(14);

    const auto& clusterLine = out.Snap("cluster line");
    EXPECT_NE(clusterLine.Row(14).find("[ FAT root directory ]"), std::string::npos);   // entry 4 lies in rows 8-9
    const std::string shown = harness::Shell("mshowfat -i " + harness::Quote(image) + " '::A long file name.txt'");
    // Without this check a missing '<' would make find() + 1 wrap to 0, and std::stoi would throw
    // on the text from its start.
    ASSERT_NE(shown.find('<'), std::string::npos) << shown;
    // std::stoi stops at the first character that is no digit, so a range such as <2-7> gives its
    // first cluster, 2.
    const int cluster = std::stoi(shown.substr(shown.find('<') + 1));
    EXPECT_NE(clusterLine.Row(23).find("Entry 4 first cluster"), std::string::npos) << clusterLine.Row(23);
    // Directory entries take 32 bytes and hold the first cluster at byte 26, so the fourth entry
    // has it at 3 * 32 + 26 = 122. That is row 8, column 11 of the screen.
    EXPECT_EQ(clusterLine.Attr(3 + 122 / 24, 7 + 2 * (122 % 24)), FOUND);   // bytes 122 and 123

    const auto& file = out.Snap("file");
    char status[40];
    // Clusters are numbered from 2 and take one sector each on this floppy: cluster 2 is sector
    // 33, cluster 3 sector 34.
    std::snprintf(status, sizeof status, "Sector: %8d of     2879", 33 + cluster - 2);   // the data area starts at 33
    EXPECT_EQ(Status(file), status);
    EXPECT_NE(file.Row(14).find("[ No known structure ]"), std::string::npos) << file.Row(14);

    // The first Backspace, pressed inside the view, returns to the sector and leaves the view
    // open, now reading the root directory again.
    EXPECT_EQ(Status(out.Snap("back in the view")), "Sector:       19 of     2879");
    EXPECT_NE(out.Snap("back in the view").Row(14).find("[ FAT root directory ]"), std::string::npos);
    const auto& closed = out.Snap("closed");
    // Row 14, where the window's title was, shows its offset again: (14 - 3) * 24 = 264.
    EXPECT_EQ(closed.Text(14, 3, 3), "264");   // the dump is whole again, in its own colours
    EXPECT_NE(closed.Attr(3, 7), FOUND);
    // The way back outlasts the view: Backspace in the plain dump still undoes the first jump, and
    // one more with nothing left to undo stays on sector 0.
    EXPECT_EQ(Status(out.Snap("back to the boot sector")), "Sector:        0 of     2879");
    EXPECT_EQ(Status(out.Snap("nothing more")), "Sector:        0 of     2879");
}

TEST(StructureView, TabReadsTheSectorAsAnotherStructureWithItsMarks)
{
    TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    auto out = RunQuibex({image}, Script()
                                      .Keys("Ctrl-T Tab").Snap("fsinfo")
                                      .Keys("Shift-Tab").Snap("again")
                                      .Keys("Shift-Tab Shift-Tab Shift-Tab Shift-Tab Shift-Tab").Snap("none")
                                      .Keys("Enter").Snap("no place")
                                      .Keys("Esc Shift-F7 Ctrl-T End").Snap("hex")
                                      .Keys("Esc Esc y"));
    const auto& fsinfo = out.Snap("fsinfo");
    // The title adds "(chosen)" when Tab picked the structure; one Shift-Tab returns to the
    // detected reading, whose title lacks it.
    EXPECT_NE(fsinfo.Row(14).find("[ FAT32 FSInfo sector (chosen) ]"), std::string::npos) << fsinfo.Row(14);
    EXPECT_EQ(fsinfo.Text(15, 4, 3), "!  ");   // no lead signature
    EXPECT_NE(fsinfo.Row(15).find("should be 41615252h"), std::string::npos);
    EXPECT_NE(out.Snap("again").Row(14).find("[ FAT12 boot sector ]"), std::string::npos);
    EXPECT_TRUE(Shows(out.Snap("none"), "[ No known structure (chosen) ]"));
    // Enter with no field to follow must leave the sector as it was.
    EXPECT_EQ(Status(out.Snap("no place")), "Sector:        0 of     2879");
    const auto& hex = out.Snap("hex");
    // The view was closed and opened again after "none" was chosen, so these boot sector lines
    // also show that opening it detects the structure afresh.
    EXPECT_TRUE(Shows(hex, " \x1A      First data sector            21"));   // 33 in hexadecimal
    EXPECT_TRUE(Shows(hex, "1FE  Boot signature"));
}

TEST(StructureView, AnEmptyFileHasNothingToShow)
{
    TempDir dir;
    const std::string file = dir.Write("EMPTY.BIN", "");
    auto out = RunQuibex({file}, Script().Keys("Ctrl-T").Snap("after").Keys("Backspace Esc y"));
    // The window's title would put "[ " on row 14, so its absence means that no view opened.
    EXPECT_EQ(out.Snap("after").Row(14).find("[ "), std::string::npos);
    // At least one tone must have sounded during the run, whichever key caused it.
    EXPECT_FALSE(out.tones.empty());
}

}  // namespace
