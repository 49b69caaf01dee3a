// Listing a huge directory in the file picker on the headless console: the directory is made
// (files with short and long names, some subdirectories), then read into the picker's sorted
// list, and browsed from its start to its end and chosen. Reports the time of each, and beside
// the listing `ls` of the same directory (sorted, as the picker sorts), best of the passes.
//
//   picker_bench [entries, default 100000] [passes, default 3] [parent directory, default /dev/shm]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "picker/picker.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One entry in a hundred is a directory; one file in ten has a name too long for its label.
bool MakeDirectory(const std::string& dir, int entries)
{
    char name[96];
    for (int i = 0; i < entries; ++i) {
        if (i % 100 == 0) {
            std::snprintf(name, sizeof name, "%s/dir%06d", dir.c_str(), i);
            if (::mkdir(name, 0755) != 0) return false;
            continue;
        }
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "%s/a rather long file name %06d.data", dir.c_str(), i);
        } else {
            std::snprintf(name, sizeof name, "%s/F%06d.DAT", dir.c_str(), i);
        }
        const int fd = ::open(name, O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

std::string DosForm(std::string host)
{
    for (char& c : host)
        if (c == '/') c = '\\';
    return "C:" + host;
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string parent = argc > 3 ? argv[3]
                               : std::filesystem::is_directory("/dev/shm")
                                   ? "/dev/shm"
                                   : std::filesystem::temp_directory_path().string();
    std::string dir = parent + "/quibex-picker-bench-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::fprintf(stderr, "picker_bench: cannot make a directory in %s\n", parent.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    if (!MakeDirectory(dir, entries)) {
        std::fprintf(stderr, "picker_bench: cannot make the entries in %s\n", dir.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf("made %d entries in %s in %.3f s\n", entries, dir.c_str(), SecondsSince(start));

    platform::headless::Reset({});
    tui::InitVideo();
    double best = 1e9;
    int32_t listed = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        picker::Picker p;
        p.directory = DosForm(dir);
        start = std::chrono::steady_clock::now();
        picker::ReadDirectory(p);
        const double seconds = SecondsSince(start);
        listed = p.count;
        picker::FreeEntries(p);
        if (seconds < best) best = seconds;
        std::printf("pass %d: read and sorted %d entries in %.3f s\n", pass, listed, seconds);
    }

    // The whole picker as a user drives it: open on the directory, End, Enter.
    platform::headless::Options options;
    for (const char* key : {"End", "Enter"}) {
        platform::headless::ScriptEvent e;
        e.key = std::string(key) == "End" ? 0x4F00 : 0x1C0D;
        options.script.push_back(e);
    }
    platform::headless::Reset(options);
    tui::InitVideo();
    tui::InitConsole();
    start = std::chrono::steady_clock::now();
    const std::string chosen = picker::RunFilePicker(4, 45, DosForm(dir) + "\\", 0x1E);
    const double whole = SecondsSince(start);
    std::printf("picker opened, End, Enter: %.3f s, chose %s\n", whole, chosen.c_str());
    std::printf("picker listing: %d entries in %.3f s (best pass; aim: well under 1 s)\n", listed, best);

    // ls of the same directory, sorted (not ls -f), its output thrown away.
    double lsBest = 1e9;
    const std::string ls = "ls -- '" + dir + "' > /dev/null";
    for (int pass = 1; pass <= passes; ++pass) {
        start = std::chrono::steady_clock::now();
        if (std::system(ls.c_str()) != 0) break;
        lsBest = std::min(lsBest, SecondsSince(start));
    }
    std::printf("ls: %.3f s (best pass); picker listing / ls: %.2f\n", lsBest, best / lsBest);

    std::filesystem::remove_all(dir);
    return 0;
}
