// The file system of the tests whose sectors can be made to fail with EIO (tests/fuse), mounted
// on a directory of its own for one test and unmounted, its process ended, whatever the test
// does. Where /dev/fuse is missing or the mount is refused, REQUIRE_MOUNT skips with the reason.
//
//   harness::BadSectorMount mount;
//   REQUIRE_MOUNT(mount);
//   mount.Control("bad 3");             reads of sector 3 of mount.Image() fail from now on
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "harness/require.h"

namespace harness {

class BadSectorMount {
public:
    BadSectorMount();
    ~BadSectorMount();
    BadSectorMount(const BadSectorMount&) = delete;
    BadSectorMount& operator=(const BadSectorMount&) = delete;

    const std::string& WhyNot() const { return whyNot_; }
    bool MissingTool() const { return missingTool_; }   // the set-up installs it: CI fails without
    std::string Image() const { return mount_ + "/disk.img"; }
    std::string Cached() const { return mount_ + "/cached.img"; }   // the image through the page cache
    void Control(const std::string& command) const;
    // How many reads have failed so far.
    long FailedReads() const;

private:
    bool Mounted() const;
    bool Exited();

    std::string dir_, mount_, whyNot_;
    pid_t child_ = -1;
    bool exited_ = false;
    bool missingTool_ = false;
};

}  // namespace harness

// A machine without /dev/fuse, or one that refuses the mount, skips the test with the reason,
// also under CI; a build without the file system is a missing tool like any other.
#define REQUIRE_MOUNT(mount)                                          \
    do {                                                              \
        if ((mount).MissingTool()) QUIBEX_SKIP_OR_FAIL((mount).WhyNot()); \
        if (!(mount).WhyNot().empty()) {                              \
            std::printf("skipped: %s\n", (mount).WhyNot().c_str());   \
            GTEST_SKIP() << (mount).WhyNot();                         \
        }                                                             \
    } while (0)
