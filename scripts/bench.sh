#!/usr/bin/env bash
# Benchmarks: the core's benchmarks (rows, and the analysis on a 10000 x
# 10000 and a 32767 x 32767 image), then the batch conversion of both images
# timed against cp of the same file (hyperfine, warm cache, side by side),
# with the conversion's peak memory (GNU time). Targets: a median wall time
# at most 1.3 times that of cp, a peak memory under 32 MiB at every size.
# Last the analysis as a user meets it: idainfo --stats (one pass over the
# pixels) against cp, target faster than cp; and the quick-look picture of
# both images.
# Usage: scripts/bench.sh BUILD_DIR
# BENCH_RUNS (default 10) and BENCH_LARGE_RUNS (default 3) set the runs of
# the 10000 x 10000 and the 32767 x 32767 image.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
runs=${BENCH_RUNS:-10}
large_runs=${BENCH_LARGE_RUNS:-3}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
input=$tmp/big.img
output=$tmp/out.img
largest=$tmp/largest.img
"$bin/mkida" "$input" --rows 10000 --columns 10000
"$bin/mkida" "$largest" --rows 32767 --columns 32767 --pattern random

PENTREL_BENCH_IMAGE_10K=$input PENTREL_BENCH_IMAGE_32K=$largest "$bin/core_bench"
echo
unset DISPLAY WAYLAND_DISPLAY

copy="$(printf '%q ' cp "$input" "$output")"

# convert_vs_cp IMAGE SIZE RUNS: the conversion of IMAGE against cp of it.
convert_vs_cp() {
  local image=$1 size=$2 count=$3
  echo "== conversion of ${size}"
  hyperfine --warmup 1 --runs "$count" --prepare "rm -f $(printf '%q' "$output")" \
    --export-csv "$tmp/times.csv" \
    -n conversion "$(printf '%q ' "$bin/pentrel" "$image" "$output" 0.005 -0.3)" \
    -n cp "$(printf '%q ' cp "$image" "$output")"
  # Columns of the CSV: command, mean, stddev, median, user, system, min, max.
  awk -F, -v size="$size" 'NR > 1 { median[$1] = $4; low[$1] = $7; high[$1] = $8 }
    END { printf "%s: conversion / cp %.2f (medians %.3f s / %.3f s; ranges %.3f-%.3f s / %.3f-%.3f s; target at most 1.3)\n",
                 size, median["conversion"] / median["cp"], median["conversion"], median["cp"],
                 low["conversion"], high["conversion"], low["cp"], high["cp"] }' "$tmp/times.csv" | tee -a "$tmp/summary.txt"

  rm -f "$output"
  /usr/bin/time -v "$bin/pentrel" "$image" "$output" 0.005 -0.3 > /dev/null 2> "$tmp/time.txt"
  awk -v size="$size" '/Maximum resident set size/ {
    printf "%s: peak memory of the conversion %.1f MiB (target under 32 MiB)\n", size, $NF / 1024 }' \
    "$tmp/time.txt" | tee -a "$tmp/summary.txt"
  rm -f "$output"
  echo
}

convert_vs_cp "$input" "10000 x 10000" "$runs"
convert_vs_cp "$largest" "32767 x 32767" "$large_runs"

stats="$(printf '%q ' "$bin/idainfo" --stats "$input")"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $(printf '%q' "$output")" \
  --export-csv "$tmp/analysis.csv" -n "idainfo --stats" "$stats" -n cp "$copy"
awk -F, 'NR > 1 { mean[$1] = $2 }
  END { printf "\nidainfo --stats / cp: %.2f (mean %.3f s / %.3f s; target under 1)\n",
               mean["idainfo --stats"] / mean["cp"], mean["idainfo --stats"], mean["cp"] }' "$tmp/analysis.csv"

echo
picture=$tmp/look.png
hyperfine --warmup 1 --runs "$runs" \
  -n "quick-look PNG 10000 x 10000" "$(printf '%q ' "$bin/idainfo" --png "$picture" --png-side 2048 "$input")" \
  -n "quick-look PNG 32767 x 32767" "$(printf '%q ' "$bin/idainfo" --png "$picture" --png-side 2048 "$largest")"

# The Python package: open(path).physical() against numpy.fromfile of the
# same image, and the memory physical() needs beyond its result. Targets: at
# most 3x the time, at most 32 MiB more.
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -d "$build/python/pentrel" ] && [ -n "$python" ]; then
  echo
  PYTHONPATH="$build/python" "$python" "$(dirname "$0")/../python/bench/bench_physical.py" "$input" "$runs"
  # An archive through xarray and Dask against numpy, two Dask workers
  # against one, and a window of the largest image.
  echo
  PYTHONPATH="$build/python" "$python" "$(dirname "$0")/../python/bench/bench_archive.py" "$largest" "$large_runs"
fi

echo
echo "== conversion summary"
cat "$tmp/summary.txt"
