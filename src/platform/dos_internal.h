// Shared pieces of the DOS side of the platform layer: host file descriptors that close
// themselves, the resolution of DOS names to host paths, the drive mappings, the handle table,
// and the route of hardware-class host errors through the critical-error routine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/internal.h"

namespace platform::detail {

// ---------------------------------------------------------------------------------------------
// A host file descriptor owned by one record; closed when the record lets go of it.

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd = -1);            // closes the old descriptor, if any

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Drive letters. QUIBEX_DRIVE_A .. QUIBEX_DRIVE_Z, read from the environment at each use.

constexpr uint8_t DRIVE_COUNT = 26;
constexpr uint8_t HOST_DRIVE = 2;       // C:, the host's own file system

enum class DriveKind : uint8_t { Unmapped, Image, Directory };   // Image: a file or a device

struct DriveMapping {
    DriveKind kind = DriveKind::Unmapped;
    std::string path;                   // the host path the variable names
};
std::string DriveVariable(uint8_t drive);   // the mapping as the environment has it now
DriveMapping MappingOf(uint8_t drive);

// Opens the drive's host file if it is not open yet: 0 or the host errno (ENODEV: not mapped).
int ProbeDrive(uint8_t drive);

// The current drive (0 = A:) and, for each drive mapped to a directory, its current directory
// below the mapped root ("/"-joined, no leading "/", empty at the root).
uint8_t CurrentDriveNow();
void SetCurrentDriveNow(uint8_t drive);
const std::string& DriveDirectory(uint8_t drive);
void SetDriveDirectory(uint8_t drive, const std::string& relative);

// ---------------------------------------------------------------------------------------------
// DOS names to host paths. Both "/" and "\" separate; "X:" of a drive mapped to a directory lands
// inside it; "C:" (unless mapped to a directory) and names without a drive are host paths, taken
// inside the current drive's directory only when the current drive is such a directory drive.
// The name as given is the one asked for; only a name that does not exist as written is looked up
// component by component without regard to case, and a component that matches two or more
// entries differing only in case matches none. Components found nowhere keep the spelling given.

struct ResolvedPath {
    std::string host;                   // the host path to use
    uint8_t drive = HOST_DRIVE;         // the DOS drive it lies on, for the critical-error call
    bool directoryDrive = false;        // inside a drive mapped to a directory
    std::string relative;               // then: the path below the drive's root
};
DosError ResolvePath(const std::string& dosName, ResolvedPath& out);

// ---------------------------------------------------------------------------------------------
// Errors.

// Records the error as the extended error (with its class, suggested action and locus) and
// returns it; every failing DOS call ends through here.
DosError Failed(DosError error);

// Which kind of transfer met a host error: it decides the critical-error code of EIO.
enum class Transfer : uint8_t { Open, Read, Write };

// Where the error happened: a drive, or the printer device LPT1.
struct ErrorSite {
    uint8_t drive = HOST_DRIVE;
    bool printer = false;
    std::string_view file;              // the host path of a file (not the printer's)
};

// The critical-error code (0..0Ch) of a hardware-class host error, or -1 for an ordinary one.
int CriticalCode(int hostErrno, Transfer transfer, const ErrorSite& site);

// Asks the critical-error routine about a hardware-class host error. Returns Retry, Ignore (only
// when ignoreAllowed; otherwise an Ignore answer counts as Fail) or Fail, with the DOS error for
// the caller in failCode. Terminate does not return.
CriticalAnswer AskAboutHostError(const ErrorSite& site, Transfer transfer, int hostErrno,
                                 bool ignoreAllowed, DosError& failCode);

// Runs a host operation (it returns 0 or a host errno, and keeps its own progress between
// attempts) until it succeeds, fails with an ordinary error, or the critical-error routine
// decides. ignored (when given) allows the Ignore answer and is set when it was chosen.
template <typename Operation>
DosError RunHostOperation(const ErrorSite& site, Transfer transfer, Operation&& operation,
                          bool* ignored = nullptr)
{
    for (;;) {
        const int hostErrno = operation();
        if (hostErrno == 0) return DosError::None;
        if (CriticalCode(hostErrno, transfer, site) < 0) return Failed(FromErrno(hostErrno));
        DosError failCode = DosError::None;
        switch (AskAboutHostError(site, transfer, hostErrno, ignored != nullptr, failCode)) {
            case CriticalAnswer::Retry: continue;
            case CriticalAnswer::Ignore: *ignored = true; return DosError::None;
            default: return failCode;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The printer LPT1 as QUIBEX_PRINTER names it: a file or device written at its end (created when
// missing), or "|command" whose standard input takes the printout. Unset or empty: "|lp".

struct PrinterTarget {
    bool command = false;
    std::string path;                   // the file or device, or the command line
};
PrinterTarget PrinterNow();
std::string PrinterFaultPath(const PrinterTarget& target);   // the file, or "|command"

// Opens the printer for writing; 0 or a host errno. A command runs with /bin/sh -c, its output
// and errors going to /dev/null; child is then its process id.
int OpenPrinterHost(const PrinterTarget& target, UniqueFd& fd, pid_t& child);

// Waits for a print command after its input was closed; true when it ended with status 0.
bool WaitForPrintCommand(pid_t child);

// ---------------------------------------------------------------------------------------------
// The host file behind a DOS handle or a drive: the descriptor, or -1 when the handle is not
// open or the drive has no image open. NameLiesOnFd tells whether writing the file of a DOS
// name (existing or yet to be created) changes the file or device of targetFd.

int HandleHostFd(FileHandle handle);
int DriveHostFd(uint8_t drive);

// The host side of a file handle, for the reads that bypass ReadFile (src/platform/fileview.cpp):
// false when the handle is no open file. readable: it was not opened for writing only.
struct HostFile {
    int fd = -1;
    const std::string* faultPath = nullptr;   // the host path, as the fault hook names it
    uint8_t drive = HOST_DRIVE;
    bool readable = false;
};
bool HandleHostFile(FileHandle handle, HostFile& out);
bool NameLiesOnFd(const std::string& name, int targetFd);
bool HostPathLiesOnFd(const std::string& hostPath, int targetFd);   // no DOS name lookup

// ---------------------------------------------------------------------------------------------
// Disks over the Network Block Device protocol (src/platform/dos_nbd.cpp): an export named by an
// NBD URI, or a virtual disk image served by a qemu-nbd of our own. Every call returns 0 or a
// host errno; a lost connection is ENXIO (not ready), and the next call connects again.

struct NetworkDisk;
struct NetworkDiskDeleter {
    void operator()(NetworkDisk* disk) const;
};
using NetworkDiskPtr = std::unique_ptr<NetworkDisk, NetworkDiskDeleter>;

// The image format of a file by its signature ("qcow2", "vmdk", "vhdx", "vdi"), or nullptr.
const char* ImageFormat(int fd);
// ENOENT: no such server or export (or our server could not serve the image); EACCES: writing
// was asked for and the export takes none.
int OpenNetworkDisk(const std::string& uri, bool writable, NetworkDiskPtr& disk);
int OpenDiskImage(const std::string& hostPath, const char* format, bool writable, NetworkDiskPtr& disk);
int64_t NetworkDiskSize(const NetworkDisk& disk);
// The export's name and size; an image is its file.
FileIdentity NetworkDiskIdentity(const NetworkDisk& disk);
std::string NetworkDiskName(const NetworkDisk& disk);
// Transfers at a byte offset; done is short only at the end of the disk.
int NetworkDiskRead(NetworkDisk& disk, int64_t offset, void* buffer, uint32_t count, uint32_t& done);
int NetworkDiskWrite(NetworkDisk& disk, int64_t offset, const void* buffer, uint32_t count, uint32_t& done);
int NetworkDiskFlush(NetworkDisk& disk);   // what was written is on the server's stable storage
// The next range at or after offset that may hold other bytes than zeros, [from, to), as the
// server tells it; from == to: only zeros up to there (the end of the disk, or ask again there).
// A server that tells nothing gives the whole rest of the disk.
int NetworkDiskNextData(NetworkDisk& disk, int64_t offset, int64_t& from, int64_t& to);
// A view of a large read (a search's block) straight from what the disk's readers read ahead:
// false when there is none to give (read the bytes instead). The unit viewed stays until
// UnpinNetworkView lets go of it (serial and slot name it).
bool ViewNetworkDisk(NetworkDisk& disk, int64_t offset, uint32_t count, const uint8_t*& bytes, uint32_t& done,
                     uint64_t& serial, int& slot);
void UnpinNetworkView(NetworkDisk& disk, uint64_t serial, int slot);
bool ViewNetworkHandle(FileHandle handle, int64_t offset, uint32_t count, const uint8_t*& bytes, uint32_t& done,
                       uint64_t& serial, int& slot);
void UnpinNetworkHandleView(FileHandle handle, uint64_t serial, int slot);
// A file handle on such a disk, and its identity; false for any other handle.
bool HandleIsNetworkDisk(FileHandle handle);
int NetworkHandleNextData(FileHandle handle, int64_t offset, int64_t& from, int64_t& to);
bool NetworkHandleIdentity(FileHandle handle, FileIdentity& identity);
// The disk's name for its journal: "nbd export " and the export's name (an image: none, its file
// is named as a file is).
bool NetworkHandleDiskName(FileHandle handle, std::string& name);

// ---------------------------------------------------------------------------------------------
// Fault injection: cheap to ask when nothing is injected.

bool AnyFaults();
// Path of a drive for fault matching: "A:" .. "Z:".
std::string DriveFaultPath(uint8_t drive);

// ---------------------------------------------------------------------------------------------
// Start values of the parts kept in separate files.

void ResetDrives();                     // closes every drive's host file
void ResetStateFiles();                 // closes every state file
void ResetSearches();                   // forgets every find-first search
void ResetDirectories();                // current drive C:, every drive directory at its root

}  // namespace platform::detail
