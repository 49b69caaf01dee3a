// Fresh state for every test: one reset of every layer's variables, used in the test process
// and by the isolated runner, which plays a scenario in a child process of its own and reads
// back, through a pipe, what the run saw.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace harness {

using platform::headless::Screen;
using platform::headless::Tone;

// The platform layer with a headless console on this script, then the toolkit, the editing
// commands, the error handling and the editor state, each at its start values.
void ResetAllLayers(const platform::headless::Options& options);

struct Outcome {
    int exitCode = -1;
    int signal = 0;                     // the child died of this signal
    bool scriptExhausted = false;       // waited for input after the last scripted event
    std::vector<Screen> snapshots;
    Screen final;                       // the screen at the end
    std::vector<Tone> tones;
    std::string streamText;             // plain output before full screen (code page 437)
    std::string errorText;              // what went to standard error after the end
    bool fullScreenEntered = false;
    bool restored = false;              // the console was given back at the end
    uint8_t border = 0;                 // port 3D9h at the end
    int64_t timeMs = 0;                 // virtual time at the end

    // The snapshot of that name. One that was never taken fails the test (and is a blank
    // screen), so that a check of what a screen does not show cannot pass on nothing.
    const Screen& Snap(const std::string& name) const;
};

// Runs body in a fresh child process on the headless console; body's result is the exit code
// (through the exit chain) unless it ends the program itself. A child that dies of a signal
// fails the test unless it is expectSignal.
Outcome RunIsolated(const platform::headless::Options& options, const std::function<int()>& body,
                    int expectSignal = 0);

}  // namespace harness
