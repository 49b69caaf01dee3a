// The mark of a sector that could not be read: " Unreadable" in the mode field of the status row,
// blinking in the colour of "Read Error!", for as long as that sector is shown, however it was
// reached (paging, End and Home, seeking, a search), on a drive ("Read Error!" after its pause)
// and on a file (the Problem! box answered Fail or Ignore). The toggles, the colour switch, the
// help window and edit mode leave it; the next sector read clears it. F2 says when the record it
// saved holds zeros for such a sector.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using searchtest::Put;

constexpr int BAD = 5, LAST = 9;
const std::string MARK = " Unreadable";

std::string ModeField(const Screen& s) { return s.Text(2, 64, 11); }

// A target of ten sectors, no zeros in sectors 1 to 9, whose sector 5 can never be read.
struct BadTarget {
    TempDir dir;
    std::string image;
    std::string path;
    bool drive = false;

    explicit BadTarget(bool asDrive) : drive(asDrive)
    {
        image = harness::BootSector(LAST + 1, 0) + std::string(LAST * 512, '.');
        Put(image, BAD, 100, "\x55\xAA");
        path = dir.Write("disk.img", image);
    }
    Outcome Run(const Script& script) const
    {
        RunOptions options = drive ? harness::DriveOptions(path) : RunOptions{};
        options.workingDirectory = dir.Path();
        const std::string where = drive ? "A:" : path;
        const bool onDrive = drive;
        return harness::RunScenario(
            script,
            [where, onDrive, this]() -> int {
                platform::InjectFault(platform::FaultOp::Read, onDrive ? "A:" : path, BAD, EIO, 100000);
                shell::RunProgram({where});
            },
            options);
    }
};

// What follows the read of the bad sector: the drive's pause runs out, the file's box is answered
// Fail.
Script& MeetBadSector(Script& s, bool drive)
{
    if (drive) return s.Snap("met").Advance(3100);
    return s.Snap("met").Keys("Esc");
}

struct Way {
    const char* what;
    std::function<void(Script&)> reach;   // from sector 0 onto sector 5
};

const Way WAYS[] = {
    {"paging", [](Script& s) { s.Keys("PgDn PgDn PgDn PgDn").Snap("four").Keys("PgDn"); }},
    {"seeking", [](Script& s) { s.Keys("F4").Type("5").Keys("Enter"); }},
    {"End, then back", [](Script& s) { s.Keys("End").Snap("end").Keys("PgUp PgUp PgUp").Snap("six").Keys("PgUp"); }},
    // The sector that cannot be read is zeros: a search for zeros from it stops there.
    {"a search for 00 00", [](Script& s) { s.Keys("F6").Type("00 00").Keys("Enter").Type("5").Keys("Enter"); }},
};

TEST(UnreadableMark, EachWayOntoABadSectorMarksItUntilAnotherSectorIsRead)
{
    for (const bool drive : {false, true}) {
        for (const Way& way : WAYS) {
            SCOPED_TRACE(std::string(drive ? "drive: " : "file: ") + way.what);
            BadTarget t(drive);
            Script s;
            way.reach(s);
            MeetBadSector(s, drive);
            s.Snap("marked").Keys("PgDn").Snap("cleared").Keys("PgUp");
            MeetBadSector(s, drive);
            s.Snap("again").Keys("Home").Snap("home").Keys("Esc y");
            const Outcome out = t.Run(s);
            const Screen& marked = out.Snap("marked");
            EXPECT_EQ(marked.Text(2, 27, 28), "Sector:        5 of        9");
            EXPECT_EQ(ModeField(marked), MARK);
            EXPECT_EQ(marked.Attr(2, 70), 0xCF);
            EXPECT_EQ(marked.Text(3, 7, 48), std::string(48, '0'));
            EXPECT_EQ(ModeField(out.Snap("cleared")), " Read      ");
            EXPECT_EQ(ModeField(out.Snap("again")), MARK);
            EXPECT_EQ(ModeField(out.Snap("home")), " Read (TOF)");
            EXPECT_EQ(out.exitCode, 0);
        }
    }
}

// On the bad sector: the toggles, the colours off and on, the help window and edit mode, each
// followed by a look at the mode field.
TEST(UnreadableMark, TogglesColoursHelpAndEditModeKeepTheMark)
{
    for (const bool drive : {false, true}) {
        SCOPED_TRACE(drive ? "drive" : "file");
        BadTarget t(drive);
        Script s;
        s.Keys("F4").Type("5").Keys("Enter");
        MeetBadSector(s, drive);
        s.Snap("marked").Keys("F7").Snap("F7").Keys("Shift-F7").Snap("Shift-F7").Keys("Shift-F7 Del").Snap("Del")
            .Keys("Ins").Snap("Ins").Keys("Alt-F7").Snap("Alt-F7").Keys("F10").Snap("help").Keys("Esc").Snap("after help")
            .Keys("F3").Snap("edit").Keys("Esc");
        MeetBadSector(s, drive);   // leaving edit mode reads the sector again
        s.Snap("after edit").Keys("Esc y");
        const Outcome out = t.Run(s);
        for (const char* name : {"marked", "F7", "Shift-F7", "Del", "Ins", "Alt-F7", "after help", "after edit"}) {
            EXPECT_EQ(ModeField(out.Snap(name)), MARK) << name;
            EXPECT_EQ(out.Snap(name).Text(2, 27, 16), std::string(name) == "Shift-F7" ? "Sector: 00000005"
                                                                                      : "Sector:        5")
                << name;
        }
        EXPECT_EQ(out.Snap("edit").Text(2, 64, 6), " Edit ");
        EXPECT_EQ(out.Snap("Del").Attr(2, 70), 0x8F);    // monochrome: the bright text, blinking
        EXPECT_EQ(out.Snap("Ins").Attr(2, 70), 0xCF);
        EXPECT_EQ(out.exitCode, 0);
    }
}

// F2 on the bad sector saves a record of zeros and says so; on a sector that was read it says
// what it always says.
TEST(UnreadableMark, F2SaysWhenTheRecordHoldsZerosForAnUnreadableSector)
{
    for (const bool drive : {false, true}) {
        SCOPED_TRACE(drive ? "drive" : "file");
        BadTarget t(drive);
        Script s;
        s.Keys("F1").Type("r.bin").Keys("Enter F4").Type("5").Keys("Enter");
        MeetBadSector(s, drive);
        s.Keys("F2").Snap("zeros").Advance(3000).Keys("PgDn F2").Snap("read").Advance(3000).Keys("Esc y");
        const Outcome out = t.Run(s);
        const std::string zeros = "Sector #0 written to r.bin (zeros: unreadable)";
        EXPECT_EQ(out.Snap("zeros").Text(12, 40 - static_cast<int>(zeros.size()) / 2, static_cast<int>(zeros.size())),
                  zeros);
        const std::string read = "Sector #1 written to r.bin";
        EXPECT_EQ(out.Snap("read").Text(12, 40 - static_cast<int>(read.size()) / 2, static_cast<int>(read.size())),
                  read);
        EXPECT_EQ(t.dir.Read("r.bin"), std::string(512, '\0') + t.image.substr(6 * 512, 512));
    }
}

}  // namespace
