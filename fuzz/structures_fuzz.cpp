// The structure readers: whatever the sectors of a target hold, every reader (the guessed one and
// each chosen by hand) keeps its fields inside the sector, its jumps inside the target, asks for
// no sector outside the target and for a bounded number of them, and its lines can be drawn.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "edit/edit.h"
#include "view/structures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + 16 * 512) return 0;
    // The first byte: which sector of the target is shown; the rest: the target, padded with
    // zeros to whole sectors.
    const size_t sectors = std::max<size_t>(1, (size - 1 + 511) / 512);
    std::vector<uint8_t> image(sectors * 512, 0);
    std::copy(data + 1, data + size, image.begin());
    const auto shown = static_cast<shell::SectorNumber>(data[0] % sectors);
    int64_t reads = 0;
    const view::SectorSource source = [&](shell::SectorNumber n, std::span<uint8_t, shell::SECTOR_SIZE> out) {
        if (n < 0 || static_cast<size_t>(n) >= sectors) std::abort();   // the readers check first
        if (++reads > 100000) std::abort();                             // nothing loops
        std::copy_n(image.begin() + n * 512, 512, out.begin());
        return true;
    };
    view::StructurePlace place;
    place.bytes = std::span<const uint8_t, shell::SECTOR_SIZE>(image.data() + shown * 512, 512);
    place.sector = shown;
    place.targetSectors = static_cast<shell::SectorNumber>(sectors);
    place.source = &source;
    place.volumeHint = data[0] >= 128 ? 0 : -1;
    const view::Structure guessed = view::GuessStructure(place);
    (void)view::FindFatVolume(place);
    for (int k = 0; k < view::STRUCTURE_COUNT; ++k) {
        const auto kind = static_cast<view::Structure>(k);
        const view::StructureReport report = view::ReadStructure(kind, place);
        if (kind == guessed && report.kind != guessed) std::abort();
        for (const view::StructureField& f : report.fields) {
            if (f.offset + f.length > shell::SECTOR_SIZE) std::abort();
            if (f.jump >= place.targetSectors) std::abort();
            if (edit::StructureLine(f, (k & 1) != 0, 30).empty()) std::abort();
        }
    }
    return 0;
}
