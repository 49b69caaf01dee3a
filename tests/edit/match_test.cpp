// The search engine's matcher against a naive scan, with each kernel of this processor: every hit
// of a block found in order (the matcher keeps what it learned from one call to the next, as it
// does during a search), on data made to defeat a quick filter (zeros, a repeated byte pair, a
// text, long runs broken at a period, small alphabets) and patterns of every length from 1 to 255
// that nearly match it, with case ignored and not. The data ends just before a page that may not
// be read, so that a read past the bytes given ends the test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "edit/adversarial.h"
#include "edit/match.h"
#include "edit/search_fixture.h"

namespace {

using adversarial::AdversarialData;
using adversarial::Data;
using adversarial::NearMisses;
using adversarial::Text;
using edit::Matcher;
using edit::SearchKernel;

std::vector<SearchKernel> Kernels()
{
    std::vector<SearchKernel> kernels;
    for (const std::string& name : searchtest::SearchKernels())
        kernels.push_back(name == "avx2" ? SearchKernel::Avx2 : name == "sse2" ? SearchKernel::Sse2 : SearchKernel::Plain);
    return kernels;
}

const char* KernelName(SearchKernel k) { return k == SearchKernel::Avx2 ? "avx2" : k == SearchKernel::Sse2 ? "sse2" : "plain"; }

// Bytes followed by a page that may not be read.
class Guarded {
public:
    explicit Guarded(const std::string& bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = bytes.size();
        mapped_ = (size_ + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
            return;
        }
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + mapped_ - page - size_;
        std::memcpy(data_, bytes.data(), size_);
    }
    ~Guarded()
    {
        if (base_) munmap(base_, mapped_);
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    const uint8_t* Data() const { return data_; }
    int64_t Size() const { return static_cast<int64_t>(size_); }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0, mapped_ = 0;
};

bool Same(uint8_t a, uint8_t b, bool ignoreCase)
{
    auto up = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; };
    return a == b || (ignoreCase && up(a) == up(b));
}

// Every start in [from, lastStart] whose run matches and stays inside its sector.
std::vector<int64_t> NaiveHits(const std::string& data, int64_t from, int64_t lastStart, const std::string& pattern,
                               bool ignoreCase)
{
    std::vector<int64_t> hits;
    const auto m = static_cast<int64_t>(pattern.size());
    if (m == 0 || m > 512) return hits;
    for (int64_t p = from; p <= lastStart; ++p) {
        if (p % 512 + m > 512) continue;
        bool all = true;
        for (int64_t k = 0; k < m && all; ++k)
            all = Same(static_cast<uint8_t>(data[static_cast<size_t>(p + k)]), static_cast<uint8_t>(pattern[static_cast<size_t>(k)]),
                       ignoreCase);
        if (all) hits.push_back(p);
    }
    return hits;
}

std::vector<int64_t> MatcherHits(Matcher& m, const Guarded& g, int64_t from, int64_t lastStart)
{
    std::vector<int64_t> hits;
    for (int64_t p = m.Find(g.Data(), from, lastStart, g.Size()); p >= 0; p = m.Find(g.Data(), p + 1, lastStart, g.Size())) {
        hits.push_back(p);
        if (hits.size() > 100000) break;
    }
    return hits;
}

// All lengths 1 .. 255 of the near misses on each kind of data, with case ignored and not.
TEST(Matcher, AgreesWithANaiveScanOnDataMadeToDefeatIt)
{
    const std::vector<Data> data = AdversarialData(24);
    const std::string text = Text(4096, 11);
    int compared = 0;
    for (const Data& d : data) {
        const Guarded g(d.bytes);
        ASSERT_NE(g.Data(), nullptr);
        for (size_t n = 1; n <= 255; ++n) {
            for (const auto& [what, pattern] : NearMisses(n, text)) {
                for (const bool ignoreCase : {false, true}) {
                    const std::vector<int64_t> expected =
                        NaiveHits(d.bytes, 0, g.Size() - static_cast<int64_t>(n), pattern, ignoreCase);
                    for (const SearchKernel kernel : Kernels()) {
                        Matcher m(pattern, ignoreCase, kernel);
                        const std::vector<int64_t> found = MatcherHits(m, g, 0, g.Size() - static_cast<int64_t>(n));
                        ++compared;
                        if (found != expected) {
                            ADD_FAILURE() << d.name << ", " << what << ", length " << n << (ignoreCase ? ", case ignored" : "")
                                          << ", " << KernelName(kernel) << ": " << found.size() << " hits, expected "
                                          << expected.size();
                            return;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// Random data from small alphabets with copies of the pattern and of near misses of it planted,
// also across sector boundaries; random ranges to search, patterns up to the longest a sector
// holds and one longer.
TEST(Matcher, AgreesWithANaiveScanOnPlantedCopiesAndRandomRanges)
{
    std::mt19937 random(20240613);
    // Letters beside the bytes that differ from them, or from each other, only in bit 5 as both
    // cases of a letter do (@ `, [ {, ] }, ^ ~, _ DEL): only a to z fold when case is ignored.
    const std::vector<std::string> alphabets = {"ab", "aAbB", std::string("\x00\x01", 2), std::string("aAbB\x00\xff", 6),
                                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .,",
                                                "aAzZ@`[{]}^~_\x7f", "qQ\x11\x31\x51\x71"};
    for (int round = 0; round < 1500; ++round) {
        const std::string& alphabet = alphabets[random() % alphabets.size()];
        const size_t sectors = 1 + random() % 12;
        std::string bytes(sectors * 512, '\0');
        for (char& c : bytes) c = alphabet[random() % alphabet.size()];
        size_t n = 1 + random() % (round % 10 == 0 ? 520 : random() % 4 == 0 ? 255 : 12);
        n = std::min(n, bytes.size());
        std::string pattern;
        for (size_t k = 0; k < n; ++k) pattern += alphabet[random() % alphabet.size()];
        if (random() % 3 == 0) pattern = std::string(n, alphabet[0]);   // periodic
        for (int i = 0, plants = static_cast<int>(random() % 8); i < plants; ++i) {
            std::string copy = pattern;
            if (random() % 2 == 0) copy[random() % n] = alphabet[random() % alphabet.size()];   // a near miss
            if (random() % 3 == 0)
                for (char& c : copy)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            size_t at = random() % (bytes.size() - n + 1);
            if (random() % 3 == 0 && sectors > 1) {   // across a sector boundary
                const size_t boundary = 512 * (1 + random() % (sectors - 1));
                at = boundary - std::min(n - 1, boundary) + random() % n;
                at = std::min(at, bytes.size() - n);
            }
            bytes.replace(at, n, copy);
        }
        const bool ignoreCase = random() % 2 == 0;
        const auto size = static_cast<int64_t>(bytes.size());
        const auto length = static_cast<int64_t>(n);
        // A range from some start to some last start (the engine's blocks and single sectors).
        const int64_t from = static_cast<int64_t>(random() % static_cast<uint32_t>(size));
        int64_t lastStart = size - length;
        if (random() % 2 == 0 && lastStart > from) lastStart = from + static_cast<int64_t>(random() % static_cast<uint32_t>(lastStart - from + 1));
        const std::vector<int64_t> expected = NaiveHits(bytes, from, lastStart, pattern, ignoreCase);
        const Guarded g(bytes);
        for (const SearchKernel kernel : Kernels()) {
            SCOPED_TRACE(std::string(KernelName(kernel)) + " round " + std::to_string(round) + " length " +
                         std::to_string(n));
            Matcher m(pattern, ignoreCase, kernel);
            EXPECT_EQ(MatcherHits(m, g, from, lastStart), expected);
        }
    }
}

// The matcher goes over to Two-Way on data that defeats the filter and back to the filter on data
// that does not, and finds the same hits either way.
TEST(Matcher, GoesOverToTwoWayAndBackAsTheDataChanges)
{
    std::string bytes;
    for (int part = 0; part < 6; ++part) {
        std::string runs(64 * 512, 'a');
        for (size_t i = 199; i < runs.size(); i += 200) runs[i] = 'b';
        bytes += part % 2 ? Text(64 * 512, static_cast<uint32_t>(part)) : runs;
    }
    const std::string pattern(231, 'a');   // longer than the runs: every byte of it common there
    bytes.replace(5 * 64 * 512 + 100, pattern.size(), pattern);   // hits in the last part
    bytes.replace(2 * 64 * 512 + 700, pattern.size(), pattern);   // and one in a part of text
    const Guarded g(bytes);
    const std::vector<int64_t> expected = NaiveHits(bytes, 0, g.Size() - 231, pattern, false);
    ASSERT_GE(expected.size(), 2u);
    for (const SearchKernel kernel : Kernels()) {
        SCOPED_TRACE(KernelName(kernel));
        Matcher m(pattern, false, kernel);
        bool wentOver = false, cameBack = false;
        std::vector<int64_t> found;
        // Sector by sector, as blocks of one sector would be searched.
        for (int64_t s = 0; s * 512 < g.Size(); ++s) {
            const bool before = m.InTwoWay();
            for (int64_t p = m.Find(g.Data(), s * 512, s * 512 + 512 - 231, g.Size()); p >= 0;
                 p = m.Find(g.Data(), p + 1, s * 512 + 512 - 231, g.Size()))
                found.push_back(p);
            wentOver |= !before && m.InTwoWay();
            cameBack |= before && !m.InTwoWay();
        }
        EXPECT_EQ(found, expected);
        EXPECT_TRUE(wentOver);
        EXPECT_TRUE(cameBack);
    }
}

// The filter takes in the byte at which candidates fail: on zeros, 00 01 00 00 (the rarest byte
// first) needs no more; on a repeated pair, a pattern in step with it except at its end soon has
// that end in the filter, and the search never leaves the filter.
TEST(Matcher, TheFilterLearnsTheByteThatCandidatesFailAt)
{
    std::string pair(256 * 512, '\0');
    for (size_t i = 0; i < pair.size(); ++i) pair[i] = i % 2 ? '\xCD' : '\xAB';
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += i % 2 ? '\xCD' : '\xAB';
    pattern += "\xAB\xAB";
    const Guarded g(pair);
    for (const SearchKernel kernel : Kernels()) {
        SCOPED_TRACE(KernelName(kernel));
        Matcher m(pattern, false, kernel);
        EXPECT_EQ(m.Find(g.Data(), 0, g.Size() - static_cast<int64_t>(pattern.size()), g.Size()), -1);
        EXPECT_FALSE(m.InTwoWay());
        EXPECT_LE(m.FilterBytes(), 4);
    }
}

// On random 00 and 01 bytes any eight bytes of a pattern of them pass one position in 256: the
// filter learns more of them, and finds what a naive scan finds.
TEST(Matcher, OnDataOfTwoByteValuesTheFilterLearnsMoreThanEightBytes)
{
    std::mt19937 random(31);
    std::string bytes(512 * 512, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 1);
    std::string pattern(200, '\0');
    for (char& c : pattern) c = static_cast<char>(random() & 1);
    bytes.replace(400 * 512 + 400, 200, pattern);   // across a sector boundary: no hit
    bytes.replace(450 * 512 + 100, 200, pattern);
    const Guarded g(bytes);
    const std::vector<int64_t> expected = NaiveHits(bytes, 0, g.Size() - 200, pattern, false);
    ASSERT_EQ(expected, (std::vector<int64_t>{450 * 512 + 100}));
    for (const SearchKernel kernel : Kernels()) {
        SCOPED_TRACE(KernelName(kernel));
        Matcher m(pattern, false, kernel);
        EXPECT_EQ(MatcherHits(m, g, 0, g.Size() - 200), expected);
        EXPECT_GT(m.FilterBytes(), 8);
        EXPECT_FALSE(m.InTwoWay());
    }
}

TEST(Matcher, PatternsLongerThanASectorNeverMatch)
{
    const std::string bytes(4 * 512, 'x');
    const Guarded g(bytes);
    for (const SearchKernel kernel : Kernels()) {
        Matcher m(std::string(513, 'x'), false, kernel);
        EXPECT_EQ(m.Find(g.Data(), 0, g.Size() - 513, g.Size()), -1);
        Matcher whole(std::string(512, 'x'), false, kernel);
        EXPECT_EQ(MatcherHits(whole, g, 0, g.Size() - 512), (std::vector<int64_t>{0, 512, 1024, 1536}));
    }
}

}  // namespace
