#!/usr/bin/env bash
# Fuzzing for a bounded time: each target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, from its seed corpus in fuzz/corpus (the tail target also from the
# built program's own tail). A benchmark, not a test: a crash stops its target and leaves the
# input in the work directory, to be kept as a regression test.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]     (BUILD_DIR=build-fuzz by default; SECONDS=60 a target)
#
# Targets: numbers (typed numbers, both bases), tail (the program file's tail), boot (a drive's
# boot-sector counts), keys (the terminal input's key translation), patterns (picker patterns),
# hex (F6's hexadecimal entry, on its own and through its dialog), mouse (the terminal's mouse
# reports as the driver's events, and those events through hot spots and held-button repeats),
# structures (every structure reader on random sectors of a small target).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(numbers tail boot keys patterns hex mouse structures)
build=${BUILD_DIR:-build-fuzz}
QUIBEX_SETUP_FUZZ=1 scripts/setup
CXX=clang++ cmake -S . -B "$build" -DQUIBEX_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex $(printf '%s_fuzz ' "${targets[@]}") >/dev/null
work=$(mktemp -d -t quibex-fuzz.XXXXXX)
echo "fuzz: $seconds s a target; corpora and crashes in $work"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp fuzz/corpus/"$t"/* "$work/$t"/
  [ "$t" = tail ] && tail -c 150 "$build/quibex" > "$work/$t/shipped" && tail -c 4096 "$build/quibex" > "$work/$t/program-end"
  if (cd "$work" && "$OLDPWD/$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        "$work/$t" > "$work/$t.log" 2>&1); then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $t: $runs runs in $seconds s, no crash"
  else
    echo "fuzz $t: CRASH; see $work/$t.log and $work/crash-*"
    tail -20 "$work/$t.log"
    status=1
  fi
done
exit $status
