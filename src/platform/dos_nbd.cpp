// Disks reached over the Network Block Device protocol: an export named by an NBD URI, or a
// virtual disk image (qcow2, VMDK, VHDX, VDI) served by a qemu-nbd of our own on a private
// socket. A file handle on such a disk reads, writes and flushes through its connection; a
// connection that is lost is the drive "not ready": the next attempt (Retry) connects again.
//
//   URI ──connect──> server            image file ──qemu-nbd -k DIR/sock──> our server ──> connect
#include <fcntl.h>
#include <libnbd.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos_internal.h"

extern char** environ;

namespace platform::detail {

namespace {

constexpr int CONNECT_MS = 10000;        // the longest wait for a server to answer a connection
constexpr int SERVER_START_MS = 10000;   // ... and for our own server to listen
constexpr int REPLY_MS = 60000;          // the longest wait for the reply to a request
constexpr uint32_t PIECE = 256 * 1024;   // one request of a large read or write
constexpr size_t IN_FLIGHT = 16;         // requests a large read keeps going at once

int64_t NowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// The schemes of the URIs the library takes; matched without regard to case.
constexpr std::array<std::string_view, 6> SCHEMES = {"nbd://",       "nbds://",       "nbd+unix://",
                                                      "nbds+unix://", "nbd+vsock://", "nbds+vsock://"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The disk and its connection.

struct ReadStream;
void StopStream(NetworkDisk& d);
void ForgetStream(NetworkDisk& d);

struct NetworkDisk {
    std::string uri;                    // the export as named; empty for an image
    std::string image;                  // the image file our server serves
    std::string format;                 // ... and its format
    bool writable = false;
    nbd_handle* nbd = nullptr;
    int64_t size = -1;                  // fixed at the first connection
    std::string exportName;
    bool canFlush = false;
    bool multiConn = false;             // other connections see what this one wrote and flushed
    bool knowsZeros = false;            // the server tells which extents read as zeros
    uint32_t maxRequest = PIECE;        // the largest request the server takes
    pid_t server = -1;                  // our server of the image
    std::string serverDir;              // its private directory, holding the socket
    std::unique_ptr<ReadStream> stream; // reading ahead of a long run of reads

    ~NetworkDisk();
};

namespace {

void Drop(nbd_handle*& nbd)
{
    if (!nbd) return;
    if (!nbd_aio_is_dead(nbd) && !nbd_aio_is_closed(nbd)) (void)nbd_shutdown(nbd, 0);
    nbd_close(nbd);
    nbd = nullptr;
}

void CloseConnection(NetworkDisk& d) { Drop(d.nbd); }

// Ends our server: asked first, then made to.
void StopServer(NetworkDisk& d)
{
    if (d.server > 0) {
        ::kill(d.server, SIGTERM);
        int status = 0;
        const int64_t until = NowMs() + 3000;
        while (::waitpid(d.server, &status, WNOHANG) == 0) {
            if (NowMs() > until) {
                ::kill(d.server, SIGKILL);
                (void)::waitpid(d.server, &status, 0);
                break;
            }
            ::usleep(2000);
        }
        d.server = -1;
    }
    if (!d.serverDir.empty()) {
        (void)::unlink((d.serverDir + "/sock").c_str());
        (void)::rmdir(d.serverDir.c_str());
        d.serverDir.clear();
    }
}

bool ServerRunning(NetworkDisk& d)
{
    if (d.server <= 0) return false;
    int status = 0;
    if (::waitpid(d.server, &status, WNOHANG) == 0) return true;
    d.server = -1;
    return false;
}

// Starts qemu-nbd on the image, listening on a socket in a directory of its own, its output kept
// off the screen. 0 or a host errno.
int StartServer(NetworkDisk& d)
{
    StopServer(d);
    std::string dir = "/tmp/quibex-image-XXXXXX";   // made private (0700) to the user
    if (!::mkdtemp(dir.data())) return errno;
    d.serverDir = dir;
    const std::string socket = dir + "/sock";
    std::vector<std::string> args = {"qemu-nbd", "--format=" + d.format, "--socket=" + socket, "--shared=16",
                                     "--cache=writeback"};
    if (!d.writable) args.emplace_back("--read-only");
    args.push_back(d.image);   // an absolute path: never taken for a protocol or an option
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "qemu-nbd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        StopServer(d);
        return ENOENT;
    }
    d.server = pid;
    const int64_t until = NowMs() + SERVER_START_MS;
    struct stat st {};
    while (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        if (!ServerRunning(d) || NowMs() > until) {
            StopServer(d);
            return ENOENT;   // it could not serve the image
        }
        ::usleep(2000);
    }
    return 0;
}

// Waits up to a second (less when less is left) for the connection to move on: 1, 0 when it did
// not, -1 when it failed. A signal meanwhile (Ctrl-Break) is no failure of the connection.
int Poll(nbd_handle* nbd, int64_t leftMs)
{
    const int r = nbd_poll(nbd, static_cast<int>(std::min<int64_t>(leftMs, 1000)));
    return r < 0 && nbd_get_errno() == EINTR ? 0 : r;
}

// Waits until the handle has connected (or failed), at most CONNECT_MS.
bool AwaitConnected(nbd_handle* nbd)
{
    const int64_t until = NowMs() + CONNECT_MS;
    while (nbd_aio_is_connecting(nbd) == 1) {
        const int64_t left = until - NowMs();
        if (left <= 0 || Poll(nbd, left) < 0) return false;
    }
    return nbd_aio_is_ready(nbd) == 1;
}

// Connects (again): 0, ENOENT when there is no such server or export, EACCES when the export
// takes no writes but writing was asked for, ENXIO when the disk is no longer the one it was.
// A new connection to the disk's server, or nullptr.
nbd_handle* Dial(const NetworkDisk& d)
{
    nbd_handle* nbd = nbd_create();
    if (!nbd) return nullptr;
    // The user names the URI: the forms that read a file of theirs (a TLS key) are theirs to use.
    (void)nbd_set_uri_allow_local_file(nbd, true);
    (void)nbd_add_meta_context(nbd, LIBNBD_CONTEXT_BASE_ALLOCATION);   // which extents read as zeros
    const int started = d.image.empty() ? nbd_aio_connect_uri(nbd, d.uri.c_str())
                                        : nbd_aio_connect_unix(nbd, (d.serverDir + "/sock").c_str());
    if (started < 0 || !AwaitConnected(nbd)) {
        nbd_close(nbd);
        return nullptr;
    }
    return nbd;
}

int Connect(NetworkDisk& d)
{
    CloseConnection(d);
    if (!d.image.empty() && !ServerRunning(d))
        if (const int e = StartServer(d); e != 0) return e;
    nbd_handle* nbd = Dial(d);
    // Our server's socket is there a moment before it listens on it.
    for (const int64_t until = NowMs() + SERVER_START_MS; !nbd && !d.image.empty() && ServerRunning(d) && NowMs() < until;) {
        ::usleep(5000);
        nbd = Dial(d);
    }
    if (!nbd) return ENOENT;
    const int64_t size = nbd_get_size(nbd);
    if (size < 0 || (d.size >= 0 && size != d.size)) {
        nbd_close(nbd);
        return d.size >= 0 ? ENXIO : ENOENT;
    }
    if (d.writable && nbd_is_read_only(nbd) == 1) {
        nbd_close(nbd);
        return EACCES;
    }
    if (char* name = nbd_get_export_name(nbd)) {
        d.exportName = name;
        std::free(name);
    }
    d.canFlush = nbd_can_flush(nbd) == 1;
    d.multiConn = nbd_can_multi_conn(nbd) == 1;
    d.knowsZeros = nbd_can_meta_context(nbd, LIBNBD_CONTEXT_BASE_ALLOCATION) == 1;
    const int64_t most = nbd_get_block_size(nbd, LIBNBD_SIZE_MAXIMUM);
    d.maxRequest = most > 0 ? static_cast<uint32_t>(std::min<int64_t>(most, PIECE)) : PIECE;
    d.size = size;
    d.nbd = nbd;
    return 0;
}

// The host error of a failed request: a connection that is gone is a drive not ready; what the
// server answered is passed on.
int RequestError(nbd_handle* nbd)
{
    if (!nbd || nbd_aio_is_dead(nbd) == 1 || nbd_aio_is_closed(nbd) == 1) return ENXIO;
    const int e = nbd_get_errno();
    switch (e) {
        case 0:
        case ENOTCONN:
        case ESHUTDOWN:
        case ECONNRESET:
        case EPIPE: return ENXIO;
        case EPERM:
        case EROFS: return EACCES;
        case ENOSPC:
        case EINVAL:
        case ENOMEM: return e;
        default: return EIO;
    }
}

// The connection to use: made again when it was lost.
int Ready(NetworkDisk& d)
{
    if (d.nbd && nbd_aio_is_ready(d.nbd) == 1) return 0;
    ForgetStream(d);                    // no reader reads while the connection is made anew
    const int e = Connect(d);
    return e == 0 ? 0 : ENXIO;
}

// Runs requests over [offset, offset + count) in pieces, up to IN_FLIGHT at once; issue starts
// the request of one piece and returns its cookie (-1 when it could not be started).
template <typename Issue>
int Pieces(nbd_handle*& nbd, uint32_t maxRequest, int64_t offset, uint32_t count, Issue&& issue)
{
    std::vector<int64_t> cookies;
    uint32_t next = 0;
    int failed = 0;
    auto reap = [&](bool all) {
        const int64_t until = NowMs() + REPLY_MS;
        while (!cookies.empty() && (all || cookies.size() >= IN_FLIGHT || next >= count)) {
            const int r = nbd_aio_command_completed(nbd, cookies.front());
            if (r == 1) {
                cookies.erase(cookies.begin());
                continue;
            }
            if (r < 0) {
                if (failed == 0) failed = RequestError(nbd);
                cookies.erase(cookies.begin());
                continue;
            }
            const int64_t left = until - NowMs();
            if (left <= 0 || Poll(nbd, left) < 0) {
                if (left <= 0) Drop(nbd);   // no answer: given up as lost
                return ENXIO;
            }
            if (nbd_aio_is_dead(nbd) == 1) return ENXIO;
        }
        return 0;
    };
    while (next < count && failed == 0) {
        const uint32_t n = std::min(count - next, maxRequest);
        const int64_t cookie = issue(offset + next, next, n);
        if (cookie < 0) {
            failed = RequestError(nbd);
            break;
        }
        cookies.push_back(cookie);
        next += n;
        if (const int e = reap(false); e != 0) return e;
    }
    if (const int e = reap(true); e != 0) return e;
    return failed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading ahead. A long run of large reads (a search, a range save, a printout) goes through
// the disk from one place onwards: the stream's readers, each on a connection of its own, fetch
// the units after the one asked for while the program works on it, so that the run goes at the
// server's speed rather than at one request's round trip at a time. Only a server that keeps
// its connections coherent (multi-conn) gets readers; a write forgets what was read ahead.
//
//   position ─> | unit | unit | unit | ... |   up to SLOTS units of UNIT bytes, read in order
//               a read at `position` takes from the unit that holds it on; a view points into it
//               and keeps that unit (pinned) until the view moves on

constexpr uint32_t STREAM_MIN = 64 * 1024;   // a read of fewer bytes is read directly
constexpr uint32_t UNIT = 512 * 1024;
constexpr int SLOTS = 24;
constexpr int READERS = 4;

enum class SlotState : uint8_t { Free, Queued, Reading, Ready, Failed };

struct Slot {
    SlotState state = SlotState::Free;
    int64_t offset = 0;
    uint32_t length = 0;
    bool pinned = false;                // a view points into it
    bool spent = false;                 // ... and it is to be freed when the view lets go
    std::vector<uint8_t> bytes;
};

struct ReadStream {
    std::mutex lock;
    std::condition_variable changed;
    std::array<Slot, SLOTS> slots;
    int64_t position = -1;              // the byte the next read must start at; -1 none
    int64_t next = 0;                   // the offset of the next unit to queue
    int reading = 0;                    // units being read right now
    bool stopping = false;
    uint64_t serial = 0;                // which stream a view's pin belongs to
    std::vector<std::thread> readers;
};

namespace {

uint64_t streamsMade = 0;

// The oldest unit waiting for a reader, or nullptr.
Slot* OldestQueued(ReadStream& s)
{
    Slot* oldest = nullptr;
    for (Slot& slot : s.slots)
        if (slot.state == SlotState::Queued && (!oldest || slot.offset < oldest->offset)) oldest = &slot;
    return oldest;
}

// One reader: takes the oldest queued unit, reads it on its own connection, and so on.
void Reader(NetworkDisk* d, ReadStream* s)
{
    nbd_handle* nbd = nullptr;
    std::unique_lock<std::mutex> held(s->lock);
    for (;;) {
        Slot* slot = nullptr;
        s->changed.wait(held, [&] { return s->stopping || (slot = OldestQueued(*s)) != nullptr; });
        if (s->stopping) break;
        slot->state = SlotState::Reading;
        ++s->reading;
        const int64_t offset = slot->offset;
        const uint32_t length = slot->length;
        uint8_t* into = slot->bytes.data();
        held.unlock();
        if (!nbd) nbd = Dial(*d);
        int e = nbd ? 0 : ENXIO;
        if (e == 0)
            e = Pieces(nbd, d->maxRequest, offset, length, [&](int64_t at, uint32_t from, uint32_t n) {
                return nbd_aio_pread(nbd, into + from, n, static_cast<uint64_t>(at), NBD_NULL_COMPLETION, 0);
            });
        if (e != 0) Drop(nbd);          // connected afresh for the next unit
        held.lock();
        slot->state = e == 0 ? SlotState::Ready : SlotState::Failed;
        --s->reading;
        s->changed.notify_all();
    }
    held.unlock();
    Drop(nbd);
}

void FreeSlot(Slot& slot)
{
    if (slot.pinned) {
        slot.spent = true;              // freed when its view lets go
        return;
    }
    slot.state = SlotState::Free;
    slot.spent = false;
}

// Queues a unit in every free slot, in order after the last one queued.
void Queue(const NetworkDisk& d, ReadStream& s)
{
    for (Slot& slot : s.slots) {
        if (s.next >= d.size) break;
        if (slot.state != SlotState::Free || slot.pinned) continue;
        slot.state = SlotState::Queued;
        slot.offset = s.next;
        slot.length = static_cast<uint32_t>(std::min<int64_t>(UNIT, d.size - s.next));
        if (slot.bytes.size() < UNIT) slot.bytes.resize(UNIT);
        s.next += slot.length;
    }
    s.changed.notify_all();
}

// Every unit forgotten (a pinned one as soon as its view lets go), once no reader is reading.
void Forget(ReadStream& s, std::unique_lock<std::mutex>& held)
{
    s.changed.wait(held, [&] { return s.reading == 0; });
    for (Slot& slot : s.slots) FreeSlot(slot);
    s.position = -1;
}

// The unit that holds the byte at offset, or nullptr.
Slot* Holding(ReadStream& s, int64_t offset)
{
    for (Slot& slot : s.slots)
        if (slot.state != SlotState::Free && !slot.spent && offset >= slot.offset &&
            offset < slot.offset + slot.length)
            return &slot;
    return nullptr;
}

// The stream, started when there is none yet; nullptr when this disk reads directly.
ReadStream* Stream(NetworkDisk& d)
{
    if (d.stream) return d.stream.get();
    if (!d.multiConn) return nullptr;
    auto s = std::make_unique<ReadStream>();
    s->serial = ++streamsMade;
    for (int i = 0; i < READERS; ++i) s->readers.emplace_back(Reader, &d, s.get());
    d.stream = std::move(s);
    return d.stream.get();
}

// The run goes on at offset: from the units read ahead, or from a new run that starts there.
void GoOnAt(const NetworkDisk& d, ReadStream& s, std::unique_lock<std::mutex>& held, int64_t offset, uint32_t count,
            bool inOneUnit)
{
    const Slot* at = s.position == offset ? Holding(s, offset) : nullptr;
    if (at && (!inOneUnit || offset + count <= at->offset + at->length)) return;
    Forget(s, held);
    s.position = s.next = offset;
    Queue(d, s);
}

// Waits for the unit holding offset; nullptr (everything forgotten) when it failed or did not
// come in time, so that the bytes are read directly, with their errors.
Slot* Arrived(ReadStream& s, std::unique_lock<std::mutex>& held, int64_t offset)
{
    Slot* slot = Holding(s, offset);
    if (!slot) return nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_MS);
    const bool came = s.changed.wait_until(held, until, [&] {
        return slot->state == SlotState::Ready || slot->state == SlotState::Failed;
    });
    if (came && slot->state == SlotState::Ready) return slot;
    Forget(s, held);
    return nullptr;
}

// After bytes up to `end` were taken from a unit: a unit used up makes room for the next one.
void Took(const NetworkDisk& d, ReadStream& s, Slot& slot, int64_t end)
{
    s.position = end;
    if (end < slot.offset + slot.length) return;
    FreeSlot(slot);
    Queue(d, s);
}

// A read at the stream's position from its units: false (nothing taken) when a unit failed.
bool TakeFromStream(const NetworkDisk& d, ReadStream& s, int64_t offset, uint8_t* into, uint32_t count)
{
    std::unique_lock<std::mutex> held(s.lock);
    GoOnAt(d, s, held, offset, count, false);
    uint32_t done = 0;
    while (done < count) {
        const int64_t at = offset + done;
        Slot* slot = Arrived(s, held, at);
        if (!slot) return false;
        const auto n = static_cast<uint32_t>(std::min<int64_t>(count - done, slot->offset + slot->length - at));
        std::memcpy(into + done, slot->bytes.data() + (at - slot->offset), n);
        done += n;
        Took(d, s, *slot, at + n);
    }
    return true;
}

}  // namespace

bool ViewNetworkDisk(NetworkDisk& d, int64_t offset, uint32_t count, const uint8_t*& bytes, uint32_t& done,
                     uint64_t& serial, int& slotIndex)
{
    bytes = nullptr;
    done = 0;
    if (offset < 0 || count < STREAM_MIN || count > UNIT || offset >= d.size) return false;
    ReadStream* s = Stream(d);
    if (!s) return false;
    count = static_cast<uint32_t>(std::min<int64_t>(count, d.size - offset));
    std::unique_lock<std::mutex> held(s->lock);
    GoOnAt(d, *s, held, offset, count, true);
    Slot* slot = Arrived(*s, held, offset);
    if (!slot) return false;
    bytes = slot->bytes.data() + (offset - slot->offset);
    done = count;
    slot->pinned = true;
    serial = s->serial;
    slotIndex = static_cast<int>(slot - s->slots.data());
    Took(d, *s, *slot, offset + count);
    return true;
}

void UnpinNetworkView(NetworkDisk& d, uint64_t serial, int slotIndex)
{
    if (!d.stream || d.stream->serial != serial || slotIndex < 0 || slotIndex >= SLOTS) return;
    ReadStream& s = *d.stream;
    std::unique_lock<std::mutex> held(s.lock);
    Slot& slot = s.slots[static_cast<size_t>(slotIndex)];
    slot.pinned = false;
    if (slot.spent) {
        FreeSlot(slot);
        Queue(d, s);
    }
}

void ForgetStream(NetworkDisk& d)
{
    if (!d.stream) return;
    std::unique_lock<std::mutex> held(d.stream->lock);
    Forget(*d.stream, held);
}

void StopStream(NetworkDisk& d)
{
    if (!d.stream) return;
    {
        std::unique_lock<std::mutex> held(d.stream->lock);
        d.stream->stopping = true;
        d.stream->changed.notify_all();
    }
    for (std::thread& t : d.stream->readers) t.join();
    d.stream.reset();
}

NetworkDisk::~NetworkDisk()
{
    StopStream(*this);
    CloseConnection(*this);
    StopServer(*this);
}

void NetworkDiskDeleter::operator()(NetworkDisk* disk) const { delete disk; }

const char* ImageFormat(int fd)
{
    std::array<uint8_t, 512> head{};
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n < 0) return nullptr;
    const auto at = [&](size_t offset, std::string_view magic) {
        return static_cast<size_t>(n) >= offset + magic.size() &&
               std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
    };
    if (at(0, "QFI\xFB") && (at(4, std::string_view("\0\0\0\2", 4)) || at(4, std::string_view("\0\0\0\3", 4))))
        return "qcow2";
    if (at(0, "KDMV") || at(0, "# Disk DescriptorFile")) return "vmdk";
    if (at(0, "vhdxfile")) return "vhdx";
    if (at(0x40, "\x7F\x10\xDA\xBE")) return "vdi";
    return nullptr;
}

int OpenNetworkDisk(const std::string& uri, bool writable, NetworkDiskPtr& disk)
{
    NetworkDiskPtr d(new NetworkDisk);
    d->uri = uri;
    d->writable = writable;
    if (const int e = Connect(*d); e != 0) return e;
    disk = std::move(d);
    return 0;
}

int OpenDiskImage(const std::string& hostPath, const char* format, bool writable, NetworkDiskPtr& disk)
{
    NetworkDiskPtr d(new NetworkDisk);
    char* full = ::realpath(hostPath.c_str(), nullptr);
    if (!full) return errno;
    d->image = full;
    std::free(full);
    d->format = format;
    d->writable = writable;
    if (const int e = Connect(*d); e != 0) return e;
    disk = std::move(d);
    return 0;
}

int64_t NetworkDiskSize(const NetworkDisk& disk) { return disk.size; }

std::string NetworkDiskName(const NetworkDisk& disk) { return "nbd export " + disk.exportName; }

FileIdentity NetworkDiskIdentity(const NetworkDisk& disk)
{
    // FNV-1a of the export's name, marked so as never to be a device number of the host.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : NetworkDiskName(disk)) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return {hash | (uint64_t{1} << 63), static_cast<uint64_t>(disk.size)};
}

int NetworkDiskRead(NetworkDisk& disk, int64_t offset, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (offset >= disk.size || count == 0) return 0;
    const auto n = static_cast<uint32_t>(std::min<int64_t>(count, disk.size - offset));
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (n >= STREAM_MIN)
        if (ReadStream* s = Stream(disk); s && TakeFromStream(disk, *s, offset, bytes, n)) {
            done = n;
            return 0;
        }
    if (const int e = Ready(disk); e != 0) return e;
    const int e = Pieces(disk.nbd, disk.maxRequest, offset, n, [&](int64_t at, uint32_t from, uint32_t length) {
        return nbd_aio_pread(disk.nbd, bytes + from, length, static_cast<uint64_t>(at), NBD_NULL_COMPLETION, 0);
    });
    if (e == 0) done = n;
    return e;
}

int NetworkDiskWrite(NetworkDisk& disk, int64_t offset, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (offset >= disk.size || count == 0) return 0;   // a disk does not grow: a short count
    const auto n = static_cast<uint32_t>(std::min<int64_t>(count, disk.size - offset));
    ForgetStream(disk);                 // what it read ahead may be older than this write
    if (const int e = Ready(disk); e != 0) return e;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int e = Pieces(disk.nbd, disk.maxRequest, offset, n, [&](int64_t at, uint32_t from, uint32_t length) {
        return nbd_aio_pwrite(disk.nbd, bytes + from, length, static_cast<uint64_t>(at), NBD_NULL_COMPLETION, 0);
    });
    if (e == 0) done = n;
    return e;
}

namespace {

// The extents of one block status reply: lengths and flags, from the offset asked for on.
struct Extents {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
};

int TakeExtents(void* context, const char* metacontext, uint64_t, uint32_t* entries, size_t count, int*)
{
    if (std::strcmp(metacontext, LIBNBD_CONTEXT_BASE_ALLOCATION) != 0) return 0;
    auto* extents = static_cast<Extents*>(context);
    for (size_t i = 0; i + 1 < count; i += 2) extents->runs.emplace_back(entries[i], entries[i + 1]);
    return 0;
}

}  // namespace

// The next extents that do not read as zeros, as the server's block status tells them: from is
// where they start, to where the zeros begin again (or where the questions stopped: ask again
// there); from == to when only zeros lie up to there.
int NetworkDiskNextData(NetworkDisk& disk, int64_t offset, int64_t& from, int64_t& to)
{
    constexpr int64_t ASK = int64_t{1} << 30;   // bytes a question covers at most
    constexpr int QUESTIONS = 4096;             // questions a call asks at most
    from = offset;
    to = INT64_MAX;
    if (!disk.knowsZeros || offset < 0) return 0;
    if (offset >= disk.size) {
        from = to = std::max(offset, disk.size);
        return 0;
    }
    if (const int e = Ready(disk); e != 0) return e;
    int64_t at = offset;
    bool inData = false;
    for (int question = 0; question < QUESTIONS && at < disk.size; ++question) {
        Extents extents;
        const auto count = static_cast<uint64_t>(std::min(ASK, disk.size - at));
        if (nbd_block_status(disk.nbd, count, static_cast<uint64_t>(at),
                             nbd_extent_callback{TakeExtents, &extents, nullptr}, 0) < 0)
            return RequestError(disk.nbd);
        for (const auto& [length, flags] : extents.runs) {
            const bool zeros = (flags & LIBNBD_STATE_ZERO) != 0;
            if (inData && zeros) {
                to = at;
                return 0;
            }
            if (!inData && !zeros) {
                inData = true;
                from = at;
            }
            if (length == 0) break;
            at = std::min<int64_t>(at + length, disk.size);
        }
        if (extents.runs.empty() || extents.runs.front().first == 0) {   // a reply that does not move on
            if (!inData) from = at;
            to = INT64_MAX;
            return 0;
        }
    }
    if (!inData) from = at;   // only zeros up to here: the end, or as far as the questions went
    to = at;
    return 0;
}

int NetworkDiskFlush(NetworkDisk& disk)
{
    if (const int e = Ready(disk); e != 0) return e;
    if (!disk.canFlush) return 0;
    return Pieces(disk.nbd, disk.maxRequest, 0, 1, [&](int64_t, uint32_t, uint32_t) {
        return nbd_aio_flush(disk.nbd, NBD_NULL_COMPLETION, 0);
    });
}

}  // namespace platform::detail

namespace platform {

bool IsNetworkDiskName(const std::string& name)
{
    for (std::string_view scheme : detail::SCHEMES)
        if (detail::StartsWithNoCase(name, scheme)) return true;
    return false;
}

}  // namespace platform
