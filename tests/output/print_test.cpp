// Printing: the printed line with its margin label, the characters that print as themselves,
// a short last sector, the whole stream of a printout byte for byte, Esc, and the "Problem!"
// box for a printer that cannot be opened, fails a write or is a print command that fails.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/devices.h"
#include "harness/editor.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"
#include "output/output.h"
#include "output/output_fixture.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace outputtest;
using shell::editor;

constexpr size_t MARGIN_AT = 48 + 1 + 24;   // the margin text follows the character part

std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(QUIBEX_SOURCE_DIR) + "/tests/output/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a stream cut at CR LF (the CR LF dropped).
std::vector<std::string> CrLfLines(const std::string& stream)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = stream.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(stream.substr(from, at - from));
    return lines;
}

// The buffer holds a sector of these bytes, shown as this sector number.
void LoadSector(const std::string& bytes, int32_t number)
{
    harness::ResetEditor();
    editor.sectorBuffer.fill(0);
    for (size_t i = 0; i < bytes.size(); ++i) editor.sectorBuffer[i] = static_cast<uint8_t>(bytes[i]);
    editor.bytesInSector = static_cast<int16_t>(bytes.size());
    editor.currentSector = editor.shownSector = number;
}

std::vector<std::string> Margin()
{
    std::vector<std::string> margin;
    for (int n = 1; n <= 22; ++n) margin.push_back(output::PrintedLine(n).substr(MARGIN_AT));
    return margin;
}

TEST(PrintedLine, TheMarginSpellsSectorAndTheNumberFromTopToBottom)
{
    LoadSector(harness::Pattern(512), 0);
    EXPECT_EQ(Margin(), (std::vector<std::string>{" -",  "  |", "  |", "  |", "  |", "  S", "  e", "  c",
                                                  "  t", "  o",  "  r", "",    "  0", "  |", "  |", "  |",
                                                  "  |", "  |",  "  |", "  |", "  |", " -"}));
    LoadSector(harness::Pattern(512), 123456);   // five digits at most: the 6 is not printed
    EXPECT_EQ(Margin(), (std::vector<std::string>{" -",  "  |", "  |", "  |", "  |", "  S", "  e", "  c",
                                                  "  t", "  o",  "  r", "",    "  1", "  2", "  3", "  4",
                                                  "  5", "  |",  "  |", "  |", "  |", " -"}));
    LoadSector(harness::Pattern(512), 4097);
    const auto m = Margin();
    EXPECT_EQ(std::vector<std::string>(m.begin() + 12, m.begin() + 17),
              (std::vector<std::string>{"  4", "  0", "  9", "  7", "  |"}));
}

TEST(PrintedLine, TwentyFourBytesAsHexWithoutBlanksThenTheirCharacters)
{
    LoadSector(harness::Pattern(512), 7);
    EXPECT_EQ(output::PrintedLine(1), "000102030405060708090A0B0C0D0E0F1011121314151617 ........................ -");
    EXPECT_EQ(output::PrintedLine(4), "48494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F HIJKLMNOPQRSTUVWXYZ.....  |");
    // Line 22: offsets 504 to 511, then 16 empty positions.
    EXPECT_EQ(output::PrintedLine(22), "F8F9FAFBFCFDFEFF                                 ........                 -");
}

TEST(PrintedLine, OnlyTheBlankThroughZAndaThroughzPrintAsThemselves)
{
    const struct {
        uint8_t byte;
        char printed;
    } cases[] = {
        {0x41, 'A'}, {0x7E, '.'}, {0x5F, '.'}, {0x20, ' '}, {0x21, '!'}, {0x5A, 'Z'}, {0x5B, '.'},
        {0x5C, '.'}, {0x60, '.'}, {0x61, 'a'}, {0x7A, 'z'}, {0x7B, '.'}, {0x7F, '.'}, {0x00, '.'},
        {0x0D, '.'}, {0x1F, '.'}, {0x80, '.'}, {0xE1, '.'}, {0xFF, '.'},
    };
    for (const auto& c : cases) {
        LoadSector(std::string(512, static_cast<char>(c.byte)), 1);
        const std::string line = output::PrintedLine(3);
        EXPECT_EQ(line.substr(0, 2), tui::HexText(c.byte, 1)) << int(c.byte);
        EXPECT_EQ(line.substr(49, 24), std::string(24, c.printed)) << int(c.byte);
    }
}

TEST(PrintedLine, AShortLastSectorPrintsBlanksPastItsEnd)
{
    LoadSector(std::string(100, 'k'), 3);
    const std::string line5 = output::PrintedLine(5);   // offsets 96 to 119
    EXPECT_EQ(line5, "6B6B6B6B" + std::string(40, ' ') + " kkkk" + std::string(20, ' ') + "  |");
    const std::vector<std::string> margin = Margin();
    for (int n = 6; n <= 22; ++n)
        EXPECT_EQ(output::PrintedLine(n), std::string(73, ' ') + margin[static_cast<size_t>(n - 1)]) << n;
}

// A printer file for a scenario, and the printout read back.
RunOptions PrinterFile(const TempDir& dir, RunOptions options = {})
{
    options.env.emplace_back("QUIBEX_PRINTER", dir.File("printout.prn"));
    return options;
}

TEST(PrintCommand, TheWholeTargetIsTheListingByteForByteAndTheViewComesBack)
{
    TempDir dir;
    const std::string target = dir.Write("THREE.BIN", Fixture("three.bin"));
    ASSERT_EQ(Fixture("three.bin").size(), 1124u);
    auto out = RunReadMode(target, Script().Keys("PgDn Ctrl-P").Snap("question").Keys("f").Snap("after").Keys("Esc"),
                           {}, PrinterFile(dir));
    const auto& q = out.Snap("question");
    EXPECT_NE(q.Row(9).find("[ Print... ]"), std::string::npos);
    EXPECT_NE(q.Row(12).find("Sector"), std::string::npos);
    EXPECT_NE(q.Row(12).find("File"), std::string::npos);
    EXPECT_EQ(dir.Read("printout.prn"), Fixture("three.prn"));
    const auto& after = out.Snap("after");
    EXPECT_EQ(Status(after), StatusOf(1, 2));
    EXPECT_EQ(after.Text(3, 7, 4), "5175");   // the dump of sector 1 ("Qu")
    EXPECT_EQ(after.Row(13).find("Printing sector"), std::string::npos);
}

// The hexadecimal part of each printed sector, from the printout: 22 lines of 48 digits a sector.
std::vector<std::string> PrintedHex(const std::string& stream)
{
    std::vector<std::string> sectors;
    std::string hex;
    for (const std::string& line : CrLfLines(stream)) {
        if (line.size() < 48 + 1 + 24) continue;   // the blank lines and form feeds between sectors
        hex += line.substr(0, 48);
        if (hex.size() == 22 * 48) sectors.push_back(std::move(hex)), hex.clear();
    }
    return sectors;
}

std::string PlainHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) hex += {digits[static_cast<uint8_t>(c) >> 4], digits[static_cast<uint8_t>(c) & 15]};
    hex.resize(22 * 48, ' ');
    return hex;
}

// A printout of a drive longer than what is read at once, with a sector that cannot be read:
// that sector shows "Read Error!" when its turn comes and prints as zeros; every other one
// prints its own bytes, in order.
TEST(PrintCommand, AWholeDriveWithABadSectorPrintsEverySectorInOrder)
{
    TempDir dir;
    std::string image = Sectors(150);
    image.replace(0, 512, harness::BootSector(150, 0));
    const std::string path = dir.Write("A.IMG", image);
    RunOptions options = PrinterFile(dir, harness::DriveOptions(path));
    auto out = RunReadMode("A:", Script().Keys("Ctrl-P f").Snap("reading").Advance(4000).Snap("after").Keys("Esc"),
                           [] { platform::InjectFault(platform::FaultOp::Read, "A:", 100, 5 /* EIO */, 1000); },
                           options);
    const auto& r = out.Snap("reading");
    EXPECT_EQ(r.Text(2, 64, 11), "Read Error!");
    EXPECT_EQ(Status(r), StatusOf(99, 149));   // the status line follows once the read is over
    EXPECT_NE(r.Row(13).find("Printing sector 100"), std::string::npos);
    const std::vector<std::string> printed = PrintedHex(dir.Read("printout.prn"));
    ASSERT_EQ(printed.size(), 150u);
    for (int n = 0; n < 150; ++n) {
        const std::string bytes = n == 100 ? std::string(512, '\0') : image.substr(static_cast<size_t>(n) * 512, 512);
        EXPECT_EQ(printed[static_cast<size_t>(n)], PlainHex(bytes.substr(0, 22 * 24))) << "sector " << n;
    }
    EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 149));
}

TEST(PrintCommand, OneSectorIsItsTwentyTwoLinesWithoutAFormFeedAndEscPrintsNothing)
{
    TempDir dir;
    const std::string target = dir.Write("THREE.BIN", Fixture("three.bin"));
    auto none = RunReadMode(target, Script().Keys("Ctrl-P Esc Esc"), {}, PrinterFile(dir));
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("printout.prn")));

    auto one = RunReadMode(target, Script().Keys("PgDn Ctrl-P s").Snap("after").Keys("Esc"), {}, PrinterFile(dir));
    // Sector 1 is lines 26 to 47 of the whole listing (after sector 0 and its three blank lines).
    const std::vector<std::string> all = CrLfLines(Fixture("three.prn"));
    std::string expected;
    for (size_t i = 25; i < 47; ++i) expected += all[i] + "\r\n";
    EXPECT_EQ(dir.Read("printout.prn"), expected);
    EXPECT_EQ(Status(one.Snap("after")), StatusOf(1, 2));
}

// A printer that cannot be reached: the critical-error routine hears of device LPT1, the printout
// ends with "Problem!", and after a key the view is where it was.
TEST(PrintCommand, AFailingPrinterShowsProblem)
{
    static std::string criticalLog;
    struct Case {
        const char* what;
        std::string printer;            // QUIBEX_PRINTER; empty: unset
        bool noLp;                      // PATH holds no lp
        bool failWrites;                // the printer's writes fail (EIO)
        const char* critical;           // the device the critical-error routine is asked about
                                        // first ("": it is not asked)
        std::string printed;            // what reached the printer file
    } cases[] = {
        {"a printer that cannot be opened", "/nonexistent-dir/printout.prn", false, false, "LPT1    ", ""},
        {"a print command that fails", "|cat >/dev/null; exit 3", false, false, "", ""},
        {"no lp installed", "", true, false, "LPT1    ", ""},
        {"a write that fails", "FILE", false, true, "LPT1    ", " \r\n \r\n \r\n"},
    };
    for (const Case& c : cases) {
        for (const char* answer : {"s", "f"}) {
            TempDir dir;
            const std::string target = dir.Write("THREE.BIN", Fixture("three.bin"));
            criticalLog = dir.File("critical.log");
            RunOptions options;
            const std::string printer = c.printer == "FILE" ? dir.File("printout.prn") : c.printer;
            if (!printer.empty()) options.env.emplace_back("QUIBEX_PRINTER", printer);
            if (c.noLp) options.env.emplace_back("PATH", dir.Path());
            const bool failWrites = c.failWrites;
            auto out = RunReadMode(target, Script().Keys("PgDn PgDn Ctrl-P").Keys(answer).Snap("problem")
                                               .Keys("x").Snap("after").Keys("Esc"),
                                   [failWrites] {
                                       platform::SetCriticalVector([](const platform::CriticalErrorCall& call) {
                                           std::ofstream(criticalLog, std::ios::app)
                                               << (call.device ? std::string(call.device->name, 8) : "disk") << "\n";
                                           return platform::CriticalAnswer::Fail;
                                       });
                                       if (failWrites) platform::InjectFault(platform::FaultOp::Write, "LPT1", -1, EIO);
                                   },
                                   options);
            const std::string what = std::string(c.what) + ", " + answer;
            const auto& p = out.Snap("problem");
            EXPECT_NE(p.Row(7).find("[ Problem! ]"), std::string::npos) << what;
            EXPECT_EQ(p.Text(9, 19, 43), " ERROR  accessing printer.  Press any key: ") << what;
            EXPECT_EQ(p.Attr(9, 19), VALUE) << what;
            EXPECT_EQ(p.Attr(9, 26), HEADING) << what;
            EXPECT_EQ(p.Attr(9, 47), MAIN) << what;
            EXPECT_EQ(p.cursorRow, 8) << what;   // right after the text
            EXPECT_EQ(p.cursorCol, 61) << what;
            EXPECT_EQ(Status(out.Snap("after")), StatusOf(2, 2)) << what;
            EXPECT_EQ(out.Snap("after").Row(7).find("Problem!"), std::string::npos) << what;
            EXPECT_EQ(out.exitCode, 0) << what;
            EXPECT_EQ(out.errorText, "") << what;
            if (c.printer == "FILE") {
                EXPECT_EQ(dir.Read("printout.prn"), std::string(answer) == "f" ? c.printed : "") << what;
            }
            std::ifstream log(criticalLog);
            std::string first;
            std::getline(log, first);
            EXPECT_EQ(first, c.critical) << what;
        }
    }
}

// A printer that is the target under any name, or a file on a file system the target holds,
// is a printer that cannot be opened: "Problem!", and the target keeps every byte.
TEST(PrintCommand, APrinterOnTheTargetIsRefused)
{
    TempDir dir;
    const std::string content = harness::BootSector(16, 0) + Sectors(15, 1);
    const std::string image = dir.Write("t.img", content);
    std::filesystem::create_hard_link(image, dir.File("link.img"));
    harness::LoopDevice loop(image);
    if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
    // A second disk that holds a file system, mounted, for a printer file on a device target.
    const std::string disk = dir.Write("fs.img", std::string(1 << 20, '\0'));
    int status = -1;
    harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F -t ext2 " + harness::Quote(disk) + " >/dev/null 2>&1",
                   &status);
    if (status != 0) QUIBEX_SKIP_OR_FAIL("mke2fs is missing");
    std::filesystem::create_directory(dir.File("mnt"));
    harness::LoopDevice fsLoop(disk);
    if (!fsLoop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + fsLoop.Why());
    if (::mount(fsLoop.Path().c_str(), dir.File("mnt").c_str(), "ext2", 0, nullptr) != 0)
        QUIBEX_SKIP_OR_FAIL(std::string("cannot mount ext2: ") + std::strerror(errno));
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir.File("mnt")};
    const struct {
        const char* what;
        std::string target;
        std::string printer;
    } cases[] = {
        {"the target's own name", image, image},
        {"a hard link to the target", image, dir.File("link.img")},
        {"a loop device over the target", image, loop.Path()},
        {"the file behind a device target", loop.Path(), image},
        {"the file behind a drive", "A:", dir.File("link.img")},
        {"a new file on the target's file system", fsLoop.Path(), dir.File("mnt/printout.prn")},
    };
    for (const auto& c : cases) {
        for (const char* answer : {"s", "f"}) {
            RunOptions options;
            options.env.emplace_back("QUIBEX_PRINTER", c.printer);
            options.env.emplace_back("QUIBEX_DRIVE_A", image);
            auto out = harness::RunScenario(
                Script().Advance(4000).Keys("Ctrl-P").Keys(answer).Snap("problem").Keys("x Esc"),
                [&c]() -> int {
                    shell::StartEditor({c.target});
                    ReadMode();
                },
                options);
            const std::string what = std::string(c.what) + ", " + answer;
            EXPECT_NE(out.Snap("problem").Row(7).find("[ Problem! ]"), std::string::npos) << what;
            EXPECT_EQ(out.exitCode, 0) << what;
        }
    }
    loop.Detach();
    EXPECT_EQ(dir.Read("t.img"), content);
    EXPECT_FALSE(std::filesystem::exists(dir.File("mnt/printout.prn")));
}

// A printer error during a whole-target printout is asked about while "Printing sector" shows
// the sector; Ignore lets the lines pass as printed and the printout goes on to its end.
TEST(PrintCommand, IgnoreInTheCriticalErrorGoesOnWithTheNextSector)
{
    static std::string screenLog;
    TempDir dir;
    const std::string target = dir.Write("THREE.BIN", Fixture("three.bin"));
    screenLog = dir.File("screen.log");
    auto out = RunReadMode(target, Script().Keys("Ctrl-P f").Snap("after").Keys("Esc"),
                           [] {
                               platform::SetCriticalVector([](const platform::CriticalErrorCall&) {
                                   const uint8_t* video = platform::VideoMemory();
                                   std::string row13;
                                   for (int col = 32; col < 49; ++col) row13 += static_cast<char>(video[(12 * 80 + col - 1) * 2]);
                                   std::ofstream(screenLog, std::ios::app) << row13 << "\n";
                                   return platform::CriticalAnswer::Ignore;
                               });
                               platform::InjectFault(platform::FaultOp::Write, "LPT1", -1, EIO);
                           },
                           PrinterFile(dir));
    std::ifstream log(screenLog);
    std::string shown;
    std::getline(log, shown);
    EXPECT_EQ(shown, "Printing sector 0");
    const std::string all = Fixture("three.prn");
    size_t afterSector0 = 0;
    for (int n = 0; n < 22; ++n) afterSector0 = all.find("\r\n", afterSector0) + 2;
    EXPECT_EQ(dir.Read("printout.prn"), all.substr(afterSector0));
    EXPECT_EQ(out.Snap("after").Row(7).find("Problem!"), std::string::npos);
    EXPECT_EQ(Status(out.Snap("after")), StatusOf(0, 2));
}

}  // namespace
