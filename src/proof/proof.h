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

// Ctrl-K: asks for a second target and compares the editor's with it (the dump shows where the
// sector differs, the status row names both), or ends the comparison that runs.
void CompareCommand();
// Ctrl-N and Ctrl-L: the next and the previous sector in which the two targets differ.
void NextDifference();
void PreviousDifference();

// --compare A B: the differing sector ranges, one a line ("first last bytes"), then the end of
// the program: exit code 0 when the two are equal, 1 when they differ, 2 for trouble.
[[noreturn]] void CompareCommandLine(const std::vector<std::string>& args);

// Every variable of this folder at its start value, for a fresh run in the same process.
void ResetProofState();

}  // namespace proof
