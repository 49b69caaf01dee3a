// Error handling: the error texts, the I/O-error box, and the critical-error handler.
#pragma once

#include <cstdint>
#include <string>

namespace errors {

// The two colours of the critical-error box; the colour-mode switch sets them from the help roles.
extern uint8_t criticalFrameColor;
extern uint8_t criticalKeyColor;

}  // namespace errors
