// What every fuzz target shares: a fresh headless platform with the environment given, and the
// editor state, the toolkit and the settings at their start values.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "platform/headless.h"
#include "shell/shell.h"
#include "state/state.h"
#include "tui/tui.h"

namespace fuzz {

inline void Fresh(const std::map<std::string, std::string>& env = {})
{
    platform::headless::Options o;
    o.env = env;
    platform::headless::Reset(o);
    tui::InitVideo();
    shell::ResetEditorState();
    config::ResetConfigState();
}

// A file of these bytes in a directory of the process's own, rewritten at each input.
inline std::string Scratch(const std::string& name, const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/quibex-fuzz.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
