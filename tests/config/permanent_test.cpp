// Permanent when the program file cannot simply be written: the running program (busy) is
// replaced by a complete copy that keeps its mode and extended attributes; a copy that fails at
// any step leaves the old file whole, and one left behind is replaced by the next; an in-place
// write that fails puts the old record back; a file the user may not write, a read-only one, one
// on a read-only mount, and a copy that would break a hard link are refused with their reason,
// and the run keeps the settings.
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
#include "harness/tmux.h"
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

// The copy has one name beside the file: a copy that an earlier try left behind (the program
// killed before it could remove it) is replaced by the next try, which then removes it, and no
// other name is ever taken, however many such names there are.
TEST(Permanent, ACopyLeftBehindIsReplacedAndNoOtherNameIsTaken)
{
    for (const bool fails : {false, true}) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        dir.Write("quibex.new", "a copy left behind by an earlier try");
        dir.Write("quibex.new1", "left by an older program");
        auto out = RunWith(file, Script().Keys("Enter Esc p"), [&] {
            platform::InjectFault(FaultOp::Open, file, -1, ETXTBSY, 2);
            if (fails) platform::InjectFault(FaultOp::Rename, file + ".new", -1, EACCES);
            return true;
        });
        EXPECT_EQ(out.exitCode, 0) << fails;
        EXPECT_TRUE(SameAs(dir, file, fails ? original : AfterFirstNo(original))) << fails;
        EXPECT_FALSE(Exists(file + ".new")) << fails;
        EXPECT_EQ(dir.Read("quibex.new1"), "left by an older program") << fails;
        EXPECT_FALSE(Exists(file + ".new2")) << fails;
    }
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
        // Not root: the file and its directory write-protected.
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
    EXPECT_NE(told.Row(12).find(root ? "You may not write it (Access denied)." : "It is read-only: you may not write it."),
              std::string::npos)
        << told.Row(12);
    EXPECT_NE(told.Row(13).find("The file is unchanged; the new settings apply to this run only."), std::string::npos)
        << told.Row(13);
    EXPECT_EQ(out.Snap("main").Text(2, 27, 28), "Sector: 00000000 of 00000007");
    EXPECT_TRUE(SameAs(dir, file, original));
    EXPECT_EQ(out.exitCode, 0);
}

// Becomes the ordinary user nobody (from root); false when that cannot be done.
bool BecomeNobody() { return ::setgid(65534) == 0 && ::setuid(65534) == 0; }

// A program file its owner made read-only (0555) in a directory that allows replacing it: it is
// written neither in place (as root could) nor replaced by a copy (as its owner could).
TEST(Permanent, AReadOnlyProgramFileIsNeitherWrittenNorReplaced)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be root and the file's owner in turn";
    for (const bool asOwner : {false, true}) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        ASSERT_EQ(::chmod(file.c_str(), 0555), 0);
        if (asOwner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
        }
        const ino_t inode = InodeOf(file);
        auto out = RunWith(file, Script().Keys("Enter Esc p").Snap("told"), [&] { return !asOwner || BecomeNobody(); });
        ASSERT_NE(out.exitCode, 77) << "cannot become an ordinary user";
        const auto& told = out.Snap("told");
        EXPECT_NE(told.Row(12).find("It is read-only: you may not write it."), std::string::npos)
            << asOwner << told.Row(12);
        EXPECT_TRUE(SameAs(dir, file, original)) << asOwner;
        EXPECT_EQ(InodeOf(file), inode) << asOwner;
        EXPECT_EQ(ModeOf(file), 0555u) << asOwner;
        EXPECT_FALSE(Exists(file + ".new")) << asOwner;
    }
}

// A program file with a second name (a hard link): written in place both names show the new
// record; when only a copy could do (busy), nothing is written rather than the link broken.
TEST(Permanent, AHardLinkIsNeverBroken)
{
    for (const bool busy : {false, true}) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        const std::string other = dir.File("quibex-7.20");
        ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
        auto out = RunWith(file, Script().Keys("Enter Esc p").Snap("told"), [&] {
            if (busy) platform::InjectFault(FaultOp::Open, file, -1, ETXTBSY, 2);
            return true;
        });
        EXPECT_EQ(out.exitCode, 0) << busy;
        const std::string expected = busy ? original : AfterFirstNo(original);
        EXPECT_TRUE(SameAs(dir, file, expected)) << busy;
        EXPECT_TRUE(SameAs(dir, other, expected)) << busy;
        EXPECT_EQ(InodeOf(file), InodeOf(other)) << busy;
        if (busy) {
            EXPECT_NE(out.Snap("told").Row(13).find("It has other names (hard links), which a copy would break."),
                      std::string::npos)
                << out.Snap("told").Row(13);
        }
        EXPECT_FALSE(Exists(file + ".new")) << busy;
    }
}

// Every extended attribute of the file as getfattr lists it (values in base64), its name left out.
std::string Attributes(const std::string& path)
{
    std::string listed = harness::Shell("getfattr --absolute-names -d -m - -e base64 " + harness::Quote(path) +
                                        " 2>/dev/null");
    const size_t line = listed.find('\n');
    return line == std::string::npos ? "" : listed.substr(line + 1);
}

// The copy that replaces a busy program keeps its extended attributes, file capabilities among
// them; one that cannot keep them (only a privileged user may set capabilities) is not put in
// its place, and the user is told which attribute it could not keep.
TEST(Permanent, TheCopyKeepsTheFileCapabilitiesAndOtherAttributesOrNothingIsReplaced)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file capabilities";
    for (const bool privileged : {true, false}) {
        TempDir dir;
        const std::string original = ProgramBytes();
        const std::string file = dir.Write("quibex", original);
        if (!privileged) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
        }
        int status = -1;
        harness::Shell("setfattr -n user.origin -v installed " + harness::Quote(file) + " && setcap cap_net_raw+ep " +
                           harness::Quote(file),
                       &status);
        if (status != 0) QUIBEX_SKIP_OR_FAIL("setfattr or setcap cannot mark a file here");
        const std::string attributes = Attributes(file);
        ASSERT_NE(attributes.find("security.capability="), std::string::npos) << attributes;
        ASSERT_NE(attributes.find("user.origin="), std::string::npos) << attributes;
        const ino_t inode = InodeOf(file);
        auto out = RunWith(file, Script().Keys("Enter Esc p").Snap("told"), [&] {
            platform::InjectFault(FaultOp::Open, file, -1, ETXTBSY, 2);
            return privileged || BecomeNobody();
        });
        ASSERT_NE(out.exitCode, 77) << "cannot become an ordinary user";
        EXPECT_EQ(Attributes(file), attributes) << privileged;
        EXPECT_EQ(harness::Shell("getcap " + harness::Quote(file)).find("cap_net_raw=ep") != std::string::npos, true)
            << privileged;
        if (privileged) {
            EXPECT_TRUE(SameAs(dir, file, AfterFirstNo(original)));
            EXPECT_NE(InodeOf(file), inode);
        } else {
            EXPECT_TRUE(SameAs(dir, file, original));
            EXPECT_EQ(InodeOf(file), inode);
            EXPECT_NE(out.Snap("told").Row(13).find("Its copy cannot keep its attribute security.capability: Access "
                                                    "denied."),
                      std::string::npos)
                << out.Snap("told").Row(13);
        }
        EXPECT_FALSE(Exists(file + ".new")) << privileged;
    }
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
