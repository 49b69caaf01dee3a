// The search through a sparse file: the holes the host reports are not read when the pattern
// cannot match zeros (the bytes the process reads stay near the file's data), a pattern of zeros
// is found at the first place it fits (in a hole as anywhere), and what the search ends on is what
// a plain scan of the whole file finds, with one reader, two and many.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/nbd.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "sector/sector.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

using harness::TempDir;
using namespace searchtest;

// The bytes this process has read so far (read, pread and the like, every thread).
int64_t BytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}


// The bytes nbdkit's log filter has logged as read so far: its lines
// "connection=1 Read id=7 offset=0x200 count=0x80000 ...".
int64_t BytesTheServerRead(const std::string& log)
{
    std::ifstream in(log);
    int64_t total = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t read = line.find(" Read id=");
        const size_t count = line.find(" count=0x", read == std::string::npos ? 0 : read);
        if (read != std::string::npos && count != std::string::npos)
            total += std::stoll(line.substr(count + 9), nullptr, 16);
    }
    return total;
}

constexpr int64_t MIB = 1 << 20;

// A file of 64 MiB (or more) and a few bytes (a short last sector) of three pieces of data, 'A's
// and 'B's, and holes between them and at its end.
struct SparseImage {
    std::string image;
    std::string path;
    int64_t data = 0;                   // bytes of data written

    SparseImage(const TempDir& dir, const std::string& name, int64_t mib = 64)
    {
        const int64_t size = mib * MIB + 100;
        image.assign(static_cast<size_t>(size), '\0');
        path = dir.File(name);
        harness::MakeSparseFile(path, size);
        for (const int64_t at : {int64_t{0}, 20 * MIB + 4096, 41 * MIB}) Put(at, std::string(64 * 1024, at == 0 ? 'A' : 'B'));
    }
    void Put(int64_t at, const std::string& bytes)
    {
        harness::WriteAt(path, at, bytes);
        image.replace(static_cast<size_t>(at), bytes.size(), bytes);
        data += static_cast<int64_t>(bytes.size());
    }
};

TEST(SearchThroughHoles, HolesAreNotReadAndTheSearchEndsAsAPlainScanWould)
{
    TempDir dir;
    SparseImage sparse(dir, "SPARSE.IMG");
    sparse.Put(41 * MIB + 3000, "Quibex");   // in the last piece of data
    sparse.Put(20 * MIB + 4096 + 64 * 1024 - 3, "Qu");   // at the very end of the second piece
    const struct {
        const char* what;
        std::string pattern;
        bool ignoreCase;
        int start;
        bool readsHoles;                // a pattern of zeros is found in the first hole
    } cases[] = {
        {"a hit past two holes", "Quibex", false, 0, false},
        {"case ignored", "QUIBEX", true, 0, false},
        {"no hit: to the end, through the last hole", "Quibez", false, 0, false},
        {"from inside a hole", "Quibex", false, 30 * 2048, false},
        {"a hit at the end of data before a hole", "BQu", false, 1, false},
        {"zeros: the first place they fit", std::string(3, '\0'), false, 0, true},
        {"zeros from inside a hole", std::string(512, '\0'), false, 50 * 2048, true},
        {"a pattern too long for a sector", std::string(513, 'Q'), false, 0, false},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + SearchThreads(round));
            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_THREADS", SearchThreads(round)}};
            harness::ResetEditor({}, options);
            ASSERT_EQ(harness::OpenFileTarget(sparse.path), platform::DosError::None);
            const int64_t before = BytesReadByThisProcess();
            EXPECT_EQ(Disagreement(sparse.image, c.pattern, c.ignoreCase, c.start), "");
            const int64_t read = BytesReadByThisProcess() - before;
            if (!c.readsHoles) {
                EXPECT_LT(read, sparse.data + MIB) << "bytes read";
            }
            platform::CloseFile(sector::target.file);
        }
    }
}

// The same file, of 512 MiB, served over the network (nbdkit's file plugin, which tells the
// extents that read as zeros from the file's holes): the search asks the server and reads no
// zeros but what it reads ahead of a piece of data (the server's log counts what it read), and
// ends as a plain scan of the disk does.
TEST(SearchThroughHoles, ADiskOverTheNetworkHasItsZerosSkippedAsTheServerTellsThem)
{
    QUIBEX_REQUIRE_OR_SKIP(harness::HaveNbdTools(), "nbdkit, qemu-nbd, qemu-img or nbdcopy is not installed");
    TempDir dir;
    SparseImage sparse(dir, "SPARSE.IMG", 512);
    sparse.Put(41 * MIB + 3000, "Quibex");
    const std::string log = dir.File("requests.log");
    const harness::NbdServer server = harness::NbdServer::Nbdkit({"--filter=log", "file", sparse.path, "logfile=" + log});
    ASSERT_TRUE(server.Running()) << server.Why();
    const struct {
        const char* what;
        std::string pattern;
        int start;
        bool readsZeros;
    } cases[] = {
        {"a hit past two holes", "Quibex", 0, false},
        {"no hit: to the end", "Quibez", 0, false},
        {"from inside a hole", "Quibex", 30 * 2048, false},
        {"zeros: the first place they fit", std::string(3, '\0'), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::ResetEditor({}, {});
        sector::target.isDrive = false;
        shell::editor.targetName = server.Uri();
        ASSERT_EQ(platform::OpenTarget(server.Uri(), platform::OpenMode::Read, sector::target.file), platform::DosError::None);
        view::ComputeLastSector();
        view::ReadCurrentSector();
        const int64_t before = BytesTheServerRead(log);
        EXPECT_EQ(Disagreement(sparse.image, c.pattern, false, c.start), "");
        const int64_t read = BytesTheServerRead(log) - before;
        if (!c.readsZeros) {
            EXPECT_LT(read, 64 * MIB) << "bytes read, of a disk of 512 MiB";
        }
        platform::CloseFile(sector::target.file);
    }

    // The same disk as a qcow2 image, which the program serves through a qemu-nbd of its own
    // (whose block status tells the clusters never written as zeros): the same ends.
    const std::string qcow2 = dir.File("SPARSE.QCOW2");
    ASSERT_TRUE(harness::RunTool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", sparse.path, qcow2}));
    sparse.image.resize((sparse.image.size() + 511) / 512 * 512, '\0');   // the virtual disk: whole sectors
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", qcow2");
        harness::ResetEditor({}, {});
        sector::target.isDrive = false;
        shell::editor.targetName = qcow2;
        ASSERT_EQ(platform::OpenTarget(qcow2, platform::OpenMode::Read, sector::target.file), platform::DosError::None);
        view::ComputeLastSector();
        view::ReadCurrentSector();
        EXPECT_EQ(Disagreement(sparse.image, c.pattern, false, c.start), "");
        platform::CloseFile(sector::target.file);
    }
}

}  // namespace
