// Texts typed into the text search that hold the code page's FFh (its no-break space): the
// replacement question shows them as the plain text they are, never as the colour switch that
// FFh starts in a marked text, and the search still finds and replaces the bytes typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit.h"
#include "edit/search_fixture.h"
#include "harness/scenario.h"
#include "state/state.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace searchtest;

TEST(TypedTexts, AnFFhByteInTheFindAndReplaceTextsIsShownAsItIs)
{
    TempDir dir;
    std::string image = Sectors(4);
    Put(image, 2, 40, "a\xFFz");
    const std::string path = dir.Write("T.IMG", image);
    auto out = RunSearches(path, Script().Keys("F8").Type("a\xFFz").Keys("Enter").Type("b\xFFy").Keys("Enter Enter")
                                     .Keys("n n").Snap("offer").Keys("y").Keys("y").Keys("Esc"),
                           [] { shell::editor.confirmWrites = false; });
    const Screen& s = out.Snap("offer");
    const std::string row = s.Row(9);
    const std::string expected = "Replace a z with b y?";
    const size_t at = row.find(expected);
    ASSERT_NE(at, std::string::npos) << row;
    // "Replace " and " with " and "?" in the dialog's colour, the two texts in the value's.
    const std::vector<uint8_t> attrs = harness::Attrs(s, 9, static_cast<int>(at) + 1, static_cast<int>(expected.size()));
    const std::string colours = "DDDDDDDDVVVDDDDDDVVVD";
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(attrs[i], colours[i] == 'V' ? VALUE : DIALOG) << "cell " << i << " of " << expected;
    Put(image, 2, 40, "b\xFFy");
    EXPECT_EQ(dir.Read("T.IMG"), image);
}

}  // namespace
