// The write journal against SIGKILL, from outside the process: the real quibex on a terminal of
// its own (a pseudo-terminal), its keys typed at once, killed at a random moment of confirmed
// writes or of a global replacement over more than 200 sectors. Afterwards the target must be
// the original with a prefix of the confirmed sectors written, each whole; and a new run's Ctrl-U
// walk, driven in tmux, must give the original back byte for byte. Many runs go in parallel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using Clock = std::chrono::steady_clock;
using harness::Pane;
using harness::Quote;
using harness::WaitFor;

constexpr int SECTOR = 512;
constexpr int GLOBAL_SECTORS = 240;     // the global replacement's target: hits in 2 .. 231
constexpr int FIRST_HIT = 2, LAST_HIT = 231;
constexpr int WRITES = 12;              // the confirmed writes: sectors 1 .. 12
constexpr int WRITE_SECTORS = 16;

// The global replacement's image: every sector its own filler, "cat" at byte 100 of each hit.
std::string GlobalImage()
{
    std::string image;
    for (int s = 0; s < GLOBAL_SECTORS; ++s) {
        std::string sector(SECTOR, static_cast<char>('a' + s % 20));
        if (s >= FIRST_HIT && s <= LAST_HIT) sector.replace(100, 3, "cat");
        image += sector;
    }
    return image;
}

std::string WritesImage()
{
    std::string image;
    for (int s = 0; s < WRITE_SECTORS; ++s) image += std::string(SECTOR, static_cast<char>('0' + s % 10));
    return image;
}

// The keys as an xterm sends them.
const std::string F3 = "\x1bOR", F4 = "\x1bOS", F8 = "\x1b[19~", PGDN = "\x1b[6~";

std::string GlobalKeys() { return F8 + "cat\r" + "dog\r" + "\r" + "n" + "y"; }

std::string WriteKeys()
{
    std::string keys;
    for (int w = 0; w < WRITES; ++w) keys += PGDN + F3 + "41" + F4 + "y";
    return keys;
}

// quibex on a pseudo-terminal of its own, 80 x 25, its output read and thrown away so that it
// never waits for the terminal.
class Program {
public:
    Program(const std::string& target, const std::string& stateHome)
    {
        const std::string binary = harness::BuiltProgram("quibex");
        std::vector<std::string> env = {"TERM=xterm", "QUIBEX_MOUSE=0", "XDG_STATE_HOME=" + stateHome,
                                        "PATH=/usr/bin:/bin", "HOME=" + stateHome};
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = binary, arg1 = target;
        argv = {arg0.data(), arg1.data(), nullptr};
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        Kill();
        if (master_ >= 0) ::close(master_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }
    // Reads its output until `text` has come (true) or the time is up.
    bool WaitForOutput(const std::string& text, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            Drain(10);
            if (seen_.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void Type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
    // Its output read for ms milliseconds.
    void Run(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) Drain(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                until - Clock::now()).count()) + 1);
    }
    void Kill()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    void Drain(int ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            seen_.append(buffer, static_cast<size_t>(n));
            if (seen_.size() > 65536) seen_.erase(0, seen_.size() - 4096);
        }
    }
    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
};

enum class Kind { Global, Writes };

struct KillRun {
    Kind kind = Kind::Global;
    int delayMs = 0;
    // What was found.
    int written = -1;                   // sectors written when it was killed; -1 the target is wrong
    std::string fault;
    bool restored = false;
};

// How many of the confirmed sectors the target holds, in order and whole; -1 (and why) when it
// is not the original with a prefix of them.
int WrittenPrefix(Kind kind, const std::string& original, const std::string& now, std::string& why)
{
    if (now.size() != original.size()) {
        why = "size " + std::to_string(now.size());
        return -1;
    }
    std::vector<int> sectors;
    if (kind == Kind::Global) {
        for (int s = FIRST_HIT; s <= LAST_HIT; ++s) sectors.push_back(s);
    } else {
        for (int s = 1; s <= WRITES; ++s) sectors.push_back(s);
    }
    int written = 0;
    bool ended = false;
    for (int s = 0; s < static_cast<int>(original.size() / SECTOR); ++s) {
        const std::string was = original.substr(static_cast<size_t>(s) * SECTOR, SECTOR);
        const std::string is = now.substr(static_cast<size_t>(s) * SECTOR, SECTOR);
        const bool confirmed = std::find(sectors.begin(), sectors.end(), s) != sectors.end();
        std::string changed = was;
        if (confirmed && kind == Kind::Global) changed.replace(100, 3, "dog");
        if (confirmed && kind == Kind::Writes) changed[0] = 'A';
        if (is == was) {
            if (confirmed) ended = true;
            continue;
        }
        if (!confirmed || is != changed) {
            why = "sector " + std::to_string(s) + " is neither what it was nor what was confirmed";
            return -1;
        }
        if (ended) {
            why = "sector " + std::to_string(s) + " written after one that was not";
            return -1;
        }
        ++written;
    }
    return written;
}

// A new run on the target: Ctrl-U walks back until there is nothing more to undo, Yes to each
// question, Yes to "changed since" where the killed write left its entry but not its sector.
bool UndoAll(const std::string& target, const std::string& stateHome, std::string& why)
{
    Pane pane(80, 25);
    pane.Start(harness::QuibexCommand("QUIBEX_MOUSE=0 XDG_STATE_HOME=" + Quote(stateHome), Quote(target), pane));
    if (!WaitFor([&] { return pane.Shows("Sector:"); })) {
        why = "no start:\n" + pane.Capture();
        return false;
    }
    for (int step = 0; step < 2 * WRITES + 4; ++step) {
        pane.Keys("C-u");
        if (!WaitFor([&] { return pane.Shows("Undo the") || pane.Shows("othing"); })) {
            why = "no undo question:\n" + pane.Capture();
            return false;
        }
        if (!pane.Shows("Undo the")) {
            pane.Keys("Space");         // the message goes
            (void)WaitFor([&] { return !pane.Shows("othing"); });
            const ::testing::AssertionResult quit = harness::QuitsThroughTheQuestion(pane);
            if (!quit) why = quit.message();
            return quit;
        }
        pane.Keys("y");
        if (!WaitFor([&] { return !pane.Shows("Undo the"); })) {
            why = "the undo question stays:\n" + pane.Capture();
            return false;
        }
        // Only the newest step can hold the sector the kill caught between its entry and its write.
        if (step == 0 && WaitFor([&] { return pane.Shows("changed since"); }, 300)) {
            pane.Keys("y");
            if (!WaitFor([&] { return !pane.Shows("changed since"); })) {
                why = "the changed-since question stays:\n" + pane.Capture();
                return false;
            }
        }
    }
    why = "the walk did not end:\n" + pane.Capture();
    return false;
}

// One run: a fresh copy of the image, the keys, SIGKILL after the delay, the target checked, the
// walk back, the target checked again.
void Play(KillRun& run)
{
    harness::TempDir dir;
    const std::string original = run.kind == Kind::Global ? GlobalImage() : WritesImage();
    const std::string target = dir.Write("disk.img", original);
    const std::string state = dir.File("state");
    {
        Program p(target, state);
        if (!p.Started() || !p.WaitForOutput("Sector:", 8000)) {
            run.fault = "the program did not start";
            return;
        }
        p.Type(run.kind == Kind::Global ? GlobalKeys() : WriteKeys());
        p.Run(run.delayMs);
        p.Kill();
    }
    run.written = WrittenPrefix(run.kind, original, dir.Read("disk.img"), run.fault);
    if (run.written < 0) return;
    std::string why;
    if (!UndoAll(target, state, why)) {
        run.fault = "walk back: " + why;
        return;
    }
    const std::string after = dir.Read("disk.img");
    run.restored = after == original;
    if (!run.restored) run.fault = "after the walk back: " + harness::Difference(after, original);
}

TEST(CrashJournal, AProgramKilledAnywhereInItsWritesLeavesAPrefixAndTheWalkBackGivesTheOriginal)
{
    REQUIRE_TMUX();
    // How long the whole work takes here: the kills fall anywhere from before its first write
    // to after its last.
    int globalMs = 0, writesMs = 0;
    for (Kind kind : {Kind::Global, Kind::Writes}) {
        harness::TempDir dir;
        const std::string original = kind == Kind::Global ? GlobalImage() : WritesImage();
        const std::string target = dir.Write("disk.img", original);
        Program p(target, dir.File("state"));
        ASSERT_TRUE(p.Started() && p.WaitForOutput("Sector:", 8000));
        const auto start = Clock::now();
        p.Type(kind == Kind::Global ? GlobalKeys() : WriteKeys());
        std::string why;
        while (WrittenPrefix(kind, original, dir.Read("disk.img"), why) <
                   (kind == Kind::Global ? LAST_HIT - FIRST_HIT + 1 : WRITES) &&
               Clock::now() - start < std::chrono::seconds(30))
            p.Run(5);
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        (kind == Kind::Global ? globalMs : writesMs) = ms;
    }

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::vector<KillRun> runs;
    for (int i = 0; i < 200; ++i) {
        KillRun r;
        r.kind = i % 5 < 3 ? Kind::Global : Kind::Writes;
        // Mostly inside the work, now and then just before it starts or after it has ended. (The
        // unkilled run is timed with the target read again and again, which slows it.)
        const int whole = r.kind == Kind::Global ? globalMs * 3 / 5 : writesMs;
        r.delayMs = std::uniform_int_distribution<int>(0, whole + whole / 10 + 5)(random);
        runs.push_back(r);
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned threads = std::max(2u, std::min(12u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < runs.size(); i = next++) Play(runs[i]);
        });
    for (std::thread& t : workers) t.join();

    int restored = 0, some = 0;
    int none[2] = {0, 0}, between[2] = {0, 0}, all[2] = {0, 0}, count[2] = {0, 0};
    for (const KillRun& r : runs) {
        const int k = r.kind == Kind::Global ? 0 : 1;
        const int whole = k == 0 ? LAST_HIT - FIRST_HIT + 1 : WRITES;
        EXPECT_TRUE(r.fault.empty()) << (k == 0 ? "global" : "writes") << ", killed after " << r.delayMs
                                     << " ms (seed " << seed << "): " << r.fault;
        restored += r.restored ? 1 : 0;
        ++count[k];
        if (r.written == 0) ++none[k];
        else if (r.written == whole) ++all[k];
        else if (r.written > 0) ++between[k];
    }
    some = between[0] + between[1];
    for (int k = 0; k < 2; ++k)
        std::cout << "crash runs, " << (k == 0 ? "global replacement over 230 sectors" : "12 confirmed writes")
                  << " (" << (k == 0 ? globalMs : writesMs) << " ms unkilled): " << count[k] << " runs, killed before the first write "
                  << none[k] << ", in between " << between[k] << ", after the last " << all[k] << "\n";
    std::cout << "crash runs: " << runs.size() << ", restored byte for byte by the walk back " << restored << " (seed "
              << seed << ")\n";
    EXPECT_EQ(restored, static_cast<int>(runs.size()));
    EXPECT_GT(some, static_cast<int>(runs.size()) / 4) << "too few kills fell inside the writes";
}

}  // namespace
