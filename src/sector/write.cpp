// Writing a whole sector to the target. A sector is written whole or not at all: what it held is
// read first, and a write cut short puts that back before the failure is reported. What it held
// goes into the write journal, on stable storage, before the sector is written.
#include <algorithm>

#include "platform/platform.h"
#include "sector/journal.h"
#include "sector/sector.h"

namespace sector {

namespace {

using platform::DosError;
using shell::SectorNumber;

WriteOutcome Outcome(WriteStatus status, int code = 0)
{
    WriteOutcome o;
    o.status = status;
    o.code = code;
    return o;
}

WriteOutcome FileFailure(DosError e)
{
    WriteOutcome o = Outcome(WriteStatus::Failed, platform::Code(e));
    o.fileError = true;
    return o;
}

// The journal's entry for the sector, unless this write goes without one.
WriteOutcome Journal(Target& t, SectorNumber n, const uint8_t* previous, std::span<const uint8_t> bytes,
                     WriteOptions options)
{
    if (options.unjournaled || !JournalEnabled()) return Outcome(WriteStatus::Written);
    if (previous == nullptr) return Outcome(WriteStatus::Unreadable);
    const DosError e = journal::BeforeWrite(t, n, previous, bytes.data(), static_cast<uint16_t>(bytes.size()));
    if (e == DosError::None) {
        WriteOutcome o = Outcome(WriteStatus::Written);
        o.journaled = true;
        o.journalRestarted = t.journal.restarted;
        t.journal.restarted = false;
        return o;
    }
    WriteOutcome o = Outcome(WriteStatus::JournalRefused);
    o.journalError = e;
    return o;
}

// After a failed write: the sector is read back, and put back when it no longer holds what it
// held before; only a sector read back as it was lets the journal's entry go.
template <typename Read, typename Write>
void Restore(Target& t, WriteOutcome& o, const uint8_t* previous, uint32_t count, Read&& read, Write&& write)
{
    shell::SectorBuffer now{};
    bool same = read(now) && std::equal(previous, previous + count, now.begin());
    if (!same) {
        same = write() && read(now) && std::equal(previous, previous + count, now.begin());
        o.putBack = same ? PutBack::Verified : PutBack::Failed;
    }
    if (same && o.journaled) o.withdrawError = journal::Withdraw(t);
    if (o.withdrawError == DosError::None && same) o.journaled = false;
}

WriteOutcome WriteDriveSector(Target& t, SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options)
{
    const auto drive = static_cast<uint8_t>(t.driveNumber);
    // What the sector holds now; a sector that cannot be read has nothing to put back.
    shell::SectorBuffer previous{};
    const bool havePrevious = AbsoluteDiskIo(previous, drive, 1, n, false) == 0;
    WriteOutcome o = Journal(t, n, havePrevious ? previous.data() : nullptr, bytes, options);
    if (o.status != WriteStatus::Written) return o;
    shell::SectorBuffer next{};
    std::copy(bytes.begin(), bytes.end(), next.begin());
    const int code = AbsoluteDiskIo(next, drive, 1, n, true);
    if (code == 0) return o;
    o.status = WriteStatus::Failed;
    o.code = code;
    // The failed write may have stored part of the sector.
    if (havePrevious) {
        Restore(
            t, o, previous.data(), shell::SECTOR_SIZE,
            [&](shell::SectorBuffer& now) { return AbsoluteDiskIo(now, drive, 1, n, false) == 0; },
            [&] { return AbsoluteDiskIo(previous, drive, 1, n, true) == 0; });
    } else if (o.journaled) {
        o.withdrawError = journal::Withdraw(t);
    }
    return o;
}

// The sector's first count bytes of the file, read or written at its place.
bool ReadFileBytes(Target& t, int64_t at, uint8_t* into, uint32_t count)
{
    int64_t position = 0;
    uint32_t done = 0;
    const uint32_t ignored = platform::IgnoredCriticalErrors();
    return platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position) == DosError::None &&
           platform::ReadFile(t.file, into, count, done) == DosError::None && done == count &&
           platform::IgnoredCriticalErrors() == ignored;
}

bool WriteFileBytes(Target& t, int64_t at, const uint8_t* bytes, uint32_t count)
{
    int64_t position = 0;
    uint32_t written = 0;
    const uint32_t ignored = platform::IgnoredCriticalErrors();
    return platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position) == DosError::None &&
           platform::WriteFile(t.file, bytes, count, written) == DosError::None && written == count &&
           platform::CommitFile(t.file) == DosError::None && platform::IgnoredCriticalErrors() == ignored;
}

void RestoreFileSector(Target& t, WriteOutcome& o, int64_t at, const shell::SectorBuffer& previous, uint32_t held)
{
    if (held == 0) {                    // nothing known to put back
        if (o.journaled) o.withdrawError = journal::Withdraw(t);
        return;
    }
    Restore(
        t, o, previous.data(), held, [&](shell::SectorBuffer& now) { return ReadFileBytes(t, at, now.data(), held); },
        [&] { return WriteFileBytes(t, at, previous.data(), held); });
}

WriteOutcome WriteFileSector(Target& t, SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options)
{
    const int64_t at = int64_t{n} * shell::SECTOR_SIZE;
    const auto count = static_cast<uint32_t>(bytes.size());
    int64_t position = 0;
    shell::SectorBuffer previous{};
    uint32_t held = 0;
    if (DosError e = platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position); e != DosError::None)
        return FileFailure(e);
    uint32_t ignored = platform::IgnoredCriticalErrors();
    if (DosError e = platform::ReadFile(t.file, previous.data(), count, held); e != DosError::None) return FileFailure(e);
    // A read whose hardware error was ignored did not get the old contents: there is nothing
    // to put back.
    if (platform::IgnoredCriticalErrors() != ignored) held = 0;
    WriteOutcome o = Journal(t, n, held == count ? previous.data() : nullptr, bytes, options);
    if (o.status != WriteStatus::Written) return o;
    if (DosError e = platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position); e != DosError::None) {
        if (o.journaled) o.withdrawError = journal::Withdraw(t);
        WriteOutcome f = FileFailure(e);
        f.withdrawError = o.withdrawError;
        return f;
    }
    uint32_t written = 0;
    ignored = platform::IgnoredCriticalErrors();
    DosError e = platform::WriteFile(t.file, bytes.data(), count, written);
    if (e == DosError::None && written != count) e = DosError::DiskWriteError;
    if (e == DosError::None) e = platform::CommitFile(t.file);
    if (e != DosError::None) {
        // A disk that took only part of the sector has not got the sector: it goes back first.
        o.status = WriteStatus::Failed;
        o.code = platform::Code(e);
        o.fileError = true;
        RestoreFileSector(t, o, at, previous, held);
        return o;
    }
    // A write or flush whose hardware error the user ignored reports success, but the sector
    // may not be on the disk: it is put back as it was and the user is told that it was not
    // written, as for a drive.
    if (platform::IgnoredCriticalErrors() != ignored) {
        o.status = WriteStatus::NotOnDisk;
        o.code = platform::Code(DosError::DiskWriteError);
        RestoreFileSector(t, o, at, previous, held);
        return o;
    }
    return o;
}

}  // namespace

void MarkInUse(const Target& t)
{
    if (t.isDrive) {
        if (t.driveNumber >= 0) (void)platform::MarkDriveInUse(static_cast<uint8_t>(t.driveNumber));
    } else if (t.file != platform::NO_HANDLE) {
        (void)platform::MarkFileInUse(t.file);
    }
}

bool InUseElsewhere(const Target& t)
{
    if (t.isDrive) return t.driveNumber >= 0 && platform::DriveInUseElsewhere(static_cast<uint8_t>(t.driveNumber));
    return t.file != platform::NO_HANDLE && platform::FileInUseElsewhere(t.file);
}

WriteOutcome WriteSector(Target& t, SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options)
{
    if (!t.isDrive && t.lastSector < 0) return Outcome(WriteStatus::Empty);
    // A target open for reading only is refused before its journal is touched: the journal
    // never holds copies of evidence opened that way.
    if (t.readOnly)
        return Outcome(WriteStatus::ReadOnly, platform::Code(t.isDrive ? DosError::WriteProtected : DosError::AccessDenied));
    const WriteOutcome o = t.isDrive ? WriteDriveSector(t, n, bytes, options) : WriteFileSector(t, n, bytes, options);
    // Sector 0 as it is now, for the journal's fingerprint.
    if (n == 0 && o.status == WriteStatus::Written) {
        t.sector0Known = true;
        t.sector0Hash = journal::Hash(bytes.data(), bytes.size());
    }
    if (n == 0 && o.putBack == PutBack::Failed) t.sector0Known = false;
    return o;
}

}  // namespace sector
