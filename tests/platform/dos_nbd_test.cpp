// Targets over the Network Block Device protocol, against real servers the tests start: nbdkit
// exports on a Unix socket and on 127.0.0.1, qemu-nbd, and virtual disk images that the target
// serves through a qemu-nbd of its own. What the disk holds is read back by other clients
// (nbdcopy, qemu-img convert) or from the file a server exports.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "harness/nbd.h"
#include "harness/editor.h"
#include "harness/require.h"
#include "harness/tmux.h"
#include "platform/dos_fixture.h"

namespace {

using dostest::AnswerCriticalErrors;
using dostest::criticalCalls;
using dostest::DosTest;
using harness::NbdServer;
using harness::NbdTransport;
using platform::CriticalAnswer;
using platform::DosError;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;
using platform::SeekOrigin;

constexpr uint16_t NOT_READY = 0x02, READ_FAULT = 0x0B;

std::string ReadAtHandle(FileHandle h, int64_t offset, uint32_t count, DosError* error = nullptr)
{
    int64_t position = 0;
    std::string bytes(count, '\0');
    uint32_t done = 0;
    DosError e = platform::SeekFile(h, offset, SeekOrigin::Start, position);
    if (e == DosError::None) e = platform::ReadFile(h, bytes.data(), count, done);
    if (error) *error = e;
    bytes.resize(done);
    return bytes;
}

DosError WriteAtHandle(FileHandle h, int64_t offset, const std::string& bytes, uint32_t* written = nullptr)
{
    int64_t position = 0;
    uint32_t done = 0;
    DosError e = platform::SeekFile(h, offset, SeekOrigin::Start, position);
    if (e == DosError::None) e = platform::WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    if (e == DosError::None) e = platform::CommitFile(h);
    if (written) *written = done;
    return e;
}

// A whole export as another client reads it.
std::string CopiedByNbdcopy(const std::string& uri, const harness::TempDir& dir)
{
    const std::string out = dir.File("copied.raw");
    std::filesystem::remove(out);
    if (!harness::RunTool({"nbdcopy", uri, out})) return "(nbdcopy failed)";
    return dir.Read("copied.raw");
}

// The qemu-nbd processes this test process has started, as /proc tells.
int OurQemuNbds()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = harness::ReadText(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(qemu-nbd)") == std::string::npos) continue;
        long parent = -1;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid() &&
            state != 'Z')
            ++count;
    }
    return count;
}

class Nbd : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        if (!harness::HaveNbdTools()) QUIBEX_SKIP_OR_FAIL("nbdkit, qemu-nbd, qemu-img or nbdcopy is not installed");
    }
    void TearDown() override
    {
        if (handle != NO_HANDLE) platform::CloseFile(handle);
        DosTest::TearDown();
    }
    FileHandle handle = NO_HANDLE;
};

// ---------------------------------------------------------------------------------------------
// An export: its size, its sectors, writes seen by a second client, the ends of the disk.

class NbdTransports : public Nbd, public ::testing::WithParamInterface<NbdTransport> {};

TEST_P(NbdTransports, AnExportReadsWritesAndKeepsItsSize)
{
    const std::string original = harness::Pattern(100 * 512 + 200);
    const std::string file = Make("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"file", file}, GetParam());
    ASSERT_TRUE(server.Running()) << server.Why();

    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::ReadWrite, handle), DosError::None);
    int64_t size = 0;
    ASSERT_EQ(platform::FileSize(handle, size), DosError::None);
    EXPECT_EQ(size, static_cast<int64_t>(original.size()));
    EXPECT_EQ(ReadAtHandle(handle, 5 * 512, 512), original.substr(5 * 512, 512));
    // A large read (many requests at once) is the export's bytes, all of them.
    EXPECT_EQ(harness::Difference(ReadAtHandle(handle, 0, 1 << 20), original), "");
    // The last, partial sector: what the disk holds and no more.
    EXPECT_EQ(ReadAtHandle(handle, 100 * 512, 512), original.substr(100 * 512));

    const std::string sector(512, '\xA5');
    ASSERT_EQ(WriteAtHandle(handle, 7 * 512, sector), DosError::None);
    std::string expected = original;
    expected.replace(7 * 512, 512, sector);
    EXPECT_EQ(harness::Difference(dir.Read("disk.img"), expected), "");
    EXPECT_EQ(harness::Difference(CopiedByNbdcopy(server.Uri(), dir), expected), "");

    // A disk does not grow: a write from its end on places nothing, one across it only its part.
    uint32_t written = 99;
    EXPECT_EQ(WriteAtHandle(handle, static_cast<int64_t>(original.size()), sector, &written), DosError::None);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(WriteAtHandle(handle, static_cast<int64_t>(original.size()) - 100, sector, &written), DosError::None);
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(platform::SetEndOfFile(handle), DosError::None);
    EXPECT_EQ(std::filesystem::file_size(file), original.size());
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, NbdTransports, ::testing::Values(NbdTransport::Unix, NbdTransport::Tcp),
                         [](const auto& p) { return p.param == NbdTransport::Unix ? "Unix" : "Tcp"; });

TEST_F(Nbd, AReadOnlyExportIsRefusedForWritingAndOpensForReading)
{
    NbdServer server = NbdServer::Nbdkit({"--readonly", "memory", "1M"});
    ASSERT_TRUE(server.Running()) << server.Why();
    EXPECT_EQ(platform::OpenTarget(server.Uri(), OpenMode::ReadWrite, handle), DosError::AccessDenied);
    EXPECT_EQ(handle, NO_HANDLE);
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::Read, handle), DosError::None);
    EXPECT_EQ(ReadAtHandle(handle, 512, 512), std::string(512, '\0'));
    uint32_t done = 0;
    EXPECT_EQ(platform::WriteFile(handle, "x", 1, done), DosError::AccessDenied);
}

TEST_F(Nbd, NoServerOrNoExportIsFileNotFound)
{
    FileHandle h = NO_HANDLE;
    EXPECT_EQ(platform::OpenTarget("nbd+unix:///?socket=" + dir.File("nobody"), OpenMode::ReadWrite, h),
              DosError::FileNotFound);
    // qemu-nbd serves one export, by its name only.
    const std::string raw = Make("raw.img", harness::Pattern(65536));
    NbdServer server = NbdServer::QemuNbd(raw, "raw");
    ASSERT_TRUE(server.Running()) << server.Why();
    EXPECT_EQ(platform::OpenTarget(server.Uri("other"), OpenMode::ReadWrite, h), DosError::FileNotFound);
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::ReadWrite, handle), DosError::None);
    EXPECT_EQ(ReadAtHandle(handle, 512, 512), harness::Pattern(65536).substr(512, 512));
}

// The TLS forms: a server that requires TLS takes the nbds URI with its key, and refuses the
// plain one.
TEST_F(Nbd, AServerRequiringTlsTakesTheNbdsUriWithItsKey)
{
    const std::string keys = Make("keys.psk", "alice:000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
    ::chmod(keys.c_str(), 0600);
    const std::string original = harness::Pattern(8 * 512);
    const std::string file = Make("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"--tls=require", "--tls-psk=" + keys, "file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    const std::string socket = server.Directory() + "/sock";
    FileHandle plain = NO_HANDLE;
    EXPECT_EQ(platform::OpenTarget("nbd+unix:///?socket=" + socket, OpenMode::ReadWrite, plain), DosError::FileNotFound);
    const std::string uri = "nbds+unix://alice@/?socket=" + socket + "&tls-psk-file=" + keys;
    ASSERT_EQ(platform::OpenTarget(uri, OpenMode::ReadWrite, handle), DosError::None);
    EXPECT_EQ(ReadAtHandle(handle, 3 * 512, 512), original.substr(3 * 512, 512));
    const std::string sector(512, 'T');
    ASSERT_EQ(WriteAtHandle(handle, 2 * 512, sector), DosError::None);
    EXPECT_EQ(dir.Read("disk.img").substr(2 * 512, 512), sector);
}

TEST_F(Nbd, UrisAreTargetsNeverPatterns)
{
    for (const char* name : {"nbd://host/disk", "NBD://HOST:10809/", "nbd+unix:///?socket=/s", "nbds://h/e",
                             "nbds+unix:///e?socket=/s", "nbd+vsock:///"})
        EXPECT_TRUE(platform::IsNetworkDiskName(name)) << name;
    for (const char* name : {"nbd:", "a:", "nbd.img", "/tmp/nbd://x", "*.img"})
        EXPECT_FALSE(platform::IsNetworkDiskName(name)) << name;
}

// ---------------------------------------------------------------------------------------------
// Hardware-class errors: a bad sector of the server, a server that goes away and comes back.

NbdServer* serverToRestart = nullptr;
std::string errorFileToRemove;

CriticalAnswer RestartThenRetry(const platform::CriticalErrorCall& call)
{
    dostest::CriticalSeen seen;
    seen.ah = call.ah;
    seen.di = call.di;
    criticalCalls.push_back(seen);
    if (serverToRestart && !serverToRestart->Restart()) return CriticalAnswer::Fail;
    if (!errorFileToRemove.empty()) std::filesystem::remove(errorFileToRemove);
    return CriticalAnswer::Retry;
}

TEST_F(Nbd, AServerThatGoesAwayIsADriveNotReadyAndRetryConnectsAgain)
{
    const std::string original = harness::Pattern(64 * 512);
    const std::string file = Make("disk.img", original);
    NbdServer server = NbdServer::Nbdkit({"file", file});
    ASSERT_TRUE(server.Running()) << server.Why();
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::ReadWrite, handle), DosError::None);
    ASSERT_EQ(ReadAtHandle(handle, 0, 512), original.substr(0, 512));

    server.Kill();
    AnswerCriticalErrors({CriticalAnswer::Fail});
    DosError e = DosError::None;
    EXPECT_EQ(ReadAtHandle(handle, 3 * 512, 512, &e), "");
    EXPECT_NE(e, DosError::None);
    ASSERT_FALSE(criticalCalls.empty());
    EXPECT_EQ(criticalCalls[0].di & 0xFF, NOT_READY);

    // Retry, once the server is back: the read and then a write go through.
    criticalCalls.clear();
    serverToRestart = &server;
    platform::SetCriticalVector(RestartThenRetry);
    EXPECT_EQ(ReadAtHandle(handle, 3 * 512, 512, &e), original.substr(3 * 512, 512));
    serverToRestart = nullptr;
    EXPECT_EQ(e, DosError::None);
    EXPECT_EQ(criticalCalls.size(), 1u);
    server.Kill();
    ASSERT_TRUE(server.Restart());
    criticalCalls.clear();
    AnswerCriticalErrors({CriticalAnswer::Retry});
    const std::string sector(512, 'W');
    EXPECT_EQ(WriteAtHandle(handle, 9 * 512, sector), DosError::None);
    EXPECT_EQ(dir.Read("disk.img").substr(9 * 512, 512), sector);
}

TEST_F(Nbd, AReadTheServerFailsIsAReadFaultUntilItSucceeds)
{
    const std::string errorFile = dir.File("inject");
    dir.Write("inject", "");
    NbdServer server = NbdServer::Nbdkit({"--filter=error", "pattern", "1M", "error-pread-rate=100%",
                                          "error-pread-file=" + errorFile});
    ASSERT_TRUE(server.Running()) << server.Why();
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::Read, handle), DosError::None);   // (a read-only plugin)
    AnswerCriticalErrors({CriticalAnswer::Fail});
    DosError e = DosError::None;
    ReadAtHandle(handle, 512, 512, &e);
    EXPECT_NE(e, DosError::None);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].di & 0xFF, READ_FAULT);

    // The pattern plugin: each 8-byte word holds its own offset, big-endian.
    criticalCalls.clear();
    errorFileToRemove = errorFile;
    platform::SetCriticalVector(RestartThenRetry);
    const std::string bytes = ReadAtHandle(handle, 512, 8, &e);
    errorFileToRemove.clear();
    EXPECT_EQ(e, DosError::None);
    EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\x02\x00", 8));
    EXPECT_EQ(criticalCalls.size(), 1u);
}

// A long run of large reads is read ahead on other connections (where the server keeps them
// coherent, multi-conn; else read directly, several requests at once): what it shows is always
// what the disk holds now, also after a write into what was read ahead, and a unit the server
// fails is read again directly, through the critical-error routine.
class NbdReadAhead : public Nbd, public ::testing::WithParamInterface<bool> {};

TEST_P(NbdReadAhead, ALongRunNeverShowsWhatAWriteReplacedAndMeetsErrorsAsAReadDoes)
{
    std::string original = harness::Pattern(size_t{16} << 20);
    for (size_t s = 0; s < original.size() / 512; s += 97) original.replace(s * 512, 8, "SECTOR" + std::to_string(s % 10) + ".");
    const std::string file = Make("disk.img", original);
    const std::string errorFile = dir.File("inject");
    std::vector<std::string> args = {"--filter=error", "file", file, "error-pread-rate=100%",
                                     "error-pread-file=" + errorFile};
    if (!GetParam()) {
        args.insert(args.begin(), "--filter=multi-conn");
        args.emplace_back("multi-conn-mode=disable");
    }
    NbdServer server = NbdServer::Nbdkit(args);
    ASSERT_TRUE(server.Running()) << server.Why();
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::ReadWrite, handle), DosError::None);
    constexpr uint32_t BLOCK = 256 * 1024;
    std::string expected = original;
    for (int64_t at = 0; at < static_cast<int64_t>(original.size()); at += BLOCK) {
        // Now and then a sector a little way ahead is written, while the run goes on reading.
        if (at % (int64_t{3} << 20) == 0) {
            const std::string sector(512, static_cast<char>('a' + at / BLOCK % 26));
            const int64_t ahead = at + 2 * BLOCK + 512;
            if (ahead + 512 <= static_cast<int64_t>(original.size())) {
                ASSERT_EQ(WriteAtHandle(handle, ahead, sector), DosError::None);
                expected.replace(static_cast<size_t>(ahead), 512, sector);
                int64_t position = 0;
                ASSERT_EQ(platform::SeekFile(handle, at, SeekOrigin::Start, position), DosError::None);
            }
        }
        std::string block(BLOCK, '\0');
        uint32_t done = 0;
        ASSERT_EQ(platform::ReadFile(handle, block.data(), BLOCK, done), DosError::None) << at;
        ASSERT_EQ(done, BLOCK);
        ASSERT_EQ(harness::Difference(block, expected.substr(static_cast<size_t>(at), BLOCK)), "") << "at " << at;
    }
    EXPECT_EQ(harness::Difference(dir.Read("disk.img"), expected), "");

    // The server fails every read: a run of large reads comes to the critical-error routine.
    AnswerCriticalErrors({CriticalAnswer::Fail});
    dir.Write("inject", "");
    DosError e = DosError::None;
    EXPECT_EQ(ReadAtHandle(handle, 4 << 20, BLOCK, &e), "");
    EXPECT_NE(e, DosError::None);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0].di & 0xFF, READ_FAULT);
    std::filesystem::remove(errorFile);
    EXPECT_EQ(harness::Difference(ReadAtHandle(handle, 4 << 20, BLOCK, &e), expected.substr(4 << 20, BLOCK)), "");
    EXPECT_EQ(ReadAtHandle(handle, (4 << 20) + BLOCK, BLOCK, &e), expected.substr((4 << 20) + BLOCK, BLOCK));
}

INSTANTIATE_TEST_SUITE_P(MultiConn, NbdReadAhead, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Coherent" : "OneConnection"; });

// ---------------------------------------------------------------------------------------------
// Virtual disk images: the disk, not the container; the container on request; the server ends.

class NbdImages : public Nbd, public ::testing::WithParamInterface<const char*> {};

TEST_P(NbdImages, AnImageShowsItsVirtualDiskAndTakesWrites)
{
    const std::string format = GetParam();
    const std::string raw = Make("source.raw", harness::Pattern(1 << 20));
    const std::string image = dir.File("disk." + format);
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "raw", "-O", format, raw, image}));

    ASSERT_EQ(OurQemuNbds(), 0);
    ASSERT_EQ(platform::OpenTarget(image, OpenMode::ReadWrite, handle), DosError::None);
    EXPECT_EQ(OurQemuNbds(), 1);   // the image's own server
    int64_t size = 0;
    ASSERT_EQ(platform::FileSize(handle, size), DosError::None);
    EXPECT_EQ(size, 1 << 20);
    EXPECT_EQ(harness::Difference(ReadAtHandle(handle, 0, 1 << 20), harness::Pattern(1 << 20)), "");
    const std::string sector(512, '\x5A');
    ASSERT_EQ(WriteAtHandle(handle, 33 * 512, sector), DosError::None);
    ASSERT_EQ(platform::CloseFile(handle), DosError::None);
    handle = NO_HANDLE;
    EXPECT_EQ(OurQemuNbds(), 0);   // ended with the target

    // Closed, the image is free again: qemu-img reads it whole, with the sector written.
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", format, "-O", "raw", image, dir.File("back.raw")}));
    std::string expected = harness::Pattern(1 << 20);
    expected.replace(33 * 512, 512, sector);
    EXPECT_EQ(harness::Difference(dir.Read("back.raw"), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, NbdImages, ::testing::Values("qcow2", "vmdk", "vhdx", "vdi"));

TEST_F(Nbd, AQcow2ImageWrittenThroughQemuNbdEqualsItsRawExport)
{
    const std::string image = dir.File("disk.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "create", "-f", "qcow2", image, "4M"}));
    std::string data = harness::Pattern(3 << 20);
    data.replace(1000, 6, "QUIBEX");
    const std::string source = Make("data.raw", data);
    {
        NbdServer writer = NbdServer::QemuNbd(image, "qcow2");
        ASSERT_TRUE(writer.Running()) << writer.Why();
        ASSERT_TRUE(harness::RunTool({"nbdcopy", source, writer.Uri()}));
    }
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "qcow2", "-O", "raw", image, dir.File("disk.raw")}));
    const std::string disk = dir.Read("disk.raw");
    ASSERT_EQ(disk.size(), size_t{4} << 20);

    ASSERT_EQ(platform::OpenTarget(image, OpenMode::Read, handle), DosError::None);
    EXPECT_EQ(harness::Difference(ReadAtHandle(handle, 0, 4 << 20), disk), "");
    platform::CloseFile(handle);
    handle = NO_HANDLE;

    // The same image served by qemu-nbd and named by its URI: the same sectors.
    NbdServer server = NbdServer::QemuNbd(image, "qcow2", true);
    ASSERT_TRUE(server.Running()) << server.Why();
    ASSERT_EQ(platform::OpenTarget(server.Uri(), OpenMode::Read, handle), DosError::None);
    EXPECT_EQ(harness::Difference(ReadAtHandle(handle, 0, 4 << 20), disk), "");
}

TEST_F(Nbd, TheRawSwitchAndOrdinaryFilesOpenTheFilesBytes)
{
    const std::string image = dir.File("disk.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "create", "-f", "qcow2", image, "1M"}));
    platform::OpenImagesRaw(true);
    ASSERT_EQ(platform::OpenTarget(image, OpenMode::ReadWrite, handle), DosError::None);
    int64_t size = 0;
    ASSERT_EQ(platform::FileSize(handle, size), DosError::None);
    EXPECT_EQ(size, static_cast<int64_t>(std::filesystem::file_size(image)));
    EXPECT_EQ(ReadAtHandle(handle, 0, 4), "QFI\xFB");
    platform::CloseFile(handle);
    handle = NO_HANDLE;
    platform::OpenImagesRaw(false);

    // Bytes that only begin like an image, and an image opened as a plain file, stay files.
    const std::string lookalike = Make("qfi.bin", std::string("QFI\xFB\0\0\0\x09", 8) + std::string(504, 'x'));
    ASSERT_EQ(platform::OpenTarget(lookalike, OpenMode::ReadWrite, handle), DosError::None);
    EXPECT_EQ(ReadAtHandle(handle, 0, 8), std::string("QFI\xFB\0\0\0\x09", 8));
    FileHandle plain = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(image, OpenMode::Read, plain), DosError::None);
    EXPECT_EQ(ReadAtHandle(plain, 0, 4), "QFI\xFB");
    platform::CloseFile(plain);
}

// ---------------------------------------------------------------------------------------------
// Identity for the write journal: the export's name and size, whatever address reached it; an
// image is its file.

TEST_F(Nbd, AnExportsIdentityIsItsNameAndSizeAndAnImagesIsItsFile)
{
    NbdServer unixServer = NbdServer::Nbdkit({"memory", "1M"});
    NbdServer tcpServer = NbdServer::Nbdkit({"memory", "1M"}, NbdTransport::Tcp);
    NbdServer larger = NbdServer::Nbdkit({"memory", "2M"});
    ASSERT_TRUE(unixServer.Running() && tcpServer.Running() && larger.Running());
    auto identity = [](const std::string& name) {
        FileHandle h = NO_HANDLE;
        platform::FileIdentity id;
        EXPECT_EQ(platform::OpenTarget(name, OpenMode::Read, h), DosError::None) << name;
        EXPECT_EQ(platform::HandleIdentity(h, id), DosError::None);
        platform::CloseFile(h);
        return id;
    };
    const platform::FileIdentity a = identity(unixServer.Uri("disk"));
    EXPECT_EQ(identity(unixServer.Uri("disk")), a);
    EXPECT_EQ(identity(tcpServer.Uri("disk")), a);
    EXPECT_NE(identity(unixServer.Uri("other")), a);
    EXPECT_NE(identity(larger.Uri("disk")), a);

    const std::string image = dir.File("disk.qcow2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "create", "-f", "qcow2", image, "1M"}));
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(identity(image), (platform::FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));
}

}  // namespace
