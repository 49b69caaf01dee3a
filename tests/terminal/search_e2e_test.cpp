// The real quibex in a real terminal emulator searching a FAT image file: a text found without
// regard to case and replaced after both questions, and the boot signature found by F6.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

// Builds FAT floppy images with mtools, drives the editor on them through a tmux pane, and checks
// both the screen and the bytes on disk. Each test waits for sector 0 to show before it types, and
// for each question to appear before it answers, since keys and screen updates are asynchronous.
// The two replacing tests then read the note back out of the image. Quit comes last, because it
// ends the program and checks its error output.
std::string QuibexCommand(const std::string& target, const Pane& pane)
{
    // NO_COLOR is unset so that the caller's environment cannot change the display; standard error
    // goes to a file that Quit reads.
    return "env -u NO_COLOR QUIBEX_MOUSE=0 TERM=tmux-256color " + harness::BuiltProgram("quibex") + " " +
           Quote(target) + " 2>" + pane.Path("stderr");
}

// A FAT floppy image holding NOTE.TXT, or empty when mkfs.fat or mcopy is missing.
std::string FloppyWithNote(const harness::TempDir& dir, const std::string& text)
{
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    if (image.empty()) return "";
    const std::string note = dir.Write("note.txt", text);
    int status = 0;
    // A failed copy gives an empty name, just as a failed format does, so the tests skip instead
    // of failing.
    harness::Shell("mcopy -i " + Quote(image) + " " + Quote(note) + " ::NOTE.TXT 2>/dev/null", &status);
    return status == 0 ? image : "";
}

std::string NoteOf(const std::string& image)
{
    return harness::Shell("mtype -i " + Quote(image) + " ::NOTE.TXT 2>/dev/null");
}

void Quit(const Pane& pane)
{
    // A failed ASSERT returns only from this helper, not from the test that called it.
    ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
}

TEST(TerminalSearch, FindsATextInAFatImageIgnoringCaseAndReplacesIt)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = FloppyWithNote(dir, "Dear reader,\nthe Quibex search found me.\n");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat or mtools is missing");
    // Taken before the editor starts; both the match's offset and the expected final image come
    // from this copy.
    const std::string before = dir.Read("disk.img");
    Pane pane(80, 25);
    pane.Start(QuibexCommand(image, pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();

    pane.Keys("F8");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Text String ]"); })) << pane.Capture();
    // With -l tmux types the text literally instead of looking for key names. The lower-case q
    // differs from the note's Q, so only a search that ignores case can match.
    pane.Keys("-l " + Quote("quibex search"));
    pane.Keys("Enter");
    pane.Keys("-l " + Quote("editor sought"));
    pane.Keys("Enter Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Ignore UPPER/lower case?"); })) << pane.Capture();
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Perform Global Replacement?"); })) << pane.Capture();
    pane.Keys("n");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Replace quibex search with editor sought?"); })) << pane.Capture();
    const size_t at = before.find("Quibex search");
    ASSERT_NE(at, std::string::npos);
    char status[40];
    // Sectors count from 0 and hold 512 bytes: an offset of 16913 would give 16913 / 512 = 33. The
    // width of 8 matches the padding on the screen.
    std::snprintf(status, sizeof status, "Sector: %8zu of     2879", at / 512);
    EXPECT_TRUE(pane.Shows(status)) << pane.Capture();   // the sector of the note
    pane.Keys("y");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector"); })) << pane.Capture();
    pane.Keys("y");
    // The image is read from disk below, so both questions must be gone first.
    ASSERT_TRUE(WaitFor([&] { return !pane.Shows("WRITE sector") && !pane.Shows("Replace "); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows(status)) << pane.Capture();

    EXPECT_EQ(NoteOf(image), "Dear reader,\nthe editor sought found me.\n");
    std::string expected = before;   // nothing else of the image changed
    // Both texts are 13 bytes long, so nothing after the match shifts.
    expected.replace(at, 13, "editor sought");
    EXPECT_EQ(dir.Read("disk.img"), expected);
    Quit(pane);
}

// Characters that the terminal sends as UTF-8 enter the search as their code page 437 bytes:
// é is 82h, É is 90h.
TEST(TerminalSearch, ATextTypedInUtf8IsSearchedForInCodePage437)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    // The blank after \x82 ends the hex escape; a hex digit there would be taken into it.
    const std::string image = FloppyWithNote(dir, "Menu: caf\x82 au lait\n");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat or mtools is missing");
    Pane pane(80, 25);
    pane.Start(QuibexCommand(image, pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    pane.Keys("F8");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Text String ]"); })) << pane.Capture();
    pane.Keys("-l " + Quote("café"));
    pane.Keys("Enter");
    pane.Keys("-l " + Quote("CAFÉ"));
    pane.Keys("Enter Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Ignore UPPER/lower case?"); })) << pane.Capture();
    pane.Keys("n");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Perform Global Replacement?"); })) << pane.Capture();
    pane.Keys("y");
    // Global replacement asks nothing per match, so the last sector showing is the sign that the
    // search has run through the image.
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:     2879 of     2879"); })) << pane.Capture();
    EXPECT_EQ(NoteOf(image), "Menu: CAF\x90 au lait\n");
    Quit(pane);
}

TEST(TerminalSearch, FindsTheBootSignatureFromTheLastSector)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string image = harness::MakeFloppy(dir, "disk.img");
    QUIBEX_REQUIRE_OR_SKIP(!image.empty(), "mkfs.fat is missing");
    Pane pane(80, 25);
    pane.Start(QuibexCommand(image, pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    // Starting from the last sector puts the match in sector 0 behind the starting point.
    pane.Keys("End F6");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Hex Sequence ]"); })) << pane.Capture();
    pane.Keys("-l " + Quote("55 aa"));
    pane.Keys("Enter Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of     2879"); })) << pane.Capture();
    // Bytes 510 and 511 end row 24 of the dump.
    const std::string row24 = pane.Rows().at(23);
    // The bytes were typed apart and in lower case, but the dump shows them joined and in
    // capitals.
    EXPECT_NE(row24.find("55AA "), std::string::npos) << row24;
    Quit(pane);
}

}  // namespace
