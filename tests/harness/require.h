// Tests that need something of the machine (tmux, mkfs.fat, mtools, a loop device, a tmpfs):
// on a developer's machine a missing tool skips the test with its reason; under CI (CI=true),
// where the run installs and starts all of them, the same absence fails the test.
//
//   QUIBEX_REQUIRE_OR_SKIP(harness::HaveTmux(), "tmux is not installed");
//   if (!loop.Attached()) QUIBEX_SKIP_OR_FAIL("no loop device: " + loop.Why());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace harness {

// True when the environment says this is a CI run (CI set to anything but "", "0" or "false").
bool InCi();

}  // namespace harness

// Ends the test: skipped, or failed under CI. Only in a test body or a void helper.
#define QUIBEX_SKIP_OR_FAIL(reason)                                                       \
    do {                                                                                  \
        const std::string quibexWhy_ = (reason);                                          \
        if (::harness::InCi()) FAIL() << quibexWhy_ << " (required in CI)";               \
        GTEST_SKIP() << quibexWhy_;                                                       \
    } while (0)

#define QUIBEX_REQUIRE_OR_SKIP(condition, reason)        \
    do {                                                 \
        if (!(condition)) QUIBEX_SKIP_OR_FAIL(reason);   \
    } while (0)
