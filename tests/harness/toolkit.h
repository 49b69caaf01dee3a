// Toolkit tests in one process: a fresh platform, editor and toolkit before each test, and the
// toolkit left as a fresh program has it after.
#pragma once

#include <gtest/gtest.h>

#include "harness/editor.h"
#include "harness/scenario.h"
#include "tui/tui.h"

namespace harness {

// A fresh platform and toolkit: no windows, no hot spots, the console over the whole screen.
inline void FreshToolkit(const Script& script = {}, const RunOptions& options = {})
{
    ResetEditor(script, options);
    tui::InitConsole();
    tui::ClearHotSpots();
    tui::waitForRelease = true;
    tui::mousePresent = options.mouse && tui::MouseInit(tui::MOUSE_EVENT_MASK);
}

inline RunOptions WithMouse()
{
    RunOptions o;
    o.mouse = true;
    return o;
}

// Leaves the toolkit as a fresh program has it, for the tests that follow.
inline void CleanToolkit() { tui::ResetToolkitState(); }

class ToolkitTest : public ::testing::Test {
protected:
    void TearDown() override { CleanToolkit(); }
};

}  // namespace harness
