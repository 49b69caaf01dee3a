// Running the whole program in a scenario, and the disk images it is run on.
#include "harness/program.h"

#include <cstdlib>

#include "shell/shell.h"

namespace harness {

Outcome RunQuibex(const std::vector<std::string>& args, const Script& script, const RunOptions& options)
{
    return RunScenario(script, [&args]() -> int { shell::RunProgram(args); }, options);
}

std::string MakeFloppy(const TempDir& dir, const std::string& name)
{
    const std::string path = dir.File(name);
    const std::string command = "PATH=\"$PATH:/sbin:/usr/sbin\" mkfs.fat -C -n TESTDISK '" + path +
                                "' 1440 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
    return path;
}

RunOptions WithDriveA(const std::string& image, RunOptions options)
{
    options.env.emplace_back("QUIBEX_DRIVE_A", image);
    return options;
}

}  // namespace harness
