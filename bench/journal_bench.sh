#!/usr/bin/env bash
# What the write journal costs: the real quibex in a pseudo-terminal (a tmux pane of 80 x 25)
# makes a global replacement of a text with 1,000 hits, one every (sectors / 1000)th sector of an
# image of random bytes, once with the journal on and once with it off (QUIBEX_JOURNAL=0), in one
# run on the same disk. A benchmark, not a test.
#
#   bench/journal_bench.sh [MIB] [RUNS]       (BUILD_DIR=build by default; MIB=256, RUNS=3)
#
# BENCH_DIR chooses where the image and the journal go (default /var/tmp: a real disk, where a
# flush costs what it costs; on a tmpfs it costs nothing). Each replacement is timed from the Yes
# to the global question to the pane showing the last sector; the best of RUNS runs is reported,
# each run on a fresh copy of the image and with an empty journal.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
runs=${2:-3}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex >/dev/null
quibex=$(realpath "$build/quibex")

work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" quibex-journal-bench.XXXXXX)
tm() { tmux -L "qjournal$$" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

sectors=$((mib * 2048))
last=$((sectors - 1))
find=QuibexFind01 repl=QUIBEXDONE!!
stride=$((sectors / 1000))
image=$work/pristine.img
echo "making a $mib MiB image of random bytes with 1000 hits of $find"
head -c $((mib * 1024 * 1024)) /dev/urandom > "$image"
for ((i = 0; i < 1000; i++)); do
  printf '%s' "$find" | dd of="$image" bs=1 seek=$(((i * stride + stride / 2) * 512 + 200)) conv=notrunc status=none
done

now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }
wait_for() {   # a test of the pane's text, at most 600 s
  local deadline=$((SECONDS + 600))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || { echo "journal_bench: the pane never passed $1" >&2; exit 1; }
    sleep 0.002
  done
}
shown_sector() { sed -n 2p <<< "$1" | grep -o 'Sector: *[0-9]*' | awk '{ print $2 }'; }
on_last_sector() { [ "$(shown_sector "$1")" = "$last" ]; }
has_status() { grep -qF "Sector:" <<< "$1"; }

# One global replacement on a fresh copy with QUIBEX_JOURNAL set to $1: its milliseconds.
replace_once() {
  local copy=$work/replace.img t0 t1
  cp "$image" "$copy"
  rm -rf "$work/state"
  sync
  cat "$copy" > /dev/null
  tm kill-server 2>/dev/null || true
  while tm has-session -t q 2>/dev/null; do sleep 0.1; done
  tm -f /dev/null new-session -d -s q -x 80 -y 25 \
    "env TERM=tmux-256color QUIBEX_MOUSE=0 QUIBEX_JOURNAL=$1 XDG_STATE_HOME='$work/state' '$quibex' '$copy'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  sleep 0.3
  tm send-keys -t q F8; sleep 0.3
  tm send-keys -t q -l "$find"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q -l "$repl"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q Enter; sleep 0.3
  tm send-keys -t q n; sleep 0.3          # case as typed
  t0=$(now)
  tm send-keys -t q y                     # global
  wait_for on_last_sector; t1=$(now)
  tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3
  tm kill-server 2>/dev/null || true
  replaced=$(grep -a -o -F "$repl" "$copy" | wc -l)
  [ "$replaced" = 1000 ] || { echo "journal_bench: $replaced hits replaced, not 1000" >&2; exit 1; }
  ms "$t0" "$t1"
}

on_all="" off_all=""
for ((r = 0; r < runs; r++)); do
  on_all+=" $(replace_once 1)"
  on_bytes=$(du -cb "$work/state" 2>/dev/null | tail -1 | awk '{ print $1 }')
  off_all+=" $(replace_once 0)"
done
on_ms=$(echo "$on_all" | best)
off_ms=$(echo "$off_all" | best)

echo
echo "global replacement of 1000 hits in $mib MiB on $(df -T "$work" | awk 'NR == 2 { print $2 }') (best of $runs):"
printf '  %-20s %9s ms   journal %s bytes\n' "journal on" "$on_ms" "$on_bytes"
printf '  %-20s %9s ms\n' "journal off" "$off_ms"
awk -v a="$on_ms" -v b="$off_ms" 'BEGIN { printf "  on/off %.2f, %.2f ms more a sector written\n", a / b, (a - b) / 1000 }'
