// Drive targets: absolute sector access in both forms, the sector count from the boot sector and
// its corrections by the device's size, a real formatted diskette image, and the read error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include "harness/editor.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using harness::BootSector;
using platform::DosVersion;
using platform::headless::Capture;
using shell::ColorRole;
using shell::editor;

// The versions sit on both sides of the switch at major version 4. DOS4 is the boundary itself,
// the first version with the wide sector number and the 32-bit count, so a comparison that is off
// by one shows up in its cases.
constexpr DosVersion DOS3{3, 30};
constexpr DosVersion DOS4{4, 0};
constexpr DosVersion DOS7{7, 10};

// Pads the text with zero bytes to one whole sector, so a write replaces the full 512 bytes and a
// C string read back stops right after the text. The text must not be longer than 512 bytes: the
// subtraction is unsigned and would wrap to a huge length.
std::string Tag(const std::string& text) { return text + std::string(512 - text.size(), '\0'); }

// The first n bytes of the editor's own sector buffer as text, for comparison with a tag. n must
// not exceed the buffer's 512 bytes, since the iterator is advanced without a check.
std::string BufferStart(size_t n) { return std::string(editor.sectorBuffer.begin(), editor.sectorBuffer.begin() + n); }

// The absolute access: below DOS 4 only the low 16 bits of the sector number reach the drive.
TEST(AbsoluteDiskIo, TheFormFollowsTheReportedDosVersion)
{
    harness::TempDir dir;
    const std::string image = dir.File("big.img");
    // 70000 sectors leave room for numbers above 65535, which need more than 16 bits. The file is
    // sparse, so the untouched sectors read as zeros.
    harness::MakeSparseFile(image, 70000 * 512);
    harness::WriteAt(image, 5 * 512, Tag("low five"));
    // 65541 is 65536 + 5, so its low 16 bits are 5. Both sectors carry a tag, and the text that
    // comes back tells which one the drive was really asked for: "low five" means the upper bits
    // were dropped.
    harness::WriteAt(image, 65541 * 512, Tag("high five"));
    const struct {
        DosVersion version;
        int32_t sector;
        const char* seen;
    } cases[] = {
        {DOS7, 65541, "high five"}, {DOS4, 65541, "high five"}, {DOS3, 65541, "low five"},
        {DOS3, 5, "low five"},      {DOS7, 5, "low five"},
    };
    for (const auto& c : cases) {
        // The version is part of the drive options, so the editor has to be reset before each
        // access for the next form to take effect.
        harness::ResetEditor({}, harness::DriveOptions(image, c.version));
        shell::SectorBuffer buffer{};
        EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 1, c.sector, false), 0);
        // The conversion stops at the first zero byte, which Tag put right behind the text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), c.seen)
            << int(c.version.major) << " sector " << c.sector;
    }
}

TEST(AbsoluteDiskIo, WritesTakeTheSameFormAndErrorsComeBackAsCodes)
{
    harness::TempDir dir;
    const std::string image = dir.File("big.img");
    harness::MakeSparseFile(image, 70000 * 512);
    shell::SectorBuffer buffer{};
    buffer.fill('w');

    harness::ResetEditor({}, harness::DriveOptions(image, DOS3));
    // With 16 bits, 65536 + 9 becomes 9, so the write succeeds but lands on sector 9. The next two
    // checks look at both places: sector 9 is full of 'w', and the sector asked for is still a
    // hole that reads as zero.
    EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 1, 65536 + 9, true), 0);
    EXPECT_EQ(harness::ReadAt(image, 9 * 512, 512), std::string(512, 'w'));
    EXPECT_EQ(harness::ReadAt(image, (65536 + 9) * 512, 1), std::string(1, '\0'));

    harness::ResetEditor({}, harness::DriveOptions(image, DOS7));
    // A different letter from the first write, so the bytes found at the high sector can only come
    // from this second one.
    buffer.fill('W');
    EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 1, 65536 + 9, true), 0);
    EXPECT_EQ(harness::ReadAt(image, (65536 + 9) * 512, 512), std::string(512, 'W'));
    // The image has sectors 0 to 69999, so 70000 is the first number outside it.
    EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 1, 70000, false), 27);   // past the end
    EXPECT_NE(sector::AbsoluteDiskIo(buffer, 1, 1, 0, false), 0);       // B: is not mapped
}

// More sectors than the sector buffer holds: refused in both forms, the image and the buffer
// stay as they were.
TEST(AbsoluteDiskIo, ACountBeyondTheBufferIsRefused)
{
    harness::TempDir dir;
    const std::string image = dir.File("disk.img");
    // Eight sectors hold the requested range, sectors 1 and 2, completely. The refusal therefore
    // comes from the count, two sectors for a buffer of one, and not from the end of the image.
    harness::MakeSparseFile(image, 8 * 512);
    harness::WriteAt(image, 512, Tag("sector one"));
    for (const DosVersion version : {DOS3, DOS7}) {
        harness::ResetEditor({}, harness::DriveOptions(image, version));
        shell::SectorBuffer buffer{};
        // The filler differs from both the tag and the zeros on the disk, so even a partial read
        // before the refusal would change the buffer and be noticed.
        buffer.fill('b');
        EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 2, 1, false), 87) << int(version.major);
        EXPECT_EQ(sector::AbsoluteDiskIo(buffer, 0, 2, 1, true), 87) << int(version.major);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(512, 'b')) << int(version.major);
        // Sectors 1 and 2 are both compared, because a write that went ahead for one sector or for
        // two would leave 'b' bytes in them.
        EXPECT_EQ(harness::ReadAt(image, 512, 512), Tag("sector one"));
        EXPECT_EQ(harness::ReadAt(image, 1024, 512), std::string(512, '\0'));
    }
}

TEST(Diskette, AFormattedDisketteHas2880SectorsAndShowsThemOnRow2)
{
    QUIBEX_REQUIRE_OR_SKIP(!harness::MkfsFat().empty(), "mkfs.fat is not installed");
    harness::TempDir dir;
    const std::string image = dir.File("floppy.img");
    ASSERT_TRUE(harness::MakeFloppyImage(image));
    // Sectors count from 0, so the last of 2880 is 2879. The tag goes in after formatting, which
    // creates the image it is written to.
    harness::WriteAt(image, 2879 * 512, Tag("the last sector"));
    harness::ResetEditor({}, harness::DriveOptions(image));
    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
    harness::ShowDump();
    EXPECT_EQ(sector::target.lastSector, 2879);
    EXPECT_EQ(editor.bytesInSector, 512);
    EXPECT_EQ(editor.sectorBuffer[510], 0x55);   // sector 0: the boot sector
    EXPECT_EQ(editor.sectorBuffer[511], 0xAA);

    // The line is made of fields in two colours: "Sector:" and a blank in columns 27 to 34, the
    // current number right-aligned in 35 to 42, " of " in 43 to 46, and the last number in 47 to
    // 54. The checks below take the first and last column of each field, so a shift by one column
    // fails.
    const uint8_t words = harness::RoleAttr(ColorRole::SectorDialog);
    const uint8_t numbers = harness::RoleAttr(ColorRole::FilenameDisplay);
    auto s = Capture();
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:        0 of     2879");
    EXPECT_EQ(s.Attr(2, 27), words);
    EXPECT_EQ(s.Attr(2, 34), words);
    EXPECT_EQ(s.Attr(2, 35), numbers);
    EXPECT_EQ(s.Attr(2, 42), numbers);
    EXPECT_EQ(s.Attr(2, 43), words);
    EXPECT_EQ(s.Attr(2, 46), words);
    EXPECT_EQ(s.Attr(2, 47), numbers);
    EXPECT_EQ(s.Attr(2, 54), numbers);
    EXPECT_EQ(s.Text(2, 70, 5), "(TOF)");
    // The mark in column 80 is near the top on sector 0; after the jump to the last sector it is
    // expected on row 23.
    EXPECT_EQ(s.Char(4, 80), 0x04);

    view::GoLastSector();
    s = Capture();
    EXPECT_EQ(editor.currentSector, 2879);
    EXPECT_EQ(BufferStart(15), "the last sector");
    EXPECT_EQ(s.Text(3, 56, 15), "the last sector");
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:     2879 of     2879");
    EXPECT_EQ(s.Text(2, 70, 5), "(EOF)");
    EXPECT_EQ(s.Char(23, 80), 0x04);
    // A step forward from the last sector must leave the position where it is.
    view::GoNextSector();
    EXPECT_EQ(editor.currentSector, 2879);
}

// The sector count: the boot sector's 16-bit count, else (from DOS 4 on) its 32-bit count; a
// count of nothing or of more than the image holds gives way to the image's own size.
TEST(DriveSize, LastSectorComesFromTheBootSectorAndTheImageSize)
{
    // The expected value is the count minus one, because sectors start at 0: 2880 gives 2879, and
    // a count of one gives 0. A count of 5000 on an image of 2880 sectors is cut to 2879. Under
    // DOS 3 a missing 16-bit count gives 0, even though the 32-bit field says 100 and the image
    // holds 200.
    const struct {
        const char* what;
        DosVersion version;
        uint16_t count16;
        uint32_t count32;
        int64_t imageSectors;
        int32_t lastSector;
    } cases[] = {
        {"16-bit count", DOS7, 2880, 0, 2880, 2879},
        {"16-bit count under DOS 3", DOS3, 64, 0, 200, 63},
        {"16-bit count wins over the 32-bit one", DOS7, 50, 100, 200, 49},
        {"32-bit count under DOS 7", DOS7, 0, 100, 200, 99},
        {"32-bit count under DOS 4", DOS4, 0, 100, 200, 99},
        {"no 32-bit count under DOS 3: sector 0 only", DOS3, 0, 100, 200, 0},
        {"no count at all under DOS 3: sector 0 only", DOS3, 0, 0, 200, 0},
        {"no count at all: the image's size", DOS7, 0, 0, 300, 299},
        {"16-bit count beyond the image", DOS7, 5000, 0, 2880, 2879},
        {"32-bit count beyond the image", DOS7, 0, 1000000, 400, 399},
        {"16-bit count beyond the image under DOS 3", DOS3, 5000, 0, 100, 99},
        {"a count of one", DOS7, 1, 0, 100, 0},
    };
    harness::TempDir dir;
    for (const auto& c : cases) {
        const std::string image = dir.File("disk.img");
        harness::MakeSparseFile(image, c.imageSectors * 512);
        harness::WriteAt(image, 0, BootSector(c.count16, c.count32));
        harness::ResetEditor({}, harness::DriveOptions(image, c.version));
        ASSERT_EQ(harness::OpenDriveTarget('A'), 0) << c.what;
        EXPECT_EQ(sector::target.lastSector, c.lastSector) << c.what;
        EXPECT_FALSE(sector::target.lastSectorFull) << c.what;
        // Going there and reading shows that the computed number is a sector the image can
        // deliver, not merely the expected figure.
        view::GoLastSector();
        EXPECT_EQ(editor.currentSector, c.lastSector) << c.what;
        EXPECT_TRUE(editor.lastReadOk) << c.what;
    }
}

TEST(DriveSize, UnderDos3ADriveWithoutA16BitCountShowsOnlyItsBootSector)
{
    harness::TempDir dir;
    const std::string image = dir.File("disk.img");
    harness::MakeSparseFile(image, 100000 * 512);
    // The 32-bit count agrees with the image's real size, so the version alone is what limits the
    // drive to sector 0.
    harness::WriteAt(image, 0, BootSector(0, 100000));
    harness::ResetEditor({}, harness::DriveOptions(image, DOS3));
    // Column 80 is painted beforehand with a character of the test's own. If it is still there
    // after the dump is drawn, nothing was drawn over it.
    tui::FillBox(2, 80, 23, 1, 0x1F, '|');
    ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
    harness::ShowDump();
    const auto s = Capture();
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:        0 of        0");
    EXPECT_EQ(s.Text(2, 70, 5), "(TOF)");
    EXPECT_EQ(s.Char(10, 80), '|');   // no scroll bar for a single sector
    view::GoNextSector();
    view::GoLastSector();
    EXPECT_EQ(editor.currentSector, 0);
}

TEST(DriveSize, MoreThan2To31SectorsAreAllReached)
{
    harness::TempDir dir;
    const std::string image = dir.File("huge.img");
    // The shift binds tighter than the or, so this is 2147483648 + 10. The last sector,
    // 2147483657, does not fit a signed 32-bit integer, and a narrower variable on the way would
    // turn negative. The image must stay sparse: its nominal size is just over one tebibyte.
    const int64_t sectors = int64_t{1} << 31 | 10;
    harness::MakeSparseFile(image, sectors * 512);
    harness::WriteAt(image, (sectors - 1) * 512, Tag("the end"));
    // The cast makes the multiplication 64 bits wide; in 32 bits the byte offset would wrap.
    harness::WriteAt(image, int64_t{0x80000004} * 512, Tag("far"));
    const struct {
        uint32_t count32;
        int64_t last;
        const char* seen;
    } cases[] = {{0, sectors - 1, "the end"}, {0xFFFFFFFF, sectors - 1, "the end"}, {0x80000005, 0x80000004, "far"}};
    for (const auto& c : cases) {
        harness::WriteAt(image, 0, BootSector(0, c.count32));
        harness::ResetEditor({}, harness::DriveOptions(image));
        ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
        EXPECT_EQ(sector::target.lastSector, c.last) << c.count32;
        view::GoLastSector();
        EXPECT_EQ(BufferStart(std::string(c.seen).size()), c.seen) << c.count32;
        view::GoNextSector();
        EXPECT_EQ(editor.currentSector, c.last);
    }
}

// Sector 0 counts only when it is a FAT boot sector; a partitioned disk, another file system or
// random bytes leave the size to the device. The FAT variants keep their counts.
TEST(DriveSize, OnlyAFatBootSectorGivesTheCount)
{
    // Takes the sector by value and returns the changed copy, so the base sector stays intact for
    // the other cases and calls can be nested to change several bytes.
    const auto with = [](std::string boot, size_t at, uint8_t value) {
        boot.replace(at, 1, 1, static_cast<char>(value));
        return boot;
    };
    const std::string fat = BootSector(100, 0);   // 512 bytes a sector, 1 a cluster, 2 FATs, F0h
    // The signature 55h AAh at the end is present here as well, so it cannot be what tells a FAT
    // boot sector from a partition table.
    std::string mbr(512, '\0');
    mbr[446] = '\x80';
    mbr[450] = '\xEE';                 // a protective partition entry
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    // The boot sector says 100 sectors and the image holds 300, so the result shows which source
    // was used: 99 for the boot sector's count, 299 for the device's size. Byte 12 is the high
    // half of the sector size: 02h with a zero byte 11 is 512, 04h is 1024. A rejected sector
    // gives 299 under DOS 3 too; the limit to sector 0 applies to a FAT sector without a 16-bit
    // count.
    const struct {
        const char* what;
        std::string boot;
        DosVersion version;
        int64_t last;
    } cases[] = {
        {"FAT", fat, DOS7, 99},
        {"FAT under DOS 3", fat, DOS3, 99},
        {"64 sectors a cluster, one FAT, media F8h", with(with(with(fat, 13, 64), 16, 1), 21, 0xF8), DOS7, 99},
        {"media FFh", with(fat, 21, 0xFF), DOS7, 99},
        {"a partition table", mbr, DOS7, 299},
        {"a partition table under DOS 3", mbr, DOS3, 299},
        {"1024 bytes a sector", with(fat, 12, 0x04), DOS7, 299},
        {"3 sectors a cluster", with(fat, 13, 3), DOS7, 299},
        {"no cluster size", with(fat, 13, 0), DOS7, 299},
        {"three FATs", with(fat, 16, 3), DOS7, 299},
        {"no FAT", with(fat, 16, 0), DOS7, 299},
        {"media F5h", with(fat, 21, 0xF5), DOS7, 299},
        {"media 00h", with(fat, 21, 0x00), DOS7, 299},
    };
    harness::TempDir dir;
    for (const auto& c : cases) {
        const std::string image = dir.File("disk.img");
        harness::MakeSparseFile(image, 300 * 512);
        harness::WriteAt(image, 0, c.boot);
        harness::ResetEditor({}, harness::DriveOptions(image, c.version));
        ASSERT_EQ(harness::OpenDriveTarget('A'), 0) << c.what;
        EXPECT_EQ(sector::target.lastSector, c.last) << c.what;
    }
}

// Boot sectors with any counts: the last sector is never negative and never past the image.
TEST(DriveSize, AnyBootSectorGivesASectorRangeInsideTheImage)
{
    harness::TempDir dir;
    const std::string image = dir.File("disk.img");
    constexpr int64_t IMAGE_SECTORS = 64;
    harness::MakeSparseFile(image, IMAGE_SECTORS * 512);
    // The fixed seed and the standard's exact definition of this generator give the same boot
    // sectors on every run, so the round number in a failure message is enough to repeat it.
    std::mt19937 random(20261222);
    for (int round = 0; round < 300; ++round) {
        std::string boot(512, '\0');
        for (auto& b : boot) b = static_cast<char>(random());
        // Random bytes seldom form a zero count, so it is forced here and, for the 32-bit field,
        // on the next line. The divisors 3 and 5 are odd while the version alternates by round, so
        // both versions meet both cases; rounds divisible by 15 have neither count.
        if (round % 3 == 0) boot[19] = boot[20] = 0;
        if (round % 5 == 0) boot[32] = boot[33] = boot[34] = boot[35] = 0;
        harness::WriteAt(image, 0, boot);
        const bool dos3 = round % 2 == 1;
        harness::ResetEditor({}, harness::DriveOptions(image, dos3 ? DOS3 : DOS7));
        ASSERT_EQ(harness::OpenDriveTarget('A'), 0);
        // The count is stored low byte first: 40h 0Bh is 0B40h, or 2880. Without the casts a byte
        // from 80h up could be sign-extended where char is signed, and would spoil the sum.
        const auto count16 = static_cast<uint8_t>(boot[19]) | static_cast<uint8_t>(boot[20]) << 8;
        const auto cluster = static_cast<uint8_t>(boot[13]);
        const auto media = static_cast<uint8_t>(boot[21]);
        // The test's own statement of the rule, kept apart from the code under test: 512 bytes a
        // sector, a power of two up to 128 sectors a cluster, one or two FATs, and media F0h or
        // F8h to FFh. A change to the accepted boot sectors has to be made here too.
        const bool fat = boot[11] == 0 && boot[12] == 2 && (cluster == 1 || cluster == 2 || cluster == 4 ||
                         cluster == 8 || cluster == 16 || cluster == 32 || cluster == 64 || cluster == 128) &&
                         (boot[16] == 1 || boot[16] == 2) && (media == 0xF0 || media >= 0xF8);
        // The range holds for whatever the bytes are. It is also the sole check for a FAT sector
        // under DOS 7 without a 16-bit count, where the branches below expect no exact number.
        EXPECT_GE(sector::target.lastSector, 0) << round;
        EXPECT_LT(sector::target.lastSector, IMAGE_SECTORS) << round;
        if (!fat) {
            EXPECT_EQ(sector::target.lastSector, IMAGE_SECTORS - 1) << round;
        } else if (count16 != 0) {
            // A count above the image is cut to it: 5000 becomes 64, so the last sector is 63.
            EXPECT_EQ(sector::target.lastSector, std::min<int64_t>(count16, IMAGE_SECTORS) - 1) << round;
        } else if (dos3) {
            EXPECT_EQ(sector::target.lastSector, 0) << round;
        }
    }
}

// A drive sector that cannot be read: the message blinks for three seconds, the dump shows
// zeros, and the next move reads on as usual.
TEST(ReadError, ABadDriveSectorBlinksAMessageShowsZerosAndNavigationGoesOn)
{
    harness::TempDir dir;
    const std::string image = dir.File("disk.img");
    harness::MakeSparseFile(image, 100 * 512);
    harness::WriteAt(image, 0, BootSector(100, 0));
    harness::WriteAt(image, 1 * 512, Tag("one"));
    harness::WriteAt(image, 2 * 512, Tag("two"));
    harness::Script script;
    script.Snap("error");
    // Failures inside the scenario are returned as codes from 90 to 94, each for one stage, and
    // arrive as the exit code checked after the run.
    auto out = harness::RunScenario(script, [] {
        harness::StartEditor();
        if (harness::OpenDriveTarget('A') != 0) return 90;
        harness::ShowDump();
        // Set after the drive is open and sector 0 is shown, so opening is not disturbed and the
        // next move, to sector 1, meets the error.
        platform::InjectFault(platform::FaultOp::Read, "A:", 1, EIO);
        view::GoNextSector();
        // The position moves to the bad sector all the same, and the sector keeps its full size of
        // 512 bytes.
        if (editor.lastReadOk || editor.currentSector != 1 || editor.bytesInSector != 512) return 91;
        // Zeros show that neither the old contents of sector 0 nor the text "one" was left in the
        // buffer.
        for (auto b : editor.sectorBuffer)
            if (b != 0) return 92;
        view::GoNextSector();
        if (!editor.lastReadOk || editor.currentSector != 2 || BufferStart(3) != "two") return 93;
        view::GoPreviousSector();   // the fault was for one read only
        if (!editor.lastReadOk || BufferStart(3) != "one") return 94;
        return 0;
    }, harness::DriveOptions(image));
    ASSERT_EQ(out.exitCode, 0);
    const auto& e = out.Snap("error");
    EXPECT_EQ(e.Text(2, 64, 11), "Read Error!");
    // Bit 7 of a text-mode attribute makes the character blink; the colour below it is unchanged.
    const uint8_t blinking = static_cast<uint8_t>(shell::FACTORY_COLORS[1] | 0x80);
    EXPECT_EQ(harness::Attrs(e, 2, 64, 11), std::vector<uint8_t>(11, blinking));
    EXPECT_GE(out.timeMs, 2000);   // the pause counts whole seconds of the clock: at least two pass
    EXPECT_EQ(out.final.Text(2, 27, 28), "Sector:        1 of       99");
}

TEST(ReadError, TheDumpShowsZerosAndTheStatusLineIsBackAfterThePause)
{
    harness::TempDir dir;
    const std::string image = dir.File("disk.img");
    harness::MakeSparseFile(image, 10 * 512);
    harness::WriteAt(image, 0, BootSector(10, 0));
    // The sector is full of 'x' on the disk, so the zeros in the dump cannot have been read from
    // it.
    harness::WriteAt(image, 3 * 512, std::string(512, 'x'));
    harness::Script script;
    script.Advance(1000).Keys("Space");   // a key ends the pause early
    auto out = harness::RunScenario(script, [] {
        harness::StartEditor();
        if (harness::OpenDriveTarget('A') != 0) return 90;
        harness::ShowDump();
        // Puts the editor directly on sector 2, read and drawn before the fault is set, so that
        // one step forward reaches the bad sector 3.
        editor.currentSector = 2;
        view::ReadCurrentSector();
        view::DrawDump();
        platform::InjectFault(platform::FaultOp::Read, "A:", 3, EIO);
        view::GoNextSector();
        return platform::KeyWaiting() ? 91 : 0;   // the key that ended it was taken
    }, harness::DriveOptions(image));
    ASSERT_EQ(out.exitCode, 0);
    const auto& s = out.final;
    EXPECT_LT(out.timeMs, 3000);
    // A row shows 24 bytes as 48 hexadecimal digits. Rows 3 to 23 take 21 × 24 = 504 bytes, which
    // leaves 8 bytes, or 16 digits, for row 24. In the text column a zero byte appears as a dot.
    EXPECT_EQ(s.Text(3, 7, 48), std::string(48, '0'));
    EXPECT_EQ(s.Text(24, 7, 16), std::string(16, '0'));
    EXPECT_EQ(s.Text(3, 56, 24), std::string(24, '.'));
    // "Read Error!" has gone; the mode field says the sector shown could not be read.
    EXPECT_EQ(s.Text(2, 64, 11), " Unreadable");
    EXPECT_EQ(s.Text(2, 27, 28), "Sector:        3 of        9");
}

}  // namespace
