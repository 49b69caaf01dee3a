#!/usr/bin/env bash
# Searching a whole image with the real quibex in a pseudo-terminal (a tmux pane of 80 x 25).
# A benchmark, not a test. On one 1 GiB image of random bytes with one hit in its last sector,
# all in the page cache, it measures:
#   - F6 (hexadecimal) and F8 (text, case ignored) from sector 0 to the hit;
#   - grep -c -F -a and grep -c -i -F -a on the same file, and cat FILE > /dev/null as the floor;
#   - how long a key takes to stop a search in progress (only runs where it did count);
#   - a global replacement of a text with 1,000 hits spread over a copy of the image: time, and
#     the sectors written.
#
#   bench/search_bench.sh [MIB] [RUNS]       (BUILD_DIR=build by default; MIB=1024, RUNS=3)
#
# QUIBEX_SEARCH_KERNEL=plain|sse2|avx2 measures the search with that kernel forced.
#
# A search is timed from the key that starts it to the moment the pane shows the hit's sector
# in the status line; the pane is looked at every few milliseconds, so each figure carries a few
# milliseconds of that. The best of RUNS runs is reported.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
runs=${2:-3}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex >/dev/null
quibex=$(realpath "$build/quibex")

work=$(mktemp -d -t quibex-search-bench.XXXXXX)
tm() { tmux -L "qsearch$$" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

image=$work/random.img
sectors=$((mib * 2048))
last=$((sectors - 1))
needle=NEEDLE42                                   # 8 bytes: not in random data by chance
needle_hex="4E 45 45 44 4C 45 34 32"
echo "making a $mib MiB image of random bytes, $needle at offset 100 of sector $last"
head -c $((mib * 1024 * 1024)) /dev/urandom > "$image"
printf '%s' "$needle" | dd of="$image" bs=1 seek=$((last * 512 + 100)) conv=notrunc status=none

now() { date +%s%N; }                             # nanoseconds
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }

# Waits until the pane passes a test (a shell function of its text), at most 600 s.
wait_for() {
  local deadline=$((SECONDS + 600))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || { echo "search_bench: the pane never passed $1" >&2; exit 1; }
    sleep 0.002
  done
}
# The status line, row 2, holds "Sector: n of m".
shown_sector() { sed -n 2p <<< "$1" | grep -o 'Sector: *[0-9]*' | awk '{ print $2 }'; }
on_last_sector() { [ "$(shown_sector "$1")" = "$last" ]; }
on_first_sector() { [ "$(shown_sector "$1")" = 0 ]; }
has_status() { grep -qF "Sector:" <<< "$1"; }
# The timed message box: its top frame on row 10 (the dump has none there).
message_shown() { sed -n 10p <<< "$1" | grep -qF '╒══'; }

start_quibex() {   # target file
  tm kill-server 2>/dev/null || true
  while tm has-session -t q 2>/dev/null; do sleep 0.1; done
  sleep 0.5
  tm -f /dev/null new-session -d -s q -x 80 -y 25 "env TERM=tmux-256color QUIBEX_MOUSE=0 QUIBEX_SEARCH_KERNEL='${QUIBEX_SEARCH_KERNEL:-}' '$quibex' '$1'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  sleep 0.3
}
stop_quibex() { tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3; tm kill-server 2>/dev/null || true; }

cat "$image" > /dev/null   # into the page cache

time_command() {   # command...: milliseconds, best of runs
  local all="" t0 t1
  for ((r = 0; r < runs; r++)); do
    t0=$(now); "$@" > /dev/null || true; t1=$(now)
    all+=" $(ms "$t0" "$t1")"
  done
  echo "$all" | best
}
cat_ms=$(time_command sh -c "cat '$image' > /dev/null")
grep_ms=$(time_command grep -c -F -a "$needle" "$image")
grepi_ms=$(time_command grep -c -i -F -a "${needle,,}" "$image")

# F6 from sector 0: the entry, then the start field; timed from the Enter that starts it.
hex_search() {
  tm send-keys -t q F6; sleep 0.3
  tm send-keys -t q -l "$needle_hex"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; sleep 0.1
  local t0 t1; t0=$(now)
  tm send-keys -t q Enter
  wait_for on_last_sector; t1=$(now)
  ms "$t0" "$t1"
}
# F8 from sector 0 with case ignored: timed from the Yes to the case question.
text_search() {
  tm send-keys -t q F8; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "${needle,,}"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; tm send-keys -t q Enter; sleep 0.3
  local t0 t1; t0=$(now)
  tm send-keys -t q y
  wait_for on_last_sector; t1=$(now)
  ms "$t0" "$t1"
}
back_to_start() { tm send-keys -t q Home; wait_for on_first_sector; sleep 0.1; }

start_quibex "$image"
hex_all="" text_all=""
for ((r = 0; r < runs; r++)); do
  hex_all+=" $(hex_search)"; back_to_start
  text_all+=" $(text_search)"; back_to_start
done
hex_ms=$(echo "$hex_all" | best)
text_ms=$(echo "$text_all" | best)

# A key during a search: from the key to the pane showing the search stopped (the frame of
# its message box; the text follows after the beep). The key is sent once the pane shows the
# "Searching for" box. Only runs in which the key stopped that running search count (the message
# says "Search ABORTED."); a run whose search was never seen running, or ended before the key,
# is discarded and counted.
searching() { grep -qF "Searching for" <<< "$1"; }
wait_briefly() {   # test, seconds: false when the pane never passed it
  local deadline=$((SECONDS + $2))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.002
  done
}
stop_all="" stop_discarded=0
for ((r = 0; r < runs; r++)); do
  tm send-keys -t q F6; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "01 02 03 04 05 06 07 08 09"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; tm send-keys -t q Enter
  if wait_briefly searching 10; then
    t0=$(now)
    tm send-keys -t q x
    wait_for message_shown; t1=$(now)
    sleep 0.5
    if tm capture-pane -p -t q | grep -qF "Search ABORTED."; then
      stop_all+=" $(ms "$t0" "$t1")"
    else
      stop_discarded=$((stop_discarded + 1))
    fi
  else
    stop_discarded=$((stop_discarded + 1))
    wait_for message_shown
  fi
  tm send-keys -t q y; wait_for on_first_sector; sleep 0.1
done
stop_ms=$(echo "$stop_all" | best || true)
stop_counted=$((runs - stop_discarded))
stop_quibex

# A global replacement: 1,000 hits, one in every (sectors / 1000)th sector, on a copy.
copy=$work/replace.img
cp "$image" "$copy"
find=QuibexFind01 repl=QUIBEXDONE!!
stride=$((sectors / 1000))
for ((i = 0; i < 1000; i++)); do
  printf '%s' "$find" | dd of="$copy" bs=1 seek=$(((i * stride + stride / 2) * 512 + 200)) conv=notrunc status=none
done
cat "$copy" > /dev/null
start_quibex "$copy"
tm send-keys -t q F8; sleep 0.3
tm send-keys -t q -l "$find"; tm send-keys -t q Enter; sleep 0.1
tm send-keys -t q -l "$repl"; tm send-keys -t q Enter; sleep 0.1
tm send-keys -t q Enter; sleep 0.3
tm send-keys -t q n; sleep 0.3            # case as typed
t0=$(now)
tm send-keys -t q y                       # global
wait_for on_last_sector; t1=$(now)
global_ms=$(ms "$t0" "$t1")
stop_quibex
written=$({ cmp -l "$image" "$copy" || true; } | awk '{ print int(($1 - 1) / 512) }' | uniq | wc -l)
replaced=$(grep -a -o -F "$repl" "$copy" | wc -l)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "search of $mib MiB in the page cache (best of $runs), $(nproc) CPUs, locale ${LC_ALL:-${LANG:-C}}:"
printf '  %-34s %9s ms\n' "cat FILE > /dev/null" "$cat_ms"
printf '  %-34s %9s ms\n' "grep -c -F -a" "$grep_ms"
printf '  %-34s %9s ms\n' "grep -c -i -F -a" "$grepi_ms"
printf '  %-34s %9s ms   search/grep %s   search/cat %s\n' "F6 hex, sector 0 to the hit" "$hex_ms" \
  "$(ratio "$hex_ms" "$grep_ms")" "$(ratio "$hex_ms" "$cat_ms")"
printf '  %-34s %9s ms   search/grep %s   search/cat %s\n' "F8 text, case ignored, to the hit" "$text_ms" \
  "$(ratio "$text_ms" "$grepi_ms")" "$(ratio "$text_ms" "$cat_ms")"
if [ "$stop_counted" -gt 0 ]; then
  printf '  %-34s %9s ms   (target under 50 ms; from %d of %d runs; %d discarded, the key stopped no running search)\n' \
    "a key stopping a search" "$stop_ms" "$stop_counted" "$runs" "$stop_discarded"
else
  printf '  %-34s %9s      (not measured: in none of %d runs did the key stop a running search)\n' \
    "a key stopping a search" "-" "$runs"
fi
printf '  %-34s %9s ms   %d sectors written, %d hits replaced\n' "global replacement, 1000 hits" "$global_ms" \
  "$written" "$replaced"
