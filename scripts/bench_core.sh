#!/usr/bin/env bash
# The core's benchmarks (rows, and the analysis on a 10000 x 10000 and a
# 32767 x 32767 image); the analysis as a user meets it: idainfo --stats
# (one pass over the pixels) against cp, target faster than cp; the
# quick-look picture of both images; and the Python package.
# Usage: scripts/bench_core.sh BUILD_DIR
# BENCH_RUNS (default 10) sets the runs of the timings, BENCH_LARGE_RUNS
# (default 3) those of the Python archive bench on the largest image.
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

