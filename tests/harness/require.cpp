// Whether this is a CI run, where every tool a test needs must be there.
#include "harness/require.h"

#include <cstdlib>

namespace harness {

bool InCi()
{
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    const std::string value = ci;
    return !value.empty() && value != "0" && value != "false";
}

}  // namespace harness
