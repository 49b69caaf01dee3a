// A small fixture for tests of the editor: a fresh headless platform, a clean editor state with
// the factory colours and their markers, and targets opened as the target selection opens them.
//
//   harness::ResetEditor();
//   ASSERT_EQ(harness::OpenFileTarget(dir.Write("t.bin", Pattern(1000))), platform::DosError::None);
//   harness::ShowDump();
//   EXPECT_EQ(Capture().Text(2, 27, 8), "Sector: ");
//
// Drives are disk images mapped to a letter: DriveOptions("a.img") for ResetEditor or RunScenario.
#pragma once

#include <cstdint>
#include <string>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "state/state.h"

namespace harness {

// The headless platform reset with this script, the editor state at its start values, the
// toolkit's video state read again (the DOS version chooses the form of absolute disk access),
// the shipped configuration block loaded and the colours switched on from it.
void ResetEditor(const Script& script = {}, const RunOptions& options = {});

// The same without resetting the platform: for the body of a RunScenario, whose child already
// runs on a fresh platform with the scenario's script and options.
void StartEditor();

// colorTable and colorMarker from a colour set, as the colour-mode switch fills them.
void LoadColors(const shell::ColorSet& colors = shell::FACTORY_COLORS);

// The dump as the main screen shows it: normal byte colours, the offsets, the dump itself.
void ShowDump();

// The attribute of a role in the current colour table.
uint8_t RoleAttr(shell::ColorRole role);

// Options that map drive A: to an image, under a reported DOS version.
RunOptions DriveOptions(const std::string& image, platform::DosVersion version = {});

// A file opened as the target (read and write), its last sector computed and sector 0 read.
platform::DosError OpenFileTarget(const std::string& path);

// A drive opened as the target: its boot sector read into the buffer, its last sector computed
// from it and sector 0 read. 0, or the DOS error of the boot sector's read.
uint16_t OpenDriveTarget(char letter = 'A');

// Images made at test time. A sparse file costs no disk; WriteAt keeps the file's size unless
// it writes past the end.
void MakeSparseFile(const std::string& path, int64_t size);
void WriteAt(const std::string& path, int64_t offset, const std::string& bytes);
std::string ReadAt(const std::string& path, int64_t offset, size_t count);

// A FAT boot sector's parameter block with the two sector counts filled in (512 bytes a
// sector, a sector a cluster, two FATs, media byte F0h; everything else zero).
std::string BootSector(uint16_t count16, uint32_t count32);

// The mkfs.fat program, or empty when it is not installed.
std::string MkfsFat();
// A formatted 1.44 MB diskette image (2880 sectors); false when mkfs.fat is missing or fails.
bool MakeFloppyImage(const std::string& path);

}  // namespace harness
