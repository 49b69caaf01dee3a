// The toolkit's start-up and exit: the exit routine undoes on every route out what start-up
// changed (the mouse driver's event routine, windows, the cursor).
#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

void InitToolkit()
{
    platform::AddExitRoutine(ToolkitExit);
    mousePresent = MouseInit(MOUSE_EVENT_MASK);
    topWindow = nullptr;
    InitVideo();
    ClearHotSpots();
    waitForRelease = true;
    repeatDelay = 5000;
}

void ResetToolkitState()
{
    ResetWindowState();
    ResetVideoState();
    ResetInputState();
    ResetLineEditorState();
}

void ToolkitExit()
{
    CloseAllWindows();
    MouseShutdown();
    SetCursorShape(video.savedCursorShape);
    ShowCursor();
    SetCursorPos(25, 1);
    SetTextAttr(0x07);
}

}  // namespace tui
