// Directories as the file picker browses them: find-first/find-next with DOS patterns and the
// attribute mask, the current drive and directory, and changing directory on C: and on drives
// mapped to directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "harness/require.h"
#include "harness/tmux.h"
#include "platform/dos_fixture.h"

namespace {

using dostest::DosTest;
using platform::ATTR_ARCHIVE;
using platform::ATTR_DIRECTORY;
using platform::ATTR_HIDDEN;
using platform::ATTR_READ_ONLY;
using platform::ATTR_SYSTEM;
using platform::Code;
using platform::DosError;
using platform::FindData;
using platform::FIND_NAMES_ONLY;

// The hidden bit is left out, so a search with this mask skips .profile unless a test adds
// ATTR_HIDDEN.
constexpr uint8_t PICKER_MASK = ATTR_READ_ONLY | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE;   // 35h

// Every name a search yields, in order, directories marked with a trailing "/".
std::string List(const std::string& pattern, uint8_t mask)
{
    FindData f;
    std::string names;
    // The search state lives in f, so FindNext needs the same object FindFirst filled. The loop
    // ends on any error, so a bad path and a search without matches both give an empty string;
    // tests that care which one it was call FindFirst themselves.
    for (DosError e = platform::FindFirst(pattern, mask, f); e == DosError::None; e = platform::FindNext(f)) {
        if (!names.empty()) names += " ";
        names += f.name + ((f.attribute & ATTR_DIRECTORY) ? "/" : "");
    }
    return names;
}

class Directories : public DosTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the entries are made. Names mix upper and lower case
        // because the expected lists come in byte order, capitals first: SRC/ stands before b.txt.
        // The fifo appears in none of the expected lists.
        DosTest::SetUp();
        MakeDir("SRC");
        MakeDir("Doc");
        Make("A.TXT", "aa");
        Make("b.txt", "bbb");
        Make("C.DAT", "c");
        Make("README", "r");
        Make("x.dat.bak", "x");
        Make("FILE1.TXT", "1");
        Make(".profile", "hidden");
        ::mkfifo(dir.File("fifo").c_str(), 0644);
        base = dir.Path();
    }
    // Host path of the test directory, starting with a slash and without one at the end; tests
    // append "/NAME" or "\NAME" to it.
    std::string base;
};

TEST_F(Directories, PatternsMatchAsDosMatchesThemWithoutRegardToCase)
{
    // Mask 0 yields plain files only, so SRC, Doc and .profile are absent even from "*". "*.*"
    // also takes README, which has no dot, while "*.*.*" wants two real dots and leaves just
    // x.dat.bak.
    const struct {
        std::string pattern;
        std::string names;
    } cases[] = {
        {"*.*", "A.TXT C.DAT FILE1.TXT README b.txt x.dat.bak"},
        {"*", "A.TXT C.DAT FILE1.TXT README b.txt x.dat.bak"},
        {"*.TXT", "A.TXT FILE1.TXT b.txt"},
        {"*.txt", "A.TXT FILE1.TXT b.txt"},
        {"?.DAT", "C.DAT"},
        {"??.DAT", "C.DAT"},            // a '?' may stand for nothing before the dot
        {"FILE?.TXT", "FILE1.TXT"},
        {"A?.TXT", "A.TXT"},
        {"README.*", "README"},
        {"*.", "README"},
        {"b.TXT", "b.txt"},
        {"X.DAT", ""},
        {"*.BAK", "x.dat.bak"},
        {"NOTHING.*", ""},
        {"*.T?T", "A.TXT FILE1.TXT b.txt"},
        {"*1*", "FILE1.TXT"},
        {"*.*.*", "x.dat.bak"},
    };
    // Each pattern runs twice, once behind a slash with mask 0 and once behind a backslash with
    // the read-only and archive bits. Both must give the same names, since those two bits neither
    // add nor remove files.
    for (const auto& c : cases) {
        EXPECT_EQ(List(base + "/" + c.pattern, 0), c.names) << c.pattern;
        EXPECT_EQ(List(base + "\\" + c.pattern, ATTR_READ_ONLY | ATTR_ARCHIVE), c.names)
            << c.pattern;
    }
}

TEST_F(Directories, TheMaskAddsDirectoriesAndHiddenEntries)
{
    // The "." and ".." entries count as directories, not as hidden ones, though their names begin
    // with a dot as .profile does.
    EXPECT_EQ(List(base + "/*.*", PICKER_MASK), "./ ../ A.TXT C.DAT Doc/ FILE1.TXT README SRC/ b.txt x.dat.bak");
    EXPECT_EQ(List(base + "/*.*", PICKER_MASK | ATTR_HIDDEN),
              "./ ../ .profile A.TXT C.DAT Doc/ FILE1.TXT README SRC/ b.txt x.dat.bak");
    EXPECT_EQ(List(base + "/S*", ATTR_DIRECTORY), "SRC/");
    // "*." means no extension, which fits the two dot entries, both directories and README. Plain
    // files are listed although the mask names only directories.
    EXPECT_EQ(List(base + "/*.", ATTR_DIRECTORY), "./ ../ Doc/ README SRC/");
    // With the volume bit alone the ordinary files disappear too, unlike with mask 0.
    EXPECT_EQ(List(base + "/*.*", platform::ATTR_VOLUME), "");
}

TEST_F(Directories, EntriesCarryTheirAttributesAndSizes)
{
    // Taking away write permission is what shows up as the read-only bit, for a file and for a
    // directory.
    ASSERT_EQ(::chmod(dir.File("C.DAT").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.File("Doc").c_str(), 0555), 0);
    FindData f;
    ASSERT_EQ(platform::FindFirst(base + "/b.txt", 0, f), DosError::None);
    EXPECT_EQ(f.name, "b.txt");
    EXPECT_EQ(f.size, 3);
    EXPECT_EQ(f.attribute, ATTR_ARCHIVE);
    // A read-only file is found with mask 0; the bit is reported in the result but is not needed
    // in the mask.
    ASSERT_EQ(platform::FindFirst(base + "/c.dat", 0, f), DosError::None);
    EXPECT_EQ(f.attribute, ATTR_ARCHIVE | ATTR_READ_ONLY);
    // The name matches without case, and the result carries the spelling on disk, "Doc".
    ASSERT_EQ(platform::FindFirst(base + "/DOC", PICKER_MASK, f), DosError::None);
    EXPECT_EQ(f.name, "Doc");
    EXPECT_EQ(f.attribute, ATTR_DIRECTORY | ATTR_READ_ONLY);
}

TEST_F(Directories, NoMoreFilesAndBadPaths)
{
    FindData f;
    // 18 is the DOS code for no more files and 3 is path not found. A good directory without a
    // match gives 18; a missing directory, a file used as a directory or an unmapped drive gives
    // 3.
    EXPECT_EQ(Code(platform::FindFirst(base + "/*.XYZ", PICKER_MASK, f)), 18);
    EXPECT_EQ(Code(platform::FindFirst(base + "/nowhere/*.*", PICKER_MASK, f)), 3);
    EXPECT_EQ(Code(platform::FindFirst(base + "/A.TXT/*.*", PICKER_MASK, f)), 3);
    EXPECT_EQ(Code(platform::FindFirst("Q:\\*.*", PICKER_MASK, f)), 3);
    ASSERT_EQ(platform::FindFirst(base + "/README", 0, f), DosError::None);
    EXPECT_EQ(Code(platform::FindNext(f)), 18);
    // An ended search stays ended: asking again repeats 18.
    EXPECT_EQ(Code(platform::FindNext(f)), 18);
    // A FindData that never went through FindFirst behaves like a finished search.
    FindData never;
    EXPECT_EQ(Code(platform::FindNext(never)), 18);
}

TEST_F(Directories, SearchesRunSideBySide)
{
    // Each FindData keeps its own position, so starting or finishing the second search must not
    // move the first.
    FindData txt, dat;
    ASSERT_EQ(platform::FindFirst(base + "/*.TXT", 0, txt), DosError::None);
    ASSERT_EQ(platform::FindFirst(base + "/*.DAT", 0, dat), DosError::None);
    EXPECT_EQ(dat.name, "C.DAT");
    ASSERT_EQ(platform::FindNext(txt), DosError::None);
    EXPECT_EQ(txt.name, "FILE1.TXT");
    EXPECT_EQ(Code(platform::FindNext(dat)), 18);
    ASSERT_EQ(platform::FindNext(txt), DosError::None);
    EXPECT_EQ(txt.name, "b.txt");
}

TEST_F(Directories, ARootHasNoDotEntries)
{
    FindData f;
    // What the host's root holds is not known here, so only its first entry is checked, which is
    // where the dot entries would sort.
    ASSERT_EQ(platform::FindFirst("C:\\*.*", ATTR_DIRECTORY, f), DosError::None);
    EXPECT_NE(f.name, ".");
    EXPECT_NE(f.name, "..");
    // On the host this directory has a parent, but as the root of D: it must show no dot entries.
    // SRC, one level down and empty, shows just those two.
    dostest::MapDrive('D', base);
    EXPECT_EQ(List("D:\\*.*", ATTR_DIRECTORY), "A.TXT C.DAT Doc/ FILE1.TXT README SRC/ b.txt x.dat.bak");
    EXPECT_EQ(List("D:\\SRC\\*.*", ATTR_DIRECTORY), "./ ../");
}

TEST_F(Directories, CIsTheCurrentDriveAndItsDirectoryIsTheHostsWorkingDirectory)
{
    // Drives count from 0 here, so 2 is C:. GetCurrentDirectory counts from 1 instead, with 0 for
    // the current drive, so 3 is C: there.
    EXPECT_EQ(platform::GetCurrentDrive(), 2);
    ASSERT_EQ(platform::ChangeDirectory(base + "/src"), DosError::None);   // found without case
    std::string path;
    ASSERT_EQ(platform::GetCurrentDirectory(0, path), DosError::None);
    // The result has no drive letter and no leading backslash: a base of /tmp/x gives tmp\x\SRC.
    // SRC is spelled as on disk, though "src" was asked for.
    std::string expected = base.substr(1) + "/SRC";
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(path, expected);
    ASSERT_EQ(platform::GetCurrentDirectory(3, path), DosError::None);
    EXPECT_EQ(path, expected);
    Make("SRC/main.c", "int main;");
    // A pattern without a path searches the directory just changed to.
    EXPECT_EQ(List("*.C", 0), "main.c");
    ASSERT_EQ(platform::ChangeDirectory(".."), DosError::None);
    EXPECT_EQ(List("R*", 0), "README");
    ASSERT_EQ(platform::ChangeDirectory("C:\\"), DosError::None);
    ASSERT_EQ(platform::GetCurrentDirectory(0, path), DosError::None);
    EXPECT_EQ(path, "");
    EXPECT_EQ(Code(platform::ChangeDirectory(base + "/nowhere")), 3);
    EXPECT_EQ(Code(platform::ChangeDirectory(base + "/A.TXT")), 3);
    EXPECT_EQ(Code(platform::ChangeDirectory("")), 3);
    EXPECT_EQ(Code(platform::GetCurrentDirectory(8, path)), 15);   // G: is not mapped
}

TEST_F(Directories, ADriveMappedToADirectoryCanBeMadeCurrentAndBrowsed)
{
    dostest::MapDrive('D', base);
    dostest::MapDrive('A', Make("floppy.img", std::string(1024, '\0')));
    // The return value is 26 even though the selection fails, so the tests learn the outcome from
    // GetCurrentDrive.
    EXPECT_EQ(platform::SelectDrive(5), 26);     // F: is not mapped: nothing changes
    EXPECT_EQ(platform::GetCurrentDrive(), 2);
    platform::SelectDrive(0);                    // an image has no directories
    EXPECT_EQ(platform::GetCurrentDrive(), 2);
    platform::SelectDrive(3);
    EXPECT_EQ(platform::GetCurrentDrive(), 3);
    // The starting "x" shows that the call really writes the empty string for a root.
    std::string path = "x";
    ASSERT_EQ(platform::GetCurrentDirectory(0, path), DosError::None);
    EXPECT_EQ(path, "");
    ASSERT_EQ(platform::ChangeDirectory("doc"), DosError::None);
    ASSERT_EQ(platform::GetCurrentDirectory(4, path), DosError::None);
    EXPECT_EQ(path, "Doc");
    Make("Doc/guide.txt", "g");
    EXPECT_EQ(List("*.*", PICKER_MASK), "./ ../ guide.txt");
    // A name without a drive is looked up in the current directory of the current drive, here Doc
    // on D:, without regard to case.
    EXPECT_EQ(dostest::ReadThroughDos("GUIDE.TXT"), "g");
    EXPECT_EQ(dostest::ReadThroughDos("\\README"), "r");   // the drive's root
    // Going above the drive's root is refused with 3, both by an absolute path and, two lines on,
    // by a relative one once the directory is the root again.
    EXPECT_EQ(Code(platform::ChangeDirectory("\\..")), 3);
    ASSERT_EQ(platform::ChangeDirectory(".."), DosError::None);
    EXPECT_EQ(Code(platform::ChangeDirectory("..")), 3);
    ASSERT_EQ(platform::ChangeDirectory("D:\\SRC"), DosError::None);
    ASSERT_EQ(platform::GetCurrentDirectory(0, path), DosError::None);
    EXPECT_EQ(path, "SRC");
    // C: keeps its own directory; the drive's directory stays when another drive is current.
    platform::SelectDrive(2);
    EXPECT_EQ(platform::GetCurrentDrive(), 2);
    ASSERT_EQ(platform::GetCurrentDirectory(4, path), DosError::None);
    EXPECT_EQ(path, "SRC");
    // "D:" without a backslash starts from that drive's own directory, SRC, which is empty; the
    // root would have listed A.TXT and others.
    EXPECT_EQ(List("D:*.*", 0), "");
    EXPECT_EQ(Code(platform::ChangeDirectory("A:\\")), 3);
    // The mapping goes away: C: is current again.
    platform::SelectDrive(3);
    // The mapping is looked up when it is needed, so removing the variable takes effect without
    // another SelectDrive.
    unsetenv("QUIBEX_DRIVE_D");
    EXPECT_EQ(platform::GetCurrentDrive(), 2);
}

TEST_F(Directories, ADriveWithoutItsMediumIsNotReadyThroughTheCriticalRoutine)
{
    dostest::MapDrive('A', Make("floppy.img", std::string(1024, '\0')));
    dostest::AnswerCriticalErrors({platform::CriticalAnswer::Retry, platform::CriticalAnswer::Fail});
    platform::InjectFault(platform::FaultOp::Open, "A:", -1, ENOMEDIUM, 5);
    EXPECT_EQ(Code(platform::ChangeDirectory("A:\\")), 21);
    // The first answer, Retry, makes the open run and fail again; the second, Fail, ends it with
    // 21, drive not ready.
    ASSERT_EQ(dostest::criticalCalls.size(), 2u);
    // These are the values a DOS critical error handler receives: drive 0 is A:, code 2 in DI is
    // not ready, and a clear top bit in AH marks a disk error.
    EXPECT_EQ(dostest::criticalCalls[1].al, 0);
    EXPECT_EQ(dostest::criticalCalls[1].di, 0x02);
    EXPECT_EQ(dostest::criticalCalls[1].ah & 0x80, 0);
    platform::ClearFaults();
    EXPECT_EQ(Code(platform::ChangeDirectory("A:\\")), 3);   // a disk, but no directories
    EXPECT_EQ(dostest::criticalCalls.size(), 2u);
}

// Names only: the same entries with the same kinds, taken from the listing where it tells them (a
// link followed by a status call: to a directory it is one, dangling it is left out), without
// sizes or the read-only bit.
TEST_F(Directories, NamesOnlyListsTheSameEntriesAndKinds)
{
    ASSERT_EQ(::symlink("SRC", dir.File("tosrc").c_str()), 0);
    ASSERT_EQ(::symlink("README", dir.File("toreadme").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.File("dangling").c_str()), 0);
    ASSERT_EQ(::chmod(dir.File("C.DAT").c_str(), 0444), 0);
    // The link to SRC is marked as a directory, the one to README is not, and the dangling one is
    // missing. Both ways of listing must agree on this.
    const std::string all = "./ ../ .profile A.TXT C.DAT Doc/ FILE1.TXT README SRC/ b.txt toreadme tosrc/ x.dat.bak";
    EXPECT_EQ(List(base + "/*.*", PICKER_MASK | ATTR_HIDDEN), all);
    EXPECT_EQ(List(base + "/*.*", PICKER_MASK | ATTR_HIDDEN | FIND_NAMES_ONLY), all);
    EXPECT_EQ(List(base + "/*.*", PICKER_MASK | FIND_NAMES_ONLY),
              "./ ../ A.TXT C.DAT Doc/ FILE1.TXT README SRC/ b.txt toreadme tosrc/ x.dat.bak");
    FindData f;
    ASSERT_EQ(platform::FindFirst(base + "/c.dat", FIND_NAMES_ONLY, f), DosError::None);
    // C.DAT is read-only and one byte long, yet neither fact is reported, since both would need a
    // status call.
    EXPECT_EQ(f.attribute, ATTR_ARCHIVE);
    EXPECT_EQ(f.size, 0);
}

// Run under a trace by the test below: a directory of plain files and a link, listed names only.
TEST_F(Directories, DISABLED_ListedNamesOnlyUnderATrace)
{
    // The trace test searches for the names "plain" and "linked", so they must change together
    // with it.
    for (int i = 0; i < 50; ++i) Make("plain" + std::to_string(i));
    ASSERT_EQ(::symlink("plain0", dir.File("linked").c_str()), 0);
    EXPECT_NE(List(base + "/*.*", PICKER_MASK | FIND_NAMES_ONLY), "");
}

// No status call for a plain file or a directory when the listing tells its kind; one for a link.
TEST(NamesOnly, TheListingAsksNoStatusOfAPlainFile)
{
    QUIBEX_REQUIRE_OR_SKIP(!harness::Shell("command -v strace").empty(), "strace is not installed");
    harness::TempDir out;
    const std::string trace = out.File("trace");
    // The test starts its own program again under strace. It is named by this process's number
    // because /proc/self would mean a different process inside the shell.
    int status = -1;
    // (A leak check cannot run under a trace: the sanitized build leaves it out there.)
    harness::Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=newfstatat,statx,stat,lstat -o " + trace + " /proc/" +
                       std::to_string(::getpid()) +
                       "/exe --gtest_filter=Directories.DISABLED_ListedNamesOnlyUnderATrace"
                       " --gtest_also_run_disabled_tests >/dev/null 2>&1",
                   &status);
    ASSERT_EQ(status, 0);
    std::ifstream in(trace);
    int plain = 0, linked = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("AT_SYMLINK_NOFOLLOW") != std::string::npos) continue;   // the clean-up's
        // The opening quote ties the match to a name passed on its own, such as "plain7", not to
        // the end of a longer path.
        if (line.find("\"plain") != std::string::npos) ++plain;
        if (line.find("\"linked\"") != std::string::npos) ++linked;
    }
    // An empty trace would give zero here as well, so the count for the link has to show that
    // status calls were recorded.
    EXPECT_EQ(plain, 0);
    EXPECT_GE(linked, 1) << "the trace saw no status call at all";
}

}  // namespace
