// The editor fixture: a clean editor state on a fresh headless platform, with its colours.
#include "harness/editor.h"

#include "tui/tui.h"
#include "view/view.h"

namespace harness {

void ResetEditor(const Script& script, const RunOptions& options)
{
    ResetHeadless(script, options);
    tui::InitVideo();
    shell::ResetEditorState();
    LoadColors();
}

void LoadColors(const shell::ColorSet& colors)
{
    for (int role = 1; role <= shell::COLOR_ROLE_COUNT; ++role) {
        shell::editor.colorTable[role] = colors[role];
        shell::editor.colorMarker[role] = std::string{tui::MARKER, static_cast<char>(colors[role])};
    }
}

void ShowDump()
{
    view::PaintDumpColours();
    view::DrawOffsetColumn();
    view::DrawDump();
}

uint8_t RoleAttr(shell::ColorRole role) { return shell::Color(role); }

}  // namespace harness
