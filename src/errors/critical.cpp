// The critical-error handler: hardware errors during DOS calls, answered in a box of our own.
#include "errors/errors.h"

namespace errors {

uint8_t criticalFrameColor = 0x0E;
uint8_t criticalKeyColor = 0x0F;

void ResetErrorState()
{
    criticalFrameColor = 0x0E;
    criticalKeyColor = 0x0F;
}

// Until the box is built every hardware error fails back to the caller, which reports it in
// its own words.
platform::CriticalAnswer CriticalErrorHandler(const platform::CriticalErrorCall& call)
{
    (void)call;
    return platform::CriticalAnswer::Fail;
}

}  // namespace errors
