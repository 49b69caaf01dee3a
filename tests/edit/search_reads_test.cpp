// The search engine with each kernel and each way of reading a file's blocks (copied into the
// buffer, or viewed in place): what it finds on data made to defeat the quick filter, against a
// plain scan of every sector, compared cell by cell on the dump; a file cut short while it is
// searched; and the calls the fault hook sees, and what each of them failing does, alike
// whichever way the blocks come.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "edit/adversarial.h"
#include "edit/edit.h"
#include "sector/sector.h"
#include "edit/search_fixture.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

using harness::Script;
using harness::TempDir;
using namespace searchtest;

const std::vector<std::string> WAYS = {"copy", "map"};

// The file written out and dropped from the page cache, so that a search reads it from the disk.
void DropFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    (void)::fsync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Every kind of data made to defeat the filter, near misses of it of lengths 1 to 255 (a sample
// for each kernel and way), with a copy of the pattern planted in some sector or across two, and
// near misses of it around; every third file read from the disk rather than the page cache.
TEST(RunSearch, AgreesWithAPlainScanOnDataMadeToDefeatTheFilter)
{
    TempDir dir;
    const std::string text = adversarial::Text(8192, 3);
    const std::vector<adversarial::Data> kinds = adversarial::AdversarialData(160);
    int compared = 0;
    for (const std::string& kernel : SearchKernels()) {
        for (const std::string& way : WAYS) {
            std::mt19937 random(555);
            for (int round = 0; round < 70; ++round) {
                const adversarial::Data& kind = kinds[random() % kinds.size()];
                const size_t n = round < 10 ? 1 + static_cast<size_t>(round) : 1 + random() % 255;
                const auto patterns = adversarial::NearMisses(n, text);
                const auto& [what, pattern] = patterns[random() % patterns.size()];
                const bool ignoreCase = random() % 2 == 0;
                std::string image = kind.bytes;
                if (random() % 2 == 0) {   // a copy of it somewhere, maybe across a boundary
                    const size_t at = random() % (image.size() - n);
                    image.replace(at, n, pattern);
                }
                if (random() % 3 == 0) image.resize(image.size() - 1 - random() % 511);   // a short last sector
                const int start = static_cast<int>(random() % 40);
                SCOPED_TRACE(kernel + " " + way + " threads " + SearchThreads(round) + " round " + std::to_string(round) + ": " + kind.name + ", " + what +
                             ", length " + std::to_string(n) + (ignoreCase ? ", case ignored" : ""));
                harness::RunOptions options;
                options.env = {{"QUIBEX_SEARCH_KERNEL", kernel}, {"QUIBEX_SEARCH_READ", way},
                               {"QUIBEX_SEARCH_THREADS", SearchThreads(round)}};
                harness::ResetEditor({}, options);
                const std::string path = dir.Write("A.IMG", image);
                if (round % 3 == 2) DropFromPageCache(path);
                ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
                EXPECT_EQ(Disagreement(image, pattern, ignoreCase, start), "");
                platform::CloseFile(sector::target.file);
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 200);
}

// The way chosen as the search goes (QUIBEX_SEARCH_READ unset) over a file larger than what each
// way is timed on: both ways read parts of it, and the search agrees with a plain scan.
TEST(RunSearch, ChoosingTheWayAsItGoesAgreesWithAPlainScan)
{
    TempDir dir;
    std::string image(80 << 20, '\0');   // 80 MiB: both ways timed, then the faster one
    for (size_t i = 0; i < image.size(); i += 4096) image[i] = static_cast<char>(i / 4096);
    const std::string pattern = '\x01' + std::string(14, '\0') + '\xAB';
    for (const int64_t at : {int64_t{70} << 20, int64_t{17} << 20, int64_t{33} << 20}) {
        SCOPED_TRACE(at);
        std::string planted = image;
        planted.replace(static_cast<size_t>(at) + 100, pattern.size(), pattern);
        harness::ResetEditor({}, {});
        const std::string path = dir.Write("C.IMG", planted);
        ASSERT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
        EXPECT_EQ(Disagreement(planted, pattern, false, 0), "");
        EXPECT_EQ(shell::editor.currentSector, at / 512);
        platform::CloseFile(sector::target.file);
    }
}

// ---------------------------------------------------------------------------------------------
// A file cut short during a search: the fault hook's rule cuts it when the search reads a block.
// A view made before the cut then holds bytes the file no longer has: the search must end as the
// copying search ends, as a read of the shorter file leaves it.

std::string cutPath;
int cutAtRead = 0, readsSeen = 0;
int64_t cutTo = 0;

bool CutAtARead(platform::FaultOp op, const std::string& path, int&)
{
    if (op == platform::FaultOp::Read && path == cutPath && ++readsSeen == cutAtRead) (void)!::truncate(path.c_str(), cutTo);
    return false;
}

struct Ending {
    int64_t sector = -1, lastSector = -1;
    int bytes = -1;
    bool hit = false;
    int16_t index = -1;
    std::string buffer, status;
    bool operator==(const Ending&) const = default;
};

Ending SearchCutShort(const std::string& path, const std::string& way, const std::string& image, const std::string& pattern)
{
    harness::RunOptions options;
    options.env = {{"QUIBEX_SEARCH_READ", way}};
    harness::ResetEditor({}, options);
    harness::WriteAt(path, 0, image);
    (void)!::truncate(path.c_str(), static_cast<off_t>(image.size()));
    EXPECT_EQ(harness::OpenFileTarget(path), platform::DosError::None);
    cutPath = path;
    readsSeen = 0;
    platform::SetFaultRule(CutAtARead);
    edit::ResetSearchState();
    edit::search.searchPattern = pattern;
    edit::search.searchDisplay = "x";
    edit::RunSearch();
    platform::SetFaultRule(nullptr);
    Ending e;
    e.sector = shell::editor.currentSector;
    e.lastSector = sector::target.lastSector;
    e.bytes = shell::editor.bytesInSector;
    e.hit = shell::editor.highlightPending;
    e.index = e.hit ? edit::search.foundIndex : -1;
    e.buffer.assign(reinterpret_cast<const char*>(shell::editor.sectorBuffer.data()), 512);
    e.status = platform::headless::Capture().Text(2, 27, 28);
    platform::CloseFile(sector::target.file);
    return e;
}

// The blocks of the search from sector 0 are sectors 0-7, 8-23, 24-55, ... 504-1015 (its 7th
// read), 1016-2039: the cuts below fall inside the 7th block, after it was viewed.
TEST(ReadAhead, AFileCutShortDuringASearchEndsItAsAReadOfTheShorterFileWould)
{
    TempDir dir;
    const std::string path = dir.File("CUT.IMG");
    std::string image(4000 * 512, '\x11');
    image.replace(3000 * 512 + 7, 4, "FIND");   // in the part that is cut off
    image.replace(600 * 512 + 9, 4, "HERE");    // before the cuts
    const struct {
        const char* what;
        int atRead;                     // the read of the search that cuts the file (1: its first)
        int64_t to;
        std::string pattern;
        int64_t endSector;
        int bytes;
        bool hit;
    } cases[] = {
        {"inside the block: its lost pages fail their reads", 7, 1000 * 512 + 100, "FIND", 1000, 100, false},
        {"at a page boundary (the read past the end finds no byte)", 7, 1000 * 512, "FIND", 1000, 0, false},
        {"inside the block's last page: the lost bytes read as zeros in place", 7, 1015 * 512 + 100, "FIND", 1015, 100, false},
        {"those zeros are no hit", 7, 1015 * 512 + 100, std::string(300, '\0'), 1015, 100, false},
        {"a hit before the cut in the same block", 7, 1000 * 512 + 100, "HERE", 600, 512, true},
        {"a hit in the last whole sector", 7, 601 * 512, "HERE", 600, 512, true},
        {"cut before the block is viewed", 6, 1000 * 512 + 100, "FIND", 1000, 100, false},
        {"cut to nothing at the first block", 1, 0, "FIND", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cutAtRead = c.atRead;
        cutTo = c.to;
        const Ending copied = SearchCutShort(path, "copy", image, c.pattern);
        EXPECT_EQ(copied.sector, c.endSector);
        EXPECT_EQ(copied.bytes, c.bytes);
        EXPECT_EQ(copied.hit, c.hit);
        if (!c.hit) {
            EXPECT_EQ(copied.lastSector, c.endSector);
        }
        const Ending viewed = SearchCutShort(path, "map", image, c.pattern);
        EXPECT_TRUE(viewed == copied) << "viewed: sector " << viewed.sector << " of " << viewed.lastSector << ", "
                                      << viewed.bytes << " bytes, " << viewed.status;
    }
}

// Cut at random moments by another thread while the search runs (in a child, many times): the
// program never ends by the signal of a lost page, and the search ends on a sector that the file
// has or had, with the bytes a read of it gives.
TEST(ReadAhead, AFileCutShortAtAnyMomentNeverEndsTheProgram)
{
    TempDir dir;
    const std::string path = dir.File("RACE.IMG");
    auto out = harness::RunScenario(Script(), [&]() -> int {
        std::mt19937 random(8);
        const std::string image(16 << 20, 'r');
        for (int round = 0; round < 12; ++round) {
            harness::StartEditor();
            harness::WriteAt(path, 0, image);
            if (::truncate(path.c_str(), static_cast<off_t>(image.size())) != 0) return 10;
            setenv("QUIBEX_SEARCH_READ", round % 3 == 2 ? "copy" : "map", 1);
            if (harness::OpenFileTarget(path) != platform::DosError::None) return 11;
            edit::ResetSearchState();
            edit::search.searchPattern = "never";
            edit::search.searchDisplay = "x";
            const auto delay = std::chrono::microseconds(random() % 3000);
            const auto to = static_cast<off_t>(random() % image.size());
            std::thread cutter([&] {
                std::this_thread::sleep_for(delay);
                (void)!::truncate(path.c_str(), to);
            });
            edit::RunSearch();
            cutter.join();
            if (shell::editor.highlightPending) return 12;
            if (shell::editor.currentSector > static_cast<int64_t>(image.size() / 512)) return 13;
            const std::string held = harness::ReadAt(path, shell::editor.currentSector * 512, 512);
            if (held.size() < static_cast<size_t>(shell::editor.bytesInSector)) return 14;
            for (int i = 0; i < shell::editor.bytesInSector; ++i)
                if (shell::editor.sectorBuffer[static_cast<size_t>(i)] != 'r') return 15;
            platform::CloseFile(sector::target.file);
        }
        return 0;
    });
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exitCode, 0);
}

// ---------------------------------------------------------------------------------------------
// The fault hook: a search sees the same calls whether it views or copies (one for each block,
// at its first sector), and each of them failing ends the search alike. The child's exit code
// tells where the search ended (the sector, 100 more when it found the hit), 250 when the
// buffer holds something else, or the program's code when it ended itself (30: a failed read of
// the target file).

int SearchFailing(const std::string& path, const std::string& image, int64_t failIndex, bool list)
{
    harness::StartEditor();
    if (harness::OpenFileTarget(path) != platform::DosError::None) return 240;
    platform::SetCriticalVector([](const platform::CriticalErrorCall&) { return platform::CriticalAnswer::Fail; });
    if (failIndex >= 0) platform::FailCall(static_cast<uint64_t>(failIndex), EIO);
    else platform::TraceFaultCalls(list);
    edit::ResetSearchState();
    edit::search.searchPattern = "\xAA\x55\xAA";
    edit::search.searchDisplay = "x";
    edit::RunSearch();
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(shell::editor.currentSector) * 512;
    if (!std::equal(shell::editor.sectorBuffer.begin(), shell::editor.sectorBuffer.end(), at,
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
        return 250;
    return static_cast<int>(shell::editor.currentSector) + (shell::editor.highlightPending ? 100 : 0);
}

TEST(ReadAhead, EachReadOfASearchFailingEndsItAlikeWhetherItViewsOrCopies)
{
    TempDir dir;
    std::string image(90 * 512, '\x42');
    image.replace(80 * 512 + 5, 3, "\xAA\x55\xAA");
    const std::string path = dir.Write("F.IMG", image);
    std::vector<std::vector<std::pair<int, int64_t>>> seen;
    for (const std::string& way : WAYS) {
        harness::RunOptions options;
        options.env = {{"QUIBEX_SEARCH_READ", way}};
        harness::ResetEditor({}, options);
        EXPECT_EQ(SearchFailing(path, image, -1, true), 180);
        std::vector<std::pair<int, int64_t>> calls;
        for (const platform::FaultCall& c : platform::FaultCallsSeen()) calls.emplace_back(static_cast<int>(c.op), c.sector);
        seen.push_back(calls);
        platform::ClearFaults();
        platform::CloseFile(sector::target.file);
    }
    ASSERT_EQ(seen[0], seen[1]);
    ASSERT_GE(seen[0].size(), 3u);   // the blocks 0-7, 8-23, 24-55, 56-...
    for (size_t i = 0; i < seen[0].size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i) + " of sector " + std::to_string(seen[0][i].second));
        std::vector<int> codes;
        for (const std::string& way : WAYS) {
            harness::RunOptions options;
            options.env = {{"QUIBEX_SEARCH_READ", way}};
            const auto out = harness::RunScenario(Script(), [&] { return SearchFailing(path, image, static_cast<int64_t>(i), false); },
                                                  options);
            EXPECT_EQ(out.signal, 0);
            codes.push_back(out.exitCode);
        }
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_TRUE(codes[0] == 180 || codes[0] == 30) << codes[0];
    }
}

}  // namespace
