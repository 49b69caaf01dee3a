// The search engine that the hexadecimal and the text search share, and the F6 and Shift-F8
// commands: the target is scanned sector by sector for a run of bytes that lies wholly inside
// one sector; every hit of the sector where the search stops is painted; a key stops a search.
//
// Speed. A search runs through whole disks, so the sectors are read ahead in blocks (a file's
// seen in place where that is faster, see ReadAhead) and a block is searched for its first hit
// at once, by a matcher whose time is linear in the bytes whatever the pattern (edit/match.h); a
// sector without a hit costs only its share of that search and of the key tests. What the user
// sees stays that of a scan position by position: the key tests are made one after each start
// position (the keyboard answers most of them without asking the host), a sector with a hit
// enters the sector buffer exactly as a read of it would leave it and is scanned position by
// position, and the status line counts up.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "edit/match.h"
#include "edit/prefetch.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::SECTOR_SIZE;
using shell::SectorNumber;

constexpr tui::KeyCode SHIFT_F10 = tui::key::SHIFT_F1 + 9;   // 349

// Whether the "Searching for" box is on the screen (the first hit of a search closes it).
bool searchingBoxOpen = false;

// ---------------------------------------------------------------------------------------------
// Key tests.

// A key found waiting during the scan of a sector is read; Shift-F10 turns stopping by key off
// and on. True when the key stops the search.
bool KeyStopsScan()
{
    if (tui::WaitKeyOrClick() == SHIFT_F10) search.keyAborts = !search.keyAborts;
    if (!search.keyAborts) return false;
    search.abortRequested = true;
    return true;
}

// The key tests after `count` start positions without a hit. False when a key stopped the scan.
bool QuietPositions(int64_t count)
{
    while (count > 0) {
        const int64_t made = platform::QuietKeyTests(count);
        if (made == count) return true;
        count -= made + 1;   // the test that found the key
        if (KeyStopsScan()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Matching (src/edit/match.h).

uint8_t Upper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b; }

// The kernel of the search running now (chosen when it starts).
SearchKernel searchKernel = SearchKernel::Plain;

Matcher MakeMatcher() { return Matcher(search.searchPattern, search.ignoreCase, searchKernel); }

// The first hit in a sector's 512 bytes at a start position in [from, starts): a hit lies wholly
// inside the sector. -1 when there is none.
int FindHitInSector(Matcher& m, const uint8_t* sectorBytes, int from, int starts)
{
    if (m.Length() == 0 || m.Length() > SECTOR_SIZE) return -1;
    const int lastStart = std::min(starts - 1, SECTOR_SIZE - m.Length());
    if (from > lastStart) return -1;
    return static_cast<int>(m.Find(sectorBytes, from, lastStart, SECTOR_SIZE));
}

// ---------------------------------------------------------------------------------------------
// Reading ahead during one search.

// A sector number or the one just past the last sector, in 64 bits: sums of sector numbers never
// overflow, however wide a sector number is.
using SectorPosition = int64_t;

// Sectors read from the target in blocks during one RunSearch. A block holds only sectors that
// a read would fill completely (512 bytes that the target has); everything else, and every
// sector whose block could not be read, is read by ReadCurrentSector itself. Nothing of a
// block is used after the search.
//
// Where the host lets other threads read the target (a file, or a drive's image or device), the
// blocks come from the readers (edit/prefetch.h). Else a drive's blocks are read into a buffer
// here, and a file's are read so, or seen in place (a view,
// platform.h) where the host allows it, so that the search reads the page cache without copying
// it, whichever this host does faster for this file (below). After any doubt about a view (a
// read of it failed, the file shrank under it) the file is read: those sectors the ordinary way,
// which reports what went wrong, and its later blocks into the buffer. QUIBEX_SEARCH_READ=copy
// or =map chooses one way for the whole search (for tests and benches).
//
// Which way is faster depends on the host and on how its page cache holds the file, which may
// differ from one part of the file to the next: mapping large pages costs next to nothing, while
// mapping and unmapping small ones can cost more than copying them. So the file goes by chunks
// of CHUNK_BYTES, each timed on its blocks of the largest size (the read or the mapping of the
// block, and its search); a chunk goes the way that cost less per byte lately, and one chunk in
// EXPLORE_EVERY the other way, so that a change of the page cache along the file is noticed.
enum class Way : uint8_t { Copy, View };

struct WayChooser {
    static constexpr int64_t CHUNK_BYTES = int64_t{8} << 20;   // a view's window
    static constexpr int EXPLORE_EVERY = 8;
    int64_t bytes = 0;                  // read in this chunk
    int chunks = 0;                     // chunks done
    bool timing = false;                // the block held now counts
    int64_t micros = 0, timedBytes = 0; // this chunk's
    int64_t unmapping = 0;              // unmapping the view to copy: counted with the next view
    std::array<double, 2> cost{-1, -1}; // microseconds a MiB lately, by way (View 1); -1 not yet
};

struct ReadAhead {
    static constexpr int32_t MIN_SECTORS = 1;
    static constexpr int32_t MAX_SECTORS = 1024;         // 512 KiB
    static constexpr SectorNumber STATUS_EVERY = 256;    // sectors between two status lines

    Matcher matcher;
    std::unique_ptr<sector::SectorBlock> buffer;
    // A file's blocks read and searched ahead by the readers (edit/prefetch.h), when the host
    // lets them read it; the prefetcher goes before the reader it reads with.
    std::unique_ptr<platform::ParallelReader> reader;
    std::unique_ptr<Prefetcher> prefetch;
    PrefetchSetup setup;
    bool hole = false;                  // the block held now is a hole: zeros, no hit, not read
    // Read here, a file whose host tells its holes (a disk over the network: its extents that
    // read as zeros) has them skipped as the readers skip a file's, for a pattern that cannot
    // match zeros: the known range of data, in bytes.
    bool holesKnown = false;
    int64_t dataFrom = -1, dataTo = -1;
    const platform::FileView* blockView = nullptr;   // the view that a viewed block is in
    platform::FileView view;
    bool viewing = false;               // a file's blocks come from the view now
    bool choosing = false;              // between the view and the buffer, as the search goes
    WayChooser chooser;
    bool viewed = false;                // the block held now is in the view
    const uint8_t* bytes = nullptr;     // the block: in the buffer or in the view
    SectorNumber first = 0;             // the block holds sectors first .. End() - 1
    int32_t count = 0;
    int32_t blockSectors = 8;           // the next block's size: larger while reads are quick
    SectorNumber unreadFrom = -1;       // sectors before this are read the ordinary way
    SectorNumber unreadTo = -1;         // ... up to this one (a block that failed)
    int64_t hitFrom = -1;               // the block was searched from this byte offset ...
    int64_t hit = -1;                   // ... and its first hit from there is here (-1 none)
    SectorNumber statusShown = -1;      // the sector the status line last showed

    // The sector that the buffer should hold but does not yet (read ahead, not copied), -1 none.
    SectorNumber pending = -1;
    // The last sector read in this search, -1 none yet.
    SectorNumber lastRead = -1;

    SectorPosition End() const { return SectorPosition{first} + count; }
    bool Holds(SectorPosition s) const { return s >= first && s < End(); }
    // Null for a block the readers kept no bytes of (it has no hit).
    const uint8_t* BytesOf(SectorPosition s) const
    {
        static constexpr std::array<uint8_t, SECTOR_SIZE> ZEROS{};
        if (hole) return ZEROS.data();
        return bytes ? bytes + static_cast<size_t>(s - first) * SECTOR_SIZE : nullptr;
    }
};

int CentisecondOfHour(const platform::DosTime& t) { return (t.minute * 60 + t.second) * 100 + t.hundredths; }
int Centiseconds() { return CentisecondOfHour(platform::GetTime()); }
int CentisecondsSince(int before) { return (Centiseconds() - before + 360000) % 360000; }

// Blocks grow while they come quickly and shrink when one takes long, so that a slow drive
// still shows each sector and answers a key soon. (A view's bytes come from the drive while they
// are searched: that search counts as its block's read.)
void Pace(ReadAhead& ra, int took, bool grow)
{
    if (took == 0 && grow) ra.blockSectors = std::min(ra.blockSectors * 2, ReadAhead::MAX_SECTORS);
    if (took >= 2) ra.blockSectors = std::max(ra.blockSectors / 2, ReadAhead::MIN_SECTORS);
}

// After a failed read of the view: the block's sectors from s on are read the ordinary way, and
// the rest of the search reads its blocks into the buffer.
void GiveUpView(ReadAhead& ra, SectorNumber s)
{
    ra.unreadFrom = s;
    ra.unreadTo = static_cast<SectorNumber>(std::max<SectorPosition>(ra.End() - 1, s));
    ra.count = 0;
    ra.hitFrom = ra.hit = -1;
    ra.viewing = ra.viewed = ra.choosing = false;
    ra.view.Close();
    ra.matcher = MakeMatcher();   // a failed read may have left it half way through
}

// Time spent getting the block held now and searching it.
void Spent(ReadAhead& ra, int64_t since)
{
    if (ra.choosing && ra.chooser.timing) ra.chooser.micros += platform::HostMicroseconds() - since;
}

// Before the next block of a file: the way it comes, as the timing so far decides.
void ChooseWay(ReadAhead& ra)
{
    if (!ra.choosing) return;
    WayChooser& c = ra.chooser;
    if (c.bytes < WayChooser::CHUNK_BYTES) return;
    const int done = ra.viewing ? 1 : 0;
    if (done == 1) {
        c.micros += c.unmapping;
        c.unmapping = 0;
    }
    if (c.timedBytes > 0) {
        const double cost = static_cast<double>(c.micros) * (1 << 20) / static_cast<double>(c.timedBytes);
        c.cost[done] = c.cost[done] < 0 ? cost : (c.cost[done] + cost) / 2;
    }
    c.bytes = c.micros = c.timedBytes = 0;
    ++c.chunks;
    int next = c.cost[1] < 0 ? 1 : c.cost[0] < 0 ? 0 : c.cost[1] <= c.cost[0] ? 1 : 0;
    if (c.cost[0] >= 0 && c.cost[1] >= 0 && c.chunks % WayChooser::EXPLORE_EVERY == 0) next = 1 - next;
    if (done == 1 && next == 0) {
        const int64_t before = platform::HostMicroseconds();
        ra.view.Close();
        c.unmapping = platform::HostMicroseconds() - before;
    }
    ra.viewing = next == 1;
}

// The buffer that blocks are read into (made the first time a block is read into it).
uint8_t* Buffer(ReadAhead& ra)
{
    if (!ra.buffer) ra.buffer = std::make_unique<sector::SectorBlock>(ReadAhead::MAX_SECTORS);
    return ra.buffer->Bytes();
}

bool StillWaitForBlock() { return !platform::KeyWaiting(); }

// The block that starts at sector s from the readers, its first hit found. A block they could not
// read is read the ordinary way; while a key waits, the block is left for later (empty, and not
// read the ordinary way either: the search stops before it).
void TakeBlock(ReadAhead& ra, SectorNumber s)
{
    if (!ra.prefetch || ra.prefetch->NextStart() != s) {
        ra.prefetch.reset();
        ra.setup.first = s;
        ra.setup.lastWhole = sector::LastWholeSector(sector::target);
        ra.prefetch = std::make_unique<Prefetcher>(ra.setup, *ra.reader);
    }
    const PrefetchedBlock b = ra.prefetch->Take(StillWaitForBlock);
    switch (b.kind) {
    case PrefetchedBlock::Kind::NotYet:
        return;
    case PrefetchedBlock::Kind::Failed:
        ra.unreadFrom = s;
        ra.unreadTo = static_cast<SectorNumber>(std::max<SectorPosition>(SectorPosition{s} + b.planned - 1, s));
        return;
    case PrefetchedBlock::Kind::Hole:
        ra.hole = true;
        break;
    case PrefetchedBlock::Kind::Data:
        ra.bytes = b.bytes;
        break;
    }
    ra.count = static_cast<int32_t>(b.count);
    ra.hitFrom = 0;
    ra.hit = b.hit;
}

// A block of a file read here that starts in a hole is that hole, not read (zeros: no hit of a
// pattern that cannot match zeros lies there); a block of data ends where the data does. True
// when the block is a hole. A hole shorter than SHORTEST_HOLE is read through: a disk over the
// network reads ahead (12 MiB), and a jump past a short hole would only read that again.
bool HoleBlock(ReadAhead& ra, SectorNumber s, int32_t& n)
{
    constexpr int64_t LONGEST_HOLE = int64_t{1} << 30;   // sectors
    constexpr int64_t SHORTEST_HOLE = int64_t{16} << 20; // bytes
    const int64_t at = int64_t{s} * SECTOR_SIZE;
    if (at >= ra.dataTo && !platform::NextDataOfFile(sector::target.file, at, ra.dataFrom, ra.dataTo)) {
        ra.holesKnown = false;          // the host could not tell: every block is read
        return false;
    }
    if (ra.dataFrom > at && ra.dataFrom - at < SHORTEST_HOLE) return false;   // read through
    if (ra.dataFrom / SECTOR_SIZE > s) {   // whole sectors of a hole
        const SectorPosition room = SectorPosition{sector::LastWholeSector(sector::target)} - s + 1;
        ra.hole = true;
        ra.count = static_cast<int32_t>(std::min({ra.dataFrom / SECTOR_SIZE - s, room, LONGEST_HOLE}));
        return true;
    }
    const int64_t dataEnd = ra.dataTo / SECTOR_SIZE + (ra.dataTo % SECTOR_SIZE != 0 ? 1 : 0);   // (to may be INT64_MAX)
    if (ra.dataTo > at) n = static_cast<int32_t>(std::min<int64_t>(n, dataEnd - s));
    return false;
}

// Reads the block that starts at sector s. On failure the block is empty.
void FillBlock(ReadAhead& ra, SectorNumber s)
{
    ra.count = 0;
    ra.first = s;
    ra.hitFrom = ra.hit = -1;
    ra.hole = false;
    ra.viewed = false;
    ra.blockView = &ra.view;
    if (ra.reader) {
        TakeBlock(ra, s);
        return;
    }
    const SectorPosition room = SectorPosition{sector::LastWholeSector(sector::target)} - s + 1;
    auto n = static_cast<int32_t>(std::min<int64_t>(ra.blockSectors, room));
    if (n <= 0) return;
    if (ra.holesKnown && HoleBlock(ra, s, n)) return;
    ra.viewed = false;
    const int before = Centiseconds();
    // A hardware error fails the block without the box: the user sees sectors, not blocks, and
    // the read of the failing sector on its own is the one that asks.
    if (sector::target.isDrive) {
        ra.bytes = Buffer(ra);
        const sector::WholeSectors read = sector::ReadWholeSectors(sector::target, s, n, Buffer(ra));
        if (read.error == platform::DosError::None) ra.count = read.sectors;
    } else {
        ChooseWay(ra);
        if (!ra.viewing) Buffer(ra);   // (made and first touched outside the timing)
        ra.chooser.timing = n == ReadAhead::MAX_SECTORS;   // blocks of the largest size count
        const int64_t since = platform::HostMicroseconds();
        platform::DosError error = platform::DosError::None;
        const uint8_t* inPlace = nullptr;
        sector::WholeSectors read;
        if (ra.viewing) {
            read = sector::ViewWholeSectors(sector::target, s, n, ra.view, inPlace);
            error = read.error;
            if (error == platform::DosError::None && !inPlace) ra.viewing = ra.choosing = false;   // the host maps it not
        }
        if (inPlace) {
            ra.bytes = inPlace;
            ra.viewed = true;
            ra.count = read.sectors;
        } else if (error == platform::DosError::None) {
            ra.bytes = Buffer(ra);
            read = sector::ReadWholeSectors(sector::target, s, n, Buffer(ra));
            if (read.error == platform::DosError::None) ra.count = read.sectors;
        }
        Spent(ra, since);
        ra.chooser.bytes += int64_t{ra.count} * SECTOR_SIZE;
        if (ra.chooser.timing) ra.chooser.timedBytes += int64_t{ra.count} * SECTOR_SIZE;
    }
    Pace(ra, CentisecondsSince(before), true);
    if (ra.count == 0) {   // read these the ordinary way, each with its own error handling
        ra.unreadFrom = s;
        ra.unreadTo = static_cast<SectorNumber>(SectorPosition{s} + n - 1);
    }
}

// Sector s of the block enters the buffer as a read of it would leave it. False when it does not
// (a read of the view failed: the block is given up from s on; or the readers kept no bytes).
bool CopyBlockSector(ReadAhead& ra, SectorNumber s)
{
    if (!ra.viewed) {
        if (!ra.BytesOf(s)) return false;
        sector::TakeWholeSector(ra.BytesOf(s));
        return true;
    }
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    if (!platform::CopyViewed(*ra.blockView, ra.BytesOf(s), SECTOR_SIZE, bytes.data())) {
        GiveUpView(ra, s);
        return false;
    }
    sector::TakeWholeSector(bytes.data());
    return true;
}

// Whether sector s is in a block (its bytes: BytesOf), or false when s is read the ordinary way.
bool BlockSector(ReadAhead& ra, SectorNumber s)
{
    if (s < 0 || s > sector::LastWholeSector(sector::target)) return false;
    if (sector::target.isDrive && tui::video.dosMajorVersion < 4) return false;   // 16-bit sector numbers
    if (s >= ra.unreadFrom && s <= ra.unreadTo) return false;
    if (!ra.Holds(s)) {
        // The sector that the buffer should hold leaves with its block: it enters the buffer now
        // (or stays pending, to be read at the end, when its view failed or no bytes were kept).
        if (ra.pending >= 0 && ra.Holds(ra.pending) && CopyBlockSector(ra, ra.pending)) ra.pending = -1;
        FillBlock(ra, s);
        if (ra.count == 0) return false;
        if (ra.statusShown != s) {   // the status shows where the search is while it waits
            view::DrawSectorStatus();
            ra.statusShown = s;
        }
    }
    return true;
}

// Whether sector s of the block holds a hit: the block is searched once up to its first hit.
bool BlockSectorHasHit(ReadAhead& ra, SectorNumber s)
{
    const int64_t start = (SectorPosition{s} - ra.first) * SECTOR_SIZE;
    if (ra.hole) return false;
    if (ra.hitFrom < 0 || ra.hitFrom > start || (ra.hit >= 0 && ra.hit < start)) {
        const int64_t size = static_cast<int64_t>(ra.count) * SECTOR_SIZE;
        const int64_t length = ra.matcher.Length();
        ra.hitFrom = start;
        ra.hit = -1;
        if (length == 0 || length > SECTOR_SIZE) return false;
        // Find keeps every run inside its sector.
        const int64_t since = platform::HostMicroseconds();
        if (!ra.viewed) {
            ra.hit = ra.matcher.Find(ra.bytes, start, size - length, size);
            Spent(ra, since);
        } else {
            struct Work {
                Matcher* matcher;
                const uint8_t* bytes;
                int64_t from, last, size, hit;
            } work{&ra.matcher, ra.bytes, start, size - length, size, -1};
            const int before = Centiseconds();
            const bool read = platform::ReadViewed(*ra.blockView, ra.bytes + start, static_cast<size_t>(size - start), [](void* w) {
                auto* k = static_cast<Work*>(w);
                k->hit = k->matcher->Find(k->bytes, k->from, k->last, k->size);
            }, &work);
            Pace(ra, CentisecondsSince(before), false);
            Spent(ra, since);
            if (!read) {
                GiveUpView(ra, s);
                return false;
            }
            ra.hit = work.hit;
        }
    }
    return ra.hit >= start && ra.hit < start + SECTOR_SIZE;
}

// Step b of the search loop: sector s becomes the current sector and is read and scanned. True
// when it holds a hit. A sector of a block enters the buffer as its read would leave it.
bool ReadAndScan(ReadAhead& ra, SectorNumber s)
{
    editor.currentSector = s;
    ra.lastRead = s;
    ra.pending = -1;
    if (BlockSector(ra, s) && CopyBlockSector(ra, s)) {
        view::DrawSectorStatus();
    } else {
        // A key that cuts short the pause of a read error is the scan's to read: it stops the
        // search as any key does, instead of being lost in the pause.
        tui::pauseLeavesKey = true;
        view::ReadCurrentSector();
        tui::pauseLeavesKey = false;
    }
    ra.statusShown = s;
    return ScanSector();
}

// The search loop over sectors of a block that hold no hit, many at a time: for each, the key
// test before it is read and the one after each of its 512 start positions, made as the loop
// and the scan would make them. Stops before a sector that the loop must read and scan itself
// (one with a hit, or one not in a block), at the end of the target, or when a key stops the
// search; next is then where the loop would be, and currentSector the sector it is at. True
// when it went past any sector.
bool SkipQuietSectors(ReadAhead& ra, SectorPosition& next)
{
    constexpr int64_t TESTS = SECTOR_SIZE + 1;   // the test between sectors, then one a position
    bool any = false;
    while (next <= sector::target.lastSector) {
        const auto s = static_cast<SectorNumber>(next);
        editor.currentSector = s;
        if (!BlockSector(ra, s) || BlockSectorHasHit(ra, s) || !ra.Holds(s)) break;   // (its view failed)
        const SectorPosition hitSector = ra.hit >= 0 ? ra.first + ra.hit / SECTOR_SIZE : ra.End();
        if (next - ra.statusShown >= ReadAhead::STATUS_EVERY || s < ra.statusShown) {
            view::DrawSectorStatus();
            ra.statusShown = s;
        }
        // A hole goes by at once: its first sectors take their key tests, the rest none.
        const SectorPosition end =
            ra.hole ? hitSector : std::min(hitSector, SectorPosition{ra.statusShown} + ReadAhead::STATUS_EVERY);
        const int64_t tests = std::min<int64_t>(end - next, ra.hole ? ReadAhead::MAX_SECTORS : INT64_MAX / TESTS) * TESTS;
        const int64_t made = platform::QuietKeyTests(tests);
        any = true;
        if (made == tests) {   // (the sectors past the tests of a hole went by without any)
            ra.lastRead = ra.pending = static_cast<SectorNumber>(end - 1);
            next = end;
            continue;
        }
        const auto k = static_cast<SectorNumber>(next + made / TESTS);
        const int64_t after = made % TESTS;   // 0: the test before sector k is read
        editor.currentSector = k;
        next = k;
        if (k > s) ra.lastRead = ra.pending = static_cast<SectorNumber>(next - 1);
        if (after == 0) {   // a key between two sectors stops the search, and is not read
            search.abortRequested = true;
            return any;
        }
        ra.lastRead = ra.pending = k;
        if (KeyStopsScan() || !QuietPositions(SECTOR_SIZE - after)) return any;
        next = SectorPosition{k} + 1;
    }
    return any;
}

// ---------------------------------------------------------------------------------------------
// Dialog helpers.

//   row 9    ┌──────────────────────────┐   columns 39 - (n + 16) div 2, n + 18 wide
//   row 10   │ Searching for 0A 1F 3B   │   the text from 40 - (n + 13) div 2
//   row 11   └──────────────────────────┘
void OpenSearchingBox()
{
    const int n = static_cast<int>(search.searchDisplay.size());
    const uint8_t attr = Color(ColorRole::SectorDialog);
    tui::OpenDialog(9, 39 - (n + 16) / 2, 2, n + 18, attr, 1, "", attr, true, false);
    tui::WriteMarked(10, 40 - (n + 13) / 2, attr,
                     "Searching for " + shell::Marker(ColorRole::FilenameDisplay) + tui::PlainInMarked(search.searchDisplay));
    searchingBoxOpen = true;
}

void CloseSearchingBox()
{
    if (!searchingBoxOpen) return;
    tui::CloseWindow();
    searchingBoxOpen = false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Whether an entry holds only hexadecimal digits and blanks; any other character is refused.
bool IsHexEntry(const std::string& entry)
{
    return std::all_of(entry.begin(), entry.end(), [](char c) { return c == ' ' || HexDigit(c) >= 0; });
}

// The bytes of a hexadecimal entry (one that IsHexEntry accepts). Blanks separate values; the
// characters between two blanks are taken two at a time, each pair one byte. Where the
// two-digit rule is broken, a single digit left over before a blank or at the end is a
// one-digit value (3 is 03h).
std::string ParseHexEntry(const std::string& entry)
{
    std::string bytes;
    size_t i = 0;
    while (i < entry.size()) {
        if (entry[i] == ' ') {
            ++i;
            continue;
        }
        int value = std::max(HexDigit(entry[i]), 0);
        if (i + 1 < entry.size() && entry[i + 1] != ' ') {
            value = value * 16 + std::max(HexDigit(entry[i + 1]), 0);
            i += 2;
        } else {
            i += 1;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------

bool BytesMatch(uint8_t a, uint8_t b)
{
    if (a == b) return true;
    return search.ignoreCase && Upper(a) == Upper(b);
}

bool ScanSector()
{
    search.abortRequested = false;
    bool any = false;
    Matcher m = MakeMatcher();
    const int starts = editor.bytesInSector;
    int i = 0;
    while (i < starts) {
        const int h = FindHitInSector(m, editor.sectorBuffer.data(), i, starts);
        if (!QuietPositions((h < 0 ? starts : h) - i)) return any;
        if (h < 0) break;
        if (!any) {   // the sector is shown for the first time in this search
            any = true;
            CloseSearchingBox();
            view::DrawDump();
        }
        search.foundIndex = static_cast<int16_t>(h);
        editor.highlightPending = true;
        HighlightFound();
        if (search.replaceMode) OfferReplacement();   // may change the bytes from h on
        if (search.abortRequested || !QuietPositions(1)) return any;
        i = h + 1;
    }
    return any;
}

void RunSearch()
{
    search.abortRequested = false;
    search.keyAborts = true;
    const bool stopAtFirst = !search.globalReplace;
    bool foundHere = false;
    OpenSearchingBox();

    searchKernel = ChooseKernel();
    ReadAhead ra;
    ra.matcher = MakeMatcher();
    const std::string way = platform::GetEnvironment("QUIBEX_SEARCH_READ");
    ra.viewing = !sector::target.isDrive && way != "copy";
    ra.choosing = ra.viewing && way != "map";
    // A file or drive the host lets other threads read goes to the readers; while the fault hook
    // watches the host calls, and on a drive that takes 16-bit sector numbers, it is read here.
    auto reader = std::make_unique<platform::ParallelReader>();
    const bool readers = sector::target.isDrive
                             ? tui::video.dosMajorVersion >= 4 && sector::target.driveNumber >= 0 &&
                                   platform::MakeDriveParallelReader(static_cast<uint8_t>(sector::target.driveNumber), *reader)
                             : platform::MakeParallelReader(sector::target.file, *reader);
    if (readers) {
        ra.reader = std::move(reader);
        ra.setup = PrefetchSetup{search.searchPattern, search.ignoreCase, searchKernel, SearchReaders(), way == "map"};
    }
    ra.holesKnown = !ra.reader && !sector::target.isDrive && !PatternMatchesZeros(search.searchPattern);
    // The sector the loop reads next; past the last sector when the search has run to the end.
    SectorPosition next = editor.currentSector;
    do {
        if (SkipQuietSectors(ra, next)) foundHere = false;
        if (search.abortRequested || next > sector::target.lastSector) break;
        if (platform::KeyWaiting()) search.abortRequested = true;   // between sectors: not read
        if (!search.abortRequested) {
            foundHere = ReadAndScan(ra, static_cast<SectorNumber>(next));
            if (!search.abortRequested && (!foundHere || search.globalReplace)) ++next;
        }
    } while (!search.abortRequested && next <= sector::target.lastSector && (!foundHere || !stopAtFirst));

    CloseSearchingBox();   // after a hit ScanSector has closed it already
    // The search ends on the sector it read last, which the buffer holds: past the last sector
    // it goes back to that one, and a key between two sectors leaves it on the one before.
    // (On an empty file, whose last sector is -1, it ends on sector 0.)
    editor.currentSector =
        static_cast<SectorNumber>(std::min<SectorPosition>(next, std::max<SectorPosition>(sector::target.lastSector, 0)));
    if (ra.lastRead >= 0) editor.currentSector = ra.lastRead;
    if (ra.pending >= 0) {   // read ahead and not yet in the buffer
        const bool held = ra.reader ? ra.Holds(ra.pending) : BlockSector(ra, ra.pending);
        if (!held || !CopyBlockSector(ra, ra.pending)) view::ReadCurrentSector();
    }
    view::StayWithinTarget();   // a file cut short meanwhile ends before the sector read last
    if (search.globalReplace) view::DrawDump();
    view::DrawSectorStatus();
}

void ReportNotFound()
{
    const char* message = search.abortRequested ? "Search ABORTED.  Press any key:" : "Text NOT found.  Press any key:";
    if (editor.highlightPending) return;   // the view stays on the hit
    editor.currentSector = search.returnSector;
    view::ShowTimedMessage(message, Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), 20, 1);
    tui::HideCursor();
    view::ReadCurrentSector();
    view::StayWithinTarget();
    view::DrawDump();
}

int StartFieldWidth() { return tui::WidthFor(sector::target.lastSector, editor.hexValues, START_FIELD_WIDTH); }

SectorNumber SearchStartSector()
{
    if (search.sectorText.empty()) return 0;
    SectorNumber n = tui::ParseNumber(search.sectorText, editor.hexValues);
    if (n > sector::target.lastSector) n = sector::target.lastSector;
    if (n < 1) n = 0;   // also on an empty file, whose last sector is -1
    return n;
}

//   row 9    ╒═══════════[ Find Hex Sequence ]═══════════╕   columns 10 to 70
//   row 11   Enter the sequence of hexadecimal values you wish to
//   row 12   find.  Each must be 2 characters long (0A 1F 3B, etc.):
//   row 14   [55-character entry field                              ]
//   row 15   (what is wrong with a refused entry)
//   row 16   Start at sector: [5   ]
//   row 18   ╘═══════════════════════════════════════════╛
constexpr const char* NOT_HEX_MESSAGE = "Use only the digits 0-9, A-F and blanks!";

void FindHexSequence()
{
    search.returnSector = editor.currentSector;
    const uint8_t dialog = Color(ColorRole::SectorDialog);
    const uint8_t value = Color(ColorRole::FilenameDisplay);
    tui::OpenDialog(9, 10, 9, 60, dialog, 3, "Find Hex Sequence", value, true, true);
    tui::AddCloseBox(dialog);
    tui::WriteText(11, 12, dialog, "Enter the sequence of hexadecimal values you wish to");
    tui::WriteText(12, 12, dialog, "find.  Each must be 2 characters long (0A 1F 3B, etc.):");
    tui::WriteText(16, 12, dialog, "Start at sector:");

    const std::string previousDisplay = search.searchDisplay;
    if (editor.lastSearchKind != shell::SearchKind::Hex) search.searchDisplay.clear();
    // An entry with a character that is neither a hexadecimal digit nor a blank is refused with a
    // beep and asked for again, as typed.
    tui::KeyCode k = tui::key::ESC;
    std::string upper;
    bool refused = false;
    for (;;) {
        k = tui::PromptInput(14, 12, 55, value, search.searchDisplay);
        upper = search.searchDisplay;
        tui::UpperCase(upper);
        if (k == tui::key::ESC || IsHexEntry(upper)) break;
        view::Beep(1);
        tui::WriteText(15, 12, value, NOT_HEX_MESSAGE);
        refused = true;
    }
    if (refused) tui::FillBox(15, 12, 1, static_cast<int>(std::strlen(NOT_HEX_MESSAGE)), dialog, ' ');
    const std::string pattern = k == tui::key::ESC ? std::string() : ParseHexEntry(upper);
    if (k == tui::key::ESC || pattern.empty()) {   // nothing to search for: the last search stays
        search.searchDisplay = previousDisplay;
        editor.highlightPending = false;
        tui::CloseWindow();
        tui::HideCursor();
        return;
    }

    search.ignoreCase = search.replaceMode = search.globalReplace = false;
    search.searchDisplay = upper;
    search.searchPattern = pattern;
    tui::KeyCode startKey = tui::key::ESC;
    do {
        startKey = tui::PromptInput(16, 30, StartFieldWidth(), value, search.sectorText);
    } while (startKey != tui::key::ESC && RefuseTooLarge(search.sectorText));
    tui::HideCursor();
    if (startKey == tui::key::ESC) {
        tui::CloseWindow();
        return;
    }
    editor.currentSector = SearchStartSector();
    editor.lastSearchKind = shell::SearchKind::Hex;
    tui::CloseWindow();
    RunSearch();
    ReportNotFound();
}

void RepeatSearch()
{
    if (editor.currentSector >= sector::target.lastSector || search.searchPattern.empty()) {
        view::Click();
        return;
    }
    search.returnSector = editor.currentSector;
    ++editor.currentSector;
    RunReplacingSearch();
    ReportNotFound();
}

void ResetSearchEngineState()
{
    searchingBoxOpen = false;
    searchKernel = SearchKernel::Plain;
}

}  // namespace edit
