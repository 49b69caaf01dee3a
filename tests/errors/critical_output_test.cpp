// The critical-error box over the recovery file and the printer: nested over the range save's
// "Writing..." box and the "Printing sector" box, once for a bad sector of a range, naming the
// printer LPT1, and never letting an ignored write of the recovery file pass as saved.
//
// Each answer follows a snapshot in the scripts: keys typed before the box opened are no answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "output/output_fixture.h"

namespace {

using harness::Outcome;
using harness::RunOptions;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using outputtest::In;
using outputtest::MessageText;
using outputtest::RunReadMode;
using outputtest::SectorOf;
using outputtest::Sectors;
using platform::FaultOp;

const std::string WRITE_ERROR = "Error writing to Save file";

bool ShowsBox(const Screen& s) { return s.Text(10, 23, 35) == "Select: Ignore, Retry, Quit, or ESC"; }

// A range from sector 2 to 7 whose first sector fails twice: the block read ahead from it and
// the read of sector 2 alone. A range save asks nothing about it (on a failing disk it would ask
// at every bad sector): its record holds zeros, and the save says so when it ends.
TEST(CriticalOverOutput, ARangeSaveAsksNothingForABadSectorAndSavesItsRecordAsZeros)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(8));
    Script script;
    script.Keys("Shift-F2").Type("save.bin").Keys("Enter").Type("2").Keys("Enter").Type("7").Keys("Enter")
        .Snap("report").Keys("Esc").Snap("saved").Keys("F2").Snap("next").Advance(3000).Keys("Esc");
    const auto out = RunReadMode(target, script, [target] { platform::InjectFault(FaultOp::Read, target, 2, EIO, 2); },
                                 In(dir.Path()));
    EXPECT_FALSE(ShowsBox(out.Snap("report")));
    EXPECT_NE(out.Snap("report").Row(11).find("1 of 6 sectors could not be read: their records hold zeros."),
              std::string::npos);
    EXPECT_FALSE(ShowsBox(out.Snap("saved")));
    const std::string next = "Sector #6 written to save.bin";
    EXPECT_EQ(MessageText(out.Snap("next"), next), next);
    EXPECT_EQ(dir.Read("save.bin"), std::string(512, '\0') + Sectors(5, 3) + SectorOf(0));
    EXPECT_EQ(out.exitCode, 0);
}

// Ignore on a write of the recovery file: the records are not taken as saved, the user is told.
TEST(CriticalOverOutput, AnIgnoredWriteOfTheRecoveryFileIsReportedNotSaved)
{
    const struct {
        const char* what;
        const char* keys;               // up to the write
        const char* next;               // the message of the F2 after the error
    } cases[] = {
        {"one sector", "F2", "Sector #1 written to save.bin"},
        {"a range", "Shift-F2", "Sector #1 written to save.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.Write("T.BIN", Sectors(8));
        const std::string save = dir.File("save.bin");
        Script script;
        if (std::string(c.keys) == "F2") {
            script.Keys("F1").Type("save.bin").Keys("Enter F2");
        } else {
            script.Keys("Shift-F2").Type("save.bin").Keys("Enter").Type("2").Keys("Enter").Type("7").Keys("Enter");
        }
        script.Snap("box").Keys("i").Snap("error").Advance(4000).Keys("F2").Snap("next").Advance(3000).Keys("Esc");
        const auto out = RunReadMode(target, script, [save] { platform::InjectFault(FaultOp::Write, save, -1, EIO); },
                                     In(dir.Path()));
        EXPECT_TRUE(ShowsBox(out.Snap("box")));
        EXPECT_EQ(harness::ProblemText(out.Snap("box")), "Write error - Printer Error? - save.bin");   // as typed
        EXPECT_EQ(MessageText(out.Snap("error"), WRITE_ERROR), WRITE_ERROR);
        EXPECT_EQ(MessageText(out.Snap("next"), c.next), c.next);
        // The failed record keeps its number; nothing of it reached the file.
        EXPECT_EQ(dir.Read("save.bin"), std::string(512, '\0') + SectorOf(0));
        EXPECT_EQ(out.exitCode, 0);
    }
}

RunOptions PrinterIn(const TempDir& dir)
{
    RunOptions options = In(dir.Path());
    options.env.emplace_back("QUIBEX_PRINTER", dir.File("printout.prn"));
    return options;
}

// A printer out of paper is named as device LPT1; Fail ends the printout with the printer's own
// message, and the view is back where it was.
TEST(CriticalOverOutput, APrinterFailureNamesTheDeviceAndFailReachesThePrintersMessage)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(3));
    Script script;
    script.Keys("PgDn Ctrl-P s").Snap("box").Keys("Esc").Snap("message").Keys("x").Snap("after").Keys("Esc");
    const auto out = RunReadMode(target, script, [] { platform::InjectFault(FaultOp::Write, "LPT1", -1, ENOSPC); },
                                 PrinterIn(dir));
    const Screen& box = out.Snap("box");
    EXPECT_TRUE(ShowsBox(box));
    EXPECT_EQ(box.Text(9, 20, 40), "Printer out of paper -  Device  LPT1    ");
    EXPECT_EQ(box.Text(11, 24, 33), "Suggested Action: Correct & Retry");
    EXPECT_EQ(out.Snap("message").Text(9, 19, 43), " ERROR  accessing printer.  Press any key: ");
    EXPECT_EQ(outputtest::Status(out.Snap("after")), outputtest::StatusOf(1, 2));
    EXPECT_FALSE(ShowsBox(out.Snap("after")));
    EXPECT_EQ(out.exitCode, 0);
}

// During a whole-target printout the box stands over "Printing sector 0"; Retry prints the
// sector, and the printout is the whole listing.
TEST(CriticalOverOutput, RetryOverThePrintingBoxPrintsTheWholeTarget)
{
    TempDir dir;
    const std::string target = dir.Write("T.BIN", Sectors(3));
    (void)RunReadMode(target, Script().Keys("Ctrl-P f").Snap("after").Keys("Esc"), {}, PrinterIn(dir));
    const std::string listing = dir.Read("printout.prn");
    ASSERT_FALSE(listing.empty());

    TempDir again;
    const std::string target2 = again.Write("T.BIN", Sectors(3));
    Script script;
    script.Keys("Ctrl-P f").Snap("box").Keys("r").Snap("after").Keys("Esc");
    const auto out = RunReadMode(target2, script, [] { platform::InjectFault(FaultOp::Write, "LPT1", -1, EPIPE); },
                                 PrinterIn(again));
    const Screen& box = out.Snap("box");
    EXPECT_TRUE(ShowsBox(box));
    EXPECT_EQ(box.Text(13, 32, 17), "Printing sector 0");   // the box under it stays
    EXPECT_EQ(box.Text(11, 26, 29), "Suggested Action: Quit or ESC");
    EXPECT_FALSE(ShowsBox(out.Snap("after")));
    EXPECT_EQ(again.Read("printout.prn"), listing);
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace
