// Whole sectors in blocks (sector.h): the one way the search, the range save and the printout read
// many sectors at once, quietly (no critical-error box, no pause), leaving it to the caller what
// a failure shows.
//
//   target:   | 0 | 1 | ... | last whole sector | short last sector of a file |
//   blocks:   ^ first ........ never past here ^   (read the ordinary way)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"

namespace sector {

namespace {

using platform::DosError;
using shell::editor;   // only the sector buffer: TakeWholeSector
using shell::SECTOR_SIZE;
using shell::SectorNumber;

constexpr size_t PAGE = 4096;
constexpr int32_t PIECE = 16384;        // sectors in one host call (8 MiB): the counts fit 16 bits

platform::CriticalAnswer FailQuietly(const platform::CriticalErrorCall&) { return platform::CriticalAnswer::Fail; }

// While one lives, a hardware error fails the call that met it instead of asking.
class QuietErrors {
public:
    QuietErrors() : installed_(platform::GetCriticalVector()) { platform::SetCriticalVector(FailQuietly); }
    ~QuietErrors() { platform::SetCriticalVector(installed_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    platform::CriticalErrorRoutine installed_;
};

// How many of count sectors from first a block may hold.
int32_t WholeSectorsFrom(const Target& t, SectorNumber first, int32_t count)
{
    if (first < 0 || count <= 0) return 0;
    const int64_t room = int64_t{LastWholeSector(t)} - first + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(room, 0, count));
}

DosError ReadDrivePiece(const Target& t, SectorNumber first, int32_t count, uint8_t* into)
{
    platform::DiskIoPacket packet;
    packet.firstSector = static_cast<uint64_t>(first);
    packet.count = static_cast<uint16_t>(count);
    packet.buffer = std::span<uint8_t>(into, static_cast<size_t>(count) * SECTOR_SIZE);
    platform::AbsoluteDiskCall call;
    call.drive = static_cast<uint8_t>(t.driveNumber);
    call.count = 0xFFFF;
    call.packet = &packet;
    return platform::AbsoluteDiskRead(call);
}

// A file's piece: the whole sectors among the bytes the read got go into `done`.
DosError ReadFilePiece(const Target& t, SectorNumber first, int32_t count, uint8_t* into, int32_t& done)
{
    done = 0;
    int64_t position = 0;
    DosError e = platform::SeekFile(t.file, int64_t{first} * SECTOR_SIZE, platform::SeekOrigin::Start,
                                    position);
    if (e != DosError::None) return e;
    uint32_t got = 0;
    e = platform::ReadFile(t.file, into, static_cast<uint32_t>(count) * SECTOR_SIZE, got);
    if (e == DosError::None) done = static_cast<int32_t>(got / SECTOR_SIZE);
    return e;
}

}  // namespace

SectorNumber LastWholeSector(const Target& t)
{
    if (t.isDrive || t.lastSectorFull) return t.lastSector;
    return t.lastSector - 1;
}

SectorBlock::SectorBlock(int32_t sectors) : capacity_(std::max(sectors, 0))
{
    storage_.resize(static_cast<size_t>(capacity_) * SECTOR_SIZE + PAGE);
    const auto address = reinterpret_cast<uintptr_t>(storage_.data());
    bytes_ = storage_.data() + (PAGE - address % PAGE) % PAGE;
}

WholeSectors ReadWholeSectors(const Target& t, SectorNumber first, int32_t count, uint8_t* into)
{
    WholeSectors result;
    const int32_t n = WholeSectorsFrom(t, first, count);
    if (n == 0) return result;
    if (t.isDrive && platform::GetDosVersion().major < 4) {
        result.error = DosError::InvalidFunction;
        return result;
    }
    const QuietErrors quiet;
    while (result.sectors < n) {
        const int32_t want = std::min(n - result.sectors, PIECE);
        uint8_t* at = into + static_cast<size_t>(result.sectors) * SECTOR_SIZE;
        const SectorNumber from = first + result.sectors;
        int32_t done = 0;
        if (t.isDrive) {
            result.error = ReadDrivePiece(t, from, want, at);
            if (result.error == DosError::None) done = want;
        } else {
            result.error = ReadFilePiece(t, from, want, at, done);
        }
        result.sectors += done;
        if (result.error != DosError::None || done < want) break;
    }
    NoteReadable(first, result.sectors);   // these were read: none of them is unreadable now
    return result;
}

WholeSectors ReadWholeSectorsPastFailures(const Target& t, SectorNumber first, int32_t count, uint8_t* into,
                                          std::vector<SectorNumber>& failed)
{
    WholeSectors result = ReadWholeSectors(t, first, count, into);
    const int32_t n = WholeSectorsFrom(t, first, count);
    if (result.error == DosError::None || (t.isDrive && platform::GetDosVersion().major < 4)) return result;
    const DosError firstError = result.error;
    // From the one that stopped the block on, sector by sector.
    while (result.sectors < n) {
        uint8_t* at = into + static_cast<size_t>(result.sectors) * SECTOR_SIZE;
        const WholeSectors one = ReadWholeSectors(t, first + result.sectors, 1, at);
        if (one.sectors == 1) {
            ++result.sectors;
            continue;
        }
        if (one.error == DosError::None) break;   // the file ends here now
        std::memset(at, 0, SECTOR_SIZE);
        failed.push_back(first + result.sectors);
        NoteUnreadable(first + result.sectors);
        ++result.sectors;
    }
    result.error = firstError;
    return result;
}

WholeSectors ViewWholeSectors(const Target& t, SectorNumber first, int32_t count, platform::FileView& view, const uint8_t*& bytes)
{
    WholeSectors result;
    bytes = nullptr;
    const int32_t n = std::min(WholeSectorsFrom(t, first, count), PIECE);
    if (n == 0 || t.isDrive) return result;
    const QuietErrors quiet;
    uint32_t done = 0;
    result.error = platform::ViewFile(t.file, int64_t{first} * SECTOR_SIZE,
                                      static_cast<uint32_t>(n) * SECTOR_SIZE, view, bytes, done);
    if (result.error != DosError::None || !bytes) {
        bytes = nullptr;
        return result;
    }
    result.sectors = static_cast<int32_t>(done / SECTOR_SIZE);
    return result;
}

void TakeWholeSector(const uint8_t* bytes)
{
    std::memcpy(editor.sectorBuffer.data(), bytes, SECTOR_SIZE);
    editor.bytesInSector = SECTOR_SIZE;
    editor.lastReadOk = true;
}

}  // namespace sector
