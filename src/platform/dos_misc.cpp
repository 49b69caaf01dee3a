// DOS error codes and the extended error, the interrupt vectors, the critical-error interrupt as
// DOS raises it for hardware-class host errors, the version, the environment and the program's
// own path.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/dos_internal.h"

namespace platform {

namespace {

DosVersion dosVersion{};
ExtendedError lastError{};
CriticalErrorRoutine criticalRoutine = nullptr;
int criticalDepth = 0;                  // critical-error routines running now
uint32_t ignoredAnswers = 0;            // Ignore answers given since start
ReentrantCalls reentrantCalls;

// DOS error classes, suggested actions and loci (function 59h).
constexpr uint8_t CLASS_OUT_OF_RESOURCE = 1, CLASS_TEMPORARY = 2, CLASS_AUTHORIZATION = 3,
                  CLASS_HARDWARE = 5, CLASS_APPLICATION = 7, CLASS_NOT_FOUND = 8,
                  CLASS_LOCKED = 10, CLASS_MEDIA = 11, CLASS_EXISTS = 12, CLASS_UNKNOWN = 13;
constexpr uint8_t ACTION_RETRY = 1, ACTION_DELAY_RETRY = 2, ACTION_REENTER = 3,
                  ACTION_ABORT = 4, ACTION_USER_RETRY = 7;
constexpr uint8_t LOCUS_UNKNOWN = 1, LOCUS_BLOCK = 2, LOCUS_SERIAL = 4, LOCUS_MEMORY = 5;

struct ErrorDescription {
    DosError code;
    uint8_t errorClass, action, locus;
};

// How function 59h describes an ordinary failure.
constexpr std::array<ErrorDescription, 19> ERROR_DESCRIPTIONS{{
    {DosError::InvalidFunction, CLASS_APPLICATION, ACTION_ABORT, LOCUS_UNKNOWN},
    {DosError::FileNotFound, CLASS_NOT_FOUND, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::PathNotFound, CLASS_NOT_FOUND, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::TooManyOpenFiles, CLASS_OUT_OF_RESOURCE, ACTION_ABORT, LOCUS_UNKNOWN},
    {DosError::AccessDenied, CLASS_AUTHORIZATION, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::InvalidHandle, CLASS_APPLICATION, ACTION_ABORT, LOCUS_UNKNOWN},
    {DosError::InsufficientMemory, CLASS_OUT_OF_RESOURCE, ACTION_ABORT, LOCUS_MEMORY},
    {DosError::InvalidDrive, CLASS_NOT_FOUND, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::NoMoreFiles, CLASS_NOT_FOUND, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::WriteProtected, CLASS_MEDIA, ACTION_USER_RETRY, LOCUS_BLOCK},
    {DosError::NotReady, CLASS_MEDIA, ACTION_USER_RETRY, LOCUS_BLOCK},
    {DosError::DataError, CLASS_MEDIA, ACTION_RETRY, LOCUS_BLOCK},
    {DosError::SectorNotFound, CLASS_MEDIA, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::ReadFault, CLASS_HARDWARE, ACTION_RETRY, LOCUS_BLOCK},
    {DosError::WriteFault, CLASS_HARDWARE, ACTION_RETRY, LOCUS_BLOCK},
    {DosError::SharingViolation, CLASS_LOCKED, ACTION_DELAY_RETRY, LOCUS_BLOCK},
    {DosError::FileExists, CLASS_EXISTS, ACTION_REENTER, LOCUS_BLOCK},
    {DosError::InvalidParameter, CLASS_APPLICATION, ACTION_ABORT, LOCUS_UNKNOWN},
    {DosError::DiskWriteError, CLASS_MEDIA, ACTION_RETRY, LOCUS_BLOCK},
}};

// Critical-error codes (the low byte of DI) that the host's errors produce.
constexpr int CRITICAL_NOT_READY = 0x02, CRITICAL_OUT_OF_PAPER = 0x09,
              CRITICAL_WRITE_FAULT = 0x0A, CRITICAL_READ_FAULT = 0x0B;

// AH as DOS passes it: bit 7 a character device, bits 3..5 the answers allowed (fail, retry,
// ignore), bits 1..2 the area of the disk (3: the data area), bit 0 a write.
constexpr uint8_t AH_CHARACTER_DEVICE = 0x80, AH_IGNORE_ALLOWED = 0x20, AH_RETRY_ALLOWED = 0x10,
                  AH_FAIL_ALLOWED = 0x08, AH_DATA_AREA = 0x06, AH_WRITE = 0x01;

DeviceHeader MakePrinterHeader()
{
    DeviceHeader h;
    h.attribute = 0x8000;               // a character device
    const char name[8] = {'L', 'P', 'T', '1', ' ', ' ', ' ', ' '};
    for (int i = 0; i < 8; ++i) h.name[i] = name[i];
    return h;
}

DeviceHeader MakeDiskHeader()
{
    DeviceHeader h;
    h.attribute = 0x0000;               // a block device; the first name byte counts its units
    h.name[0] = 1;
    for (int i = 1; i < 8; ++i) h.name[i] = 0;
    return h;
}

const DeviceHeader PRINTER_HEADER = MakePrinterHeader();
const DeviceHeader DISK_HEADER = MakeDiskHeader();

// DOS's own critical-error routine, when the program has installed none: it always fails.
CriticalAnswer DosOwnRoutine(const CriticalErrorCall&) { return CriticalAnswer::Fail; }

}  // namespace

namespace detail {

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

DosError FromErrno(int hostErrno)
{
    switch (hostErrno) {
        case 0: return DosError::None;
        case ENOENT: return DosError::FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DosError::PathNotFound;
        case EMFILE:
        case ENFILE: return DosError::TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTEMPTY: return DosError::AccessDenied;
        case EBADF: return DosError::InvalidHandle;
        case ENOMEM: return DosError::InsufficientMemory;
        case EEXIST: return DosError::FileExists;
        case EINVAL: return DosError::InvalidParameter;
        case EBUSY:
        case ETXTBSY: return DosError::SharingViolation;
        case ENODEV: return DosError::InvalidDrive;
        case ENOMEDIUM:
        case ENXIO: return DosError::NotReady;
        case EIO: return DosError::GeneralFailure;
        case ENOSPC:
        case EDQUOT: return DosError::AccessDenied;   // no room for a directory entry
        default: return DosError::GeneralFailure;
    }
}

void SetExtendedError(const ExtendedError& error) { lastError = error; }

DosError Failed(DosError error)
{
    ExtendedError e;
    e.code = static_cast<uint16_t>(error);
    e.errorClass = CLASS_UNKNOWN;
    e.action = ACTION_ABORT;
    e.locus = LOCUS_UNKNOWN;
    for (const ErrorDescription& d : ERROR_DESCRIPTIONS) {
        if (d.code != error) continue;
        e.errorClass = d.errorClass;
        e.action = d.action;
        e.locus = d.locus;
    }
    SetExtendedError(e);
    return error;
}

CriticalAnswer RaiseCriticalError(const CriticalErrorCall& call, const ExtendedError& error)
{
    SetExtendedError(error);
    const CriticalErrorRoutine routine = criticalRoutine ? criticalRoutine : DosOwnRoutine;
    ++criticalDepth;
    CriticalAnswer answer = routine(call);
    --criticalDepth;
    // As DOS does: an answer the call does not allow becomes Fail.
    if (answer == CriticalAnswer::Ignore && !(call.ah & AH_IGNORE_ALLOWED)) answer = CriticalAnswer::Fail;
    if (answer == CriticalAnswer::Retry && !(call.ah & AH_RETRY_ALLOWED)) answer = CriticalAnswer::Fail;
    if (answer == CriticalAnswer::Terminate) Exit(255);
    if (answer == CriticalAnswer::Ignore) ++ignoredAnswers;
    return answer;
}

int CriticalCode(int hostErrno, Transfer transfer, const ErrorSite& site)
{
    // A printer that cannot be opened is a printer off line, whatever the host says.
    if (site.printer && transfer == Transfer::Open) return CRITICAL_NOT_READY;
    switch (hostErrno) {
        case ENOMEDIUM:
        case ENXIO: return CRITICAL_NOT_READY;
        case EIO: return transfer == Transfer::Write ? CRITICAL_WRITE_FAULT : CRITICAL_READ_FAULT;
        case ENOSPC: return site.printer ? CRITICAL_OUT_OF_PAPER : -1;
        case EPIPE: return site.printer ? CRITICAL_WRITE_FAULT : -1;
        default: return -1;
    }
}

CriticalAnswer AskAboutHostError(const ErrorSite& site, Transfer transfer, int hostErrno,
                                 bool ignoreAllowed, DosError& failCode)
{
    const int code = CriticalCode(hostErrno, transfer, site);
    CriticalErrorCall call;
    call.ah = AH_FAIL_ALLOWED | AH_RETRY_ALLOWED;
    if (ignoreAllowed) call.ah |= AH_IGNORE_ALLOWED;
    if (transfer == Transfer::Write) call.ah |= AH_WRITE;
    if (site.printer) {
        call.ah |= AH_CHARACTER_DEVICE;
        call.device = &PRINTER_HEADER;
    } else {
        call.ah |= AH_DATA_AREA;
        call.al = site.drive;
        call.device = &DISK_HEADER;
        call.file = site.file;
    }
    call.di = static_cast<uint16_t>(code);

    // The extended error that function 59h reports during and after the call: the critical code
    // plus 19, the suggested action fitting the cause.
    ExtendedError error;
    error.code = static_cast<uint16_t>(code + 19);
    error.locus = site.printer ? LOCUS_SERIAL : LOCUS_BLOCK;
    switch (code) {
        case CRITICAL_NOT_READY:
            error.errorClass = site.printer ? CLASS_TEMPORARY : CLASS_MEDIA;
            error.action = ACTION_USER_RETRY;
            break;
        case CRITICAL_OUT_OF_PAPER:
            error.errorClass = CLASS_TEMPORARY;
            error.action = ACTION_USER_RETRY;
            break;
        case CRITICAL_WRITE_FAULT:
            error.errorClass = CLASS_HARDWARE;
            // A print command that has gone away takes no more bytes, however often retried.
            error.action = hostErrno == EPIPE ? ACTION_ABORT
                           : site.printer     ? ACTION_USER_RETRY
                                              : ACTION_RETRY;
            break;
        default:
            error.errorClass = CLASS_HARDWARE;
            error.action = ACTION_RETRY;
            break;
    }
    const CriticalAnswer answer = RaiseCriticalError(call, error);
    failCode = static_cast<DosError>(error.code);
    if (answer == CriticalAnswer::Fail) SetExtendedError(error);   // the routine may have asked DOS
    return answer;
}

void NoteDosCall(const char* service)
{
    if (criticalDepth == 0) return;
    ++reentrantCalls.count;
    reentrantCalls.last = service;
}

void ResetDos(const DosVersion& version)
{
    dosVersion = version;
    lastError = ExtendedError{};
    criticalRoutine = nullptr;
    criticalDepth = 0;
    reentrantCalls = ReentrantCalls{};
    ResetDirectories();
}

}  // namespace detail

uint32_t IgnoredCriticalErrors() { return ignoredAnswers; }

ExtendedError GetExtendedError() { return lastError; }

DosVersion GetDosVersion()
{
    detail::NoteDosCall("GetDosVersion");
    return dosVersion;
}

ReentrantCalls DosCallsInsideCriticalError() { return reentrantCalls; }

// Vector 24h always points somewhere: at DOS's own routine or at the program's. Vector 33h points
// at a driver only when the console reports mouse events; otherwise it is empty. Every other
// vector points at an interrupt return in the BIOS.
InterruptVector GetInterruptVector(uint8_t number)
{
    detail::NoteDosCall("GetInterruptVector");
    InterruptVector v;
    if (number == 0x24) {
        if (criticalRoutine) {
            v.segment = 0x1E2A;
            v.offset = 0x0100;
            v.firstByte = 0x50;          // push ax
        } else {
            v.segment = 0x0070;
            v.offset = 0x0756;
            v.firstByte = 0xB0;          // mov al, 3
        }
    } else if (number == 0x33) {
        if (detail::MouseDriverInstalled()) {
            v.segment = 0xC800;
            v.offset = 0x0010;
            v.firstByte = 0xEB;          // jmp short
        }
    } else {
        v.segment = 0xF000;
        v.offset = 0xFF53;
        v.firstByte = 0xCF;
    }
    return v;
}

CriticalErrorRoutine GetCriticalVector()
{
    detail::NoteDosCall("GetCriticalVector");
    return criticalRoutine;
}

void SetCriticalVector(CriticalErrorRoutine routine)
{
    detail::NoteDosCall("SetCriticalVector");
    criticalRoutine = routine;
}

std::string GetEnvironment(const std::string& name)
{
    detail::NoteDosCall("GetEnvironment");
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string ProgramPath()
{
    detail::NoteDosCall("ProgramPath");
    std::string overridden = GetEnvironment("QUIBEX");
    if (!overridden.empty()) return overridden;
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return std::string();
    path.resize(static_cast<size_t>(n));
    // A program whose file was replaced while it runs (its settings made permanent by a copy
    // renamed over it) is told " (deleted)" after the name; the name now holds the new file.
    constexpr std::string_view DELETED = " (deleted)";
    struct stat st {};
    if (path.size() > DELETED.size() && path.compare(path.size() - DELETED.size(), DELETED.size(), DELETED) == 0 &&
        ::stat(path.c_str(), &st) != 0)
        path.resize(path.size() - DELETED.size());
    return path;
}

}  // namespace platform
