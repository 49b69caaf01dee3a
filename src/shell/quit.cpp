// Quitting: the question, and the shutdown that gives the screen back as the program found it.
#include "platform/platform.h"
#include "shell/shell.h"
#include "tui/tui.h"

namespace shell {

void QuitCommand()
{
    if (editor.exitWithoutConfirm) {
        editor.quitRequested = true;
        return;
    }
    if (tui::ChoiceBar(Color(ColorRole::FilenameDisplay), Color(ColorRole::SectorDialog), "Quit Quibex Now?",
                       "Yes Cancel") == 'Y')
        editor.quitRequested = true;
}

void Shutdown()
{
    CloseTarget();
    platform::PortOut(0x3D9, editor.savedColorSelect);
    tui::SetTextAttr(editor.savedTextAttr);
    tui::SetTextWindow(1, 1, 25, 80);
    tui::MouseShutdown();
    tui::ClearWindow();
    platform::Exit(0);
}

}  // namespace shell
