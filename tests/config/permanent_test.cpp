// Permanent when the program file cannot simply be written: the running program (busy) is
// replaced by a complete copy that keeps its mode; a copy that fails at any step leaves the old
// file whole; an in-place write that fails puts the old record back; a file the user may not
// write, or one on a read-only mount, is refused with its reason, and the run keeps the settings.
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "config/config_fixture.h"
#include "harness/require.h"
#include "platform/platform.h"
#include "shell/shell.h"

extern char** environ;

namespace {

using namespace configtest;
using harness::RunOptions;
using harness::Script;
using harness::TempDir;
using platform::FaultOp;

// The record after "Enter Esc p": the first preference No, everything else as stored.
std::string AfterFirstNo(const std::string& original)
{
    std::string record = FactoryRecord();
    record[0] = '\x00';
    return WithRecord(original, record);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The whole program on QUIBEX = file, after the body's own preparation (faults, privileges).
harness::Outcome RunWith(const std::string& file, const Script& script, const std::function<bool()>& prepare,
                         const std::vector<std::string>& args = {"/I"})
{
    RunOptions options;
    options.env.emplace_back("QUIBEX", file);
    return harness::RunScenario(
        script,
        [&]() -> int {
            if (!prepare()) return 77;
            shell::RunProgram(args);
        },
        options);
}

// A real executable (a copy of sleep, with the tail) running while Permanent rewrites it.
TEST(Permanent, TheRunningProgramIsReplacedByACopyThatKeepsItsMode)
{
    TempDir dir;
    std::ifstream sleepFile("/bin/sleep", std::ios::binary);
    ASSERT_TRUE(sleepFile.good());
    const std::string program((std::istreambuf_iterator<char>(sleepFile)), std::istreambuf_iterator<char>());
    const std::string original = program + Tail(FactoryRecord());
    const std::string file = dir.Write("prog", original);
    ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
    const ino_t before = InodeOf(file);

    pid_t child = -1;
    char arg0[] = "prog", arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawn(&child, file.c_str(), nullptr, nullptr, argv, environ), 0);
    // posix_spawn returns once the child runs the program: from now on the file is busy.
    const int probe = ::open(file.c_str(), O_RDWR);
    const bool busy = probe < 0 && errno == ETXTBSY;
    if (probe >= 0) ::close(probe);

    auto out = Customize(file, Script().Keys("Enter Esc p"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(SameAs(dir, file, AfterFirstNo(original)));
    EXPECT_EQ(ModeOf(file), 0751u);
    if (busy) {
        EXPECT_NE(InodeOf(file), before);   // replaced, not written in place
    }
    EXPECT_FALSE(Exists(file + ".new"));
}

// The same through an injected "busy" (the start-up read takes the first of the two opens).
TEST(Permanent, ACopyFailingAtAnyStepLeavesTheFileWhole)
{
    struct Case {
        const char* name;
        FaultOp op;
        const char* path;                   // after the file's own name
        int hostErrno;
        uint32_t storeFirst;
        const char* reason;                 // row 13 of the message
    };
    const Case cases[] = {
        {"create", FaultOp::Open, ".new", EACCES, 0, "No copy can be made beside it: Access denied."},
        {"copy", FaultOp::Write, ".new", ENOSPC, 1000, "Its copy could not be written: Disk write error."},
        {"mode", FaultOp::SetMode, ".new", EPERM, 0, "Its copy cannot keep its owner and mode: Access denied."},
        {"rename", FaultOp::Rename, ".new", EACCES, 0, "Its copy could not take its place: Access denied."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        const std::string faulty = file + c.path;
        auto out = RunWith(file, Script().Keys("Enter Esc p").Snap("told"), [&] {
            platform::InjectFault(FaultOp::Open, file, -1, ETXTBSY, 2);
            platform::InjectFault(c.op, faulty, -1, c.hostErrno, 1, c.storeFirst);
            return true;
        });
        EXPECT_EQ(out.exitCode, 0) << c.name;
        const auto& told = out.Snap("told");
        EXPECT_NE(told.Row(9).find("[ Settings not saved ]"), std::string::npos) << c.name << told.Row(9);
        EXPECT_NE(told.Row(12).find("It is in use and cannot be written in place."), std::string::npos) << c.name;
        EXPECT_NE(told.Row(13).find(c.reason), std::string::npos) << c.name << ": " << told.Row(13);
        EXPECT_NE(told.Row(14).find("The file is unchanged; the new settings apply to this run only."),
                  std::string::npos)
            << c.name;
        EXPECT_TRUE(SameAs(dir, file, original)) << c.name;
        EXPECT_FALSE(Exists(file + ".new")) << c.name;
    }
}

// A file of the copy's name that is not ours is left alone: the copy takes the next free name.
TEST(Permanent, TheCopyNeverTakesTheNameOfAnotherFile)
{
    TempDir dir;
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex", original);
    dir.Write("quibex.new", "somebody's file");
    auto out = RunWith(file, Script().Keys("Enter Esc p"), [&] {
        platform::InjectFault(FaultOp::Open, file, -1, ETXTBSY, 2);
        return true;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(SameAs(dir, file, AfterFirstNo(original)));
    EXPECT_EQ(dir.Read("quibex.new"), "somebody's file");
    EXPECT_FALSE(Exists(file + ".new1"));
}

// A program reached through a link is replaced where it really is; the link stays a link.
TEST(Permanent, TheCopyReplacesTheFileALinkPointsTo)
{
    TempDir dir;
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex-7.20", original);
    const std::string link = dir.File("quibex");
    ASSERT_EQ(::symlink("quibex-7.20", link.c_str()), 0);
    auto out = RunWith(link, Script().Keys("Enter Esc p"), [&] {
        platform::InjectFault(FaultOp::Open, link, -1, ETXTBSY, 2);
        return true;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(SameAs(dir, file, AfterFirstNo(original)));
    EXPECT_FALSE(Exists(file + ".new"));
}

// An in-place write that fails after some of its bytes: the old record is written back.
TEST(Permanent, AFailedWriteInPlacePutsTheOldRecordBack)
{
    struct Case {
        int hostErrno;
        const char* reason;
    };
    const Case cases[] = {{EPERM, "It could not be written: Access denied."},
                          {ENOSPC, "It could not be written: Disk write error."}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        auto out = RunWith(file, Script().Keys("Enter F3 Esc p").Snap("told"), [&] {
            platform::InjectFault(FaultOp::Write, file, -1, c.hostErrno, 1, 8);
            return true;
        });
        const auto& told = out.Snap("told");
        EXPECT_NE(told.Row(12).find(c.reason), std::string::npos) << told.Row(12);
        EXPECT_NE(told.Row(13).find("The file is unchanged."), std::string::npos) << told.Row(13);
        EXPECT_TRUE(SameAs(dir, file, original)) << c.reason;
    }
}

// An installed program the user may not write (root's, in root's directory): the file and the
// reason are named, nothing is written, and the run goes on with the new settings.
TEST(Permanent, AProgramTheUserMayNotWriteIsRefusedAndTheRunKeepsTheSettings)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex", original);
    const std::string target = dir.Write("t.bin", harness::Bytes(4096, 0x66));
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);   // the target itself may be written
    const bool root = ::geteuid() == 0;
    if (!root) {
        // Not root: the file and its directory write-protected are the same refusal.
        ASSERT_EQ(::chmod(file.c_str(), 0555), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    }
    Script s;
    s.Keys("Ctrl-Z Down Down y Esc p").Snap("told").Advance(11000).Snap("main").Keys("Esc y");
    auto out = RunWith(file, s, [&] {
        // As root: the program is run by an ordinary user, nobody.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
        return true;
    }, {target});
    if (!root) ::chmod(dir.Path().c_str(), 0755);
    ASSERT_NE(out.exitCode, 77) << "cannot become an ordinary user";
    const auto& told = out.Snap("told");
    EXPECT_NE(told.Row(11).find(file), std::string::npos) << told.Row(11);
    EXPECT_NE(told.Row(12).find("You may not write it (Access denied)."), std::string::npos) << told.Row(12);
    EXPECT_NE(told.Row(13).find("No copy can be made beside it: Access denied."), std::string::npos) << told.Row(13);
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector: 00000000 of 00000007");
    EXPECT_TRUE(SameAs(dir, file, original));
    EXPECT_EQ(out.exitCode, 0);
}

// The same program on a read-only mount (a bind mount in a mount namespace of the run's own).
TEST(Permanent, AProgramOnAReadOnlyMountIsRefused)
{
    TempDir dir;
    const std::string original = ProgramBytes();
    const std::string file = dir.Write("quibex", original);
    const std::string mounted = dir.Path();
    auto out = RunWith(file, Script().Keys("Enter Esc p").Snap("told"), [&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(mounted.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    });
    if (out.exitCode == 77) QUIBEX_SKIP_OR_FAIL("no read-only bind mount can be made here");
    const auto& told = out.Snap("told");
    EXPECT_NE(told.Row(12).find("It lies on a file system mounted read-only."), std::string::npos) << told.Row(12);
    EXPECT_NE(told.Row(13).find("The file is unchanged."), std::string::npos) << told.Row(13);
    EXPECT_TRUE(SameAs(dir, file, original));
}

}  // namespace
