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
    if (e == DosError::None) return Outcome(WriteStatus::Written);
    WriteOutcome o = Outcome(WriteStatus::JournalRefused);
    o.journalError = e;
    return o;
}

WriteOutcome WriteDriveSector(Target& t, SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options)
{
    const auto drive = static_cast<uint8_t>(t.driveNumber);
    // What the sector holds now; a sector that cannot be read has nothing to put back.
    shell::SectorBuffer previous{};
    const bool havePrevious = AbsoluteDiskIo(previous, drive, 1, n, false) == 0;
    if (WriteOutcome j = Journal(t, n, havePrevious ? previous.data() : nullptr, bytes, options);
        j.status != WriteStatus::Written)
        return j;
    shell::SectorBuffer next{};
    std::copy(bytes.begin(), bytes.end(), next.begin());
    const uint16_t code = AbsoluteDiskIo(next, drive, 1, n, true);
    if (code == 0) return Outcome(WriteStatus::Written);
    // The failed write may have stored part of the sector.
    if (havePrevious) (void)AbsoluteDiskIo(previous, drive, 1, n, true);
    (void)journal::Withdraw(t);
    return Outcome(WriteStatus::Failed, code);
}

// The first `count` bytes of the sector back as they were, as far as the host lets them.
void PutBackFileSector(Target& t, int64_t at, const shell::SectorBuffer& previous, uint32_t count)
{
    if (count == 0) return;
    int64_t position = 0;
    uint32_t written = 0;
    if (platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position) != DosError::None) return;
    if (platform::WriteFile(t.file, previous.data(), count, written) == DosError::None)
        (void)platform::CommitFile(t.file);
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
    if (WriteOutcome j = Journal(t, n, held == count ? previous.data() : nullptr, bytes, options);
        j.status != WriteStatus::Written)
        return j;
    if (DosError e = platform::SeekFile(t.file, at, platform::SeekOrigin::Start, position); e != DosError::None)
        return FileFailure(e);
    uint32_t written = 0;
    ignored = platform::IgnoredCriticalErrors();
    const DosError e = platform::WriteFile(t.file, bytes.data(), count, written);
    // A disk that took only part of the sector has not got the sector: the part goes back first.
    if (e != DosError::None || written != count) {
        PutBackFileSector(t, at, previous, std::min(written, held));
        (void)journal::Withdraw(t);
        return FileFailure(e != DosError::None ? e : DosError::DiskWriteError);
    }
    if (DosError c = platform::CommitFile(t.file); c != DosError::None) return FileFailure(c);
    // A write or flush whose hardware error the user ignored reports success, but the sector
    // may not be on the disk: it is put back as it was and the user is told that it was not
    // written, as for a drive.
    if (platform::IgnoredCriticalErrors() != ignored) {
        PutBackFileSector(t, at, previous, held);
        (void)journal::Withdraw(t);
        return Outcome(WriteStatus::NotOnDisk, platform::Code(DosError::DiskWriteError));
    }
    return Outcome(WriteStatus::Written);
}

}  // namespace

WriteOutcome WriteSector(Target& t, SectorNumber n, std::span<const uint8_t> bytes, WriteOptions options)
{
    if (!t.isDrive && t.lastSector < 0) return Outcome(WriteStatus::Empty);
    if (!t.isDrive && t.readOnly) return Outcome(WriteStatus::ReadOnly, platform::Code(DosError::AccessDenied));
    return t.isDrive ? WriteDriveSector(t, n, bytes, options) : WriteFileSector(t, n, bytes, options);
}

}  // namespace sector
