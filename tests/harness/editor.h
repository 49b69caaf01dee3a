// A small fixture for tests of the editor: a fresh headless platform, a clean editor state with
// the factory colours and their markers, and targets opened as the target selection opens them.
//
//   harness::ResetEditor();
//   ASSERT_EQ(harness::OpenFileTarget(dir.Write("t.bin", Pattern(1000))), platform::DosError::None);
//   harness::ShowDump();
//   EXPECT_EQ(Capture().Text(2, 27, 8), "Sector: ");
#pragma once

#include <cstdint>
#include <string>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "shell/state.h"

namespace harness {

// The headless platform reset with this script, the editor state at its start values, the
// toolkit's video state read again (the DOS version chooses the form of absolute disk access)
// and the colour table and markers loaded from the factory colours.
void ResetEditor(const Script& script = {}, const RunOptions& options = {});

// colorTable and colorMarker from a colour set, as the colour-mode switch fills them.
void LoadColors(const shell::ColorSet& colors = shell::FACTORY_COLORS);

// The dump as the main screen shows it: normal byte colours, the offsets, the dump itself.
void ShowDump();

// The attribute of a role in the current colour table.
uint8_t RoleAttr(shell::ColorRole role);

}  // namespace harness
