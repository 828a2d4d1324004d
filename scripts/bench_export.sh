#!/usr/bin/env bash
# The GeoTIFF export as a user meets it: ida2tiff of a 10000 x 10000 image
# with --compress none against cp of the same file (hyperfine, warm cache,
# side by side; target a median at most 1.5 times cp's), deflate and --cog
# in MB/s of input with -j 1 and -j 2, and the peak memory of exporting a
# 32767 x 32767 image (GNU time; target under 64 MiB).
# Usage: scripts/bench_export.sh BUILD_DIR
# BENCH_RUNS (default 10) sets the runs of the 10000 x 10000 image.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
runs=${BENCH_RUNS:-10}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench-export.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
input=$tmp/big.img
largest=$tmp/largest.img
out=$tmp/out.tif
"$bin/mkida" "$input" --rows 10000 --columns 10000
"$bin/mkida" "$largest" --rows 32767 --columns 32767 --pattern random
bytes=$(stat -c %s "$input")
q() { printf '%q ' "$@"; }

echo "== ida2tiff --compress none of 10000 x 10000 against cp"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $(q "$out")" --export-csv "$tmp/none.csv" \
  -n export "$(q "$bin/ida2tiff" -q --compress none -o "$out" "$input")" \
  -n cp "$(q cp "$input" "$out")"
awk -F, 'NR > 1 { median[$1] = $4 }
  END { printf "ida2tiff --compress none / cp: %.2f (medians %.3f s / %.3f s; target at most 1.5)\n",
               median["export"] / median["cp"], median["export"], median["cp"] }' "$tmp/none.csv"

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
