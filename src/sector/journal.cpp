// The write journal's file: one a target in the state directory, found by the target's identity,
// appended to and flushed before every sector write, and kept under its size bound by dropping
// its oldest steps (a complete copy renamed over it, so that a crash leaves the old or the new).
#include "sector/journal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>


namespace sector {

namespace journal {

namespace {

using platform::DosError;
using State = journal::State;

constexpr std::array<uint8_t, 8> FILE_MAGIC = {'Q', 'B', 'X', 'J', 'R', 'N', 'L', 0x1A};
constexpr uint32_t VERSION = 2;
constexpr uint32_t ENTRY_MAGIC = 0x314E454A;   // "JEN1"
constexpr int64_t ENTRY_LARGEST = ENTRY_FIXED + shell::SECTOR_SIZE + static_cast<int64_t>(PATH_MAX_BYTES);
constexpr size_t READ_WINDOW = 256 * 1024;
constexpr size_t NAME_PART = 40;        // the readable part of a journal's name
constexpr DosError NOT_A_JOURNAL = static_cast<DosError>(11);   // "Invalid format"
constexpr DosError CUT_SHORT = static_cast<DosError>(13);       // "Invalid data"

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
    return v;
}


std::string Hex(uint64_t v)
{
    static const char* const DIGITS = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), DIGITS[v & 15]);
        v >>= 4;
    } while (v != 0);
    return s;
}

std::string Prefix(const platform::FileIdentity& id) { return Hex(id.device) + "-" + Hex(id.inode) + "-"; }

// The readable part of a new journal's name: the last component of the target's name, in
// letters, digits, ".", "_" and "-" (anything else "_"), so that no name given can lead the
// journal out of its directory.
std::string ReadablePart(const std::string& given)
{
    std::string name = given;
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        out += plain ? c : '_';
        if (out.size() == NAME_PART) break;
    }
    if (out.empty() || out == "." || out == "..") out = "target";
    return out;
}

DosError ParseHeader(const uint8_t* h, int64_t got, Loaded& out)
{
    if (got < HEADER_SIZE_1 || !std::equal(FILE_MAGIC.begin(), FILE_MAGIC.end(), h)) return NOT_A_JOURNAL;
    const uint64_t version = Get(h + 8, 4), size = Get(h + 12, 4);
    if (version == 1 && size == HEADER_SIZE_1) {
        out.headerSize = HEADER_SIZE_1;
        return DosError::None;
    }
    if (version != VERSION || size != HEADER_SIZE || got < HEADER_SIZE) return NOT_A_JOURNAL;
    out.headerSize = HEADER_SIZE;
    out.fingerprinted = true;
    out.fingerprint = {static_cast<int64_t>(Get(h + 32, 8)), Get(h + 40, 8), Get(h + 48, 8), Get(h + 56, 8)};
    return DosError::None;
}

std::vector<uint8_t> Header(const platform::FileIdentity& id, const Fingerprint& f)
{
    std::vector<uint8_t> h(FILE_MAGIC.begin(), FILE_MAGIC.end());
    Put(h, VERSION, 4);
    Put(h, HEADER_SIZE, 4);
    Put(h, id.device, 8);
    Put(h, id.inode, 8);
    Put(h, static_cast<uint64_t>(f.size), 8);
    Put(h, f.sector0Before, 8);
    Put(h, f.sector0After, 8);
    Put(h, f.disk, 8);
    return h;
}

// One entry at the start of bytes (available of them): its length, or 0 when it is not whole.
int64_t ParseEntry(const uint8_t* b, int64_t available, bool withPaths, Entry& e)
{
    if (available < ENTRY_FIXED) return 0;
    const auto length = static_cast<int64_t>(Get(b, 4));
    if (length < ENTRY_FIXED + 1 || length > ENTRY_LARGEST || length > available || Get(b + 4, 4) != ENTRY_MAGIC)
        return 0;
    const auto count = static_cast<uint16_t>(Get(b + 66, 2));
    const auto pathLength = static_cast<int64_t>(Get(b + 68, 2));
    const auto kind = Get(b + 64, 2);
    if (count < 1 || count > shell::SECTOR_SIZE || ENTRY_FIXED + count + pathLength != length || kind < 1 || kind > 4)
        return 0;
    if (Hash(b, static_cast<size_t>(length - 8)) != Get(b + length - 8, 8)) return 0;
    e.step = Get(b + 8, 8);
    e.undoes = Get(b + 16, 8);
    e.time = static_cast<int64_t>(Get(b + 24, 8));
    e.identity = {Get(b + 32, 8), Get(b + 40, 8)};
    e.sector = static_cast<shell::SectorNumber>(Get(b + 48, 8));
    e.writtenHash = Get(b + 56, 8);
    e.kind = static_cast<WriteKind>(kind);
    e.count = count;
    if (withPaths) e.path.assign(reinterpret_cast<const char*>(b + 72 + count), static_cast<size_t>(pathLength));
    return length;
}

// A whole entry that can be right: a sector some target can have, an undo of an earlier step
// (never of itself or of a later one, so that no row of undos runs round), any other kind of
// step no undo at all. One that is not is skipped, never followed.
bool Plausible(const Entry& e)
{
    constexpr uint64_t LARGEST_SECTOR = static_cast<uint64_t>(INT64_MAX / shell::SECTOR_SIZE);
    if (e.sector < 0 || static_cast<uint64_t>(e.sector) > LARGEST_SECTOR || e.step == 0) return false;
    if (e.kind == WriteKind::Undo) return e.undoes != 0 && e.undoes < e.step;
    return e.undoes == 0;
}

// An entry whose checksum fails in the middle of the journal (its bytes damaged on the disk, not
// cut short by a crash: a whole, right entry follows it where its length says): the bytes to pass
// over, or 0 when the journal ends there.
int64_t DamagedLength(platform::StateFile file, int64_t size, const uint8_t* b, int64_t available, int64_t at)
{
    if (available < 8 || Get(b + 4, 4) != ENTRY_MAGIC) return 0;
    const auto claimed = static_cast<int64_t>(Get(b, 4));
    if (claimed < ENTRY_FIXED + 1 || claimed > ENTRY_LARGEST || at + claimed >= size) return 0;
    std::vector<uint8_t> next(static_cast<size_t>(ENTRY_LARGEST));
    uint32_t got = 0;
    if (platform::ReadStateFile(file, at + claimed, next.data(), static_cast<uint32_t>(next.size()), got) != DosError::None)
        return 0;
    Entry probe;
    return ParseEntry(next.data(), got, false, probe) > 0 ? claimed : 0;
}

// Every whole entry of an open journal file; end is where the last one ends. A damaged entry
// between whole ones is skipped and counted.
DosError ReadEntries(platform::StateFile file, int64_t size, bool withPaths, Loaded& out, int64_t& end)
{
    out.entries.clear();
    out.headerSize = 0;
    end = 0;
    if (size < HEADER_SIZE_1) {   // nothing yet, or a header cut short: begun anew at the next append
        out.tornTail = size > 0;
        return DosError::None;
    }
    std::vector<uint8_t> window(READ_WINDOW);
    uint32_t got = 0;
    if (DosError e = platform::ReadStateFile(file, 0, window.data(), static_cast<uint32_t>(HEADER_SIZE), got);
        e != DosError::None)
        return e;
    if (ParseHeader(window.data(), got, out) != DosError::None) {
        // A header of this version cut short: begun anew at the next append.
        if (size < HEADER_SIZE && Get(window.data() + 8, 4) == VERSION) {
            out.tornTail = true;
            return DosError::None;
        }
        return NOT_A_JOURNAL;
    }
    int64_t at = out.headerSize;
    int64_t windowStart = at, windowBytes = 0;
    for (;;) {
        if (at + ENTRY_FIXED > windowStart + windowBytes || at + static_cast<int64_t>(Get(window.data() + (at - windowStart), 4)) >
                                                                windowStart + windowBytes) {
            windowStart = at;
            if (DosError e = platform::ReadStateFile(file, at, window.data(), static_cast<uint32_t>(window.size()), got);
                e != DosError::None)
                return e;
            windowBytes = got;
        }
        Entry entry;
        const int64_t length = ParseEntry(window.data() + (at - windowStart), windowStart + windowBytes - at, withPaths, entry);
        if (length == 0) {
            const int64_t damaged = DamagedLength(file, size, window.data() + (at - windowStart),
                                                  windowStart + windowBytes - at, at);
            if (damaged == 0) break;
            ++out.skipped;
            at += damaged;
            continue;
        }
        entry.offset = at;
        if (Plausible(entry))
            out.entries.push_back(std::move(entry));
        else
            ++out.skipped;
        at += length;
    }
    end = at;
    out.tornTail = end < size;
    return DosError::None;
}

int64_t MaxBytes() { return SizeBound(platform::GetEnvironment("QUIBEX_JOURNAL_MAX")); }

// The state directory and the name of a target's journal in it (FileNotFound: it has none).
DosError Find(const platform::FileIdentity& id, std::string& dir, std::string& name)
{
    if (DosError e = platform::StateDirectory(dir); e != DosError::None) return e;
    return platform::FindStateFile(dir, Prefix(id), name);
}

// The journal file out.file opened (made when create and it is not there) and its whole entries
// read into out; on a failure it is closed again.
DosError OpenAndRead(bool create, bool withPaths, Loaded& out, platform::StateFile& file, int64_t& size, int64_t& end)
{
    if (DosError e = platform::OpenStateFile(out.file, create, file); e != DosError::None) return e;
    DosError e = platform::StateFileSize(file, size);
    if (e == DosError::None) e = ReadEntries(file, size, withPaths, out, end);
    if (e != DosError::None) {
        (void)platform::CloseStateFile(file);
        file = platform::NO_STATE_FILE;
    }
    return e;
}

void CloseFile(State& state)
{
    if (state.file != platform::NO_STATE_FILE) (void)platform::CloseStateFile(state.file);
    state.file = platform::NO_STATE_FILE;
}

platform::CriticalAnswer FailQuietly(const platform::CriticalErrorCall&) { return platform::CriticalAnswer::Fail; }

// The target's fingerprint now: sector 0 as it was read last (read now, without asking, when it
// was not). blank: sector 0 holds only zeros (or cannot be read), which says nothing of whose
// disk it is.
Fingerprint TargetFingerprint(Target& t, bool* blank = nullptr)
{
    Fingerprint f;
    f.size = t.isDrive ? (t.lastSector + 1) * shell::SECTOR_SIZE : t.size;
    shell::SectorBuffer bytes{};
    if (!t.sector0Known) {
        const platform::CriticalErrorRoutine installed = platform::GetCriticalVector();
        platform::SetCriticalVector(FailQuietly);
        (void)ReadSector(t, 0, bytes);
        platform::SetCriticalVector(installed);
    }
    f.sector0Before = f.sector0After = t.sector0Known ? t.sector0Hash : 0;
    if (blank) {
        const int64_t held = std::clamp<int64_t>(f.size, 0, shell::SECTOR_SIZE);
        shell::SectorBuffer zeros{};
        *blank = !t.sector0Known || t.sector0Hash == Hash(zeros.data(), static_cast<size_t>(held));
    }
    const std::string disk = t.isDrive ? (t.driveNumber >= 0 ? platform::DriveDiskIdentity(static_cast<uint8_t>(t.driveNumber))
                                                             : std::string())
                                       : platform::FileDiskIdentity(t.file);
    f.disk = disk.empty() ? 0 : Hash(reinterpret_cast<const uint8_t*>(disk.data()), disk.size());
    return f;
}

// Whether a journal is the target's: a journal of the older version is taken by the target's
// identity alone, as it was made; one with a fingerprint must name the disk the host names and
// sector 0 as it is now (as it was before or after the last journaled write of it), and, when
// sector 0 is blank, the size too.
bool Matches(const Loaded& j, const Fingerprint& now, bool blank)
{
    if (!j.fingerprinted) return true;
    const Fingerprint& f = j.fingerprint;
    if (f.disk != now.disk) return false;
    // 0: sector 0 could not be read when the journal was made, or cannot be now; it proves
    // nothing either way.
    const bool unknown = f.sector0After == 0 || now.sector0After == 0;
    if (!unknown && now.sector0After != f.sector0Before && now.sector0After != f.sector0After) return false;
    return (!blank && !unknown) || f.size == now.size;
}

// The target's journal among those under its identity (the first whose fingerprint matches),
// opened and read; out.file empty when none matches. otherDisks counts the others.
DosError Choose(Target& t, const platform::FileIdentity& id, bool withPaths, Loaded& out, platform::StateFile& file,
                int64_t& size, int64_t& end, std::string& dir)
{
    out = Loaded{};
    file = platform::NO_STATE_FILE;
    if (DosError e = platform::StateDirectory(dir); e != DosError::None) return e;
    std::vector<std::string> names;
    const DosError found = platform::FindStateFiles(dir, Prefix(id), names);
    if (found != DosError::None && found != DosError::FileNotFound) return found;
    bool blank = false;
    const Fingerprint now = TargetFingerprint(t, &blank);
    size_t others = 0;
    for (const std::string& name : names) {
        Loaded candidate;
        candidate.file = dir + "/" + name;
        if (DosError e = OpenAndRead(false, withPaths, candidate, file, size, end); e != DosError::None) return e;
        if (Matches(candidate, now, blank)) {
            out = std::move(candidate);
            break;
        }
        (void)platform::CloseStateFile(file);
        file = platform::NO_STATE_FILE;
        ++others;
    }
    out.otherDisks = others;
    return DosError::None;
}

// A name for a new journal of the target that no journal under its identity has yet.
std::string NewName(const Target& t, const platform::FileIdentity& id, const std::string& dir)
{
    std::vector<std::string> names;
    (void)platform::FindStateFiles(dir, Prefix(id), names);
    const std::string base = Prefix(id) + ReadablePart(t.path);
    std::string name = base;
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) name = base + "~" + std::to_string(n);
    return name;
}

// The open target's journal, loaded once (and again when the target is another file now).
DosError Open(Target& t, bool create)
{
    State& state = t.journal;
    platform::FileIdentity id;
    if (DosError e = TargetIdentity(t, id); e != DosError::None) return e;
    if (state.loaded && state.identity == id && (state.file != platform::NO_STATE_FILE || !create)) return DosError::None;
    CloseFile(state);
    state.loaded = false;
    std::string dir;
    Loaded loaded;
    platform::StateFile file = platform::NO_STATE_FILE;
    int64_t size = 0, end = 0;
    if (DosError e = Choose(t, id, false, loaded, file, size, end, dir); e != DosError::None) return e;
    if (loaded.file.empty()) {
        const size_t others = loaded.otherDisks;
        if (!create) {
            state.journal = Loaded{};
            state.journal.otherDisks = others;
            state.identity = id;
            state.end = state.fileSize = 0;
            state.lastStep = 0;
            state.loaded = true;
            return DosError::None;
        }
        loaded = Loaded{};
        loaded.file = dir + "/" + NewName(t, id, dir);
        if (DosError e = OpenAndRead(true, false, loaded, file, size, end); e != DosError::None) return e;
        loaded.otherDisks = others;
    }
    state.file = file;
    state.identity = id;
    state.journal = std::move(loaded);
    state.end = end;
    state.fileSize = size;
    state.lastStep = 0;
    for (const Entry& entry : state.journal.entries) state.lastStep = std::max({state.lastStep, entry.step, entry.undoes});
    state.lastAppend = -1;
    state.loaded = true;
    return DosError::None;
}

// Bytes of the old file copied to the new one, from an offset on.
DosError CopyBytes(platform::StateFile from, int64_t at, int64_t count, platform::StateFile to, int64_t toAt)
{
    std::vector<uint8_t> buffer(READ_WINDOW);
    while (count > 0) {
        const auto n = static_cast<uint32_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        uint32_t got = 0;
        if (DosError e = platform::ReadStateFile(from, at, buffer.data(), n, got); e != DosError::None) return e;
        if (got != n) return CUT_SHORT;
        if (DosError e = platform::WriteStateFile(to, toAt, buffer.data(), n); e != DosError::None) return e;
        at += n;
        toAt += n;
        count -= n;
    }
    return DosError::None;
}

// Room for an entry of `incoming` bytes within the bound: the oldest steps go (whole steps, never
// the one being written) until the journal holds at most three quarters of the bound, so that
// the copy is not made again at every write. The new journal is complete and flushed before it
// takes the old one's name.
DosError MakeRoom(State& state, int64_t incoming)
{
    const int64_t bound = MaxBytes();
    if (state.end + incoming <= bound) return DosError::None;
    const int64_t goal = bound - bound / 4 - incoming;
    const std::vector<Entry>& entries = state.journal.entries;
    size_t keep = 0;
    const int64_t header = state.journal.headerSize;
    while (keep < entries.size() && state.end - entries[keep].offset + header > goal) {
        const uint64_t step = entries[keep].step;
        if (state.groupOpen && step == state.groupStep) break;
        while (keep < entries.size() && entries[keep].step == step) ++keep;
    }
    if (keep == 0) return DosError::None;   // only the step being written: it stays whole
    const int64_t from = keep < entries.size() ? entries[keep].offset : state.end;
    // The copy's name does not begin with a target's identity: left behind by a crash, it is
    // never taken for a journal.
    const size_t slash = state.journal.file.find_last_of('/');
    const std::string fresh = state.journal.file.substr(0, slash + 1) + "new-" + state.journal.file.substr(slash + 1);
    (void)platform::RemoveStateFile(fresh);
    platform::StateFile file = platform::NO_STATE_FILE;
    if (DosError e = platform::OpenStateFile(fresh, true, file); e != DosError::None) return e;
    // Locked before it takes the journal's name: another program waits until it is complete.
    DosError e = platform::LockStateFile(file, true);
    // The copy keeps the header as it is (an older version's too: its entries are that version's).
    std::vector<uint8_t> head(static_cast<size_t>(header));
    uint32_t got = 0;
    if (e == DosError::None) e = platform::ReadStateFile(state.file, 0, head.data(), static_cast<uint32_t>(header), got);
    if (e == DosError::None && got != static_cast<uint32_t>(header)) e = CUT_SHORT;
    if (e == DosError::None) e = platform::WriteStateFile(file, 0, head.data(), static_cast<uint32_t>(header));
    if (e == DosError::None) e = CopyBytes(state.file, from, state.end - from, file, header);
    if (e == DosError::None) e = platform::CommitStateFile(file);
    if (e == DosError::None) e = platform::ReplaceStateFile(fresh, state.journal.file);
    if (e != DosError::None) {
        (void)platform::CloseStateFile(file);
        (void)platform::RemoveStateFile(fresh);
        return e;
    }
    CloseFile(state);
    state.file = file;                  // the new journal, locked already
    std::vector<Entry> kept(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
    for (Entry& k : kept) k.offset -= from - header;
    state.journal.entries = std::move(kept);
    state.end = header + (state.end - from);
    state.fileSize = state.end;
    state.lastAppend = -1;
    return DosError::None;
}

std::vector<uint8_t> EntryRecord(const Target& t, uint64_t step, uint64_t undoes, WriteKind kind, shell::SectorNumber sector,
                                 const uint8_t* previous, const uint8_t* next, uint16_t count, int64_t time)
{
    const std::string path = t.path.substr(0, PATH_MAX_BYTES);
    const auto length = static_cast<uint64_t>(ENTRY_FIXED + count + static_cast<int64_t>(path.size()));
    std::vector<uint8_t> r;
    r.reserve(length);
    Put(r, length, 4);
    Put(r, ENTRY_MAGIC, 4);
    Put(r, step, 8);
    Put(r, undoes, 8);
    Put(r, static_cast<uint64_t>(time), 8);
    Put(r, t.journal.identity.device, 8);
    Put(r, t.journal.identity.inode, 8);
    Put(r, static_cast<uint64_t>(sector), 8);
    Put(r, Hash(next, count), 8);
    Put(r, static_cast<uint64_t>(kind), 2);
    Put(r, count, 2);
    Put(r, path.size(), 2);
    Put(r, 0, 2);
    r.insert(r.end(), previous, previous + count);
    r.insert(r.end(), path.begin(), path.end());
    Put(r, Hash(r.data(), r.size()), 8);
    return r;
}

// While one lives, the journal file is this program's alone: every append, withdrawal and
// compaction runs under it, so that two programs on one target never write over each other.
class JournalLock {
public:
    explicit JournalLock(State& state) : state_(state) { error_ = platform::LockStateFile(state.file, true); }
    // The file compaction put in the old one's place is locked too.
    ~JournalLock()
    {
        if (error_ == DosError::None && state_.file != platform::NO_STATE_FILE)
            (void)platform::LockStateFile(state_.file, false);
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    DosError Error() const { return error_; }

private:
    State& state_;
    DosError error_;
};

// Under the lock: the journal as the file holds it now. Another program may have appended to it
// (its entries are read in, and the steps go on after theirs), compacted it (the new file is
// taken up), or the file may have been removed (a new one is started, and the run is told).
DosError Refresh(Target& t)
{
    State& state = t.journal;
    bool gone = false;
    if (DosError e = platform::StateFileGone(state.file, gone); e != DosError::None) return e;
    if (gone) {
        CloseFile(state);
        state.loaded = false;
        std::string dir, name;
        platform::FileIdentity id;
        if (DosError e = TargetIdentity(t, id); e != DosError::None) return e;
        const DosError found = Find(id, dir, name);
        if (found == DosError::FileNotFound) state.restarted = true;
        else if (found != DosError::None) return found;
        return DosError::None;   // opened again by the caller
    }
    int64_t size = 0;
    if (DosError e = platform::StateFileSize(state.file, size); e != DosError::None) return e;
    if (size == state.fileSize) return DosError::None;
    Loaded loaded;
    loaded.file = state.journal.file;
    int64_t end = 0;
    if (DosError e = ReadEntries(state.file, size, false, loaded, end); e != DosError::None) return e;
    state.journal = std::move(loaded);
    state.end = end;
    state.fileSize = size;
    for (const Entry& entry : state.journal.entries) state.lastStep = std::max({state.lastStep, entry.step, entry.undoes});
    state.lastAppend = -1;
    return DosError::None;
}

// The journal open and locked, as the file holds it now.
DosError OpenLocked(Target& t, std::unique_ptr<JournalLock>& lock)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (DosError e = Open(t, true); e != DosError::None) return e;
        lock = std::make_unique<JournalLock>(t.journal);
        if (DosError e = lock->Error(); e != DosError::None) return e;
        if (DosError e = Refresh(t); e != DosError::None) return e;
        if (t.journal.file != platform::NO_STATE_FILE) return DosError::None;
        lock.reset();
    }
    return static_cast<DosError>(5);   // replaced again and again: "Access denied"
}

// Appends one entry and flushes it: its sector may be written only after this succeeded.
DosError Append(Target& t, shell::SectorNumber sector, const uint8_t* previous, const uint8_t* next, uint16_t count)
{
    State& state = t.journal;
    std::unique_ptr<JournalLock> lock;
    if (DosError e = OpenLocked(t, lock); e != DosError::None) return e;
    if (state.fileSize > state.end) {   // a torn tail cut off before anything follows it
        if (DosError e = platform::TruncateStateFile(state.file, state.end); e != DosError::None) return e;
        state.fileSize = state.end;
    }
    if (state.end == 0) {
        Fingerprint f = TargetFingerprint(t);
        const std::vector<uint8_t> header = Header(state.identity, f);
        if (DosError e = platform::WriteStateFile(state.file, 0, header.data(), static_cast<uint32_t>(header.size()));
            e != DosError::None) {
            state.fileSize = HEADER_SIZE;   // whatever reached the file is cut off next time
            return e;
        }
        state.end = state.fileSize = HEADER_SIZE;
        state.journal.headerSize = HEADER_SIZE;
        state.journal.fingerprinted = true;
        state.journal.fingerprint = f;
    }
    // A write of sector 0 changes the fingerprint: the header names sector 0 before and after
    // it, flushed with the entry, so that a crash on either side of the write still finds it.
    if (sector == 0 && state.journal.fingerprinted) {
        Fingerprint& f = state.journal.fingerprint;
        f.sector0Before = Hash(previous, count);
        f.sector0After = Hash(next, count);
        std::vector<uint8_t> both;
        Put(both, f.sector0Before, 8);
        Put(both, f.sector0After, 8);
        if (DosError e = platform::WriteStateFile(state.file, 40, both.data(), 16); e != DosError::None) return e;
    }
    uint64_t step = 0;
    if (state.groupOpen) {
        if (state.groupStep == 0) state.groupStep = ++state.lastStep;
        step = state.groupStep;
    } else {
        step = ++state.lastStep;
    }
    const WriteKind kind = state.groupOpen ? state.groupKind : WriteKind::Write;
    const uint64_t undoes = state.groupOpen ? state.groupUndoes : 0;
    const int64_t time = platform::ClockSeconds();
    const std::vector<uint8_t> record = EntryRecord(t, step, undoes, kind, sector, previous, next, count, time);
    if (DosError e = MakeRoom(state, static_cast<int64_t>(record.size())); e != DosError::None) return e;
    DosError e = platform::WriteStateFile(state.file, state.end, record.data(), static_cast<uint32_t>(record.size()));
    if (e == DosError::None) e = platform::CommitStateFile(state.file);
    if (e != DosError::None) {
        state.fileSize = state.end + static_cast<int64_t>(record.size());   // cut off at the next append
        if (platform::TruncateStateFile(state.file, state.end) == DosError::None) state.fileSize = state.end;
        return e;
    }
    // What this run keeps of the entry is what a later run reads back from the record.
    Entry entry;
    if (ParseEntry(record.data(), static_cast<int64_t>(record.size()), false, entry) > 0) {
        entry.offset = state.end;
        state.journal.entries.push_back(entry);
    }
    state.lastAppend = state.end;
    state.end += static_cast<int64_t>(record.size());
    state.fileSize = state.end;
    return DosError::None;
}

}  // namespace

uint64_t Hash(const uint8_t* bytes, size_t count, uint64_t seed)
{
    uint64_t h = seed;
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

DosError TargetIdentity(const Target& t, platform::FileIdentity& identity)
{
    if (t.isDrive) {
        if (t.driveNumber < 0) return DosError::InvalidDrive;
        return platform::DriveIdentity(static_cast<uint8_t>(t.driveNumber), identity);
    }
    return platform::HandleIdentity(t.file, identity);
}

DosError LoadFor(Target& t, bool withPaths, Loaded& out)
{
    platform::FileIdentity id;
    if (DosError e = TargetIdentity(t, id); e != DosError::None) return e;
    platform::StateFile file = platform::NO_STATE_FILE;
    int64_t size = 0, end = 0;
    std::string dir;
    const DosError e = Choose(t, id, withPaths, out, file, size, end, dir);
    if (file != platform::NO_STATE_FILE) (void)platform::CloseStateFile(file);
    return e;
}

DosError Current(Target& t, const Loaded*& out)
{
    out = nullptr;
    if (DosError e = Open(t, false); e != DosError::None) return e;
    out = &t.journal.journal;
    return DosError::None;
}

DosError EntryBytes(const Target& t, const Entry& e, shell::SectorBuffer& bytes)
{
    bytes.fill(0);
    if (t.journal.file == platform::NO_STATE_FILE) return DosError::InvalidHandle;
    uint32_t got = 0;
    if (DosError r = platform::ReadStateFile(t.journal.file, e.offset + 72, bytes.data(), e.count, got);
        r != DosError::None)
        return r;
    return got == e.count ? DosError::None : CUT_SHORT;
}

int64_t SizeBound(const std::string& text)
{
    if (text.empty()) return DEFAULT_MAX_BYTES;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return DEFAULT_MAX_BYTES;
    const std::string unit = text.substr(digits);
    int shift = 0;
    if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M" || unit == "m") shift = 20;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (!unit.empty()) return DEFAULT_MAX_BYTES;
    // A bound larger than any journal can grow is the largest one: it never wraps round to a
    // small one.
    const int64_t limit = MAX_MAX_BYTES >> shift;
    int64_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = text[i] - '0';
        if (n > (limit - digit) / 10) return MAX_MAX_BYTES;   // checked before it could overflow
        n = n * 10 + digit;
    }
    return std::max(n << shift, MIN_MAX_BYTES);
}

const char* KindName(WriteKind kind)
{
    switch (kind) {
    case WriteKind::Write: return "write";
    case WriteKind::Replace: return "replace";
    case WriteKind::Global: return "global";
    case WriteKind::Undo: return "undo";
    }
    return "?";
}

// Takes back the newest entry of this run: the write it was made for did not happen. An entry
// another program has appended after since stays (its sector holds what it held before, so an
// undo of it changes nothing).
DosError Withdraw(Target& t)
{
    State& state = t.journal;
    if (state.lastAppend < 0 || state.file == platform::NO_STATE_FILE) return DosError::None;
    const JournalLock lock(state);
    if (DosError e = lock.Error(); e != DosError::None) return e;
    int64_t size = 0;
    if (DosError e = platform::StateFileSize(state.file, size); e != DosError::None) return e;
    if (size != state.end) {
        state.lastAppend = -1;
        return DosError::None;
    }
    if (DosError e = platform::TruncateStateFile(state.file, state.lastAppend); e != DosError::None) return e;
    const DosError flushed = platform::CommitStateFile(state.file);
    if (!state.journal.entries.empty()) state.journal.entries.pop_back();
    state.end = state.fileSize = state.lastAppend;
    state.lastAppend = -1;
    return flushed;
}

DosError BeforeWrite(Target& t, shell::SectorNumber sector, const uint8_t* previous, const uint8_t* next, uint16_t count)
{
    if (!JournalEnabled()) return DosError::None;
    return Append(t, sector, previous, next, count);
}

}  // namespace journal

bool JournalEnabled() { return platform::GetEnvironment("QUIBEX_JOURNAL") != "0"; }

void BeginWriteGroup(Target& t, WriteKind kind, uint64_t undoes)
{
    t.journal.groupOpen = true;
    t.journal.groupKind = kind;
    t.journal.groupUndoes = undoes;
    t.journal.groupStep = 0;
}

void EndWriteGroup(Target& t)
{
    t.journal.groupOpen = false;
    t.journal.groupStep = 0;
    t.journal.groupUndoes = 0;
}

void CloseJournal(Target& t)
{
    journal::CloseFile(t.journal);
    t.journal = journal::State{};
}

}  // namespace sector
