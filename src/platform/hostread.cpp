// Readers of a file for other threads (platform.h): positioned reads, views and the file's holes
// through a description of the file of their own, so that nothing the main thread's handle holds
// (its position, the fault hook, the critical-error routine) is touched from another thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos_internal.h"

namespace platform {

void ParallelReader::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FaultHooksActive() { return detail::AnyFaults(); }

namespace {

// Opened again through the process's own descriptor: the same file, a position of its own.
bool OpenAgain(int hostFd, int& fdOut, bool& regularOut)
{
    const std::string self = "/proc/self/fd/" + std::to_string(hostFd);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat mine {}, theirs {};
    if (::fstat(fd, &mine) != 0 || ::fstat(hostFd, &theirs) != 0 || mine.st_dev != theirs.st_dev ||
        mine.st_ino != theirs.st_ino) {
        ::close(fd);
        return false;
    }
    fdOut = fd;
    regularOut = S_ISREG(mine.st_mode);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);   // a larger read-ahead from the disk
    return true;
}

}  // namespace

bool MakeParallelReader(FileHandle handle, ParallelReader& reader)
{
    reader.Close();
    detail::HostFile host;
    if (detail::AnyFaults() || !detail::HandleHostFile(handle, host) || !host.readable) return false;
    return OpenAgain(host.fd, reader.fd_, reader.regular_);
}

// A drive's sector n is at byte n x 512 of its image or device, as the absolute reads have it.
bool MakeDriveParallelReader(uint8_t drive, ParallelReader& reader)
{
    reader.Close();
    if (detail::AnyFaults()) return false;
    const int fd = detail::DriveHostFd(drive);
    return fd >= 0 && OpenAgain(fd, reader.fd_, reader.regular_);
}

bool ReadAt(const ParallelReader& reader, int64_t offset, uint8_t* into, uint32_t count, uint32_t& done)
{
    done = 0;
    if (reader.fd_ < 0 || offset < 0) return false;
    while (done < count) {
        const ssize_t n = ::pread(reader.fd_, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool ReadAtIfCached(const ParallelReader& reader, int64_t offset, uint8_t* into, uint32_t count, uint32_t& done,
                    bool& cached)
{
    cached = true;
    done = 0;
    if (reader.fd_ < 0 || offset < 0) return false;
    iovec piece{into, count};
    ssize_t n = -1;
    do n = ::preadv2(reader.fd_, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) {
        cached = false;
        return true;
    }
    // A host that does not know the flag reads the ordinary way; any other error is the read's
    // (a failing disk is not asked twice).
    if (n < 0 && (errno == EOPNOTSUPP || errno == EINVAL)) return ReadAt(reader, offset, into, count, done);
    if (n < 0) return false;
    uint32_t rest = 0;
    if (n > 0 && static_cast<uint32_t>(n) < count &&
        !ReadAt(reader, offset + n, into + n, count - static_cast<uint32_t>(n), rest))
        return false;
    done = static_cast<uint32_t>(n) + rest;
    return true;
}

bool ViewAt(const ParallelReader& reader, int64_t offset, uint32_t count, FileView& view, const uint8_t*& bytes,
            uint32_t& done)
{
    static const uint8_t nothing = 0;
    bytes = nullptr;
    done = 0;
    if (reader.fd_ < 0 || offset < 0) return false;
    if (!reader.regular_ || view.refused_ || offset % 512 != 0) return true;
    struct stat st {};
    if (::fstat(reader.fd_, &st) != 0) return false;
    const auto available = static_cast<uint32_t>(std::clamp<int64_t>(st.st_size - offset, 0, count));
    if (available > 0 && !view.Cover(reader.fd_, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                     offset, available))
        return true;
    done = available;
    bytes = available > 0 ? view.base_ + (offset - view.offset_) : &nothing;
    return true;
}

bool NextData(const ParallelReader& reader, int64_t offset, int64_t& from, int64_t& to)
{
    constexpr int64_t ALL = INT64_MAX;
    from = offset;
    to = ALL;
    if (reader.fd_ < 0) return false;
    if (!reader.regular_) return true;
    const off_t data = ::lseek(reader.fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) return errno == EINVAL || errno == EOPNOTSUPP;   // no holes known: all data
        struct stat st {};
        if (::fstat(reader.fd_, &st) != 0) return false;
        from = to = std::max<int64_t>(offset, st.st_size);   // only a hole up to the end
        return true;
    }
    const off_t hole = ::lseek(reader.fd_, data, SEEK_HOLE);
    if (hole < 0) return errno == EINVAL || errno == EOPNOTSUPP;
    from = data;
    to = hole;
    return true;
}

bool NextDataOfFile(FileHandle handle, int64_t offset, int64_t& from, int64_t& to)
{
    from = offset;
    to = INT64_MAX;
    if (detail::AnyFaults()) return true;   // every read passes the fault hook
    if (detail::HandleIsNetworkDisk(handle)) return detail::NetworkHandleNextData(handle, offset, from, to) == 0;
    // (Through a description of its own: the holes are found by seeking, which must not move the
    // handle's position.)
    ParallelReader reader;
    detail::HostFile host;
    if (!detail::HandleHostFile(handle, host)) return true;
    if (!OpenAgain(host.fd, reader.fd_, reader.regular_)) return false;
    return NextData(reader, offset, from, to);
}

}  // namespace platform
