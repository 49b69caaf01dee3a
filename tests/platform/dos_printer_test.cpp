// The printer LPT1: a file appended to, a print command fed on its standard input, the default
// command, the device word and raw mode, and the critical errors of a printer that cannot be
// opened or stops taking bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dos_fixture.h"

namespace {

using dostest::AnswerCriticalErrors;
using dostest::criticalCalls;
using dostest::DosTest;
using platform::Code;
using platform::CriticalAnswer;
using platform::DosError;
using platform::FileHandle;
using platform::NO_HANDLE;

// Every byte value, the control characters a printout carries among them.
std::string AllBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s + "\r\n\x0C";
}

DosError Print(const std::string& bytes, uint32_t* written = nullptr)
{
    FileHandle h = NO_HANDLE;
    if (DosError e = platform::OpenPrinter(h); e != DosError::None) return e;
    uint32_t done = 0;
    const DosError w = platform::WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    if (written) *written = done;
    const DosError c = platform::CloseFile(h);
    return w != DosError::None ? w : c;
}

void SetPrinter(const std::string& value) { setenv("QUIBEX_PRINTER", value.c_str(), 1); }

using Printer = DosTest;

TEST_F(Printer, AFileIsCreatedAndEachPrintoutIsAppendedUnchanged)
{
    SetPrinter(dir.File("printout.prn"));
    ASSERT_EQ(Print(AllBytes()), DosError::None);
    ASSERT_EQ(Print("second job\r\n"), DosError::None);
    EXPECT_EQ(dir.Read("printout.prn"), AllBytes() + "second job\r\n");
}

TEST_F(Printer, ACommandReadsThePrintoutAndItsOutputStaysOffTheScreen)
{
    SetPrinter("|echo noise; echo noise >&2; cat > '" + dir.File("job.prn") + "'");
    // Standard output and error of this process go to a file while the command runs.
    const std::string captured = dir.File("captured.txt");
    const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(capture, 1);
    ::dup2(capture, 2);
    const DosError e = Print(AllBytes());
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(capture);
    ASSERT_EQ(e, DosError::None);
    // Closing waited for the command: the job is complete.
    EXPECT_EQ(dir.Read("job.prn"), AllBytes());
    EXPECT_EQ(dir.Read("captured.txt"), "");
}

TEST_F(Printer, UnsetItIsTheCommandLp)
{
    const std::string bin = MakeDir("bin");
    const std::string lp = Make("bin/lp", "#!/bin/sh\ncat > '" + dir.File("lp.out") + "'\n");
    ASSERT_EQ(::chmod(lp.c_str(), 0755), 0);
    const std::string oldPath = platform::GetEnvironment("PATH");
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    unsetenv("QUIBEX_PRINTER");
    const DosError e = Print("to the spooler\r\n\x0C");
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(e, DosError::None);
    EXPECT_EQ(dir.Read("lp.out"), "to the spooler\r\n\x0C");
}

TEST_F(Printer, TheDeviceWordSaysCharacterDeviceAndKeepsRawMode)
{
    SetPrinter(dir.File("p.prn"));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenPrinter(h), DosError::None);
    uint16_t info = 0;
    ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
    EXPECT_NE(info & 0x80, 0);
    EXPECT_EQ(info & 0x20, 0);
    EXPECT_EQ(info >> 8, 0);
    ASSERT_EQ(platform::SetDeviceInfo(h, static_cast<uint16_t>((info | 0x20) & 0xFF)), DosError::None);
    ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
    EXPECT_EQ(info & 0xA0, 0xA0);
    EXPECT_EQ(Code(platform::SetDeviceInfo(h, 0x0120)), 1);   // DH must be 0
    ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
    EXPECT_EQ(info & 0xA0, 0xA0);
    // Another printout starts in the normal mode again.
    platform::CloseFile(h);
    ASSERT_EQ(platform::OpenPrinter(h), DosError::None);
    ASSERT_EQ(platform::GetDeviceInfo(h, info), DosError::None);
    EXPECT_EQ(info & 0x20, 0);
    char c;
    uint32_t done = 0;
    EXPECT_EQ(Code(platform::ReadFile(h, &c, 1, done)), 5);
    platform::CloseFile(h);
}

TEST_F(Printer, APrinterThatCannotBeOpenedIsNotReadyUntilItIs)
{
    const std::string missing = dir.File("spool");
    SetPrinter(missing + "/out.prn");
    AnswerCriticalErrors({CriticalAnswer::Fail});
    FileHandle h = NO_HANDLE;
    EXPECT_EQ(Code(platform::OpenPrinter(h)), 21);
    EXPECT_EQ(h, NO_HANDLE);
    ASSERT_EQ(criticalCalls.size(), 1u);
    const auto& c = criticalCalls[0];
    EXPECT_NE(c.ah & 0x80, 0);          // a device error
    EXPECT_EQ(c.di, 0x02);
    EXPECT_EQ(c.deviceAttribute & 0x8000, 0x8000);
    EXPECT_EQ(c.deviceName, "LPT1    ");
    EXPECT_EQ(c.extended.code, 21);

    // The printer comes on line while the box is up: Retry then succeeds.
    static std::string spool;
    spool = missing;
    criticalCalls.clear();
    platform::SetCriticalVector([](const platform::CriticalErrorCall& call) {
        dostest::RecordingRoutine(call);
        ::mkdir(spool.c_str(), 0755);
        return CriticalAnswer::Retry;
    });
    ASSERT_EQ(platform::OpenPrinter(h), DosError::None);
    EXPECT_EQ(criticalCalls.size(), 1u);
    uint32_t done = 0;
    ASSERT_EQ(platform::WriteFile(h, "ok", 2, done), DosError::None);
    ASSERT_EQ(platform::CloseFile(h), DosError::None);
    EXPECT_EQ(dir.Read("spool/out.prn"), "ok");
}

// A command that has ended takes no more bytes: the write meets a broken pipe, which is a write
// fault on LPT1, and the program lives on.
TEST_F(Printer, ACommandThatStopsReadingIsAWriteFault)
{
    SetPrinter("|exit 0");
    AnswerCriticalErrors({CriticalAnswer::Fail});
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenPrinter(h), DosError::None);
    const std::string big(4 << 20, 'x');   // more than any pipe holds
    uint32_t done = 0;
    EXPECT_EQ(Code(platform::WriteFile(h, big.data(), static_cast<uint32_t>(big.size()), done)), 29);
    EXPECT_LT(done, big.size());
    ASSERT_GE(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].di, 0x0A);
    EXPECT_NE(criticalCalls[0].ah & 0x80, 0);
    EXPECT_EQ(criticalCalls[0].deviceName, "LPT1    ");
    EXPECT_EQ(criticalCalls[0].extended.code, 29);
    EXPECT_EQ(platform::CloseFile(h), DosError::None);   // the command itself ended well
}

TEST_F(Printer, ACommandThatFailsIsReportedWhenThePrintoutIsClosed)
{
    SetPrinter("|cat > /dev/null; exit 3");
    EXPECT_EQ(Code(Print("job")), 29);
}

TEST_F(Printer, OutOfPaperIsAskedAboutAndIgnoreCountsTheBytesAsPrinted)
{
    SetPrinter(dir.File("p.prn"));
    AnswerCriticalErrors({CriticalAnswer::Ignore});
    platform::InjectFault(platform::FaultOp::Write, "LPT1", -1, ENOSPC);
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenPrinter(h), DosError::None);
    uint32_t done = 0;
    EXPECT_EQ(platform::WriteFile(h, "lost line\r\n", 11, done), DosError::None);
    EXPECT_EQ(done, 11u);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].di, 0x09);
    EXPECT_EQ(criticalCalls[0].extended.code, 28);
    EXPECT_EQ(platform::WriteFile(h, "next\r\n", 6, done), DosError::None);
    platform::CloseFile(h);
    EXPECT_EQ(dir.Read("p.prn"), "next\r\n");
}

// No print spooler installed: the command lp is nowhere on the search path, so the printer
// cannot be opened (not ready, on LPT1), and no shell is started to complain about it.
TEST_F(Printer, ASpoolerThatIsNotInstalledCannotBeOpened)
{
    const std::string empty = MakeDir("empty");
    const std::string oldPath = platform::GetEnvironment("PATH");
    setenv("PATH", empty.c_str(), 1);
    AnswerCriticalErrors({CriticalAnswer::Fail});
    FileHandle h = NO_HANDLE;
    for (const char* setting : {"", "|lp"}) {
        if (*setting) SetPrinter(setting); else unsetenv("QUIBEX_PRINTER");
        criticalCalls.clear();
        EXPECT_EQ(Code(platform::OpenPrinter(h)), 21) << setting;
        EXPECT_EQ(h, NO_HANDLE) << setting;
        ASSERT_EQ(criticalCalls.size(), 1u) << setting;
        EXPECT_EQ(criticalCalls[0].di, 0x02) << setting;
        EXPECT_EQ(criticalCalls[0].deviceName, "LPT1    ") << setting;
    }
    // A command with shell syntax is left to the shell.
    SetPrinter("|cat > '" + dir.File("job.prn") + "'");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Print("kept"), DosError::None);
    EXPECT_EQ(dir.Read("job.prn"), "kept");
}

}  // namespace
