// The quibex executable: the editor on the terminal console.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/shell.h"

int main(int argc, char** argv)
{
    std::string whyNot;
    if (!platform::StartConsole(platform::ConsoleKind::Terminal, whyNot)) {
        std::fprintf(stderr, "quibex: %s\n", whyNot.c_str());
        return 1;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    shell::RunProgram(args);
}
