// The sectors of the target that could not be read: every sector whose last read in this run
// failed, from whichever command read it, until a read of it succeeds or another target is
// opened. The range save maps them; others may report on them.
#include <cstdint>
#include <set>

#include "sector/sector.h"

namespace sector {

namespace {

std::set<shell::SectorNumber> unreadable;

}  // namespace

void NoteUnreadable(shell::SectorNumber s) { unreadable.insert(s); }

void NoteReadable(shell::SectorNumber first, int64_t count)
{
    if (unreadable.empty() || count <= 0) return;
    unreadable.erase(unreadable.lower_bound(first), unreadable.lower_bound(first + count));
}

bool IsUnreadable(shell::SectorNumber s) { return unreadable.count(s) != 0; }

const std::set<shell::SectorNumber>& UnreadableSectors() { return unreadable; }

void ForgetUnreadable() { unreadable.clear(); }

}  // namespace sector
