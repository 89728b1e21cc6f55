#!/usr/bin/env bash
# Runs every benchmark program in a folder.
set -eu
dir=$1
shopt -s nullglob
for exe in "$dir"/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.2
done
