// Views of files (platform.h): the bytes a read would give, in place; the fault hook and the
// critical-error routine seeing a view as the read it stands for; and a file that shrinks under
// its view failing the read of the bytes it lost (SIGBUS) instead of ending the program, while a
// fault anywhere else still ends it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/editor.h"
#include "harness/sanitizers.h"
#include "harness/scenario.h"
#include "platform/dos_fixture.h"

namespace {

using dostest::DosTest;
using platform::DosError;
using platform::FileHandle;
using platform::NO_HANDLE;
using platform::OpenMode;
using platform::SeekOrigin;

using Views = DosTest;

struct Sum {
    const uint8_t* from;
    size_t count;
    uint64_t total = 0;
};
void AddUp(void* context)
{
    auto* s = static_cast<Sum*>(context);
    for (size_t i = 0; i < s->count; ++i) s->total += s->from[i];
}

// The bytes a seek and a read give, or ViewFile's: the same, without moving the file position.
TEST_F(Views, AViewHoldsTheBytesAReadGivesAndEndsWhereTheFileEnds)
{
    const std::string bytes = harness::Pattern(3000);
    const std::string path = Make("v.bin", bytes);
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    int64_t position = 0;
    ASSERT_EQ(platform::SeekFile(h, 100, SeekOrigin::Start, position), DosError::None);
    platform::FileView view;
    const struct {
        int64_t offset;
        uint32_t count, done;
    } cases[] = {{0, 1024, 1024}, {512, 2048, 2048}, {2560, 1024, 440}, {2560, 440, 440}, {3072, 512, 0}, {1 << 20, 512, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.count));
        const uint8_t* at = nullptr;
        uint32_t done = 99;
        ASSERT_EQ(platform::ViewFile(h, c.offset, c.count, view, at, done), DosError::None);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(done, c.done);
        if (done == 0) continue;
        std::string copied(done, '\0');
        ASSERT_TRUE(platform::CopyViewed(view, at, done, reinterpret_cast<uint8_t*>(copied.data())));
        EXPECT_EQ(copied, bytes.substr(static_cast<size_t>(c.offset), done));
        Sum sum{at, done};
        EXPECT_TRUE(platform::ReadViewed(view, at, done, AddUp, &sum));
        uint64_t expected = 0;
        for (size_t i = 0; i < done; ++i) expected += static_cast<uint8_t>(bytes[static_cast<size_t>(c.offset) + i]);
        EXPECT_EQ(sum.total, expected);
    }
    ASSERT_EQ(platform::SeekFile(h, 0, SeekOrigin::Current, position), DosError::None);
    EXPECT_EQ(position, 100);
    // Bytes outside the view are refused without being read.
    uint8_t byte = 0;
    const uint8_t* at = nullptr;
    uint32_t done = 0;
    ASSERT_EQ(platform::ViewFile(h, 0, 512, view, at, done), DosError::None);
    EXPECT_FALSE(platform::CopyViewed(view, at - 1, 1, &byte));
    view.Close();
    EXPECT_FALSE(platform::CopyViewed(view, at, 1, &byte));
    platform::CloseFile(h);
}

// Windows of the file one after the other: bytes on both sides of their edges, far into a file
// larger than one window.
TEST_F(Views, AViewFollowsTheFileWindowByWindow)
{
    const std::string path = dir.File("large.bin");
    harness::MakeSparseFile(path, int64_t{40} << 20);
    const std::vector<int64_t> offsets = {0, (int64_t{8} << 20) - 1024, (int64_t{2} << 20) - 512, int64_t{23} << 20,
                                          (int64_t{40} << 20) - 4096, int64_t{5} << 20};
    for (const int64_t o : offsets) harness::WriteAt(path, o, "edge" + std::to_string(o));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::Read, h), DosError::None);
    platform::FileView view;
    for (const int64_t o : offsets) {
        SCOPED_TRACE(o);
        const uint8_t* at = nullptr;
        uint32_t done = 0;
        ASSERT_EQ(platform::ViewFile(h, o, 4096, view, at, done), DosError::None);
        ASSERT_EQ(done, 4096u);
        const std::string expected = "edge" + std::to_string(o);
        std::string seen(expected.size(), '\0');
        ASSERT_TRUE(platform::CopyViewed(view, at, static_cast<uint32_t>(seen.size()), reinterpret_cast<uint8_t*>(seen.data())));
        EXPECT_EQ(seen, expected);
    }
    platform::CloseFile(h);
}

TEST_F(Views, AHandleOpenedForWritingOnlyRefusesAViewAsItRefusesAReadAndABadHandleIsInvalid)
{
    const std::string path = Make("w.bin", std::string(1024, 'w'));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::Write, h), DosError::None);
    platform::FileView view;
    const uint8_t* at = nullptr;
    uint32_t done = 0;
    EXPECT_EQ(platform::ViewFile(h, 0, 512, view, at, done), DosError::AccessDenied);
    char buffer[512];
    EXPECT_EQ(platform::ReadFile(h, buffer, 512, done), DosError::AccessDenied);
    platform::CloseFile(h);
    EXPECT_EQ(platform::ViewFile(h, 0, 512, view, at, done), DosError::InvalidHandle);
}

// The calls the fault hook sees, and the errors it injects: a view is the read it stands for,
// down to the second call that a read ending at the end of the file makes.
TEST_F(Views, TheFaultHookAndTheCriticalErrorRoutineSeeAViewAsTheReadItStandsFor)
{
    const std::string path = Make("f.bin", harness::Pattern(3000));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    auto calls = [&](bool viewing, int64_t offset, uint32_t count) {
        platform::ClearFaults();
        platform::TraceFaultCalls(true);
        uint32_t done = 0;
        if (viewing) {
            platform::FileView view;
            const uint8_t* at = nullptr;
            EXPECT_EQ(platform::ViewFile(h, offset, count, view, at, done), DosError::None);
        } else {
            std::string buffer(count, '\0');
            int64_t position = 0;
            EXPECT_EQ(platform::SeekFile(h, offset, SeekOrigin::Start, position), DosError::None);
            EXPECT_EQ(platform::ReadFile(h, buffer.data(), count, done), DosError::None);
        }
        std::vector<std::pair<int, int64_t>> seen;
        for (const platform::FaultCall& c : platform::FaultCallsSeen()) seen.emplace_back(static_cast<int>(c.op), c.sector);
        platform::ClearFaults();
        return seen;
    };
    for (const auto& [offset, count] : std::vector<std::pair<int64_t, uint32_t>>{{1024, 1024}, {2560, 1024}, {3072, 512}, {0, 3000}}) {
        SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(count));
        const auto read = calls(false, offset, count);
        EXPECT_FALSE(read.empty());
        EXPECT_EQ(calls(true, offset, count), read);
    }

    // An injected error takes the read's way through the critical-error routine, Retry included.
    for (const bool viewing : {false, true}) {
        SCOPED_TRACE(viewing ? "view" : "read");
        dostest::AnswerCriticalErrors({platform::CriticalAnswer::Retry, platform::CriticalAnswer::Fail});
        platform::InjectFault(platform::FaultOp::Read, path, 2, EIO, 2);
        uint32_t done = 0;
        DosError e = DosError::None;
        if (viewing) {
            platform::FileView view;
            const uint8_t* at = nullptr;
            e = platform::ViewFile(h, 1024, 1024, view, at, done);
        } else {
            char buffer[1024];
            int64_t position = 0;
            platform::SeekFile(h, 1024, SeekOrigin::Start, position);
            e = platform::ReadFile(h, buffer, 1024, done);
        }
        EXPECT_EQ(e, DosError::ReadFault);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(dostest::criticalCalls.size(), 2u);   // asked, retried, asked again, failed
        platform::ClearFaults();
    }
    platform::CloseFile(h);
}

// The file shrinks under its view: the bytes it lost fail their read (past the page that holds
// the new end, the host sends SIGBUS; inside it, they no longer count), and the view goes on.
TEST_F(Views, AFileThatShrinksUnderItsViewFailsTheReadOfWhatItLostInsteadOfEndingTheProgram)
{
    const std::string path = Make("s.bin", std::string(64 * 1024, 's'));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::ReadWrite, h), DosError::None);
    platform::FileView view;
    const uint8_t* at = nullptr;
    uint32_t done = 0;
    ASSERT_EQ(platform::ViewFile(h, 0, 64 * 1024, view, at, done), DosError::None);
    ASSERT_EQ(done, 64u * 1024);
    ASSERT_EQ(::truncate(path.c_str(), 4096 + 100), 0);
    Sum all{at, 64 * 1024};
    EXPECT_FALSE(platform::ReadViewed(view, at, all.count, AddUp, &all));   // SIGBUS past the page of the end
    Sum page{at, 4096};
    EXPECT_TRUE(platform::ReadViewed(view, at, page.count, AddUp, &page));
    EXPECT_EQ(page.total, uint64_t{4096} * 's');
    Sum toTheEnd{at, 4196};
    EXPECT_TRUE(platform::ReadViewed(view, at, toTheEnd.count, AddUp, &toTheEnd));
    Sum pastTheEnd{at, 4197};   // inside the page, but past the end: read as zeros, void
    EXPECT_FALSE(platform::ReadViewed(view, at, pastTheEnd.count, AddUp, &pastTheEnd));
    uint8_t sector[512];
    EXPECT_FALSE(platform::CopyViewed(view, at + 16 * 512, 512, sector));
    EXPECT_TRUE(platform::CopyViewed(view, at, 512, sector));
    // Again and again: the guard is back in place after each failed read, and the thread's
    // signal mask is as it was (no signal left blocked by the jump out of the handler).
    sigset_t before, after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(platform::ReadViewed(view, at, all.count, AddUp, &all));
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (int s : {SIGBUS, SIGINT, SIGTERM, SIGWINCH, SIGCHLD})
        EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
    // A read of it now: the short count of the new end.
    ASSERT_EQ(platform::ViewFile(h, 4096, 8192, view, at, done), DosError::None);
    EXPECT_EQ(done, 100u);
    platform::CloseFile(h);
}

// A bus error that is no failed read of a view inside ReadViewed takes the course it had before:
// the program ends by the signal (here in a child, with the crash handler of a real run).
TEST(ViewGuard, ABusErrorOutsideTheGuardStillEndsTheProgram)
{
    harness::TempDir dir;
    const std::string path = dir.Write("b.bin", std::string(64 * 1024, 'b'));
    harness::RunOptions options;
    options.expectSignal = harness::SANITIZER_TAKES_CRASHES ? 0 : SIGBUS;
    auto out = harness::RunScenario(harness::Script(), [&]() -> int {
        FileHandle h = NO_HANDLE;
        if (platform::OpenFile(path, OpenMode::ReadWrite, h) != DosError::None) return 10;
        platform::FileView view;
        const uint8_t* at = nullptr;
        uint32_t done = 0;
        if (platform::ViewFile(h, 0, 64 * 1024, view, at, done) != DosError::None || done != 64 * 1024) return 11;
        if (::truncate(path.c_str(), 0) != 0) return 12;
        const volatile uint8_t* lost = at + 32 * 1024;
        return *lost;   // unguarded: SIGBUS
    }, options);
    if (harness::SANITIZER_TAKES_CRASHES) {   // its report, then an exit of its own
        EXPECT_NE(out.exitCode, 0);
    } else {
        EXPECT_EQ(out.signal, SIGBUS);
    }
}

// A view of a file of 64 KiB, in a child: everything the guard tests below need.
struct ShrinkingView {
    FileHandle handle = NO_HANDLE;
    platform::FileView view;
    const uint8_t* at = nullptr;
    std::string path;

    // 0, or what failed.
    int Open(const std::string& name)
    {
        path = name;
        uint32_t done = 0;
        if (platform::OpenFile(path, OpenMode::ReadWrite, handle) != DosError::None) return 10;
        if (platform::ViewFile(handle, 0, 64 * 1024, view, at, done) != DosError::None || done != 64 * 1024) return 11;
        return 0;
    }
    // The file loses all but its first page: a read of the rest of the view meets SIGBUS.
    bool Shrink() const { return ::truncate(path.c_str(), 4096) == 0; }
    bool ReadAll()
    {
        Sum all{at, 64 * 1024};
        return platform::ReadViewed(view, at, all.count, AddUp, &all);
    }
};

// Whatever the stack held where an earlier call's frame was is overwritten.
__attribute__((noinline)) void ScribbleOverTheStack()
{
    volatile uint8_t junk[64 * 1024];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<uint8_t>(0xA5 ^ i);
}

__attribute__((noinline)) bool ReadAfterScribbling(ShrinkingView& v)
{
    ScribbleOverTheStack();
    return v.ReadAll();
}

// A work that throws leaves no guard behind: a later failed read, in a frame where the stack was
// overwritten, still comes back as a failed read.
TEST(ViewGuard, AWorkThatThrowsLeavesTheGuardAsItWas)
{
    harness::TempDir dir;
    const std::string path = dir.Write("t.bin", std::string(64 * 1024, 't'));
    auto out = harness::RunScenario(harness::Script(), [&]() -> int {
        ShrinkingView v;
        if (const int e = v.Open(path)) return e;
        try {
            (void)platform::ReadViewed(v.view, v.at, 512, [](void*) { throw std::runtime_error("stop"); }, nullptr);
            return 20;
        } catch (const std::runtime_error&) {
        }
        if (!v.Shrink()) return 21;
        if (ReadAfterScribbling(v)) return 22;
        return ReadAfterScribbling(v) ? 23 : 0;
    });
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exitCode, 0);
}

std::atomic<int> sentBusErrors{0};
void CountSentBusErrors(int, siginfo_t* info, void*)
{
    if (info->si_code <= 0) {
        ++sentBusErrors;
        return;
    }
    _exit(42);   // a fault reached the action from before the guard
}

// A SIGBUS sent to the program while a view is held goes to the action from before the guard,
// and the guard stays: a failed read of the view afterwards is still a failed read.
TEST(ViewGuard, ASentBusErrorGoesToTheEarlierActionAndTheGuardStays)
{
    harness::TempDir dir;
    const std::string path = dir.Write("s.bin", std::string(64 * 1024, 's'));
    auto out = harness::RunScenario(harness::Script(), [&]() -> int {
        struct sigaction counting {};
        counting.sa_sigaction = CountSentBusErrors;
        counting.sa_flags = SA_SIGINFO;
        sigemptyset(&counting.sa_mask);
        sigaction(SIGBUS, &counting, nullptr);
        ShrinkingView v;
        if (const int e = v.Open(path)) return e;
        for (int i = 0; i < 2; ++i) {
            raise(SIGBUS);
            if (sentBusErrors != i + 1) return 30 + i;
            Sum page{v.at, 4096};
            if (!platform::ReadViewed(v.view, v.at, page.count, AddUp, &page)) return 32;
        }
        if (!v.Shrink()) return 33;
        if (v.ReadAll()) return 34;
        raise(SIGBUS);
        return sentBusErrors == 3 ? 0 : 35;
    });
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exitCode, 0);
}

// Each thread has its own guard: while one thread reads a view, a failed read of another view on
// another thread comes back there, and the first thread's read goes on and succeeds.
TEST(ViewGuard, EachThreadHasItsOwnGuard)
{
    harness::TempDir dir;
    const std::string kept = dir.Write("kept.bin", std::string(64 * 1024, 'k'));
    const std::string lost = dir.Write("lost.bin", std::string(64 * 1024, 'l'));
    auto out = harness::RunScenario(harness::Script(), [&]() -> int {
        ShrinkingView a, b;
        if (const int e = a.Open(kept)) return e;
        if (const int e = b.Open(lost)) return e + 10;
        struct Hold {
            std::atomic<bool> inside{false}, release{false};
            Sum sum{nullptr, 0};
        } hold;
        hold.sum = Sum{a.at, 64 * 1024};
        bool firstRead = false;
        std::thread reader([&] {
            firstRead = platform::ReadViewed(a.view, a.at, 64 * 1024, [](void* c) {
                auto* h = static_cast<Hold*>(c);
                h->inside = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!h->release && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                AddUp(&h->sum);
            }, &hold);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!hold.inside && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        const bool inside = hold.inside;
        const bool shrunk = b.Shrink();
        const bool secondRead = b.ReadAll();
        hold.release = true;
        reader.join();
        if (!inside) return 40;
        if (!shrunk) return 41;
        if (secondRead) return 42;
        if (!firstRead) return 43;
        return hold.sum.total == uint64_t{64} * 1024 * 'k' ? 0 : 44;
    });
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exitCode, 0);
}

}  // namespace

namespace {

// The ranges of data of a sparse file, as a search asks for them on the main thread: each found
// without moving the handle's position (the next read still reads where the last seek went); a
// file that ends in a hole has no data past its last range; while faults are injected the whole
// file counts as data, so that every read meets the fault hook.
TEST_F(Views, TheRangesOfDataOfASparseFileAreToldWithoutMovingItsPosition)
{
    constexpr int64_t MIB = 1 << 20;
    const std::string path = dir.File("sparse.img");
    harness::MakeSparseFile(path, 8 * MIB);
    harness::WriteAt(path, 0, std::string(4096, 'a'));
    harness::WriteAt(path, 100, "ABCD");
    harness::WriteAt(path, MIB, std::string(64 * 1024, 'b'));
    FileHandle h = NO_HANDLE;
    ASSERT_EQ(platform::OpenFile(path, OpenMode::Read, h), DosError::None);
    int64_t position = 0;
    ASSERT_EQ(platform::SeekFile(h, 100, SeekOrigin::Start, position), DosError::None);
    const struct {
        int64_t offset, from, to;
    } ranges[] = {
        {0, 0, 4096},
        {50, 50, 4096},                  // from inside the data
        {4096, MIB, MIB + 64 * 1024},
        {MIB + 64 * 1024, 8 * MIB, 8 * MIB},   // only a hole up to the end
    };
    for (const auto& r : ranges) {
        int64_t from = -1, to = -1;
        EXPECT_TRUE(platform::NextDataOfFile(h, r.offset, from, to)) << r.offset;
        EXPECT_EQ(from, r.from) << r.offset;
        EXPECT_EQ(to, r.to) << r.offset;
    }
    std::string bytes(4, '\0');
    uint32_t done = 0;
    ASSERT_EQ(platform::ReadFile(h, bytes.data(), 4, done), DosError::None);
    EXPECT_EQ(bytes, "ABCD");
    platform::InjectFault(platform::FaultOp::Read, path, 9999, EIO, 1);
    int64_t from = -1, to = -1;
    EXPECT_TRUE(platform::NextDataOfFile(h, 4096, from, to));
    EXPECT_EQ(from, 4096);
    EXPECT_EQ(to, INT64_MAX);
    platform::CloseFile(h);
}

}  // namespace
