// The application shell: start-up and the command line, target selection, the main loop and its
// dispatch, quitting and the shutdown, the help lines.
#pragma once

#include <string>
#include <vector>

#include "state/state.h"
#include "tui/tui.h"

namespace shell {

// The whole program, from the console's start to its end; args are the command-line parameters
// without the program name. Returns only through the exit chain.
[[noreturn]] void RunProgram(const std::vector<std::string>& args);

// The start-up steps up to the main screen of the first target (the part of RunProgram before
// its loop); RunReadMode is the loop and the shutdown after it.
void StartEditor(const std::vector<std::string>& args);
[[noreturn]] void RunReadMode();

void StartupReset(const std::vector<std::string>& args);

// The command line asks only for the usage text or the version, which need no terminal.
bool AnswersWithoutTerminal(const std::vector<std::string>& args);
void SelectTarget();
void OpenTargetAndShow();
void NewTarget();

// Closes the target's file and the recovery file; no target is selected afterwards.
void CloseTarget();

void QuitCommand();
[[noreturn]] void Shutdown();

void BuildHelpLines();
void ShowCommandKeys();                 // F10: the command-key list until Esc

// The main loop's translation of a key-bar click (row 25) into a function key: the column and the
// buttons of the click; 0 when the click gives no key.
tui::KeyCode KeyBarKey(int column, uint16_t buttons);

// What the read-mode key dispatches to; nullptr for keys that are ignored.
using Command = void (*)();
Command CommandFor(tui::KeyCode key);

}  // namespace shell
