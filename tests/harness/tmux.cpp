// The tmux pane of the terminal tests.
#include "harness/tmux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {

// Runs a program in a real tmux pane and reads the result back through shell commands and files. A
// Pane owns a directory that holds its server's socket and the files its command leaves. Start
// returns with the command still running, so tests poll with WaitFor, on Shows for the screen or
// on Ended for the finish; ExitCode and Stty have something to read only after Ended is true.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so the string is closed, a quote added with a
    // backslash, and the string opened again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Shell(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // *status keeps the caller's value here, which is why HaveTmux starts it at -1.
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = pclose(pipe);
    // A shell that died of a signal has no exit code and gives -1.
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool HaveTmux()
{
    int status = -1;
    Shell("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    // A final newline adds no empty line, while empty lines in between are kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // One more look after the deadline catches a condition that came true during the last sleep,
    // and gives a timeout of 0 one try.
    return condition();
}

std::string QuibexCommand(const std::string& env, const std::string& args, const Pane& pane)
{
    // env follows the XDG_STATE_HOME set here, and the later assignment of a name wins. env and
    // args go to the shell unquoted.
    return "env -u NO_COLOR -u QUIBEX_MOUSE TERM=tmux-256color XDG_STATE_HOME=" + Quote(pane.Path("state")) + " " + env +
           " " + BuiltProgram("quibex") + " " + args + " 2>" + pane.Path("stderr");
}

void ExpectTerminalGivenBack(const Pane& pane)
{
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.Format("#{mouse_any_flag}"), "0");
    EXPECT_EQ(pane.Format("#{keypad_cursor_flag}"), "0");
    // Blanks at both ends and in place of separators let a mode be found as a whole word: " echo "
    // matches neither "-echo" nor "echoe".
    std::string stty = " " + pane.Stty() + " ";
    for (char& c : stty)
        if (c == '\n' || c == ';') c = ' ';
    for (const char* mode : {" icanon ", " echo ", " isig ", " ixon ", " icrnl "})
        EXPECT_NE(stty.find(mode), std::string::npos) << mode << " is off:\n" << stty;
}

::testing::AssertionResult QuitsThroughTheQuestion(const Pane& pane)
{
    pane.Keys("Escape");
    if (!WaitFor([&] { return pane.Shows("Quit Quibex Now?"); }))
        return ::testing::AssertionFailure() << "no quit question:\n" << pane.Capture();
    // The answer is sent only once the question is on the screen.
    pane.Keys("y");
    if (!WaitFor([&] { return pane.Ended(); }))
        return ::testing::AssertionFailure() << "the program did not end:\n" << pane.Capture();
    if (pane.ExitCode() != 0) return ::testing::AssertionFailure() << "exit code " << pane.ExitCode();
    return ::testing::AssertionSuccess();
}

Pane::Pane(int cols, int rows) : cols_(cols), rows_(rows)
{
    // Unix socket paths are limited to roughly a hundred bytes, so a long directory name here
    // would keep the server from starting.
    char pattern[] = "/tmp/quibex-terminal-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The server's socket lives in the pane's own directory, so it goes with it.
    socket_ = dir_ + "/tmux.socket";
}

Pane::~Pane()
{
    // The server is reached through its socket, so it must be stopped before the directory goes.
    // This also ends the sleep that Start leaves in the pane.
    Shell(Tmux() + " kill-server >/dev/null 2>&1");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void Pane::Start(const std::string& command)
{
    // $? is taken first, before another command replaces it. The rename to rc comes last, so once
    // Ended sees that file both the exit code and the stty output are complete. The sleep then
    // holds the pane open for up to 120 seconds.
    const std::string script = command + "; echo $? >" + Path("rc.tmp") + "; stty -a >" + Path("stty") + "; mv " +
                               Path("rc.tmp") + " " + Path("rc") + "; exec sleep 120";
    // -f /dev/null keeps the user's tmux configuration out, and -d starts the session without a
    // terminal attached.
    Shell(Tmux() + " -f /dev/null new-session -d -s main -x " + std::to_string(cols_) + " -y " +
          std::to_string(rows_) + " " + Quote(script) + " >/dev/null 2>&1");
}

std::string Pane::Capture(bool escapes) const
{
    // -N keeps the blanks at the end of each row, and -e adds the escape sequences for colours and
    // attributes.
    return Shell(Tmux() + " capture-pane -p -N " + (escapes ? "-e " : "") + "-t main");
}

std::string Pane::Format(const std::string& format) const
{
    std::string out = Shell(Tmux() + " display-message -p -t main " + Quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// args reaches the shell as it stands, so one call can send several keys or flags, and the caller
// quotes what needs it.
void Pane::Keys(const std::string& args) const { Shell(Tmux() + " send-keys -t main " + args); }

void Pane::Resize(int cols, int rows) const
{
    Shell(Tmux() + " resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

bool Pane::Ended() const { return std::filesystem::exists(Path("rc")); }

// std::stoi throws when rc is absent, because ReadText then returns an empty string.
int Pane::ExitCode() const { return std::stoi(ReadText(Path("rc"))); }

std::string BuiltProgram(const std::string& name)
{
    if (name == "quibex") return std::string(QUIBEX_BINARY_DIR) + "/quibex";
    return std::string(QUIBEX_BINARY_DIR) + "/tests/" + name;
}

}  // namespace harness
