// Paging through a 1 GiB file target with PgDn on the headless console: every step reads the
// next sector, redraws the status line and the dump. Reports sectors per second. The file is
// sparse and nothing is drawn on a terminal, so the figure is the program's own work: neither
// the disk nor a terminal is in it (bench/terminal_paging.sh measures the terminal side).
//
//   paging_bench [size in MiB, default 1024] [passes, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace {

using shell::editor;

void LoadFactoryColours()
{
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role) {
        editor.colorTable[role] = shell::FACTORY_COLORS[role];
        editor.colorMarker[role] = std::string{tui::MARKER, static_cast<char>(shell::FACTORY_COLORS[role])};
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("quibex-paging-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".img");
    {
        std::FILE* f = std::fopen(image.c_str(), "wb");
        if (!f) return 1;
        std::fclose(f);
        std::filesystem::resize_file(image, static_cast<uintmax_t>(mebibytes) << 20);   // sparse
    }

    platform::headless::Reset({});
    tui::InitVideo();
    shell::ResetEditorState();
    LoadFactoryColours();
    editor.targetName = image.string();
    if (platform::OpenFile(image.string(), platform::OpenMode::ReadWrite, sector::target.file) !=
        platform::DosError::None) {
        std::fprintf(stderr, "paging_bench: cannot open %s\n", image.c_str());
        return 1;
    }
    view::ComputeLastSector();
    view::ReadCurrentSector();
    view::PaintDumpColours();
    view::DrawOffsetColumn();
    view::DrawDump();

    double best = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        view::GoFirstSector();
        const auto start = std::chrono::steady_clock::now();
        int64_t pages = 0;
        while (editor.currentSector < sector::target.lastSector) {
            view::GoNextSector();
            ++pages;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = static_cast<double>(pages) / seconds;
        if (rate > best) best = rate;
        std::printf("pass %d: %lld PgDn through a sparse %lld MiB file in %.3f s: %.0f sectors per second\n", pass,
                    static_cast<long long>(pages), static_cast<long long>(mebibytes), seconds, rate);
    }
    // What was paged stands beside the figure: the file is sparse (its sectors come from no
    // disk) and the screen goes to no terminal.
    std::printf("paging: %.0f sectors per second through a sparse %lld MiB file on the headless console, "
                "no terminal (best of %d passes; aim: at least 200000)\n",
                best, static_cast<long long>(mebibytes), passes);

    platform::CloseFile(sector::target.file);
    std::filesystem::remove(image);
    return 0;
}
