// Making the settings permanent: the record written into the program file in place, or, when the
// file cannot be written in place (the running program is busy, or only its directory may be
// written), a complete copy with the new record, flushed, given the file's owner and mode and
// renamed over it. Whatever fails, the old file stays whole and the user is told why.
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
constexpr int COPY_NAME_TRIES = 100;

std::string Reason(DosError e) { return errors::ErrorText(platform::Code(e)); }

// The step of the copy that failed, for the message.
enum class CopyStep : uint8_t { None, Create, Copy, Mode, Rename };

struct CopyOutcome {
    CopyStep step = CopyStep::None;
    DosError error = DosError::None;
};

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

// A new file beside the real one (links resolved): NAME.new, NAME.new1, ... whichever is free.
DosError CreateCopy(const std::string& real, std::string& copyName, platform::FileHandle& handle)
{
    for (int n = 0; n < COPY_NAME_TRIES; ++n) {
        copyName = real + ".new" + (n == 0 ? std::string() : std::to_string(n));
        const DosError e = platform::CreateNewFile(copyName, handle);
        if (e != DosError::FileExists) return e;
    }
    return DosError::FileExists;
}

CopyOutcome ReplaceByCopy(const ConfigRecord& record, const platform::FileMode& mode)
{
    std::string real, copyName;
    if (DosError e = platform::TrueName(programFile.name, real); e != DosError::None) return {CopyStep::Create, e};
    platform::FileHandle copy = platform::NO_HANDLE;
    if (DosError e = CreateCopy(real, copyName, copy); e != DosError::None) return {CopyStep::Create, e};
    CopyOutcome outcome;
    auto fail = [&](CopyStep step, DosError e) {
        outcome = {step, e};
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
            return true;
        }();
    const DosError closed = platform::CloseFile(copy);
    if (written && closed != DosError::None) fail(CopyStep::Copy, closed);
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
    // The file may have been changed by someone else meanwhile: never write into it blind.
    int64_t size = 0;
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
    if (programFile.writable) {
        DosError e = DosError::None;
        if (WriteInPlace(record, stored, e)) return;
        programFile.notWritable = e;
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
    const CopyOutcome outcome = ReplaceByCopy(record, mode);
    if (outcome.step != CopyStep::None)
        TellNotSaved(WhyNotInPlace(), CopyReason(outcome), UNCHANGED_THIS_RUN);
}

}  // namespace config
