#!/usr/bin/env bash
# Runs every benchmark program in a folder, then repeats the ratios each one
# printed against its peer, so that one run's figures stand together.
set -eu
dir=$1
shopt -s nullglob
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for exe in "$dir"/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")" | tee -a "$log"
  "$exe" --benchmark_min_time=0.2 | tee -a "$log"
done
echo
echo "== ratios of this run"
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^== |^  .* x  \(|^[A-Za-z_]+ +/ .* = |^(intern|lookup): '
