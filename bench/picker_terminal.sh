#!/usr/bin/env bash
# The file picker on a huge directory as a user meets it: the real quibex in a tmux pane of
# 80 x 25, started with no target in a directory of ENTRIES files; F2 at the title prompt, and the
# time until the list shows its counter; then End, and the time until the last entry is current.
# Also runs the headless picker_bench on the same number of entries. A benchmark, not a test.
#
#   bench/picker_terminal.sh [ENTRIES] [RUNS]       (BUILD_DIR=build by default; the directory is
#                                                   made in /dev/shm when there is one)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
runs=${2:-3}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex picker_bench >/dev/null

parent=/dev/shm; [ -d "$parent" ] || parent=${TMPDIR:-/tmp}
work=$(mktemp -d "$parent/quibex-picker-XXXXXX")
socket=qpicker-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
python3 - "$work" "$entries" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    open(os.path.join(d, "F%06d.DAT" % i), "w").close()
PY

now() { date +%s.%N; }
shows() { local screen; screen=$(tmux -L "$socket" capture-pane -p -t pick); [[ $screen == *"$1"* ]]; }
wait_for() {   # text; prints the time it appeared
  local until; until=$(awk -v t="$(now)" 'BEGIN{printf "%.3f", t + 30}')
  while ! shows "$1"; do
    awk -v a="$(now)" -v b="$until" 'BEGIN{exit !(a>b)}' && { echo "timed out waiting for $1" >&2; tmux -L "$socket" capture-pane -p -t pick >&2; exit 1; }
  done
  now
}

total=$((entries + 1))   # the parent entry too
for ((r = 1; r <= runs; r++)); do
  tmux -L "$socket" kill-server 2>/dev/null || true
  tmux -L "$socket" -f /dev/null new-session -d -s pick -x 80 -y 25 \
    "cd '$work' && env TERM=tmux-256color QUIBEX_MOUSE=0 '$PWD/$build/quibex'"
  wait_for "Enter file/disk" >/dev/null
  start=$(now)
  tmux -L "$socket" send-keys -t pick F2
  listed=$(wait_for "[ 1/$total ]")
  tmux -L "$socket" send-keys -t pick End
  ended=$(wait_for "[ $total/$total ]")
  awk -v r="$r" -v s="$start" -v l="$listed" -v e="$ended" -v n="$total" 'BEGIN {
    printf "run %d: F2 to a list of %d entries on screen in %.3f s; End shown %.3f s later\n", r, n, l - s, e - l }'
  tmux -L "$socket" send-keys -t pick Escape Escape
  sleep 0.2
done
tmux -L "$socket" kill-server 2>/dev/null || true
"$build/bench/picker_bench" "$entries" "$runs" "$parent"
