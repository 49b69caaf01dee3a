// The real quibex in a real terminal on a disk over the Network Block Device protocol, whose
// server the test kills while the program runs: the next read brings up the Problem! box (the
// drive not ready), Retry while the server is down brings it back, and Retry once the server is
// back at its address reads the sector; a write then reaches the server's file.
#include <gtest/gtest.h>

#include <string>

#include "harness/nbd.h"
#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

using harness::NbdServer;
using harness::NbdTransport;
using harness::Pane;
using harness::QuibexCommand;
using harness::WaitFor;

constexpr const char* SELECT = "Select: Ignore, Retry, Quit, or ESC";

std::string StatusOf(int sector)
{
    const std::string n = std::to_string(sector);
    return "Sector: " + std::string(8 - n.size(), ' ') + n + " of       63";
}

// Sector n is filled with the letter 'a' + n % 26.
std::string Disk()
{
    std::string bytes;
    for (int s = 0; s < 64; ++s) bytes += std::string(512, static_cast<char>('a' + s % 26));
    return bytes;
}

TEST(TerminalNbd, AServerThatGoesAwayIsRetriedUntilItIsBack)
{
    REQUIRE_TMUX();
    QUIBEX_REQUIRE_OR_SKIP(harness::HaveNbdTools(), "nbdkit, qemu-nbd, qemu-img or nbdcopy is not installed");
    for (const NbdTransport transport : {NbdTransport::Unix, NbdTransport::Tcp}) {
        SCOPED_TRACE(transport == NbdTransport::Unix ? "unix" : "tcp");
        harness::TempDir dir;
        const std::string file = dir.Write("disk.img", Disk());
        NbdServer server = NbdServer::Nbdkit({"file", file}, transport);
        ASSERT_TRUE(server.Running()) << server.Why();
        Pane pane(80, 25);
        pane.Start(QuibexCommand("", harness::Quote(server.Uri()), pane));
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(0)); })) << pane.Capture();

        server.Kill();
        pane.Keys("PgDn");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(SELECT); })) << pane.Capture();
        EXPECT_TRUE(pane.Shows("Problem!"));
        EXPECT_TRUE(pane.Shows("Disk drive not ready")) << pane.Capture();

        // Retry while it is down: the box again.
        pane.Keys("r");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(SELECT); })) << pane.Capture();
        ASSERT_TRUE(server.Restart()) << server.Why();
        pane.Keys("r");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows(StatusOf(1)); })) << pane.Capture();
        EXPECT_FALSE(pane.Shows(SELECT));
        EXPECT_TRUE(pane.Shows("bbbbbbbbbbbbbbbbbbbbbbbb"));

        // Edit mode, "41" over the first byte, F4 and Yes: the server's file has it.
        pane.Keys("F3");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("Mode: Edit"); })) << pane.Capture();
        pane.Keys("4 1 F4");
        ASSERT_TRUE(WaitFor([&] { return pane.Shows("WRITE sector 1?"); })) << pane.Capture();
        pane.Keys("y");
        ASSERT_TRUE(WaitFor([&] { return dir.Read("disk.img").substr(512, 2) == "Ab"; })) << pane.Capture();
        ASSERT_TRUE(harness::QuitsThroughTheQuestion(pane));
    }
}

}  // namespace
