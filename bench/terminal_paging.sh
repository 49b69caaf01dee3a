#!/usr/bin/env bash
# The terminal side of paging: the real quibex in a pseudo-terminal (a tmux pane of 80 x 25)
# pages through a 64 MiB file of random bytes with PgDn. Reports the time per PgDn, the bytes
# sent to the terminal per PgDn, and the bytes per changed cell. A benchmark, not a test.
#
#   bench/terminal_paging.sh [PAGES] [STEPS]          (BUILD_DIR=build by default)
#
# A burst of PAGES keys shows the throughput: quibex draws only when it waits, so pages that are
# overtaken by the next key never reach the terminal. STEPS keys sent one at a time, each waited
# for, show what one page costs on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2000}
steps=${2:-200}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex >/dev/null

work=$(mktemp -d)
trap 'tmux -L qbench kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/data.bin"

now() { date +%s.%N; }

# Waits until the pane stops changing for 300 ms; prints the time it last changed.
settle() {
  local last prev changed
  prev=$(tmux -L qbench capture-pane -p -t bench)
  changed=$(now)
  while :; do
    sleep 0.1
    last=$(tmux -L qbench capture-pane -p -t bench)
    if [ "$last" != "$prev" ]; then prev=$last; changed=$(now); continue; fi
    if awk -v a="$(now)" -v b="$changed" 'BEGIN{exit !(a-b>0.3)}'; then break; fi
  done
  echo "$changed"
}

# Counts the cells whose character differs between two plain captures.
changed_cells() {
  python3 - "$1" "$2" <<'PY'
import sys
a = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
b = open(sys.argv[2], encoding="utf-8", errors="replace").read().split("\n")
n = 0
for r in range(25):
    x = a[r] if r < len(a) else ""
    y = b[r] if r < len(b) else ""
    x, y = x.ljust(80), y.ljust(80)
    n += sum(1 for i in range(80) if x[i] != y[i])
print(n)
PY
}

run() {   # name, command...
  local name=$1; shift
  tmux -L qbench kill-server 2>/dev/null || true
  tmux -L qbench -f /dev/null new-session -d -s bench -x 80 -y 25 "$@"
  tmux -L qbench set-option -g status off >/dev/null
  sleep 1; settle >/dev/null
  # One PgDn alone: the cells it changes.
  tmux -L qbench capture-pane -p -t bench > "$work/a.txt"
  tmux -L qbench send-keys -t bench PgDn; settle >/dev/null
  tmux -L qbench capture-pane -p -t bench > "$work/b.txt"
  local cells; cells=$(changed_cells "$work/a.txt" "$work/b.txt")
  # Then many, with the bytes the program sends to the terminal recorded.
  : > "$work/$name.out"
  tmux -L qbench pipe-pane -O -t bench "cat >> '$work/$name.out'"
  local keys=(); for ((i = 0; i < pages; i++)); do keys+=(PgDn); done
  local start end; start=$(now)
  tmux -L qbench send-keys -t bench "${keys[@]}"
  end=$(settle)
  tmux -L qbench pipe-pane -t bench
  local bytes; bytes=$(stat -c %s "$work/$name.out")
  awk -v n="$name" -v s="$start" -v e="$end" -v p="$pages" -v b="$bytes" 'BEGIN {
    printf "%-8s burst of %d: %8.3f ms per PgDn, %8.0f bytes per PgDn sent\n", n, p, (e - s) / p * 1000, b / p }'
  # One PgDn at a time, each waited for until the pane shows it: every page reaches the terminal.
  : > "$work/$name.step"
  tmux -L qbench pipe-pane -O -t bench "cat >> '$work/$name.step'"
  local prev next; prev=$(tmux -L qbench capture-pane -p -t bench)
  start=$(now)
  for ((i = 0; i < steps; i++)); do
    tmux -L qbench send-keys -t bench PgDn
    while next=$(tmux -L qbench capture-pane -p -t bench); [ "$next" = "$prev" ]; do :; done
    prev=$next
  done
  end=$(now)
  sleep 0.3
  tmux -L qbench pipe-pane -t bench
  bytes=$(stat -c %s "$work/$name.step")
  # Bytes per changed cell only when the single PgDn changed cells at all.
  awk -v n="$name" -v s="$start" -v e="$end" -v p="$steps" -v b="$bytes" -v c="$cells" 'BEGIN {
    per = c > 0 ? sprintf("%5.2f bytes per changed cell", b / p / c) : "no cell changed: bytes per cell not measured"
    printf "%-8s one at a time (%d): %7.3f ms per PgDn shown, %6.0f bytes per PgDn, %5d cells changed, %s\n",
           n, p, (e - s) / p * 1000, b / p, c, per }'
  tmux -L qbench kill-server 2>/dev/null || true
}

echo "paging $pages times through a 64 MiB file in an 80 x 25 pane"
run quibex env TERM=tmux-256color "$build/quibex" "$work/data.bin"
