// What the tests of digests and comparisons share: the real quibex run from a shell without a
// terminal, bytes that differ everywhere (so that an offset off by one shows), and the digests
// of the host's own tools.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "harness/scenario.h"
#include "harness/tmux.h"

namespace prooftest {

struct Answer {
    std::string out, err;
    int status = -1;
};

// quibex with these parameters (quoted by the caller), standard input from /dev/null, env
// assignments before it; run in dir when it is not empty.
inline Answer RunCli(const harness::TempDir& scratch, const std::string& args, const std::string& env = "",
                     const std::string& dir = "")
{
    static int run = 0;
    const std::string out = scratch.File("cli-out-" + std::to_string(run));
    const std::string err = scratch.File("cli-err-" + std::to_string(run++));
    Answer a;
    harness::Shell((dir.empty() ? "" : "cd " + harness::Quote(dir) + " && ") + "env " + env + " " +
                       harness::BuiltProgram("quibex") + " " + args + " </dev/null >" + harness::Quote(out) + " 2>" +
                       harness::Quote(err),
                   &a.status);
    a.out = harness::ReadText(out);
    a.err = harness::ReadText(err);
    return a;
}

inline std::string RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The host tools' digest of what a shell command writes on its standard output.
enum class Tool { Sha256, Sha1, Md5, Crc32 };

inline std::string ToolDigest(Tool tool, const std::string& producer)
{
    static const char* const PROGRAMS[] = {
        "sha256sum", "sha1sum", "md5sum",
        "python3 -c 'import sys, zlib; print(\"%08x  -\" % zlib.crc32(sys.stdin.buffer.read()))'"};
    const std::string line = harness::Shell(producer + " | " + PROGRAMS[static_cast<int>(tool)]);
    return line.substr(0, line.find(' '));
}

inline std::string Cat(const std::string& file) { return "cat " + harness::Quote(file); }

// The bytes of sectors first to last of a file (dd counts whole sectors; the file's end ends it).
inline std::string Sectors(const std::string& file, int64_t first, int64_t last)
{
    return "dd if=" + harness::Quote(file) + " bs=512 skip=" + std::to_string(first) +
           " count=" + std::to_string(last - first + 1) + " status=none";
}

}  // namespace prooftest
