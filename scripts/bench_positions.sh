#!/usr/bin/env bash
# Positions of a block of 1000 x 1000 pixels per projection code (mkida's
# grid of each), on one thread and on two, beside PROJ's proj_trans_generic
# on the same points with the definition idainfo --crs gives. Targets: the
# block at most 1.5 times PROJ's time, code 3 (a linear grid) at most 20 ns
# a pixel. Then the usual xarray open_mfdataset call against a numpy loop
# (python/bench).
# Usage: scripts/bench_positions.sh BUILD_DIR
# PENTREL_BENCH_POSITION_ROUNDS (default 5) sets the rounds;
# PENTREL_BENCH_POSITION_CODES (default "2 3 4 5 6 8 9") the projection codes.
# BENCH_COMPARE=BUILD_DIR times that build's block in the same rounds (one
# round of each in turn) and prints the medians with candidate / unchanged,
# for the candidate's block on one thread and on two.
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
for code in ${PENTREL_BENCH_POSITION_CODES:-2 3 4 5 6 8 9}; do
  "$bin/mkida" "$tmp/code$code.img" --projection "$code" --rows 1000 --columns 1000 >/dev/null
  images+=("$tmp/code$code.img")
done
echo "Positions of a 1000 x 1000 block ($(uptime | sed 's/.*load/load/'))"
if [ -n "${BENCH_COMPARE:-}" ] && [ -x "$BENCH_COMPARE/bin/positions_bench" ]; then
  rounds=${PENTREL_BENCH_POSITION_ROUNDS:-5}
  for ((r = 0; r < rounds; r++)); do
    PENTREL_BENCH_POSITION_ROUNDS=1 "$bin/positions_bench" "${images[@]}" | sed 's/^/candidate /'
    PENTREL_BENCH_POSITION_ROUNDS=1 "$BENCH_COMPARE/bin/positions_bench" "${images[@]}" |
      sed 's/^/unchanged /'
  done >"$tmp/rounds.txt"
  # Per code the median block time of each build (the candidate's on one
  # thread and on two) and PROJ's of the candidate's runs.
  awk '
    { two = ""
      for (i = 1; i <= NF; ++i) { if ($i == "code") code = $(i + 1); if ($i == "block") block = $(i + 1); if ($i == "PROJ") proj = $(i + 1); if ($i == "two" && $(i + 1) == "threads") two = $(i + 2) }
      times[$1, code] = times[$1, code] " " block
      if ($1 == "candidate") { projs[code] = projs[code] " " proj; twos[code] = twos[code] " " two }
      codes[code] = 1 }
    function median(list,   v, n, i, j, t) {
      n = split(list, v, " ")
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((n + 1) / 2)] }
    END {
      for (code = 0; code < 10; ++code) if (code in codes) {
        c = median(times["candidate", code]); t = median(twos[code]); u = median(times["unchanged", code]); p = median(projs[code])
        printf "code %d  block %7.1f ns/pixel  two threads %7.1f  unchanged %7.1f  candidate/unchanged %5.2f  two threads/unchanged %5.2f  PROJ %6.1f  block/PROJ %5.2f  two threads/PROJ %5.2f\n", code, c, t, u, c / u, t / u, p, c / p, t / p } }
  ' "$tmp/rounds.txt"
else
  "$bin/positions_bench" "${images[@]}"
fi

# The usual xarray call over 20 images of 1500 x 1500 against a numpy loop
# over the same files. Target: at most 1.5x.
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -d "$build/python/pentrel" ] && [ -n "$python" ]; then
  echo
  PYTHONPATH="$build/python" "$python" "$(dirname "$0")/../python/bench/bench_open_mfdataset.py" \
    "$bin/mkida"
fi
