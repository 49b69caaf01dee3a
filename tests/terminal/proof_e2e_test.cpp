// The digest and the comparison in a real terminal of 25 and of 24 rows: Ctrl-D, Ctrl-K, Ctrl-N
// and Ctrl-L reach the program, the digest window shows sha256sum's digest, the status row names
// both targets, and the program ends with the terminal given back.
#include <gtest/gtest.h>

#include <string>

#include "harness/scenario.h"
#include "harness/tmux.h"
#include "proof/proof_fixture.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

// Runs one session per height, each with its own directory and pane: hash the whole target, attach
// a second file that differs in a single bit, then step forward to that difference and try to step
// back past it.
TEST(TerminalProof, DigestAndComparisonKeysReachTheProgramAtBothHeights)
{
    REQUIRE_TMUX();
    for (int rows : {25, 24}) {
        SCOPED_TRACE(rows);
        harness::TempDir dir;
        // 40 * 512 + 17 = 20497 bytes: sectors 0 to 39 are full and sector 40 holds 17 bytes, so
        // the digest must cover a short last sector without padding.
        const std::string ours = prooftest::RandomBytes(40 * 512 + 17, 61);
        std::string theirs = ours;
        // XOR with 1 changes the byte whatever its random value, which makes sector 23 the only
        // one that differs.
        theirs[23 * 512 + 9] = static_cast<char>(theirs[23 * 512 + 9] ^ 1);
        const std::string target = dir.Write("t.img", ours);
        const std::string other = dir.Write("o.img", theirs);
        Pane pane(80, rows);
        pane.Start(harness::QuibexCommand("", Quote(target), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of       40"); })) << pane.Capture();

        pane.Keys("C-d");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Hash a Range"); })) << pane.Capture();
        // Two Enters accept the range as offered, first sector and last.
        pane.Keys("Enter Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("1:SHA-256"); })) << pane.Capture();
        pane.Keys("1");
        const std::string digest = prooftest::ToolDigest(prooftest::Tool::Sha256, prooftest::Cat(target));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(digest); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("Sectors 0 to 40 (20497 bytes):"));
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows(digest); })) << pane.Capture();

        pane.Keys("C-k");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Compare with"); })) << pane.Capture();
        // With -l tmux types the path literally; Enter goes in a separate call, or it would be
        // typed as a word.
        pane.Keys("-l " + Quote(other));
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("t.img\u2194o.img"); })) << pane.Capture();
        pane.Keys("C-n");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:       23 of       40"); })) << pane.Capture();
        pane.Keys("C-l");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("No difference before this sector."); })) << pane.Capture();
        // No key is sent: the message has to leave by itself, within 8000 ms.
        ASSERT_TRUE(WaitFor([&] { return !pane.Shows("No difference before"); }, 8000)) << pane.Capture();
        EXPECT_TRUE(pane.Shows("Sector:       23 of       40"));

        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
        harness::ExpectTerminalGivenBack(pane);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
    }
}

}  // namespace
