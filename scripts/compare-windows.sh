#!/usr/bin/env bash
# The Windows programs (under Wine) against the Linux programs on the same
# inputs: every image type converted, many files at once, --fit, idainfo
# --json, ida2tiff, and error cases. Each case runs in a folder of its own
# per system, with the same relative names: the files written must be the
# same bytes, standard output and error the same texts apart from line ends,
# the exit statuses equal. Prints one line per case that differs and a
# summary; exits 1 when any differs.
#
# Usage: scripts/compare-windows.sh LINUX_BUILD WINDOWS_BUILD
set -uo pipefail
linux=$(cd "${1:?LINUX_BUILD}" && pwd)/bin
windows=$(cd "${2:?WINDOWS_BUILD}" && pwd)/bin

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
  diff -r -q "$dir/linux" "$dir/windows" >/dev/null || why+=" files differ;"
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
run_case usage pentrel t200.img
if [ -x "$linux/idainfo" ] && [ -f "$windows/idainfo.exe" ]; then
  run_case idainfo-json idainfo --json t6.img t106.img t200.img
  run_case idainfo-missing idainfo --json nothing.img
else
  echo "compare-windows: idainfo is not built for both systems: not compared"
fi
if [ -x "$linux/ida2tiff" ] && [ -f "$windows/ida2tiff.exe" ]; then
  run_case ida2tiff ida2tiff t6.img t6.tif
  run_case ida2tiff-physical ida2tiff --values physical t200.img t200.tif
  run_case ida2tiff-missing ida2tiff nothing.img x.tif
else
  echo "compare-windows: ida2tiff is not built for both systems: not compared"
fi

echo "compare-windows: $((cases - differing)) of $cases cases the same on Linux and Windows"
[ "$differing" -eq 0 ]
