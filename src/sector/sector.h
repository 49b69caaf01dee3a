// Sector access: absolute sectors of drives, reading and writing the current sector of the
// target, the navigation moves and the sector status line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"

namespace sector {

// Count 512-byte logical sectors of a drive (0 = A:), in the form the reported DOS version takes:
// below DOS 4 the low 16 bits of the sector number, from DOS 4 on a packet. 0 or a DOS error;
// a buffer shorter than count x 512 bytes is refused (87) and nothing is transferred.
uint16_t AbsoluteDiskIo(std::span<uint8_t> buffer, uint8_t drive, uint16_t count, shell::SectorNumber sector,
                        bool write);

void ComputeLastSector();
void ReadCurrentSector();
void GoFirstSector();
void GoLastSector();
void GoNextSector();
void GoPreviousSector();
void DrawSectorStatus();

// The widths that grow with the target. Every figure keeps its usual width while the target's
// numbers fit it and takes just the digits its largest value needs beyond that.
//   the two numbers of the sector status: 8, or the digits of lastSector;
//   the status's column: 27, further left when the two wider numbers would reach "Mode:";
//   the offset of the target's last byte, as far as a sector of it reaches ((lastSector + 1)
//   x 512 - 1): the largest offset that can be shown, sought or edited.
int SectorFigureWidth();
int SectorStatusColumn();
shell::ByteOffset LastOffset();

// Writes the buffer back to sector currentSector after the write question (when writes are
// confirmed). True, with sectorWritten set, only when the sector was written; a refused or
// failed write leaves the target as it was and the buffer as it is.
bool WriteCurrentSector();

// ---- Whole sectors in blocks: the search, the range save and the printout read many sectors
// at once. These reads ask nothing and never pause: a hardware error fails them (the critical-
// error box is not shown), and the caller decides what a failure shows, usually by reading the
// failing sectors the ordinary way (ReadCurrentSector), which asks.

// The last sector that a read fills completely: every sector of a drive, a file's last sector
// only when it is a full one. -1 when there is none.
shell::SectorNumber LastWholeSector();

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
WholeSectors ReadWholeSectors(shell::SectorNumber first, int32_t count, uint8_t* into);

// The same, but a sector that cannot be read does not stop it: after a failed block each sector is
// read on its own, a failing one is left as 512 zero bytes and its number added to `failed` (in
// order). `sectors` counts every sector done, read or failed; `error` is the first failure's.
WholeSectors ReadWholeSectorsPastFailures(shell::SectorNumber first, int32_t count, uint8_t* into,
                                          std::vector<shell::SectorNumber>& failed);

// A file's whole sectors seen in place (platform.h, ViewFile) instead of read: `bytes` points at
// them in the view. None with bytes null: the host does not map this file, read it instead.
WholeSectors ViewWholeSectors(shell::SectorNumber first, int32_t count, platform::FileView& view,
                              const uint8_t*& bytes);

// The sector buffer as ReadCurrentSector leaves it after reading a whole sector of these bytes.
void TakeWholeSector(const uint8_t* bytes);

// ---- The write journal: before a sector of the target is overwritten, what it held goes into
// the target's journal (and onto stable storage), so that Ctrl-U can put it back, also in a later
// run. QUIBEX_JOURNAL=0 turns it off; QUIBEX_JOURNAL_MAX bounds its size.

enum class WriteKind : uint8_t { Write = 1, Replace = 2, Global = 3, Undo = 4 };

// The writes between these two are one step for Ctrl-U (a global replacement, an undo); undoes
// names the step an undo takes back. A write outside a group is a step of its own, a Write.
void BeginWriteGroup(WriteKind kind, uint64_t undoes = 0);
void EndWriteGroup();

bool JournalEnabled();                  // QUIBEX_JOURNAL is not 0
// Ctrl-U: the question naming the newest step still in effect, then its sectors put back as they
// were before it. Ctrl-U again at once walks further back; after any other key the walk starts
// again at the newest step, which may be an undo.
void UndoCommand();
void EndUndoWalk();
// The journal of the target closed with it (a new target, the end of the program).
void CloseJournal();
// --journal TARGET: the journal's entries as plain lines on standard output, then the end of the
// program (exit code 0, also when there is none; 1 when it or the target cannot be read).
[[noreturn]] void ListJournal(const std::string& target);
// The journal's state at its start values, for a fresh run in the same process.
void ResetJournalState();

}  // namespace sector
