// Hardware-class host errors in file operations reach the critical-error routine with the code,
// the drive or device and the extended error; its four answers decide what the DOS call does.
// Also the interrupt vectors and the reported version.
#include <cerrno>

#include "platform/dos_fixture.h"
#include "platform/headless.h"

namespace {

using dostest::AnswerCriticalErrors;
using dostest::criticalCalls;
using dostest::DosTest;
using platform::Code;
using platform::CriticalAnswer;
using platform::DosError;
using platform::FaultOp;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;
using platform::SeekOrigin;

// A test on this fixture starts with a 2048-byte target.bin open for reading and writing at
// position 0. It usually scripts the routine's answers, arms a host fault, makes the file call,
// and then checks the returned code, the byte count and the records in criticalCalls. The answers
// have to be in place before the faulting call, because the routine is asked from inside it. The
// plain tests at the end need no open file; they rebuild the headless state with their own options
// and put the defaults back, since later tests share it.
class Critical : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        file = Make("target.bin", harness::Pattern(2048));
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use handle
        // without checking it first.
        ASSERT_EQ(platform::OpenFile(file, OpenMode::ReadWrite, handle), DosError::None);
    }
    std::string file;
    FileHandle handle = NO_HANDLE;
};

TEST_F(Critical, AReadFaultOnAHostFileNamesDriveCWithReadFaultCode)
{
    AnswerCriticalErrors({CriticalAnswer::Fail});
    platform::InjectFault(FaultOp::Read, file, -1, EIO);
    char buf[512];
    // Starts at a value the call would not produce, so the zero below proves that a failed read
    // resets the count.
    uint32_t done = 7;
    EXPECT_EQ(Code(platform::ReadFile(handle, buf, 512, done)), 30);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(criticalCalls.size(), 1u);
    const auto& c = criticalCalls[0];
    EXPECT_EQ(c.ah & 0x80, 0);          // a disk error
    EXPECT_EQ(c.ah & 0x01, 0);          // while reading
    EXPECT_NE(c.ah & 0x20, 0);          // Ignore is allowed
    EXPECT_EQ(c.al, 2);                 // C:
    EXPECT_EQ(c.di & 0xFF, 0x0B);       // read fault
    // Bit 15 marks a character device; clear, it tells the routine that a block device failed.
    EXPECT_EQ(c.deviceAttribute & 0x8000, 0);
    EXPECT_EQ(c.extended.code, 30);
    EXPECT_EQ(c.extended.action, 1);
    EXPECT_EQ(platform::GetExtendedError().code, 30);
}

// Each failed attempt uses up one of the fault's three charges and asks the routine once, so the
// fourth attempt gets the data. A single scripted answer serves all three calls: the last answer
// is reused when the list runs out.
TEST_F(Critical, RetryRepeatsTheHostOperationUntilItSucceeds)
{
    AnswerCriticalErrors({CriticalAnswer::Retry});
    platform::InjectFault(FaultOp::Read, file, 2, EIO, 3);   // the third sector, three times
    int64_t pos = 0;
    // 1024 / 512 = 2, which puts the read on the sector that carries the fault.
    ASSERT_EQ(platform::SeekFile(handle, 1024, SeekOrigin::Start, pos), DosError::None);
    char buf[512];
    uint32_t done = 0;
    EXPECT_EQ(platform::ReadFile(handle, buf, 512, done), DosError::None);
    EXPECT_EQ(criticalCalls.size(), 3u);
    EXPECT_EQ(done, 512u);
    EXPECT_EQ(std::string(buf, 512), harness::Pattern(2048).substr(1024, 512));
}

// An ignored transfer reports the full count and moves the file position although no data went
// through: 4 bytes written and then 100 read leave the position at 104.
TEST_F(Critical, IgnoreLetsTheTransferPassAsDone)
{
    AnswerCriticalErrors({CriticalAnswer::Ignore});
    platform::InjectFault(FaultOp::Write, file, -1, EIO);
    uint32_t done = 0;
    EXPECT_EQ(platform::WriteFile(handle, "lost", 4, done), DosError::None);
    EXPECT_EQ(done, 4u);
    int64_t pos = 0;
    ASSERT_EQ(platform::SeekFile(handle, 0, SeekOrigin::Current, pos), DosError::None);
    EXPECT_EQ(pos, 4);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].di, 0x0A);     // write fault
    EXPECT_NE(criticalCalls[0].ah & 0x01, 0); // while writing
    EXPECT_EQ(criticalCalls[0].extended.code, 29);
    EXPECT_EQ(dir.Read("target.bin"), harness::Pattern(2048));   // nothing was written

    platform::InjectFault(FaultOp::Read, file, -1, EIO);
    char buf[100];
    EXPECT_EQ(platform::ReadFile(handle, buf, 100, done), DosError::None);
    EXPECT_EQ(done, 100u);
    ASSERT_EQ(platform::SeekFile(handle, 0, SeekOrigin::Current, pos), DosError::None);
    EXPECT_EQ(pos, 104);
}

TEST_F(Critical, FailReturnsTheExtendedCodeToTheCaller)
{
    AnswerCriticalErrors({CriticalAnswer::Fail});
    const struct {
        FaultOp op;
        int hostErrno;
        // The extended code is the critical code plus 19: 0x0B (11) gives 30 for a read fault,
        // 0x0A (10) gives 29 for a write fault, and 2 gives 21 for a drive that is not ready.
        int critical, code;
    } cases[] = {
        {FaultOp::Read, EIO, 0x0B, 30},      {FaultOp::Write, EIO, 0x0A, 29},
        {FaultOp::Read, ENOMEDIUM, 0x02, 21}, {FaultOp::Write, ENXIO, 0x02, 21},
    };
    for (const auto& c : cases) {
        // The answer is set once for the whole table, so the records of the previous case must go
        // or the count below would not be 1.
        criticalCalls.clear();
        platform::InjectFault(c.op, file, -1, c.hostErrno);
        char buf[16] = {};
        uint32_t done = 0;
        const DosError e = c.op == FaultOp::Read ? platform::ReadFile(handle, buf, 16, done)
                                                 : platform::WriteFile(handle, buf, 16, done);
        EXPECT_EQ(Code(e), c.code) << c.hostErrno;
        EXPECT_EQ(done, 0u);
        ASSERT_EQ(criticalCalls.size(), 1u);
        EXPECT_EQ(criticalCalls[0].di, c.critical) << c.hostErrno;
        EXPECT_EQ(criticalCalls[0].extended.code, c.code) << c.hostErrno;
        EXPECT_GE(criticalCalls[0].extended.action, 1);
        EXPECT_LE(criticalCalls[0].extended.action, 7);
    }
}

// With a null vector there is no program routine to ask, and the result is the same as an answer
// of Fail.
TEST_F(Critical, DosOwnRoutineFailsWithoutAsking)
{
    platform::SetCriticalVector(nullptr);
    platform::InjectFault(FaultOp::Read, file, -1, EIO);
    char buf[16];
    uint32_t done = 0;
    EXPECT_EQ(Code(platform::ReadFile(handle, buf, 16, done)), 30);
    EXPECT_EQ(platform::ReadFile(handle, buf, 16, done), DosError::None);   // the fault is spent
}

TEST_F(Critical, AnOpenOnADirectoryDriveNamesItsLetterAndCannotBeIgnored)
{
    const std::string root = MakeDir("drive");
    Make("drive/x.dat", "x");
    dostest::MapDrive('D', root);
    AnswerCriticalErrors({CriticalAnswer::Ignore});
    // The fault is armed on the host path while the open uses the DOS name, so it fires when
    // D:\X.DAT has been resolved to x.dat in the mapped directory.
    platform::InjectFault(FaultOp::Open, root + "/x.dat", -1, ENOMEDIUM);
    FileHandle h = NO_HANDLE;
    // Ignore is not offered for an open, as the clear 0x20 bit below shows; answering it anyway
    // acts like Fail, with the code returned and no handle.
    EXPECT_EQ(Code(platform::OpenFile("D:\\X.DAT", OpenMode::ReadWrite, h)), 21);
    EXPECT_EQ(h, NO_HANDLE);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].al, 3);       // D:
    EXPECT_EQ(criticalCalls[0].di, 0x02);    // not ready
    EXPECT_EQ(criticalCalls[0].ah & 0x20, 0);
    EXPECT_EQ(criticalCalls[0].extended.code, 21);
    EXPECT_EQ(criticalCalls[0].extended.action, 7);

    // Inserting the medium and retrying lets the open succeed.
    AnswerCriticalErrors({CriticalAnswer::Retry});
    platform::InjectFault(FaultOp::Open, root + "/x.dat", -1, ENXIO);
    EXPECT_EQ(platform::OpenFile("D:\\X.DAT", OpenMode::ReadWrite, h), DosError::None);
    // One record, not two: setting new answers also started a new list of calls.
    EXPECT_EQ(criticalCalls.size(), 1u);
    platform::CloseFile(h);
}

// Terminate ends the process, so the body runs as a scenario of its own and is judged by its exit
// code: 1 means the open failed, 2 that the write returned to its caller, 255 that the program was
// ended inside the write.
TEST_F(Critical, TerminateEndsTheProgramWithExitCode255)
{
    const std::string path = file;
    auto out = harness::RunScenario({}, [path] {
        AnswerCriticalErrors({CriticalAnswer::Terminate});
        FileHandle h = NO_HANDLE;
        if (platform::OpenFile(path, OpenMode::ReadWrite, h) != DosError::None) return 1;
        platform::InjectFault(FaultOp::Write, path, -1, EIO);
        uint32_t done = 0;
        (void)platform::WriteFile(h, "x", 1, done);
        return 2;                       // not reached
    });
    EXPECT_EQ(out.exitCode, 255);
    EXPECT_EQ(dir.Read("target.bin"), harness::Pattern(2048));
}

TEST_F(Critical, OrdinaryErrorsDoNotReachTheRoutine)
{
    // If an ordinary error strayed into the routine, this answer would end the test program, so
    // the mistake could not pass unnoticed.
    AnswerCriticalErrors({CriticalAnswer::Terminate});
    FileHandle h = NO_HANDLE;
    EXPECT_EQ(Code(platform::OpenFile(dir.File("none"), OpenMode::Read, h)), 2);
    platform::InjectFault(FaultOp::Read, file, -1, EACCES);
    char buf[4];
    uint32_t done = 0;
    EXPECT_EQ(Code(platform::ReadFile(handle, buf, 4, done)), 5);
    EXPECT_TRUE(criticalCalls.empty());
    const platform::ExtendedError e = platform::GetExtendedError();
    EXPECT_EQ(e.code, 5);
    EXPECT_GE(e.action, 1);
    EXPECT_LE(e.action, 7);
}

// A null critical vector means DOS's own routine, yet interrupt 24h still has a nonzero address
// then. Installing a routine has to change that address, and removing it has to bring the old
// segment back.
TEST_F(Critical, TheVectorKeepsTheInstalledRoutine)
{
    const platform::InterruptVector dos = platform::GetInterruptVector(0x24);
    EXPECT_TRUE(dos.segment != 0 || dos.offset != 0);
    EXPECT_EQ(platform::GetCriticalVector(), nullptr);
    platform::SetCriticalVector(dostest::RecordingRoutine);
    EXPECT_EQ(platform::GetCriticalVector(), &dostest::RecordingRoutine);
    const platform::InterruptVector program = platform::GetInterruptVector(0x24);
    EXPECT_TRUE(program.segment != dos.segment || program.offset != dos.offset);
    platform::SetCriticalVector(nullptr);
    EXPECT_EQ(platform::GetInterruptVector(0x24).segment, dos.segment);
}

TEST(Vectors, TheMouseVectorIsSetExactlyWhenTheDriverIsThere)
{
    for (bool mouse : {false, true}) {
        harness::RunOptions options;
        options.mouse = mouse;
        harness::ResetHeadless({}, options);
        const platform::InterruptVector v = platform::GetInterruptVector(0x33);
        // 0xCF is the IRET instruction: a vector that points at a bare return has an address but
        // no driver behind it, so it counts as not installed.
        const bool installed = (v.segment != 0 || v.offset != 0) && v.firstByte != 0xCF;
        EXPECT_EQ(installed, mouse);
    }
    harness::ResetHeadless();
}

TEST(Version, TheVersionIsWhatTheRunWasStartedWith)
{
    harness::ResetHeadless();
    EXPECT_EQ(platform::GetDosVersion().major, 7);
    EXPECT_EQ(platform::GetDosVersion().minor, 10);
    harness::RunOptions options;
    options.version = {3, 30};
    harness::ResetHeadless({}, options);
    EXPECT_EQ(platform::GetDosVersion().major, 3);
    EXPECT_EQ(platform::GetDosVersion().minor, 30);
    harness::ResetHeadless();
}

}  // namespace
