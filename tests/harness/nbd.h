// Servers of the Network Block Device protocol that a test starts and that end with it, however
// the test ends: nbdkit (any plugin and filters) and qemu-nbd, on a Unix socket in a private
// directory or on 127.0.0.1 at a free port. Every wait is bounded.
//
//   harness::NbdServer server = harness::NbdServer::Nbdkit({"memory", "1M"});
//   ASSERT_TRUE(server.Running()) << server.Why();
//   ... server.Uri() is "nbd+unix:///?socket=/tmp/quibex-nbd-XXXXXX/sock" ...
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace harness {

enum class NbdTransport { Unix, Tcp };

class NbdServer {
public:
    // nbdkit ARGS... (plugin, its parameters, "--filter=..." first where wanted), in the foreground.
    static NbdServer Nbdkit(const std::vector<std::string>& args, NbdTransport transport = NbdTransport::Unix);
    // qemu-nbd serving an image of a format; readOnly exports it so.
    static NbdServer QemuNbd(const std::string& image, const std::string& format, bool readOnly = false,
                             NbdTransport transport = NbdTransport::Unix);

    NbdServer(NbdServer&& other) noexcept;
    NbdServer& operator=(NbdServer&&) = delete;
    NbdServer(const NbdServer&) = delete;
    ~NbdServer();

    bool Running() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }
    // The URI of an export ("" the default one).
    std::string Uri(const std::string& exportName = "") const;
    const std::string& Directory() const { return dir_; }   // private to the server and the test

    void Kill();                        // SIGKILL, as a server that goes away
    bool Restart();                     // the same server again at the same address

private:
    NbdServer() = default;
    bool Start();

    std::vector<std::string> argv_;     // without the address
    bool nbdkit_ = true;
    NbdTransport transport_ = NbdTransport::Unix;
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string why_;
};

// Runs a program (argv[0] found on PATH) with its output kept; true when it exits with 0
// within the time given.
bool RunTool(const std::vector<std::string>& argv, std::string* output = nullptr, int timeoutMs = 60000);

// nbdkit, qemu-nbd, qemu-img and nbdcopy are on PATH.
bool HaveNbdTools();

}  // namespace harness
