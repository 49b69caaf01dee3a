// The storage layer: the open target (a file, a device or a drive) and its write journal, as one
// handle passed to every call. Reads, whole-sector writes, the journal's append, withdraw and
// undo; every result is a value (a DOS error code or a small record), and nothing here draws,
// asks or tells: the commands above ask the questions and show the messages.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"

namespace sector {

enum class WriteKind : uint8_t { Write = 1, Replace = 2, Global = 3, Undo = 4 };

namespace journal {

// One entry of a journal file as read back (the record itself is described in journal.h).
struct Entry {
    int64_t offset = 0;                 // where it starts in the file
    uint64_t step = 0, undoes = 0;
    int64_t time = 0;
    platform::FileIdentity identity;
    shell::SectorNumber sector = 0;
    uint64_t writtenHash = 0;
    WriteKind kind = WriteKind::Write;
    uint16_t count = 0;
    std::string path;                   // only when loaded for the listing
};

// Whose disk a journal is: the target's size, its sector 0 as the journal last saw it (before
// and after the write of it that was last journaled: a crash between the two leaves either),
// and the disk's name from the host. Kept in the header of journals of this version.
struct Fingerprint {
    int64_t size = 0;
    uint64_t sector0Before = 0, sector0After = 0;
    uint64_t disk = 0;
};

struct Loaded {
    std::string file;                   // the journal's host path; empty: the target has none
    int64_t headerSize = 0;             // where the entries begin (0: no header yet)
    bool fingerprinted = false;         // the header holds a fingerprint (an older one has none)
    Fingerprint fingerprint;
    size_t otherDisks = 0;              // journals of other disks under the target's identity passed over
    std::vector<Entry> entries;
    bool tornTail = false;              // bytes after the last whole entry were ignored
    size_t skipped = 0;                 // whole entries that cannot be right: never followed
};

// What a run keeps of its target's journal: the file open while the target is, where its last
// whole entry ends, the step being written.
struct State {
    bool loaded = false;
    platform::FileIdentity identity;
    Loaded journal;
    platform::StateFile file = platform::NO_STATE_FILE;
    int64_t end = 0;                    // the end of the last whole entry (0: no header yet)
    int64_t fileSize = 0;
    uint64_t lastStep = 0;
    int64_t lastAppend = -1;            // where the newest entry of this run begins
    bool groupOpen = false;
    WriteKind groupKind = WriteKind::Write;
    uint64_t groupUndoes = 0;
    uint64_t groupStep = 0;             // 0 until the group's first write
    bool restarted = false;             // the file was removed meanwhile: a new one was started
};

}  // namespace journal

// ---- The open target

struct Target {
    std::string path;                   // the name as given (a host path in UTF-8): the one opened
    bool isDrive = false;               // a whole drive, by absolute sector numbers
    int16_t driveNumber = -1;           // 0 for A: .. 25 for Z:; -1 no usable drive
    platform::FileHandle file = platform::NO_HANDLE;
    bool readOnly = false;              // opened for reading only: every write is refused
    int64_t size = 0;                   // file target: its size in bytes
    bool lastSectorFull = false;        // file target: size a multiple of 512
    shell::SectorNumber lastSector = 0; // -1 for an empty file
    bool othersTold = false;            // the user knows that another run has it open too
    bool sector0Known = false;          // sector 0 read whole: its hash, for the fingerprint
    uint64_t sector0Hash = 0;
    journal::State journal;
};

// The target the editor has open.
extern Target target;

// Every run keeps a mark on the target it has open (a shared lock far past its end, which no
// write of the target touches), so that another run on the same target can be told of it.
void MarkInUse(const Target& t);
bool InUseElsewhere(const Target& t);

// The target and its journal at their start values (the journal closed), for a fresh run.
void ResetTarget(Target& t);

// Count 512-byte logical sectors of a drive (0 = A:), in the form the reported DOS version takes:
// below DOS 4 the low 16 bits of the sector number, from DOS 4 on a packet. 0 or a DOS error;
// a buffer shorter than count x 512 bytes is refused (87) and nothing is transferred.
uint16_t AbsoluteDiskIo(std::span<uint8_t> buffer, uint8_t drive, uint16_t count, shell::SectorNumber sector,
                        bool write);

// The target's last sector: of a file from its size; of a drive from the boot sector given
// (sector 0 as read), corrected by the device's size.
platform::DosError ComputeLastSector(Target& t, const shell::SectorBuffer& bootSector);

// One sector read into bytes (zero beyond what it holds). A file that has become shorter since
// it was opened ends in the sector read: the target's size and last sector follow it.
struct ReadResult {
    int code = 0;                       // 0, or the DOS error (the sector unreadable: a drive's, or a
                                        // file's whose hardware error was answered Fail)
    int16_t bytes = 0;                  // the bytes the sector holds (0 past the end of a file)
    bool fileError = false;             // code is a failed file operation, not a sector's error
};
ReadResult ReadSector(Target& t, shell::SectorNumber n, shell::SectorBuffer& bytes);

// The offset of the target's last byte, as far as a sector of it reaches.
shell::ByteOffset LastOffset(const Target& t);

// ---- Whole sectors in blocks: the search, the range save and the printout read many sectors
// at once. These reads ask nothing and never pause: a hardware error fails them (the critical-
// error box is not shown), and the caller decides what a failure shows, usually by reading the
// failing sectors the ordinary way (view::ReadCurrentSector), which asks.

// The last sector that a read fills completely: every sector of a drive, a file's last sector
// only when it is a full one. -1 when there is none.
shell::SectorNumber LastWholeSector(const Target& t);

// Room for whole sectors from a page boundary on: copies from the page cache run fastest into it.
class SectorBlock {
public:
    explicit SectorBlock(int32_t sectors);
    uint8_t* Bytes() { return bytes_; }
    uint8_t* SectorBytes(int32_t i) { return bytes_ + static_cast<size_t>(i) * shell::SECTOR_SIZE; }
    int32_t Capacity() const { return capacity_; }

private:
    std::vector<uint8_t> storage_;
    uint8_t* bytes_ = nullptr;
    int32_t capacity_ = 0;
};

// What a read of whole sectors did: `sectors` were read whole, from the first on; `error` is
// what stopped it before all it was asked for (None when the target ended, or when the file
// ended earlier than it did when opened; InvalidFunction when the target is read one sector at
// a time only: a drive addressed by 16-bit sector numbers).
struct WholeSectors {
    platform::DosError error = platform::DosError::None;
    int32_t sectors = 0;
};

// Reads up to count whole sectors from first into `into` (room for count x 512 bytes), never
// past LastWholeSector.
WholeSectors ReadWholeSectors(const Target& t, shell::SectorNumber first, int32_t count, uint8_t* into);

// The same, but a sector that cannot be read does not stop it: after a failed block each sector is
// read on its own, a failing one is left as 512 zero bytes and its number added to `failed` (in
// order). `sectors` counts every sector done, read or failed; `error` is the first failure's.
WholeSectors ReadWholeSectorsPastFailures(const Target& t, shell::SectorNumber first, int32_t count, uint8_t* into,
                                          std::vector<shell::SectorNumber>& failed);

// A file's whole sectors seen in place (platform.h, ViewFile) instead of read: `bytes` points at
// them in the view. None with bytes null: the host does not map this file, read it instead.
WholeSectors ViewWholeSectors(const Target& t, shell::SectorNumber first, int32_t count, platform::FileView& view,
                              const uint8_t*& bytes);

// The editor's sector buffer as view::ReadCurrentSector leaves it after reading a whole sector
// of these bytes.
void TakeWholeSector(const uint8_t* bytes);

// ---- Whole-sector writes. A sector is written whole or not at all: what it held is read
// first and goes into the journal, on stable storage, before the sector is written; a write cut
// short puts it back before the failure is reported.

enum class WriteStatus : uint8_t {
    Written,
    Empty,                              // an empty file has no sector to write
    ReadOnly,                           // refused at once: the target is open for reading only
    Unreadable,                         // what the sector holds cannot be read: not journaled
    JournalRefused,                     // the journal cannot take it (journalError says why)
    Failed,                             // the host refused the write (code)
    NotOnDisk,                          // an ignored hardware error: the sector may not hold it
};

// What a failed write left behind it. A sector the write may have stored part of is put back as
// it was and read back: only a sector verified as it was lets its journal entry go. One that
// could not be put back keeps its entry, so that an undo can still restore it.
enum class PutBack : uint8_t {
    NotNeeded,                          // nothing reached the sector
    Verified,                           // put back and read back as it was; the entry withdrawn
    Failed,                             // not as it was: the entry stays in the journal
};

struct WriteOutcome {
    WriteStatus status = WriteStatus::Written;
    int code = 0;                       // the DOS error of the failed operation
    bool fileError = false;             // a file operation failed outside the write itself
    platform::DosError journalError = platform::DosError::None;
    PutBack putBack = PutBack::NotNeeded;
    platform::DosError withdrawError = platform::DosError::None;   // the entry could not be withdrawn
    bool journaled = false;             // the sector's old contents are in the journal
    bool journalRestarted = false;      // the journal file was removed meanwhile: a new one holds it
};

struct WriteOptions {
    bool unjournaled = false;           // this one write without its journal entry (asked)
};

// bytes: the sector's new contents (a file's last sector may be shorter than 512).
WriteOutcome WriteSector(Target& t, shell::SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options = {});
// ---- The sectors that could not be read: each sector whose last read in this run failed
// (paging, seeking, a search, a range save, a printout), until a read of it succeeds or another
// target is opened.
void NoteUnreadable(shell::SectorNumber s);
void NoteReadable(shell::SectorNumber first, int64_t count);
bool IsUnreadable(shell::SectorNumber s);
const std::set<shell::SectorNumber>& UnreadableSectors();
void ForgetUnreadable();

// ---- The write journal: before a sector of the target is overwritten, what it held goes into
// the target's journal (and onto stable storage), so that an undo can put it back, also in a
// later run. QUIBEX_JOURNAL=0 turns it off; QUIBEX_JOURNAL_MAX bounds its size.

bool JournalEnabled();                  // QUIBEX_JOURNAL is not 0

// The writes between these two are one step for an undo (a global replacement, an undo);
// undoes names the step an undo takes back. A write outside a group is a step of its own.
void BeginWriteGroup(Target& t, WriteKind kind, uint64_t undoes = 0);
void EndWriteGroup(Target& t);

// The journal of the target closed with it (a new target, the end of the program).
void CloseJournal(Target& t);

// One step of the journal: one write or a group of them; per sector its first entry (what the
// sector held before the step) and its last (what the step left in it).
struct StepSector {
    size_t first = 0, last = 0;
};
struct Step {
    uint64_t id = 0, undoes = 0;
    WriteKind kind = WriteKind::Write;
    int64_t time = 0;
    bool inEffect = true;
    std::map<shell::SectorNumber, StepSector> sectors;
};

// The target's journal as this run knows it (loaded at its first use) and its steps, in the
// order they were written, with whether each is still in effect.
struct History {
    const journal::Loaded* journal = nullptr;
    std::vector<Step> steps;
};
platform::DosError ReadHistory(Target& t, History& out);

// The sectors of the step that no longer hold what it wrote (another program changed them, or a
// later step did); -1 when one could not be read.
int64_t ChangedSince(Target& t, const History& h, const Step& s);

// Every sector of the step back as it was before it, as one undo step of the journal.
struct UndoOutcome {
    size_t restored = 0;                // sectors written back
    size_t pastEnd = 0;                 // sectors now past the end of the target: not written
    platform::DosError journalError = platform::DosError::None;   // the journal could not be read
    bool stopped = false;               // a write failed: last says how, stoppedAt where
    WriteOutcome last;
    shell::SectorNumber stoppedAt = 0;
};
UndoOutcome UndoStep(Target& t, const History& h, const Step& s);

namespace journal {

// FNV-1a, 64 bits: the hash of the bytes a write put into a sector, and the entries' checksum.
uint64_t Hash(const uint8_t* bytes, size_t count, uint64_t seed = 14695981039346656037ull);

// The identity of the open target.
platform::DosError TargetIdentity(const Target& t, platform::FileIdentity& identity);

// The journal of the open target: the one under its identity whose fingerprint is the target's
// (otherDisks counts those of other disks: never listed, offered or applied).
platform::DosError LoadFor(Target& t, bool withPaths, Loaded& out);

const char* KindName(WriteKind kind);

// The journal's size bound as QUIBEX_JOURNAL_MAX gives it: bytes, or K, M or G of them; at
// least 4 KiB; empty or malformed the default 64 MiB; larger than 2^62 bytes 2^62 bytes.
int64_t SizeBound(const std::string& text);

}  // namespace journal

}  // namespace sector
