// The boot sector's counts: whatever the boot sector of a drive image holds, the last sector
// lies on the image, and the last sector's read succeeds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common.h"
#include "sector/sector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 600) return 0;
    // The first byte: the image's size in sectors (1 to 64) and the DOS version (3 or 4 up).
    const size_t sectors = 1 + (data[0] & 63);
    const uint8_t major = (data[0] & 64) ? 3 : 7;
    std::vector<uint8_t> image(sectors * 512, 0xE5);
    std::copy(data + 1, data + std::min<size_t>(size, 513), image.begin());
    const std::string path = fuzz::Scratch("a.img", image.data(), image.size());
    platform::headless::Options o;
    o.env = {{"QUIBEX_DRIVE_A", path}};
    o.version = {major, 0};
    platform::headless::Reset(o);
    tui::InitVideo();
    shell::ResetEditorState();
    sector::target.isDrive = true;
    sector::target.driveNumber = 0;
    if (sector::AbsoluteDiskIo(shell::editor.sectorBuffer, 0, 1, 0, false) != 0) std::abort();
    view::ComputeLastSector();
    const auto last = sector::target.lastSector;
    if (last < 0 || static_cast<size_t>(last) >= sectors) std::abort();
    shell::SectorBuffer buffer{};
    if (sector::AbsoluteDiskIo(buffer, 0, 1, last, false) != 0) std::abort();
    return 0;
}
