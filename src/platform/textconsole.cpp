// The text console: plain lines on standard output and nothing else. It serves the answers that
// need no terminal at all (the usage text, the version), so it works with standard input and
// output redirected to files or pipes; it never reads a key and never draws a screen.
#include <poll.h>

#include <cstdio>
#include <ctime>

#include "platform/console.h"
#include "platform/internal.h"

namespace platform {

namespace {

class TextBackend final : public ConsoleBackend {
public:
    bool Open(std::string&) override { return true; }
    bool ColourCapable() override { return true; }
    bool MouseCapable() override { return false; }

    void EnterFullScreen() override {}
    bool FullScreen() override { return false; }
    void Restore() override { std::fflush(stdout); }
    void Present(const ScreenImage&) override {}
    void StreamText(const std::string& utf8) override
    {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }

    bool PollEvent(ConsoleEvent&) override { return false; }
    void WaitEvent(int timeoutMs) override { poll(nullptr, 0, timeoutMs); }
    int64_t NowMs() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    DosTime WallClock() override
    {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        return DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
    }
    void Tone(int, int) override {}
    void Delay(int) override {}
    int PollInterval() override { return 1 << 20; }
};

}  // namespace

namespace detail {

std::unique_ptr<ConsoleBackend> MakeTextBackend() { return std::make_unique<TextBackend>(); }

}  // namespace detail

}  // namespace platform
