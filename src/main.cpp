// The quibex executable: the editor on the terminal console.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/shell.h"

// Copies the arguments, lets them choose a text or a terminal console, and runs the program only
// once that console has started.
int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const platform::ConsoleKind kind =
        shell::AnswersWithoutTerminal(args) ? platform::ConsoleKind::Text : platform::ConsoleKind::Terminal;
    std::string whyNot;
    if (!platform::StartConsole(kind, whyNot)) {
        std::fprintf(stderr, "quibex: %s\n", whyNot.c_str());
        return 1;
    }
    // When this call returns, main ends without a return statement, which gives exit status 0.
    shell::RunProgram(args);
}
