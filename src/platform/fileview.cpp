// Views of files (platform.h): windows of a regular file mapped for reading, and the guard that
// turns a failed read of a mapped byte (the file shrank under it, its device failed: the host
// sends SIGBUS) into a false return instead of the end of the program.
//
// A window is 8 MiB of the file from a 2 MiB boundary, at an address on a 2 MiB boundary, so
// that the host can map the large pages of its page cache whole. While a view holds a window,
// SIGBUS goes to the guard; a SIGBUS that is no failed read of a window inside ReadViewed takes
// the course it had before.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "platform/dos_internal.h"

namespace platform {

namespace {

constexpr size_t ALIGN = size_t{2} << 20;
constexpr size_t WINDOW = size_t{8} << 20;

struct Window {
    uintptr_t from = 0, to = 0;
};
std::array<Window, 8> windows{};        // of the views that hold one
int viewsHolding = 0;
struct sigaction previousBusAction {};
sigjmp_buf* volatile guard = nullptr;   // inside ReadViewed

bool InWindow(uintptr_t at)
{
    for (const Window& w : windows)
        if (at >= w.from && at < w.to) return true;
    return false;
}

void OnBusError(int signal, siginfo_t* info, void*)
{
    if (guard != nullptr && info->si_code > 0 && InWindow(reinterpret_cast<uintptr_t>(info->si_addr))) {
        sigjmp_buf* jump = guard;
        guard = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a failed read of a view: the earlier action takes it (a fault recurs on return).
    sigaction(SIGBUS, &previousBusAction, nullptr);
    if (info->si_code <= 0) raise(signal);
}

// False when no more windows can be guarded (the view is then refused).
bool Hold(uint8_t* base, size_t length)
{
    Window* free = nullptr;
    for (Window& w : windows)
        if (w.from == 0 && !free) free = &w;
    if (!free) return false;
    free->from = reinterpret_cast<uintptr_t>(base);
    free->to = free->from + length;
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
    for (Window& w : windows)
        if (w.from == reinterpret_cast<uintptr_t>(base)) w = Window{};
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
    if (!view.base_ || from < view.base_ || count > view.length_ || from + count > view.base_ + view.length_) return false;
    if (guard != nullptr) {   // inside the guard already: it takes any failed read
        work(context);
    } else {
        sigjmp_buf jump;
        if (sigsetjmp(jump, 0) != 0) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            guard = nullptr;
            return false;
        }
        guard = &jump;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        work(context);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        guard = nullptr;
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
