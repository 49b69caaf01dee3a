// Whether the tests are built with a sanitizer whose runtime takes the crash signals (SIGSEGV,
// SIGBUS, SIGFPE) for itself: the address and the thread sanitizer report the crash and end the
// process with an exit code of their own, not by the signal. Tests of how a crash ends the
// program expect that code then (any exit but 0) instead of the signal.
#pragma once

namespace harness {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZER_TAKES_CRASHES = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZER_TAKES_CRASHES = true;
#else
inline constexpr bool SANITIZER_TAKES_CRASHES = false;
#endif
#else
inline constexpr bool SANITIZER_TAKES_CRASHES = false;
#endif

}  // namespace harness
