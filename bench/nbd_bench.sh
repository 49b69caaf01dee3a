#!/usr/bin/env bash
# Searching a disk over the Network Block Device protocol, beside the server's own speed, in one
# run. A benchmark, not a test.
#
# nbdkit serves a file of MIB MiB of random bytes (in the page cache) on a Unix socket; the
# floor is nbdcopy reading the whole export to nowhere (null:), with its default connections
# and requests in flight. Then the real quibex in a tmux pane of 80 x 25: F6 from sector 0
# through the export to its one hit in the last sector, timed from the Enter that starts it to
# the pane showing the hit's sector, and a Shift-F2 range save of the whole export into a file
# in the work directory beside nbdcopy of the export into a file there. The same F6 through an
# export of 8 sectors shows what the terminal adds (key to pane). Best of RUNS.
#
#   bench/nbd_bench.sh [MIB] [RUNS]        (BUILD_DIR=build by default; MIB=1024, RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
runs=${2:-5}
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex >/dev/null
quibex=$(realpath "$build/quibex")

work=$(mktemp -d -t quibex-nbd-bench.XXXXXX)
tm() { tmux -L "qnbd$$" "$@"; }
servers=()
cleanup() {
  tm kill-server 2>/dev/null || true
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

needle=NEEDLE42
needle_hex="4E 45 45 44 4C 45 34 32"
serve() {   # file socket: nbdkit on it, until it listens
  nbdkit --foreground --exit-with-parent -U "$2" file "$1" 2>/dev/null &
  servers+=($!)
  for _ in $(seq 500); do [ -S "$2" ] && return 0; sleep 0.01; done
  echo "nbd_bench: nbdkit did not listen" >&2; exit 1
}
make_image() {   # file sectors
  head -c $(($2 * 512)) /dev/urandom > "$1"
  printf '%s' "$needle" | dd of="$1" bs=1 seek=$((($2 - 1) * 512 + 100)) conv=notrunc status=none
  cat "$1" > /dev/null
}

sectors=$((mib * 2048))
last=$((sectors - 1))
echo "making a $mib MiB image of random bytes, $needle at offset 100 of sector $last"
make_image "$work/disk.img" "$sectors"
serve "$work/disk.img" "$work/disk.sock"
uri="nbd+unix:///?socket=$work/disk.sock"
make_image "$work/small.img" 8
serve "$work/small.img" "$work/small.sock"
small_uri="nbd+unix:///?socket=$work/small.sock"

now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

wait_for() {   # test: until the pane passes it, at most 600 s
  local deadline=$((SECONDS + 600))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || { echo "nbd_bench: the pane never passed $1" >&2; exit 1; }
    sleep 0.002
  done
}
shown_sector() { sed -n 2p <<< "$1" | grep -o 'Sector: *[0-9]*' | awk '{ print $2 }'; }
on_last_sector() { [ "$(shown_sector "$1")" = "$last" ]; }
on_first_sector() { [ "$(shown_sector "$1")" = 0 ]; }
has_status() { grep -qF "Sector:" <<< "$1"; }
saved() {   # the whole range in the file, and the "Writing..." box gone
  [ "$(stat -c %s "$work/range.bin" 2>/dev/null || echo 0)" = $((sectors * 512)) ] && ! grep -qF "Writing" <<< "$1"
}

start_quibex() {   # target
  tm kill-server 2>/dev/null || true
  while tm has-session -t q 2>/dev/null; do sleep 0.1; done
  tm -f /dev/null new-session -d -s q -x 80 -y 25 -c "$work" \
    "env TERM=tmux-256color QUIBEX_MOUSE=0 XDG_STATE_HOME='$work/state' '$quibex' '$1'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  sleep 0.3
}
stop_quibex() { tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3; tm kill-server 2>/dev/null || true; }

hex_search() {
  tm send-keys -t q F6; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "${needle_hex// /}"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; sleep 0.1
  local t0 t1; t0=$(now)
  tm send-keys -t q Enter
  wait_for on_last_sector; t1=$(now)
  tm send-keys -t q Home; wait_for on_first_sector; sleep 0.1
  ms "$t0" "$t1"
}
range_save() {   # the whole export into range.bin, in a run of its own
  rm -f "$work/range.bin"
  start_quibex "$uri"
  tm send-keys -t q S-F2; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "range.bin"; tm send-keys -t q Enter; sleep 0.3
  tm send-keys -t q -l "0"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q -l "$last"; sleep 0.1
  local t0 t1; t0=$(now)
  tm send-keys -t q Enter
  wait_for saved; t1=$(now)
  stop_quibex
  ms "$t0" "$t1"
}
time_command() {   # command...: milliseconds, best of runs
  local all="" t0 t1
  for ((r = 0; r < runs; r++)); do
    t0=$(now); "$@" > /dev/null || true; t1=$(now)
    all+=" $(ms "$t0" "$t1")"
  done
  echo "$all" | best
}
copy_to_file() { rm -f "$work/copy.raw"; nbdcopy "$uri" "$work/copy.raw"; }

null_ms=$(time_command nbdcopy "$uri" null:)
copy_ms=$(time_command copy_to_file)
rm -f "$work/copy.raw"

start_quibex "$uri"
all=""; for ((r = 0; r < runs; r++)); do all+=" $(hex_search)"; done
f6_ms=$(echo "$all" | best)
stop_quibex
all=""; for ((r = 0; r < runs; r++)); do all+=" $(range_save)"; done
save_ms=$(echo "$all" | best)
cmp -s "$work/range.bin" "$work/disk.img" || { echo "nbd_bench: the range saved differs from the export" >&2; exit 1; }

saved_last=$last; last=7
start_quibex "$small_uri"
all=""; for ((r = 0; r < runs; r++)); do all+=" $(hex_search)"; done
latency_ms=$(echo "$all" | best)
stop_quibex
last=$saved_last

echo
echo "a $mib MiB export of nbdkit's file plugin on a Unix socket, best of $runs:"
printf '  %-44s %9s ms\n' "nbdcopy to null:" "$null_ms"
printf '  %-44s %9s ms   %s x nbdcopy\n' "F6 through the export to the last sector" "$f6_ms" "$(ratio "$f6_ms" "$null_ms")"
printf '  %-44s %9s ms\n' "  key to pane (the same through 8 sectors)" "$latency_ms"
printf '  %-44s %9s ms\n' "nbdcopy into a file" "$copy_ms"
printf '  %-44s %9s ms   %s x nbdcopy\n' "Shift-F2 of the whole export into a file" "$save_ms" "$(ratio "$save_ms" "$copy_ms")"
