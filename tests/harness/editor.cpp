// The editor fixture: a clean editor state on a fresh headless platform, with its colours, and
// targets opened as the target selection opens them.
#include "harness/editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "config/config.h"
#include "output/output.h"
#include "sector/sector.h"
#include "tui/tui.h"
#include "view/view.h"

namespace harness {

using shell::editor;

void ResetEditor(const Script& script, const RunOptions& options)
{
    // The platform goes first because StartEditor's InitVideo reads the video state from it.
    ResetHeadless(script, options);
    StartEditor();
}

void StartEditor()
{
    tui::InitVideo();
    shell::ResetEditorState();
    // The resets come before LoadConfigBlock and SetColorMode, since these two fill in the state
    // that a test starts with; the colours are taken from the loaded block.
    config::ResetConfigState();
    output::ResetRecoveryState();
    shell::LoadConfigBlock();
    view::SetColorMode(true);   // the shipped colours, as at start on a colour screen
}

void LoadColors(const shell::ColorSet& colors)
{
    // Roles count from 1, so entry 0 of both tables keeps what it had.
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role) {
        editor.colorTable[role] = colors[role];
        // A marker is two characters: the marker byte, then the role's attribute.
        editor.colorMarker[role] = std::string{tui::MARKER, static_cast<char>(colors[role])};
    }
}

void ShowDump()
{
    view::PaintDumpColours();
    view::DrawOffsetColumn();
    view::DrawDump();
}

uint8_t RoleAttr(shell::ColorRole role) { return shell::Color(role); }

RunOptions DriveOptions(const std::string& image, platform::DosVersion version)
{
    RunOptions options;
    options.env.emplace_back("QUIBEX_DRIVE_A", image);
    options.version = version;
    return options;
}

platform::DosError OpenFileTarget(const std::string& path)
{
    // Set before the read below, which fetches whatever sector is current.
    editor.currentSector = 0;
    sector::target.isDrive = false;
    editor.targetName = path;
    tui::UpperCase(editor.targetName);
    // The file is opened by the path as given, not by the upper-case name, because host file names
    // are case-sensitive.
    const platform::DosError error = platform::OpenFile(path, platform::OpenMode::ReadWrite, sector::target.file);
    editor.lastReadOk = error == platform::DosError::None;
    // After a failed open the target's name and kind are already changed, but no last sector is
    // computed and nothing is read.
    if (!editor.lastReadOk) return error;
    view::ComputeLastSector();
    view::ReadCurrentSector();
    return error;
}

uint16_t OpenDriveTarget(char letter)
{
    editor.currentSector = 0;
    sector::target.isDrive = true;
    editor.targetName = std::string{letter, ':'};
    // The letter must be a capital: 'A' gives drive 0 and 'C' gives 2.
    sector::target.driveNumber = static_cast<int16_t>(letter - 'A');
    // One sector from sector 0 on. It must be in the buffer before ComputeLastSector, which works
    // out a drive's size from it.
    const uint16_t error = sector::AbsoluteDiskIo(editor.sectorBuffer, static_cast<uint8_t>(sector::target.driveNumber),
                                                  1, 0, false);
    editor.lastReadOk = error == 0;
    if (error != 0) return error;
    view::ComputeLastSector();
    view::ReadCurrentSector();
    return 0;
}

void MakeSparseFile(const std::string& path, int64_t size)
{
    // The file is emptied first, then stretched by ftruncate, so all of it reads as zeros.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + path);
    ::close(fd);
}

void WriteAt(const std::string& path, int64_t offset, const std::string& bytes)
{
    // Without O_TRUNC the bytes around the written range stay. A gap left by writing past the end
    // reads as zeros.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // A short write counts as a failure too.
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

std::string ReadAt(const std::string& path, int64_t offset, size_t count)
{
    std::string bytes(count, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot read " + path);
    const ssize_t got = ::pread(fd, bytes.data(), count, offset);
    ::close(fd);
    // A read across the end returns what is there: 512 bytes asked at offset 1000 of a 1200-byte
    // file give 200. A failed read gives an empty string.
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

std::string BootSector(uint16_t count16, uint32_t count32)
{
    std::string boot(512, '\0');
    boot[0] = '\xEB';
    boot[1] = '\x3C';
    boot[2] = '\x90';
    // Numbers are stored low byte first: 00h 02h is 0200h, or 512.
    boot[11] = 0x00;   // 512 bytes a sector
    boot[12] = 0x02;
    boot[13] = 0x01;   // a sector a cluster
    boot[16] = 0x02;   // two FATs
    boot[21] = '\xF0';  // the media byte of a floppy or of any other medium
    // For 2880 sectors (0B40h), byte 19 gets 40h and byte 20 gets 0Bh.
    boot[19] = static_cast<char>(count16 & 0xFF);
    boot[20] = static_cast<char>(count16 >> 8);
    // The shift binds tighter than the mask, so each pass takes one byte, lowest first.
    for (int i = 0; i < 4; ++i) boot[32 + i] = static_cast<char>(count32 >> (8 * i) & 0xFF);
    boot[510] = '\x55';
    boot[511] = '\xAA';
    return boot;
}

std::string MkfsFat()
{
    // Only these places are tried, in this order; PATH is not searched.
    for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/local/sbin/mkfs.fat"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return "";
}

bool MakeFloppyImage(const std::string& path)
{
    const std::string mkfs = MkfsFat();
    if (mkfs.empty()) return false;
    // mkfs.fat -C refuses to overwrite an existing file.
    std::filesystem::remove(path);
    // The size is in blocks of 1024 bytes, so 1440 makes 2880 sectors. The quotes allow spaces in
    // the path, but the path must not hold a single quote itself.
    const std::string command = mkfs + " -C -F 12 -n QUIBEX '" + path + "' 1440 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace harness
