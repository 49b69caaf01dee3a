// The digest of a range of sectors: the bytes the target holds there (a file's short last
// sector only as far as the file goes), so that it equals the host's checksum tools on the same
// bytes. Ctrl-D asks for the range and the digest and shows it in a window; --hash prints it in
// the checksum tools' format. Sectors that cannot be read are hashed as zeros and named.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "platform/digest.h"
#include "platform/platform.h"
#include "proof/internal.h"
#include "proof/proof.h"
#include "sector/sector.h"
#include "state/state.h"
#include "tui/tui.h"
#include "view/view.h"

namespace proof {

namespace {

using platform::DigestKind;
using shell::Color;
using shell::ColorRole;
using shell::editor;
using shell::Marker;
using shell::SECTOR_SIZE;

struct Algorithm {
    DigestKind kind;
    const char* shown;                  // as the window's title shows it
    const char* name;                   // as --algorithm takes it (any case, blanks and "-" left out)
};

constexpr std::array<Algorithm, 4> ALGORITHMS = {{
    {DigestKind::Sha256, "SHA-256", "SHA256"},
    {DigestKind::Sha1, "SHA-1", "SHA1"},
    {DigestKind::Md5, "MD5", "MD5"},
    {DigestKind::Crc32, "CRC32", "CRC32"},
}};

const Algorithm* AlgorithmNamed(const std::string& given)
{
    std::string name;
    for (char c : given)
        if (c != '-' && c != '_' && c != ' ') name += c;
    tui::UpperCase(name);
    for (const Algorithm& a : ALGORITHMS)
        if (name == a.name) return &a;
    return nullptr;
}

// Called after each block with the last sector hashed; false stops the digest.
using Progress = bool (*)(void* context, SectorNumber done);

struct RangeDigest {
    std::string digest;                 // empty: the library could not compute it
    SectorNumber first = 0, last = -1;  // the range as the target has it
    int64_t bytes = 0;
    BadSectors bad;
    bool stopped = false;
};

RangeDigest DigestRange(const Source& source, DigestKind kind, SectorNumber first, SectorNumber last,
                        Progress progress, void* context)
{
    RangeDigest r;
    r.first = std::max<SectorNumber>(first, 0);
    r.last = std::min<SectorNumber>(last, source.Target().lastSector);
    platform::Digest digest(kind);
    if (!digest.Usable()) return r;
    sector::SectorBlock block(BLOCK_SECTORS);
    for (SectorNumber s = r.first; s <= r.last;) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(BLOCK_SECTORS, r.last - s + 1));
        const int64_t bytes = ReadSectors(source, s, count, block.Bytes(), r.bad);
        digest.Add(block.Bytes(), static_cast<size_t>(bytes));
        r.bytes += bytes;
        if (bytes < static_cast<int64_t>(count - 1) * SECTOR_SIZE + BytesInSector(source, s + count - 1)) break;
        s += count;
        if (progress != nullptr && !progress(context, s - 1)) {
            r.stopped = true;
            return r;
        }
    }
    r.digest = digest.Finish();
    return r;
}

std::string Unreadable(const BadSectors& bad)
{
    return SectorCount(bad.count) + (bad.count == 1 ? " could not be read and was hashed as zeros"
                                                    : " could not be read and were hashed as zeros");
}

// ---------------------------------------------------------------------------------------------
// Ctrl-D on the screen.

constexpr int RANGE_FIELD_WIDTH = 6;
constexpr int PROGRESS_CENTISECONDS = 3;
constexpr size_t NAMED_RUNS = 6;

int CentisecondOfHour(const platform::DosTime& t) { return (t.minute * 60 + t.second) * 100 + t.hundredths; }

void ShowMessage(const std::string& text)
{
    view::ShowTimedMessage(text, Color(ColorRole::EvenBytesMainWindow), Color(ColorRole::HeadingOddBytes), 3, 1);
}

std::string Number(int64_t value) { return tui::LongText(value, editor.hexValues, 1); }

//   row 10  ╒═══════════[ Hash a Range ]═══════════╕   columns 15 to 65
//   row 12     Start with sector:   [field]
//   row 13     Hash through sector: [field]          fields from column 39
//   row 15  ╘══════════════════════════════════════╛
// The fields propose the whole target. False when the user closed the dialog with Esc.
bool AskForRange(SectorNumber& first, SectorNumber& last)
{
    tui::OpenDialog(10, 15, 5, 50, Color(ColorRole::SectorDialog), 3, "Hash a Range", Color(ColorRole::FilenameDisplay),
                    true, true);
    tui::AddCloseBox(Color(ColorRole::SectorDialog));
    tui::WriteText(12, 18, Color(ColorRole::SectorDialog), "Start with sector:");
    tui::WriteText(13, 18, Color(ColorRole::SectorDialog), "Hash through sector:");
    const int width = tui::WidthFor(sector::target.lastSector, editor.hexValues, RANGE_FIELD_WIDTH);
    std::array<std::string, 2> texts = {Number(0), Number(std::max<SectorNumber>(sector::target.lastSector, 0))};
    tui::WriteText(13, 39, Color(ColorRole::FilenameDisplay), texts[1]);
    for (int field = 0; field < 2;) {
        const tui::KeyCode k = tui::PromptInput(12 + field, 39, width, Color(ColorRole::FilenameDisplay),
                                                texts[static_cast<size_t>(field)]);
        if (k == tui::key::ESC) {
            tui::CloseWindow();
            return false;
        }
        if (k != tui::key::ENTER) continue;
        if (tui::NumberTooLarge(texts[static_cast<size_t>(field)], editor.hexValues)) {
            view::Beep(1);
            continue;
        }
        ++field;
    }
    tui::CloseWindow();
    first = tui::ParseNumber(texts[0], editor.hexValues);
    last = tui::ParseNumber(texts[1], editor.hexValues);
    return true;
}

// The choice bar of the four digests; nullptr after Esc.
const Algorithm* AskForAlgorithm(SectorNumber first, SectorNumber last)
{
    const std::string prompt = Marker(ColorRole::SectorDialog) + "Digest of sectors " +
                               Marker(ColorRole::FilenameDisplay) + Number(first) + Marker(ColorRole::SectorDialog) +
                               " to " + Marker(ColorRole::FilenameDisplay) + Number(last);
    const char answer = tui::ChoiceBar(Color(ColorRole::SectorDialog), Color(ColorRole::FilenameDisplay), prompt,
                                       "1:SHA-256 2:SHA-1 3:MD5 4:CRC32");
    if (answer < '1' || answer > '4') return nullptr;
    return &ALGORITHMS[static_cast<size_t>(answer - '1')];
}

//   row 12  ┌───────────[ Hashing... ]───────────┐   columns 20 to 60
//   row 13    Sector 12345 of 67890
//   row 15    Esc stops
//   row 16  └────────────────────────────────────┘
struct Watch {
    SectorNumber last = 0;
    int shownAt = -1;                   // centisecond of the hour of the last figure
};

void ShowFigure(Watch& w, SectorNumber done)
{
    const std::string text = "Sector " + Number(done) + " of " + Number(w.last);
    tui::WriteText(13, 23, Color(ColorRole::FilenameDisplay), text + std::string(36 - std::min<size_t>(text.size(), 36), ' '));
    w.shownAt = CentisecondOfHour(platform::GetTime());
}

bool Watching(void* context, SectorNumber done)
{
    Watch& w = *static_cast<Watch*>(context);
    const int now = CentisecondOfHour(platform::GetTime());
    if (w.shownAt < 0 || (now - w.shownAt + 360000) % 360000 >= PROGRESS_CENTISECONDS) ShowFigure(w, done);
    platform::Tick();
    while (platform::KeyWaiting())
        if (tui::GetKey() == tui::key::ESC) return false;
    return true;
}

//   row 8   ╒════════════════════[ SHA-256 ]════════════════════╕   columns 4 to 77
//   row 10    Sectors 0 to 2879 (1474560 bytes):
//   row 12    e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
//   row 14    2 sectors could not be read and were hashed as zeros:   only when there were
//   row 15    5, 9
//   row 16  ╘═══════════════════════════════════════════════════════╛   row 14 without them
void ShowDigest(const Algorithm& algorithm, const RangeDigest& r)
{
    const bool bad = r.bad.count > 0;
    const uint8_t text = Color(ColorRole::SectorDialog);
    const uint8_t figure = Color(ColorRole::FilenameDisplay);
    tui::OpenDialog(8, 4, bad ? 8 : 6, 73, text, 3, algorithm.shown, figure, true, true);
    tui::AddCloseBox(text);
    tui::WriteMarked(10, 7, text,
                     "Sectors " + Marker(ColorRole::FilenameDisplay) + Number(r.first) + Marker(ColorRole::SectorDialog) +
                         " to " + Marker(ColorRole::FilenameDisplay) + Number(r.last) + Marker(ColorRole::SectorDialog) +
                         " (" + std::to_string(r.bytes) + " bytes):");
    tui::WriteText(12, 7, figure, r.digest);
    if (bad) {
        tui::WriteText(14, 7, text, Unreadable(r.bad) + ":");
        tui::WriteText(15, 7, figure, tui::CutFromFront(r.bad.Named(editor.hexValues, NAMED_RUNS), 68));
    }
    tui::HideCursor();
    (void)tui::WaitKeyOrClick();
    tui::CloseWindow();
}

}  // namespace

void HashRangeCommand()
{
    SectorNumber first = 0, last = 0;
    if (!AskForRange(first, last)) return;
    first = std::max<SectorNumber>(first, 0);
    last = std::min<SectorNumber>(last, sector::target.lastSector);
    if (first > last) {
        ShowMessage("No sectors of the target in that range.");
        return;
    }
    const Algorithm* algorithm = AskForAlgorithm(first, last);
    if (algorithm == nullptr) return;
    tui::OpenDialog(12, 20, 4, 40, Color(ColorRole::SectorDialog), 1, "Hashing...", Color(ColorRole::FilenameDisplay),
                    true, true);
    tui::WriteMarked(15, 23, Color(ColorRole::SectorDialog), Marker(ColorRole::FilenameDisplay) + "Esc" +
                                                                  Marker(ColorRole::SectorDialog) + " stops");
    tui::HideCursor();
    Watch watch;
    watch.last = last;
    ShowFigure(watch, first);
    Source source;
    UseEditorTarget(source);
    const RangeDigest r = DigestRange(source, algorithm->kind, first, last, Watching, &watch);
    tui::CloseWindow();
    if (r.stopped) {
        ShowMessage("Stopped: no digest.");
        return;
    }
    if (r.digest.empty()) {
        ShowMessage("The digest could not be computed.");
        return;
    }
    ShowDigest(*algorithm, r);
}

// ---------------------------------------------------------------------------------------------
// --hash without a terminal.

namespace {

[[noreturn]] void Fail(const std::string& why, int code = 1)
{
    platform::SetExitMessage("quibex: " + why);
    platform::Exit(code);
}

// A sector number on the command line: decimal digits.
bool ParseSector(const std::string& text, SectorNumber& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return true;
}

// The checksum tools' line: a name with a backslash or a line end has them escaped, and the
// line then begins with a backslash.
std::string ChecksumLine(const std::string& digest, const std::string& name)
{
    std::string escaped;
    bool escapes = false;
    for (char c : name) {
        if (c == '\\' || c == '\n') {
            escaped += c == '\\' ? "\\\\" : "\\n";
            escapes = true;
        } else {
            escaped += c;
        }
    }
    return (escapes ? "\\" : "") + digest + "  " + escaped;
}

constexpr size_t NAMED_RUNS_ON_STDERR = 100;

// "disk.img: File not found", "Q: Invalid drive specification".
std::string About(const std::string& name, const std::string& text)
{
    return name + (!name.empty() && name.back() == ':' ? " " : ": ") + text;
}

constexpr const char* HASH_USAGE = "usage: quibex --hash [--algorithm NAME] TARGET [FIRST [LAST]]";

}  // namespace

void HashCommandLine(const std::vector<std::string>& args)
{
    const Algorithm* algorithm = &ALGORITHMS[0];
    std::vector<std::string> given;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string upper = args[i];
        tui::UpperCase(upper);
        if (upper != "--ALGORITHM") {
            given.push_back(args[i]);
            continue;
        }
        if (++i == args.size()) Fail(std::string("--algorithm needs a name: SHA-256, SHA-1, MD5 or CRC32\n") + HASH_USAGE);
        algorithm = AlgorithmNamed(args[i]);
        if (algorithm == nullptr) Fail("no such algorithm: " + args[i] + " (SHA-256, SHA-1, MD5 or CRC32)");
    }
    if (given.empty() || given.size() > 3) Fail(HASH_USAGE);
    SectorNumber first = 0, last = INT64_MAX;
    for (size_t i = 1; i < given.size(); ++i)
        if (!ParseSector(given[i], i == 1 ? first : last)) Fail("not a sector number: " + given[i] + "\n" + HASH_USAGE);
    Source source;
    const platform::DosError e = OpenSource(given[0], source);
    if (e != platform::DosError::None) Fail(About(given[0], errors::ErrorText(platform::Code(e))));
    const RangeDigest r = DigestRange(source, algorithm->kind, first, last, nullptr, nullptr);
    if (r.digest.empty()) Fail(std::string("the ") + algorithm->shown + " digest could not be computed");
    platform::StreamHostText(ChecksumLine(r.digest, given[0]), true);
    if (r.bad.count > 0) Fail(About(given[0], Unreadable(r.bad) + ": " + r.bad.Named(false, NAMED_RUNS_ON_STDERR)), 2);
    platform::Exit(0);
}

}  // namespace proof
