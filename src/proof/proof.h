// Proof and comparison: the digest of any range of sectors (Ctrl-D, and --hash without a
// terminal), and a second target compared with the first sector by sector (Ctrl-K, Ctrl-N,
// Ctrl-L, and --compare without a terminal).
#pragma once

#include <string>
#include <vector>

namespace proof {

// Ctrl-D: asks for the first and the last sector and the digest, hashes the range with a
// progress figure (Esc stops it) and shows the digest in a window.
void HashRangeCommand();

// --hash [--algorithm NAME] TARGET [FIRST [LAST]]: the digest on standard output in the checksum
// tools' format, then the end of the program. args are the whole command line, the switch first.
[[noreturn]] void HashCommandLine(const std::vector<std::string>& args);

// Every variable of this folder at its start value, for a fresh run in the same process.
void ResetProofState();

}  // namespace proof
