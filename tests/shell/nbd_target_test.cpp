// The whole program on disks over the Network Block Device protocol, with servers the tests
// start: an export named on the command line, at the title screen and with F5; a read-only
// export; a virtual disk image and --raw; editing, Ctrl-U in a later run, the search, a range
// save and a printout, each checked against what another client (nbdcopy) or the exported file
// holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "edit/search_fixture.h"
#include "harness/nbd.h"
#include "harness/program.h"
#include "harness/require.h"
#include "harness/tmux.h"

namespace {

using harness::Difference;
using harness::NbdServer;
using harness::NbdTransport;
using harness::Outcome;
using harness::RunOptions;
using harness::RunQuibex;
using harness::Screen;
using harness::Script;
using harness::TempDir;
using searchtest::Put;
using searchtest::Sectors;
using searchtest::Status;
using searchtest::StatusOf;

#define REQUIRE_NBD_TOOLS() \
    QUIBEX_REQUIRE_OR_SKIP(harness::HaveNbdTools(), "nbdkit, qemu-nbd, qemu-img or nbdcopy is not installed")

bool Shows(const Screen& s, const std::string& text)
{
    for (int row = 1; row <= 25; ++row)
        if (s.Row(row).find(text) != std::string::npos) return true;
    return false;
}

std::string WholeExport(const std::string& uri, const TempDir& dir)
{
    const std::string out = dir.File("export.raw");
    std::filesystem::remove(out);
    if (!harness::RunTool({"nbdcopy", uri, out})) return "(nbdcopy failed)";
    return dir.Read("export.raw");
}

// Sector n begins with "S" and its number; "NEEDLE42" lies at byte 300 of sector 150.
std::string Disk(int sectors = 200)
{
    std::string image = Sectors(sectors, '.');
    for (int s = 0; s < sectors; ++s) Put(image, s, 0, "S" + std::to_string(s));
    Put(image, 150, 300, "NEEDLE42");
    return image;
}

RunOptions StateIn(const TempDir& dir)
{
    RunOptions o;
    o.env.emplace_back("XDG_STATE_HOME", dir.File("state"));
    o.workingDirectory = dir.Path();
    return o;
}

TEST(NbdTarget, AnExportIsEditedAndTheWriteIsUndoneInALaterRun)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk();
    const std::string file = dir.Write("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"file", file}, NbdTransport::Tcp);
    ASSERT_TRUE(server.Running()) << server.Why();

    Script edit;
    edit.Snap("main").Keys("PgDn F3").Type("4142").Keys("F4 y").Snap("written").Keys("Esc y");
    const Outcome one = RunQuibex({server.Uri()}, edit, StateIn(dir));
    EXPECT_EQ(Status(one.Snap("main")), StatusOf(0, 199));
    EXPECT_EQ(one.Snap("main").Text(3, 7, 4), "5330");   // "S0"
    const std::string uri = server.Uri();   // named by the end of its URI: "...:PORT/"
    EXPECT_NE(one.Snap("main").Row(2).find(uri.substr(uri.size() - 12)), std::string::npos) << one.Snap("main").Row(2);
    EXPECT_EQ(one.exitCode, 0);
    std::string expected = original;
    Put(expected, 1, 0, "AB");
    EXPECT_EQ(Difference(WholeExport(server.Uri(), dir), expected), "");   // a second client sees it
    // --journal lists the write under the export's URI.
    const std::string listing = harness::Shell("env XDG_STATE_HOME=" + harness::Quote(dir.File("state")) + " " +
                                               harness::BuiltProgram("quibex") + " --journal " +
                                               harness::Quote(server.Uri()) + " </dev/null 2>&1");
    EXPECT_NE(listing.find("sector            1  write"), std::string::npos) << listing;

    // Another run, through the server's other address, the same export: Ctrl-U puts it back.
    NbdServer same = NbdServer::Nbdkit({"file", file});
    ASSERT_TRUE(same.Running()) << same.Why();
    Script undo;
    undo.Keys("Ctrl-U").Snap("question").Keys("y").Snap("undone").Keys("Esc y");
    const Outcome two = RunQuibex({same.Uri()}, undo, StateIn(dir));
    EXPECT_TRUE(Shows(two.Snap("question"), "Undo the write of sector 1 at")) << two.Snap("question").Row(9);
    EXPECT_EQ(Status(two.Snap("undone")), StatusOf(1, 199));
    EXPECT_EQ(Difference(dir.Read("disk.img"), original), "");
}

// Two servers' exports of one name and size are two disks: the journal of the one is never
// offered for the other, whose sector 0 differs.
TEST(NbdTarget, AnotherDiskUnderTheSameExportNameAndSizeIsNeverUndone)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk();
    std::string other = original;
    Put(other, 0, 0, "another disk");
    const std::string first = dir.Write("first.img", original);
    const std::string second = dir.Write("second.img", other);
    NbdServer one = NbdServer::Nbdkit({"file", first});
    NbdServer two = NbdServer::Nbdkit({"file", second});
    ASSERT_TRUE(one.Running() && two.Running()) << one.Why() << two.Why();
    Script edit;
    edit.Keys("PgDn F3").Type("41").Keys("F4 y Esc y");
    RunQuibex({one.Uri()}, edit, StateIn(dir));
    std::string written = original;
    Put(written, 1, 0, "A");
    ASSERT_EQ(Difference(dir.Read("first.img"), written), "");

    Script undo;
    undo.Keys("Ctrl-U").Snap("nothing").Advance(4000).Keys("Esc y");
    const Outcome out = RunQuibex({two.Uri()}, undo, StateIn(dir));
    EXPECT_TRUE(Shows(out.Snap("nothing"), "Nothing to undo")) << out.Snap("nothing").Row(12);
    EXPECT_EQ(Difference(dir.Read("second.img"), other), "");
    EXPECT_EQ(Difference(dir.Read("first.img"), written), "");
}

TEST(NbdTarget, AReadOnlyExportOpensForViewingAndRefusesTheWrite)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk();
    const std::string file = dir.Write("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"--readonly", "file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    Script s;
    s.Snap("message").Advance(4000).Snap("main").Keys("F3").Type("41").Keys("F4 y").Snap("refused");
    s.Keys("Space Esc Esc y");
    const Outcome out = RunQuibex({server.Uri()}, s, StateIn(dir));
    EXPECT_TRUE(Shows(out.Snap("message"), "is a Read-Only file!")) << out.Snap("message").Row(12);
    EXPECT_EQ(out.Snap("main").Text(1, 66, 13), "[ Read-Only ]");
    EXPECT_EQ(Status(out.Snap("main")), StatusOf(0, 199));
    EXPECT_TRUE(Shows(out.Snap("refused"), "Access denied")) << out.Snap("refused").Row(12);
    EXPECT_EQ(Difference(dir.Read("disk.img"), original), "");
}

// A URI holds "?" before its query: typed at the title screen (and after F5) it is opened, not
// taken for a pattern of the file picker. One that reaches no server is not found.
TEST(NbdTarget, TheTitleScreenAndF5TakeAUri)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string first = dir.Write("first.img", Sectors(4, 'f'));
    NbdServer server = NbdServer::Nbdkit({"memory", "1M"});
    ASSERT_TRUE(server.Running()) << server.Why();
    const std::string nowhere = "nbd+unix:///?socket=" + dir.File("nobody");
    Script s;
    s.Snap("file").Keys("F5").Type(nowhere).Keys("Enter").Snap("not found").Advance(4000);
    s.Keys("Ctrl-Y").Type(server.Uri()).Keys("Enter").Snap("export").Keys("End").Snap("end").Keys("Esc y");
    const Outcome out = RunQuibex({first}, s, StateIn(dir));
    EXPECT_EQ(Status(out.Snap("file")), StatusOf(0, 3));
    EXPECT_TRUE(Shows(out.Snap("not found"), "not found. Try again!")) << out.Snap("not found").Row(12);
    EXPECT_EQ(Status(out.Snap("export")), StatusOf(0, 2047)) << out.Snap("export").Row(12);
    EXPECT_EQ(Status(out.Snap("end")), StatusOf(2047, 2047));
}

// The search, a range save and a printout read the export as they read a file.
TEST(NbdTarget, SearchRangeSaveAndPrintoutWorkOnAnExport)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk();
    const std::string file = dir.Write("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    Script s;
    s.Keys("F6").Type("4E 45 45 44 4C 45 34 32").Keys("Enter Enter").Snap("found");
    s.Keys("Shift-F2").Type(dir.File("range.bin")).Keys("Enter").Type("10").Keys("Enter").Type("179").Keys("Enter");
    s.Snap("saved").Keys("Ctrl-P f").Snap("printed").Keys("Esc y");
    RunOptions o = StateIn(dir);
    o.env.emplace_back("QUIBEX_PRINTER", dir.File("printout.txt"));
    const Outcome out = RunQuibex({server.Uri()}, s, o);
    EXPECT_EQ(Status(out.Snap("found")), StatusOf(150, 199));
    EXPECT_EQ(Difference(dir.Read("range.bin"), original.substr(10 * 512, 170 * 512)), "");
    // The whole export printed: the first and the last sector, and the one with the needle.
    const std::string printout = dir.Read("printout.txt");
    for (const char* text : {"S0..", "S199", "NEEDLE42"}) EXPECT_NE(printout.find(text), std::string::npos) << text;
}

// A global replacement over an export of 8 MiB: its hits spread over the blocks the search reads
// ahead (copied or viewed in place), each write of one followed by the search reading on. The
// exported file ends with every hit replaced and nothing else changed.
TEST(NbdTarget, AGlobalReplacementOverAnExportReplacesEveryHit)
{
    REQUIRE_NBD_TOOLS();
    for (const char* way : {"copy", "map"}) {
        SCOPED_TRACE(way);
        TempDir dir;
        constexpr int SECTORS = 16384;
        std::string original = Sectors(SECTORS, '.');
        std::string expected = original;
        for (int s = 3; s < SECTORS; s += 331) {
            Put(original, s, 100, "cat");
            Put(expected, s, 100, "dog");
        }
        const std::string file = dir.Write("disk.img", original);
        NbdServer server = NbdServer::Nbdkit({"file", file});
        ASSERT_TRUE(server.Running()) << server.Why();
        Script s;
        s.Keys("F8").Type("cat").Keys("Enter").Type("dog").Keys("Enter Enter n y").Snap("replaced").Keys("Esc y");
        RunOptions o = StateIn(dir);
        o.env.emplace_back("QUIBEX_SEARCH_READ", way);
        const Outcome out = RunQuibex({server.Uri()}, s, o);
        EXPECT_EQ(Difference(dir.Read("disk.img"), expected), "");
        EXPECT_EQ(out.exitCode, 0);
    }
}

// A qcow2 image shows its virtual disk (the sectors qemu-img reads from it); --raw its file.
TEST(NbdTarget, AnImageShowsItsVirtualDiskAndRawItsFile)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk(300);
    const std::string raw = dir.Write("disk.raw", original);
    const std::string image = dir.File("vm.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw, image}));
    Script s;
    s.Keys("PgDn PgDn").Snap("disk").Keys("F3").Type("4142").Keys("F4 y Esc y");
    const Outcome out = RunQuibex({image}, s, StateIn(dir));
    EXPECT_EQ(Status(out.Snap("disk")), StatusOf(2, 299));
    EXPECT_EQ(out.Snap("disk").Text(3, 7, 4), "5332");   // "S2"
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "qcow2", "-O", "raw", image, dir.File("back.raw")}));
    std::string expected = original;
    Put(expected, 2, 0, "AB");
    EXPECT_EQ(Difference(dir.Read("back.raw"), expected), "");

    const Outcome container = RunQuibex({"--raw", image}, Script().Snap("file").Keys("Esc y"), StateIn(dir));
    const auto sectors = static_cast<int>((std::filesystem::file_size(image) + 511) / 512);
    EXPECT_EQ(Status(container.Snap("file")), StatusOf(0, sectors - 1));
    EXPECT_EQ(container.Snap("file").Text(3, 7, 8), "514649FB");   // "QFI\xFB"
}

// --hash of an export and of an image: the digest sha256sum gives of the disk's bytes (the
// exported file, the raw conversion of the image).
TEST(NbdTarget, TheDigestOfAnExportOrAnImageIsTheDigestOfItsDisk)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string file = dir.Write("disk.img", Disk(300) + "a short last sector");
    NbdServer server = NbdServer::Nbdkit({"file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    const std::string image = dir.File("vm.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", file, image}));
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "qcow2", "-O", "raw", image, dir.File("vm.raw")}));
    auto digest = [](const std::string& command) {
        const std::string out = harness::Shell(command + " </dev/null 2>/dev/null");
        return out.substr(0, out.find(' '));
    };
    const std::string quibex = harness::BuiltProgram("quibex") + " --hash ";
    const std::string ofFile = digest("sha256sum " + harness::Quote(file));
    ASSERT_EQ(ofFile.size(), 64u);
    EXPECT_EQ(digest(quibex + harness::Quote(server.Uri())), ofFile);
    EXPECT_EQ(digest(quibex + harness::Quote(image)), digest("sha256sum " + harness::Quote(dir.File("vm.raw"))));
}

// --compare of an export with an image's virtual disk: the sectors in which their disks differ
// ("first last bytes" a run), exit code 1; an export with itself through another address: 0.
TEST(NbdTarget, AnExportComparesWithAnImageByTheirDisks)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string original = Disk(300);
    std::string changed = original;
    Put(changed, 7, 100, "abc");          // 3 bytes of sector 7
    Put(changed, 250, 10, "zz");          // 2 of sector 250
    const std::string file = dir.Write("disk.img", original);
    const std::string source = dir.Write("changed.raw", changed);
    const std::string image = dir.File("vm.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", source, image}));
    NbdServer server = NbdServer::Nbdkit({"file", file});
    NbdServer tcp = NbdServer::Nbdkit({"file", file}, NbdTransport::Tcp);
    ASSERT_TRUE(server.Running() && tcp.Running()) << server.Why() << tcp.Why();
    const std::string quibex = harness::BuiltProgram("quibex") + " --compare ";
    int status = -1;
    EXPECT_EQ(harness::Shell(quibex + harness::Quote(server.Uri()) + " " + harness::Quote(image) + " </dev/null 2>&1",
                             &status),
              "7 7 3\n250 250 2\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(harness::Shell(quibex + harness::Quote(server.Uri()) + " " + harness::Quote(tcp.Uri()) + " </dev/null 2>&1",
                             &status),
              "");
    EXPECT_EQ(status, 0);
}

// Ctrl-T on an export shows the structure its sector holds exactly as on the file it exports: a
// partition table that sfdisk wrote.
TEST(NbdTarget, TheStructureViewShowsAnExportsSectorAsTheFilesSector)
{
    REQUIRE_NBD_TOOLS();
    TempDir dir;
    const std::string file = dir.File("disk.img");
    dir.Write("script", "label: dos\nlabel-id: 0x1a2b3c4d\nstart=2048, size=8192, type=c\nstart=10240, type=83\n");
    int status = -1;
    harness::Shell("truncate -s 16M " + harness::Quote(file) + " && sfdisk -q " + harness::Quote(file) + " < " +
                       harness::Quote(dir.File("script")) + " >/dev/null 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << "sfdisk";
    NbdServer server = NbdServer::Nbdkit({"file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    const Script s = Script().Keys("Ctrl-T").Snap("structure").Keys("Esc Esc y");
    const Outcome onFile = RunQuibex({file}, s, StateIn(dir));
    const Outcome onExport = RunQuibex({server.Uri()}, s, StateIn(dir));
    EXPECT_TRUE(Shows(onFile.Snap("structure"), "1A2B3C4D") || Shows(onFile.Snap("structure"), "1a2b3c4d"));
    for (int row = 3; row <= 25; ++row)
        EXPECT_EQ(onExport.Snap("structure").Row(row), onFile.Snap("structure").Row(row)) << "row " << row;
}

}  // namespace
