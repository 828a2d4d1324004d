#!/usr/bin/env bash
# Many files at once: 8 images of 5000 x 5000 converted with -j 1 and -j 2
# side by side in rotated rounds (scripts/bench_rounds.py, -j 2 / -j 1 per
# round with its interval), then with hyperfine: -j 1 and -j 2
# beside the classic form run twice side by side (xargs -P 2), cp of the
# same files two at a time (xargs -P 2) as the floor, and one cp of them all
# (hyperfine, warm cache). Target on two processors: -j 2 at most 0.75 of
# -j 1. Then the peak memory (GNU time) of -j 1 and -j 2: under 32 MiB per
# job. A machine busy with other work shows no gain from a second job (see
# the line of cp two at a time against one cp).
# Usage: scripts/bench_many.sh BUILD_DIR
# BENCH_ROUNDS (default 21) sets the rounds, BENCH_RUNS (default 5) the runs
# of hyperfine; BENCH_COMPARE=BUILD_DIR adds that build's -j 2 and -j 1 to
# the rounds.
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
runs=${BENCH_RUNS:-5}
rounds=${BENCH_ROUNDS:-21}
here=$(cd "$(dirname "$0")" && pwd)
files=${BENCH_FILES:-8}
side=${BENCH_SIDE:-5000}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-bench-many.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/in"
for i in $(seq 1 "$files"); do
  "$bin/mkida" "$tmp/in/ndvi$i.img" --rows "$side" --columns "$side" --seed "$i" >/dev/null
done
sync
unset DISPLAY WAYLAND_DISPLAY
out=$tmp/out
q() { printf '%q ' "$@"; }

many="$(q "$bin/pentrel" -q --slope 0.005 --intercept -0.3 --output-dir "$out") $(q "$tmp"/in/*.img)"
classic="printf '%s\n' $(q "$tmp"/in/*.img) | xargs -P 2 -I{} sh -c $(q '"$0" "$1" "$2/${1##*/}" 0.005 -0.3') $(q "$bin/pentrel") {} $(q "$out")"
copy="printf '%s\n' $(q "$tmp"/in/*.img) | xargs -P 2 -I{} cp {} $(q "$out")"
copy_one="cp $(q "$tmp"/in/*.img) $(q "$out")"

echo "$files images of $side x $side on $(nproc) processors"
rounds_commands=("j2=$many -j 2")
if [ -n "${BENCH_COMPARE:-}" ]; then
  unchanged="$(q "$(cd "$BENCH_COMPARE/bin" && pwd)/pentrel" -q --slope 0.005 --intercept -0.3 --output-dir "$out") $(q "$tmp"/in/*.img)"
  rounds_commands+=("unchanged-j2=$unchanged -j 2" "unchanged-j1=$unchanged -j 1")
fi
rounds_commands+=("j1=$many -j 1")
python3 "$here/bench_rounds.py" --rounds "$rounds" --prepare "rm -rf $(q "$out") && mkdir $(q "$out")" \
  --title "-j 2 against -j 1 over $files images of ${side}^2 (target at most 0.75)" "${rounds_commands[@]}"
echo
hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $(q "$out") && mkdir $(q "$out")" \
  --export-csv "$tmp/times.csv" \
  -n "j1" "$many -j 1" \
  -n "j2" "$many -j 2" \
  -n "classic-xargs-P2" "$classic" \
  -n "cp-xargs-P2" "$copy" \
  -n "cp" "$copy_one"

# Medians: a run slowed by another program on the machine moves them least.
awk -F, 'NR > 1 { t[$1] = $4 }
  END { printf "\nmedian: -j 1 %.3f s, -j 2 %.3f s, classic with xargs -P 2 %.3f s, cp with xargs -P 2 %.3f s\n",
               t["j1"], t["j2"], t["classic-xargs-P2"], t["cp-xargs-P2"];
        printf "-j 2 / -j 1: %.2f (target at most 0.75)\n", t["j2"] / t["j1"];
        printf "classic with xargs -P 2 / -j 1: %.2f\n", t["classic-xargs-P2"] / t["j1"];
        printf "-j 2 / cp with xargs -P 2: %.2f\n", t["j2"] / t["cp-xargs-P2"];
        printf "cp with xargs -P 2 / cp: %.2f (what two processors give a plain copy)\n",
               t["cp-xargs-P2"] / t["cp"] }' "$tmp/times.csv"

for jobs in 1 2; do
  rm -rf "$out" && mkdir "$out"
  eval "/usr/bin/time -v $many -j $jobs" 2> "$tmp/time.txt"
  awk -v jobs="$jobs" '/Maximum resident set size/ {
    printf "peak memory with -j %d: %.1f MiB, %.1f MiB per job (target under 32 MiB per job)\n",
           jobs, $NF / 1024, $NF / 1024 / jobs }' "$tmp/time.txt"
done
