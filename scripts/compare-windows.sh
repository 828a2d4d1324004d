#!/usr/bin/env bash
# The Windows programs (under Wine) against the Linux programs on the same
# inputs: every image type converted, many files at once, --fit, idainfo
# --json and --crs, ida2tiff (--to EPSG:3857 too), tiff2ida on files that
# ida2tiff wrote, and error cases; on Windows alone, a program without
# PROJ's database beside it. Each case runs in a folder of its own
# per system, with the same relative names: the files written must be the
# same bytes, standard output and error the same texts apart from line ends,
# the exit statuses equal (a grid resampled through PROJ: its scale and
# tie point within 1e-9). Prints one line per case that differs and a
# summary; exits 1 when any differs.
#
# Usage: scripts/compare-windows.sh LINUX_BUILD WINDOWS_BUILD
set -uo pipefail
linux=$(cd "${1:?LINUX_BUILD}" && pwd)/bin
windows=$(cd "${2:?WINDOWS_BUILD}" && pwd)/bin
# The Linux build's Python, which has tifffile and numpy (make setup).
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$1/CMakeCache.txt")
python=${python:-python3}

if ! command -v wine >/dev/null; then
  echo "compare-windows: skipped (wine is not installed; make setup installs it)"
  exit 0
fi
for program in pentrel mkida; do
  if [ ! -x "$linux/$program" ] || [ ! -f "$windows/$program.exe" ]; then
    echo "compare-windows: $program is not built for both systems" >&2
    exit 1
  fi
done

export WINEPREFIX=${WINEPREFIX:-$(cd "$2" && pwd)/wineprefix} WINEDEBUG=-all
# One Wine server for every run of the comparison.
wineserver -p 2>/dev/null || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0
differing=0

# same_but_grid DIR: whether the GeoTIFF files that differ between
# DIR/linux and DIR/windows hold the same pixels and tags, apart from the
# pixel scale and tie point, which agree within 1e-9 of their size. A grid
# resampled onto another system is laid out from positions that PROJ
# computes with the C library's functions, and the two systems' libraries
# may differ in the last bit.
same_but_grid() {
  local files
  files=$(diff -r -q "$1/linux" "$1/windows" | sed -n 's/^Files \(.*\) and \(.*\) differ$/\1 \2/p')
  [ -n "$files" ] || return 1
  # shellcheck disable=SC2086
  "$python" - $files <<'PY'
import sys
import numpy as np
import tifffile
grid = {33550, 33922}  # ModelPixelScale, ModelTiepoint
paths = sys.argv[1:]
for linux, windows in zip(paths[::2], paths[1::2]):
    with tifffile.TiffFile(linux) as a, tifffile.TiffFile(windows) as b:
        if len(a.pages) != len(b.pages):
            sys.exit(1)
        for pa, pb in zip(a.pages, b.pages):
            ta = {t.code: t.value for t in pa.tags.values() if t.code not in (273, 279, 324, 325)}
            tb = {t.code: t.value for t in pb.tags.values() if t.code not in (273, 279, 324, 325)}
            if ta.keys() != tb.keys():
                sys.exit(1)
            for code, value in ta.items():
                if code in grid:
                    if not np.allclose(value, tb[code], rtol=1e-9, atol=0):
                        sys.exit(1)
                elif value != tb[code]:
                    sys.exit(1)
            if not np.array_equal(pa.asarray(), pb.asarray(), equal_nan=True):
                sys.exit(1)
PY
}

# run_case NAME PROGRAM ARGS...: runs PROGRAM in $work/NAME/linux and
# $work/NAME/windows, each holding a copy of $work/inputs.
run_case() {
  local name=$1 program=$2
  shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  for system in linux windows; do
    cp -r "$work/inputs" "$dir/$system"
    if [ $system = linux ]; then
      (cd "$dir/$system" && "$linux/$program" "$@" >"$dir/$system.out" 2>"$dir/$system.err")
    else
      (cd "$dir/$system" && wine "$windows/$program.exe" "$@" >"$dir/$system.out" 2>"$dir/$system.err")
    fi
    echo $? >"$dir/$system.status"
    # Line ends apart, the texts are compared as they are.
    sed -i 's/\r$//' "$dir/$system.err"
  done
  cases=$((cases + 1))
  local why=""
  cmp -s "$dir/linux.status" "$dir/windows.status" ||
    why+=" status $(cat "$dir/linux.status") vs $(cat "$dir/windows.status");"
  cmp -s "$dir/linux.out" "$dir/windows.out" || why+=" standard output differs;"
  cmp -s "$dir/linux.err" "$dir/windows.err" || why+=" standard error differs;"
  if ! diff -r -q "$dir/linux" "$dir/windows" >/dev/null; then
    if [ -n "${near_grid:-}" ] && same_but_grid "$dir"; then
      echo "compare-windows: $name: the same pixels and tags; the grid's scale and tie point within 1e-9"
    else
      why+=" files differ;"
    fi
  fi
  if [ -n "$why" ]; then
    differing=$((differing + 1))
    echo "compare-windows: $name:$why"
    diff "$dir/linux.err" "$dir/windows.err" | head -n 6
    diff -r -q "$dir/linux" "$dir/windows" | head -n 4
  fi
}

# The inputs, made by the Linux mkida (and compared with the Windows
# mkida's below): every image type on varied projections.
types=(0 1 6 10 11 12 13 14 100 101 106 110 111 112 113 114 200)
projections=(6 2 3 4 5 8 9 0)
mkdir -p "$work/inputs"
i=0
for type in "${types[@]}"; do
  projection=${projections[$((i % ${#projections[@]}))]}
  "$linux/mkida" --type "$type" --projection "$projection" --rows 37 --columns 53 \
    --seed "$((i + 1))" "$work/inputs/t$type.img" >/dev/null
  i=$((i + 1))
done
mkdir "$work/inputs/folder"

run_case mkida mkida --type 200 --projection 4 --rows 20 --columns 30 --seed 7 made.img
for type in "${types[@]}"; do
  run_case "convert-t$type" pentrel "t$type.img" "out$type.img" 0.02 -1
done
run_case many-files pentrel -j 2 --slope 0.5 --intercept 3 --output-dir converted \
  t10.img t106.img t200.img t14.img
run_case fit pentrel --fit --suffix .fit t6.img t110.img t200.img
run_case fit-json pentrel --fit --json --output-dir fitted t6.img t200.img
run_case missing-file pentrel nothing.img out.img 1 0
run_case bad-number pentrel t200.img out.img 1,2x 0
run_case folder-input pentrel folder out.img 1 0
run_case same-file pentrel t200.img t200.img 1 0
run_case usage pentrel --slope 1 --suffix .x t200.img
if [ -x "$linux/idainfo" ] && [ -f "$windows/idainfo.exe" ]; then
  run_case idainfo-json idainfo --json t6.img t106.img t200.img
  run_case idainfo-missing idainfo --json nothing.img
  # The WKT text PROJ writes, on each projection code (t0: 6, t1: 2, t6: 3,
  # t10: 4, t11: 5, t12: 8, t13: 9).
  run_case idainfo-crs idainfo --crs t0.img t1.img t6.img t10.img t11.img t12.img t13.img
else
  echo "compare-windows: idainfo is not built for both systems: not compared"
fi
if [ -x "$linux/ida2tiff" ] && [ -f "$windows/ida2tiff.exe" ]; then
  run_case ida2tiff ida2tiff t6.img t6.tif
  run_case ida2tiff-physical ida2tiff --values physical t200.img t200.tif
  run_case ida2tiff-missing ida2tiff nothing.img x.tif
  # Resampled onto web Mercator through PROJ, nearest and bilinear.
  near_grid=1
  run_case ida2tiff-to-3857 ida2tiff --to EPSG:3857 -o t0-3857.tif t0.img
  run_case ida2tiff-to-3857-bilinear ida2tiff --to EPSG:3857 --resampling bilinear -o t10-3857.tif t10.img
  near_grid=
else
  echo "compare-windows: ida2tiff is not built for both systems: not compared"
fi

# tiff2ida on GeoTIFF files the Linux ida2tiff wrote (the header comes
# back whole), and on one in web Mercator (resampled onto longitude and
# latitude through PROJ).
if [ -x "$linux/tiff2ida" ] && [ -f "$windows/tiff2ida.exe" ] && [ -x "$linux/ida2tiff" ]; then
  for image in t6 t200 t12; do
    "$linux/ida2tiff" -q -o "$work/inputs/$image.tif" "$work/inputs/$image.img" ||
      echo "compare-windows: the Linux ida2tiff could not write $image.tif"
  done
  "$linux/ida2tiff" -q --to EPSG:3857 -o "$work/inputs/t0-3857.tif" "$work/inputs/t0.img" ||
    echo "compare-windows: the Linux ida2tiff could not write t0-3857.tif"
  run_case tiff2ida tiff2ida --output-dir back t6.tif t200.tif t12.tif
  run_case tiff2ida-3857 tiff2ida -o t0-back.img t0-3857.tif
  run_case tiff2ida-missing tiff2ida -o x.img nothing.tif
else
  echo "compare-windows: tiff2ida is not built for both systems: not compared"
fi

# Windows alone: a program copied without the folder proj refuses what
# needs PROJ, naming the database it looked for.
if [ -f "$windows/idainfo.exe" ] && [ -f "$windows/proj/proj.db" ]; then
  lonely=$work/without-proj
  mkdir -p "$lonely"
  cp "$windows/idainfo.exe" "$work/inputs/t6.img" "$lonely/"
  cases=$((cases + 1))
  output=$(cd "$lonely" && wine ./idainfo.exe --crs t6.img 2>&1 | tr -d '\r')
  if ! grep -q 'proj\\proj.db: PROJ.s database is missing' <<<"$output"; then
    differing=$((differing + 1))
    echo "compare-windows: idainfo --crs without proj.db does not name it:"
    head -n 6 <<<"$output"
  fi
fi

echo "compare-windows: $((cases - differing)) of $cases cases the same on Linux and Windows"
[ "$differing" -eq 0 ]
