// Faults at every step: a whole session (the target opened and read, a sector edited and
// written, the recovery file opened, a sector and a range saved into it, a sector printed, the
// settings written to the program file) is run once to list every call the fault hook sees,
// then once for each of those calls with that one call failing, on a file and on a drive: with a
// hardware error answered Fail, the same answered Retry, and each write once more cut short by
// a hardware error and by a full disk. The session is fed one key at a time and a "Problem!"
// box is answered as the sweep asks, so that what follows a fault is the session's next step.
//
// Every fault must end in the program's own words: each kind of call has its expected texts
// (the box, the message of the command that failed, the run-time error), looked for on the
// screens of the run; a fault tried again ends as the clean run did. And no file may be torn:
// each sector of the target is what it was, what the clean run wrote or what the buffer held
// when its write was asked about; each record of the recovery file such a sector or zeros (the
// place of a record that failed), and no part of one; the program file the clean run's or the
// one before. A call of the write journal that fails stops the sector's write: the program says
// so and the target is exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "harness/editor.h"
#include "state/state.h"
#include "harness/program.h"
#include "harness/scenario.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "sector/storage_fixture.h"
#include "shell/shell.h"

namespace {

namespace hl = platform::headless;
using harness::Outcome;
using harness::Script;
using harness::ScriptEvent;
using harness::TempDir;
using platform::FaultOp;

constexpr size_t RECORD = 512;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SectorBytes(int n)
{
    std::string s(RECORD, '\0');
    for (size_t k = 0; k < RECORD; ++k) s[k] = static_cast<char>((n * 29 + static_cast<int>(k) * 5 + 3) & 0xFF);
    return s;
}

const char* OpName(FaultOp op)
{
    switch (op) {
    case FaultOp::Open: return "open";
    case FaultOp::Read: return "read";
    case FaultOp::Write: return "write";
    case FaultOp::Rename: return "rename";
    case FaultOp::SetMode: return "set mode";
    }
    return "?";
}

// How a fault is made, and how its "Problem!" box (if any) is answered.
enum class Fault : uint8_t {
    Fail,       // the call fails with a hardware error; the box answered Esc (fail)
    Retry,      // the same, answered Retry: the call is made again and succeeds
    Cut,        // a write stores 256 bytes, then the hardware error; the box answered Esc
    Full,       // a write stores 256 bytes, then the disk is full (a short count, no box)
};

const char* FaultName(Fault f)
{
    switch (f) {
    case Fault::Fail: return "fail";
    case Fault::Retry: return "retry";
    case Fault::Cut: return "cut";
    case Fault::Full: return "full";
    }
    return "?";
}

// --- The child's side: the session's events, fed one key at a time. ---------------------------

std::vector<ScriptEvent> sessionEvents;
size_t nextEvent = 0;
char problemAnswer = 27;
std::string listPath;                   // where the clean run lists the calls it saw
std::string writesPath;                 // where each "WRITE sector" question logs the buffer

bool ProblemBoxShown(const hl::Screen& s) { return s.Row(8).find("Problem!") != std::string::npos; }

void ListCalls()
{
    std::ofstream out(listPath);
    for (const platform::FaultCall& c : platform::FaultCallsSeen())
        out << static_cast<int>(c.op) << ' ' << c.sector << ' ' << c.path << '\n';
}

// Each wait: its screen recorded; a "Problem!" box answered; else the session's next events up
// to its next key, which arrives after every timed message has gone. At the end the calls seen
// are listed.
void FeedSession()
{
    std::vector<ScriptEvent> next = Script().Snap("wait").events;
    if (ProblemBoxShown(hl::Capture())) {
        const auto key = static_cast<uint8_t>(problemAnswer);
        next.push_back(Script().Key(key).events.front());
        hl::Append(next);
        return;
    }
    if (hl::Capture().Row(9).find("WRITE sector") != std::string::npos) {
        std::ofstream log(writesPath, std::ios::binary | std::ios::app);
        const int64_t sector = shell::editor.currentSector;
        log.write(reinterpret_cast<const char*>(&sector), sizeof sector);
        log.write(reinterpret_cast<const char*>(shell::editor.sectorBuffer.data()), RECORD);
    }
    if (nextEvent >= sessionEvents.size()) {
        if (!listPath.empty()) ListCalls();
        return;
    }
    next.push_back(Script().Advance(12000).events.front());
    while (nextEvent < sessionEvents.size()) {
        next.push_back(sessionEvents[nextEvent++]);
        if (next.back().kind == ScriptEvent::Kind::Key || next.back().kind == ScriptEvent::Kind::Mouse) break;
    }
    hl::Append(next);
}

// --- The test's side. --------------------------------------------------------------------------

struct Call {
    FaultOp op = FaultOp::Open;
    int64_t sector = -1;
    std::string path;
    std::string Name() const { return path.substr(path.find_last_of('/') + 1); }
};

struct Session {
    TempDir dir;
    bool drive = false;
    std::string target, work, programFile, printer, save, writes;
    std::string originalTarget, originalProgram;

    explicit Session(bool onDrive) : drive(onDrive)
    {
        namespace fs = std::filesystem;
        work = dir.File("work");
        fs::create_directories(work);
        target = dir.File(drive ? "disk.img" : "t.bin");
        std::string bytes;
        if (drive) {
            bytes = harness::BootSector(8, 0);
            bytes.resize(RECORD, '\0');
        } else {
            bytes = SectorBytes(0);
        }
        for (int n = 1; n < (drive ? 8 : 6); ++n) bytes += SectorBytes(n);
        std::ofstream(target, std::ios::binary) << bytes;
        originalTarget = bytes;
        programFile = dir.File("quibex");
        fs::copy_file(QUIBEX_BINARY_DIR "/quibex", programFile);
        originalProgram = ReadAll(programFile);
        printer = dir.File("printer.txt");
        save = work + "/save.bin";
        writes = dir.File("writes.bin");
    }

    void Restore() const
    {
        std::filesystem::remove_all(dir.File("state"));
        std::ofstream(target, std::ios::binary | std::ios::trunc) << originalTarget;
        std::ofstream(programFile, std::ios::binary | std::ios::trunc) << originalProgram;
        std::filesystem::remove(save);
        std::filesystem::remove(printer);
        std::filesystem::remove(writes);
    }

    // Sector 1 read, edited and written; the recovery file opened, sector 1 saved, sectors 2 to
    // 4 saved as a range; sector 1 printed; the settings made permanent.
    static std::vector<ScriptEvent> Steps()
    {
        Script s;
        s.Keys("PgDn").Snap("read").Keys("F3").Type("4142").Keys("F4 y").Snap("written");
        s.Keys("F1").Type("save.bin").Keys("Enter").Snap("opened").Keys("F2").Snap("saved");
        s.Keys("Shift-F2").Type("2").Keys("Enter").Type("4").Keys("Enter").Snap("range");
        s.Keys("Ctrl-P s").Snap("printed");
        s.Keys("Ctrl-Z Down Down y Esc p").Snap("told").Keys("Esc").Snap("main");
        return s.events;
    }

    // The session with the call of that index failing as the fault says (none when negative).
    Outcome Run(int64_t index, Fault fault, bool list, uint32_t cutShortAt = 256) const
    {
        harness::RunOptions o;
        o.workingDirectory = work;
        o.env = {{"QUIBEX", programFile}, {"QUIBEX_PRINTER", printer}, {"XDG_STATE_HOME", dir.File("state")}};
        if (drive) o.env.emplace_back("QUIBEX_DRIVE_A", target);
        const std::string arg = drive ? "A:" : target;
        return harness::RunScenario(
            Script(),
            [&]() -> int {
                sessionEvents = Steps();
                nextEvent = 0;
                problemAnswer = fault == Fault::Retry ? 'R' : 27;
                listPath = list ? dir.File("calls.txt") : "";
                writesPath = writes;
                if (index < 0) {
                    platform::TraceFaultCalls(list);
                } else {
                    // Cut short in the middle: of a sector, a printout, the program file's
                    // 20-byte settings record.
                    const uint32_t part = cutShortAt;
                    const bool partial = fault == Fault::Cut || fault == Fault::Full;
                    platform::FailCall(static_cast<uint64_t>(index), fault == Fault::Full ? ENOSPC : EIO,
                                       partial ? part : 0);
                }
                hl::SetFeeder(FeedSession);
                shell::RunProgram({arg});
            },
            o);
    }

    std::vector<Call> ReadCalls() const
    {
        std::vector<Call> calls;
        std::ifstream in(dir.File("calls.txt"));
        int op = 0;
        Call c;
        while (in >> op >> c.sector && std::getline(in, c.path)) {
            c.op = static_cast<FaultOp>(op);
            c.path.erase(0, 1);
            calls.push_back(c);
        }
        return calls;
    }
};

// What a call is for in the session, as far as its failure tells.
enum class Role : uint8_t {
    SettingsAtStart,    // the program file read at start
    TargetOpen,         // the file target opened
    BootSector,         // a drive's boot sector read at its selection
    Sector,             // a target's sector read or written by a command
    Absorbed,           // a failure the program gets over without a word (see below)
    ShownSector,        // a file target's sector read to be shown: marked unreadable if it fails
    OldContents,        // a drive sector's read of what it holds, before its write
    Journal,            // the write journal, before a sector's write
    Recovery,           // the recovery file
    RescueMap,          // the recovery file's map, written anew and renamed over the old one
    Printer,            // the printer (its device or the file it is mapped to)
    Permanent,          // the program file opened, read and written by Permanent
};

// Which call does what: the settings are read before the target is opened, written after the
// printout; the journal's calls come between a sector's read of its old contents and its write.
// Two failures are absorbed, each the right thing to do: a range's block read that fails is read
// again sector by sector (which succeeds); a drive's open by the free-space query is made again
// by the boot-sector read.
std::vector<Role> Roles(const std::vector<Call>& calls, const Session& session)
{
    const std::string program = std::filesystem::canonical(session.programFile).string();
    const std::string journal = std::filesystem::canonical(session.dir.Path()).string() + "/state/quibex/";
    const std::string target = session.drive ? "A:" : std::filesystem::canonical(session.target).string();
    std::vector<Role> roles;
    bool targetSeen = false, bootRead = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string name = c.Name();
        Role r = Role::Sector;
        if (c.path == program) {
            r = targetSeen ? Role::Permanent : Role::SettingsAtStart;
        } else if (c.path.rfind(journal, 0) == 0) {
            r = Role::Journal;
        } else if (name == "save.bin") {
            r = Role::Recovery;
        } else if (name == "save.bin.map" || name == "save.bin.map.new") {
            r = Role::RescueMap;
        } else if (c.path == "LPT1" || name == "printer.txt") {
            r = Role::Printer;
        } else if (c.path == target) {
            targetSeen = true;
            const bool blockRead = c.op == FaultOp::Read && c.sector >= 2 && c.sector <= 4;
            const bool beforeJournal = c.op == FaultOp::Read && i + 1 < calls.size() &&
                                       calls[i + 1].path.rfind(journal, 0) == 0;
            const bool oldContents = session.drive && beforeJournal;
            if (!session.drive && c.op == FaultOp::Read && !beforeJournal) r = Role::ShownSector;
            if (c.op == FaultOp::Open) r = session.drive ? Role::Absorbed : Role::TargetOpen;
            else if (session.drive && c.op == FaultOp::Read && !bootRead) r = Role::BootSector, bootRead = true;
            else if (oldContents) r = Role::OldContents;
            else if (blockRead) r = Role::Absorbed;
        }
        roles.push_back(r);
    }
    return roles;
}

const char* RoleName(Role r)
{
    switch (r) {
    case Role::SettingsAtStart: return "settings";
    case Role::TargetOpen: return "target";
    case Role::BootSector: return "boot";
    case Role::Sector: return "sector";
    case Role::Absorbed: return "absorbed";
    case Role::ShownSector: return "shown";
    case Role::Journal: return "journal";
    case Role::OldContents: return "old";
    case Role::Recovery: return "recovery";
    case Role::RescueMap: return "map";
    case Role::Printer: return "printer";
    case Role::Permanent: return "permanent";
    }
    return "?";
}

// What the program says when a call fails as the fault says, in the order shown. A hardware
// error on a host file is first the "Problem!" box (the extended error's text, the file or the
// device); a full disk is no hardware error but a short count, except on the printer. Then the
// command that made the call reports it in its own words: the file target's sector access ends
// the program with the run-time error of the failed operation, the target's prompt says the
// target was not found, the recovery file and the printer give their messages, Permanent its
// box, the recovery file's and the program file's prompts come up again. A drive's sector
// access never raises the box: a boot sector that cannot be read is the I/O-error box, any
// other sector "Read Error!" on the status row, a write the I/O-error box. A sector whose old
// contents cannot be read, or whose journal entry cannot be written, is not written, and the
// program says so (the journal's file raises no box). The program file read at start has only
// the box: the shipped settings apply.
std::vector<std::string> Expected(const Call& c, Role role, Fault fault)
{
    if (role == Role::Absorbed) return {};
    std::vector<std::string> texts;
    const bool drive = c.path == "A:";
    const bool rename = c.op == FaultOp::Rename;   // no hardware error: told in the command's words
    if (!drive && role != Role::Journal && !rename && (fault != Fault::Full || role == Role::Printer)) {
        std::string box = c.op == FaultOp::Read || c.op == FaultOp::Open ? "Read error" : "Write error - Printer Error?";
        if (role == Role::Printer) box = c.op == FaultOp::Open ? "Disk drive not ready" : fault == Fault::Full ? "Printer out of paper" : box;
        texts.push_back(box + " - " + (role == Role::Printer ? " Device  LPT1" : c.path));   // the file it is
    }
    if (fault == Fault::Retry) return texts;
    switch (role) {
    case Role::SettingsAtStart: break;
    case Role::TargetOpen: texts.push_back("t.bin not found. Try again!"); break;
    case Role::BootSector: texts.push_back("Disk data error"); break;
    case Role::Sector:
        if (drive) texts.push_back(c.op == FaultOp::Write ? "Disk write error" : "Read Error!");
        else if (fault == Fault::Full) texts.push_back("Runtime error 101");
        else texts.push_back(c.op == FaultOp::Write ? "Runtime error 29" : "Runtime error 30");
        break;
    case Role::Journal:
        texts.push_back("Journal not written (");
        texts.push_back("write without undo?");
        texts.push_back("Sector NOT written. QUIBEX_JOURNAL=0 turns the journal off.");
        break;
    case Role::OldContents: texts.push_back("Sector unreadable, so not journaled: NOT written!"); break;
    case Role::Recovery:
        texts.push_back(c.op == FaultOp::Write ? "Error writing to Save file" : "File to use for saving");
        break;
    case Role::RescueMap:
        // The session's map is shorter than the bytes a full disk still takes: it is written whole.
        if (fault != Fault::Full) texts.push_back("The map save.bin.map was not written");
        break;
    case Role::Printer: texts.push_back("ERROR  accessing printer.  Press any key:"); break;
    case Role::Permanent:
        if (c.op == FaultOp::Open) {
            texts.push_back("Cannot find or open");
        } else {
            texts.push_back("Settings not saved");
            texts.push_back(c.op == FaultOp::Write ? "The file is unchanged." : "nothing was written.");
        }
        break;
    case Role::ShownSector:
        // Fail: the sector is shown as zeros and marked, and the session goes on past it.
        if (fault == Fault::Full) texts.push_back("Runtime error 101");
        else texts.push_back("Unreadable");
        break;
    case Role::Absorbed: break;
    }
    return texts;
}

// Every sector's contents the session may leave: what the target held, what the clean run
// wrote, what the buffer held at each "WRITE sector" question, and a record of zeros (the place
// of a recovery record that failed).
struct WholeSectors {
    std::set<std::string> any;          // for the recovery file's records
    std::map<int64_t, std::set<std::string>> at;   // for the target's sectors

    void Add(int64_t sector, const std::string& bytes)
    {
        any.insert(bytes);
        at[sector].insert(bytes);
    }
};

WholeSectors Allowed(const std::string& original, const std::string& clean, const std::string& questionsLog)
{
    WholeSectors w;
    for (size_t at = 0; at < original.size(); at += RECORD) {
        w.Add(static_cast<int64_t>(at / RECORD), original.substr(at, RECORD));
        w.Add(static_cast<int64_t>(at / RECORD), clean.substr(at, RECORD));
    }
    w.any.insert(std::string(RECORD, '\0'));
    std::ifstream in(questionsLog, std::ios::binary);
    int64_t sector = 0;
    std::string bytes(RECORD, '\0');
    while (in.read(reinterpret_cast<char*>(&sector), sizeof sector) && in.read(bytes.data(), RECORD))
        w.Add(sector, bytes);
    return w;
}

bool Shows(const Outcome& out, const std::string& text);

// The texts that only a fault brings up.
const char* const FAULT_TEXTS[] = {"Problem!", "Error writing", "Read Error", "I/O Error", "Runtime error",
                                   "not saved", "not found", "ERROR", "NOT written"};

void Sweep(bool drive)
{
    Session session(drive);
    const Outcome clean = session.Run(-1, Fault::Fail, true);
    ASSERT_EQ(clean.exitCode, hl::SCRIPT_ENDED_CODE) << clean.errorText;
    const std::string cleanTarget = ReadAll(session.target), cleanProgram = ReadAll(session.programFile);
    const std::string cleanSave = ReadAll(session.save), cleanPrinted = ReadAll(session.printer);
    ASSERT_NE(cleanTarget, session.originalTarget) << "the clean session wrote nothing";
    ASSERT_EQ(cleanSave.size(), 4 * RECORD) << "the clean session saved no sector and range";
    ASSERT_NE(cleanPrinted, "");
    ASSERT_NE(cleanProgram, session.originalProgram);
    for (const char* text : FAULT_TEXTS) ASSERT_FALSE(Shows(clean, text)) << "the clean session shows " << text;

    const std::vector<Call> calls = session.ReadCalls();
    ASSERT_GT(calls.size(), 10u);
    const std::vector<Role> roles = Roles(calls, session);

    std::printf("%s target: each call of the session failed in turn\n", drive ? "drive" : "file");
    std::printf("%-4s %-5s %-6s %-11s %-9s %-5s %s\n", "call", "op", "sector", "file", "role", "fault", "shown");
    std::vector<std::pair<size_t, Fault>> sweep;
    for (size_t i = 0; i < calls.size(); ++i) sweep.emplace_back(i, Fault::Fail);
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].path != "A:" && roles[i] != Role::Journal)   // a drive's sectors, the journal raise no box
            sweep.emplace_back(i, Fault::Retry);
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == FaultOp::Write) {
            sweep.emplace_back(i, Fault::Cut);
            sweep.emplace_back(i, Fault::Full);
        }
    for (const auto& [i, fault] : sweep) {
        const Call& c = calls[i];
        const Role role = roles[i];
        session.Restore();
        const bool programFile = role == Role::Permanent || role == Role::SettingsAtStart;
        const Outcome out = session.Run(static_cast<int64_t>(i), fault, false, programFile ? 10 : 256);
        const std::string what = "call " + std::to_string(i) + " (" + OpName(c.op) + " of " + c.path + ", sector " +
                                 std::to_string(c.sector) + ", " + RoleName(role) + ") " + FaultName(fault);
        std::string shown;
        bool all = true;
        for (const std::string& text : Expected(c, role, fault)) {
            const bool seen = Shows(out, text);
            shown += (shown.empty() ? "" : ", then ") + std::string(seen ? "" : "MISSING ") + "\"" + text + "\"";
            all = all && seen;
        }
        if (shown.empty()) shown = "nothing: the session goes on as the clean one";
        if (out.signal != 0) shown += "; died of signal " + std::to_string(out.signal);
        else if (out.exitCode != hl::SCRIPT_ENDED_CODE) shown += "; exit " + std::to_string(out.exitCode);
        std::printf("%-4zu %-5s %-6lld %-11s %-9s %-5s %s\n", i, OpName(c.op), static_cast<long long>(c.sector),
                    c.Name().substr(0, 11).c_str(), RoleName(role), FaultName(fault), shown.c_str());
        EXPECT_EQ(out.signal, 0) << what;
        EXPECT_TRUE(all) << what << " shows " << shown;

        const std::string target = ReadAll(session.target);
        const std::string program = ReadAll(session.programFile);
        const std::string saved = ReadAll(session.save);
        // A fault tried again, or one the program gets over: the clean run's end, and no word of
        // a fault but the box.
        if (fault == Fault::Retry || role == Role::Absorbed) {
            EXPECT_EQ(out.exitCode, hl::SCRIPT_ENDED_CODE) << what;
            EXPECT_TRUE(target == cleanTarget) << what << ": the target is not the clean run's";
            EXPECT_TRUE(program == cleanProgram) << what << ": the program file is not the clean run's";
            EXPECT_TRUE(saved == cleanSave) << what << ": the recovery file is not the clean run's";
            EXPECT_TRUE(ReadAll(session.printer) == cleanPrinted) << what << ": the printout is not the clean run's";
            for (const char* text : FAULT_TEXTS) {
                if (std::string(text) == "Problem!") continue;
                EXPECT_FALSE(Shows(out, text)) << what << " shows " << text;
            }
            continue;
        }
        const WholeSectors whole = Allowed(session.originalTarget, cleanTarget, session.writes);
        ASSERT_EQ(target.size(), session.originalTarget.size()) << what;
        for (size_t s = 0; s * RECORD < target.size(); ++s)
            EXPECT_TRUE(whole.at.at(static_cast<int64_t>(s)).count(target.substr(s * RECORD, RECORD)))
                << what << ": sector " << s << " of the target is torn";
        if (role == Role::Journal || role == Role::OldContents) {
            EXPECT_TRUE(target == session.originalTarget) << what << ": written without its journal";
        }
        EXPECT_TRUE(program == session.originalProgram || program == cleanProgram) << what << ": the program file is torn";
        EXPECT_EQ(saved.size() % RECORD, 0u) << what << ": the recovery file ends in part of a record";
        for (size_t at = 0; at + RECORD <= saved.size(); at += RECORD)
            EXPECT_TRUE(whole.any.count(saved.substr(at, RECORD))) << what << ": record " << at / RECORD << " is torn";
    }
}

// Every text of the run: each row of each screen, and what went to standard error at the end.
bool Shows(const Outcome& out, const std::string& text)
{
    for (const hl::Screen& s : out.snapshots)
        for (int row = 1; row <= 25; ++row)
            if (s.Row(row).find(text) != std::string::npos) return true;
    return out.errorText.find(text) != std::string::npos;
}

TEST(FaultSweep, EveryFailedCallOfAFileSessionIsReportedAndLeavesNoFileTorn) { Sweep(false); }

TEST(FaultSweep, EveryFailedCallOfADriveSessionIsReportedAndLeavesNoFileTorn) { Sweep(true); }

// --- Pairs of faults on the write path, at the storage layer. ----------------------------------
//
// A sector's write is a row of calls: its old contents read, the journal opened, its directory
// flushed, the entry written and flushed, the sector written and flushed; after a failure the
// sector read back, put back, read back again, the entry withdrawn. Every pair of those calls is
// failed (each with a hardware error, or cut short after 100 bytes), on a file and on a drive.
// Whatever the pair: the sector is what it was or what was written, or else the journal keeps
// the entry that restores it (and a torn sector is said to be one); a write that met a fault
// does not report success.

using platform::FaultCall;

enum class PairFault { Error, Cut };

struct PairCase {
    uint64_t first, second;
    PairFault firstFault, secondFault;
};

std::string PairWhat(bool drive, const PairCase& c, const std::vector<FaultCall>& calls)
{
    auto one = [&](uint64_t i, PairFault f) {
        const FaultCall& call = calls[i];
        return std::string(OpName(call.op)) + " " + std::to_string(call.sector) + " of " +
               std::filesystem::path(call.path).filename().string() + (f == PairFault::Cut ? " cut" : " failed");
    };
    return std::string(drive ? "drive" : "file") + ": " + one(c.first, c.firstFault) + ", then " +
           one(c.second, c.secondFault);
}

void PairSweep(bool drive)
{
    const std::string original = storagetest::Numbered(4);
    const std::string written = storagetest::Filled('N');
    std::vector<FaultCall> calls;
    {
        storagetest::Disk clean(original, drive);
        platform::TraceFaultCalls(true);
        ASSERT_EQ(clean.Write(1, written).status, sector::WriteStatus::Written);
        calls = platform::FaultCallsSeen();
        platform::ClearFaults();
    }
    ASSERT_GE(calls.size(), 4u);
    // The calls after a failure (read back, put back, withdrawn) come only with one: a first
    // fault on each call, with the second on each call after it, reaches them.
    const uint64_t reach = calls.size() + 6;
    std::vector<PairCase> cases;
    for (uint64_t i = 0; i < calls.size(); ++i)
        for (uint64_t j = i + 1; j < reach; ++j)
            for (PairFault a : {PairFault::Error, PairFault::Cut})
                for (PairFault b : {PairFault::Error, PairFault::Cut}) cases.push_back({i, j, a, b});
    for (const PairCase& c : cases) {
        storagetest::Disk d(original, drive);
        auto fail = [](uint64_t index, PairFault f, bool second) {
            const uint32_t cut = f == PairFault::Cut ? 100 : 0;
            if (second) platform::FailCallToo(index, EIO, cut);
            else platform::FailCall(index, EIO, cut);
        };
        fail(c.first, c.firstFault, false);
        fail(c.second, c.secondFault, true);
        const sector::WriteOutcome o = d.Write(1, written);
        uint64_t seen = 0;
        for (FaultOp op : {FaultOp::Open, FaultOp::Read, FaultOp::Write, FaultOp::Rename, FaultOp::SetMode})
            seen += platform::FaultCallCount(op);
        platform::ClearFaults();
        const std::string what = PairWhat(drive, c, calls.size() > c.second ? calls : [&] {
            std::vector<FaultCall> padded = calls;
            padded.resize(c.second + 1, FaultCall{FaultOp::Write, "(after a failure)", -1});
            return padded;
        }());
        const bool faulted = seen > c.first;
        const std::string now = d.Now().substr(512, 512);
        const bool asBefore = now == original.substr(512, 512), asWritten = now == written;
        if (o.status == sector::WriteStatus::Written) {
            EXPECT_FALSE(faulted) << what << ": reported as written";
            EXPECT_TRUE(asWritten) << what << ": written, but the sector holds something else";
        }
        // What a fresh reader of the journal finds for sector 1.
        d.Close();
        d.Open();
        sector::History h;
        ASSERT_EQ(sector::ReadHistory(d.t, h), platform::DosError::None) << what;
        const bool kept = !h.steps.empty();
        if (!asBefore) {
            EXPECT_TRUE(kept) << what << ": the sector is not as it was and its entry is gone";
            if (kept) {
                EXPECT_EQ(d.UndoNewest(), 1u) << what;
                EXPECT_EQ(harness::Difference(d.Now(), original), "") << what << ": the entry does not restore it";
            }
        }
        if (!asBefore && !asWritten) {
            EXPECT_EQ(o.putBack, sector::PutBack::Failed) << what << ": torn, not said";
        }
    }
}

TEST(FaultSweep, EveryPairOfFailedCallsOnAFilesWritePathLeavesItWholeOrRestorable) { PairSweep(false); }

TEST(FaultSweep, EveryPairOfFailedCallsOnADrivesWritePathLeavesItWholeOrRestorable) { PairSweep(true); }

}  // namespace
