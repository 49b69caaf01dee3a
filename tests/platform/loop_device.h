// A loop device over an image file for tests that need a real block device: attached when made,
// set writable again and detached when it goes, also when the test fails. Where no loop device can
// be made the reason says why; with CI set in the environment that is a failure, not a skip.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dostest {

class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) { Attach(image); }
    ~LoopDevice()
    {
        if (fd_ < 0) return;
        int writable = 0;
        ::ioctl(fd_, BLKROSET, &writable);
        ::ioctl(fd_, LOOP_CLR_FD, 0);
        ::close(fd_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool Ready() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& WhyNot() const { return whyNot_; }

    // The device refuses writes from now on, as "blockdev --setro" makes it.
    bool SetReadOnly()
    {
        int readOnly = 1;
        return ::ioctl(fd_, BLKROSET, &readOnly) == 0;
    }

private:
    void Attach(const std::string& image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            whyNot_ = std::string("no loop devices here: /dev/loop-control: ") + std::strerror(errno);
            return;
        }
        // Other tests may take the free device first: ask again a few times.
        for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                whyNot_ = std::string("no free loop device: ") + std::strerror(errno);
                break;
            }
            const std::string path = "/dev/loop" + std::to_string(number);
            const int loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
            const bool attached = loop >= 0 && backing >= 0 && ::ioctl(loop, LOOP_SET_FD, backing) == 0;
            whyNot_ = "cannot attach " + path + ": " + std::strerror(errno);
            if (backing >= 0) ::close(backing);
            if (attached) {
                int writable = 0;           // a flag left from an earlier use of the device
                ::ioctl(loop, BLKROSET, &writable);
                fd_ = loop;
                path_ = path;
                whyNot_.clear();
            } else if (loop >= 0) {
                ::close(loop);
            }
        }
        ::close(control);
    }

    int fd_ = -1;
    std::string path_;
    std::string whyNot_;
};

}  // namespace dostest

// Skips the test without a loop device, or fails it when running under CI.
#define REQUIRE_LOOP_DEVICE(loop)                                                  \
    do {                                                                           \
        if (!(loop).Ready()) {                                                     \
            if (std::getenv("CI")) FAIL() << (loop).WhyNot();                      \
            GTEST_SKIP() << (loop).WhyNot();                                       \
        }                                                                          \
    } while (0)
