// Ctrl-U, the undo of a confirmed write, and the listing of a target's journal (--journal).
//
// The journal holds steps: one write (edit mode's F4, one replacement) or a group of them (a
// global replacement, an undo). A step is in effect until an undo takes it back; taking back an
// undo puts its step in effect again. Ctrl-U offers the newest step in effect; pressed again at
// once it offers the next older one (whatever the answer was), so a row of Ctrl-U walks back.
// Any other key ends the walk: the next Ctrl-U starts again at the newest step, which is then the
// undo just made, so that an undo can itself be undone.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "errors/errors.h"
#include "sector/journal.h"
#include "tui/tui.h"
#include "view/view.h"

namespace sector {

namespace {

using platform::DosError;
using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::SectorNumber;

constexpr size_t CHOICE_PROMPT_MAX = 70;   // the longest prompt the choice bar's box holds

struct Walk {
    bool on = false;
    uint64_t before = 0;                // the walk offers steps older than this one
};
Walk walk;

// One sector of a step: its first entry (what the sector held before the step) and its last
// (what the step left in it).
struct StepSector {
    size_t first = 0, last = 0;
};

struct Step {
    uint64_t id = 0, undoes = 0;
    WriteKind kind = WriteKind::Write;
    int64_t time = 0;
    bool inEffect = true;
    std::map<SectorNumber, StepSector> sectors;
};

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
    for (const Step& s : steps) {
        if (s.kind != WriteKind::Undo) continue;
        bool effect = false;
        for (uint64_t t = s.undoes; t != 0;) {
            const auto it = index.find(t);
            if (it == index.end()) break;
            Step& target = steps[it->second];
            target.inEffect = effect;
            if (target.kind != WriteKind::Undo) break;
            t = target.undoes;
            effect = !effect;
        }
    }
    return steps;
}

std::string Two(int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); }

std::string TimeText(int64_t seconds, bool withDate)
{
    const platform::DosDateTime t = platform::LocalDateTime(seconds);
    std::string s = Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
    if (withDate) s = std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day) + " " + s;
    return s;
}

bool SameDay(int64_t a, int64_t b)
{
    const platform::DosDateTime x = platform::LocalDateTime(a), y = platform::LocalDateTime(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::string SectorText(SectorNumber n)
{
    return tui::RemoveSpaces(tui::LongText(n, editor.hexValues, SectorFigureWidth()));
}

std::string Sectors(size_t count) { return std::to_string(count) + (count == 1 ? " sector" : " sectors"); }

// "Undo the write of sector 5 at 14:02:11?"; the date too when it was another day.
std::string UndoQuestion(const Step& s)
{
    const SectorNumber first = s.sectors.begin()->first;
    const bool one = s.sectors.size() == 1;
    std::string what;
    switch (s.kind) {
    case WriteKind::Write: what = "the write of sector " + SectorText(first); break;
    case WriteKind::Replace: what = "the replacement in sector " + SectorText(first); break;
    case WriteKind::Global: what = "the global replacement of " + Sectors(s.sectors.size()); break;
    case WriteKind::Undo: what = "the undo of " + (one ? "sector " + SectorText(first) : Sectors(s.sectors.size())); break;
    }
    std::string q = "Undo " + what + " at " + TimeText(s.time, !SameDay(s.time, platform::ClockSeconds())) + "?";
    if (q.size() > CHOICE_PROMPT_MAX) q = "Undo " + what + " at " + TimeText(s.time, false) + "?";
    return q;
}

void Say(const std::string& text, bool error)
{
    if (error) {
        view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 5, 1);
    } else {
        view::ShowTimedMessage(text, Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), 3, 0);
    }
    tui::HideCursor();
}

bool Yes(ColorRole box, ColorRole buttons, const std::string& question)
{
    tui::ClearHotSpots();
    const bool yes = tui::ChoiceBar(Color(box), Color(buttons), question, "Yes No") == 'Y';
    tui::HideCursor();
    return yes;
}

// The newest step in effect that the walk has not passed yet.
const Step* Offered(const std::vector<Step>& steps)
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (it->inEffect && (!walk.on || it->id < walk.before)) return &*it;
    return nullptr;
}

// The sectors of the step that no longer hold what it wrote (another program changed them, or
// a later step of this journal did). -1 when a sector could not be read.
int64_t ChangedSince(const journal::Loaded& j, const Step& s)
{
    int64_t changed = 0;
    for (const auto& [sector, at] : s.sectors) {
        const journal::Entry& last = j.entries[at.last];
        if (sector > editor.lastSector) {
            ++changed;
            continue;
        }
        editor.currentSector = sector;
        ReadCurrentSector();
        if (!editor.lastReadOk) return -1;
        if (editor.bytesInSector != last.count ||
            journal::Hash(editor.sectorBuffer.data(), last.count) != last.writtenHash)
            ++changed;
    }
    return changed;
}

// Every sector of the step back as it was before the step, as one undo step of the journal.
void PutBack(const journal::Loaded& j, const Step& s)
{
    // What the sectors held is read first: each write below appends to the journal, which may
    // drop its oldest steps to keep within its bound and so move or lose the entries read here.
    struct Before {
        SectorNumber sector;
        uint16_t count;
        shell::SectorBuffer bytes;
    };
    std::vector<Before> befores;
    for (const auto& [sector, at] : s.sectors) {
        Before b{sector, j.entries[at.first].count, {}};
        if (const DosError e = journal::EntryBytes(j.entries[at.first], b.bytes); e != DosError::None)
            return Say("Journal unreadable (" + errors::ErrorText(platform::Code(e)) + "): nothing undone.", true);
        befores.push_back(b);
    }
    BeginWriteGroup(WriteKind::Undo, s.id);
    const bool confirm = editor.confirmWrites;
    editor.confirmWrites = false;       // the undo's own question was the write question
    for (const Before& b : befores) {
        if (b.sector > editor.lastSector) continue;
        editor.currentSector = b.sector;
        ReadCurrentSector();
        const auto count = std::min<int>(b.count, std::max<int16_t>(editor.bytesInSector, 0));
        std::copy(b.bytes.begin(), b.bytes.begin() + count, editor.sectorBuffer.begin());
        if (!WriteCurrentSector()) break;
    }
    editor.confirmWrites = confirm;
    EndWriteGroup();
}

void ShowSector(SectorNumber n)
{
    editor.currentSector = n;
    editor.highlightPending = false;
    ReadCurrentSector();
    view::PaintDumpColours();
    view::DrawDump();
}

}  // namespace

void EndUndoWalk() { walk = Walk{}; }

void UndoCommand()
{
    if (!JournalEnabled()) return Say("The write journal is off: nothing to undo.", false);
    if (!editor.isDrive && editor.lastSector < 0) return Say("Nothing to undo.", false);
    const journal::Loaded* j = nullptr;
    if (const DosError e = journal::Current(j); e != DosError::None)
        return Say("Journal unreadable (" + errors::ErrorText(platform::Code(e)) + "): nothing undone.", true);
    platform::FileIdentity identity;
    (void)journal::TargetIdentity(identity);
    const std::vector<Step> steps = Steps(*j, identity);
    const Step* s = Offered(steps);
    if (s == nullptr) return Say(walk.on ? "Nothing more to undo." : "Nothing to undo.", false);
    walk.on = true;
    walk.before = s->id;
    if (!Yes(ColorRole::FilenameDisplay, ColorRole::SectorDialog, UndoQuestion(*s))) return;
    if (editor.targetReadOnly) {
        const auto refused = editor.isDrive ? platform::DosError::WriteProtected : platform::DosError::AccessDenied;
        errors::ShowIOError(platform::Code(refused), Color(ColorRole::FilenameDisplay));
        return;
    }
    const SectorNumber shown = editor.currentSector;
    const int64_t changed = ChangedSince(*j, *s);
    if (changed < 0) {
        ShowSector(shown);
        return Say("A sector cannot be read: nothing undone.", true);
    }
    if (changed > 0) {
        const std::string question = (s->sectors.size() == 1 ? "Sector " + SectorText(s->sectors.begin()->first) + " was"
                                                             : Sectors(static_cast<size_t>(changed)) + " were") +
                                     " changed since: undo anyway?";
        if (!Yes(ColorRole::EvenBytesMainWindow, ColorRole::HeadingOddBytes, question)) {
            ShowSector(shown);
            return Say("Nothing undone: the target was changed since.", false);
        }
    }
    const Step step = *s;
    PutBack(*j, step);
    ShowSector(step.sectors.begin()->first);
}

[[noreturn]] void ListJournal(const std::string& target)
{
    auto fail = [&](const std::string& why) {
        platform::SetExitMessage("quibex: " + why);
        platform::Exit(1);
    };
    if (target.empty()) fail("--journal needs a target: a file, a device or a drive letter (A:)");
    platform::FileIdentity identity;
    DosError e = DosError::None;
    const bool drive = target.size() == 2 && target[1] == ':' && ((target[0] | 0x20) >= 'a' && (target[0] | 0x20) <= 'z');
    if (drive) {
        e = platform::DriveIdentity(static_cast<uint8_t>((target[0] | 0x20) - 'a'), identity);
    } else {
        platform::FileHandle handle = platform::NO_HANDLE;
        e = platform::OpenFile(target, platform::OpenMode::Read, handle);
        if (e == DosError::None) {
            e = platform::HandleIdentity(handle, identity);
            (void)platform::CloseFile(handle);
        }
    }
    if (e != DosError::None) fail(target + ": " + errors::ErrorText(platform::Code(e)));
    journal::Loaded j;
    if ((e = journal::Load(identity, true, j)) != DosError::None)
        fail("the journal of " + target + " cannot be read: " + errors::ErrorText(platform::Code(e)));
    const std::string shown = platform::HostNameToCp437(target);
    if (j.file.empty()) {
        platform::StreamText("No write journal for " + shown + ".", true);
        platform::Exit(0);
    }
    platform::StreamText("Write journal of " + shown + ": " + platform::HostNameToCp437(j.file), true);
    if (j.entries.empty()) platform::StreamText("No entries.", true);
    for (const journal::Entry& entry : j.entries) {
        std::string sector = std::to_string(entry.sector);
        sector.insert(0, sector.size() < 12 ? 12 - sector.size() : 0, ' ');
        std::string kind = journal::KindName(entry.kind);
        kind.resize(8, ' ');
        std::string line = TimeText(entry.time, true) + "  sector " + sector + "  " + kind + "step " +
                           std::to_string(entry.step);
        if (entry.undoes != 0) line += " (undoes step " + std::to_string(entry.undoes) + ")";
        if (!(entry.identity == identity)) line += "  (another target: never applied)";
        line += "  " + platform::HostNameToCp437(entry.path);
        platform::StreamText(line, true);
    }
    if (j.tornTail) platform::StreamText("A last entry cut short is ignored.", true);
    platform::Exit(0);
}

}  // namespace sector
