#!/usr/bin/env bash
# Runs every fuzz target in a folder, from its corpus under fuzz/corpus/<name>
# when one exists, as many side by side as there are cores (FUZZ_JOBS, else
# the processors this process may use).
#   run-fuzzers.sh <folder> [seconds-each]
# Without seconds-each, every core fuzzes for FUZZ_BUDGET seconds (default
# 60) in all, shared out among the targets, and each target gets at least 5.
set -eu
dir=$1; seconds=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1
shopt -s nullglob
targets=()
for exe in "$dir"/fuzz_*; do
  [ -x "$exe" ] && targets+=("$exe")
done
count=${#targets[@]}
# With FUZZ_DEADLINE (seconds since the epoch) the fuzzing ends by then:
# each target's time shrinks to its share of the time left, and with less
# than a second a target its corpus is only replayed (the replay itself is
# never cut short).
replay=""
if [ -z "$seconds" ] && [ "$count" -gt 0 ]; then
  budget=${FUZZ_BUDGET:-60}
  seconds=$(( (budget * jobs + count - 1) / count ))
  [ "$seconds" -ge 5 ] || seconds=5
  if [ -n "${FUZZ_DEADLINE:-}" ]; then
    left=$(( FUZZ_DEADLINE - $(date +%s) ))
    cap=$(( left > 0 ? left * jobs / count : 0 ))
    [ "$seconds" -le "$cap" ] || seconds=$cap
    [ "$seconds" -ge 1 ] || replay=1
  fi
fi
if [ -n "$replay" ]; then
  echo "$count fuzz targets, each its corpus only (no time left to fuzz), $jobs side by side"
else
  echo "$count fuzz targets, ${seconds}s each, $jobs side by side"
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One target: its report goes to $logs/<name>.out, its status to .rc.
run_one() {
  local exe=$1 name work corpus=()
  name=$(basename "$exe")
  work=$logs/$name.work
  mkdir -p "$work"
  [ -d "$top/fuzz/corpus/$name" ] && corpus=("$top/fuzz/corpus/$name")
  # Crash inputs go to the work folder; the report's head names the fault.
  local run=(-max_total_time="$seconds") what="${seconds}s"
  [ -n "$replay" ] && run=(-runs=0) what="corpus"
  if "$exe" "${run[@]}" -print_final_stats=1 -artifact_prefix="$work/" \
       "$work" "${corpus[@]}" >"$logs/$name.log" 2>&1; then
    { echo "== $name ($what)"; grep -E 'stat::number_of_executed_units' "$logs/$name.log" || true; } >"$logs/$name.out"
    echo 0 >"$logs/$name.rc"
  else
    { echo "== $name ($what) FAILED"
      grep -m1 -A40 -E 'ERROR|deadly signal|runtime error' "$logs/$name.log" || true
      tail -12 "$logs/$name.log"
      for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
        [ -f "$f" ] && { echo "input $(basename "$f"):"; od -An -tx1 "$f" | head -64; }
      done; } >"$logs/$name.out"
    echo 1 >"$logs/$name.rc"
  fi
  rm -rf "$work"
}

running=0
for exe in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$exe" &
  running=$((running + 1))
done
wait || true

# The passed targets' reports first, the failed ones' last, so that the end
# of the output names them.
failed=()
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  if [ "$(cat "$logs/$name.rc" 2>/dev/null)" = 0 ]; then
    cat "$logs/$name.out"
  else
    failed+=("$name")
  fi
done
for name in "${failed[@]}"; do
  cat "$logs/$name.out" 2>/dev/null || echo "== $name: no report"
done
echo "$count fuzz targets ran, ${#failed[@]} failed${failed[*]:+: ${failed[*]}}"
[ "${#failed[@]}" -eq 0 ]
