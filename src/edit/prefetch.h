// Blocks of a file read and searched ahead of the search, on reader threads (edit/prefetch.cpp):
// the search takes them one after the other, in the file's order, each with its first hit found.
//
//   the file:   | block 0 | block 1 | block 2 |  hole ...  | block 3 | ...
//   readers:        r1        r2        r3     (not read)     r1
//   the search: takes block 0, then 1, ... ; a block a reader could not read is read by the
//               search itself, sector by sector, the ordinary way
//
// A block's sectors start at the search's start sector and grow as the search's own blocks do (8
// sectors, then twice as many each block up to 1024), so the status line shows the same sectors.
// Only a block with a hit keeps its bytes for the search (from a small pool of buffers); of the
// others the search needs none (the sector it stops on it reads itself). So the readers run far
// ahead with little memory. On a file whose pattern cannot match zeros, the ranges that the host
// reports as holes are blocks of their own that nobody reads: no hit can lie there. The readers
// only read (quietly: no fault hook, no critical-error routine); everything that asks stays with
// the search.
//
// QUIBEX_SEARCH_THREADS=N sets how many readers: 1 reads and searches the blocks on the search's
// own thread; unset, one per processor up to MAX_READERS.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "edit/match.h"
#include "platform/platform.h"
#include "sector/sector.h"

namespace edit {

struct PrefetchSetup {
    std::string pattern;
    bool ignoreCase = false;
    SearchKernel kernel = SearchKernel::Plain;
    int readers = 1;                    // 1: on the search's thread
    bool viewing = false;               // blocks seen in place rather than read
    int64_t first = 0;                  // the first block's first sector
    int64_t lastWhole = -1;             // no block goes past this sector
};

struct PrefetchedBlock {
    enum class Kind : uint8_t { Data, Hole, Failed, NotYet };
    Kind kind = Kind::NotYet;
    int64_t first = 0;
    int64_t count = 0;                  // sectors; Data: those read (fewer at the file's end)
    int64_t planned = 0;                // sectors the block was to hold: the next one starts after
    const uint8_t* bytes = nullptr;     // Data: count x 512 bytes, or null when the block has no hit
    int64_t hit = -1;                   // Data: the first hit from the block's start, -1 none
};

// Whether the pattern matches a run of zero bytes: then holes, which read as zeros, are searched.
bool PatternMatchesZeros(const std::string& pattern);

// The readers for this host: QUIBEX_SEARCH_THREADS, else one per processor up to MAX_READERS.
int SearchReaders();

class Prefetcher {
public:
    static constexpr int MAX_READERS = 12;
    static constexpr int32_t MAX_SECTORS = 1024;
    static constexpr int BLOCKS_AHEAD = 512;   // blocks the readers may be ahead of the search
    // A reader reads and searches a block in pieces of this many sectors, small enough that the
    // copy it reads into stays in the processor's cache; only a block with a hit is read whole.
    static constexpr int32_t PIECE_SECTORS = 256;

    // The reader outlives the prefetcher.
    Prefetcher(const PrefetchSetup& setup, const platform::ParallelReader& reader);
    ~Prefetcher();
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // The sector where the next block starts (past lastWhole: none follows).
    int64_t NextStart() const { return nextStart_; }
    // The next block, which starts at NextStart(); the block taken before is given back (its bytes
    // are void then). While it is not ready yet, stillWait is asked now and then: false returns it
    // as NotYet, to be taken later.
    PrefetchedBlock Take(bool (*stillWait)());

private:
    struct Buffer;
    struct Entry {
        enum class State : uint8_t { Free, Planned, Ready };
        // Free -> Planned (a reader, under lock_) -> Ready (that reader, after filling it) ->
        // Free (the search, once it has taken the entry and is done with it). The fields below
        // belong to whoever moved the state last: Ready hands them to the search.
        std::atomic<State> state{State::Free};
        int64_t index = -1;             // the block it holds
        PrefetchedBlock block;
        Buffer* buffer = nullptr;       // a block with a hit keeps its bytes here
    };
    bool PlanNext(Entry& entry);        // under lock_
    void Fill(Entry& entry, Matcher& matcher, Buffer*& mine, sector::SectorBlock& piece, platform::FileView& view);
    void Work();
    void WakeTaker();
    Entry& EntryOf(int64_t index) { return entries_[static_cast<size_t>(index % entryCount_)]; }

    PrefetchSetup setup_;
    const platform::ParallelReader& reader_;
    bool holes_ = false;                // holes are skipped
    std::unique_ptr<Entry[]> entries_;
    int64_t entryCount_ = 1;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<Buffer*> spare_;        // buffers no reader and no entry holds
    std::vector<std::thread> threads_;
    Matcher matcher_;                   // the search thread's, with one reader
    Buffer* own_ = nullptr;             // ... and its buffer
    platform::FileView ownView_;
    sector::SectorBlock ownPiece_{PIECE_SECTORS};
    // Planning: a reader takes lock_ only to plan its next block. It waits on free_ only when the
    // ring is full or no buffer is spare; the search wakes it then.
    std::mutex lock_;
    std::condition_variable free_;
    std::atomic<int> readersWaiting_{0};
    bool stopping_ = false;             // (under lock_)
    std::atomic<int64_t> planned_{0};   // blocks planned
    std::atomic<bool> allPlanned_{false};
    int64_t planAt_ = 0;                // the sector the next planned block starts at
    int32_t grow_ = 8;                  // the next data block's size
    int64_t dataFrom_ = -1, dataTo_ = -1;   // the known range of data (bytes)
    // Taking: the search waits on ready_ only when its next block is not ready; a reader that
    // makes one ready wakes it then.
    std::mutex readyLock_;
    std::condition_variable ready_;
    std::atomic<bool> takerWaiting_{false};
    int64_t taken_ = 0;                 // blocks taken by the search (the search's own)
    int64_t nextStart_ = 0;
};

}  // namespace edit
