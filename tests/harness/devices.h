// Host resources that some tests borrow: a loop device over an image file and a small tmpfs.
// Both are guards: whatever way the test ends, a failed assertion included, the device is
// detached and the file system unmounted.
//
//   harness::LoopDevice loop(image);
//   if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
//   ... loop.Path() is "/dev/loopN" ...
#pragma once

#include <cstddef>
#include <string>

namespace harness {

// A loop device attached to a backing file, writable unless readOnly. It is attached to detach
// itself once its last descriptor closes, so even a test process that is killed leaves no device
// behind.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& backingFile, bool readOnly = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool Attached() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Why() const { return why_; }   // why it could not be attached
    bool SetReadOnly(bool readOnly = true);            // also while open, as "blockdev --setro" does
    void Detach();                                     // early, e.g. before the backing file is read

private:
    int fd_ = -1;
    std::string path_, why_;
};

// A tmpfs of a given size mounted on an existing directory, in a mount namespace of the calling
// process's own: meant for the child of an isolated run (RunScenario), where the mount is gone
// with the child however it ends. Without root, an unprivileged user namespace provides it.
class TmpfsMount {
public:
    TmpfsMount(const std::string& mountPoint, size_t bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::string mountPoint_, why_;
    bool mounted_ = false;
};

}  // namespace harness
