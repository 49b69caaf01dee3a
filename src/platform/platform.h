// The program's own small DOS: video memory and the BIOS fields, keyboard, mouse driver, clock
// and speaker, files, drives, directories, the printer, the environment, the heap and the exit
// chain. Everything above this folder reaches the host through these services and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------
// DOS error codes. Any 16-bit value may occur; the named ones are those the host produces.

enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    WriteProtected = 19,
    NotReady = 21,
    DataError = 23,
    SectorNotFound = 27,
    OutOfPaper = 28,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    SharingViolation = 32,
    FileExists = 80,
    CriticalFailure = 83,
    InvalidParameter = 87,
    DiskWriteError = 101,
};

constexpr int Code(DosError e) { return static_cast<int>(e); }

// ---------------------------------------------------------------------------------------------
// Video memory and the BIOS data area.
//
//   offset of (row, col), 1-based:  ((row - 1) * 80 + (col - 1)) * 2
//   +0 character (code page 437)    +1 attribute (bits 0-3 fg, 4-6 bg, 7 blink)

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr int VIDEO_BYTES = SCREEN_ROWS * SCREEN_COLS * 2;

uint8_t* VideoMemory();                 // 4000 bytes; callers keep their stores inside them
uint8_t BiosVideoMode();                // 3 colour, 7 monochrome (BIOS byte 40h:49h)
void SetVideoMode(uint8_t mode);        // INT 10h AH=00h: clears the screen
uint16_t BiosScreenColumns();           // word 40h:4Ah, always 80
uint16_t BiosCursorShape();             // word 40h:60h: start line high byte, end line low byte
void SetCursorShape(uint16_t shape);    // INT 10h AH=01h; bit 5 of the start line hides it
void SetCursorPosition(int row0, int col0);           // INT 10h AH=02h, 0-based
void GetCursorPosition(int& row0, int& col0);         // INT 10h AH=03h, 0-based
uint8_t PortIn(uint16_t port);          // 3D9h: last value written; 3DAh: retrace always on

// On a terminal of exactly 24 rows row 1 of video memory (the top frame line) is not shown: what
// the user needs from it is drawn elsewhere while this holds. The resize routine is called after
// every change of the terminal's size, at whatever moment the program polls for input.
bool TopRowHidden();
using ResizeRoutine = void (*)();
void SetResizeRoutine(ResizeRoutine routine);
void PortOut(uint16_t port, uint8_t value);

// ---------------------------------------------------------------------------------------------
// Keyboard (INT 16h). A key is the BIOS word: scan code in the high byte, character in the low.

namespace detail {
extern int keysBuffered;   // keys in the BIOS buffer
extern int pollBudget;     // cheap tests left before the host is asked again
extern bool hostAsked;     // the last look past the cheap tests asked the host (else its poll was not due)
bool KeyWaitingSlow();
}  // namespace detail

// AH=01h: is a key waiting? Cheap enough to ask after every byte of a search: the host is
// consulted only every so often, and then without blocking.
inline bool KeyWaiting()
{
    if (detail::keysBuffered > 0) return true;
    if (--detail::pollBudget > 0) return false;
    return detail::KeyWaitingSlow();
}

// The same test for a loop that makes it only now and then (once a block of a range save): the
// host is asked at once, unless it was asked a few milliseconds ago.
inline bool KeyWaitingNow() { return detail::keysBuffered > 0 || detail::KeyWaitingSlow(); }

// Makes up to count key tests in a row, each exactly as KeyWaiting makes it, and returns how many
// of them found no key before one found a key (count when none did). The tests that need not ask
// the host are taken in one step (those before the next look at the clock, and all the rest of the
// run when that look finds the host's poll not due), so a long run of them costs about one.
inline int64_t QuietKeyTests(int64_t count)
{
    int64_t made = 0;
    while (made < count) {
        if (detail::keysBuffered > 0) return made;
        const int64_t cheap = count - made < detail::pollBudget - 1 ? count - made : detail::pollBudget - 1;
        if (cheap > 0) {
            detail::pollBudget -= static_cast<int>(cheap);
            made += cheap;
            continue;
        }
        if (KeyWaiting()) return made;
        ++made;
        // The host's poll is not due: the rest of the run takes far less than the time between
        // two polls.
        if (!detail::hostAsked) made = count;
    }
    return made;
}

uint16_t ReadKey();                     // AH=00h: waits without spinning
// Throws away every key typed so far, also those the host holds that have not been read yet.
void FlushKeys();

// Waits until new input arrives (a key, a mouse event) or timeoutMs passes; -1 waits for
// input. Keys already in the buffer do not end the wait.
// The terminal is brought up to date from video memory first.
void WaitForInput(int timeoutMs);
void Delay(int ms);                     // a pause; input arriving meanwhile is kept

// Lets the terminal catch up with video memory while the program works (at most ~30 a second).
void Tick();

// ---------------------------------------------------------------------------------------------
// Clock and speaker.

struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
DosTime GetTime();                      // INT 21h AH=2Ch, the local wall clock
// The host's monotonic clock in microseconds (no DOS service): for measuring which of two ways
// of doing a thing this host does faster, never for what the program shows.
int64_t HostMicroseconds();
void Tone(int hz, int ms);              // a tone of that pitch and length, then silence

// ---------------------------------------------------------------------------------------------
// Mouse driver (INT 33h). Positions are in driver units: 8 per text cell, 0-based.

using MouseEventRoutine = void (*)(uint16_t condition, uint16_t buttons, uint16_t x, uint16_t y);

void MouseReset();                      // AX=0: state reset, event routine removed
void MouseShowPointer();                // AX=1
void MouseHidePointer();                // AX=2
void MouseSetPosition(uint16_t x, uint16_t y);                              // AX=4
void MouseDefineTextPointer(uint16_t screenMask, uint16_t pointerMask);     // AX=0Ah
void MouseSetEventRoutine(uint16_t mask, MouseEventRoutine routine);        // AX=0Ch
bool MousePointerVisible();

// ---------------------------------------------------------------------------------------------
// Interrupt vectors. 24h is the critical-error routine; 33h tells whether a mouse driver is there
// (segment and offset 0, or pointing at an interrupt return CFh, means no driver).

struct InterruptVector {
    uint16_t segment = 0, offset = 0;
    uint8_t firstByte = 0xCF;
};
InterruptVector GetInterruptVector(uint8_t number);     // AH=35h

struct DeviceHeader {
    uint16_t attribute = 0;             // bit 15: character device
    char name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// What DOS passes to the critical-error routine.
struct CriticalErrorCall {
    uint8_t ah = 0;                     // bit 7 clear: disk error on drive al
    uint8_t al = 0;                     // drive, 0 = A:
    uint16_t di = 0;                    // low byte: critical-error code 0..0Ch
    const DeviceHeader* device = nullptr;
    // A host extension: the host path of the file whose operation failed (empty for the printer
    // and for a drive's own errors), so that the user is told which file it is.
    std::string_view file;
};

enum class CriticalAnswer : uint8_t { Ignore = 0, Retry = 1, Terminate = 2, Fail = 3 };

using CriticalErrorRoutine = CriticalAnswer (*)(const CriticalErrorCall&);
CriticalErrorRoutine GetCriticalVector();
void SetCriticalVector(CriticalErrorRoutine routine);   // nullptr: DOS's own (always fails)

// How often a hardware error was answered Ignore since start. A DOS call whose hardware error
// was ignored reports success; a caller that must not take that for success (a sector write)
// compares the count before and after its calls.
uint32_t IgnoredCriticalErrors();

// DOS is not re-entrant while the critical-error routine runs: the routine may ask for the
// extended error and for nothing else of DOS. Every other DOS service called meanwhile is
// counted here (with the name of the last one), for the tests that check the routine.
struct ReentrantCalls {
    int count = 0;
    std::string last;
};
ReentrantCalls DosCallsInsideCriticalError();

// ---------------------------------------------------------------------------------------------
// DOS services.

struct DosVersion {
    uint8_t major = 7, minor = 10;
};
DosVersion GetDosVersion();             // AH=30h

struct DiskFreeSpace {
    uint16_t ax = 0xFFFF;               // sectors per cluster; FFFFh: no such drive
    uint16_t bx = 0, cx = 0, dx = 0;
};
DiskFreeSpace GetDiskFreeSpace(uint8_t drive1);         // AH=36h, DL: 1 = A:

// INT 25h / 26h. Below DOS 4: count sectors from sector16. From DOS 4 on: count = FFFFh and the
// packet names the sector and the buffer. The buffer is host memory with its length here, where
// DOS keeps an offset and a segment: a buffer shorter than count x 512 bytes is refused with
// InvalidParameter before anything is read or written.
struct DiskIoPacket {
    uint64_t firstSector = 0;           // 64-bit on this host: every sector of a large disk
    uint16_t count = 1;
    std::span<uint8_t> buffer;
};
struct AbsoluteDiskCall {
    uint8_t drive = 0;                  // 0 = A:
    uint16_t count = 1;
    uint16_t sector16 = 0;
    std::span<uint8_t> buffer;
    const DiskIoPacket* packet = nullptr;
};
DosError AbsoluteDiskRead(const AbsoluteDiskCall& call);
DosError AbsoluteDiskWrite(const AbsoluteDiskCall& call);
uint64_t DriveSizeInSectors(uint8_t drive);             // the device's own size div 512; 0 unknown
bool DriveReadOnly(uint8_t drive);                      // opened for reading only: writes refused
void DiskReset();                       // AH=0Dh: every drive's image or device is opened afresh

// Host names are UTF-8; the program's texts are code page 437. Shown, a host name has each of its
// characters as its CP437 byte where there is one (a control character as its glyph, which the
// screen never sends to the terminal as a control) and "?" where there is none (also for bytes
// that are no UTF-8); a name typed in CP437 becomes the host name it spells (82h is "é").
std::string HostNameToCp437(const std::string& hostName);
std::string Cp437ToHostName(const std::string& cp437);

// While on, every drive's host file is opened for reading only (one already open for writing is
// opened again at its next use): nothing can write a sector, and every write fails with 19.
void ProtectDrives(bool on);

// File handles (AH=3Ch..42h). Both "/" and "\" separate directories; a name that does not exist
// as written is looked up without regard to case, but never chosen between names that differ only
// in case. Regular files and block devices open as files (a device's size is the device's).
using FileHandle = int16_t;
constexpr FileHandle NO_HANDLE = -1;

enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

DosError OpenFile(const std::string& name, OpenMode mode, FileHandle& handle);     // 3Dh
DosError CreateFile(const std::string& name, FileHandle& handle);                  // 3Ch
// A target opened as OpenFile opens a file, and also a disk over the Network Block Device
// protocol: an NBD URI ("nbd://HOST[:PORT]/EXPORT", "nbd+unix:///EXPORT?socket=PATH", the
// "nbds" forms with TLS), or a file holding a qcow2, VMDK, VHDX or VDI image, whose virtual disk
// is served by a qemu-nbd of the program's own on a private socket (ended with the handle).
// Such a handle has the disk's size, reads and writes its bytes (a commit flushes them on the
// server) and keeps its size; a server that cannot be reached is "file not found" (2), one
// whose export takes no writes refuses writing (5), and a connection lost later is the drive not
// being ready, raised through the critical-error routine: Retry connects again.
DosError OpenTarget(const std::string& name, OpenMode mode, FileHandle& handle);
bool IsNetworkDiskName(const std::string& name);        // an NBD URI: never a drive or a pattern
// While on, OpenTarget opens an image file as the bytes of its file, not as its virtual disk.
void OpenImagesRaw(bool on);
DosError SeekFile(FileHandle handle, int64_t offset, SeekOrigin origin, int64_t& position);
DosError ReadFile(FileHandle handle, void* buffer, uint32_t count, uint32_t& done);
DosError WriteFile(FileHandle handle, const void* buffer, uint32_t count, uint32_t& done);
// The end of the file at its position: cut short there, or grown with zeros (what a write of no
// bytes does under DOS). A device and the printer keep theirs.
DosError SetEndOfFile(FileHandle handle);
DosError CommitFile(FileHandle handle);                 // 68h: data on stable storage
// Starts writing a range of the file to its disk without waiting, so that a later commit of a
// long run of writes has little left to do. Only a hint: nothing is reported.
void StartWriteBack(FileHandle handle, int64_t offset, int64_t length);
DosError CloseFile(FileHandle handle);
DosError FileSize(FileHandle handle, int64_t& size);   // seek to the end, and back

// Reading a file in place (a host extension, for the search): the bytes of a regular file mapped
// into memory rather than copied, where the host allows it. A view maps windows of the file one
// after the other and unmaps them when it is closed or destroyed.
//
// ViewFile stands for SeekFile and ReadFile of count bytes from offset (a multiple of 512): bytes
// points at them and done tells how many the file holds (fewer at its end, as a read would),
// and the fault hook sees it as that read. It errs as ReadFile does (through the critical-error
// routine). When the host does not allow viewing the file (not a regular file, no mapping) it
// returns None with bytes null: read them instead. The file position does not move. A disk over
// the network is viewed in what it read ahead, a block of up to 512 KiB at a time.
//
// The bytes of a view may only be read inside ReadViewed: should the file shrink or its device
// fail meanwhile, the read fails there without ending the program, and the bytes are to be read
// the ordinary way, which reports what went wrong. What ReadViewed lets through was in the file
// both when it was viewed and after it was read.
class ParallelReader;
class FileView {
public:
    FileView() = default;
    ~FileView() { Close(); }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    void Close();

private:
    friend DosError ViewFile(FileHandle, int64_t, uint32_t, FileView&, const uint8_t*&, uint32_t&);
    friend bool ViewAt(const ParallelReader&, int64_t, uint32_t, FileView&, const uint8_t*&, uint32_t&);
    friend bool ReadViewed(const FileView&, const uint8_t*, size_t, void (*)(void*), void*);
    bool Cover(int fd, uint64_t device, uint64_t inode, int64_t offset, uint32_t count);

    uint8_t* base_ = nullptr;           // the window: file bytes from offset_ on
    size_t length_ = 0;
    int64_t offset_ = 0;
    int fd_ = -1;
    uint64_t device_ = 0, inode_ = 0;   // the file it maps
    bool refused_ = false;              // the host would not map it
    FileHandle network_ = -1;           // a disk over the network: the handle whose read-ahead
    uint64_t networkSerial_ = 0;        // unit it shows, kept for it until the view moves on
    int networkSlot_ = -1;
};
DosError ViewFile(FileHandle handle, int64_t offset, uint32_t count, FileView& view, const uint8_t*& bytes,
                  uint32_t& done);
// Runs work(context), which reads count bytes of the view from `from` on (and no other bytes of a
// view), then checks that the file still holds them. False when it does not, or when a read of
// them failed: work stopped there (so it must own nothing that needs freeing), and what it found
// is void. Each thread has its own guard, so views may be read on several threads at once; a
// work that throws leaves the guard as it was before the call.
bool ReadViewed(const FileView& view, const uint8_t* from, size_t count, void (*work)(void*), void* context);
// Copies count bytes of a view through ReadViewed; false as it is (to is then void).
bool CopyViewed(const FileView& view, const uint8_t* from, uint32_t count, uint8_t* to);

// Reading a file on other threads (a host extension, for the search's readers). A reader is made
// on the main thread from a handle; it then reads with positioned reads of its own, on any thread,
// leaving the handle's position, the fault hook and the critical-error routine alone. A failure
// is only reported: those bytes are to be read the ordinary way, on the main thread, which asks.
// No reader is made while the fault hook watches the host calls (every read must pass it then).
class ParallelReader {
public:
    ParallelReader() = default;
    ~ParallelReader() { Close(); }
    ParallelReader(const ParallelReader&) = delete;
    ParallelReader& operator=(const ParallelReader&) = delete;
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    friend bool MakeParallelReader(FileHandle, ParallelReader&);
    friend bool MakeDriveParallelReader(uint8_t, ParallelReader&);
    friend bool ReadAt(const ParallelReader&, int64_t, uint8_t*, uint32_t, uint32_t&);
    friend bool ReadAtIfCached(const ParallelReader&, int64_t, uint8_t*, uint32_t, uint32_t&, bool&);
    friend bool ViewAt(const ParallelReader&, int64_t, uint32_t, FileView&, const uint8_t*&, uint32_t&);
    friend bool NextData(const ParallelReader&, int64_t, int64_t&, int64_t&);
    friend bool NextDataOfFile(FileHandle, int64_t, int64_t&, int64_t&);
    int fd_ = -1;                       // a description of its own: its position is the reader's
    bool regular_ = false;
};
// False (and no reader) when the fault hook is in use or the handle is no readable file.
bool MakeParallelReader(FileHandle handle, ParallelReader& reader);
// The same for a drive (0 = A:): its sector n at byte n x 512, as the absolute reads have it.
// False for a drive with no image or device (none mapped, a directory) or while the fault hook
// is in use.
bool MakeDriveParallelReader(uint8_t drive, ParallelReader& reader);
// count bytes from offset into `into`; done tells how many the file held (fewer at its end).
// False on a host error.
bool ReadAt(const ParallelReader& reader, int64_t offset, uint8_t* into, uint32_t count, uint32_t& done);
// The same read when the host holds its first bytes in memory (the page cache); else nothing is
// read, cached is false, and the caller may read them in a larger request.
bool ReadAtIfCached(const ParallelReader& reader, int64_t offset, uint8_t* into, uint32_t count, uint32_t& done,
                    bool& cached);
// The same bytes seen in place (see ViewFile: they may only be read inside ReadViewed). True with
// bytes null when the host does not map the file; false on a host error.
bool ViewAt(const ParallelReader& reader, int64_t offset, uint32_t count, FileView& view, const uint8_t*& bytes,
            uint32_t& done);
// The file's next range of data at or after offset, [from, to); from is the file's size when only
// a hole follows. A file whose host cannot tell its holes is data throughout. False on a host error.
bool NextData(const ParallelReader& reader, int64_t offset, int64_t& from, int64_t& to);
// The same question of an open file, on the main thread: a host file by its holes, a disk over
// the network by what its server tells of the extents that read as zeros (from == to: only zeros
// up to there; ask again there). While the fault hook watches the host calls, every file is data
// throughout (every read passes the hook). False on a host error.
bool NextDataOfFile(FileHandle handle, int64_t offset, int64_t& from, int64_t& to);
// Whether the fault hook watches the host calls now (faults injected, a trace, a rule).
bool FaultHooksActive();

// Whether writing the file of a name (as OpenFile or CreateFile would find or make it) changes the
// file of a handle or a drive: it is the same host file (under any name, through a link or a case
// twin of its name), or its storage lies on the target however deep: a file system on the target
// or on a partition of it, a device made of it, a loop device over it, a file system on such a
// loop device. False when the target is not open.
bool NameLiesOn(const std::string& name, FileHandle target);
bool NameLiesOnDrive(const std::string& name, uint8_t drive);   // 0 = A:
// Whether the name (as OpenFile would find it) is a block or character device rather than a file.
bool NameIsDevice(const std::string& name);
// The same question for the printer LPT1 when it is a file or device (never for a print command).
bool PrinterLiesOn(FileHandle target);
bool PrinterLiesOnDrive(uint8_t drive);                         // 0 = A:

// Replacing a file by a complete copy: a new file beside it, its owner and permissions, the
// rename over the old name, and the removal of a copy that is not needed.
DosError CreateNewFile(const std::string& name, FileHandle& handle);   // 5Bh: FileExists when there
// 56h. Unlike DOS's, a file of the new name is replaced, in one step: the new name shows the old
// file or the new one, never neither. The directory is flushed before it returns.
DosError RenameFile(const std::string& from, const std::string& to);
DosError DeleteFile(const std::string& name);                          // 41h
// 60h: the full host path of an existing file, with its links and "." and ".." resolved, so that
// a copy can be made in the directory where the file really is.
DosError TrueName(const std::string& name, std::string& full);

// The host's word on a file where DOS has only the attribute byte (43h): the permission bits,
// the owner and group, and whether it lies on a file system mounted read-only.
struct FileMode {
    uint32_t permissions = 0;           // the low 12 bits of the host mode
    uint32_t owner = 0, group = 0;
    bool regularFile = false;           // not a device
    bool readOnlyVolume = false;
    uint32_t links = 1;                 // names the file has (hard links); a copy keeps only one
};
DosError GetFileMode(const std::string& name, FileMode& mode);
// Gives the file of `to` every extended attribute of the file of `from` (its file capabilities,
// access lists, security labels, the user's own), after its owner and mode were given (a change
// of owner clears capabilities). AccessDenied when the host refuses one (capabilities need the
// privilege to set them), InvalidFunction when its file system keeps no such attributes; the
// name of the attribute refused goes to `refused`.
DosError CopyExtendedAttributes(FileHandle from, FileHandle to, std::string& refused);
// Gives the file of the handle that owner and group, then those permissions. AccessDenied when
// the host refuses either (another user's owner cannot be given away).
DosError SetFileMode(FileHandle handle, const FileMode& mode);

// Directories (19h, 0Eh, 47h, 3Bh, 4Eh, 4Fh).
uint8_t GetCurrentDrive();              // 0 = A:; the host's own files are C:
uint8_t SelectDrive(uint8_t drive);     // returns the number of drive letters (26)
DosError GetCurrentDirectory(uint8_t drive1, std::string& path);   // 0 = current; no leading "\"
DosError ChangeDirectory(const std::string& path);

constexpr uint8_t ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_SYSTEM = 0x04,
                  ATTR_VOLUME = 0x08, ATTR_DIRECTORY = 0x10, ATTR_ARCHIVE = 0x20;

struct FindData {
    std::string name;
    uint8_t attribute = 0;
    int64_t size = 0;
    int search = -1;                    // the search this entry belongs to, for FindNext
};
// A host extension for listings that show names only: with FIND_NAMES_ONLY in the mask, the kind of
// each entry comes from the directory listing itself where the host gives it there (a status
// call only for links and kinds it does not tell), and sizes and the read-only bit are left out.
constexpr uint8_t FIND_NAMES_ONLY = 0x80;
DosError FindFirst(const std::string& pattern, uint8_t attributeMask, FindData& found);
DosError FindNext(FindData& found);
DosError GetFileAttributes(const std::string& name, uint8_t& attribute);   // 43h AL=00h

// Device information (44h). Bit 7: a character device; bit 5: raw mode.
DosError GetDeviceInfo(FileHandle handle, uint16_t& info);
DosError SetDeviceInfo(FileHandle handle, uint16_t info);
DosError OpenPrinter(FileHandle& handle);               // LPT1, as the environment maps it

// Environment and extended error.
std::string GetEnvironment(const std::string& name);    // empty when unset
std::string ProgramPath();                              // the program's own file

struct ExtendedError {
    uint16_t code = 0;
    uint8_t action = 0;                 // suggested action, 1..7
    uint8_t errorClass = 0, locus = 0;
};
ExtendedError GetExtendedError();       // AH=59h

// ---------------------------------------------------------------------------------------------
// The program's own state files (the write journal), in a directory private to the user. Their
// errors are return codes and never raise the critical-error routine. Every open, read, write (a
// truncation is a write) and rename is seen by the fault hook under the file's host path.

// Which file or device a target is, whatever name it was opened by: the device and inode of a
// file; for a block device its device number (inode 0), the disk itself rather than its node.
struct FileIdentity {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
DosError HandleIdentity(FileHandle handle, FileIdentity& identity);
DosError NameIdentity(const std::string& name, FileIdentity& identity);   // the file a name finds now
DosError DriveIdentity(uint8_t drive, FileIdentity& identity);      // its image or device, 0 = A:

// A mark of this program on an open file or drive (a shared open-file-description lock on the
// last byte an offset can name, which no transfer touches), and whether another open of it, in
// this process or another, holds one too.
// The disk behind an open block device as the host names it, whatever device number it has now:
// its world-wide name or serial, a mapped device's uuid, a loop device's backing file (and where
// in it), a partition's number and start on its disk. Empty for a file or an unnamed disk.
std::string FileDiskIdentity(FileHandle handle);
std::string DriveDiskIdentity(uint8_t drive);

DosError MarkFileInUse(FileHandle handle);
DosError MarkDriveInUse(uint8_t drive);
bool FileInUseElsewhere(FileHandle handle);
bool DriveInUseElsewhere(uint8_t drive);

// $XDG_STATE_HOME/quibex, or $HOME/.local/state/quibex when XDG_STATE_HOME is unset, empty or
// not absolute; made (0700) when missing. One that is a link or not the user's is refused (5);
// one of the user's that others may use is taken back to 0700. It is held open: the state files
// below take names in it, and are opened, renamed and removed relative to the directory checked
// last, whatever its path names meanwhile.
DosError StateDirectory(std::string& directory);

using StateFile = int16_t;
constexpr StateFile NO_STATE_FILE = -1;

// Opens a state file for reading and writing by its host path in the state directory (creating
// it, 0600, when create is set, and then flushing the directory), never through a link; one that
// is not a regular file, not the user's or has another name too (a hard link) is refused (5), one
// that others may read is made private.
DosError OpenStateFile(const std::string& path, bool create, StateFile& file);
DosError ReadStateFile(StateFile file, int64_t at, void* buffer, uint32_t count, uint32_t& done);
DosError WriteStateFile(StateFile file, int64_t at, const void* buffer, uint32_t count);  // all or 101
DosError CommitStateFile(StateFile file);   // the data on stable storage
DosError StateFileSize(StateFile file, int64_t& size);
DosError TruncateStateFile(StateFile file, int64_t size);
DosError CloseStateFile(StateFile file);
// An open-file-description lock on the whole file, waited for (on) or let go: the programs that
// share a state file take turns through it.
DosError LockStateFile(StateFile file, bool on);
// Whether the open file is no longer the one its name in the state directory names (removed, or
// replaced by another).
DosError StateFileGone(StateFile file, bool& gone);
// The name of a file of the directory that begins with prefix (the first by name); 2 when none.
DosError FindStateFile(const std::string& directory, const std::string& prefix, std::string& name);
// Every name of the directory that begins with prefix, sorted (FileNotFound: none).
DosError FindStateFiles(const std::string& directory, const std::string& prefix, std::vector<std::string>& names);
// A state file renamed over another in one step; the directory is flushed.
DosError ReplaceStateFile(const std::string& from, const std::string& to);
DosError RemoveStateFile(const std::string& path);

// The wall clock in seconds since 1970 (UTC), and such a time as the local date and time.
struct DosDateTime {
    uint16_t year = 1970;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
int64_t ClockSeconds();
DosDateTime LocalDateTime(int64_t seconds);

// ---------------------------------------------------------------------------------------------
// Heap for saved screen rows and directory lists.

void* HeapAlloc(size_t bytes);          // nullptr when the heap cannot give it
void HeapFree(void* block, size_t bytes);
size_t LargestFreeBlock();
void SetHeapLimit(size_t bytes);        // 0: the host's memory

// ---------------------------------------------------------------------------------------------
// The exit chain: every end of the program runs the routines once (the last added first), then
// gives the terminal back, then prints the pending exit message on standard error.

using ExitRoutine = void (*)();
void AddExitRoutine(ExitRoutine routine);
void SetExitMessage(const std::string& message);
[[noreturn]] void Exit(int code);
[[noreturn]] void RunTimeError(int code);   // "Runtime error N", exit code N

// Plain text before the terminal has gone full-screen (the usage text); recorded in tests.
void StreamText(const std::string& cp437, bool lineEnd);
// The same for text that holds host names as the host spells them (UTF-8, passed on unchanged).
void StreamHostText(const std::string& utf8, bool lineEnd);
bool FullScreenActive();

// ---------------------------------------------------------------------------------------------
// Console start-up.

// Text: plain lines on standard output and no keyboard, whatever standard input and output are;
// for answers that need no terminal (the usage text, the version).
enum class ConsoleKind : uint8_t { Terminal, Headless, Text };

// Prepares the console. Returns false with a one-line reason when the terminal cannot be used
// (no terminal, TERM=dumb or unknown); nothing has been drawn then. A terminal smaller than
// 80 x 25 is used: it shows a notice until it is resized, and Esc there ends the program
// (exit code 1) as long as the screen has never been drawn whole.
bool StartConsole(ConsoleKind kind, std::string& whyNot);

// ---------------------------------------------------------------------------------------------
// Fault injection for tests: the next `times` opens, reads or writes of the file (a host path)
// or of the drive's sector (path "A:" .. "Z:", sector -1 for any) fail with the host error. A
// write given `storeFirst` stores that many of its bytes on the host before it fails: a write
// cut short (with ENOSPC a file write then reports the short count, as a full disk does).

// Rename faults match the file renamed (its old name), SetMode faults the file of the handle.
enum class FaultOp : uint8_t { Open, Read, Write, Rename, SetMode };
void InjectFault(FaultOp op, const std::string& path, int64_t sector, int hostErrno, int times = 1,
                 uint32_t storeFirst = 0);
void ClearFaults();

// For sweeps that fail each call in turn: while tracing, every call that could take a fault is
// counted and listed; FailCall(n) makes the nth of them (from 0, counted since the trace began)
// fail with the host error (a write first storing storeFirst of its bytes, as above).
// ClearFaults ends both.
struct FaultCall {
    FaultOp op = FaultOp::Open;
    std::string path;
    int64_t sector = -1;
};
void TraceFaultCalls(bool listCalls);
void FailCall(uint64_t index, int hostErrno, uint32_t storeFirst = 0);
// One more call failed besides FailCall's (for sweeps of pairs of faults); FailCall forgets it.
void FailCallToo(uint64_t index, int hostErrno, uint32_t storeFirst = 0);
uint64_t FaultCallCount(FaultOp op);
const std::vector<FaultCall>& FaultCallsSeen();
// A rule asked at every such call, with the file's path resolved (a drive as "A:"): true fails
// the call with the host error it sets. A test that lets random input name files keeps them
// inside its own directory with it. ClearFaults removes it.
using FaultRule = bool (*)(FaultOp op, const std::string& resolvedPath, int& hostErrno);
void SetFaultRule(FaultRule rule);

}  // namespace platform
