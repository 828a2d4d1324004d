#!/usr/bin/env bash
# The benchmarks of make bench, one script per area: every
# scripts/bench_<area>.sh, in the order of their names, each given the build
# folder. A new area is a new script of that name.
#   convert  the conversion against cp, new and replaced outputs
#   core     the core's benchmarks, idainfo, quick-look pictures, Python
#   export   ida2tiff against cp, deflate and --cog rates, peak memory
#   many     many files at once, -j 2 against -j 1
#   resample tiff2ida --grid and ida2tiff --to beside numpy + pyproj, peak memory
# Usage: scripts/bench.sh BUILD_DIR
# BENCH_AREAS="convert export" runs those areas only. The side-by-side
# timings (scripts/bench_rounds.py) take BENCH_ROUNDS rounds (a small
# number gives a quick look: BENCH_ROUNDS=3 BENCH_LARGE=0), and
# BENCH_COMPARE=BUILD_DIR times another build's programs in the same rounds
# (say, main's before a change) and prints candidate / unchanged.
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${BENCH_AREAS:-}" ]; then
  areas=$BENCH_AREAS
else
  areas=$(cd "$here" && ls bench_*.sh | sed 's/^bench_//; s/\.sh$//')
fi
echo "load before: $(uptime)"
for area in $areas; do
  echo
  echo "######## $area"
  bash "$here/bench_$area.sh" "$build"
done
echo
echo "load after: $(uptime)"
