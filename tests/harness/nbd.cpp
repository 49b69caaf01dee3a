// Servers of the Network Block Device protocol for tests (nbd.h).
#include "harness/nbd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// Starts external NBD server processes for tests, waits until they accept connections, and kills
// and cleans up after them; it also runs one-shot tools with a time limit. The two factories fill
// in the arguments and transport and hand over to Start, which makes a private directory, spawns
// the process and probes its address until a connection succeeds. A live server is known by a
// positive pid_, on which Kill, Restart and the destructor depend. Children are spawned through
// one helper that sends their output to a file, from which failure texts and tool output are read
// back.
extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// A port of 127.0.0.1 that nobody listens on now.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // The port stays 0 in this zeroed address, so bind lets the kernel pick an unused one and
    // getsockname tells which. A failure returns 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A probe that connects and hangs up at once without speaking the protocol; success shows that
// something listens at the address.
bool Connects(NbdTransport transport, const std::string& socketPath, int port)
{
    const int fd = ::socket(transport == NbdTransport::Unix ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (transport == NbdTransport::Unix) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ::close(fd);
    return ok;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile)
{
    std::vector<char*> argv;
    // argv needs writable strings, and its pointers go into this copy, which must neither change
    // nor go away before the spawn.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of descriptor 1, so that stderr joins stdout in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno; any nonzero result
    // becomes -1.
    const int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

// Waits for a child at most ms; false (it is then killed) when it did not end in time.
bool WaitBounded(pid_t pid, int ms, int& status)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // waitpid gives 0 while the child still runs, which falls through to the deadline. An
        // error other than an interruption gives false at once, and status then holds nothing
        // usable.
        if (r == pid || (r < 0 && errno != EINTR)) return r == pid;
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool OnPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        // With "/usr/bin:/bin" the first pass takes 8 characters from 0, the second starts at 9
        // and takes the rest, "/bin".
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

// The object is returned even when Start fails; the caller learns of it from Running() and Why().
NbdServer NbdServer::Nbdkit(const std::vector<std::string>& args, NbdTransport transport)
{
    NbdServer s;
    s.argv_ = args;
    s.nbdkit_ = true;
    s.transport_ = transport;
    s.Start();
    return s;
}

NbdServer NbdServer::QemuNbd(const std::string& image, const std::string& format, bool readOnly,
                             NbdTransport transport)
{
    NbdServer s;
    // Without --persistent qemu-nbd would exit when its last client leaves, and the probe in Start
    // is itself such a client. --shared=0 lifts the limit on simultaneous clients.
    s.argv_ = {"--format=" + format, "--persistent", "--shared=0"};
    if (readOnly) s.argv_.emplace_back("--read-only");
    // Made absolute now, so that a Restart after a change of working directory still serves the
    // same image.
    s.argv_.push_back(std::filesystem::absolute(image).string());
    s.nbdkit_ = false;
    s.transport_ = transport;
    s.Start();
    return s;
}

NbdServer::NbdServer(NbdServer&& other) noexcept
    : argv_(std::move(other.argv_)), nbdkit_(other.nbdkit_), transport_(other.transport_),
      dir_(std::move(other.dir_)), port_(other.port_), pid_(other.pid_), why_(std::move(other.why_))
{
    // The moved-from object is destroyed too: without these two resets its destructor would kill
    // the server and delete the directory the new owner uses.
    other.pid_ = -1;
    other.dir_.clear();
}

NbdServer::~NbdServer()
{
    // The server goes first, since its socket and log lie in the directory removed next.
    Kill();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool NbdServer::Start()
{
    // A restart finds the directory already made and keeps it, so the socket path in earlier URIs
    // stays the same.
    if (dir_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quibex-nbd-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            why_ = "mkdtemp failed";
            return false;
        }
        dir_ = pattern;
    }
    const std::string socket = dir_ + "/sock";
    // A port chosen free may be taken before the server binds it: then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt of a restart reuses the port it had, which keeps the URI valid; later
        // attempts pick a new one.
        if (transport_ == NbdTransport::Tcp && (attempt > 0 || port_ == 0)) port_ = FreePort();
        std::vector<std::string> args;
        if (nbdkit_) {
            // In the foreground nbdkit does not fork away, so pid_ is the server's own. The last
            // option makes it exit when the test process dies, even without a destructor running.
            args = {"nbdkit", "--foreground", "--exit-with-parent"};
            if (transport_ == NbdTransport::Unix) {
                args.insert(args.end(), {"--unix", socket});
            } else {
                args.insert(args.end(), {"--ipaddr", "127.0.0.1", "--port", std::to_string(port_)});
            }
        } else {
            args = {"qemu-nbd"};
            if (transport_ == NbdTransport::Unix) {
                args.push_back("--socket=" + socket);
            } else {
                args.insert(args.end(), {"--bind=127.0.0.1", "--port=" + std::to_string(port_)});
            }
        }
        args.insert(args.end(), argv_.begin(), argv_.end());
        pid_ = Spawn(args, dir_ + "/log");
        if (pid_ < 0) {
            why_ = args[0] + " could not be started";
            return false;
        }
        // The 20 seconds are for each attempt; a child that exits ends its attempt early.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            int status = 0;
            // Looked at before probing, because on TCP another process holding the port could
            // answer in place of a server that has already failed to bind.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Already reaped, so the number may be reused by another process; the Kill below
                // then does nothing.
                pid_ = -1;
                break;
            }
            if (Connects(transport_, socket, port_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Kill();
        std::string log;
        if (FILE* f = std::fopen((dir_ + "/log").c_str(), "r")) {
            char buffer[512];
            const size_t n = std::fread(buffer, 1, sizeof buffer, f);
            log.assign(buffer, n);
            std::fclose(f);
        }
        // Spawn truncates the log, so this shows the start of the latest attempt's output, at most
        // 512 bytes.
        why_ = args[0] + " did not listen: " + log;
        // A private socket path has no port to collide on, so another try would gain nothing.
        if (transport_ == NbdTransport::Unix) break;
    }
    return false;
}

std::string NbdServer::Uri(const std::string& exportName) const
{
    if (transport_ == NbdTransport::Unix) return "nbd+unix:///" + exportName + "?socket=" + dir_ + "/sock";
    return "nbd://127.0.0.1:" + std::to_string(port_) + "/" + exportName;
}

void NbdServer::Kill()
{
    // This guard matters: kill with -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)WaitBounded(pid_, 5000, status);
    // The socket file outlives a killed server, and binding to an existing path fails, so it is
    // removed for the next Start.
    pid_ = -1;
    (void)::unlink((dir_ + "/sock").c_str());
}

bool NbdServer::Restart()
{
    Kill();
    return Start();
}

bool RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutMs)
{
    char pattern[] = "/tmp/quibex-tool-XXXXXX";
    // Reserves a unique name; Spawn opens the file again by that name.
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return false;
    ::close(fd);
    const pid_t pid = Spawn(argv, pattern);
    int status = 0;
    const bool ended = pid > 0 && WaitBounded(pid, timeoutMs, status);
    // Filled on failure and timeout as well, with stdout and stderr together, so a test can show
    // what the tool said.
    if (output) {
        output->clear();
        if (FILE* f = std::fopen(pattern, "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) output->append(buffer, n);
            std::fclose(f);
        }
    }
    ::unlink(pattern);
    // The order matters: status is meaningful only once the child was reaped, and the exit code
    // only if no signal ended it.
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveNbdTools()
{
    for (const char* tool : {"nbdkit", "qemu-nbd", "qemu-img", "nbdcopy"})
        if (!OnPath(tool)) return false;
    return true;
}

}  // namespace harness
