// The loop-device and tmpfs guards.
#include "harness/devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace harness {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Binds the backing descriptor to an open loop device, detaching itself on last close.
bool Bind(int loop, int backing)
{
    loop_config config{};
    config.fd = static_cast<uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) return true;
    if (errno != EINVAL && errno != ENOTTY) return false;
    // Kernels without the one-step call: attach, then set the flag.
    if (::ioctl(loop, LOOP_SET_FD, backing) != 0) return false;
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop, LOOP_SET_STATUS64, &info) == 0) return true;
    const int saved = errno;
    ::ioctl(loop, LOOP_CLR_FD, 0);
    errno = saved;
    return false;
}

}  // namespace

LoopDevice::LoopDevice(const std::string& backingFile, bool readOnly)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why_ = Errno("/dev/loop-control");
        return;
    }
    const int backing = ::open(backingFile.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        why_ = Errno(backingFile);
        ::close(control);
        return;
    }
    // Other test programs may take the same free device at the same moment: try again.
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            why_ = Errno("no free loop device");
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            why_ = Errno(path);
            continue;
        }
        if (!Bind(loop, backing)) {
            why_ = Errno("attaching " + path);   // busy: taken by someone else meanwhile
            ::close(loop);
            continue;
        }
        // The device's own read-only switch outlives attachments: set it as asked.
        int ro = readOnly ? 1 : 0;
        if (::ioctl(loop, BLKROSET, &ro) != 0) {
            why_ = Errno("setting the read-only switch of " + path);
            ::ioctl(loop, LOOP_CLR_FD, 0);
            ::close(loop);
            break;
        }
        fd_ = loop;
        path_ = path;
        why_.clear();
    }
    ::close(backing);
    ::close(control);
}

LoopDevice::~LoopDevice() { Detach(); }

bool LoopDevice::SetReadOnly(bool readOnly)
{
    int ro = readOnly ? 1 : 0;
    return fd_ >= 0 && ::ioctl(fd_, BLKROSET, &ro) == 0;
}

void LoopDevice::Detach()
{
    if (fd_ < 0) return;
    SetReadOnly(false);                 // the switch outlives the attachment: leave it writable
    ::ioctl(fd_, LOOP_CLR_FD, 0);
    ::close(fd_);
    fd_ = -1;
}

TmpfsMount::TmpfsMount(const std::string& mountPoint, size_t bytes) : mountPoint_(mountPoint)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Not root: an unprivileged user namespace can mount a tmpfs of its own.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why_ = Errno("no mount namespace");
            return;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = Errno("making the mounts private");
        return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = Errno("mounting a tmpfs on " + mountPoint);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount()
{
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace harness
