// Data and patterns made to defeat a search's quick filter, for the tests of the matcher and of
// the search engine: zeros, a repeated byte pair, an English text, long runs broken at a period,
// random 00 and 01; and patterns of any length that nearly match them.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace adversarial {

// A text of English words: sentences, capitals, punctuation, lines.
inline std::string Text(size_t size, uint32_t seed)
{
    static const char* const WORDS[] = {"the", "of", "and", "to", "in", "is", "that", "it", "was", "for", "on", "are",
                                        "as", "with", "his", "they", "at", "be", "this", "from", "have", "or", "by",
                                        "one", "had", "not", "but", "what", "all", "were", "when", "we", "there",
                                        "can", "an", "your", "which", "their", "said", "if", "do", "will", "each",
                                        "about", "how", "up", "out", "them", "then", "she", "many", "some", "so",
                                        "these", "would", "other", "into", "has", "more", "her", "two", "like"};
    std::mt19937 random(seed);
    std::string text;
    bool capital = true;
    while (text.size() < size) {
        std::string w = WORDS[random() % (sizeof WORDS / sizeof WORDS[0])];
        if (capital) w[0] = static_cast<char>(w[0] - 32);
        capital = false;
        text += w;
        const auto r = random() % 20;
        if (r == 0) {
            text += ".\n";
            capital = true;
        } else if (r == 1) {
            text += ". ";
            capital = true;
        } else if (r == 2) {
            text += ", ";
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

struct Data {
    std::string name;
    std::string bytes;
};

inline std::vector<Data> AdversarialData(size_t sectors)
{
    const size_t size = sectors * 512;
    std::vector<Data> all;
    all.push_back({"zeros", std::string(size, '\0')});
    std::string pair(size, '\0');
    for (size_t i = 0; i < size; ++i) pair[i] = i % 2 ? '\xCD' : '\xAB';
    all.push_back({"pair AB CD", pair});
    all.push_back({"text", Text(size, 7)});
    std::string runs(size, 'a');   // a run of 'a' broken by a 'b' every 200 bytes
    for (size_t i = 199; i < size; i += 200) runs[i] = 'b';
    all.push_back({"runs of a broken every 200 bytes", runs});
    std::mt19937 random(99);
    std::string binary(size, '\0');
    for (char& c : binary) c = static_cast<char>(random() % 2);
    all.push_back({"random 00 and 01", binary});
    return all;
}

// Patterns of length n that nearly match the kinds of data above.
inline std::vector<std::pair<std::string, std::string>> NearMisses(size_t n, const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> all;
    all.push_back({"00 .. 00 01", std::string(n - 1, '\0') + '\x01'});
    all.push_back({"01 00 .. 00", '\x01' + std::string(n - 1, '\0')});
    std::string middle(n, '\0');
    middle[n / 2] = '\x01';
    all.push_back({"00 .. 01 .. 00", middle});
    std::string alternating(n, '\0');
    for (size_t i = 0; i < n; i += 2) alternating[i] = '\x01';
    all.push_back({"01 00 01 00 ..", alternating});
    std::string pair(n, '\0');
    for (size_t i = 0; i < n; ++i) pair[i] = i % 2 ? '\xCD' : '\xAB';
    pair[n - 1] = static_cast<char>(pair[n - 1] ^ 1);   // the last byte off by one
    all.push_back({"AB CD .. AB CD^1", pair});
    std::string pairBroken(n, '\0');
    for (size_t i = 0; i < n; ++i) pairBroken[i] = i % 2 ? '\xCD' : '\xAB';
    if (n > 2) pairBroken[n / 2] = pairBroken[n / 2 - 1];   // out of step in the middle
    all.push_back({"AB CD .. AB AB .. CD", pairBroken});
    all.push_back({"a .. a", std::string(n, 'a')});
    std::string runs(n, 'a');
    for (size_t i = 199; i < n; i += 200) runs[i] = 'b';
    if (n >= 2) runs[n - 2] = 'b';
    all.push_back({"a^199 b .. a b a", runs});
    std::mt19937 random(static_cast<uint32_t>(n));
    std::string binary(n, '\0');
    for (char& c : binary) c = static_cast<char>(random() & 1);
    all.push_back({"random 00 01", binary});
    const size_t at = (n * 7919) % (text.size() - n);
    std::string words = text.substr(at, n);
    words.back() = words.back() == 'z' ? 'y' : 'z';
    all.push_back({"text, the last letter changed", words});
    std::string cased = text.substr(at + 1, n);
    for (size_t i = 0; i < n; i += 3)
        if (cased[i] >= 'a' && cased[i] <= 'z') cased[i] = static_cast<char>(cased[i] - 32);
    all.push_back({"text in other cases", cased});
    return all;
}

}  // namespace adversarial
