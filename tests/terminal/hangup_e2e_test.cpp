// The real quibex when its terminal goes away and no hang-up signal tells it: run under su (a
// session of its own, so the closed window's signal goes elsewhere) or below a shell that
// ignores the signal, and its pane closed. It must end by the Ctrl-Break route (exit code 255, the recovery file's
// records kept) within seconds, not stay on the dead terminal at full speed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <filesystem>
#include <string>

#include "harness/devices.h"
#include "harness/program.h"
#include "harness/tmux.h"

namespace {

using harness::Pane;
using harness::Quote;
using harness::WaitFor;

// A process that is still there (a zombie has ended).
bool Running(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t PidIn(const std::string& file)
{
    const std::string text = harness::ReadText(file);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

TEST(TerminalHangUp, AClosedPaneEndsTheProgramAlsoWhenNoHangUpSignalReachesIt)
{
    REQUIRE_TMUX();
    int status = -1;
    harness::Shell("command -v su >/dev/null 2>&1", &status);
    QUIBEX_REQUIRE_OR_SKIP(status == 0 && ::geteuid() == 0, "su as root is not available");
    const struct {
        const char* what;
        const char* wrap;               // %s: the command that records its pid and runs quibex
    } cases[] = {
        {"under su", "su root -s /bin/sh -c %s"},
        {"with the hang-up signal ignored", "sh -c %s"},
    };
    for (const auto& c : cases) {
        harness::TempDir dir;
        const std::string target = dir.Write("t.img", std::string(8 * 512, 'x'));
        Pane pane(80, 25);
        const std::string rc = dir.File("rc"), pidFile = dir.File("pid");
        // The program's own pid goes to a file (exec keeps it); its exit code to another once it
        // has ended, written by a shell that the hang-up does not end.
        const std::string program = "echo $$ >" + Quote(pidFile) + "; cd " + Quote(dir.Path()) + "; exec " +
                                    harness::QuibexCommand("", Quote(target), pane);
        const std::string inner = "trap '' HUP; sh -c " + Quote(program) + "; echo $? >" + Quote(rc);
        std::string command = c.wrap;
        command.replace(command.find("%s"), 2, Quote(inner));
        // The command is the pane's own process (no shell around it that the hang-up would end
        // first), as when a user types su in a new window and the window is closed.
        harness::Shell(pane.Tmux() + " -f /dev/null new-session -d -s main -x 80 -y 25 " + Quote(command) +
                       " >/dev/null 2>&1");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:") && PidIn(pidFile) > 0; })) << c.what << pane.Capture();
        pane.Keys("F1");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Open a Recovery File ]"); })) << c.what << pane.Capture();
        pane.Keys("-l save.bin");
        pane.Keys("Enter");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("[S]"); })) << c.what << pane.Capture();
        pane.Keys("F2");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("written to"); })) << c.what << pane.Capture();
        const pid_t pid = PidIn(pidFile);
        ASSERT_TRUE(Running(pid)) << c.what;

        harness::Shell(pane.Tmux() + " kill-pane -t main >/dev/null 2>&1");
        const bool ended = WaitFor([&] { return !Running(pid); }, 5000);
        if (!ended) ::kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << c.what << ": still running 5 s after its terminal went away";
        ASSERT_TRUE(WaitFor([&] { return !harness::ReadText(rc).empty(); }, 3000)) << c.what;
        EXPECT_EQ(harness::ReadText(rc), "255\n") << c.what;
        EXPECT_EQ(dir.Read("save.bin"), std::string(512, 'x')) << c.what;
    }
}

// The same while the program works and does not wait for a key: a search through a disk of 1 TiB
// (a loop device over a sparse file, read at the device's speed) ends with the terminal, not
// minutes later when it has read the whole disk.
TEST(TerminalHangUp, AClosedPaneEndsALongSearch)
{
    REQUIRE_TMUX();
    int status = -1;
    harness::Shell("command -v su >/dev/null 2>&1", &status);
    QUIBEX_REQUIRE_OR_SKIP(status == 0 && ::geteuid() == 0, "su as root is not available");
    harness::TempDir dir;
    const std::string image = dir.Write("huge.img", "");
    std::filesystem::resize_file(image, uintmax_t{1} << 40);
    harness::LoopDevice disk(image, true);
    if (!disk.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + disk.Why());
    Pane pane(80, 25);
    const std::string rc = dir.File("rc"), pidFile = dir.File("pid");
    const std::string program = "echo $$ >" + Quote(pidFile) + "; exec " +
                                harness::QuibexCommand("", "--read-only " + Quote(disk.Path()), pane);
    const std::string inner = "trap '' HUP; sh -c " + Quote(program) + "; echo $? >" + Quote(rc);
    harness::Shell(pane.Tmux() + " -f /dev/null new-session -d -s main -x 80 -y 25 " +
                   Quote("su root -s /bin/sh -c " + Quote(inner)) + " >/dev/null 2>&1");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Sector:") && PidIn(pidFile) > 0; })) << pane.Capture();
    pane.Keys("F8");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("[ Find Text String ]"); })) << pane.Capture();
    pane.Keys("-l never");
    pane.Keys("Enter Enter Enter n");
    ASSERT_TRUE(WaitFor([&] { return pane.Shows("Searching for"); })) << pane.Capture();
    const pid_t pid = PidIn(pidFile);
    harness::Shell(pane.Tmux() + " kill-pane -t main >/dev/null 2>&1");
    const bool ended = WaitFor([&] { return !Running(pid); }, 5000);
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "still searching 5 s after its terminal went away";
    ASSERT_TRUE(WaitFor([&] { return !harness::ReadText(rc).empty(); }, 3000));
    EXPECT_EQ(harness::ReadText(rc), "255\n");
}

}  // namespace
