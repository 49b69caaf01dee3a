// The toolkit's start-up and exit: the exit routine undoes on every route out what start-up
// changed (the critical-error vector, the mouse driver's event routine, windows, the cursor).
#include "errors/errors.h"
#include "platform/platform.h"
#include "tui/tui.h"

namespace tui {

namespace {

platform::CriticalErrorRoutine savedCriticalVector = nullptr;

}  // namespace

void InitToolkit()
{
    errors::criticalFrameColor = 0x0E;
    errors::criticalKeyColor = 0x0F;
    errors::BuildErrorTexts();
    savedCriticalVector = platform::GetCriticalVector();
    platform::SetCriticalVector(errors::CriticalErrorHandler);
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
    savedCriticalVector = nullptr;
}

void ToolkitExit()
{
    CloseAllWindows();
    MouseShutdown();
    SetCursorShape(video.savedCursorShape);
    ShowCursor();
    SetCursorPos(25, 1);
    platform::SetCriticalVector(savedCriticalVector);
    SetTextAttr(0x07);
}

}  // namespace tui
