#!/usr/bin/env bash
# Searching whole images: the common case beside the worst case, in one run. A benchmark, not a
# test. Every image is in the page cache; cat FILE > /dev/null of the same file is the floor.
#
# 1. In the program's own process (bench/search_sweep.cpp): the search engine without a terminal
#    over data made to defeat a quick filter (zeros, a repeated byte pair AB CD, an English text;
#    and, beyond those, runs of 'a' broken every 200 bytes), with near misses of every length
#    1 .. 255 (SWEEP_MIB files, each search timed once), then the common case and the worst
#    patterns again on MIB files, best of RUNS, with the file in the page cache as writing it
#    left it and as reading it back from disk leaves it.
# 2. The real quibex in a pseudo-terminal (a tmux pane of 80 x 25), on MIB images:
#   - F6 (hexadecimal) and F8 (text, case ignored) through an image of random bytes to its one
#     hit in the last sector; grep -c -F -a and grep -c -i -F -a on the same file; the same two
#     searches and cat with the image dropped from the page cache before each run (cold cache);
#   - the two worst patterns of the sweep that F6 or F8 can take, each through its kind of data
#     to a copy of it planted in the last sector;
#   - how long a key takes to stop a search in progress (only runs where it did count);
#   - a global replacement of a text with 1,000 hits spread over a copy of the random image:
#     time, and the sectors written (with the write journal on, kept in the work directory).
#
#   bench/search_bench.sh [MIB] [RUNS]       (BUILD_DIR=build by default; MIB=1024, RUNS=3;
#                                             SWEEP_MIB=32, SWEEP=0 leaves part 1 out)
#
# QUIBEX_SEARCH_KERNEL=plain|sse2|avx2 measures the search with that kernel forced, and
# QUIBEX_SEARCH_READ=copy|map with a file's blocks copied or viewed (unset: the faster, timed).
#
# A terminal search is timed from the key that starts it to the moment the pane shows the hit's
# sector in the status line (bench/pane_clock.py: one tmux client in control mode sends the key,
# hears of every output of the pane and looks at the pane after each), so each figure holds the
# way from the key through the terminal to the pane and back: the "key to pane" line measures it,
# as the same search through an image of 8 sectors. The best of RUNS runs is reported. Images are made
# by head and dd (the page cache holds them in small pages), then flushed, dropped from the
# page cache and read back (large pages where the host makes them) for everything but the
# first F6 line.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
runs=${2:-3}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex search_sweep >/dev/null
quibex=$(realpath "$build/quibex")
sweep=$(realpath "$build/bench/search_sweep")

work=$(mktemp -d -t quibex-search-bench.XXXXXX)
tm() { tmux -L "qsearch$$" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

if [ "${SWEEP:-1}" != 0 ]; then
  echo "part 1, in process: the sweep (${SWEEP_MIB:-32} MiB files), then the figures ($mib MiB files)"
  "$sweep" "$mib" "${SWEEP_MIB:-32}" "$runs" --emit="$work/worst.txt" --dir="$work/sweep"
  echo
else
  : > "$work/worst.txt"
fi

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
# Times a key to the moment row ROW of the pane matches REGEX: milliseconds.
clock_key() {   # key row regex
  python3 bench/pane_clock.py "qsearch$$" q "$1" "$2" "$3" || { echo "search_bench: the pane never matched $3" >&2; exit 1; }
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
  tm -f /dev/null new-session -d -s q -x 80 -y 25 "env TERM=tmux-256color QUIBEX_MOUSE=0 XDG_STATE_HOME='$work/state' QUIBEX_SEARCH_KERNEL='${QUIBEX_SEARCH_KERNEL:-}' '$quibex' '$1'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  sleep 0.3
}
stop_quibex() { tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3; tm kill-server 2>/dev/null || true; }

# Flushed, dropped from the page cache and read back: the page cache as reading from disk leaves it.
read_back() { sync "$1"; dd if="$1" iflag=nocache count=0 status=none; cat "$1" > /dev/null; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
less() { awk -v a="$1" -v b="$2" -v l="$latency_ms" 'BEGIN { printf "%.2f", (a - l) / b }'; }   # after the key to pane

time_command() {   # command...: milliseconds, best of runs
  local all="" t0 t1
  for ((r = 0; r < runs; r++)); do
    t0=$(now); "$@" > /dev/null || true; t1=$(now)
    all+=" $(ms "$t0" "$t1")"
  done
  echo "$all" | best
}

# F6 from sector 0: the entry (hexadecimal digits), then the start field; timed from the Enter
# that starts it.
hex_search() {   # digits
  tm send-keys -t q F6; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "$1"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; sleep 0.1
  clock_key Enter 2 "Sector: *$last\\b"
}
# F8 from sector 0, case ignored (y) or as typed (n): timed from the answer to the case question.
text_search() {   # text, y|n
  tm send-keys -t q F8; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "$1"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; tm send-keys -t q Enter; sleep 0.3
  clock_key "$2" 2 "Sector: *$last\\b"
}
back_to_start() { tm send-keys -t q Home; wait_for on_first_sector; sleep 0.1; }
best_of() {   # command...: the best of runs, back at sector 0 after each
  local all=""
  for ((r = 0; r < runs; r++)); do all+=" $("$@")"; back_to_start; done
  echo "$all" | best
}

echo "part 2, in the terminal"
# The image as head and dd left it in the page cache.
cat_written_ms=$(time_command cat "$image")
start_quibex "$image"
hex_written_ms=$(best_of hex_search "${needle_hex// /}")
stop_quibex
# Read back.
read_back "$image"
cat_ms=$(time_command cat "$image")
grep_ms=$(time_command grep -c -F -a "$needle" "$image")
grepi_ms=$(time_command grep -c -i -F -a "${needle,,}" "$image")
start_quibex "$image"
hex_ms=$(best_of hex_search "${needle_hex// /}")
text_ms=$(best_of text_search "${needle,,}" y)
# Cold cache: the image dropped from the page cache before each run, so that it comes from the disk.
drop() { sync "$image"; dd if="$image" iflag=nocache count=0 status=none; }
cold_of() {   # command...: the best of runs, each from a cold cache, back at sector 0 after each
  local all=""
  for ((r = 0; r < runs; r++)); do drop; all+=" $("$@")"; back_to_start; done
  echo "$all" | best
}
hex_cold_ms=$(cold_of hex_search "${needle_hex// /}")
text_cold_ms=$(cold_of text_search "${needle,,}" y)
stop_quibex
cat_cold_all=""
for ((r = 0; r < runs; r++)); do drop; t0=$(now); cat "$image" > /dev/null; t1=$(now); cat_cold_all+=" $(ms "$t0" "$t1")"; done
cat_cold_ms=$(echo "$cat_cold_all" | best)
cat "$image" > /dev/null

# What the terminal adds to each figure: the same F6 through an image of 8 sectors.
small=$work/small.img
head -c 4096 /dev/urandom > "$small"
printf '%s' "$needle" | dd of="$small" bs=1 seek=$((7 * 512 + 100)) conv=notrunc status=none
saved_last=$last; last=7
start_quibex "$small"
latency_ms=$(best_of hex_search "${needle_hex// /}")
stop_quibex
last=$saved_last

# The worst patterns of the sweep that F6 or F8 can take, each through its kind of data.
worst_lines=()
while IFS=$'\t' read -r kind ignore hex family; do
  [ ${#worst_lines[@]} -lt 2 ] || break
  data=$work/worst.img
  "$sweep" --make "$kind" "$mib" "$data" "$hex"
  read_back "$data"
  wcat_ms=$(time_command cat "$data")
  start_quibex "$data"
  if [ "$ignore" = 1 ]; then
    text=$(printf '%s' "$hex" | sed 's/../\\x&/g'); text=$(printf "$text")
    w_ms=$(best_of text_search "$text" y)
    how="F8, case ignored"
  else
    w_ms=$(best_of hex_search "$hex")
    how="F6"
  fi
  stop_quibex
  rm -f "$data"
  worst_lines+=("$(printf '  %-34s %9s ms   cat %5s ms   search/cat %s, less it %s   (%s: %s)' "worst: $kind, $how" "$w_ms" \
    "$wcat_ms" "$(ratio "$w_ms" "$wcat_ms")" "$(less "$w_ms" "$wcat_ms")" "$family" "$(printf '%s' "$hex" | sed 's/../& /g' | cut -c1-36)")")
done < "$work/worst.txt"

start_quibex "$image"

# A key during a search: from the key to the pane showing the search stopped (the frame of
# its message box; the text follows after the beep). The key is sent as soon as the pane shows the
# "Searching for" box (bench/pane_clock.py --when); the image is dropped from the page cache
# first, so that the search runs long enough to be seen. Only runs in which the key stopped that
# running search count (the message says "Search ABORTED."); a run whose search was never seen
# running, or ended before the key, is discarded and counted.
stop_all="" stop_discarded=0
for ((r = 0; r < runs; r++)); do
  tm send-keys -t q F6; sleep 0.3
  tm send-keys -t q C-e; tm send-keys -t q -l "01 02 03 04 05 06 07 08 09"; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q C-e; sleep 0.1
  drop
  if took=$(python3 bench/pane_clock.py "qsearch$$" q x 10 '╒══' --start Enter --when 'Searching for' --timeout 60) &&
     sleep 0.5 && tm capture-pane -p -t q | grep -qF "Search ABORTED."; then
    stop_all+=" $took"
  else
    stop_discarded=$((stop_discarded + 1))
  fi
  wait_for message_shown; sleep 0.5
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
global_ms=$(clock_key y 2 "Sector: *$last\\b")   # global
stop_quibex
written=$({ cmp -l "$image" "$copy" || true; } | awk '{ print int(($1 - 1) / 512) }' | uniq | wc -l)
replaced=$(grep -a -o -F "$repl" "$copy" | wc -l)

echo
echo "search of $mib MiB in the page cache (best of $runs), in the terminal, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), locale ${LC_ALL:-${LANG:-C}}:"
printf '  %-34s %9s ms   (each figure below holds it; "less it": the ratio without it)\n' "key to pane (a search of 8 sectors)" "$latency_ms"
printf '  %-34s %9s ms\n' "cat, as written" "$cat_written_ms"
printf '  %-34s %9s ms   search/cat %s, less it %s\n' "F6 hex to the hit, as written" "$hex_written_ms" \
  "$(ratio "$hex_written_ms" "$cat_written_ms")" "$(less "$hex_written_ms" "$cat_written_ms")"
printf '  %-34s %9s ms\n' "cat, read back" "$cat_ms"
printf '  %-34s %9s ms\n' "grep -c -F -a" "$grep_ms"
printf '  %-34s %9s ms\n' "grep -c -i -F -a" "$grepi_ms"
printf '  %-34s %9s ms   search/grep %s   search/cat %s, less it %s\n' "F6 hex to the hit, read back" "$hex_ms" \
  "$(ratio "$hex_ms" "$grep_ms")" "$(ratio "$hex_ms" "$cat_ms")" "$(less "$hex_ms" "$cat_ms")"
printf '  %-34s %9s ms   search/grep %s   search/cat %s, less it %s\n' "F8 text, case ignored, read back" "$text_ms" \
  "$(ratio "$text_ms" "$grepi_ms")" "$(ratio "$text_ms" "$cat_ms")" "$(less "$text_ms" "$cat_ms")"
printf '  %-34s %9s ms\n' "cat, cold cache" "$cat_cold_ms"
printf '  %-34s %9s ms   search/cat %s\n' "F6 hex to the hit, cold cache" "$hex_cold_ms" "$(ratio "$hex_cold_ms" "$cat_cold_ms")"
printf '  %-34s %9s ms   search/cat %s\n' "F8 text, case ignored, cold cache" "$text_cold_ms" \
  "$(ratio "$text_cold_ms" "$cat_cold_ms")"
if [ "$stop_counted" -gt 0 ]; then
  printf '  %-34s %9s ms   (target under 50 ms; from %d of %d runs; %d discarded, the key stopped no running search)\n' \
    "a key stopping a search" "$stop_ms" "$stop_counted" "$runs" "$stop_discarded"
else
  printf '  %-34s %9s      (not measured: in none of %d runs did the key stop a running search)\n' \
    "a key stopping a search" "-" "$runs"
fi
printf '  %-34s %9s ms   %d sectors written, %d hits replaced\n' "global replacement, 1000 hits" "$global_ms" \
  "$written" "$replaced"
for line in "${worst_lines[@]}"; do echo "$line"; done
[ ${#worst_lines[@]} -gt 0 ] || echo "  (no worst patterns: the sweep was left out)"
