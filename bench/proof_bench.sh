#!/usr/bin/env bash
# The digest and the comparison beside the host's tools: quibex --hash against sha256sum on the
# same file, quibex --compare against cmp on two equal files, all in the page cache (each file
# read once before the timing), best of RUNS; then the largest memory each needs for a quarter of
# the size and for the whole, which must be the same (flat in the target's size).
#
#   bench/proof_bench.sh [MiB] [runs]      (BENCH_DIR chooses where the files go; default /var/tmp)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quibex=${QUIBEX_BIN:-$here/build/quibex}
mib=${1:-1024}
runs=${2:-5}
[ -x "$quibex" ] || { echo "build quibex first: $quibex"; exit 1; }
dir=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quibex-proof-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT

make_file() { head -c $(($2 * 1024 * 1024)) /dev/urandom >"$1"; cat "$1" >/dev/null; }
make_file "$dir/a" "$mib"
cp "$dir/a" "$dir/b"
cat "$dir/b" >/dev/null

# Best wall time of a command, in milliseconds.
best() {
  local best_ms=999999999 start end ms
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || [ $? -le 1 ]
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    [ "$ms" -lt "$best_ms" ] && best_ms=$ms
  done
  echo "$best_ms"
}

# The tools and the program by turns, so that the machine's load falls on both alike.
sha=$(best sha256sum "$dir/a"); hash=$(best "$quibex" --hash "$dir/a")
cmp_ms=$(best cmp "$dir/a" "$dir/b"); compare=$(best "$quibex" --compare "$dir/a" "$dir/b")
sha2=$(best sha256sum "$dir/a"); hash2=$(best "$quibex" --hash "$dir/a")
cmp2=$(best cmp "$dir/a" "$dir/b"); compare2=$(best "$quibex" --compare "$dir/a" "$dir/b")
[ "$sha2" -lt "$sha" ] && sha=$sha2; [ "$hash2" -lt "$hash" ] && hash=$hash2
[ "$cmp2" -lt "$cmp_ms" ] && cmp_ms=$cmp2; [ "$compare2" -lt "$compare" ] && compare=$compare2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "$mib MiB in the page cache, best of $((2 * runs)):"
printf '  sha256sum          %6d ms\n' "$sha"
printf '  quibex --hash      %6d ms   speed %s x sha256sum\n' "$hash" "$(ratio "$sha" "$hash")"
printf '  cmp (equal files)  %6d ms\n' "$cmp_ms"
printf '  quibex --compare   %6d ms   speed %s x cmp\n' "$compare" "$(ratio "$cmp_ms" "$compare")"

# Memory: the largest resident size for a quarter of the file and for all of it.
quarter=$((mib / 4))
head -c $((quarter * 1024 * 1024)) "$dir/a" >"$dir/q"
cp "$dir/q" "$dir/r"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "largest resident size (KB), $quarter MiB / $mib MiB:"
echo "  quibex --hash      $(rss "$quibex" --hash "$dir/q") / $(rss "$quibex" --hash "$dir/a")"
echo "  quibex --compare   $(rss "$quibex" --compare "$dir/q" "$dir/r") / $(rss "$quibex" --compare "$dir/a" "$dir/b")"
