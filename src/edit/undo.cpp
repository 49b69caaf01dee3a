// Ctrl-U, the undo of a confirmed write, and the listing of a target's journal (--journal).
//
// Ctrl-U offers the newest step in effect; pressed again at once it offers the next older one
// (whatever the answer was), so a row of Ctrl-U walks back. Any other key ends the walk: the
// next Ctrl-U starts again at the newest step, which is then the undo just made, so that an undo
// can itself be undone.
#include <algorithm>
#include <set>

#include "edit/edit.h"
#include "errors/errors.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace edit {

namespace {

using platform::DosError;
using sector::Step;
using sector::WriteKind;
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
std::set<uint64_t> toldPastEnd;         // steps past the end of the file the user was told of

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
    return tui::RemoveSpaces(tui::LongText(n, editor.hexValues, view::SectorFigureWidth()));
}

std::string Plural(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Sectors(size_t count) { return std::to_string(count) + (count == 1 ? " sector" : " sectors"); }

// "write of sector 5", "global replacement of 50 sectors" ...
std::string StepText(const Step& s)
{
    const SectorNumber first = s.sectors.begin()->first;
    const bool one = s.sectors.size() == 1;
    switch (s.kind) {
    case WriteKind::Write: return "write of sector " + SectorText(first);
    case WriteKind::Replace: return "replacement in sector " + SectorText(first);
    case WriteKind::Global: return "global replacement of " + Sectors(s.sectors.size());
    case WriteKind::Undo: return "undo of " + (one ? "sector " + SectorText(first) : Sectors(s.sectors.size()));
    }
    return "step";
}

bool PastTheEnd(const sector::Target& t, const Step& s)
{
    return !t.isDrive && s.sectors.begin()->first > t.lastSector;
}

// "Undo the write of sector 5 at 14:02:11?"; the date too when it was another day.
std::string UndoQuestion(const Step& s)
{
    const std::string what = "the " + StepText(s);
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

void ShowSector(SectorNumber n)
{
    editor.currentSector = n;
    editor.highlightPending = false;
    view::ReadCurrentSector();
    view::PaintDumpColours();
    view::DrawDump();
}

}  // namespace

void EndUndoWalk() { walk = Walk{}; }

void ResetUndoState()
{
    walk = Walk{};
    toldPastEnd.clear();
}

void UndoCommand()
{
    sector::Target& t = sector::target;
    if (!sector::JournalEnabled()) return Say("The write journal is off: nothing to undo.", false);
    if (!t.isDrive && t.lastSector < 0) return Say("Nothing to undo.", false);
    sector::History history;
    if (const DosError e = sector::ReadHistory(t, history); e != DosError::None)
        return Say("Journal unreadable (" + errors::ErrorText(platform::Code(e)) + "): nothing undone.", true);
    // Entries that cannot be right are never followed; the user hears of them once a walk.
    if (history.journal->skipped > 0 && !walk.on)
        Say("Journal: " + Plural(history.journal->skipped, "entry", "entries") + " that cannot be right skipped.", true);
    const Step* s = Offered(history.steps);
    // A step whose sectors all lie past the end of the file now cannot be undone: it is passed
    // over, and the user told so once a run.
    while (s != nullptr && PastTheEnd(t, *s)) {
        if (toldPastEnd.insert(s->id).second)
            Say("The " + StepText(*s) + " is past the end of the file now.", true);
        walk.on = true;
        walk.before = s->id;
        s = Offered(history.steps);
    }
    if (s == nullptr && !walk.on && history.journal->otherDisks > 0)
        return Say("Nothing to undo: the journal under this name is another disk's.", false);
    if (s == nullptr) return Say(walk.on ? "Nothing more to undo." : "Nothing to undo.", false);
    walk.on = true;
    walk.before = s->id;
    if (!Yes(ColorRole::FilenameDisplay, ColorRole::SectorDialog, UndoQuestion(*s))) return;
    if (t.readOnly) {
        const auto refused = t.isDrive ? platform::DosError::WriteProtected : platform::DosError::AccessDenied;
        errors::ShowIOError(platform::Code(refused), Color(ColorRole::FilenameDisplay));
        return;
    }
    const SectorNumber shown = editor.currentSector;
    const int64_t changed = sector::ChangedSince(t, history, *s);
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
    const sector::UndoOutcome o = sector::UndoStep(t, history, step);
    if (o.journalError != DosError::None) {
        ShowSector(shown);
        return Say("Journal unreadable (" + errors::ErrorText(platform::Code(o.journalError)) + "): nothing undone.", true);
    }
    ShowSector(step.sectors.begin()->first);
    if (o.stopped) TellWriteOutcome(o.last, o.stoppedAt);
    if (o.pastEnd > 0) Say(Sectors(o.pastEnd) + " past the end of the file now: not undone.", true);
}

[[noreturn]] void ListJournal(const std::string& target)
{
    auto fail = [&](const std::string& why) {
        platform::SetExitMessage("quibex: " + why);
        platform::Exit(1);
    };
    if (target.empty()) fail("--journal needs a target: a file, a device or a drive letter (A:)");
    // The target opened for reading only, as a run would see it: the journal whose fingerprint
    // is this disk's is the one listed.
    sector::Target t;
    DosError e = DosError::None;
    const bool drive = target.size() == 2 && target[1] == ':' && ((target[0] | 0x20) >= 'a' && (target[0] | 0x20) <= 'z');
    shell::SectorBuffer boot{};
    if (drive) {
        t.isDrive = true;
        t.driveNumber = static_cast<int16_t>((target[0] | 0x20) - 'a');
        const int code = sector::AbsoluteDiskIo(boot, static_cast<uint8_t>(t.driveNumber), 1, 0, false);
        platform::FileIdentity id;
        e = platform::DriveIdentity(static_cast<uint8_t>(t.driveNumber), id);
        if (e == DosError::None && code != 0) e = static_cast<DosError>(code);
    } else {
        e = platform::OpenTarget(target, platform::OpenMode::Read, t.file);
    }
    if (e == DosError::None) e = sector::ComputeLastSector(t, boot);
    platform::FileIdentity identity;
    if (e == DosError::None) e = sector::journal::TargetIdentity(t, identity);
    if (e != DosError::None) fail(target + ": " + errors::ErrorText(platform::Code(e)));
    t.path = target;
    sector::journal::Loaded j;
    e = sector::journal::LoadFor(t, true, j);
    if (t.file != platform::NO_HANDLE) (void)platform::CloseFile(t.file);
    if (e != DosError::None)
        fail("the journal of " + target + " cannot be read: " + errors::ErrorText(platform::Code(e)));
    const std::string shown = platform::HostNameToCp437(target);
    const std::string otherDisks =
        Plural(j.otherDisks, "journal", "journals") + " under this name of another disk (another fingerprint): never applied.";
    if (j.file.empty()) {
        platform::StreamText("No write journal for " + shown + ".", true);
        if (j.otherDisks > 0) platform::StreamText(otherDisks, true);
        platform::Exit(0);
    }
    platform::StreamText("Write journal of " + shown + ": " + platform::HostNameToCp437(j.file), true);
    if (j.entries.empty()) platform::StreamText("No entries.", true);
    for (const sector::journal::Entry& entry : j.entries) {
        std::string sector = std::to_string(entry.sector);
        sector.insert(0, sector.size() < 12 ? 12 - sector.size() : 0, ' ');
        std::string kind = sector::journal::KindName(entry.kind);
        kind.resize(8, ' ');
        std::string line = TimeText(entry.time, true) + "  sector " + sector + "  " + kind + "step " +
                           std::to_string(entry.step);
        if (entry.undoes != 0) line += " (undoes step " + std::to_string(entry.undoes) + ")";
        if (!(entry.identity == identity)) line += "  (another target: never applied)";
        line += "  " + platform::HostNameToCp437(entry.path);
        platform::StreamText(line, true);
    }
    if (j.skipped > 0)
        platform::StreamText(Plural(j.skipped, "entry", "entries") + " that cannot be right skipped, never applied.", true);
    if (j.tornTail) platform::StreamText("A last entry cut short is ignored.", true);
    if (j.otherDisks > 0) platform::StreamText(otherDisks, true);
    platform::Exit(0);
}

}  // namespace edit
