// A file target that becomes shorter while it is open: a read that gets fewer bytes than the
// sector should hold marks the new end of the file. The sector shows only what it holds (a read
// that finds the end just where its sector begins shows an empty last sector; one that finds the
// file ending sectors before, by its size, moves the view back to the last sector the file has),
// no move goes past it, and a write of it never makes the file longer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "edit/edit.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "sector/sector.h"
#include "state/state.h"
#include "view/view.h"

namespace {

using platform::headless::Capture;
using shell::editor;

// A file whose bytes tell their place: byte i is (i / 512 * 7 + i % 512) mod 256.
std::string Content(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i / 512 * 7 + i % 512) & 0xFF);
    return s;
}

TEST(ShrunkFile, AShortReadIsTheNewEndOfTheFile)
{
    const struct {
        const char* what;
        size_t size, shrunkTo;
        void (*move)();
        int32_t sector;
        int16_t bytes;                  // what the sector now holds
        const char* status;
    } cases[] = {
        {"now ends inside the next sector", 4 * 512, 712, view::GoNextSector, 1, 200,
         "Sector:        1 of        1"},
        {"now ends inside its last sector", 1000, 900, view::GoLastSector, 1, 388, "Sector:        1 of        1"},
        {"now ends where the sector begins", 4 * 512, 1536, view::GoLastSector, 3, 0,
         "Sector:        3 of        3"},
        // The read finds nothing, and the size says where the file ends: the view goes there.
        {"now ends sectors before it", 4 * 512, 1124, view::GoLastSector, 2, 100, "Sector:        2 of        2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::ResetEditor();
        harness::TempDir dir;
        const std::string path = dir.Write("T.BIN", Content(c.size));
        ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
        harness::ShowDump();
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.shrunkTo)), 0);

        c.move();
        EXPECT_EQ(editor.currentSector, c.sector);
        EXPECT_EQ(editor.bytesInSector, c.bytes);
        EXPECT_EQ(sector::target.lastSector, c.sector);
        for (int i = c.bytes; i < 512; ++i) ASSERT_EQ(editor.sectorBuffer[static_cast<size_t>(i)], 0) << i;
        const auto s = Capture();
        EXPECT_EQ(s.Text(2, 27, 28), c.status);
        EXPECT_EQ(s.Text(2, 70, 5), "(EOF)");
        // The dump ends after the bytes the sector holds.
        const int row = 3 + c.bytes / 24, col = c.bytes % 24;
        EXPECT_EQ(s.Text(row, 7 + 2 * col, 48 - 2 * col), std::string(static_cast<size_t>(48 - 2 * col), ' '));
        EXPECT_EQ(s.Text(24, 7, 16), std::string(16, ' '));
        view::GoNextSector();
        EXPECT_EQ(editor.currentSector, c.sector);

        // A write of the sector keeps the file as long as it now is.
        editor.confirmWrites = false;
        std::string expected = Content(c.size).substr(0, c.shrunkTo);
        if (c.bytes > 0) {
            editor.sectorBuffer[0] = 0xEE;
            expected[static_cast<size_t>(c.sector) * 512] = static_cast<char>(0xEE);
        }
        edit::WriteCurrentSector();
        EXPECT_EQ(dir.Read("T.BIN"), expected);
    }
}

// The sectors before the new end are read as before, each in full.
TEST(ShrunkFile, TheSectorsBeforeTheNewEndStayWhole)
{
    harness::ResetEditor();
    harness::TempDir dir;
    const std::string path = dir.Write("T.BIN", Content(6 * 512));
    ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
    ASSERT_EQ(::truncate(path.c_str(), 2 * 512 + 10), 0);
    view::GoLastSector();   // sector 5: gone, and the view goes to the file's new last sector
    EXPECT_EQ(editor.currentSector, 2);
    EXPECT_EQ(editor.bytesInSector, 10);
    editor.currentSector = 2;
    view::ReadCurrentSector();
    EXPECT_EQ(editor.bytesInSector, 10);
    EXPECT_EQ(sector::target.lastSector, 2);
    view::GoPreviousSector();
    EXPECT_EQ(editor.bytesInSector, 512);
    EXPECT_EQ(sector::target.lastSector, 2);
    EXPECT_EQ(std::string(editor.sectorBuffer.begin(), editor.sectorBuffer.end()), Content(1024).substr(512));
}

// Edit mode left with Esc reads the sector again; when that read finds the file shorter, the
// dump shows what the sector holds now, not the screen of before.
TEST(ShrunkFile, LeavingEditModeShowsTheSectorAsItNowIs)
{
    harness::ResetEditor(harness::Script().Type("41").Keys("Esc"));
    harness::TempDir dir;
    const std::string path = dir.Write("T.BIN", Content(1024));
    ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
    view::GoNextSector();
    harness::ShowDump();
    ASSERT_EQ(::truncate(path.c_str(), 512 + 30), 0);
    edit::EditMode();
    EXPECT_EQ(editor.bytesInSector, 30);
    const auto s = Capture();
    EXPECT_EQ(s.Text(2, 64, 6), " Read ");
    EXPECT_EQ(s.Text(3, 7, 4), "0708");             // bytes 0 and 1 of sector 1, as the file holds them
    EXPECT_EQ(s.Text(4, 7 + 12, 36), std::string(36, ' '));   // nothing after byte 29
    EXPECT_EQ(s.Text(10, 7, 48), std::string(48, ' '));
    EXPECT_EQ(dir.Read("T.BIN"), Content(1024).substr(0, 512 + 30));
}

}  // namespace
