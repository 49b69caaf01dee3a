// The search engine's matcher (src/edit/match.h): the quick filter that learns which bytes of the
// pattern to look at, the full comparison, and Two-Way for the data that defeats the filter.
//
// Cost. A position the filter rejects costs a few vector instructions per W positions. A candidate
// that fails its comparison costs MISS_COST positions of credit; positions passed over earn one
// each (up to CREDIT_CAP). When the credit runs out the filter takes in the byte at which the
// recent candidates failed most often, so that data whose structure keeps passing the filter
// (zeros, a repeated pair of bytes, the period of a text) soon fails it at that byte; with sixteen
// bytes in the filter and the credit gone again, if the candidates failed far into the pattern,
// Two-Way searches the rest of the sector and the sectors after it, as long as it needs few
// places a sector. Two-Way compares each byte of the data at most about twice (Crochemore and
// Perrin 1991); a candidate that fails early costs one vector compare. So every position costs
// at most a bounded amount, and a search is linear in the data whatever the pattern.
#include "edit/match.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/platform.h"

namespace edit {

namespace {

// Position by position: the kernel of every processor, and the end of the vector kernels.
namespace plain {
struct V {
    static constexpr int W = 1;
    static constexpr uint64_t ALL = 1;
    using Reg = uint8_t;                             // a byte, or a lane: 0 or 1
    static Reg Splat(uint8_t b) { return b; }
    template <bool FOLD>
    static Reg Passes(const uint8_t* at, Reg mask, Reg want)
    {
        return ((FOLD ? *at | mask : *at) == want) ? 1 : 0;
    }
    static Reg And(Reg a, Reg b) { return a & b; }
    static Reg Or(Reg a, Reg b) { return a | b; }
    static bool None(Reg x) { return x == 0; }
    static uint64_t Bits(Reg x) { return x; }
    static uint64_t Compare(const uint8_t* at, const uint8_t* masks, const uint8_t* wants)
    {
        return Passes<true>(at, *masks, *wants);
    }
};
#include "edit/match_kernel.inc"
}  // namespace plain

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUIBEX_VECTOR_SEARCH 1

// 16 positions a step: every x86-64 processor.
namespace sse2 {
struct V {
    static constexpr int W = 16;
    static constexpr uint64_t ALL = 0xFFFF;
    using Reg = __m128i;
    static Reg Splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    template <bool FOLD>
    static Reg Passes(const uint8_t* at, Reg mask, Reg want)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_cmpeq_epi8(FOLD ? _mm_or_si128(x, mask) : x, want);
    }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static uint64_t Bits(Reg x) { return static_cast<uint32_t>(_mm_movemask_epi8(x)); }
    static bool None(Reg x) { return _mm_movemask_epi8(x) == 0; }
    static uint64_t Compare(const uint8_t* at, const uint8_t* masks, const uint8_t* wants)
    {
        return Bits(Passes<true>(at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(wants))));
    }
};
#include "edit/match_kernel.inc"
}  // namespace sse2

// 32 positions a step, on processors that have AVX2: everything in this namespace is compiled
// for them, and runs only when the processor says it has AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
struct V {
    static constexpr int W = 32;
    static constexpr uint64_t ALL = 0xFFFFFFFF;
    using Reg = __m256i;
    static Reg Splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    template <bool FOLD>
    static Reg Passes(const uint8_t* at, Reg mask, Reg want)
    {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return _mm256_cmpeq_epi8(FOLD ? _mm256_or_si256(x, mask) : x, want);
    }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static uint64_t Bits(Reg x) { return static_cast<uint32_t>(_mm256_movemask_epi8(x)); }
    static bool None(Reg x) { return _mm256_testz_si256(x, x) != 0; }
    static uint64_t Compare(const uint8_t* at, const uint8_t* masks, const uint8_t* wants)
    {
        return Bits(Passes<true>(at, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wants))));
    }
};
#include "edit/match_kernel.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// How common a byte is in the data searched (disks, binaries, texts), roughly: 255 the most
// common. The filter starts with the pattern's two rarest bytes.
int Commonness(uint8_t b)
{
    static constexpr char LETTERS[] = "etaoinsrhldcumfpgwybvkxjqz";   // English, most common first
    if (b == 0x00) return 255;
    if (b == ' ') return 240;
    if (b == 0xFF) return 200;
    if (b == '\n') return 190;
    if (b >= 'a' && b <= 'z') return 230 - 3 * static_cast<int>(std::strchr(LETTERS, b) - LETTERS);
    if (b >= 'A' && b <= 'Z') return 150 - 2 * static_cast<int>(std::strchr(LETTERS, b + ('a' - 'A')) - LETTERS);
    if (b == '0' || b == '1') return 150;
    if (b >= '2' && b <= '9') return 130;
    if (b == '\r' || b == '\t' || b == 0x01) return 150;
    if (std::strchr(".,-_/:;()=\"'", b) != nullptr && b != 0) return 140;
    if (b < 0x20) return 120;
    if (b < 0x80) return 110;
    return 90;
}

}  // namespace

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

Matcher::Matcher(const std::string& pattern, bool ignoreCase, SearchKernel kernel)
    : length_(static_cast<int>(std::min<size_t>(pattern.size(), MAX_LENGTH + 1))), kernel_(kernel)
{
    mask_.fill(0xFF);   // past the end: any byte passes
    want_.fill(0xFF);
    if (length_ <= 0 || length_ > MAX_LENGTH) return;
    for (int k = 0; k < length_; ++k) {
        auto b = static_cast<uint8_t>(pattern[static_cast<size_t>(k)]);
        if (ignoreCase && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        const bool letter = ignoreCase && b >= 'A' && b <= 'Z';
        mask_[static_cast<size_t>(k)] = letter ? 0x20 : 0x00;   // both cases differ only in bit 5
        want_[static_cast<size_t>(k)] = static_cast<uint8_t>(b | mask_[static_cast<size_t>(k)]);
    }
    for (int r = 0; r + length_ <= SECTOR; ++r) allowed_[static_cast<size_t>(r >> 6)] |= uint64_t{1} << (r & 63);

    // The filter: the rarest byte, then the rarest other one (the farthest when all are alike).
    auto commonness = [&](int k) {
        const uint8_t w = want_[static_cast<size_t>(k)];
        if (mask_[static_cast<size_t>(k)] == 0) return Commonness(w);
        return std::max(Commonness(w), Commonness(static_cast<uint8_t>(w & ~0x20))) + 5;
    };
    int first = length_ - 1;
    for (int k = length_ - 1; k >= 0; --k)
        if (commonness(k) < commonness(first)) first = k;
    int second = -1;
    for (int k = length_ - 1; k >= 0; --k) {
        if (want_[static_cast<size_t>(k)] == want_[static_cast<size_t>(first)]) continue;
        if (second < 0 || commonness(k) < commonness(second)) second = k;
    }
    if (second < 0 && length_ > 1) second = first >= length_ / 2 ? 0 : length_ - 1;
    for (const int k : {first, second}) {
        if (k < 0) continue;
        filter_[static_cast<size_t>(filterCount_++)] = {static_cast<uint16_t>(k), mask_[static_cast<size_t>(k)],
                                                        want_[static_cast<size_t>(k)]};
        maxOffset_ = std::max(maxOffset_, k);
    }

    // The critical factorization (Crochemore and Perrin): the longer
    // of the maximal suffixes for the order of the bytes and for its reverse. Bytes compare by
    // their folded form (want_), which is one value for both cases of a letter.
    const uint8_t* c = want_.data();
    const auto n = static_cast<size_t>(length_);
    if (n < 3) {
        suffix_ = length_ - 1;
        period_ = 1;
    } else {
        auto maximalSuffix = [&](bool reversed, size_t& period) {
            size_t maxSuffix = SIZE_MAX, j = 0, k = 1, p = 1;   // maxSuffix + 1 is where it starts
            while (j + k < n) {
                const uint8_t a = c[j + k], b = c[maxSuffix + k];
                if (reversed ? b < a : a < b) {
                    j += k;
                    k = 1;
                    p = j - maxSuffix;
                } else if (a == b) {
                    if (k != p) {
                        ++k;
                    } else {
                        j += p;
                        k = 1;
                    }
                } else {
                    maxSuffix = j++;
                    k = p = 1;
                }
            }
            period = p;
            return maxSuffix + 1;
        };
        size_t period = 1, periodReversed = 1;
        const size_t suffix = maximalSuffix(false, period);
        const size_t suffixReversed = maximalSuffix(true, periodReversed);
        if (suffixReversed < suffix) {
            suffix_ = static_cast<int>(suffix);
            period_ = static_cast<int>(period);
        } else {
            suffix_ = static_cast<int>(suffixReversed);
            period_ = static_cast<int>(periodReversed);
        }
    }
    periodic_ = std::memcmp(c, c + period_, static_cast<size_t>(suffix_)) == 0;
}

bool Matcher::Missed(int offset)
{
    ++misses_[static_cast<size_t>(offset)];
    ++missCount_;
    missOffsets_ += offset;
    credits_ -= MISS_COST;
    return credits_ < 0;
}

void Matcher::Adapt()
{
    if (filterCount_ < MAX_FILTER && filterCount_ < length_) {
        int best = -1;
        for (int k = 0; k < length_; ++k)
            if (misses_[static_cast<size_t>(k)] > 0 && (best < 0 || misses_[static_cast<size_t>(k)] > misses_[static_cast<size_t>(best)]))
                best = k;
        if (best >= 0) {
            filter_[static_cast<size_t>(filterCount_++)] = {static_cast<uint16_t>(best), mask_[static_cast<size_t>(best)],
                                                            want_[static_cast<size_t>(best)]};
            maxOffset_ = std::max(maxOffset_, best);
            credits_ = CREDIT_START;
            misses_.fill(0);
            missCount_ = missOffsets_ = 0;
            return;
        }
    }
    twoWay_ = missOffsets_ >= TWO_WAY_MISS_OFFSET * missCount_;
    credits_ = CREDIT_START;
    misses_.fill(0);
    missCount_ = missOffsets_ = 0;
}

Matcher::ScanEnd Matcher::Scan(const uint8_t* data, int64_t& p, int64_t lastStart, int64_t end, int64_t& hit)
{
#if defined(QUIBEX_VECTOR_SEARCH)
    ScanEnd e = ScanEnd::Tail;
    switch (kernel_) {
    case SearchKernel::Avx2: e = avx2::Scan(*this, data, p, lastStart, end, hit); break;
    case SearchKernel::Sse2: e = sse2::Scan(*this, data, p, lastStart, end, hit); break;
    case SearchKernel::Plain: break;
    }
    if (e != ScanEnd::Tail) return e;
#endif
    return plain::Scan(*this, data, p, lastStart, end, hit);
}

int64_t Matcher::TwoWaySector(const uint8_t* sector, int64_t from, int64_t last, int64_t end, int most,
                              int64_t& stopped) const
{
#if defined(QUIBEX_VECTOR_SEARCH)
    switch (kernel_) {
    case SearchKernel::Avx2: return avx2::TwoWay(*this, sector, from, last, end, most, stopped);
    case SearchKernel::Sse2: return sse2::TwoWay(*this, sector, from, last, end, most, stopped);
    case SearchKernel::Plain: break;
    }
#endif
    return plain::TwoWay(*this, sector, from, last, end, most, stopped);
}

int64_t Matcher::Find(const uint8_t* data, int64_t from, int64_t lastStart, int64_t end)
{
    if (length_ <= 0 || length_ > MAX_LENGTH) return -1;
    int64_t p = from;
    while (p <= lastStart) {
        if (twoWay_) {
            const int64_t sector = p & ~int64_t{SECTOR - 1};
            const int64_t last = std::min(lastStart, sector + SECTOR - length_);
            if (p <= last) {
                // Once a sector, Two-Way that needs many places gives the filter another go.
                const bool again = gaveUpIn_ == data + sector;
                int64_t stopped = -1;
                const int64_t h = TwoWaySector(data + sector, p - sector, last - sector, end - sector,
                                               again ? SECTOR : TWO_WAY_WINDOWS, stopped);
                if (h >= 0) return sector + h;
                if (stopped >= 0) {
                    twoWay_ = false;
                    credits_ = CREDIT_START;
                    gaveUpIn_ = data + sector;
                    p = sector + stopped;
                    continue;
                }
            }
            p = sector + SECTOR;
            continue;
        }
        int64_t hit = -1;
        switch (Scan(data, p, lastStart, end, hit)) {
        case ScanEnd::Hit: return hit;
        case ScanEnd::Adapt: Adapt(); break;
        case ScanEnd::End:
        case ScanEnd::Tail: return -1;
        }
    }
    return -1;
}

}  // namespace edit
