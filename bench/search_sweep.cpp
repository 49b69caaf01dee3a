// The search engine against cat, in the program's own process: RunSearch (the read-ahead, the
// matcher, the key tests one per start position, the status line) on a console that draws to no
// terminal and answers the key tests as the terminal does (a host poll every 1024 tests), over
// files in the page cache, each compared with `cat FILE > /dev/null` of the same file.
//
// Data: random bytes (the common case), and data made to defeat a quick filter: zeros, a
// repeated byte pair (AB CD), an English text, and (beyond those) runs of 'a' broken by a 'b'
// every 200 bytes, and random bytes 00 and 01 (with random 00 01 patterns: data that passes any
// few bytes of the filter often, and leaves Two-Way short shifts). Patterns: every length 1 .. 255 of near misses of each kind of data (a
// pattern that matches nowhere but in the last sector, where it is planted: the search runs
// through the whole file and must end there, with the hit), the text ones also with case
// ignored. Patterns that occur in the data before its end are not timed (the search would stop
// early); they are counted.
//
// Each sweep search is timed once, the forty worst of each kind again (best of RUNS); the worst
// ones are then timed on the larger files, best of RUNS, by turns with cat (best of RUNS), and so
// is the common case. Ratios are search time / cat time. The figures are
// taken with the file in the page cache in two states: as writing it left it (the file written
// 4 KiB at a time, as head or dd write: small pages), and as reading it back from the disk
// leaves it (flushed, dropped and read again: the host's large pages where it makes them).
//
//   search_sweep [MIB] [SWEEP_MIB] [RUNS] [--lengths=all|sample] [--dir=DIR] [--emit=FILE]
//       MIB (256): the files of the figures; SWEEP_MIB (32): the files the sweep runs on (read
//       back); --emit: the worst patterns that F6 (27 bytes) or F8 (30 characters) can take, one
//       a line: data kind, 1 when case is ignored, the bytes in hexadecimal, the family.
//   search_sweep --make KIND MIB FILE [HEX]  a data file of that kind, HEX planted in its last sector
//   search_sweep --one FILE HEX [ignore] [nocat] [cold]   one search five times, for profiling
//                                            (and cat of the file, unless nocat; cold: each
//                                            run with the file dropped from the page cache)
//   search_sweep --patterns N                the sweep's patterns of length N, in hexadecimal
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "edit/adversarial.h"
#include "edit/edit.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using shell::editor;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A console as the terminal is, without a terminal: a key test asks the host every 1024 tests
// (never finding a key), the clocks are the real ones, and what is drawn goes nowhere.
class BenchConsole final : public platform::ConsoleBackend {
public:
    bool Open(std::string&) override { return true; }
    bool ColourCapable() override { return true; }
    bool MouseCapable() override { return false; }
    void EnterFullScreen() override {}
    bool FullScreen() override { return true; }
    void Restore() override {}
    void Present(const platform::ScreenImage&) override {}
    void StreamText(const std::string&) override {}
    bool PollEvent(platform::ConsoleEvent&) override { return false; }
    void WaitEvent(int) override {}
    int64_t NowMs() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    platform::DosTime WallClock() override
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        return platform::DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                                 static_cast<uint8_t>(std::min(local.tm_sec, 59)),
                                 static_cast<uint8_t>(now.tv_nsec / 10000000)};
    }
    void Tone(int, int) override {}
    void Delay(int) override {}
    int PollInterval() override { return 1024; }
};

void StartEngine()
{
    platform::headless::Options options;   // the reset clears QUIBEX_*: the bench's own stay
    for (const char* name : {"QUIBEX_SEARCH_KERNEL", "QUIBEX_SEARCH_READ", "QUIBEX_SEARCH_THREADS"})
        if (const char* value = std::getenv(name)) options.env[name] = value;
    platform::headless::Reset(options);
    platform::UseConsole(std::make_unique<BenchConsole>());
    tui::InitVideo();
    shell::ResetEditorState();
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role) {
        editor.colorTable[role] = shell::FACTORY_COLORS[role];
        editor.colorMarker[role] = std::string{tui::MARKER, static_cast<char>(shell::FACTORY_COLORS[role])};
    }
}

bool OpenTarget(const std::string& path)
{
    if (sector::target.file != platform::NO_HANDLE) platform::CloseFile(sector::target.file);
    sector::target.file = platform::NO_HANDLE;
    sector::target.isDrive = false;
    editor.targetName = path;
    editor.currentSector = 0;
    if (platform::OpenFile(path, platform::OpenMode::ReadWrite, sector::target.file) != platform::DosError::None) return false;
    view::ComputeLastSector();
    view::ReadCurrentSector();
    view::PaintDumpColours();
    view::DrawDump();
    return true;
}

struct Outcome {
    double ms = 0;
    int64_t sector = -1;                // where the search ended
    bool hit = false;
};

// One search from sector 0, as F6 or F8 starts it.
Outcome Search(const std::string& pattern, bool ignoreCase)
{
    edit::ResetSearchState();
    edit::search.searchPattern = pattern;
    edit::search.searchDisplay = "x";
    edit::search.ignoreCase = ignoreCase;
    editor.currentSector = 0;
    editor.highlightPending = false;
    view::PaintDumpColours();
    const auto start = Clock::now();
    edit::RunSearch();
    Outcome o;
    o.ms = Ms(Clock::now() - start);
    o.sector = editor.currentSector;
    o.hit = editor.highlightPending;
    return o;
}

// cat FILE > /dev/null, started as a shell starts it: posix_spawn does not copy this process's
// page tables (fork would, and this process holds the data it writes: that would count).
double CatMs(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* const args[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawnp(&child, "cat", &actions, nullptr, args, environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    const double ms = Ms(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

double BestCat(const std::string& path, int runs)
{
    double best = 1e18;
    for (int r = 0; r < runs; ++r) best = std::min(best, CatMs(path));
    return best;
}

// ---- data

struct DataKind {
    const char* name;
    bool adversarial;                   // one of the kinds made to defeat the filter (zeros, pair, text)
};
const DataKind KINDS[] = {{"random", false}, {"zeros", true}, {"pair AB CD", true}, {"text", true},
                          {"runs a^199 b", false}, {"random 00 01", false}};

std::string MakeData(const std::string& kind, size_t size)
{
    std::string d(size, '\0');
    if (kind == "random") {
        std::mt19937_64 random(1);
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t v = random();
            std::memcpy(&d[i], &v, 8);
        }
    } else if (kind == "pair AB CD") {
        for (size_t i = 0; i < size; ++i) d[i] = i % 2 ? '\xCD' : '\xAB';
    } else if (kind == "text") {
        d = adversarial::Text(size, 7);
    } else if (kind == "runs a^199 b") {
        for (size_t i = 0; i < size; ++i) d[i] = i % 200 == 199 ? 'b' : 'a';
    } else if (kind == "random 00 01") {
        std::mt19937_64 random(2);
        for (size_t i = 0; i < size; i += 64) {
            const uint64_t bits = random();
            for (size_t k = 0; k < 64 && i + k < size; ++k) d[i + k] = static_cast<char>(bits >> k & 1);
        }
    }
    return d;
}

// The file written 4 KiB at a time; then, when reread, flushed, dropped from the page cache and
// read back.
bool WriteFile(const std::string& path, const std::string& bytes, bool reread)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += 4096)
        ok = write(fd, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at)) > 0;
    if (reread) {
        fsync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    close(fd);
    CatMs(path);   // in the page cache (again)
    return ok;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// ---- patterns

struct Pattern {
    std::string family;
    std::string bytes;
    bool ignoreCase = false;
};

std::vector<Pattern> Patterns(size_t n, const std::string& text)
{
    std::vector<Pattern> all;
    auto add = [&](const char* family, std::string bytes, bool ignore = false) { all.push_back({family, std::move(bytes), ignore}); };
    add("00 .. 00 01", std::string(n - 1, '\0') + '\x01');
    add("01 00 .. 00", '\x01' + std::string(n - 1, '\0'));
    std::string middle(n, '\0');
    middle[n / 2] = '\x01';
    add("00 .. 01 .. 00", middle);
    if (n == 4) add("00 01 00 00", std::string("\x00\x01\x00\x00", 4));
    std::string alternating(n, '\0');
    for (size_t i = 0; i < n; i += 2) alternating[i] = '\x01';
    add("01 00 01 00 ..", alternating);
    std::string pair(n, '\0');
    for (size_t i = 0; i < n; ++i) pair[i] = i % 2 ? '\xCD' : '\xAB';
    std::string offByOne = pair;
    offByOne[n - 1] = static_cast<char>(offByOne[n - 1] ^ 1);
    add("AB CD .. AB CD^1", offByOne);
    if (n > 2) {
        std::string outOfStep = pair;
        outOfStep[n / 2] = outOfStep[n / 2 - 1];
        add("AB CD .. AB AB .. CD", outOfStep);
    }
    add("AB AB .. AB", std::string(n, '\xAB'));
    std::string cdab = pair.substr(1) + '\xAB';
    cdab[n - 1] = '\xCE';
    add("CD AB .. CD CE", cdab);
    add("a .. a", std::string(n, 'a'));
    std::string runs(n, 'a');
    for (size_t i = 199; i < n; i += 200) runs[i] = 'b';
    if (n >= 2) runs[n - 2] = 'b';
    add("a^199 b .. a b a", runs);
    // Near misses of the text: a piece of it with its last letter changed, as typed and in other
    // cases with case ignored; and runs of its commonest bytes.
    const size_t at = (n * 7919) % (text.size() - n);
    std::string piece = text.substr(at, n);
    piece.back() = piece.back() == 'q' ? 'j' : 'q';
    add("text, last letter changed", piece);
    std::string cased = piece;
    for (size_t i = 0; i < n; i += 2)
        if (cased[i] >= 'a' && cased[i] <= 'z') cased[i] = static_cast<char>(cased[i] - 32);
    add("text in other cases, case ignored", cased, true);
    std::mt19937 random(static_cast<uint32_t>(n));   // random 00 and 01, as the binary data
    std::string binary(n, '\0');
    for (char& c : binary) c = static_cast<char>(random() & 1);
    add("random 00 01", binary);
    std::string spaces(n, ' ');
    spaces.back() = 'q';
    add("spaces .. q", spaces);
    std::string the;
    while (the.size() < n) the += "the ";
    the.resize(n);
    the.back() = 'q';
    add("the the .. q, case ignored", the, true);
    return all;
}

std::string Hex(const std::string& bytes, size_t most = 12, const char* between = " ")
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < most; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<uint8_t>(bytes[i]));
        if (!s.empty()) s += between;
        s += b;
    }
    if (bytes.size() > most) s += " ..";
    return s;
}

// What the program's dialogs can take: F6 up to 27 bytes (55 hexadecimal digits), F8 a text of up
// to 30 printable characters (with case ignored or not).
bool Typeable(const Pattern& p)
{
    const bool printable = std::all_of(p.bytes.begin(), p.bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (p.ignoreCase) return printable && p.bytes.size() <= 30;
    return p.bytes.size() <= 27;
}

bool Adversarial(const std::string& kind)
{
    for (const DataKind& k : KINDS)
        if (kind == k.name) return k.adversarial;
    return false;
}

struct Timed {
    std::string kind;
    Pattern pattern;
    double ms = 0, catMs = 0;
    double Ratio() const { return ms / catMs; }
};

// Plants the pattern at the start of the last sector, searches, puts the sector back. False when
// the search did not end on that hit (the pattern occurs before it).
bool PlantedSearch(const std::string& path, const std::string& original, const Pattern& p, Outcome& o)
{
    const int64_t lastSector = static_cast<int64_t>(original.size() / 512) - 1;
    const int fd = open(path.c_str(), O_WRONLY);
    (void)!pwrite(fd, p.bytes.data(), p.bytes.size(), lastSector * 512);
    o = Search(p.bytes, p.ignoreCase);
    (void)!pwrite(fd, original.data() + lastSector * 512, p.bytes.size(), lastSector * 512);
    close(fd);
    return o.hit && o.sector == lastSector;
}

// Times a search and cat by turns, best of runs of each (so that both see the machine alike);
// false when the search does not end on the planted hit.
bool TimeBest(const std::string& path, const std::string& original, const Pattern& p, int runs, double& best,
              double& cat)
{
    best = cat = 1e18;
    for (int r = 0; r < runs; ++r) {
        Outcome o;
        cat = std::min(cat, CatMs(path));
        if (!OpenTarget(path) || !PlantedSearch(path, original, p, o)) return false;
        best = std::min(best, o.ms);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 4 && args[0] == "--make") {
        std::string bytes = MakeData(args[1], static_cast<size_t>(std::atoll(args[2].c_str())) << 20);
        if (args.size() > 4) {
            const std::string planted = FromHex(args[4]);
            bytes.replace(bytes.size() - 512, planted.size(), planted);
        }
        return WriteFile(args[3], bytes, false) ? 0 : 1;
    }
    if (args.size() >= 2 && args[0] == "--patterns") {
        for (const Pattern& p : Patterns(static_cast<size_t>(std::atoi(args[1].c_str())), adversarial::Text(1 << 20, 11)))
            std::printf("%s\t%d\t%s\n", p.family.c_str(), p.ignoreCase ? 1 : 0, Hex(p.bytes, 1000, "").c_str());
        return 0;
    }
    if (args.size() >= 3 && args[0] == "--one") {
        StartEngine();
        const std::string pattern = FromHex(args[2]);
        const auto given = [&](const char* word) { return std::find(args.begin() + 3, args.end(), word) != args.end(); };
        const auto drop = [&] {
            const int fd = open(args[1].c_str(), O_RDONLY);
            if (fd >= 0) {
                posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                close(fd);
            }
        };
        for (int r = 0; r < 5; ++r) {
            if (given("cold")) drop();
            if (!OpenTarget(args[1])) return 1;
            const Outcome o = Search(pattern, given("ignore"));
            std::printf("%.1f ms, ended on sector %lld%s\n", o.ms, static_cast<long long>(o.sector), o.hit ? " (a hit)" : "");
        }
        if (given("nocat")) return 0;
        double best = 1e18;
        for (int r = 0; r < 5; ++r) {
            if (given("cold")) drop();
            best = std::min(best, CatMs(args[1]));
        }
        std::printf("cat: %.1f ms (best of 5%s)\n", best, given("cold") ? ", cold" : "");
        return 0;
    }
    int64_t mib = 256, sweepMib = 32;
    int runs = 5;
    bool allLengths = true;
    std::string dir = std::filesystem::temp_directory_path() / ("quibex-sweep-" + std::to_string(getpid()));
    std::string emit;
    int positional = 0;
    for (const std::string& a : args) {
        if (a.rfind("--emit=", 0) == 0) emit = a.substr(7);
        else if (a == "--lengths=sample") allLengths = false;
        else if (a == "--lengths=all") allLengths = true;
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (positional == 0 && ++positional) mib = std::atoll(a.c_str());
        else if (positional == 1 && ++positional) sweepMib = std::atoll(a.c_str());
        else if (positional == 2 && ++positional) runs = std::atoi(a.c_str());
    }
    std::filesystem::create_directories(dir);
    StartEngine();
    const std::string text = adversarial::Text(1 << 20, 11);
    const char* kernel = std::getenv("QUIBEX_SEARCH_KERNEL");
    const char* read = std::getenv("QUIBEX_SEARCH_READ");

    // The sweep: every pattern once on the smaller files.
    std::vector<Timed> sweep;
    int skipped = 0, searches = 0;
    for (const DataKind& kind : KINDS) {
        if (std::string(kind.name) == "random") continue;
        const std::string path = dir + "/sweep.img";
        const std::string original = MakeData(kind.name, static_cast<size_t>(sweepMib) << 20);
        WriteFile(path, original, true);
        const double cat = BestCat(path, runs);
        const size_t kindFrom = sweep.size();
        for (size_t n = 1; n <= 255; ++n) {
            if (!allLengths && n > 16 && n % 17 != 0 && n != 255) continue;
            for (const Pattern& p : Patterns(n, text)) {
                Outcome o;
                ++searches;
                if (!OpenTarget(path) || !PlantedSearch(path, original, p, o)) {
                    ++skipped;
                    continue;
                }
                sweep.push_back({kind.name, p, o.ms, cat});
            }
        }
        // The forty that looked worst, timed again (best of runs, by turns with cat): a single
        // time on a busy machine may be far off.
        std::sort(sweep.begin() + static_cast<std::ptrdiff_t>(kindFrom), sweep.end(),
                  [](const Timed& a, const Timed& b) { return a.Ratio() > b.Ratio(); });
        for (size_t i = kindFrom; i < std::min(sweep.size(), kindFrom + 40); ++i)
            TimeBest(path, original, sweep[i].pattern, runs, sweep[i].ms, sweep[i].catMs);
        std::fprintf(stderr, "swept %s\n", kind.name);
    }
    std::sort(sweep.begin(), sweep.end(), [](const Timed& a, const Timed& b) { return a.Ratio() > b.Ratio(); });

    // The figures: the common case and the worst of the sweep, on the larger files, best of runs,
    // in both states of the page cache.
    std::printf("search of %lld MiB files in the page cache, best of %d, beside cat of the same file (best of %d);\n",
                static_cast<long long>(mib), runs, runs);
    std::printf("in process, no terminal; kernel %s, blocks %s; %ld CPUs\n", kernel ? kernel : "(this processor's best)",
                read ? read : "(copied or viewed, whichever is faster)", sysconf(_SC_NPROCESSORS_ONLN));
    struct Case {
        std::string kind;
        Pattern pattern;
    };
    std::vector<Case> cases = {{"random", {"F6 NEEDLE42 (hex)", "NEEDLE42", false}},
                               {"random", {"F8 needle42, case ignored", "needle42", true}}};
    std::vector<std::string> seen;
    for (const Timed& t : sweep) {   // the five worst on the kinds made to defeat the filter, each (data, family) once
        const std::string key = t.kind + "|" + t.pattern.family;
        if (!Adversarial(t.kind) || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        cases.push_back({t.kind, t.pattern});
        if (cases.size() >= 7) break;
    }
    for (const Timed& t : sweep)   // and the worst beyond them
        if (!Adversarial(t.kind)) {
            cases.push_back({t.kind, t.pattern});
            break;
        }
    std::stable_sort(cases.begin() + 2, cases.end(), [](const Case& a, const Case& b) { return a.kind < b.kind; });
    struct Figure {
        double ms[2] = {0, 0}, cat[2] = {0, 0};
        bool timed = true;
    };
    std::vector<Figure> figures(cases.size());
    const std::string path = dir + "/figures.img";
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i > 0 && cases[i].kind == cases[i - 1].kind) continue;   // each kind's file once, its cases together
        const std::string original = MakeData(cases[i].kind, static_cast<size_t>(mib) << 20);
        for (int state = 0; state < 2; ++state) {
            WriteFile(path, original, state == 1);
            for (size_t j = i; j < cases.size() && cases[j].kind == cases[i].kind; ++j) {
                double best = 0, cat = 0;
                figures[j].timed = figures[j].timed && TimeBest(path, original, cases[j].pattern, runs, best, cat);
                figures[j].ms[state] = best;
                figures[j].cat[state] = cat;
            }
        }
    }
    double worstRatio = 0, commonRatio = 0, beyondRatio = 0;
    std::string worstName, beyondName;
    std::printf("  %-12s %-34s %6s   %-23s   %-23s\n", "", "", "", "as written (small pages)", "read back (large pages)");
    std::printf("  %-12s %-34s %6s %8s %7s %6s %8s %7s %6s\n", "data", "pattern", "length", "search", "cat", "ratio",
                "search", "cat", "ratio");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Figure& f = figures[i];
        if (i == 2) std::printf("  -- the worst of the sweep:\n");
        if (!f.timed) {
            std::printf("  %-12s %-34s %6zu   (occurs before the end: not timed)\n", c.kind.c_str(), c.pattern.family.c_str(),
                        c.pattern.bytes.size());
            continue;
        }
        const double ratio = std::max(f.ms[0] / f.cat[0], f.ms[1] / f.cat[1]);
        std::printf("  %-12s %-34s %6zu %6.1fms %5.1fms %6.2f %6.1fms %5.1fms %6.2f   %s\n", c.kind.c_str(),
                    c.pattern.family.c_str(), c.pattern.bytes.size(), f.ms[0], f.cat[0], f.ms[0] / f.cat[0], f.ms[1],
                    f.cat[1], f.ms[1] / f.cat[1], Hex(c.pattern.bytes, 8).c_str());
        const std::string name = c.kind + ", " + c.pattern.family + ", length " + std::to_string(c.pattern.bytes.size());
        if (i < 2) {
            commonRatio = std::max(commonRatio, ratio);
        } else if (Adversarial(c.kind) && ratio > worstRatio) {
            worstRatio = ratio;
            worstName = name;
        } else if (!Adversarial(c.kind) && ratio > beyondRatio) {
            beyondRatio = ratio;
            beyondName = name;
        }
    }
    if (!emit.empty()) {   // the worst typeable ones, for the terminal bench
        std::FILE* out = std::fopen(emit.c_str(), "w");
        std::vector<std::string> emitted;
        for (const Timed& t : sweep) {
            const std::string key = t.kind + "|" + t.pattern.family;
            if (!Adversarial(t.kind) || !Typeable(t.pattern) || std::find(emitted.begin(), emitted.end(), key) != emitted.end())
                continue;
            emitted.push_back(key);
            if (out)
                std::fprintf(out, "%s\t%d\t%s\t%s (length %zu, %.2f x cat in the sweep)\n", t.kind.c_str(), t.pattern.ignoreCase ? 1 : 0,
                             Hex(t.pattern.bytes, 1000, "").c_str(), t.pattern.family.c_str(), t.pattern.bytes.size(), t.Ratio());
            if (emitted.size() >= 4) break;
        }
        if (out) std::fclose(out);
    }
    std::printf("sweep: %d searches on %lld MiB files read back (%zu timed once; %d not timed: the pattern occurs before the end),\n"
                "lengths %s, every data kind, patterns of %zu families\n",
                searches, static_cast<long long>(sweepMib), sweep.size(), skipped, allLengths ? "1 .. 255" : "1 .. 16 and every 17th to 255",
                Patterns(8, text).size());
    for (const DataKind& kind : KINDS) {   // the worst per data kind, as timed once in the sweep
        for (const Timed& t : sweep)
            if (t.kind == kind.name) {
                std::printf("  worst on %-12s %5.2f x cat   %s, length %zu%s\n", kind.name, t.Ratio(), t.pattern.family.c_str(),
                            t.pattern.bytes.size(), kind.adversarial ? "" : "   (beyond the kinds made to defeat the filter)");
                break;
            }
    }
    std::printf("common case: %.2f x cat; worst pattern on zeros, a pair, text: %.2f x cat (%s);\n"
                "beyond them: %.2f x cat (%s)   (ratios: the worse of the two states)\n",
                commonRatio, worstRatio, worstName.c_str(), beyondRatio, beyondName.c_str());
    platform::CloseFile(sector::target.file);
    std::filesystem::remove_all(dir);
    return 0;
}
