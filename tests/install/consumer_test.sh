#!/usr/bin/env bash
# consumer_test.sh BUILD CONSUMER_SOURCE MKIDA CMAKE [CMAKE_ARGS...]
set -euo pipefail
build=$1 source=$2 mkida=$3 cmake=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/pentrel/image/idaimg.h"
# Only the listed public headers: no detail/ folder, no source files.
if find "$work/prefix/include/pentrel" -name detail -o -name '*.cpp' | grep -q .; then
  echo "installed beyond the public headers:" >&2
  find "$work/prefix/include/pentrel" -name detail -o -name '*.cpp' >&2
  exit 1
fi
test -x "$work/prefix/bin/idainfo"
test -f "$work/prefix/include/pentrel/version.h"
# The package names the third-party libraries by their imported targets,
# found again by find_dependency: no library path of this machine.
if grep -E '/[^ ";]*lib(deflate|tiff|proj)[^ ";]*\.(so|a)' "$work/prefix"/lib*/cmake/Pentrel/PentrelTargets*.cmake; then
  echo "the installed package names a library by its path" >&2
  exit 1
fi

"$cmake" -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" "$@" >/dev/null
# Builds the consumer and every installed header on its own.
"$cmake" --build "$work/build" >/dev/null

"$mkida" "$work/in.img" --type 200 --slope 0.5 --intercept -3 --rows 3 --columns 4 \
    --pattern ramp --missing-fraction 0
out=$("$work/build/consumer" "$work/in.img")
# The ramp pattern holds raw 0, 1, 2, 3 in the first row: 0.5 x raw - 3.
expected=$'3 x 4, slope 0.5, intercept -3\n-3 -2.5 -2 -1.5 '
if [ "$out" != "$expected" ]; then
  printf 'consumer printed:\n%s\nexpected:\n%s\n' "$out" "$expected" >&2
  exit 1
fi
echo "consumer: $out"
