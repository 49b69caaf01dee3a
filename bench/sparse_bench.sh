#!/usr/bin/env bash
# A search through a sparse disk image beside the search of its data alone. A benchmark, not a
# test. The image is 1 TiB with 1 GiB of random bytes in 16 pieces of 64 MiB, one every 64 GiB
# (the rest holes, as a virtual disk image has them); the same 1 GiB is also one plain file. Both
# are in the page cache, and both are searched in the program's own process
# (build/bench/search_sweep --one) for a pattern they do not hold, so that the search runs
# through every sector to the end. Best of 5; the sparse search should take at most 2 x the dense.
#
#   bench/sparse_bench.sh [runs]    (BUILD_DIR=build; BENCH_DIR=/var/tmp: where the files go)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target search_sweep >/dev/null
sweep=$(realpath "$build/bench/search_sweep")
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quibex-sparse-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

sparse=$work/sparse.img dense=$work/dense.img
truncate -s 1T "$sparse"
for ((i = 0; i < 16; i++)); do
  head -c 64M /dev/urandom > "$work/piece"
  dd if="$work/piece" of="$sparse" bs=1M seek=$((i * 65536 + 4096)) conv=notrunc status=none
  cat "$work/piece" >> "$dense"
done
rm -f "$work/piece"
cat "$dense" > /dev/null
hex=515549424558215A   # "QUIBEX!Z": in neither

best() { grep -o '^[0-9.]* ms' | awk '{ print $1 }' | sort -g | head -1; }
echo "1 TiB sparse image, 1 GiB of data in 16 pieces; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= runs; r++)); do
  d=$("$sweep" --one "$dense" "$hex" nocat | best)
  s=$("$sweep" --one "$sparse" "$hex" nocat | best)
  printf '  run %d: dense 1 GiB %8s ms   sparse 1 TiB %8s ms   sparse/dense %s\n' "$r" "$d" "$s" \
    "$(awk -v a="$s" -v b="$d" 'BEGIN { printf "%.2f", a / b }')"
done
