// The search engine that the hexadecimal and the text search share, and the F6 and Shift-F8
// commands: the target is scanned sector by sector for a run of bytes that lies wholly inside
// one sector; every hit of the sector where the search stops is painted; a key stops a search.
//
// Speed. A search runs through whole disks, so the sectors are read ahead in blocks and a
// block is searched for its first hit at once; a sector without a hit costs only its share of
// that search and of the key tests. What the user sees stays that of a scan position by
// position: the key tests are made one after each start position (the keyboard answers most of
// them without asking the host), a sector with a hit enters the sector buffer exactly as a read
// of it would leave it and is scanned position by position, and the status line counts up.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "edit/edit.h"
#include "errors/errors.h"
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
// Matching.

uint8_t Upper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b; }

// The ways to find a candidate: byte by byte, or a vector of positions at a time.
enum class SearchKernel : uint8_t { Plain, Sse2, Avx2 };

// The kernel of the search running now (chosen when it starts).
SearchKernel searchKernel = SearchKernel::Plain;

// The pattern prepared for fast matching: bytes compared through `fold` (a to z as A to Z when
// case is ignored, else every byte as itself), so that fold[a] == fold[b] is BytesMatch(a, b).
struct Matcher {
    std::array<uint8_t, 256> fold{};
    std::string folded;                 // the pattern through fold
    size_t length = 0;
    // The quick filter on the first and the last byte of the pattern: x | mask == want.
    uint8_t firstMask = 0, firstWant = 0, lastMask = 0, lastWant = 0;
    SearchKernel kernel = SearchKernel::Plain;
};

void FilterFor(uint8_t foldedByte, bool ignoreCase, uint8_t& mask, uint8_t& want)
{
    const bool letter = ignoreCase && foldedByte >= 'A' && foldedByte <= 'Z';
    mask = letter ? 0x20 : 0x00;   // both cases of a letter differ only in bit 5
    want = static_cast<uint8_t>(foldedByte | mask);
}

Matcher MakeMatcher()
{
    Matcher m;
    for (int b = 0; b < 256; ++b)
        m.fold[b] = search.ignoreCase ? Upper(static_cast<uint8_t>(b)) : static_cast<uint8_t>(b);
    m.kernel = searchKernel;
    m.length = search.searchPattern.size();
    m.folded.resize(m.length);
    for (size_t k = 0; k < m.length; ++k) m.folded[k] = static_cast<char>(m.fold[static_cast<uint8_t>(search.searchPattern[k])]);
    if (m.length > 0) {
        FilterFor(static_cast<uint8_t>(m.folded.front()), search.ignoreCase, m.firstMask, m.firstWant);
        FilterFor(static_cast<uint8_t>(m.folded.back()), search.ignoreCase, m.lastMask, m.lastWant);
    }
    return m;
}

bool MatchesAt(const Matcher& m, const uint8_t* at)
{
    for (size_t k = 0; k < m.length; ++k)
        if (m.fold[at[k]] != static_cast<uint8_t>(m.folded[k])) return false;
    return true;
}

// The quick filter runs a vector of positions at a time: a position is a candidate when its
// byte passes the filter of the pattern's first byte and the byte length - 1 further on passes
// that of its last byte; candidates are then compared in full. Each finder returns the first
// match in [from, lastStart], or -1; the caller keeps lastStart + length within the data.
int64_t FindMatchPlain(const Matcher& m, const uint8_t* data, int64_t from, int64_t lastStart)
{
    const auto tail = static_cast<int64_t>(m.length) - 1;
    for (int64_t p = from; p <= lastStart; ++p) {
        if ((data[p] | m.firstMask) != m.firstWant || (data[p + tail] | m.lastMask) != m.lastWant) continue;
        if (MatchesAt(m, data + p)) return p;
    }
    return -1;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUIBEX_VECTOR_SEARCH 1

// 16 positions a vector, two vectors a round.
int64_t FindMatchSse2(const Matcher& m, const uint8_t* data, int64_t from, int64_t lastStart)
{
    constexpr int64_t ROUND = 32;
    const auto tail = static_cast<int64_t>(m.length) - 1;
    const __m128i firstMask = _mm_set1_epi8(static_cast<char>(m.firstMask));
    const __m128i firstWant = _mm_set1_epi8(static_cast<char>(m.firstWant));
    const __m128i lastMask = _mm_set1_epi8(static_cast<char>(m.lastMask));
    const __m128i lastWant = _mm_set1_epi8(static_cast<char>(m.lastWant));
    auto candidates = [&](int64_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + tail));
        const __m128i hitA = _mm_cmpeq_epi8(_mm_or_si128(a, firstMask), firstWant);
        const __m128i hitZ = _mm_cmpeq_epi8(_mm_or_si128(z, lastMask), lastWant);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(hitA, hitZ)));
    };
    int64_t p = from;
    for (; p + ROUND - 1 <= lastStart; p += ROUND) {
        uint32_t bits = candidates(p) | candidates(p + 16) << 16;
        while (bits != 0) {
            const int64_t at = p + __builtin_ctz(bits);
            if (MatchesAt(m, data + at)) return at;
            bits &= bits - 1;
        }
    }
    return FindMatchPlain(m, data, p, lastStart);
}

// 32 positions a vector, two vectors a round, on processors that have AVX2.
__attribute__((target("avx2"))) int64_t FindMatchAvx2(const Matcher& m, const uint8_t* data, int64_t from,
                                                        int64_t lastStart)
{
    constexpr int64_t ROUND = 64;
    const auto tail = static_cast<int64_t>(m.length) - 1;
    const __m256i firstMask = _mm256_set1_epi8(static_cast<char>(m.firstMask));
    const __m256i firstWant = _mm256_set1_epi8(static_cast<char>(m.firstWant));
    const __m256i lastMask = _mm256_set1_epi8(static_cast<char>(m.lastMask));
    const __m256i lastWant = _mm256_set1_epi8(static_cast<char>(m.lastWant));
    auto candidates = [&](int64_t at) __attribute__((target("avx2"))) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + tail));
        const __m256i hitA = _mm256_cmpeq_epi8(_mm256_or_si256(a, firstMask), firstWant);
        const __m256i hitZ = _mm256_cmpeq_epi8(_mm256_or_si256(z, lastMask), lastWant);
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(hitA, hitZ)));
    };
    int64_t p = from;
    for (; p + ROUND - 1 <= lastStart; p += ROUND) {
        uint64_t bits = candidates(p) | static_cast<uint64_t>(candidates(p + 32)) << 32;
        while (bits != 0) {
            const int64_t at = p + __builtin_ctzll(bits);
            if (MatchesAt(m, data + at)) return at;
            bits &= bits - 1;
        }
    }
    return FindMatchSse2(m, data, p, lastStart);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The finder for this processor. The environment variable QUIBEX_SEARCH_KERNEL ("plain", "sse2"
// or "avx2") forces one, so that tests and benches can compare them; a kernel this processor
// or build lacks is never forced.
SearchKernel ChooseKernel()
{
    const std::string forced = platform::GetEnvironment("QUIBEX_SEARCH_KERNEL");
#if defined(QUIBEX_VECTOR_SEARCH)
    if (forced == "plain") return SearchKernel::Plain;
    if (forced == "sse2") return SearchKernel::Sse2;
    return HasAvx2() ? SearchKernel::Avx2 : SearchKernel::Sse2;
#else
    (void)forced;
    return SearchKernel::Plain;
#endif
}

int64_t FindMatch(const Matcher& m, const uint8_t* data, int64_t from, int64_t lastStart)
{
    if (m.length == 0) return -1;
#if defined(QUIBEX_VECTOR_SEARCH)
    if (lastStart - from >= 64) {
        switch (m.kernel) {
        case SearchKernel::Avx2: return FindMatchAvx2(m, data, from, lastStart);
        case SearchKernel::Sse2: return FindMatchSse2(m, data, from, lastStart);
        case SearchKernel::Plain: break;
        }
    }
#endif
    return FindMatchPlain(m, data, from, lastStart);
}

// The first hit in a sector's 512 bytes at a start position in [from, starts): a hit lies wholly
// inside the sector. -1 when there is none.
int FindHitInSector(const Matcher& m, const uint8_t* sectorBytes, int from, int starts)
{
    if (m.length == 0 || m.length > static_cast<size_t>(SECTOR_SIZE)) return -1;
    const int lastStart = std::min(starts - 1, SECTOR_SIZE - static_cast<int>(m.length));
    if (from > lastStart) return -1;
    return static_cast<int>(FindMatch(m, sectorBytes, from, lastStart));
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
struct ReadAhead {
    static constexpr int32_t MIN_SECTORS = 1;
    static constexpr int32_t MAX_SECTORS = 1024;         // 512 KiB
    static constexpr SectorNumber STATUS_EVERY = 256;    // sectors between two status lines

    Matcher matcher;
    std::vector<uint8_t> storage;       // the block, from a page boundary of it on
    uint8_t* bytes = nullptr;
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
    const uint8_t* BytesOf(SectorPosition s) const { return bytes + static_cast<size_t>(s - first) * SECTOR_SIZE; }
};

// The last sector that a block may hold: every sector of a drive; a file's last sector only
// when it is a full one.
SectorNumber LastFullSector()
{
    if (editor.isDrive || editor.lastSectorFull) return editor.lastSector;
    return editor.lastSector - 1;
}

int CentisecondOfHour(const platform::DosTime& t) { return (t.minute * 60 + t.second) * 100 + t.hundredths; }

// Reads the block that starts at sector s. On failure the block is empty.
void FillBlock(ReadAhead& ra, SectorNumber s)
{
    ra.count = 0;
    ra.first = s;
    ra.hitFrom = ra.hit = -1;
    const SectorPosition room = SectorPosition{LastFullSector()} - s + 1;
    const auto n = static_cast<int32_t>(std::min<int64_t>(ra.blockSectors, room));
    if (n <= 0) return;
    if (!ra.bytes) {   // copies from the page cache run fastest into a page-aligned buffer
        constexpr size_t PAGE = 4096;
        ra.storage.resize(static_cast<size_t>(ReadAhead::MAX_SECTORS) * SECTOR_SIZE + PAGE);
        const auto address = reinterpret_cast<uintptr_t>(ra.storage.data());
        ra.bytes = ra.storage.data() + (PAGE - address % PAGE) % PAGE;
    }
    const int before = CentisecondOfHour(platform::GetTime());
    if (editor.isDrive) {
        platform::DiskIoPacket packet;
        packet.firstSector = static_cast<uint64_t>(s);
        packet.count = static_cast<uint16_t>(n);
        packet.buffer = std::span<uint8_t>(ra.bytes, static_cast<size_t>(ReadAhead::MAX_SECTORS) * SECTOR_SIZE);
        platform::AbsoluteDiskCall call;
        call.drive = static_cast<uint8_t>(editor.driveNumber);
        call.count = 0xFFFF;
        call.packet = &packet;
        if (platform::AbsoluteDiskRead(call) == platform::DosError::None) ra.count = n;
    } else {
        int64_t position = 0;
        uint32_t done = 0;
        // A hardware error fails the block without the box: the user sees sectors, not blocks,
        // and the read of the failing sector on its own is the one that asks.
        const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
        platform::SetCriticalVector(errors::FailQuietly);
        if (platform::SeekFile(editor.targetFile, static_cast<int64_t>(s) * SECTOR_SIZE, platform::SeekOrigin::Start,
                               position) == platform::DosError::None &&
            platform::ReadFile(editor.targetFile, ra.bytes, static_cast<uint32_t>(n) * SECTOR_SIZE, done) ==
                platform::DosError::None)
            ra.count = static_cast<int32_t>(done / SECTOR_SIZE);
        platform::SetCriticalVector(installed);
    }
    // Blocks grow while they come quickly and shrink when one takes long, so that a slow drive
    // still shows each sector and answers a key soon.
    const int took = (CentisecondOfHour(platform::GetTime()) - before + 360000) % 360000;
    if (took == 0) ra.blockSectors = std::min(ra.blockSectors * 2, ReadAhead::MAX_SECTORS);
    if (took >= 2) ra.blockSectors = std::max(ra.blockSectors / 2, ReadAhead::MIN_SECTORS);
    if (ra.count == 0) {   // read these the ordinary way, each with its own error handling
        ra.unreadFrom = s;
        ra.unreadTo = static_cast<SectorNumber>(SectorPosition{s} + n - 1);
    }
}

// The buffer as ReadCurrentSector leaves it after reading a full sector.
void FillSectorBuffer(const uint8_t* bytes)
{
    std::memcpy(editor.sectorBuffer.data(), bytes, SECTOR_SIZE);
    editor.bytesInSector = SECTOR_SIZE;
    editor.lastReadOk = true;
}

// The 512 bytes of sector s from a block, or nullptr when s is read the ordinary way.
const uint8_t* BlockSector(ReadAhead& ra, SectorNumber s)
{
    if (s < 0 || s > LastFullSector()) return nullptr;
    if (editor.isDrive && tui::video.dosMajorVersion < 4) return nullptr;   // 16-bit sector numbers
    if (s >= ra.unreadFrom && s <= ra.unreadTo) return nullptr;
    if (!ra.Holds(s)) {
        // The sector that the buffer should hold leaves with its block: it enters the buffer now.
        if (ra.pending >= 0 && ra.Holds(ra.pending)) FillSectorBuffer(ra.BytesOf(ra.pending));
        ra.pending = -1;
        FillBlock(ra, s);
        if (ra.count == 0) return nullptr;
        if (ra.statusShown != s) {   // the status shows where the search is while it waits
            sector::DrawSectorStatus();
            ra.statusShown = s;
        }
    }
    return ra.BytesOf(s);
}

// Whether sector s of the block holds a hit: the block is searched once up to its first hit.
bool BlockSectorHasHit(ReadAhead& ra, SectorNumber s)
{
    const int64_t start = (SectorPosition{s} - ra.first) * SECTOR_SIZE;
    if (ra.hitFrom < 0 || ra.hitFrom > start || (ra.hit >= 0 && ra.hit < start)) {
        const int64_t size = static_cast<int64_t>(ra.count) * SECTOR_SIZE;
        const auto length = static_cast<int64_t>(ra.matcher.length);
        ra.hitFrom = start;
        ra.hit = -1;
        if (length == 0 || length > SECTOR_SIZE) return false;
        for (int64_t from = start; from + length <= size;) {
            const int64_t p = FindMatch(ra.matcher, ra.bytes, from, size - length);
            if (p < 0) break;
            if (p % SECTOR_SIZE + length <= SECTOR_SIZE) {   // no run crosses into the next sector
                ra.hit = p;
                break;
            }
            from = p + 1;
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
    if (const uint8_t* bytes = BlockSector(ra, s)) {
        FillSectorBuffer(bytes);
        sector::DrawSectorStatus();
    } else {
        // A key that cuts short the pause of a read error is the scan's to read: it stops the
        // search as any key does, instead of being lost in the pause.
        tui::pauseLeavesKey = true;
        sector::ReadCurrentSector();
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
    while (next <= editor.lastSector) {
        const auto s = static_cast<SectorNumber>(next);
        editor.currentSector = s;
        if (!BlockSector(ra, s) || BlockSectorHasHit(ra, s)) break;
        const SectorPosition hitSector = ra.hit >= 0 ? ra.first + ra.hit / SECTOR_SIZE : ra.End();
        if (next - ra.statusShown >= ReadAhead::STATUS_EVERY || s < ra.statusShown) {
            sector::DrawSectorStatus();
            ra.statusShown = s;
        }
        const SectorPosition end = std::min(hitSector, SectorPosition{ra.statusShown} + ReadAhead::STATUS_EVERY);
        const int64_t tests = (end - next) * TESTS;
        const int64_t made = platform::QuietKeyTests(tests);
        any = true;
        if (made == tests) {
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
                     "Searching for " + shell::Marker(ColorRole::FilenameDisplay) + search.searchDisplay);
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
    const Matcher m = MakeMatcher();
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
        if (!QuietPositions(1)) return any;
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
    // The sector the loop reads next; past the last sector when the search has run to the end.
    SectorPosition next = editor.currentSector;
    do {
        if (SkipQuietSectors(ra, next)) foundHere = false;
        if (search.abortRequested || next > editor.lastSector) break;
        if (platform::KeyWaiting()) search.abortRequested = true;   // between sectors: not read
        if (!search.abortRequested) {
            foundHere = ReadAndScan(ra, static_cast<SectorNumber>(next));
            if (!search.abortRequested && (!foundHere || search.globalReplace)) ++next;
        }
    } while (!search.abortRequested && next <= editor.lastSector && (!foundHere || !stopAtFirst));

    CloseSearchingBox();   // after a hit ScanSector has closed it already
    // The search ends on the sector it read last, which the buffer holds: past the last sector
    // it goes back to that one, and a key between two sectors leaves it on the one before.
    // (On an empty file, whose last sector is -1, it ends on sector 0.)
    editor.currentSector =
        static_cast<SectorNumber>(std::min<SectorPosition>(next, std::max<SectorPosition>(editor.lastSector, 0)));
    if (ra.lastRead >= 0) editor.currentSector = ra.lastRead;
    if (ra.pending >= 0) {   // read ahead and not yet in the buffer
        if (const uint8_t* bytes = BlockSector(ra, ra.pending)) {
            FillSectorBuffer(bytes);
        } else {
            sector::ReadCurrentSector();
        }
    }
    if (search.globalReplace) view::DrawDump();
    sector::DrawSectorStatus();
}

void ReportNotFound()
{
    const char* message = search.abortRequested ? "Search ABORTED.  Press any key:" : "Text NOT found.  Press any key:";
    if (editor.highlightPending) return;   // the view stays on the hit
    editor.currentSector = search.returnSector;
    view::ShowTimedMessage(message, Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), 20, 1);
    tui::HideCursor();
    sector::ReadCurrentSector();
    view::DrawDump();
}

int StartFieldWidth() { return tui::WidthFor(editor.lastSector, editor.hexValues, START_FIELD_WIDTH); }

SectorNumber SearchStartSector()
{
    if (search.sectorText.empty()) return 0;
    SectorNumber n = tui::ParseNumber(search.sectorText, editor.hexValues);
    if (n > editor.lastSector) n = editor.lastSector;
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
    if (editor.currentSector >= editor.lastSector || search.searchPattern.empty()) {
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
