// The monkey's feeder runs in the session's child: it chooses the next event from a seeded
// generator, and shares its counters with the test process through a shared mapping, so that a
// session that ends by itself (Esc at the title prompt, a quit) still tells how far it came.
#include "harness/monkey.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "config/internal.h"
#include "sector/sector.h"
#include "edit/edit.h"
#include "harness/program.h"
#include "platform/headless.h"
#include "shell/shell.h"
#include "state/state.h"

namespace harness {

namespace {

namespace hl = platform::headless;

struct Shared {
    uint64_t events = 0;                // in this session
    uint64_t questions = 0;
    uint64_t globals = 0, permanents = 0;
    uint64_t opens = 0, reads = 0, writes = 0;
    int64_t virtualMs = 0;
};

struct ChildState {
    std::mt19937_64 random;
    uint64_t budget = 0;
    MonkeyAnswer answer = MonkeyAnswer::No;
    std::string logPath;
    std::string settingsLogPath;
    Shared* shared = nullptr;
    std::vector<uint16_t> keys;
    std::string confineTo;              // resolved, with a slash at the end
    std::vector<MonkeyTarget> targets;
    std::map<std::string, std::string> image;   // each target as the logged writes leave it
    uint64_t writesSeen = 0;            // host writes when the last event went in
    bool foreseen = false;              // the writes since then were logged before they were made
};

ChildState child;

std::vector<uint16_t> EveryKey()
{
    std::vector<uint16_t> keys;
    for (const char* name : {"Enter", "Esc", "Tab", "Shift-Tab", "Backspace", "Space", "Home", "Up", "PgUp",
                             "Left", "Right", "End", "Down", "PgDn", "Ins", "Del"})
        keys.push_back(KeyWord(name));
    for (int n = 1; n <= 10; ++n)
        for (const char* prefix : {"", "Shift-", "Ctrl-", "Alt-"})
            keys.push_back(KeyWord(std::string(prefix) + "F" + std::to_string(n)));
    for (char c = 'A'; c <= 'Z'; ++c) {
        keys.push_back(KeyWord(std::string("Ctrl-") + c));
        keys.push_back(KeyWord(std::string("Alt-") + c));
    }
    return keys;
}

// Typed names reach anywhere ("\\name" is the root of the host): every file outside the run's
// own directory is refused before it is opened or created, as a file without permission is.
// Directories stay open to the picker's browsing; drives and the printer are the run's own.
bool Confine(platform::FaultOp op, const std::string& path, int& hostErrno)
{
    if (child.confineTo.empty() || path.size() == 2 || path == "LPT1") return false;
    if (op == platform::FaultOp::Open) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    }
    if (path.compare(0, child.confineTo.size(), child.confineTo) == 0) return false;
    hostErrno = EACCES;
    return true;
}

uint64_t Below(uint64_t n) { return child.random() % n; }

std::string ReadHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EndsWithName(const std::string& shown, const std::string& name)
{
    if (shown.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(shown[shown.size() - name.size() + i])) !=
            std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The host file of the target being edited, when it is one of the run's; null otherwise.
const MonkeyTarget* CurrentTarget()
{
    const shell::EditorState& e = shell::editor;
    for (const MonkeyTarget& t : child.targets)
        if (sector::target.isDrive ? t.drive && sector::target.driveNumber == 0 : !t.drive && EndsWithName(e.shownName, t.name)) return &t;
    return nullptr;
}

// A write as the log keeps it; the image of its target follows it.
void LogWrite(int64_t sector, const uint8_t* bytes, size_t count)
{
    const shell::EditorState& e = shell::editor;
    std::ofstream log(child.logPath, std::ios::binary | std::ios::app);
    log << e.shownName.size() << ' ' << e.shownName << ' ' << (sector::target.isDrive ? 1 : 0) << ' ' << sector << ' ' << count
        << ' ';
    log.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    log << '\n';
    if (const MonkeyTarget* t = CurrentTarget()) {
        std::string& image = child.image[t->path];
        const auto at = static_cast<size_t>(sector) * 512;
        if (at < image.size())
            image.replace(at, std::min(count, image.size() - at), reinterpret_cast<const char*>(bytes),
                          std::min(count, image.size() - at));
    }
}

void LogConfirmedWrite()
{
    const shell::EditorState& e = shell::editor;
    LogWrite(e.currentSector, e.sectorBuffer.data(), static_cast<size_t>(std::max<int16_t>(e.bytesInSector, 0)));
}

// A sector of `length` bytes as a replacement without questions leaves it: the search goes
// through the sector's 512 bytes (its zero filler behind a file's end included) from the front,
// each hit is replaced where it lies inside the sector's bytes, and the search goes on from the
// byte after the hit's first, in the bytes as replaced so far. Letters a to z match A to Z when
// case is ignored.
std::string ReplaceEveryHit(const std::string& bytes)
{
    const edit::SearchState& s = edit::search;
    const size_t length = bytes.size(), n = s.searchPattern.size();
    std::string sector = bytes;
    sector.resize(512, '\0');
    if (n == 0 || n > 512 || s.replaceText.size() != n || length == 0) return bytes;
    auto fold = [&](char c) {
        const auto b = static_cast<unsigned char>(c);
        return s.ignoreCase && b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
    };
    const size_t lastStart = std::min(length - 1, 512 - n);
    for (size_t i = 0; i <= lastStart; ++i) {
        bool hit = true;
        for (size_t k = 0; k < n && hit; ++k) hit = fold(sector[i + k]) == fold(s.searchPattern[k]);
        if (hit && i + n <= length) sector.replace(i, n, s.replaceText);
    }
    sector.resize(length);
    return sector;
}

// The bytes of sector n of a target's image (512, or what a file has of it).
std::string ImageSector(const std::string& image, int64_t n)
{
    const auto at = static_cast<size_t>(n) * 512;
    return at < image.size() ? image.substr(at, 512) : std::string();
}

// A global replacement answered Yes: every sector from the start to the last one is written with
// its hits replaced, without a question. Each sector it changes is logged as it must end.
void ForeseeGlobalReplacement()
{
    const MonkeyTarget* t = CurrentTarget();
    if (!t) return;
    child.foreseen = true;
    const std::string& image = child.image[t->path];
    for (int64_t n = std::max<int64_t>(shell::editor.currentSector, 0); n <= sector::target.lastSector; ++n) {
        const std::string before = ImageSector(image, n);
        if (before.empty()) break;
        const std::string after = ReplaceEveryHit(before);
        if (after != before) LogWrite(n, reinterpret_cast<const uint8_t*>(after.data()), after.size());
    }
}

// Writes made without a question since the last event: a search repeated with a global
// replacement (Shift-F8) goes on with it. Each sector of the target that now differs from its
// image and holds exactly the image's sector with its hits replaced is such a write, and is
// logged as it; anything else is left for the run's check to find.
void TakeUnaskedReplacements()
{
    const uint64_t writes = platform::FaultCallCount(platform::FaultOp::Write);
    const bool foreseen = child.foreseen;
    child.foreseen = false;
    if (writes == child.writesSeen || foreseen) {
        child.writesSeen = writes;
        return;
    }
    child.writesSeen = writes;
    if (!edit::search.replaceMode || !edit::search.globalReplace) return;
    const MonkeyTarget* t = CurrentTarget();
    if (!t) return;
    const std::string disk = ReadHostFile(t->path);
    const std::string image = child.image[t->path];
    for (int64_t n = 0; static_cast<size_t>(n) * 512 < std::min(disk.size(), image.size()); ++n) {
        const std::string now = ImageSector(disk, n), was = ImageSector(image, n);
        if (now != was && now == ReplaceEveryHit(was))
            LogWrite(n, reinterpret_cast<const uint8_t*>(now.data()), now.size());
    }
}

// Permanent: the settings the screen holds, as the program file's record must then hold them.
void LogPermanent()
{
    std::ofstream log(child.settingsLogPath, std::ios::binary | std::ios::app);
    for (bool p : config::workingPrefs) log.put(p ? 1 : 0);
    for (size_t k = 1; k <= 11; ++k) log.put(static_cast<char>(shell::editor.colorTable[k] & 0xFF));
}

// The answer to a choice bar showing this prompt, or 0 for a question the monkey may answer at
// random.
char AnswerFor(const std::string& prompt)
{
    const bool yes = child.answer == MonkeyAnswer::Yes;
    if (prompt.find("WRITE sector") != std::string::npos) {
        ++child.shared->questions;
        if (yes) LogConfirmedWrite();
        return yes ? 'Y' : 'C';
    }
    if (prompt.find("Global") != std::string::npos) {   // every hit written without a question
        if (!yes) return 'N';
        ++child.shared->globals;
        ForeseeGlobalReplacement();
        return 'Y';
    }
    if (prompt.find("Make changes") != std::string::npos) {
        // Temporary and Permanent leave the screen only with write confirmation still on, so
        // that no write goes without its question, in this session or the next.
        const std::string row = hl::Capture().Row(4);
        const size_t at = row.find("Confirm Disk/File Writes?");
        const bool confirming = at != std::string::npos && row.find("Yes", at) != std::string::npos;
        if (!confirming) return 'C';
        if (yes && Below(2) == 0) {
            ++child.shared->permanents;
            LogPermanent();
            return 'P';
        }
        return 'T';
    }
    if (prompt.find("Quit") != std::string::npos) return 'C';
    // Ctrl-U's question: an undo writes what the journal holds, not the buffer, so the model of
    // confirmed writes has no place for it; it is asked (the journal read) and declined.
    if (prompt.find("Undo ") != std::string::npos) return 'N';
    if (prompt.find("Replace ") != std::string::npos) return yes ? 'Y' : 'N';   // Yes leads to WRITE sector
    return 0;
}

void Feed()
{
    Shared& s = *child.shared;
    s.opens = platform::FaultCallCount(platform::FaultOp::Open);
    s.reads = platform::FaultCallCount(platform::FaultOp::Read);
    s.writes = platform::FaultCallCount(platform::FaultOp::Write);
    s.virtualMs = hl::VirtualTimeMs();
    TakeUnaskedReplacements();
    if (s.events >= child.budget) return;   // the script ends: the session is over
    ++s.events;
    Script next;
    const Screen screen = hl::Capture();
    // A choice bar: its prompt on row 9, its buttons' labels on row 12.
    const std::string prompt = screen.Row(9);
    if (prompt.find('[') != std::string::npos) {
        if (const char answer = AnswerFor(prompt)) {
            next.Key(static_cast<uint8_t>(answer));
            hl::Append(next.events);
            return;
        }
    }
    // The text search's dialog, half of the time: a short text that the targets hold, a
    // replacement of its length, a start sector near the end; so that replacements happen, and
    // a global one writes a few sectors, not the whole target.
    if (screen.Row(10).find("Find Text String") != std::string::npos && Below(2) == 0) {
        static constexpr const char* FINDS[] = {"A", "d", "AD", "ad", "Jm", "\x07"};
        const int row = screen.cursorRow + 1;
        std::string text;
        if (row == 12) {
            text = FINDS[Below(std::size(FINDS))];
        } else if (row == 13) {
            for (size_t i = 0; i < edit::search.searchPattern.size(); ++i) text += "ADadxy"[Below(6)];
        } else if (row == 14) {   // near the end: a global replacement writes every sector after it
            text = std::to_string(std::max<int64_t>(sector::target.lastSector - static_cast<int64_t>(Below(3)), 0));
        }
        if (!text.empty()) {
            next.Keys("Ctrl-E").Type(text).Keys("Enter");
            hl::Append(next.events);
            return;
        }
    }
    const uint64_t kind = Below(100);
    if (kind < 6) {
        next.Keys(Below(3) == 0 ? "Enter" : "Esc");   // out of a dialog, as a user would be soon
    } else if (kind < 8) {
        next.Keys("F3");   // edit mode, where the writes are
    } else if (kind < 10) {
        next.Keys(Below(3) == 0 ? "Shift-F8" : "F8");   // the text search and its replacements
    } else if (kind < 20) {
        next.Key(static_cast<uint8_t>("0123456789ABCDEFabcdef"[Below(22)]));
    } else if (kind < 55) {
        next.Key(child.keys[Below(child.keys.size())]);
    } else if (kind < 80) {
        next.Key(static_cast<uint16_t>(1 + Below(255)));   // any code page 437 character
    } else if (kind < 92) {
        const int row = static_cast<int>(1 + Below(25)), col = static_cast<int>(1 + Below(80));
        const auto buttons = static_cast<uint16_t>(Below(4) == 0 ? 2 : 1);
        if (Below(5) == 0)
            next.Press(row, col, buttons).Advance(static_cast<int64_t>(Below(1500))).Release(row, col);
        else
            next.Click(row, col, buttons);
    } else {
        next.Advance(static_cast<int64_t>(Below(25000))).Key(child.keys[Below(child.keys.size())]);
    }
    hl::Append(next.events);
}

}  // namespace

MonkeyFigures RunMonkey(const MonkeyRun& run, const std::vector<std::string>& args, const RunOptions& options)
{
    MonkeyFigures figures;
    void* map = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        figures.failure = "no shared mapping";
        return figures;
    }
    auto* shared = static_cast<Shared*>(map);
    while (figures.events < run.keys) {
        *shared = Shared{};
        const uint64_t sessionSeed = run.seed * 1000003 + figures.sessions;
        const uint64_t budget = std::min(run.keysPerSession, run.keys - figures.events);
        RunOptions o = options;
        o.mouse = true;
        const Outcome out = RunScenario(
            Script(),
            [&]() -> int {
                child.random.seed(sessionSeed);
                child.budget = budget;
                child.answer = run.answer;
                child.logPath = run.logPath;
                child.settingsLogPath = run.settingsLogPath;
                child.targets = run.targets;
                for (const MonkeyTarget& t : run.targets) child.image[t.path] = ReadHostFile(t.path);
                child.shared = shared;
                child.keys = EveryKey();
                platform::TraceFaultCalls(false);
                if (!run.confineTo.empty()) {
                    char resolved[PATH_MAX];
                    child.confineTo = ::realpath(run.confineTo.c_str(), resolved) ? std::string(resolved) + "/" : "/nowhere/";
                    platform::SetFaultRule(Confine);
                }
                hl::SetFeeder(Feed);
                shell::RunProgram(args);
            },
            o);
        if (run.showScreens)
            for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", out.final.Row(row).c_str());
        ++figures.sessions;
        figures.events += shared->events;
        figures.questions += shared->questions;
        figures.globals += shared->globals;
        figures.permanents += shared->permanents;
        figures.opens += shared->opens;
        figures.reads += shared->reads;
        figures.writes += shared->writes;
        figures.virtualMs += shared->virtualMs;
        const bool ended = out.signal == 0 && (out.exitCode == 0 || out.exitCode == hl::SCRIPT_ENDED_CODE);
        if (!ended) {
            char text[200];
            std::snprintf(text, sizeof text, "seed %llu session %llu (session seed %llu) event %llu: exit %d signal %d",
                          static_cast<unsigned long long>(run.seed), static_cast<unsigned long long>(figures.sessions - 1),
                          static_cast<unsigned long long>(sessionSeed), static_cast<unsigned long long>(shared->events),
                          out.exitCode, out.signal);
            figures.failure = text;
            figures.failure += "\n" + out.errorText + out.final.Row(1);
            break;
        }
        if (shared->events == 0) {   // a session that cannot start would repeat forever
            figures.failure = "a session ended before its first event";
            break;
        }
    }
    ::munmap(map, sizeof(Shared));
    return figures;
}

std::vector<ConfirmedWrite> ReadConfirmedWrites(const std::string& logPath)
{
    std::vector<ConfirmedWrite> writes;
    std::ifstream in(logPath, std::ios::binary);
    for (;;) {
        size_t nameLength = 0, count = 0;
        int drive = 0;
        ConfirmedWrite w;
        if (!(in >> nameLength)) break;
        in.get();
        w.shownName.resize(nameLength);
        in.read(w.shownName.data(), static_cast<std::streamsize>(nameLength));
        in >> drive >> w.sector >> count;
        in.get();
        w.bytes.resize(count);
        in.read(w.bytes.data(), static_cast<std::streamsize>(count));
        in.get();
        if (!in) break;
        w.isDrive = drive != 0;
        writes.push_back(w);
    }
    return writes;
}

bool ReadLastPermanent(const std::string& settingsLogPath, PermanentSettings& settings)
{
    std::ifstream in(settingsLogPath, std::ios::binary);
    bool any = false;
    PermanentSettings s;
    while (in.read(reinterpret_cast<char*>(s.preferences.data()), 4) && in.read(reinterpret_cast<char*>(s.colors.data()), 11)) {
        settings = s;
        any = true;
    }
    return any;
}

}  // namespace harness
