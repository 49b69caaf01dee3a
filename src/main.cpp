// The quibex executable: the editor on the terminal console.
#include <cstdio>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::string whyNot;
    if (!platform::StartConsole(platform::ConsoleKind::Terminal, whyNot)) {
        std::fprintf(stderr, "quibex: %s\n", whyNot.c_str());
        return 1;
    }
    platform::Exit(0);
}
