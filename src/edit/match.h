// The search engine's matcher: finds a pattern in sectors read into memory, a run of bytes that
// lies wholly inside one sector, exactly where a scan position by position finds it, in time
// linear in the bytes searched whatever the pattern and the data.
//
//   Matcher m(pattern, ignoreCase, ChooseKernel());
//   int64_t p = m.Find(block, from, lastStart, blockBytes);   // -1: no hit in [from, lastStart]
//
// How. A quick filter looks at a few of the pattern's bytes (at first the two rarest in common
// data) a vector of positions at a time; a position that passes is compared in full. When too
// many positions pass and then fail, the filter takes in the byte at which they failed most
// often (up to sixteen bytes); when even that leaves too many, and they fail far into the
// pattern, the sector is searched with the Two-Way algorithm (Crochemore and Perrin), which
// compares each byte of the data about once and shifts by whole periods of the pattern, until
// the filter pays again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace edit {

// The ways to find a candidate: byte by byte, or a vector of positions at a time.
enum class SearchKernel : uint8_t { Plain, Sse2, Avx2 };

// The kernel for this processor. The environment variable QUIBEX_SEARCH_KERNEL ("plain", "sse2"
// or "avx2") forces one, so that tests and benches can compare them; a kernel this processor or
// build lacks is never forced.
SearchKernel ChooseKernel();

class Matcher {
public:
    static constexpr int SECTOR = 512;
    static constexpr int MAX_LENGTH = SECTOR;        // a hit lies inside one sector
    static constexpr int MAX_FILTER = 16;            // bytes the quick filter looks at

    Matcher() = default;
    // Bytes compare through case folding when ignoreCase (a to z as A to Z, nothing else).
    Matcher(const std::string& pattern, bool ignoreCase, SearchKernel kernel);

    int Length() const { return length_; }

    // The first start position p in [from, lastStart] whose run of Length() bytes matches and lies
    // inside p's sector (p mod 512 + Length() <= 512), or -1. data begins at a sector's start and
    // has `end` bytes that may be read (lastStart + Length() <= end); no byte past them is read.
    // The matcher learns from the data it has seen; what it finds never depends on that.
    int64_t Find(const uint8_t* data, int64_t from, int64_t lastStart, int64_t end);

    // For tests and benches: how the last Find went about it.
    int FilterBytes() const { return filterCount_; }
    bool InTwoWay() const { return twoWay_; }

    // The building blocks of Find, public for the kernels (not for callers).
    struct FilterByte {
        uint16_t offset = 0;
        uint8_t mask = 0, want = 0;     // a byte x passes when (x | mask) == want
    };
    enum class ScanEnd : uint8_t { Hit, End, Adapt, Tail };
    bool Allowed(int64_t position) const
    {
        const auto r = static_cast<uint32_t>(position & (SECTOR - 1));
        return r + static_cast<uint32_t>(length_) <= static_cast<uint32_t>(SECTOR);
    }
    bool Equal(int offset, uint8_t x) const { return (x | mask_[offset]) == want_[offset]; }
    // The allowed start positions among `width` (1, 16 or 32) from an aligned position on.
    uint64_t AllowedBits(int64_t position, int width) const
    {
        const auto r = static_cast<uint32_t>(position & (SECTOR - 1));
        const uint64_t all = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
        return (allowed_[r >> 6] >> (r & 63)) & all;
    }
    // A candidate that failed its full comparison at this offset of the pattern: true when the
    // filter is to change (too many have failed lately).
    bool Missed(int offset);
    // Credit for positions that the filter passed over.
    void Passed(int64_t positions)
    {
        credits_ += positions;
        if (credits_ > CREDIT_CAP) credits_ = CREDIT_CAP;
    }

    const std::array<FilterByte, MAX_FILTER>& Filter() const { return filter_; }
    int MaxFilterOffset() const { return maxOffset_; }
    const uint8_t* Masks() const { return mask_.data(); }
    const uint8_t* Wants() const { return want_.data(); }
    int Suffix() const { return suffix_; }
    int Period() const { return period_; }
    bool Periodic() const { return periodic_; }

private:
    // A failed comparison costs about as much as the filter's look at a thousand positions or two
    // (a branch the processor guessed wrong, and the comparison): the filter changes when more
    // than one in 2048 positions fail for a while.
    static constexpr int64_t CREDIT_CAP = 32768;     // positions of good behaviour remembered
    static constexpr int64_t CREDIT_START = 8192;
    static constexpr int64_t MISS_COST = 2048;
    // Two-Way trying more places than this in a sector goes back to the filter (at most once a
    // sector: the second time it searches the rest of the sector).
    static constexpr int TWO_WAY_WINDOWS = 16;
    // With the filter full, Two-Way takes over only when failed comparisons went this far into
    // the pattern on average (long near matches, where its shifts are long); short ones cost a
    // vector compare each, and Two-Way's short shifts would cost more.
    static constexpr int64_t TWO_WAY_MISS_OFFSET = 32;

    void Adapt();
    ScanEnd Scan(const uint8_t* data, int64_t& p, int64_t lastStart, int64_t end, int64_t& hit);
    int64_t TwoWaySector(const uint8_t* sector, int64_t from, int64_t last, int64_t end, int most, int64_t& stopped) const;

    int length_ = 0;
    SearchKernel kernel_ = SearchKernel::Plain;
    // Per offset of the pattern, padded past its end with bytes that pass anything.
    std::array<uint8_t, MAX_LENGTH + 64> mask_{}, want_{};
    std::array<uint64_t, SECTOR / 64> allowed_{};   // bit r: a run from offset r stays in the sector

    std::array<FilterByte, MAX_FILTER> filter_{};
    int filterCount_ = 0;
    int maxOffset_ = 0;
    int64_t credits_ = CREDIT_START;
    std::array<uint32_t, MAX_LENGTH> misses_{};     // failed comparisons by offset, since the last change
    int64_t missCount_ = 0, missOffsets_ = 0;        // ... how many, and the sum of their offsets

    // Two-Way: the critical factorization of the pattern, and the period of its right half.
    int suffix_ = 0, period_ = 1;
    bool periodic_ = false;                          // the whole pattern has that period
    bool twoWay_ = false;                            // searching with Two-Way now
    const uint8_t* gaveUpIn_ = nullptr;              // the sector where Two-Way last went back
};

}  // namespace edit
