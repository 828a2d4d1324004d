#!/usr/bin/env bash
# Runs each libFuzzer harness of BUILD_DIR (make fuzz) for SECONDS on a copy
# of its seed corpus, then prints one line per harness: executions, corpus
# size and whether it found anything. A finding is kept as
# BUILD_DIR/findings/NAME/crash-* and makes the script fail.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
failed=0
summary=()
for name in number_text conversion analysis export command_line; do
  program="$build/bin/${name}_fuzzer"
  [ -x "$program" ] || { echo "fuzz: $program is missing" >&2; failed=1; continue; }
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/$name/"* "$corpus/"
  log="$build/findings/$name.log"
  echo "fuzz: $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  found=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    summary+=("$name: ${runs:-?} executions, FINDING (status $status, see $log and $findings)")
  else
    summary+=("$name: ${runs:-?} executions, corpus $(ls "$corpus" | wc -l) inputs, no finding")
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
