// Mounting the bad-sector file system of the tests for one test.
#include "harness/badsector.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/tmux.h"

namespace harness {

// An empty whyNot_ afterwards means the mount answered; each failure handled here leaves its
// reason there for REQUIRE_MOUNT to print.
BadSectorMount::BadSectorMount()
{
    char pattern[] = "/tmp/quibex-badsector-XXXXXX";
    if (!mkdtemp(pattern)) {
        whyNot_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    mount_ = dir_ + "/mnt";
    std::filesystem::create_directory(mount_);
#ifdef QUIBEX_BADSECTOR_FS
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "/dev/fuse is missing or not usable here";
        return;
    }
    const std::string errors = dir_ + "/fs.err";
    child_ = fork();
    if (child_ == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // -f keeps the file system in the foreground, so child_ stays the pid of the process that
        // serves the mount.
        execl(QUIBEX_BADSECTOR_FS, "badsector_fs", "-f", "-s", "-o", "auto_unmount", mount_.c_str(),
              static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // A child that dies ends the wait early, so Mounted() is asked again to tell a mount from an
    // exit.
    const bool up = WaitFor([&] { return Mounted() || Exited(); }, 8000) && Mounted();
    if (!up) whyNot_ = "the mount was refused: " + ReadText(errors);
#else
    missingTool_ = true;
    whyNot_ = "the bad-sector file system was not built (libfuse3 is missing)";
#endif
}

BadSectorMount::~BadSectorMount()
{
    if (Mounted()) {
        Shell("fusermount3 -u " + Quote(mount_) + " >/dev/null 2>&1 || umount -l " + Quote(mount_) +
              " >/dev/null 2>&1");
    }
    if (child_ > 0) {
        if (!Exited()) ::kill(child_, SIGTERM);
        int status = 0;
        // Exited() may already have reaped the child; exited_ keeps it from being waited for
        // twice.
        if (!exited_) ::waitpid(child_, &status, 0);
    }
    std::error_code ignored;
    // While still mounted, remove_all would descend into the served files.
    if (!dir_.empty() && !Mounted()) std::filesystem::remove_all(dir_, ignored);
}

void BadSectorMount::Control(const std::string& command) const
{
    std::ofstream out(mount_ + "/control");
    out << command << "\n";
}

long BadSectorMount::FailedReads() const
{
    const std::string text = ReadText(mount_ + "/control");
    const size_t at = text.find("failed ");
    // Skips the 7 characters of "failed ": "bad 3 failed 2" gives 2, and text without that word
    // gives -1.
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 7, nullptr, 10);
}

bool BadSectorMount::Mounted() const
{
    struct stat st {};
    // The bare mount directory is empty, so disk.img can be found only once the file system serves
    // it.
    return !mount_.empty() && ::stat((mount_ + "/disk.img").c_str(), &st) == 0;
}

bool BadSectorMount::Exited()
{
    if (child_ <= 0 || exited_) return true;
    int status = 0;
    // WNOHANG polls without blocking; a child can be reaped only once, hence the remembered
    // result.
    if (::waitpid(child_, &status, WNOHANG) == child_) exited_ = true;
    return exited_;
}

}  // namespace harness
