#!/usr/bin/env bash
# Benchmarks: the core's benchmarks (rows, and the analysis on a 10000 x
# 10000 and a 32767 x 32767 image), then the batch conversion of a 10000 x
# 10000 image timed against cp of the same file (hyperfine), and the
# conversion's peak memory (GNU time). Targets: at most 2x the time of cp,
# under 32 MiB. Last the analysis as a user meets it: idainfo --stats (one
# pass over the pixels) against cp, target faster than cp; and the
# quick-look picture of both images.
# Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
runs=${BENCH_RUNS:-5}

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

convert="$(printf '%q ' "$bin/pentrel" "$input" "$output" 0.005 -0.3)"
copy="$(printf '%q ' cp "$input" "$output")"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $(printf '%q' "$output")" \
  --export-csv "$tmp/times.csv" -n conversion "$convert" -n cp "$copy"

awk -F, 'NR > 1 { mean[$1] = $2 }
  END { printf "\nconversion / cp: %.2f (mean %.3f s / %.3f s; target at most 2)\n",
               mean["conversion"] / mean["cp"], mean["conversion"], mean["cp"] }' "$tmp/times.csv"

rm -f "$output"
/usr/bin/time -v "$bin/pentrel" "$input" "$output" 0.005 -0.3 2> "$tmp/time.txt"
awk '/Maximum resident set size/ {
  printf "peak memory of the conversion: %.1f MiB (target under 32 MiB)\n", $NF / 1024 }' "$tmp/time.txt"

echo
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
