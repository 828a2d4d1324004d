#!/usr/bin/env bash
# Resampling as a user meets it: tiff2ida --grid of a 3000 x 2000 GeoTIFF
# of EPSG:4326 onto an IDA grid of the same size (Lambert azimuthal, 1 km)
# beside the same nearest-neighbour resampling in numpy with pyproj
# (scripts/bench_resample_reference.py), side by side in rotated rounds
# (scripts/bench_rounds.py; target: at most a third of the reference's
# time); ida2tiff --to EPSG:3857 of the 3000 x 2000 image, the other way,
# beside its own reference; and the peak memory (GNU time) of both at
# 32767 x 32767 (target under 64 MiB).
# Usage: scripts/bench_resample.sh BUILD_DIR
# BENCH_ROUNDS (default 11) sets the rounds; BENCH_LARGE=0 leaves the
# 32767 x 32767 runs out; BENCH_COMPARE=BUILD_DIR times that build's
# tiff2ida in the same rounds as well.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
rounds=${BENCH_ROUNDS:-11}
here=$(cd "$(dirname "$0")" && pwd)
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [[ ! -x $bin/tiff2ida || ! -d $build/python/pentrel || -z $python ]]; then
  echo "bench_resample: skipped (a build without tiff2ida or the Python module)"
  exit 0
fi
export PYTHONPATH=$build/python

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench-resample.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
q() { printf '%q ' "$@"; }

# The source: a latitude/longitude grid of 0.015 degrees round 52 N, 10 E
# (45 x 30 degrees, over the whole target), as ida2tiff writes it.
source_image() {  # ROWS COLUMNS CELL OUT
  "$python" - "$@" <<'PY'
import sys
import numpy as np
import pentrel
rows, columns, cell, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
r = np.arange(rows, dtype=np.uint32)[:, None]
raw = ((r * 7 + np.arange(columns, dtype=np.uint32)[None, :] * 3) % 254).astype(np.uint8)
pentrel.write(out, raw, ImageType=200, Projection=3, Slope=0.01, Intercept=-1, CenterLat=52,
              CenterLon=10, RefColumn=(columns - 1) / 2, RefRow=(rows - 1) / 2, CellWidth=cell,
              CellHeight=cell)
PY
}

source_image 2000 3000 0.015 "$tmp/source.img"
"$bin/ida2tiff" -q --compress none -o "$tmp/source.tif" "$tmp/source.img"
"$bin/mkida" "$tmp/template.img" --rows 2000 --columns 3000 >/dev/null
out=$tmp/out.img

commands=("tiff2ida=$(q "$bin/tiff2ida" -q --grid "$tmp/template.img" -o "$out" "$tmp/source.tif")")
extra=()
if [ -n "${BENCH_COMPARE:-}" ]; then
  commands+=("unchanged=$(q "$(cd "$BENCH_COMPARE/bin" && pwd)/tiff2ida" -q --grid "$tmp/template.img" -o "$out" "$tmp/source.tif")")
  extra=(--compare unchanged)
fi
commands+=("numpy=$(q "$python" "$here/bench_resample_reference.py" grid "$tmp/source.tif" "$tmp/template.img" "$out")")
"$python" "$here/bench_rounds.py" --rounds "$rounds" --output "$out" "${extra[@]}" \
  --title "tiff2ida --grid, 3000 x 2000 onto 3000 x 2000 (target / numpy + pyproj at most 0.33)" \
  "${commands[@]}"

# The other way: the IDA image onto EPSG:3857, uncompressed, beside numpy
# with pyproj on the same grid (taken from a file written before).
"$bin/ida2tiff" -q --to EPSG:3857 --compress none -o "$tmp/grid.tif" "$tmp/template.img"
tif=$tmp/out.tif
"$python" "$here/bench_rounds.py" --rounds "$rounds" --output "$tif" \
  --title "ida2tiff --to EPSG:3857 --compress none, 3000 x 2000 (against numpy + pyproj)" \
  "ida2tiff=$(q "$bin/ida2tiff" -q --to EPSG:3857 --compress none -o "$tif" "$tmp/template.img")" \
  "numpy=$(q "$python" "$here/bench_resample_reference.py" web "$tmp/template.img" "$tmp/grid.tif" "$tif")"

if [ "${BENCH_LARGE:-1}" != 0 ]; then
  echo
  rm -f "$tmp"/*.img "$tmp"/*.tif
  source_image 32767 32767 0.001 "$tmp/large.img"
  "$bin/ida2tiff" -q --compress none -o "$tmp/large.tif" "$tmp/large.img"
  "$bin/mkida" "$tmp/template.img" --rows 32767 --columns 32767 --pattern random >/dev/null
  /usr/bin/time -v "$bin/tiff2ida" -q --grid "$tmp/template.img" -o "$out" "$tmp/large.tif" \
    2> "$tmp/time.txt"
  awk '/Maximum resident set size/ {
    printf "tiff2ida --grid, 32767 x 32767: peak memory %.1f MiB (target under 64 MiB)\n", $NF / 1024 }' \
    "$tmp/time.txt"
  rm -f "$out" "$tmp/large.tif" "$tmp/large.img"
  /usr/bin/time -v "$bin/ida2tiff" -q --to EPSG:3857 --cog -o "$tif" "$tmp/template.img" \
    2> "$tmp/time.txt"
  awk '/Maximum resident set size/ {
    printf "ida2tiff --to EPSG:3857 --cog, 32767 x 32767: peak memory %.1f MiB (target under 64 MiB)\n", $NF / 1024 }' \
    "$tmp/time.txt"
fi
