// The dump beside a second target: while a comparison runs, the bytes in which the sector shown
// differs from the same sector of the other target are painted in the changed-bytes colour (also
// where only one of the two has bytes), and the status row names both targets.
#include <algorithm>
#include <string>

#include "errors/errors.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace view {

namespace {

using shell::Color;
using shell::ColorRole;
using shell::editor;

sector::Target* compared = nullptr;
std::string comparedName;

constexpr int DUMP_TOP = 3;
constexpr int BYTES_PER_ROW = 24;
constexpr int HEX_COLUMN = 7;
constexpr int CHAR_COLUMN = 56;

}  // namespace

void CompareWith(sector::Target* other, const std::string& shownName)
{
    compared = other;
    comparedName = other != nullptr ? shownName : std::string();
}

bool Comparing() { return compared != nullptr; }

const std::string& ComparedName() { return comparedName; }

void PaintDifferences()
{
    if (compared == nullptr) return;
    shell::SectorBuffer theirs{};
    const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
    platform::SetCriticalVector(errors::FailQuietly);
    const sector::ReadResult r = sector::ReadSector(*compared, editor.currentSector, theirs);
    platform::SetCriticalVector(installed);
    if (r.code != 0) return;   // nothing to tell about a sector that cannot be read
    const int ours = std::clamp<int>(editor.bytesInSector, 0, shell::SECTOR_SIZE);
    const int both = std::min<int>(ours, r.bytes);
    const int either = std::max<int>(ours, r.bytes);
    const uint8_t attr = Color(ColorRole::ChangedBytes);
    for (int i = 0; i < either; ++i) {
        if (i < both && editor.sectorBuffer[static_cast<size_t>(i)] == theirs[static_cast<size_t>(i)]) continue;
        const int row = DUMP_TOP + i / BYTES_PER_ROW;
        tui::PaintBox(row, HEX_COLUMN + 2 * (i % BYTES_PER_ROW), 1, 2, attr);
        tui::PaintBox(row, CHAR_COLUMN + i % BYTES_PER_ROW, 1, 1, attr);
    }
}

}  // namespace view
