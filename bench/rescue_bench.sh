#!/usr/bin/env bash
# A range save over a failing disk beside ddrescue's first pass. A benchmark, not a test.
#
#   bench/rescue_bench.sh [MIB] [BAD] [RUNS]   (BUILD_DIR=build; 256, 1000, 3)
#
# The tests' bad-sector file system (tests/fuse) holds an image of MIB MiB with BAD sectors
# scattered over it (the same ones every run) that fail with EIO at every read. Timed, best of
# RUNS, each run into fresh files:
#   - ddrescue -n -b 512 IMAGE OUT MAP (its first pass: no scraping, no retries);
#   - the real quibex in a tmux pane of 80 x 25: Shift-F2 from sector 0 to the last, from the
#     Enter that starts the save to the report of the bad sectors on the pane.
# Then both results are compared with the image as it reads once healed: the recovery file must
# be it byte for byte with zeros in the bad sectors; every byte ddrescue's map calls rescued must
# be the same in the recovery file, and the recovery file's map must name exactly the bad
# sectors (ddrescuelog -l-).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
bad=${2:-1000}
runs=${3:-3}
build=${BUILD_DIR:-build}
scripts/setup
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quibex badsector_fs >/dev/null
quibex=$(realpath "$build/quibex")
fs=$(realpath "$build/tests/badsector_fs")

work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" quibex-rescue-bench.XXXXXX)
mnt=$work/mnt
mkdir "$mnt"
tm() { tmux -L "qrescue$$" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  [ -n "${fspid:-}" ] && kill "$fspid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

sectors=$((mib * 2048))
last=$((sectors - 1))
BADSECTOR_SECTORS=$sectors "$fs" -f -o auto_unmount "$mnt" 2>"$work/fs.err" &
fspid=$!
for _ in $(seq 100); do [ -e "$mnt/disk.img" ] && break; sleep 0.05; done
[ -e "$mnt/disk.img" ] || { echo "rescue_bench: the file system did not mount: $(cat "$work/fs.err")" >&2; exit 1; }

# The bad sectors: BAD different ones from 1 to the last, from a fixed seed.
awk -v n="$bad" -v last="$last" 'BEGIN { srand(27); while (c < n) { s = 1 + int(rand() * last); if (!(s in seen)) { seen[s] = 1; c++ } }
  for (s in seen) print s }' | sort -n > "$work/bad.txt"
echo heal > "$mnt/control"
dd if="$mnt/disk.img" of="$work/healed.img" bs=1M status=none
python3 - "$work/healed.img" "$work/bad.txt" "$work/expected.img" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
for line in open(sys.argv[2]):
    s = int(line)
    data[s * 512:(s + 1) * 512] = bytes(512)
open(sys.argv[3], 'wb').write(data)
PY
echo "badfile $work/bad.txt" > "$mnt/control"
echo "image: $mib MiB ($sectors sectors), $(wc -l < "$work/bad.txt") bad sectors: $(head -c 60 "$mnt/control")..."

# ---- ddrescue's first pass
dd_all=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/dd.img" "$work/dd.map"
  t0=$(now)
  ddrescue -q -n -b 512 "$mnt/disk.img" "$work/dd.img" "$work/dd.map" || true
  t1=$(now)
  dd_all+=" $(ms "$t0" "$t1")"
done
dd_ms=$(echo "$dd_all" | best)

# ---- the range save
wait_for() {   # a test of the pane's text; at most 900 s
  local deadline=$((SECONDS + 900))
  until "$1" "$(tm capture-pane -p -t q)"; do
    [ $SECONDS -lt $deadline ] || { echo "rescue_bench: the pane never passed $1" >&2; tm capture-pane -p -t q >&2; exit 1; }
    sleep 0.002
  done
}
has_status() { grep -qF "Sector:" <<< "$1"; }
name_prompt() { grep -qF "Open a Recovery File" <<< "$1"; }
range_dialog() { grep -qF "Save a Range" <<< "$1"; }
reported() { grep -qF "sectors could not be read" <<< "$1"; }

save_all=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/save.bin" "$work/save.bin.map"; sync
  tm kill-server 2>/dev/null || true
  tm -f /dev/null new-session -d -s q -x 80 -y 25 -c "$work" \
    "env TERM=tmux-256color QUIBEX_MOUSE=0 XDG_STATE_HOME='$work/state' '$quibex' '$mnt/disk.img'"
  tm set-option -g status off >/dev/null
  wait_for has_status
  tm send-keys -t q S-F2; wait_for name_prompt
  tm send-keys -t q -l save.bin; tm send-keys -t q Enter; wait_for range_dialog
  tm send-keys -t q -l 0; tm send-keys -t q Enter; sleep 0.1
  tm send-keys -t q -l "$last"; sleep 0.2
  t0=$(now)
  tm send-keys -t q Enter
  wait_for reported; t1=$(now)
  save_all+=" $(ms "$t0" "$t1")"
  report=$(tm capture-pane -p -t q | grep -F "sectors could not be read" | sed 's/^[^0-9]*//; s/ *[^ ]*$//')
  tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q Escape; sleep 0.2; tm send-keys -t q y; sleep 0.3
  tm kill-server 2>/dev/null || true
done
save_ms=$(echo "$save_all" | best)

# ---- what each recovered
cmp -s "$work/save.bin" "$work/expected.img" ||
  { echo "rescue_bench: the recovery file is not the image with zeros in its bad sectors" >&2; exit 1; }
ddrescuelog -b512 -l- "$work/save.bin.map" | cmp -s - "$work/bad.txt" ||
  { echo "rescue_bench: the map does not name exactly the bad sectors" >&2; exit 1; }
python3 - "$work/dd.map" "$work/dd.img" "$work/save.bin" <<'PY'
import sys
theirs, ours = open(sys.argv[2], 'rb'), open(sys.argv[3], 'rb')
rescued = 0
for line in open(sys.argv[1]):
    f = line.split()
    if line.startswith('#') or len(f) != 3 or f[2] != '+':
        continue
    pos, size = int(f[0], 0), int(f[1], 0)
    theirs.seek(pos); ours.seek(pos)
    if theirs.read(size) != ours.read(size):
        sys.exit('rescue_bench: a byte ddrescue rescued differs in the recovery file at %d' % pos)
    rescued += size
print('  ddrescue -n rescued %d bytes; the recovery file holds every one of them' % rescued)
PY
ours=$(( $(wc -l < "$work/bad.txt") ))
echo "  the range save rescued $((sectors * 512 - ours * 512)) bytes (every readable sector); its report: $report"
echo
echo "range save of $mib MiB with $bad bad sectors (best of $runs), $(nproc) CPUs, on the tests' FUSE file system:"
printf '  %-36s %9s ms\n' "ddrescue -n -b 512" "$dd_ms"
printf '  %-36s %9s ms   save/ddrescue %s\n' "Shift-F2, sector 0 to $last" "$save_ms" "$(ratio "$save_ms" "$dd_ms")"
