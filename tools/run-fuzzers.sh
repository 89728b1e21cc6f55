#!/usr/bin/env bash
# Runs every fuzz target in a folder for a few seconds each, from its corpus
# under fuzz/corpus/<name> when one exists.
set -eu
dir=$1; seconds=${2:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
n=0
for exe in "$dir"/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  work=$(mktemp -d)
  corpus=()
  [ -d "$top/fuzz/corpus/$name" ] && corpus=("$top/fuzz/corpus/$name")
  echo "== $name (${seconds}s)"
  # Crash inputs go to the work folder; the report's head names the fault.
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work" "${corpus[@]}" 2>"$work.log" \
    || { grep -m1 -A40 -E 'ERROR|deadly signal|runtime error' "$work.log"; tail -12 "$work.log";
         for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do [ -f "$f" ] && { echo "input $(basename "$f"):"; od -An -tx1 "$f" | head -64; }; done
         rm -rf "$work" "$work.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$work.log" || true
  rm -rf "$work" "$work.log"
  n=$((n+1))
done
echo "$n fuzz targets ran"
