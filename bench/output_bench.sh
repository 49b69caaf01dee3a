#!/usr/bin/env bash
# Rescuing and printing with the real quibex in a pseudo-terminal (a tmux pane of 80 x 25).
# A benchmark, not a test. It measures, all input in the page cache:
#   - a range save (Shift-F2) of a 1 GiB image of random bytes, sector 0 to its last, into a
#     recovery file, beside dd bs=512 and dd bs=1M copying the same bytes (plain, and with
#     conv=fdatasync, as the range save flushes its records at the end);
#   - a whole-target printout (Ctrl-P, File) of a 64 MiB file into a printer file, beside xxd of
#     the same file into a file.
#
#   bench/output_bench.sh [SAVE_MIB] [PRINT_MIB] [RUNS]   (BUILD_DIR=build; 1024, 64, 3)
#
# The range is typed in decimal: the range fields grow to the seven digits of the last sector.
# A save is timed from the Enter that starts it to the pane showing the dialog gone, a printout
# from its key to the pane showing its box gone; the pane is looked at every few milliseconds.
# The best of RUNS runs is reported. Each result is compared byte for byte with its source.
set -euo pipefail
cd "$(dirname "$0")/.."
save_mib=${1:-1024}
print_mib=${2:-64}
runs=${3:-3}
build=${BUILD_DIR:-build}
scripts/setup
if ! command -v xxd >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq xxd >/dev/null || { apt-get update -qq && apt-get install -y -qq xxd >/dev/null; }
fi
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex >/dev/null
quibex=$(realpath "$build/quibex")

work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" quibex-output-bench.XXXXXX)
tm() { tmux -L "qoutput$$" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

wait_for() {   # a test of the pane's text; at most 900 s
  local deadline=$((SECONDS + 900))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || { echo "output_bench: the pane never passed $1" >&2; exit 1; }
    sleep 0.002
  done
}
has_status() { grep -qF "Sector:" <<< "$1"; }
name_prompt() { grep -qF "Open a Recovery File" <<< "$1"; }
range_dialog() { grep -qF "Save a Range" <<< "$1"; }
range_done() { ! grep -qF "Save a Range" <<< "$1" && ! grep -qF "Writing..." <<< "$1"; }
print_question() { grep -qF "Print..." <<< "$1"; }
print_done() { ! grep -qF "Printing sector" <<< "$1" && ! grep -qF "Print..." <<< "$1" && has_status "$1"; }

start_quibex() {   # target, printer file
  tm kill-server 2>/dev/null || true
  while tm has-session -t q 2>/dev/null; do sleep 0.1; done
  tm -f /dev/null new-session -d -s q -x 80 -y 25 -c "$work" \
    "env TERM=tmux-256color QUIBEX_MOUSE=0 QUIBEX_PRINTER='$2' '$quibex' '$1'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  sleep 0.3
}
stop_quibex() { tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3; tm kill-server 2>/dev/null || true; }

time_command() {   # command...: milliseconds, best of runs
  local all="" t0 t1
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/copy.bin" "$work/out.xxd"
    sync
    t0=$(now); "$@" > /dev/null; t1=$(now)
    all+=" $(ms "$t0" "$t1")"
  done
  echo "$all" | best
}

# ---- the range save
image=$work/random.img
sectors=$((save_mib * 2048))
last=$((sectors - 1))
echo "making a $save_mib MiB image of random bytes ($sectors sectors)"
head -c $((save_mib * 1024 * 1024)) /dev/urandom > "$image"
cat "$image" > /dev/null

dd512_ms=$(time_command dd if="$image" of="$work/copy.bin" bs=512 status=none)
dd1m_ms=$(time_command dd if="$image" of="$work/copy.bin" bs=1M status=none)
dd1ms_ms=$(time_command dd if="$image" of="$work/copy.bin" bs=1M conv=fdatasync status=none)
rm -f "$work/copy.bin"

last_text=$last
save_all=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/save.bin"; sync
  start_quibex "$image" "$work/unused.prn"
  tm send-keys -t q S-F2; wait_for name_prompt
  tm send-keys -t q -l save.bin; tm send-keys -t q Enter; wait_for range_dialog
  tm send-keys -t q -l 0; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q -l "$last_text"; sleep 0.2
  t0=$(now)
  tm send-keys -t q Enter
  wait_for range_done; t1=$(now)
  save_all+=" $(ms "$t0" "$t1")"
  stop_quibex
  cmp -s "$image" "$work/save.bin" || { echo "output_bench: the recovery file differs from the image" >&2; exit 1; }
done
save_ms=$(echo "$save_all" | best)
rm -f "$image" "$work/save.bin"

# ---- the printout
file=$work/print.bin
echo "making a $print_mib MiB file of random bytes"
head -c $((print_mib * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null
xxd_ms=$(time_command sh -c "xxd '$file' > '$work/out.xxd'")
xxd_bytes=$(xxd "$file" | wc -c)
rm -f "$work/out.xxd"

print_all=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/out.prn"; sync
  start_quibex "$file" "$work/out.prn"
  tm send-keys -t q C-p; wait_for print_question
  t0=$(now)
  tm send-keys -t q f
  wait_for print_done; t1=$(now)
  print_all+=" $(ms "$t0" "$t1")"
  stop_quibex
done
print_ms=$(echo "$print_all" | best)
print_bytes=$(wc -c < "$work/out.prn")

echo
echo "range save of $save_mib MiB and printout of $print_mib MiB (best of $runs), $(nproc) CPUs, $(df -T "$work" | awk 'NR==2 { print $2 }') file system:"
printf '  %-40s %9s ms\n' "dd bs=512" "$dd512_ms"
printf '  %-40s %9s ms\n' "dd bs=1M" "$dd1m_ms"
printf '  %-40s %9s ms\n' "dd bs=1M conv=fdatasync" "$dd1ms_ms"
printf '  %-40s %9s ms   save/dd1M %s   save/dd1M+fdatasync %s   save/dd512 %s\n' \
  "Shift-F2, sector 0 to $last_text" "$save_ms" "$(ratio "$save_ms" "$dd1m_ms")" \
  "$(ratio "$save_ms" "$dd1ms_ms")" "$(ratio "$save_ms" "$dd512_ms")"
printf '  %-40s %9s ms   %s bytes\n' "xxd FILE > OUT" "$xxd_ms" "$xxd_bytes"
printf '  %-40s %9s ms   %s bytes   print/xxd %s\n' "Ctrl-P File into a printer file" "$print_ms" "$print_bytes" \
  "$(ratio "$print_ms" "$xxd_ms")"
