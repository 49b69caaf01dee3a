// The settings of an installed quibex, end to end: "cmake --install --strip" into a prefix of
// its own, the installed program run with /I in a real terminal, a change made Permanent while
// that program runs, and the next run of the installed program starting with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_fixture.h"
#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::WaitFor;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Command(const std::string& program, const std::string& args, const Pane& pane)
{
    return "env -u NO_COLOR -u QUIBEX -u QUIBEX_MOUSE TERM=tmux-256color " + harness::Quote(program) + " " + args +
           " 2>" + pane.Path("stderr");
}

TEST(TerminalSettings, AnInstalledProgramKeepsAPermanentChangeForItsNextRun)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string prefix = dir.File("prefix");
    int status = -1;
    const std::string log = harness::Shell(std::string(QUIBEX_CMAKE_COMMAND) + " --install " +
                                               harness::Quote(QUIBEX_BINARY_DIR) + " --prefix " +
                                               harness::Quote(prefix) + " --strip 2>&1",
                                           &status);
    ASSERT_EQ(status, 0) << log;
    const std::string installed = prefix + "/bin/quibex";
    const std::string bytes = ReadWhole(installed);
    ASSERT_GT(bytes.size(), 150u);
    EXPECT_LT(bytes.size(), ReadWhole(QUIBEX_BINARY_DIR "/quibex").size());   // stripped
    const size_t s = bytes.size();
    EXPECT_EQ(bytes[s - 150], '\x26');
    EXPECT_EQ(bytes.substr(s - 149, 38), "Do NOT change the following data area!");
    EXPECT_EQ(bytes.substr(s - 111, 6), std::string("\x01\x00\x00\x00\x00\x4F", 6));
    struct stat before {};
    ASSERT_EQ(::stat(installed.c_str(), &before), 0);

    {
        Pane pane(80, 25);
        pane.Start(Command(installed, "/I", pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Customization for Quibex ]"); })) << pane.Capture();
        ASSERT_TRUE(pane.Shows("Exit without Confirmation?  No")) << pane.Capture();
        pane.Keys("Down Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Exit without Confirmation?  Yes"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Make changes..."); })) << pane.Capture();
        pane.Keys("p");
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        EXPECT_EQ(pane.ExitCode(), 0);
        EXPECT_EQ(harness::ReadText(pane.Path("stderr")), "");
    }
    const std::string after = ReadWhole(installed);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_EQ(after[s - 110], '\x01');                              // the preference, now Yes
    EXPECT_EQ(after.substr(0, s - 110), bytes.substr(0, s - 110));  // and nothing else changed
    EXPECT_EQ(after.substr(s - 109), bytes.substr(s - 109));
    struct stat now {};
    ASSERT_EQ(::stat(installed.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, before.st_mode & 07777);

    {
        Pane pane(80, 25);
        pane.Start(Command(installed, "/I", pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Exit without Confirmation?  Yes"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Make changes..."); })) << pane.Capture();
        pane.Keys("t");
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        EXPECT_EQ(pane.ExitCode(), 0);
    }
    {
        // From the editor: Ctrl-Z, a change made Permanent while the program runs (its file is
        // replaced), and Ctrl-Z again finds the program's file, now holding the change. Esc then
        // quits without the question, as the setting of the first run says.
        const std::string target = dir.Write("t.bin", harness::Bytes(2048, 0x41));
        Pane pane(80, 25);
        pane.Start(Command(installed, harness::Quote(target), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:        0 of        3"); })) << pane.Capture();
        pane.Keys("C-z");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Customization for Quibex ]"); })) << pane.Capture();
        pane.Keys("Down Down y Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Make changes..."); })) << pane.Capture();
        pane.Keys("p");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector: 00000000 of 00000003"); })) << pane.Capture();
        pane.Keys("C-z");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Display Values in Hex?      Yes"); })) << pane.Capture();
        EXPECT_FALSE(pane.Shows("Cannot find or open"));
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Make changes..."); })) << pane.Capture();
        pane.Keys("t");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector: 00000000 of 00000003"); })) << pane.Capture();
        pane.Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
        EXPECT_FALSE(pane.Shows("Quit Quibex Now?"));
        EXPECT_EQ(pane.ExitCode(), 0);
    }
}

// The program file that QUIBEX names is replaced (an upgrade installed by a rename) while the
// customisation screen shows: Permanent says so and writes nothing, neither into the new file
// nor into the old one that no name shows any more.
TEST(TerminalSettings, AProgramFileReplacedMeanwhileIsNotWritten)
{
    REQUIRE_TMUX();
    harness::TempDir dir;
    const std::string file = dir.Write("qb", configtest::ProgramBytes());
    const int oldFile = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("QUIBEX=" + harness::Quote(file), "/I", pane));
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Customization for Quibex ]"); })) << pane.Capture();
    const std::string upgrade = configtest::ProgramBytes(std::string(20, '\x02'));
    ASSERT_EQ(::rename(dir.Write("qb.upgrade", upgrade).c_str(), file.c_str()), 0);
    pane.Keys("Enter Escape");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Make changes..."); })) << pane.Capture();
    pane.Keys("p");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("is no longer the file that was read"); })) << pane.Capture();
    EXPECT_TRUE(pane.Shows("[ Settings not saved ]")) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return pane.Ended(); })) << pane.Capture();
    EXPECT_EQ(pane.ExitCode(), 0);
    EXPECT_TRUE(configtest::SameAs(dir, file, upgrade));
    // The old file, through the descriptor the test kept: as it was.
    std::string old(configtest::ProgramBytes().size() + 1, '\0');
    const ssize_t got = ::pread(oldFile, old.data(), old.size(), 0);
    ::close(oldFile);
    ASSERT_GE(got, 0);
    old.resize(static_cast<size_t>(got));
    EXPECT_EQ(old, configtest::ProgramBytes());
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
}

}  // namespace
