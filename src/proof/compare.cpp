// Two targets side by side: Ctrl-K opens a second target (a file, a device or a drive letter,
// through a prompt and the file picker) and the dump shows where the sector shown differs from
// the same sector of it; Ctrl-N and Ctrl-L move to the next and the previous sector in which the
// two differ; Ctrl-K again ends the comparison. --compare lists the differing sector ranges.
//
// Both targets are read a block at a time; a block whose bytes are equal costs one comparison of
// memory, and only a block that differs is looked at sector by sector.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "picker/picker.h"
#include "platform/platform.h"
#include "proof/internal.h"
#include "proof/proof.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace proof {

namespace {

using platform::DosError;
using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
using shell::SECTOR_SIZE;

// The second target while a comparison runs.
struct Comparison {
    bool on = false;
    Source other;
};
Comparison comparison;

struct SectorDifference {
    SectorNumber sector = 0;
    int32_t bytes = 0;                  // bytes that differ, or that only one of the two has
};

// The two blocks of one comparison.
struct Blocks {
    sector::SectorBlock a{BLOCK_SECTORS}, b{BLOCK_SECTORS};
};

bool Contains(const BadSectors& bad, SectorNumber s)
{
    for (const auto& run : bad.runs)
        if (s >= run.first && s <= run.second) return true;
    return false;
}

void Merge(BadSectors& into, const BadSectors& from)
{
    for (const auto& run : from.runs)
        for (SectorNumber s = run.first; s <= run.second; ++s) into.Add(s);
}

int32_t DifferingBytes(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb)
{
    const int64_t both = std::min(la, lb);
    int32_t count = static_cast<int32_t>(std::max(la, lb) - both);
    if (std::memcmp(a, b, static_cast<size_t>(both)) == 0) return count;
    for (int64_t i = 0; i < both; ++i) count += a[i] != b[i];
    return count;
}

// Sectors first .. first + count - 1 of the two (as far as each reaches): each sector that
// differs goes into differ, in order; a sector that either cannot read goes into its bad list
// and is not compared.
void CompareBlock(const Source& a, const Source& b, SectorNumber first, int32_t count, Blocks& blocks,
                  std::vector<SectorDifference>& differ, BadSectors& badA, BadSectors& badB)
{
    const auto countA = static_cast<int32_t>(std::clamp<int64_t>(a.Target().lastSector - first + 1, 0, count));
    const auto countB = static_cast<int32_t>(std::clamp<int64_t>(b.Target().lastSector - first + 1, 0, count));
    BadSectors blockA, blockB;
    const int64_t placedA = countA > 0 ? ReadSectors(a, first, countA, blocks.a.Bytes(), blockA) : 0;
    const int64_t placedB = countB > 0 ? ReadSectors(b, first, countB, blocks.b.Bytes(), blockB) : 0;
    Merge(badA, blockA);
    Merge(badB, blockB);
    const bool clean = blockA.count == 0 && blockB.count == 0;
    if (clean && placedA == placedB &&
        std::memcmp(blocks.a.Bytes(), blocks.b.Bytes(), static_cast<size_t>(placedA)) == 0)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const SectorNumber s = first + i;
        if (!clean && (Contains(blockA, s) || Contains(blockB, s))) continue;
        const int64_t at = static_cast<int64_t>(i) * SECTOR_SIZE;
        const int64_t la = std::clamp<int64_t>(placedA - at, 0, SECTOR_SIZE);
        const int64_t lb = std::clamp<int64_t>(placedB - at, 0, SECTOR_SIZE);
        if (la == 0 && lb == 0) break;
        const int32_t bytes = DifferingBytes(blocks.a.Bytes() + at, la, blocks.b.Bytes() + at, lb);
        if (bytes > 0) differ.push_back({s, bytes});
    }
}

// ---------------------------------------------------------------------------------------------
// Ctrl-K, Ctrl-N and Ctrl-L.

constexpr int NAME_FIELD_WIDTH = 28;

void ShowMessage(const std::string& text)
{
    view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 3, 1);
}

void ShowBothNames() { view::DrawShownName(view::SectorStatusColumn()); }

void Redraw()
{
    ShowBothNames();
    view::PaintDumpColours();
    view::DrawDump();
}

void EndComparison()
{
    view::CompareWith(nullptr, "");
    if (comparison.other.own.file != platform::NO_HANDLE) (void)platform::CloseFile(comparison.other.own.file);
    comparison.other.own = sector::Target{};
    comparison.other.asGiven.clear();
    comparison.on = false;
}

//   row 10  ╒═════════════════[ Compare with ]═════════════════╕   columns 8 to 73
//   row 12     File, device or drive (F2: dir): [28-column field]   a host path of up to 255
//   row 14  ╘═══════════════════════════════════════════════════╛   characters scrolls in it
// The name as the host spells it, or empty after Esc. F2, an empty name or a wildcard opens the
// file picker; Esc there asks again.
std::string AskForOther(std::string& entry)
{
    for (;;) {
        tui::OpenDialog(10, 8, 4, 65, Color(ColorRole::SectorDialog), 3, "Compare with",
                        Color(ColorRole::FilenameDisplay), true, true);
        tui::AddCloseBox(Color(ColorRole::SectorDialog));
        tui::WriteMarked(12, 11, Color(ColorRole::SectorDialog),
                         "File, device or drive (" + Marker(ColorRole::FilenameDisplay) + "F2" +
                             Marker(ColorRole::SectorDialog) + ": dir):");
        const tui::KeyCode k = tui::PromptInput(12, 44, NAME_FIELD_WIDTH, Color(ColorRole::FilenameDisplay), entry,
                                                tui::NAME_FIELD_MAX);
        tui::CloseWindow();
        if (k == tui::key::ESC) return std::string();
        const bool picker = k == tui::key::F2;
        if (!picker && !entry.empty() &&
            (entry.find_first_of("?*") == std::string::npos || platform::IsNetworkDiskName(entry)))
            return platform::Cp437ToHostName(entry);
        const std::string chosen =
            picker::RunFilePicker(4, 45, picker || entry.empty() ? "*.*" : entry, Color(ColorRole::HelpBrightText));
        if (!chosen.empty()) return chosen;
    }
}

// The name on the status row: as spelled, a drive letter in capitals.
std::string ShownOtherName(const std::string& asGiven)
{
    std::string shown = platform::HostNameToCp437(asGiven);
    if (shown.size() == 2 && shown[1] == ':') tui::UpperCase(shown);
    return shown;
}

bool StartComparison()
{
    std::string entry;
    for (;;) {
        const std::string name = AskForOther(entry);
        if (name.empty()) return false;
        const DosError e = OpenSource(name, comparison.other);
        if (e == DosError::None) break;
        EndComparison();
        ShowMessage(tui::CutFromFront(ShownOtherName(name), 40) + ": " + errors::ErrorText(platform::Code(e)));
        entry = platform::HostNameToCp437(name);
    }
    comparison.on = true;
    view::CompareWith(&comparison.other.own, ShownOtherName(comparison.other.asGiven));
    return true;
}

// The search for the nearest differing sector: a window after the first moments, Esc stops.
struct Scan {
    int startedAt = -1;                 // centisecond of the hour the scan began
    bool windowOpen = false;
    bool stopped = false;
};

int CentisecondOfHour(const platform::DosTime& t) { return (t.minute * 60 + t.second) * 100 + t.hundredths; }

constexpr int WINDOW_AFTER_CENTISECONDS = 20;

//   row 12  ┌──────────[ Comparing... ]──────────┐   columns 20 to 60
//   row 13    Sector 12345                            the block reached
//   row 15    Esc stops
//   row 16  └────────────────────────────────────┘
bool GoesOn(Scan& scan, SectorNumber reached)
{
    const int now = CentisecondOfHour(platform::GetTime());
    if (scan.startedAt < 0) scan.startedAt = now;
    if (!scan.windowOpen && (now - scan.startedAt + 360000) % 360000 >= WINDOW_AFTER_CENTISECONDS) {
        tui::OpenDialog(12, 20, 4, 40, Color(ColorRole::SectorDialog), 1, "Comparing...",
                        Color(ColorRole::FilenameDisplay), true, true);
        tui::WriteMarked(15, 23, Color(ColorRole::SectorDialog),
                         Marker(ColorRole::FilenameDisplay) + "Esc" + Marker(ColorRole::SectorDialog) + " stops");
        tui::HideCursor();
        scan.windowOpen = true;
    }
    if (scan.windowOpen) {
        const std::string text = "Sector " + tui::LongText(reached, editor.hexValues, 1);
        tui::WriteText(13, 23, Color(ColorRole::FilenameDisplay), text + std::string(36 - std::min<size_t>(text.size(), 36), ' '));
    }
    platform::Tick();
    while (platform::KeyWaiting())
        if (tui::GetKey() == tui::key::ESC) scan.stopped = true;
    return !scan.stopped;
}

// The nearest sector after (forward) or before the current one, among those the editor's target
// has, that differs from the other target or could not be compared; -1 when there is none.
SectorNumber NearestDifference(bool forward, Scan& scan)
{
    Source ours;
    UseEditorTarget(ours);
    Blocks blocks;
    const SectorNumber last = sector::target.lastSector;
    for (SectorNumber from = editor.currentSector + (forward ? 1 : -1); forward ? from <= last : from >= 0;) {
        const SectorNumber first = forward ? from : std::max<SectorNumber>(0, from - BLOCK_SECTORS + 1);
        const auto count = static_cast<int32_t>(forward ? std::min<int64_t>(BLOCK_SECTORS, last - from + 1)
                                                        : from - first + 1);
        std::vector<SectorDifference> differ;
        BadSectors badOurs, badTheirs;
        CompareBlock(ours, comparison.other, first, count, blocks, differ, badOurs, badTheirs);
        for (const BadSectors* bad : {&badOurs, &badTheirs})
            for (const auto& run : bad->runs) differ.push_back({forward ? run.first : run.second, 0});
        if (!differ.empty()) {
            const auto by = [](const SectorDifference& x, const SectorDifference& y) { return x.sector < y.sector; };
            return forward ? std::min_element(differ.begin(), differ.end(), by)->sector
                           : std::max_element(differ.begin(), differ.end(), by)->sector;
        }
        from = forward ? first + count : first - 1;
        if (!GoesOn(scan, forward ? first + count - 1 : first)) return -1;
    }
    return -1;
}

void MoveToDifference(bool forward)
{
    if (!comparison.on) {
        ShowMessage("No comparison: Ctrl-K compares with another target.");
        return;
    }
    Scan scan;
    const SectorNumber found = NearestDifference(forward, scan);
    if (scan.windowOpen) tui::CloseWindow();
    if (scan.stopped) {
        ShowMessage("Stopped.");
        return;
    }
    if (found < 0) {
        // Sectors past the end of the editor's target cannot be shown, but they differ all the same.
        const bool longer = comparison.other.Target().lastSector > sector::target.lastSector;
        ShowMessage(!forward ? "No difference before this sector."
                    : longer ? "No difference up to the end; the other target is longer."
                             : "No difference after this sector.");
        return;
    }
    editor.currentSector = found;
    view::ReadCurrentSector();
    view::DrawDump();
}

}  // namespace

void CompareCommand()
{
    if (comparison.on) {
        EndComparison();
        Redraw();
        return;
    }
    if (StartComparison()) Redraw();
}

void NextDifference() { MoveToDifference(true); }

void PreviousDifference() { MoveToDifference(false); }

void ResetProofState()
{
    view::CompareWith(nullptr, "");
    comparison.on = false;
    comparison.other.own = sector::Target{};
    comparison.other.asGiven.clear();
}

// ---------------------------------------------------------------------------------------------
// --compare A B without a terminal.

namespace {

[[noreturn]] void Fail(const std::string& why, int code)
{
    platform::SetExitMessage("quibex: " + why);
    platform::Exit(code);
}

std::string About(const std::string& name, const std::string& text)
{
    return name + (!name.empty() && name.back() == ':' ? " " : ": ") + text;
}

int64_t SizeOf(const Source& s)
{
    const sector::Target& t = s.Target();
    return t.isDrive ? (t.lastSector + 1) * SECTOR_SIZE : t.size;
}

constexpr size_t NAMED_RUNS_ON_STDERR = 100;

// A run of neighbouring differing sectors, printed when the next one does not join it.
struct Run {
    SectorNumber first = 0, last = -2;
    int64_t bytes = 0;
};

void Print(const Run& run)
{
    if (run.last < run.first) return;
    platform::StreamHostText(std::to_string(run.first) + " " + std::to_string(run.last) + " " +
                                 std::to_string(run.bytes),
                             true);
}

}  // namespace

void CompareCommandLine(const std::vector<std::string>& args)
{
    if (args.size() != 3) Fail("usage: quibex --compare A B", 2);
    Source a, b;
    DosError e = OpenSource(args[1], a);
    if (e != DosError::None) Fail(About(args[1], errors::ErrorText(platform::Code(e))), 2);
    if ((e = OpenSource(args[2], b)) != DosError::None) Fail(About(args[2], errors::ErrorText(platform::Code(e))), 2);
    Blocks blocks;
    BadSectors badA, badB;
    Run run;
    bool differs = false;
    const SectorNumber last = std::max(a.Target().lastSector, b.Target().lastSector);
    std::vector<SectorDifference> differ;
    for (SectorNumber first = 0; first <= last; first += BLOCK_SECTORS) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(BLOCK_SECTORS, last - first + 1));
        differ.clear();
        CompareBlock(a, b, first, count, blocks, differ, badA, badB);
        for (const SectorDifference& d : differ) {
            differs = true;
            if (d.sector != run.last + 1) {
                Print(run);
                run = Run{d.sector, d.sector, 0};
            }
            run.last = d.sector;
            run.bytes += d.bytes;
        }
    }
    Print(run);
    std::string notes;
    const int64_t sizeA = SizeOf(a), sizeB = SizeOf(b);
    if (sizeA != sizeB) {
        const bool aShorter = sizeA < sizeB;
        notes += args[aShorter ? 1 : 2] + " is shorter: it ends after byte " + std::to_string(std::min(sizeA, sizeB)) +
                 ", " + args[aShorter ? 2 : 1] + " after byte " + std::to_string(std::max(sizeA, sizeB));
    }
    for (const auto& [bad, name] : {std::pair{&badA, &args[1]}, std::pair{&badB, &args[2]}}) {
        if (bad->count == 0) continue;
        if (!notes.empty()) notes += "\nquibex: ";
        notes += About(*name, SectorCount(bad->count) + (bad->count == 1 ? " could not be read and was not compared: "
                                                                         : " could not be read and were not compared: ") +
                                  bad->Named(false, NAMED_RUNS_ON_STDERR));
    }
    if (!notes.empty()) platform::SetExitMessage("quibex: " + notes);
    platform::Exit(badA.count + badB.count > 0 ? 2 : differs ? 1 : 0);
}

}  // namespace proof
