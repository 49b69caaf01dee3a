// DOS file handles on host files: transfers and positions, the host errors as DOS error codes,
// names without regard to case and with either separator, drive prefixes, and a full disk.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "harness/devices.h"
#include "harness/require.h"
#include "platform/dos_fixture.h"
#include "platform/headless.h"

namespace {

using dostest::DosTest;
using dostest::ReadThroughDos;
using platform::Code;
using platform::DosError;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;
using platform::SeekOrigin;

// Only the 26 ASCII letters change, whatever the locale: 32 is the distance between the cases, so
// 'a' (97) becomes 'A' (65). Digits, separators and bytes above 127 pass through, and the
// parameter is a copy, so the caller's path stays as it was.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The leading slash is turned too, so "/tmp/x" becomes "\tmp\x", still an absolute path once "C:"
// is put before it.
std::string Backslashed(std::string s)
{
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

using Files = DosTest;

// One handle walks through a 2000-byte file, so each step depends on the position the last one
// left: 1024, 1536, 2000, then back to 1990 and on to 1995. Inserting a transfer in the middle
// shifts the expected numbers after it.
TEST_F(Files, TransfersArePositionedByteExactlyAndNothingIsTruncatedUnlessCreated)
{
    const std::string path = Make("t.bin", harness::Pattern(2000));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    // Handles start at 5; the handle table test below checks that 0 and 4 are refused.
    EXPECT_GE(h, 5);
    int64_t pos = -1, size = -1;
    ASSERT_EQ(platform::SeekFile(h, 1024, SeekOrigin::Start, pos), DosError::None);
    EXPECT_EQ(pos, 1024);
    char buf[512];
    uint32_t done = 0;
    ASSERT_EQ(platform::ReadFile(h, buf, 512, done), DosError::None);
    EXPECT_EQ(done, 512u);
    EXPECT_EQ(std::string(buf, 512), harness::Pattern(2000).substr(1024, 512));
    // The last, short sector: the count says how much there was.
    ASSERT_EQ(platform::ReadFile(h, buf, 512, done), DosError::None);
    // The first read ended at 1024 + 512 = 1536, so 464 bytes remain of the 512 asked for. A short
    // read at the end is still a success, and callers have to look at the count.
    EXPECT_EQ(done, 2000u - 1536u);
    // An offset from the end is negative to go back: 2000 - 10 = 1990. The five bytes written
    // there end at 1995, inside the file, so the size must not change.
    ASSERT_EQ(platform::SeekFile(h, -10, SeekOrigin::End, pos), DosError::None);
    EXPECT_EQ(pos, 1990);
    ASSERT_EQ(platform::WriteFile(h, "ABCDE", 5, done), DosError::None);
    EXPECT_EQ(done, 5u);
    // The position is 1995 here, so a write of no bytes that cut the file would lose the last
    // five. Cutting is left to SetEndOfFile.
    ASSERT_EQ(platform::WriteFile(h, "", 0, done), DosError::None);   // no cut at the position
    ASSERT_EQ(platform::CommitFile(h), DosError::None);
    ASSERT_EQ(platform::FileSize(h, size), DosError::None);
    EXPECT_EQ(size, 2000);
    ASSERT_EQ(platform::SeekFile(h, 0, SeekOrigin::Current, pos), DosError::None);
    EXPECT_EQ(pos, 1995);   // the size query leaves the position alone
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
    // Six bytes are compared, one more than was written: the byte at 1995 must still be the old
    // one.
    EXPECT_EQ(dir.Read("t.bin").substr(1990, 6), "ABCDE" + harness::Pattern(2000).substr(1995, 1));

    // Opening again keeps the contents; creating starts empty.
    ASSERT_EQ(platform::OpenFile(path, OpenMode::Write, h), DosError::None);
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
    EXPECT_EQ(dir.Read("t.bin").size(), 2000u);
    // The same path and handle variable serve again, which is possible because the earlier handle
    // was closed. The file exists with 2000 bytes, so a size of 0 can only come from creating it.
    ASSERT_EQ(platform::CreateFile(path, h), DosError::None);
    ASSERT_EQ(platform::FileSize(h, size), DosError::None);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
}

// The end of a file set at its position, as a write of no bytes does under DOS: shorter, then
// longer with zeros; the position stays. A device keeps its size.
TEST_F(Files, TheEndOfAFileIsSetAtItsPosition)
{
    const std::string path = Make("t.bin", harness::Pattern(2000));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    int64_t pos = -1, size = -1;
    // The cut at 1536 drops the last 464 bytes of the 2000.
    ASSERT_EQ(platform::SeekFile(h, 1536, SeekOrigin::Start, pos), DosError::None);
    ASSERT_EQ(platform::SetEndOfFile(h), DosError::None);
    ASSERT_EQ(platform::FileSize(h, size), DosError::None);
    EXPECT_EQ(size, 1536);
    ASSERT_EQ(platform::SeekFile(h, 0, SeekOrigin::Current, pos), DosError::None);
    EXPECT_EQ(pos, 1536);
    // Seeking beyond the end is allowed, and it is SetEndOfFile that then makes the file longer:
    // 2048 - 1536 = 512 new bytes. They must read as zeros, and the old bytes cut off before must
    // not come back.
    ASSERT_EQ(platform::SeekFile(h, 2048, SeekOrigin::Start, pos), DosError::None);
    ASSERT_EQ(platform::SetEndOfFile(h), DosError::None);
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
    EXPECT_EQ(dir.Read("t.bin"), harness::Pattern(1536) + std::string(512, '\0'));

    ASSERT_EQ(platform::OpenFile(path, OpenMode::Read, h), DosError::None);
    EXPECT_EQ(Code(platform::SetEndOfFile(h)), 5);   // not open for writing
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
    // Two refusals are kept apart: 5 for a valid handle with the wrong mode, 6 for something that
    // is no handle at all.
    EXPECT_EQ(Code(platform::SetEndOfFile(NO_HANDLE)), 6);
    EXPECT_EQ(dir.Read("t.bin").size(), 2048u);
}

TEST_F(Files, ReadsAndWritesLargerThanFourGibibytesUseSixtyFourBitPositions)
{
    const std::string path = Make("sparse.bin");
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    // This is 21474836480 + 1536. Its low 32 bits are 1536 on their own, so a position cut to 32
    // bits would put the text at 1536 and give a size of 1544 instead of far + 8. The transfers
    // themselves are only eight bytes; the file is large because of the gap before them.
    const int64_t far = (int64_t{5} << 32) + 512 * 3;
    int64_t pos = 0, size = 0;
    uint32_t done = 0;
    ASSERT_EQ(platform::SeekFile(h, far, SeekOrigin::Start, pos), DosError::None);
    ASSERT_EQ(platform::WriteFile(h, "far away", 8, done), DosError::None);
    ASSERT_EQ(platform::FileSize(h, size), DosError::None);
    EXPECT_EQ(size, far + 8);
    char buf[8] = {};
    // The write left the position at far + 8, so the handle has to go back before the same bytes
    // can be read.
    ASSERT_EQ(platform::SeekFile(h, far, SeekOrigin::Start, pos), DosError::None);
    ASSERT_EQ(platform::ReadFile(h, buf, 8, done), DosError::None);
    EXPECT_EQ(std::string(buf, 8), "far away");
    platform::CloseFile(h);
}

TEST_F(Files, HostFailuresGiveTheirDosErrorCodes)
{
    const std::string file = Make("plain.txt", "x");
    const std::string sub = MakeDir("sub");
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = dir.File("sock");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, so the copy is bounded and ends with a zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what puts the socket into the directory as a name. Nothing connects to it, so no
    // listen call is needed.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The codes separate two failures: 2 when the directory is found but the last part is no
    // regular file, 3 when the way to it already fails.
    const struct {
        std::string name;
        int code;
    } cases[] = {
        {dir.File("missing.txt"), 2},
        {dir.File("nodir/x.txt"), 3},
        {file + "/x.txt", 3},           // a file where a directory should be
        {sub, 2},                       // directories, FIFOs and devices are not files
        {fifo, 2},
        {"/dev/null", 2},
        {"/dev/zero", 2},
        {socketPath, 2},
        {"Q:\\X.TXT", 3},               // a drive that is not mapped
    };
    for (const auto& c : cases) {
        // The odd start value shows that a failed open overwrites the caller's variable with
        // NO_HANDLE and does not leave an old number in it.
        FileHandle h = 99;
        EXPECT_EQ(Code(platform::OpenFile(c.name, OpenMode::ReadWrite, h)), c.code) << c.name;
        EXPECT_EQ(h, NO_HANDLE) << c.name;
        // The error is reported twice, as the return value and as the extended error, and both
        // must agree.
        EXPECT_EQ(platform::GetExtendedError().code, c.code) << c.name;
    }
    ::close(listening);
    FileHandle h = NO_HANDLE;
    // The same directory gives 2 when opened but 5 when created, since creating finds the name
    // taken.
    EXPECT_EQ(Code(platform::CreateFile(sub, h)), 5);   // a directory is in the way
    EXPECT_EQ(Code(platform::CreateFile(dir.File("nodir/new.txt"), h)), 3);
}

TEST_F(Files, InjectedHostErrorsBecomeTheDosCodesOfTheirKind)
{
    const std::string file = Make("f.txt", "abc");
    // Several host errors share one DOS code: EMFILE and ENFILE both give 4, EACCES, EPERM and
    // EROFS give 5, EBUSY and ETXTBSY give 32. The way back from a DOS code to the host error is
    // therefore not unique.
    const struct {
        int hostErrno;
        int code;
    } cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},
        {EROFS, 5},   {EBADF, 6},   {ENOMEM, 8}, {EEXIST, 80}, {EINVAL, 87}, {EBUSY, 32},
        {ETXTBSY, 32},
    };
    for (const auto& c : cases) {
        platform::InjectFault(platform::FaultOp::Open, file, -1, c.hostErrno);
        FileHandle h = NO_HANDLE;
        EXPECT_EQ(Code(platform::OpenFile(file, OpenMode::ReadWrite, h)), c.code) << c.hostErrno;
        EXPECT_TRUE(dostest::criticalCalls.empty());
        // The fault was used up: the next open succeeds.
        ASSERT_EQ(platform::OpenFile(file, OpenMode::ReadWrite, h), DosError::None) << c.hostErrno;
        platform::CloseFile(h);
    }
}

TEST_F(Files, HandlesAreATableOfTwentyAndStaleOnesAreInvalid)
{
    const std::string file = Make("f.txt", "abc");
    std::vector<FileHandle> open;
    // All twenty opens use the same file, so the limit counts handles and not files.
    for (int i = 0; i < 20; ++i) {
        FileHandle h = NO_HANDLE;
        ASSERT_EQ(platform::OpenFile(file, OpenMode::Read, h), DosError::None) << i;
        open.push_back(h);
    }
    FileHandle h = NO_HANDLE;
    EXPECT_EQ(Code(platform::OpenFile(file, OpenMode::Read, h)), 4);
    // Printers take their handles from the same table, so a table full of files refuses them too.
    EXPECT_EQ(Code(platform::OpenPrinter(h)), 4);
    // A slot from the middle is freed, so finding it again needs a search of the table and not
    // just a count of the open handles.
    ASSERT_EQ(platform::CloseFile(open[7]), DosError::None);
    ASSERT_EQ(platform::OpenFile(file, OpenMode::Read, h), DosError::None);
    EXPECT_EQ(h, open[7]);   // the freed slot is used again

    char buf[4];
    uint32_t done = 0;
    int64_t pos = 0;
    // The values lie around the valid range: 4 is just below the first handle, 25 = 5 + 20 is just
    // past the last, and -1 is negative. The table is full again at this point, so none of them is
    // refused merely because its slot is free.
    for (FileHandle bad : {FileHandle{0}, FileHandle{4}, FileHandle{25}, FileHandle{-1}}) {
        EXPECT_EQ(Code(platform::ReadFile(bad, buf, 4, done)), 6) << bad;
        EXPECT_EQ(Code(platform::WriteFile(bad, buf, 4, done)), 6) << bad;
        EXPECT_EQ(Code(platform::SeekFile(bad, 0, SeekOrigin::Start, pos)), 6) << bad;
        EXPECT_EQ(Code(platform::CloseFile(bad)), 6) << bad;
    }
    // The reopened handle h has the same number as open[7], so this loop closes it as well.
    for (FileHandle o : open) platform::CloseFile(o);
    EXPECT_EQ(Code(platform::CloseFile(open[0])), 6);   // closed twice
    EXPECT_EQ(Code(platform::ReadFile(open[0], buf, 4, done)), 6);
}

TEST_F(Files, AHandleOnlyDoesWhatItWasOpenedFor)
{
    const std::string file = Make("f.txt", "abc");
    FileHandle r = NO_HANDLE, w = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(file, OpenMode::Read, r), DosError::None);
    ASSERT_EQ(platform::OpenFile(file, OpenMode::Write, w), DosError::None);
    char buf[4];
    // A start value other than 0 shows that the refused write sets the count to 0 itself.
    uint32_t done = 9;
    EXPECT_EQ(Code(platform::WriteFile(r, "x", 1, done)), 5);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Code(platform::ReadFile(w, buf, 1, done)), 5);
    // The cast forces a mode of 3 past the type check. It is refused with its own code, 12, and
    // not treated as one of the modes used above.
    EXPECT_EQ(Code(platform::OpenFile(file, static_cast<OpenMode>(3), r)), 12);
    EXPECT_EQ(dir.Read("f.txt"), "abc");
}

// Permissions hold only for ordinary users, so the child gives up root first.
TEST_F(Files, AFileTheUserMayNotWriteRefusesModeTwoWithCodeFiveAndOpensForReading)
{
    // The child reads the directory as another user, who needs the right to pass through it. 0755
    // gives that without the right to write.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string file = Make("ro.txt", "read me");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // The lambda runs in a child process, where a gtest assertion would not reach this test. Each
    // check therefore returns its own number, and the exit code tells which step failed; 97 comes
    // from DropRootInChild when the change of user fails.
    auto out = harness::RunScenario({}, [file] {
        dostest::DropRootInChild();
        FileHandle h = NO_HANDLE;
        if (platform::OpenFile(file, OpenMode::ReadWrite, h) != DosError::AccessDenied) return 1;
        // A refused ReadWrite is not quietly turned into a read-only handle; the caller has to ask
        // again with Read.
        if (platform::OpenFile(file, OpenMode::Read, h) != DosError::None) return 2;
        uint32_t done = 0;
        char buf[16];
        // The buffer takes 16 bytes, but "read me" has 7, and that is the count expected.
        if (platform::ReadFile(h, buf, 16, done) != DosError::None || done != 7) return 3;
        // Creating would empty the file, so it needs the right to write as well. The content check
        // after the child has ended shows that nothing was cut before the refusal.
        if (platform::CreateFile(file, h) != DosError::AccessDenied) return 4;
        return 0;
    });
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(dir.Read("ro.txt"), "read me");
}

// A program file that is running cannot be written: a copy of a small program of the system is
// started from the temporary directory and opened while it runs.
TEST_F(Files, ARunningProgramCannotBeOpenedForWritingSharingViolation)
{
    const std::string program = dir.File("sleeper");
    std::filesystem::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(program.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
        // Reached only if execl fails. _Exit leaves the forked copy of the test program at once,
        // without running its exit handlers or flushing its buffers a second time.
        std::_Exit(127);
    }
    // Wait until the child runs the copy.
    char exe[4096] = {};
    // On Linux this link names the file a process is running. Between fork and exec it still names
    // the test program, so it shows when the copy has really started.
    const std::string link = "/proc/" + std::to_string(child) + "/exe";
    // At most 2000 rounds with a pause of a millisecond, about two seconds, so a child that never
    // starts cannot hang the test.
    for (int i = 0; i < 2000 && std::string(exe) != program; ++i) {
        // readlink writes no closing zero, so one byte is kept free for the next line to set. A
        // failed call gives -1 and leaves an empty string, which does not match and leads to
        // another round.
        const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = '\0';
        if (std::string(exe) != program) ::usleep(1000);
    }
    FileHandle h = NO_HANDLE;
    // Both results are kept and checked only later: a failing ASSERT leaves the function at once,
    // and the child must be killed and waited for before that can happen.
    const DosError busy = platform::OpenFile(program, OpenMode::ReadWrite, h);
    const DosError reading = platform::OpenFile(program, OpenMode::Read, h);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // If the copy never ran, the sharing check below would mean nothing, so this one comes first
    // and ends the test.
    ASSERT_EQ(std::string(exe), program);
    EXPECT_EQ(Code(busy), 32);
    EXPECT_EQ(reading, DosError::None);
    platform::CloseFile(h);
}

TEST_F(Files, NamesAreFoundWithoutRegardToCaseAndWithEitherSeparator)
{
    MakeDir("Data");
    MakeDir("Data/Sub");
    Make("Data/Sub/Report.Txt", "report");
    const std::string base = dir.Path();
    // The spellings go from the exact name to one with everything changed. In the last, the
    // temporary directory's own path is in capitals too, so each part from the root down has to be
    // found without case.
    for (const std::string& name :
         {base + "/Data/Sub/Report.Txt", base + "/DATA/SUB/REPORT.TXT", Backslashed(base) + "\\data\\sub\\report.txt",
          base + "/data\\Sub/REPORT.txt", "C:" + Backslashed(Upper(base)) + "\\DATA\\SUB\\REPORT.TXT"}) {
        EXPECT_EQ(ReadThroughDos(name), "report") << name;
    }
    // A new file takes the name as given, in the directory found.
    FileHandle h = NO_HANDLE;
    // "DATA" is looked up and leads to the existing "Data", while "New.Bin" matches nothing and is
    // created with exactly this case.
    ASSERT_EQ(platform::CreateFile(base + "\\DATA\\New.Bin", h), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(::access((base + "/Data/New.Bin").c_str(), F_OK), 0);
    // Creating a name that exists in another case is that file.
    ASSERT_EQ(platform::CreateFile(base + "/data/sub/REPORT.TXT", h), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(dir.Read("Data/Sub/Report.Txt"), "");
    // Together with the emptied file this shows that the existing one was reused: no second file
    // with the capital name may appear beside it.
    EXPECT_NE(::access((base + "/Data/Sub/REPORT.TXT").c_str(), F_OK), 0);
}

// The name as given is opened; another case is only a fallback, and never a guess between twins.
TEST_F(Files, TheNameAsGivenWinsAndAnAmbiguousCaseMatchesNothing)
{
    // The twins need a host file system that tells case apart; otherwise the second Make would
    // overwrite the first.
    Make("x.txt", "lower");
    Make("X.TXT", "upper");
    Make("Only.Bin", "only");
    MakeDir("Dir");
    MakeDir("DIR");
    Make("Dir/f", "mixed dir");
    Make("DIR/f", "upper dir");
    MakeDir("One");
    Make("One/Two.dat", "two");
    const struct {
        const char* name;
        const char* content;            // empty: it does not open
        int error;
    } cases[] = {
        {"x.txt", "lower", 0},          // twins: each by its own name
        {"X.TXT", "upper", 0},
        {"X.txt", "", 2},               // matches both twins without case: neither
        {"x.TXT", "", 2},
        {"only.bin", "only", 0},        // only in another case: found
        {"ONLY.BIN", "only", 0},
        {"Dir/f", "mixed dir", 0},
        {"DIR/f", "upper dir", 0},
        {"dir/f", "", 3},               // an ambiguous directory
        {"ONE/two.DAT", "two", 0},      // every part in another case
        {"One\\Two.dat", "two", 0},
    };
    for (const auto& c : cases) {
        FileHandle h = NO_HANDLE;
        const DosError e = platform::OpenFile(dir.File(c.name), OpenMode::Read, h);
        EXPECT_EQ(Code(e), c.error) << c.name;
        if (e == DosError::None) platform::CloseFile(h);
        // The name is opened a second time to compare the contents. ReadThroughDos gives an empty
        // string when the open fails, which is why the failing rows have empty contents.
        EXPECT_EQ(ReadThroughDos(dir.File(c.name)), c.content) << c.name;
    }
    // Creating a name that matches twins only without case makes a new file; neither twin changes.
    FileHandle h = NO_HANDLE;
    // "X.txt" could not be opened above because it matched two files. Creating does not have to
    // choose between them, so the directory ends up with three names that differ only in case.
    ASSERT_EQ(platform::CreateFile(dir.File("X.txt"), h), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(dir.Read("x.txt"), "lower");
    EXPECT_EQ(dir.Read("X.TXT"), "upper");
    EXPECT_EQ(::access(dir.File("X.txt").c_str(), F_OK), 0);
}

TEST_F(Files, ADriveMappedToADirectoryHoldsFilesAndItsRootIsItsTop)
{
    const std::string root = MakeDir("drive");
    MakeDir("drive/data");
    Make("drive/data/x.img", "inside");
    Make("outside.txt", "outside");
    dostest::MapDrive('D', root);
    EXPECT_EQ(ReadThroughDos("D:\\DATA\\X.IMG"), "inside");
    EXPECT_EQ(ReadThroughDos("d:/data/x.img"), "inside");
    EXPECT_EQ(ReadThroughDos("D:DATA\\X.IMG"), "inside");   // relative to the drive's directory
    FileHandle h = NO_HANDLE;
    // OUTSIDE.TXT would be found without case in the directory above, so code 3 shows that the
    // path is stopped at the drive's root and not that the file is absent.
    EXPECT_EQ(Code(platform::OpenFile("D:\\..\\OUTSIDE.TXT", OpenMode::Read, h)), 3);
    // The first ".." goes from DATA back to the root, which is allowed; the second would leave the
    // drive. The depth has to be followed along the whole path, not only at its start.
    EXPECT_EQ(Code(platform::OpenFile("D:\\DATA\\..\\..\\OUTSIDE.TXT", OpenMode::Read, h)), 3);
    ASSERT_EQ(platform::CreateFile("D:\\DATA\\NEW.REC", h), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(::access((root + "/data/NEW.REC").c_str(), F_OK), 0);
}

TEST_F(Files, CMappedToAnImageStillMeansTheHostFilesForPaths)
{
    Make("disk.img", std::string(4096, '\0'));
    Make("host.txt", "host");
    // Here the mapping points to a file and not to a directory as for D above, so there is no
    // directory in it to look up paths in. C: paths go on to the host's root.
    dostest::MapDrive('C', dir.File("disk.img"));
    EXPECT_EQ(ReadThroughDos("C:" + Backslashed(dir.File("host.txt"))), "host");
    EXPECT_EQ(ReadThroughDos(dir.File("host.txt")), "host");
}

// A write that does not fit returns the count it placed and no error, as DOS does on a full disk.
// The disk is a tiny tmpfs in a mount namespace of the child's own.
TEST_F(Files, AFullDiskGivesAShortCountAndNoError)
{
    const std::string mountPoint = MakeDir("small");
    auto out = harness::RunScenario({}, [mountPoint] {
        harness::TmpfsMount small(mountPoint, 64 * 1024);
        // 77 is this test's own sign for "cannot run here". The child cannot skip the test itself,
        // so the parent turns the number into a skip.
        if (!small.Mounted()) return 77;
        FileHandle h = NO_HANDLE;
        if (platform::CreateFile(mountPoint + "/fill.bin", h) != DosError::None) return 1;
        // Four times the size of the disk, 262144 bytes against 65536, so the write must end part
        // of the way.
        const std::string big(256 * 1024, 'x');
        uint32_t done = 0;
        if (platform::WriteFile(h, big.data(), static_cast<uint32_t>(big.size()), done) != DosError::None) return 2;
        // Some bytes must fit and some must not; both ends are excluded, so neither a plain
        // failure nor a full write passes.
        if (done == 0 || done >= big.size()) return 3;
        const uint32_t first = done;
        // With no room left the count is 0 and the call still succeeds, so a program must compare
        // the count with what it asked for to notice a full disk.
        if (platform::WriteFile(h, big.data(), 4096, done) != DosError::None || done != 0) return 4;
        int64_t size = 0;
        if (platform::FileSize(h, size) != DosError::None || size != first) return 5;
        // What did fit is there; overwriting in place still works on the full disk.
        int64_t pos = 0;
        if (platform::SeekFile(h, 0, SeekOrigin::Start, pos) != DosError::None) return 6;
        // These four bytes replace ones already stored and need no new space.
        if (platform::WriteFile(h, "head", 4, done) != DosError::None || done != 4) return 7;
        platform::CloseFile(h);
        return platform::GetExtendedError().code == 0 ? 0 : 8;
    });
    QUIBEX_REQUIRE_OR_SKIP(out.exitCode != 77, "no tmpfs can be mounted here");
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(Files, AnInjectedFullDiskIsAShortCountToo)
{
    const std::string file = Make("f.bin");
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(file, OpenMode::ReadWrite, h), DosError::None);
    // ENOSPC is the one host error that must not turn into a DOS error code here. The fault serves
    // one write, so the first places 0 bytes and the second all 3.
    platform::InjectFault(platform::FaultOp::Write, file, -1, ENOSPC);
    uint32_t done = 99;
    EXPECT_EQ(platform::WriteFile(h, "abc", 3, done), DosError::None);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(dostest::criticalCalls.empty());
    EXPECT_EQ(platform::WriteFile(h, "abc", 3, done), DosError::None);
    EXPECT_EQ(done, 3u);
    platform::CloseFile(h);
}

TEST_F(Files, TheFileDeviceWordNamesTheDriveUntilTheFileIsWritten)
{
    const std::string root = MakeDir("d");
    Make("d/f.bin", "abc");
    dostest::MapDrive('D', root);
    // Both names lead to the same host file, once through the mapped drive and once by its host
    // path, so only the drive number may differ.
    for (const std::string& name : {std::string("D:\\F.BIN"), root + "/f.bin"}) {
        FileHandle h = NO_HANDLE;
        ASSERT_EQ(platform::OpenFile(name, OpenMode::ReadWrite, h), DosError::None);
        uint16_t info = 0;
        ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
        // Drives count from A as 0, so D gives 3 and a plain host path counts as C, 2. Bit 0x40
        // means not yet written, which makes the words 0x43 and 0x42. The second round expects the
        // bit again although the first wrote the file: it belongs to the open handle.
        EXPECT_EQ(info, (name[0] == 'D' ? 3 : 2) | 0x40) << name;
        uint32_t done = 0;
        ASSERT_EQ(platform::WriteFile(h, "x", 1, done), DosError::None);
        ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
        // The write clears 0x40, and 0x80, the mark of a device, must not be set for a file.
        EXPECT_EQ(info & 0xC0, 0) << name;
        EXPECT_EQ(Code(platform::SetDeviceInfo(h, 0x20)), 1) << name;
        platform::CloseFile(h);
    }
}

// This test does not use the fixture, so nothing clears the variables for it and it has to set and
// remove them itself.
TEST(Environment, VariablesAndTheProgramsOwnPath)
{
    setenv("QUIBEX_TEST_VALUE", "some value", 1);
    EXPECT_EQ(platform::GetEnvironment("QUIBEX_TEST_VALUE"), "some value");
    unsetenv("QUIBEX_TEST_VALUE");
    // A variable that is not set reads as an empty string, so callers cannot tell it from one set
    // to nothing.
    EXPECT_EQ(platform::GetEnvironment("QUIBEX_TEST_VALUE"), "");
    char exe[4096] = {};
    // readlink adds no closing zero; the zeroed array and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // QUIBEX takes precedence over the path of the running program, so it must be gone before the
    // fallback can be checked.
    unsetenv("QUIBEX");
    EXPECT_EQ(platform::ProgramPath(), exe);
    setenv("QUIBEX", "/opt/other/quibex", 1);
    EXPECT_EQ(platform::ProgramPath(), "/opt/other/quibex");
    // The environment belongs to the whole process, so a value left here would change ProgramPath
    // for tests that run later.
    unsetenv("QUIBEX");
}

}  // namespace
