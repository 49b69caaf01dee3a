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


constexpr int64_t MIB = 1 << 20;

// A 64 MiB file (and a few bytes: a short last sector) of three pieces of data, 'A's and 'B's,
// and holes between them and at its end.
struct SparseImage {
    std::string image;
    std::string path;
    int64_t data = 0;                   // bytes of data written

    SparseImage(const TempDir& dir, const std::string& name)
    {
        const int64_t size = 64 * MIB + 100;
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

}  // namespace
