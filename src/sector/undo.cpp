// The steps of the write journal and their undo. The journal holds steps: one write (edit
// mode's write, one replacement) or a group of them (a global replacement, an undo). A step is
// in effect until an undo takes it back; taking back an undo puts its step in effect again.
#include <algorithm>
#include <unordered_map>

#include "sector/journal.h"
#include "sector/sector.h"

namespace sector {

namespace {

using platform::DosError;
using shell::SectorNumber;

// The target's steps in the order they were written, with whether each is still in effect.
// Entries of another target (another device or inode) are never part of a step.
std::vector<Step> Steps(const journal::Loaded& j, const platform::FileIdentity& identity)
{
    std::vector<Step> steps;
    std::unordered_map<uint64_t, size_t> index;
    for (size_t i = 0; i < j.entries.size(); ++i) {
        const journal::Entry& e = j.entries[i];
        if (!(e.identity == identity)) continue;
        auto [it, added] = index.try_emplace(e.step, steps.size());
        if (added) {
            Step s;
            s.id = e.step;
            s.undoes = e.undoes;
            s.kind = e.kind;
            s.time = e.time;
            steps.push_back(std::move(s));
        }
        Step& s = steps[it->second];
        auto [at, first] = s.sectors.try_emplace(e.sector, StepSector{i, i});
        if (!first) at->second.last = i;
    }
    // An undo takes its step back; when that step was an undo, the one before comes back, and so on.
    // Each undo names an earlier step (entries that do not are never read in), so the walk down
    // the row of undos ends; it stops at a step that is not there.
    for (const Step& s : steps) {
        if (s.kind != WriteKind::Undo) continue;
        bool effect = false;
        for (uint64_t t = s.undoes; t != 0;) {
            const auto it = index.find(t);
            if (it == index.end()) break;
            Step& target = steps[it->second];
            target.inEffect = effect;
            if (target.kind != WriteKind::Undo || target.undoes >= t) break;
            t = target.undoes;
            effect = !effect;
        }
    }
    return steps;
}

}  // namespace

DosError ReadHistory(Target& t, History& out)
{
    out = History{};
    const journal::Loaded* j = nullptr;
    if (const DosError e = journal::Current(t, j); e != DosError::None) return e;
    platform::FileIdentity identity;
    (void)journal::TargetIdentity(t, identity);
    out.journal = j;
    out.steps = Steps(*j, identity);
    return DosError::None;
}

int64_t ChangedSince(Target& t, const History& h, const Step& s)
{
    int64_t changed = 0;
    shell::SectorBuffer bytes{};
    for (const auto& [sector, at] : s.sectors) {
        const journal::Entry& last = h.journal->entries[at.last];
        if (sector > t.lastSector) {
            ++changed;
            continue;
        }
        const ReadResult r = ReadSector(t, sector, bytes);
        if (r.code != 0) return -1;
        if (r.bytes != last.count || journal::Hash(bytes.data(), last.count) != last.writtenHash) ++changed;
    }
    return changed;
}

UndoOutcome UndoStep(Target& t, const History& h, const Step& s)
{
    UndoOutcome out;
    // What the sectors held is read first: each write below appends to the journal, which may
    // drop its oldest steps to keep within its bound and so move or lose the entries read here.
    struct Before {
        SectorNumber sector;
        uint16_t count;
        shell::SectorBuffer bytes;
    };
    std::vector<Before> befores;
    for (const auto& [sector, at] : s.sectors) {
        Before b{sector, h.journal->entries[at.first].count, {}};
        if (const DosError e = journal::EntryBytes(t, h.journal->entries[at.first], b.bytes); e != DosError::None) {
            out.journalError = e;
            return out;
        }
        befores.push_back(b);
    }
    BeginWriteGroup(t, WriteKind::Undo, s.id);
    shell::SectorBuffer now{};
    for (const Before& b : befores) {
        if (b.sector > t.lastSector) {
            ++out.pastEnd;
            continue;
        }
        const ReadResult r = ReadSector(t, b.sector, now);
        const int16_t held = t.isDrive ? shell::SECTOR_SIZE : std::max<int16_t>(r.bytes, 0);
        const auto count = std::min<int>(b.count, held);
        std::copy(b.bytes.begin(), b.bytes.begin() + count, now.begin());
        out.last = WriteSector(t, b.sector, std::span<const uint8_t>(now.data(), static_cast<size_t>(held)));
        if (out.last.status != WriteStatus::Written) {
            out.stopped = true;
            out.stoppedAt = b.sector;
            break;
        }
        ++out.restored;
    }
    EndWriteGroup(t);
    return out;
}

}  // namespace sector
