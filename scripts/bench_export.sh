#!/usr/bin/env bash
# The GeoTIFF export as a user meets it: ida2tiff of a 10000 x 10000 image
# with --compress none against cp of the same file, new and replaced
# outputs (scripts/bench_rounds.py, side by side in rotated rounds; target
# at most 1.5 times cp's), deflate and --cog
# in MB/s of input with -j 1 and -j 2, and the peak memory of exporting a
# 32767 x 32767 image (GNU time; target under 64 MiB).
# Usage: scripts/bench_export.sh BUILD_DIR
# BENCH_ROUNDS (default 21) sets the rounds against cp, BENCH_RUNS (default
# 10) the runs of the other timings; BENCH_COMPARE=BUILD_DIR times that
# build's ida2tiff in the same rounds as well; BENCH_CP_ONLY=1 stops after
# the rounds against cp (no deflate, --cog or memory figures).
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
runs=${BENCH_RUNS:-10}
rounds=${BENCH_ROUNDS:-21}
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench-export.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
input=$tmp/big.img
largest=$tmp/largest.img
out=$tmp/out.tif
"$bin/mkida" "$input" --rows 10000 --columns 10000
[ -n "${BENCH_CP_ONLY:-}" ] || "$bin/mkida" "$largest" --rows 32767 --columns 32767 --pattern random
sync
bytes=$(stat -c %s "$input")
q() { printf '%q ' "$@"; }

commands=("export=$(q "$bin/ida2tiff" -q --compress none -o "$out" "$input")")
extra=()
if [ -n "${BENCH_COMPARE:-}" ]; then
  commands+=("unchanged=$(q "$(cd "$BENCH_COMPARE/bin" && pwd)/ida2tiff" -q --compress none -o "$out" "$input")")
  extra=(--compare unchanged)
fi
commands+=("cp=$(q cp "$input" "$out")")
for replace in "" --replace; do
  python3 "$here/bench_rounds.py" --rounds "$rounds" --output "$out" $replace "${extra[@]}" \
    --title "ida2tiff --compress none of 10000^2 (target / cp at most 1.5)" "${commands[@]}"
done
[ -z "${BENCH_CP_ONLY:-}" ] || exit 0

echo
echo "== deflate and --cog of 10000 x 10000, -j 1 and -j 2"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $(q "$out")" --export-csv "$tmp/rates.csv" \
  -n "deflate -j 1" "$(q "$bin/ida2tiff" -q -j 1 -o "$out" "$input")" \
  -n "deflate -j 2" "$(q "$bin/ida2tiff" -q -j 2 -o "$out" "$input")" \
  -n "cog -j 1" "$(q "$bin/ida2tiff" -q --cog -j 1 -o "$out" "$input")" \
  -n "cog -j 2" "$(q "$bin/ida2tiff" -q --cog -j 2 -o "$out" "$input")"
awk -F, -v bytes="$bytes" 'NR > 1 { printf "%-14s %7.1f MB/s of input (median %.3f s)\n", $1, bytes / $4 / 1e6, $4 }' \
  "$tmp/rates.csv"

echo
rm -f "$out"
/usr/bin/time -v "$bin/ida2tiff" -q --cog -o "$out" "$largest" 2> "$tmp/time.txt"
awk '/Maximum resident set size/ {
  printf "32767 x 32767 --cog: peak memory %.1f MiB (target under 64 MiB)\n", $NF / 1024 }' "$tmp/time.txt"
rm -f "$out"
/usr/bin/time -v "$bin/ida2tiff" -q --values physical --compress none -o "$out" "$largest" 2> "$tmp/time.txt"
awk '/Maximum resident set size/ {
  printf "32767 x 32767 --values physical --compress none (BigTIFF): peak memory %.1f MiB\n", $NF / 1024 }' "$tmp/time.txt"
