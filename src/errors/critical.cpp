// The critical-error handler: hardware errors during DOS calls, answered in a box of our own.
#include "errors/errors.h"

namespace errors {

uint8_t criticalFrameColor = 0x0E;
uint8_t criticalKeyColor = 0x0F;

}  // namespace errors
