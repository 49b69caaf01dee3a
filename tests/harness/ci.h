// A test that needs a facility of the machine (a tool, a package): skipped where it is missing,
// except under CI (CI=true), where a missing facility is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace harness {

inline bool InCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace harness

#define SKIP_OR_FAIL(why)                     \
    do {                                      \
        if (::harness::InCi()) {              \
            FAIL() << (why);                  \
        }                                     \
        GTEST_SKIP() << (why);                \
    } while (0)
