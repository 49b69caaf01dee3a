// The build's tool for the settings tail of the program file:
//
//   quibex_tail append PROGRAM        the shipped tail appended, unless PROGRAM ends with one
//   quibex_tail keep BUILT INSTALLED  INSTALLED ends with BUILT's tail: appended when stripping
//                                     the installed copy cut it off
//
// Exit code 0 when the file ends with a valid tail afterwards, 1 otherwise.
#include <cstdio>
#include <string>

#include "config/config.h"
#include "platform/platform.h"

namespace {

using platform::DosError;

// The last 150 bytes of a file; false when it cannot be read or is shorter.
bool ReadTail(const std::string& name, config::ProgramTail& tail)
{
    platform::FileHandle h = platform::NO_HANDLE;
    if (platform::OpenFile(name, platform::OpenMode::Read, h) != DosError::None) return false;
    int64_t size = 0, position = 0;
    uint32_t done = 0;
    const bool ok = platform::FileSize(h, size) == DosError::None && size >= config::TAIL_SIZE &&
                    platform::SeekFile(h, size - config::TAIL_SIZE, platform::SeekOrigin::Start, position) ==
                        DosError::None &&
                    platform::ReadFile(h, tail.data(), static_cast<uint32_t>(tail.size()), done) == DosError::None &&
                    done == tail.size();
    platform::CloseFile(h);
    return ok;
}

bool EndsWithTail(const std::string& name)
{
    config::ProgramTail tail{};
    return ReadTail(name, tail) && config::IsValidTail(tail);
}

bool Append(const std::string& name, const config::ProgramTail& tail)
{
    platform::FileHandle h = platform::NO_HANDLE;
    if (platform::OpenFile(name, platform::OpenMode::ReadWrite, h) != DosError::None) return false;
    int64_t position = 0;
    uint32_t done = 0;
    const bool ok = platform::SeekFile(h, 0, platform::SeekOrigin::End, position) == DosError::None &&
                    platform::WriteFile(h, tail.data(), static_cast<uint32_t>(tail.size()), done) == DosError::None &&
                    done == tail.size() && platform::CommitFile(h) == DosError::None;
    return platform::CloseFile(h) == DosError::None && ok;
}

int Finish(const std::string& name, const config::ProgramTail& tail)
{
    if (!EndsWithTail(name) && !Append(name, tail)) {
        std::fprintf(stderr, "quibex_tail: cannot append the settings tail to %s\n", name.c_str());
        return 1;
    }
    return EndsWithTail(name) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "append" && argc == 3) return Finish(argv[2], config::ShippedTail());
    if (command == "keep" && argc == 4) {
        config::ProgramTail tail{};
        if (!ReadTail(argv[2], tail) || !config::IsValidTail(tail)) tail = config::ShippedTail();
        return Finish(argv[3], tail);
    }
    std::fprintf(stderr, "usage: quibex_tail append PROGRAM | quibex_tail keep BUILT INSTALLED\n");
    return 2;
}
