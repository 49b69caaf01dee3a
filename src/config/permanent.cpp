// Making the settings permanent: the record written into the program file in place, or, when the
// running program is busy, a complete copy with the new record, flushed, given the file's owner,
// mode and extended attributes (its file capabilities among them) and renamed over it. Nothing is
// written into a file that is no longer the one that was read (the name now shows another file),
// into a file its owner made read-only or the user may not write, and no copy takes the place of
// a file with other names (hard links). Whatever fails, the old file stays whole and the user is
// told why; the copy has one name beside the file, and a copy that an earlier try left behind is
// replaced.
#include <vector>

#include "config/internal.h"
#include "errors/errors.h"

namespace config {

namespace {

using platform::DosError;

constexpr std::string_view NOT_SAVED = "Settings not saved";
constexpr std::string_view THIS_RUN_ONLY = "The new settings apply to this run only.";
constexpr const char* UNCHANGED = "The file is unchanged.";
constexpr std::string_view UNCHANGED_THIS_RUN = "The file is unchanged; the new settings apply to this run only.";
constexpr size_t NAME_ROOM = 72;
constexpr uint32_t COPY_BLOCK = 64 * 1024;
constexpr const char* COPY_SUFFIX = ".new";

std::string Reason(DosError e) { return errors::ErrorText(platform::Code(e)); }

// The step of the copy that failed, for the message.
enum class CopyStep : uint8_t { None, Create, Copy, Mode, Attributes, Replaced, Rename };

struct CopyOutcome {
    CopyStep step = CopyStep::None;
    DosError error = DosError::None;
    std::string attribute;              // the extended attribute the copy could not keep
};

// The program file's name still shows the file that was opened and read.
bool StillTheFileRead()
{
    platform::FileIdentity opened, named;
    return platform::HandleIdentity(programFile.handle, opened) == DosError::None &&
           platform::NameIdentity(programFile.name, named) == DosError::None && opened == named;
}

DosError CopyBytes(platform::FileHandle from, platform::FileHandle to, int64_t size)
{
    int64_t position = 0;
    if (DosError e = platform::SeekFile(from, 0, platform::SeekOrigin::Start, position); e != DosError::None) return e;
    std::vector<uint8_t> block(COPY_BLOCK);
    int64_t copied = 0;
    while (copied < size) {
        const auto want = static_cast<uint32_t>(std::min<int64_t>(COPY_BLOCK, size - copied));
        uint32_t got = 0, put = 0;
        if (DosError e = platform::ReadFile(from, block.data(), want, got); e != DosError::None) return e;
        if (got != want) return DosError::ReadFault;   // the file is shorter than it was
        if (DosError e = platform::WriteFile(to, block.data(), got, put); e != DosError::None) return e;
        if (put != got) return DosError::DiskWriteError;   // a full disk
        copied += got;
    }
    return DosError::None;
}

DosError WriteRecordAt(platform::FileHandle handle, int64_t offset, const ConfigRecord& record)
{
    int64_t position = 0;
    if (DosError e = platform::SeekFile(handle, offset, platform::SeekOrigin::Start, position); e != DosError::None)
        return e;
    uint32_t done = 0;
    if (DosError e = platform::WriteFile(handle, record.data(), static_cast<uint32_t>(record.size()), done);
        e != DosError::None)
        return e;
    return done == record.size() ? DosError::None : DosError::DiskWriteError;
}

// The copy's one name beside the real file (links resolved): NAME.new. A file of that name is a
// copy that an earlier try left behind (the program ended before it could remove it): it goes.
DosError CreateCopy(const std::string& real, std::string& copyName, platform::FileHandle& handle)
{
    copyName = real + COPY_SUFFIX;
    const DosError e = platform::CreateNewFile(copyName, handle);
    if (e != DosError::FileExists) return e;
    if (DosError gone = platform::DeleteFile(copyName); gone != DosError::None) return gone;
    return platform::CreateNewFile(copyName, handle);
}

CopyOutcome ReplaceByCopy(const ConfigRecord& record, const platform::FileMode& mode)
{
    std::string real, copyName;
    if (DosError e = platform::TrueName(programFile.name, real); e != DosError::None) return {CopyStep::Create, e, {}};
    platform::FileHandle copy = platform::NO_HANDLE;
    if (DosError e = CreateCopy(real, copyName, copy); e != DosError::None) return {CopyStep::Create, e, {}};
    CopyOutcome outcome;
    auto fail = [&](CopyStep step, DosError e) {
        outcome.step = step;
        outcome.error = e;
        return false;
    };
    const bool written =
        [&] {
            if (DosError e = CopyBytes(programFile.handle, copy, programFile.size); e != DosError::None)
                return fail(CopyStep::Copy, e);
            if (DosError e = WriteRecordAt(copy, programFile.blockOffset, record); e != DosError::None)
                return fail(CopyStep::Copy, e);
            if (DosError e = platform::CommitFile(copy); e != DosError::None) return fail(CopyStep::Copy, e);
            if (DosError e = platform::SetFileMode(copy, mode); e != DosError::None) return fail(CopyStep::Mode, e);
            if (DosError e = platform::CopyExtendedAttributes(programFile.handle, copy, outcome.attribute);
                e != DosError::None)
                return fail(CopyStep::Attributes, e);
            if (DosError e = platform::CommitFile(copy); e != DosError::None) return fail(CopyStep::Copy, e);
            return true;
        }();
    const DosError closed = platform::CloseFile(copy);
    if (written && closed != DosError::None) fail(CopyStep::Copy, closed);
    // The copy took a while: the file may have been replaced meanwhile.
    if (outcome.step == CopyStep::None && !StillTheFileRead()) fail(CopyStep::Replaced, DosError::None);
    if (outcome.step == CopyStep::None) {
        if (DosError e = platform::RenameFile(copyName, real); e != DosError::None) fail(CopyStep::Rename, e);
    }
    if (outcome.step != CopyStep::None) (void)platform::DeleteFile(copyName);
    return outcome;
}

void TellNotSaved(const std::string& second, const std::string& third, std::string_view last = THIS_RUN_ONLY)
{
    ShowSettingsMessage(NOT_SAVED, {NameToShow(programFile.name, NAME_ROOM), second, third, std::string(last)});
}

// Why the file could not be written in place, for the message when the copy fails too.
std::string WhyNotInPlace()
{
    if (programFile.notWritable == DosError::SharingViolation) return "It is in use and cannot be written in place.";
    if (programFile.notWritable == DosError::AccessDenied) return "You may not write it (Access denied).";
    return "";
}

std::string CopyReason(const CopyOutcome& outcome)
{
    switch (outcome.step) {
        case CopyStep::Create: return "No copy can be made beside it: " + Reason(outcome.error) + ".";
        case CopyStep::Copy: return "Its copy could not be written: " + Reason(outcome.error) + ".";
        case CopyStep::Mode: return "Its copy cannot keep its owner and mode: " + Reason(outcome.error) + ".";
        case CopyStep::Attributes:
            return "Its copy cannot keep its attribute " + NameToShow(outcome.attribute, 24) + ": " +
                   Reason(outcome.error) + ".";
        case CopyStep::Replaced: return "Another file has taken its name meanwhile.";
        case CopyStep::Rename: return "Its copy could not take its place: " + Reason(outcome.error) + ".";
        case CopyStep::None: break;
    }
    return "";
}

// In place. True when that is the end of it: written, or failed and the user told (a write that
// fails after some of its bytes puts the old record back); false when only a copy can still do.
bool WriteInPlace(const ConfigRecord& record, const ConfigRecord& stored, DosError& error)
{
    error = WriteConfigRecord(record);
    if (error == DosError::None) return true;
    if (error == DosError::SharingViolation) return false;   // the copy may still do
    const bool restored = WriteConfigRecord(stored) == DosError::None;
    TellNotSaved("It could not be written: " + Reason(error) + ".",
                 restored ? UNCHANGED : "Its settings record may be damaged.");
    return true;
}

}  // namespace

void MakePermanent(const ConfigRecord& stored, RecordSource source)
{
    const ConfigRecord record = WorkingRecord(stored);
    if (source == RecordSource::NotProgramFile) {
        TellNotSaved("is not a Quibex program file: nothing was written.", "");
        return;
    }
    if (source == RecordSource::Unreadable) {
        TellNotSaved("Its settings record could not be read: nothing was written.", "");
        return;
    }
    // The file may have been changed by someone else meanwhile: never write into it blind. Its
    // name may now show another file (an upgrade installed by a rename): the one that was read is
    // then no longer the program file, and the new one was never read.
    int64_t size = 0;
    if (!StillTheFileRead()) {
        TellNotSaved("is no longer the file that was read (another file has taken its name):",
                     "nothing was written.");
        return;
    }
    if (platform::FileSize(programFile.handle, size) != DosError::None || size != programFile.size ||
        !HasConfigMarker()) {
        TellNotSaved("has changed since it was opened: nothing was written.", "");
        return;
    }
    platform::FileMode mode;
    const DosError modeError = platform::GetFileMode(programFile.name, mode);
    if (modeError == DosError::None && mode.readOnlyVolume) {
        TellNotSaved("It lies on a file system mounted read-only.", UNCHANGED);
        return;
    }
    // Made read-only by its owner: not to be written, by whoever may write it all the same.
    if (modeError == DosError::None && (mode.permissions & 0222) == 0) {
        TellNotSaved("It is read-only: you may not write it.", "", UNCHANGED_THIS_RUN);
        return;
    }
    if (programFile.writable) {
        DosError e = DosError::None;
        if (WriteInPlace(record, stored, e)) return;
        programFile.notWritable = e;
    }
    // A file the user may not write is not replaced either, whatever its directory allows.
    if (programFile.notWritable == DosError::AccessDenied) {
        TellNotSaved(WhyNotInPlace(), "", UNCHANGED_THIS_RUN);
        return;
    }
    if (modeError != DosError::None) {
        TellNotSaved(WhyNotInPlace(), "Its owner and mode cannot be read: " + Reason(modeError) + ".",
                     UNCHANGED_THIS_RUN);
        return;
    }
    if (!mode.regularFile) {
        // A device is never copied: only its own sectors could hold the record.
        TellNotSaved(WhyNotInPlace(), "It is no plain file, so no copy can take its place.", UNCHANGED_THIS_RUN);
        return;
    }
    if (mode.links > 1) {
        TellNotSaved(WhyNotInPlace(), "It has other names (hard links), which a copy would break.",
                     UNCHANGED_THIS_RUN);
        return;
    }
    const CopyOutcome outcome = ReplaceByCopy(record, mode);
    if (outcome.step != CopyStep::None)
        TellNotSaved(WhyNotInPlace(), CopyReason(outcome), UNCHANGED_THIS_RUN);
}

}  // namespace config
