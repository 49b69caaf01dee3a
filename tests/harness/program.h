// Running the whole program in a scenario: the command line, the script, and what came out.
#pragma once

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace harness {

// quibex with these parameters, in a fresh process on the headless console.
Outcome RunQuibex(const std::vector<std::string>& args, const Script& script, const RunOptions& options = {});

// A 1.44 MB FAT12 floppy image made with the real mkfs.fat; empty when the tool is missing.
std::string MakeFloppy(const TempDir& dir, const std::string& name = "floppy.img");

// Options with drive A: mapped to an image.
RunOptions WithDriveA(const std::string& image, RunOptions options = {});

}  // namespace harness
