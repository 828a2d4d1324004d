#!/usr/bin/env bash
# Positions of a block of 1000 x 1000 pixels per projection code (mkida's
# grid of each), beside PROJ's proj_trans_generic on the same points with
# the definition idainfo --crs gives. Targets: the block at most 1.5 times
# PROJ's time, code 3 (a linear grid) at most 20 ns a pixel. Then the usual
# xarray open_mfdataset call against a numpy loop (python/bench).
# Usage: scripts/bench_positions.sh BUILD_DIR
# PENTREL_BENCH_POSITION_ROUNDS (default 5) sets the rounds.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
if [[ ! -x $bin/positions_bench ]]; then
  echo "bench_positions: skipped (a build without PROJ)"
  exit 0
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-positions.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
images=()
for code in 2 3 4 5 6 8 9; do
  "$bin/mkida" "$tmp/code$code.img" --projection "$code" --rows 1000 --columns 1000 >/dev/null
  images+=("$tmp/code$code.img")
done
echo "Positions of a 1000 x 1000 block ($(uptime | sed 's/.*load/load/'))"
"$bin/positions_bench" "${images[@]}"

# The usual xarray call over 20 images of 1500 x 1500 against a numpy loop
# over the same files. Target: at most 1.5x.
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -d "$build/python/pentrel" ] && [ -n "$python" ]; then
  echo
  PYTHONPATH="$build/python" "$python" "$(dirname "$0")/../python/bench/bench_open_mfdataset.py" \
    "$bin/mkida"
fi
