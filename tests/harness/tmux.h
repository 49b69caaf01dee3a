// A real terminal emulator for tests: a tmux server of its own with one pane of a fixed size, a
// command running in it, keys typed into it, and its cells, modes and the command's end read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "harness/require.h"

namespace harness {

std::string Quote(const std::string& s);                          // for /bin/sh
std::string Shell(const std::string& command, int* status = nullptr);   // its standard output
bool HaveTmux();
std::string ReadText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 8000);

#define REQUIRE_TMUX() QUIBEX_REQUIRE_OR_SKIP(::harness::HaveTmux(), "tmux is not installed")

// The command runs in the pane; then its exit code and `stty -a` are written beside it, and the
// pane stays open so that its screen and modes can be read.
class Pane {
public:
    Pane(int cols, int rows);
    ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    void Start(const std::string& command);
    std::string Tmux() const { return "tmux -S " + Quote(socket_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Capture(bool escapes = false) const;
    std::vector<std::string> Rows() const { return Lines(Capture()); }
    std::string Format(const std::string& format) const;     // display-message -p
    void Keys(const std::string& args) const;                 // send-keys arguments
    void Resize(int cols, int rows) const;
    bool Ended() const;
    int ExitCode() const;
    std::string Stty() const { return ReadText(Path("stty")); }
    bool Shows(const std::string& text) const { return Capture().find(text) != std::string::npos; }

private:
    int cols_, rows_;
    std::string socket_, dir_;
};

// The real program in a pane with the colours and the mouse on: env assignments, then its
// arguments (quoted by the caller); its standard error goes to the pane's file "stderr", its
// write journal into the pane's directory unless env names another XDG_STATE_HOME.
std::string QuibexCommand(const std::string& env, const std::string& args, const Pane& pane);

// The terminal as it was before the program: main screen, cursor shown, no mouse reports, the
// keypad in its normal mode, and the line discipline's modes on again.
void ExpectTerminalGivenBack(const Pane& pane);

// The usual way out of a terminal test: Esc, Yes to "Quit Quibex Now?", and the program's end
// with exit code 0. Fails with the screen as it was when a step did not come.
::testing::AssertionResult QuitsThroughTheQuestion(const Pane& pane);

// The full path of a program built beside the tests (e.g. "quibex").
std::string BuiltProgram(const std::string& name);

}  // namespace harness
