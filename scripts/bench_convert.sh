#!/usr/bin/env bash
# The conversion against cp of the same file (scripts/bench_rounds.py: rounds
# in rotated order, under chrt -f 1 where allowed, per-round ratios with a
# bootstrap interval): a 10000 x 10000 and a 32767 x 32767 image, each with a
# scaling that keeps every pixel and one that loses about half of them, each
# into a new output and over an existing one. The samples are made and
# synced to the disk first, so that their writeback falls in no timing.
# Targets: conversion / cp at most 1.25 at 10000 x 10000 and at most 1.4 at
# 32767 x 32767 (new outputs), peak memory under 16 MiB.
# Usage: scripts/bench_convert.sh BUILD_DIR
# BENCH_ROUNDS (default 21) sets the rounds at 10000 x 10000,
# BENCH_LARGE_ROUNDS (default 9, at most BENCH_ROUNDS) those at
# 32767 x 32767, BENCH_LARGE=0 leaves the large image out.
# BENCH_COMPARE=BUILD_DIR times that build's pentrel in the same rounds
# (say, main's before a change) and prints candidate / unchanged.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
rounds=${BENCH_ROUNDS:-21}
large_rounds=${BENCH_LARGE_ROUNDS:-$((rounds < 9 ? rounds : 9))}
compare=${BENCH_COMPARE:+$(cd "$BENCH_COMPARE/bin" && pwd)/pentrel}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench-convert.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
output=$tmp/out.img
"$bin/mkida" "$tmp/10000.img" --rows 10000 --columns 10000 >/dev/null
if [ "${BENCH_LARGE:-1}" != 0 ]; then
  "$bin/mkida" "$tmp/32767.img" --rows 32767 --columns 32767 --pattern random >/dev/null
fi
sync
unset DISPLAY WAYLAND_DISPLAY
q() { printf '%q ' "$@"; }

# The sample's NDVI (type 6) lies in -0.1 .. 0.9 or so: a slope of 0.005
# from -0.3 holds all of it, one of 0.002 from 0 holds 0 .. 0.5 only.
scalings=("keeping=0.005 -0.3" "losing=0.002 0")

for size in 10000 32767; do
  image=$tmp/$size.img
  [ -f "$image" ] || continue
  n=$rounds
  [ "$size" = 10000 ] || n=$large_rounds
  for scaling in "${scalings[@]}"; do
    name=${scaling%%=*}
    read -r slope intercept <<< "${scaling#*=}"
    commands=("conversion=$(q "$bin/pentrel" "$image" "$output" "$slope" "$intercept")")
    extra=()
    if [ -n "$compare" ]; then
      commands+=("unchanged=$(q "$compare" "$image" "$output" "$slope" "$intercept")")
      extra=(--compare unchanged)
    fi
    commands+=("cp=$(q cp "$image" "$output")")
    for replace in "" --replace; do
      python3 "$here/bench_rounds.py" --rounds "$n" --output "$output" $replace "${extra[@]}" \
        --title "conversion of ${size}^2, $name ($slope $intercept)" "${commands[@]}"
    done
  done
  rm -f "$output"
  echo
done
