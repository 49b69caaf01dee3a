// Error handling: the error texts, the I/O-error box, and the critical-error handler.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace errors {

constexpr int ERROR_TEXT_LEN = 39;

void BuildErrorTexts();
std::string ErrorText(int code);                 // "Unknown" for a code without a text
void ShowIOError(int code, uint8_t colour);      // a box for 5 seconds; nothing for code 0

// The two colours of the critical-error box; the colour-mode switch sets them from the help roles.
extern uint8_t criticalFrameColor;
extern uint8_t criticalKeyColor;

// The installed critical-error routine: the "Problem!" box over the screen, answered by the user.
platform::CriticalAnswer CriticalErrorHandler(const platform::CriticalErrorCall& call);

// The box installed as the critical-error routine (with the error texts and the box's colours);
// the routine found before it is put back on every route out of the program.
void InstallCriticalErrorRoutine();

// A critical-error routine that fails every hardware error at once, without the box: installed
// around a read ahead of what the user sees (a block of sectors), whose failing sectors are read
// again one by one, so that the box comes up once, for the sector the user sees.
platform::CriticalAnswer FailQuietly(const platform::CriticalErrorCall& call);

// How often the box was answered Ignore since start. A DOS call whose hardware error was ignored
// reports success; a caller that must not take that for success (a sector write) compares the
// count before and after its calls.
uint32_t IgnoredCriticalErrors();

// The colours and the count at their start values, for a fresh run in the same process.
void ResetErrorState();

}  // namespace errors
