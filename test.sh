#!/usr/bin/env bash
# Builds Quibex and runs every test. BUILD_DIR and CMAKE_ARGS may be set; SANITIZE=1 (or
# address) builds with AddressSanitizer and UndefinedBehaviorSanitizer, SANITIZE=thread with
# ThreadSanitizer (a race or a deadlock then ends its test at the first report, unless
# TSAN_OPTIONS says otherwise).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
build=${BUILD_DIR:-build}
# Each way says both sanitizer options, so that a build folder configured one way can be built
# another; CMAKE_ARGS come after and win.
case "${SANITIZE:-0}" in
  0) args=(-DQUIBEX_SANITIZE=OFF -DQUIBEX_TSAN=OFF) ;;
  1|address) args=(-DQUIBEX_SANITIZE=ON -DQUIBEX_TSAN=OFF) ;;
  thread)
    args=(-DQUIBEX_SANITIZE=OFF -DQUIBEX_TSAN=ON)
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" ;;
  *) echo "test.sh: SANITIZE is 1 (or address) or thread, not '$SANITIZE'" >&2; exit 2 ;;
esac
args+=(${CMAKE_ARGS:-})
cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest -j"$(nproc)" --output-on-failure
