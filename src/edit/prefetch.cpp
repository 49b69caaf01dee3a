// The search's readers (edit/prefetch.h): blocks planned in the file's order, read and searched
// by whichever reader is free, handed to the search in order. A ring of slots bounds the memory:
// a reader plans the next block only when its slot has been given back.
//
//   slots:   [ block 8 | block 9 | block 2 | block 3 | ... ]   block n goes to slot n mod size
//                 ^ being read         ^ taken by the search (given back at the next Take)
#include "edit/prefetch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"

namespace edit {

namespace {

using shell::SECTOR_SIZE;

constexpr int MOST_READERS = 64;        // what QUIBEX_SEARCH_THREADS may ask for
constexpr int64_t LONGEST_HOLE = int64_t{1} << 30;   // sectors of a hole block
constexpr auto KEY_LOOK = std::chrono::milliseconds(200);   // while a block keeps the search waiting
constexpr int SPARE_BUFFERS = 4;        // for blocks with a hit that wait for the search

int64_t SectorsUpTo(int64_t byte) { return byte / SECTOR_SIZE + (byte % SECTOR_SIZE != 0 ? 1 : 0); }

}  // namespace

// The memory of a block with a hit, made the first time one needs it.
struct Prefetcher::Buffer {
    std::unique_ptr<sector::SectorBlock> block;
    uint8_t* Bytes()
    {
        if (!block) block = std::make_unique<sector::SectorBlock>(MAX_SECTORS);
        return block->Bytes();
    }
};

bool PatternMatchesZeros(const std::string& pattern)
{
    return !pattern.empty() && pattern.size() <= static_cast<size_t>(SECTOR_SIZE) &&
           std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '\0'; });
}

int SearchReaders()
{
    const std::string asked = platform::GetEnvironment("QUIBEX_SEARCH_THREADS");
    if (!asked.empty()) {
        int n = 0;
        for (const char c : asked) {
            if (c < '0' || c > '9') return 1;
            n = std::min(n * 10 + (c - '0'), MOST_READERS);
        }
        return std::max(n, 1);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(processors, 1, Prefetcher::MAX_READERS));
}

Prefetcher::Prefetcher(const PrefetchSetup& setup, const platform::ParallelReader& reader)
    : setup_(setup), reader_(reader), holes_(!PatternMatchesZeros(setup.pattern)),
      matcher_(setup.pattern, setup.ignoreCase, setup.kernel)
{
    setup_.readers = std::clamp(setup_.readers, 1, MOST_READERS);
    planAt_ = nextStart_ = setup_.first;
    const bool threaded = setup_.readers > 1;
    entryCount_ = threaded ? BLOCKS_AHEAD : 1;
    entries_ = std::make_unique<Entry[]>(static_cast<size_t>(entryCount_));
    allPlanned_ = planAt_ > setup_.lastWhole;
    // A buffer for each reader and a few for blocks with a hit that wait for the search.
    const int buffers = threaded ? setup_.readers + SPARE_BUFFERS : 1;
    for (int i = 0; i < buffers; ++i) {
        buffers_.push_back(std::make_unique<Buffer>());
        spare_.push_back(buffers_.back().get());
    }
    if (!threaded) {
        own_ = spare_.back();
        spare_.clear();
        return;
    }
    for (int i = 0; i < setup_.readers; ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {   // the host makes no more threads: those made read
            break;
        }
    }
    if (threads_.empty()) {   // none at all: the search's own thread reads
        own_ = spare_.back();
        spare_.clear();
    }
}

Prefetcher::~Prefetcher()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    free_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool Prefetcher::PlanNext(Entry& entry)
{
    if (planAt_ > setup_.lastWhole) return false;
    PrefetchedBlock& b = entry.block;
    b = PrefetchedBlock{};
    b.first = planAt_;
    int64_t room = setup_.lastWhole - planAt_ + 1;
    if (holes_) {
        const int64_t at = planAt_ * SECTOR_SIZE;
        if (at >= dataTo_ && !platform::NextData(reader_, at, dataFrom_, dataTo_)) holes_ = false;
        if (holes_ && dataFrom_ > at && dataFrom_ / SECTOR_SIZE > planAt_) {   // whole sectors of a hole
            b.kind = PrefetchedBlock::Kind::Hole;
            b.count = b.planned = std::min({dataFrom_ / SECTOR_SIZE - planAt_, room, LONGEST_HOLE});
        } else if (holes_) {
            room = std::min(room, SectorsUpTo(dataTo_) - planAt_);
        }
    }
    if (b.kind != PrefetchedBlock::Kind::Hole) {
        b.kind = PrefetchedBlock::Kind::Data;
        b.planned = std::min<int64_t>(grow_, room);
        grow_ = std::min(grow_ * 2, MAX_SECTORS);
    }
    planAt_ += b.planned;
    entry.index = planned_.load(std::memory_order_relaxed);
    entry.state.store(Entry::State::Planned, std::memory_order_relaxed);
    entry.buffer = nullptr;
    planned_.store(entry.index + 1);
    if (planAt_ > setup_.lastWhole) allPlanned_ = true;   // (after planned_: the search reads them so)
    return true;
}

// Reads (or views) the entry's block and finds its first hit. A block with a hit is read whole
// into `mine`, which it keeps (mine is then null); the others leave no bytes.
void Prefetcher::Fill(Entry& entry, Matcher& matcher, Buffer*& mine, sector::SectorBlock& piece,
                      platform::FileView& view)
{
    PrefetchedBlock& b = entry.block;
    if (b.kind != PrefetchedBlock::Kind::Data) return;
    const int64_t offset = b.first * SECTOR_SIZE;
    const auto want = static_cast<uint32_t>(b.planned * SECTOR_SIZE);
    const int64_t length = matcher.Length();
    const bool searched = length > 0 && length <= SECTOR_SIZE;
    uint32_t done = 0;
    const uint8_t* inPlace = nullptr;
    b.kind = PrefetchedBlock::Kind::Failed;
    if (setup_.viewing && !platform::ViewAt(reader_, offset, want, view, inPlace, done)) return;
    if (inPlace) {
        // Searched in place; a block with a hit is copied out while it is still known to be there.
        struct Work {
            Matcher* matcher;
            const uint8_t* bytes;
            Buffer* into;
            int64_t size, hit;
        } work{&matcher, inPlace, mine, static_cast<int64_t>(done / SECTOR_SIZE) * SECTOR_SIZE, -1};
        if (work.size == 0) return;
        (void)mine->Bytes();   // (made outside the guarded work)
        if (searched && !platform::ReadViewed(view, inPlace, static_cast<size_t>(work.size), [](void* w) {
                auto* k = static_cast<Work*>(w);
                k->hit = k->matcher->Find(k->bytes, 0, k->size - k->matcher->Length(), k->size);
                if (k->hit >= 0) std::memcpy(k->into->Bytes(), k->bytes, static_cast<size_t>(k->size));
            }, &work))
            return;
        b.hit = work.hit;
        b.count = work.size / SECTOR_SIZE;
    } else {
        // Piece by piece: a hit lies inside a sector, so no hit crosses from one piece to the next.
        // A block whose start the host does not hold in memory comes from the disk: it is read
        // whole, in one request, so that more of the disk's reads are on their way at once.
        int64_t at = 0;
        bool cached = true;
        while (at < b.planned) {
            const auto n = static_cast<uint32_t>(std::min<int64_t>(PIECE_SECTORS, b.planned - at));
            const bool read = at == 0 ? platform::ReadAtIfCached(reader_, offset, piece.Bytes(), n * SECTOR_SIZE, done, cached)
                                      : platform::ReadAt(reader_, offset + at * SECTOR_SIZE, piece.Bytes(), n * SECTOR_SIZE, done);
            if (!read) return;
            if (!cached) {
                if (!platform::ReadAt(reader_, offset, mine->Bytes(), want, done) || done < SECTOR_SIZE) return;
                b.count = done / SECTOR_SIZE;
                const int64_t size = b.count * SECTOR_SIZE;
                b.hit = searched ? matcher.Find(mine->Bytes(), 0, size - length, size) : -1;
                break;
            }
            const int64_t got = done / SECTOR_SIZE, size = got * SECTOR_SIZE;
            if (got == 0) break;
            const int64_t hit = searched ? matcher.Find(piece.Bytes(), 0, size - length, size) : -1;
            at += got;
            if (hit >= 0) {
                b.hit = (at - got) * SECTOR_SIZE + hit;
                break;
            }
            if (got < n) break;
        }
        if (cached && at == 0) return;
        if (cached) b.count = at;
        if (cached && b.hit >= 0) {   // the whole block, for the search to take its sectors from
            if (!platform::ReadAt(reader_, offset, mine->Bytes(), want, done) || done < SECTOR_SIZE) return;
            b.count = done / SECTOR_SIZE;
            const int64_t size = b.count * SECTOR_SIZE;
            b.hit = matcher.Find(mine->Bytes(), 0, size - length, size);
        }
    }
    b.kind = PrefetchedBlock::Kind::Data;
    if (b.hit < 0) return;
    b.bytes = mine->Bytes();
    entry.buffer = mine;
    mine = nullptr;
}

void Prefetcher::WakeTaker()
{
    if (!takerWaiting_.load()) return;
    { const std::lock_guard<std::mutex> hold(readyLock_); }   // the search is waiting, or sees the change
    ready_.notify_one();
}

void Prefetcher::Work()
{
    Matcher matcher(setup_.pattern, setup_.ignoreCase, setup_.kernel);
    platform::FileView view;
    sector::SectorBlock piece(PIECE_SECTORS);
    Buffer* mine = nullptr;
    for (;;) {
        Entry* entry = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            const auto can = [&] {
                return stopping_ || planAt_ > setup_.lastWhole ||
                       (EntryOf(planned_.load(std::memory_order_relaxed)).state.load() == Entry::State::Free &&
                        (mine || !spare_.empty()));
            };
            if (!can()) {   // (counted first: the search then either sees the count or this sees its change)
                ++readersWaiting_;
                free_.wait(hold, can);
                --readersWaiting_;
            }
            if (stopping_ || planAt_ > setup_.lastWhole) break;
            if (!mine) {
                mine = spare_.back();
                spare_.pop_back();
            }
            entry = &EntryOf(planned_.load(std::memory_order_relaxed));
            if (!PlanNext(*entry)) break;
        }
        if (readersWaiting_.load() > 0) free_.notify_all();   // the next entry may be free for another reader
        Fill(*entry, matcher, mine, piece, view);
        entry->state.store(Entry::State::Ready);
        WakeTaker();
    }
    if (mine) {
        const std::lock_guard<std::mutex> hold(lock_);
        spare_.push_back(mine);
    }
    WakeTaker();                        // the search may wait for a block that none will read
}

PrefetchedBlock Prefetcher::Take(bool (*stillWait)())
{
    if (threads_.empty()) {   // on this thread, into its own buffer
        Entry& entry = entries_[0];
        if (!PlanNext(entry)) return PrefetchedBlock{PrefetchedBlock::Kind::Failed, nextStart_};
        Buffer* mine = own_;
        Fill(entry, matcher_, mine, ownPiece_, ownView_);
        entry.buffer = nullptr;
        ++taken_;
        nextStart_ = entry.block.first + entry.block.planned;
        return entry.block;
    }
    if (taken_ > 0) {   // the block taken before is given back
        Entry& before = EntryOf(taken_ - 1);
        if (before.index == taken_ - 1 && before.state.load() == Entry::State::Ready) {
            if (before.buffer) {
                const std::lock_guard<std::mutex> hold(lock_);
                spare_.push_back(before.buffer);
            }
            before.buffer = nullptr;
            before.state.store(Entry::State::Free);
            if (readersWaiting_.load() > 0) {
                { const std::lock_guard<std::mutex> hold(lock_); }
                free_.notify_all();
            }
        }
    }
    // The entry of block taken_ was given back by the search itself: Ready is this block's.
    Entry& entry = EntryOf(taken_);
    const auto ready = [&] { return entry.state.load() == Entry::State::Ready; };
    const auto over = [&] { return allPlanned_.load() && planned_.load() <= taken_; };
    if (!ready()) {
        std::unique_lock<std::mutex> hold(readyLock_);
        takerWaiting_ = true;
        while (!ready() && !over()) {
            if (!ready_.wait_for(hold, KEY_LOOK, [&] { return ready() || over(); })) {
                hold.unlock();
                const bool wait = !stillWait || stillWait();
                hold.lock();
                if (!wait && !ready()) {
                    takerWaiting_ = false;
                    return PrefetchedBlock{};   // NotYet
                }
            }
        }
        takerWaiting_ = false;
        if (!ready()) return PrefetchedBlock{PrefetchedBlock::Kind::Failed, nextStart_};
    }
    ++taken_;
    nextStart_ = entry.block.first + entry.block.planned;
    return entry.block;
}

}  // namespace edit
