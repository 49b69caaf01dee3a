// Views of files (platform.h): windows of a regular file mapped for reading, and the guard that
// turns a failed read of a mapped byte (the file shrank under it, its device failed: the host
// sends SIGBUS) into a false return instead of the end of the program.
//
// A window is 8 MiB of the file from a 2 MiB boundary, at an address on a 2 MiB boundary, so
// that the host can map the large pages of its page cache whole. While any view holds a window,
// SIGBUS goes to the guard. The guard is each thread's own: a failed read of a window inside
// ReadViewed jumps back into the ReadViewed of the thread that met it. Every other SIGBUS (one
// sent by another process, a fault outside a window or outside ReadViewed) takes the course it
// had before, and the guard stays in place for the views.
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/dos_internal.h"

namespace platform {

namespace {

constexpr size_t ALIGN = size_t{2} << 20;
constexpr size_t WINDOW = size_t{8} << 20;

// The windows of the views that hold one; the signal handler reads them while views come and go.
struct Window {
    std::atomic<uintptr_t> from{0}, to{0};
};
std::array<Window, 64> windows{};
std::mutex holding;                     // taking and freeing windows, installing the guard
int viewsHolding = 0;
struct sigaction previousBusAction {};

// This thread's ReadViewed while its work runs, else null. Initial-exec: the signal handler reads
// it without the host allocating anything.
thread_local sigjmp_buf* guard __attribute__((tls_model("initial-exec"))) = nullptr;

// Sets this thread's guard for as long as it lives; the one before (an outer ReadViewed's, or
// none) is back afterwards, whether the work returned, threw or failed a read.
class ArmedGuard {
public:
    explicit ArmedGuard(sigjmp_buf* jump) : outer_(guard)
    {
        guard = jump;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~ArmedGuard()
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        guard = outer_;
    }
    ArmedGuard(const ArmedGuard&) = delete;
    ArmedGuard& operator=(const ArmedGuard&) = delete;

private:
    sigjmp_buf* outer_;
};

bool InWindow(uintptr_t at)
{
    for (const Window& w : windows)
        if (at >= w.from.load(std::memory_order_relaxed) && at < w.to.load(std::memory_order_relaxed)) return true;
    return false;
}

// A SIGBUS that is none of ours goes to the action there was before the guard.
void PassOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction before = previousBusAction;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction) before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    if (before.sa_handler == SIG_IGN && info->si_code <= 0) return;   // a sent one, ignored
    // The default (or a fault that cannot be ignored): the process ends by the signal, when the
    // fault recurs on return or when the sent signal is raised again.
    sigaction(SIGBUS, &before, nullptr);
    if (info->si_code <= 0) raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    sigjmp_buf* jump = guard;
    if (jump != nullptr && info->si_code > 0 && InWindow(reinterpret_cast<uintptr_t>(info->si_addr))) {
        // The jump leaves the thread's signal mask as it was at the fault, whatever mask this
        // handler runs under: a layer between the host and the handler (a sanitizer's runtime)
        // may block every signal while it runs, and the jump (no mask saved) would keep them
        // blocked, the next failed read then ending the program.
        pthread_sigmask(SIG_SETMASK, &static_cast<const ucontext_t*>(context)->uc_sigmask, nullptr);
        siglongjmp(*jump, 1);
    }
    PassOn(signal, info, context);
}

// False when no more windows can be guarded (the view is then refused).
bool Hold(uint8_t* base, size_t length)
{
    const std::lock_guard<std::mutex> lock(holding);
    Window* free = nullptr;
    for (Window& w : windows)
        if (w.from.load() == 0 && !free) free = &w;
    if (!free) return false;
    free->to.store(reinterpret_cast<uintptr_t>(base) + length);
    free->from.store(reinterpret_cast<uintptr_t>(base));
    if (viewsHolding++ > 0) return true;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;   // not blocked after the jump out of the handler
    sigaction(SIGBUS, &action, &previousBusAction);
    return true;
}

void LetGo(uint8_t* base)
{
    const std::lock_guard<std::mutex> lock(holding);
    for (Window& w : windows) {
        if (w.from.load() != reinterpret_cast<uintptr_t>(base)) continue;
        w.from.store(0);
        w.to.store(0);
    }
    if (--viewsHolding > 0) return;
    sigaction(SIGBUS, &previousBusAction, nullptr);
}

// The address of `length` bytes of the file from `offset` (a multiple of ALIGN), mapped on an
// ALIGN boundary; nullptr when the host refuses.
uint8_t* MapAligned(int fd, int64_t offset, size_t length)
{
    void* reserved = mmap(nullptr, length + ALIGN, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t aligned = (start + ALIGN - 1) & ~(ALIGN - 1);
    void* mapped = mmap(reinterpret_cast<void*>(aligned), length, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                        static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        munmap(reserved, length + ALIGN);
        return nullptr;
    }
    if (aligned > start) munmap(reserved, aligned - start);
    const uintptr_t end = aligned + length, reservedEnd = start + length + ALIGN;
    if (reservedEnd > end) munmap(reinterpret_cast<void*>(end), reservedEnd - end);
    return static_cast<uint8_t*>(mapped);
}

const uint8_t NOTHING = 0;              // where a view of no bytes points

}  // namespace

void FileView::Close()
{
    if (network_ != NO_HANDLE) {
        detail::UnpinNetworkHandleView(network_, networkSerial_, networkSlot_);
        network_ = NO_HANDLE;
        networkSlot_ = -1;
    }
    if (!base_) return;
    LetGo(base_);
    munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
}

bool FileView::Cover(int fd, uint64_t device, uint64_t inode, int64_t offset, uint32_t count)
{
    if (base_ && fd == fd_ && device == device_ && inode == inode_ && offset >= offset_ &&
        offset + count <= offset_ + static_cast<int64_t>(length_))
        return true;
    Close();
    const int64_t start = offset & ~static_cast<int64_t>(ALIGN - 1);
    const size_t need = static_cast<size_t>(offset + count - start);
    const size_t length = std::max(WINDOW, (need + ALIGN - 1) & ~(ALIGN - 1));
    uint8_t* base = MapAligned(fd, start, length);
    if (base && !Hold(base, length)) {
        munmap(base, length);
        base = nullptr;
    }
    if (!base) {
        refused_ = true;
        return false;
    }
    base_ = base;
    length_ = length;
    offset_ = start;
    fd_ = fd;
    device_ = device;
    inode_ = inode;
    return true;
}

DosError ViewFile(FileHandle handle, int64_t offset, uint32_t count, FileView& view, const uint8_t*& bytes,
                  uint32_t& done)
{
    detail::NoteDosCall("ReadFile");
    bytes = nullptr;
    done = 0;
    if (detail::HandleIsNetworkDisk(handle)) {
        view.Close();
        if (detail::ViewNetworkHandle(handle, offset, count, bytes, done, view.networkSerial_, view.networkSlot_))
            view.network_ = handle;
        return DosError::None;
    }
    detail::HostFile host;
    if (!detail::HandleHostFile(handle, host)) return detail::Failed(DosError::InvalidHandle);
    if (!host.readable) return detail::Failed(DosError::AccessDenied);
    if (view.refused_ || offset < 0 || offset % 512 != 0) return DosError::None;
    struct stat st {};
    if (::fstat(host.fd, &st) != 0 || !S_ISREG(st.st_mode)) return DosError::None;   // a read tells
    const auto available = static_cast<uint32_t>(std::clamp<int64_t>(st.st_size - offset, 0, count));
    if (available > 0 && !view.Cover(host.fd, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                     offset, available))
        return DosError::None;
    // The fault hook sees what ReadFile shows it: the read, and a second one after a read that
    // ended early (at the end of the file).
    const DosError r = detail::RunHostOperation(detail::ErrorSite{host.drive, false, *host.faultPath}, detail::Transfer::Read, [&]() -> int {
        int hostErrno = 0;
        if (!detail::AnyFaults()) return 0;
        if (detail::TakeFault(FaultOp::Read, *host.faultPath, offset / 512, hostErrno)) return hostErrno;
        if (available > 0 && available < count &&
            detail::TakeFault(FaultOp::Read, *host.faultPath, (offset + available) / 512, hostErrno))
            return hostErrno;
        return 0;
    });
    if (r != DosError::None) return r;
    done = available;
    bytes = available > 0 ? view.base_ + (offset - view.offset_) : &NOTHING;
    return DosError::None;
}

bool ReadViewed(const FileView& view, const uint8_t* from, size_t count, void (*work)(void*), void* context)
{
    if (view.network_ != NO_HANDLE) {   // bytes in memory of the program's own
        work(context);
        return true;
    }
    if (!view.base_ || from < view.base_ || count > view.length_ || from + count > view.base_ + view.length_) return false;
    {
        sigjmp_buf jump;
        const ArmedGuard armed(&jump);
        if (sigsetjmp(jump, 0) != 0) return false;   // a read of the view failed: work stopped there
        work(context);
    }
    struct stat st {};
    return ::fstat(view.fd_, &st) == 0 &&
           st.st_size >= view.offset_ + (from - view.base_) + static_cast<int64_t>(count);
}

bool CopyViewed(const FileView& view, const uint8_t* from, uint32_t count, uint8_t* to)
{
    struct Copy {
        const uint8_t* from;
        uint32_t count;
        uint8_t* to;
    } copy{from, count, to};
    return ReadViewed(view, from, count, [](void* c) {
        const auto* k = static_cast<Copy*>(c);
        std::memcpy(k->to, k->from, k->count);
    }, &copy);
}

}  // namespace platform
