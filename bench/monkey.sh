#!/usr/bin/env bash
# The long monkey runs: random keys, characters, clicks and time on whole sessions of a file, a
# drive image and an empty file, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# A benchmark, not a test. Each target gets KEYS events with every write question answered No,
# then KEYS more answered Yes (global replacements and Permanent too); each line printed gives the
# events, the sessions they took, the write questions, the global replacements and Permanents,
# the host's opens, reads and writes, the virtual and the real time.
#
#   bench/monkey.sh [KEYS] [SEED]     (BUILD_DIR=build-san by default; KEYS=1000000, SEED from the clock)
#
# A failure names its seed; bench/monkey.sh KEYS SEED replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
keys=${1:-1000000}
seed=${2:-$(date +%s)}
build=${BUILD_DIR:-build-san}
scripts/setup
cmake -S . -B "$build" -DQUIBEX_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex_tests quibex >/dev/null
echo "monkey: $keys events a target and a mode, seed $seed"
QUIBEX_MONKEY_KEYS=$keys QUIBEX_MONKEY_SEED=$seed \
  "$build/tests/quibex_tests" --gtest_filter='Monkey.*' --gtest_brief=1
