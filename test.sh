#!/usr/bin/env bash
# Builds Quibex and runs every test. BUILD_DIR and CMAKE_ARGS may be set; SANITIZE=1 builds
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
build=${BUILD_DIR:-build}
args=(${CMAKE_ARGS:-})
[ "${SANITIZE:-0}" = 1 ] && args+=(-DQUIBEX_SANITIZE=ON)
cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest -j"$(nproc)" --output-on-failure
