// A recovery file's name with the code page's FFh in it (its no-break space, a UTF-8 C2 A0 in the
// host's name) shown in the questions that name it: as the plain text it is, never as the colour
// switch that FFh starts in a marked text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "output/output.h"
#include "output/output_fixture.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace outputtest;

// The choice bar's prompt on row 9, between "[ " and " ]", in lower case (the name may be shown
// upper-cased), and the attribute of each of its cells.
struct Prompt {
    std::string text;
    std::vector<uint8_t> attrs;
};

Prompt PromptOf(const Screen& s)
{
    const std::string row = s.Row(9);
    const size_t open = row.find("[ "), close = row.rfind(" ]");
    Prompt p;
    if (open == std::string::npos || close == std::string::npos || close <= open) return p;
    p.text = row.substr(open + 2, close - open - 2);
    std::transform(p.text.begin(), p.text.end(), p.text.begin(), [](unsigned char c) { return std::tolower(c); });
    p.attrs = harness::Attrs(s, 9, static_cast<int>(open) + 3, static_cast<int>(p.text.size()));
    return p;
}

TEST(TypedNames, ANameWithAnFFhByteIsShownInItsQuestionsAsItIs)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(4));
    dir.Write("a\xC2\xA0z.bin", "old");   // the host's name of "a", FFh, "z.bin"
    auto out = RunReadMode(target,
                           Script().Keys("F1").Type("a\xFFz.bin").Keys("Enter").Snap("exists").Keys("a")
                               .Keys("F1").Snap("close").Keys("n Esc"),
                           {}, In(dir.Path()));
    // The byte shows as the blank its glyph is; every character of the name in the name's colour.
    const struct {
        const char* snap;
        std::string before, after;
    } cases[] = {
        {"exists", "file ", " already exists!"},
        {"close", "do you want to close ", "?"},
    };
    for (const auto& c : cases) {
        const Prompt p = PromptOf(out.Snap(c.snap));
        ASSERT_EQ(p.text, c.before + "a z.bin" + c.after) << c.snap;
        for (size_t i = 0; i < p.text.size(); ++i) {
            const bool name = i >= c.before.size() && i < c.before.size() + 7;
            EXPECT_EQ(p.attrs[i], name ? VALUE : DIALOG) << c.snap << ", cell " << i;
        }
    }
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
