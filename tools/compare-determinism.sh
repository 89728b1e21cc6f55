#!/usr/bin/env bash
# Compares the logic results that test runs recorded in their build folders
# (<build>/determinism/<suite>/<case>.txt) against a reference build:
#   compare-determinism.sh <reference build> [<build>...]
# Every record of a build must exist in the reference with the same bytes; a
# build that runs every suite (it holds a record of each reference suite's
# folder) must also hold every reference record. A build whose folder holds
# a file "skipped" did not run on this machine.
set -eu
ref=$1; shift
[ -d "$ref/determinism" ] || { echo "determinism: $ref recorded nothing"; exit 1; }
nref=$(cd "$ref/determinism" && find . -type f -name '*.txt' | wc -l)
[ "$nref" -gt 0 ] || { echo "determinism: $ref recorded nothing"; exit 1; }
bad=0
[ $# -gt 0 ] || echo "determinism: only $ref ran: no build to compare its $nref records with"
for b in "$@"; do
  d=$b/determinism
  if [ -f "$d/skipped" ]; then echo "determinism: $b skipped: $(cat "$d/skipped")"; continue; fi
  [ -d "$d" ] || { echo "determinism: $b has no records (was it tested?)"; bad=1; continue; }
  n=0
  while IFS= read -r f; do
    n=$((n + 1))
    if [ ! -f "$ref/determinism/$f" ]; then
      echo "determinism: $b/$f has no counterpart in $ref"; bad=1
    elif ! cmp -s "$ref/determinism/$f" "$d/$f"; then
      echo "determinism: $b/$f differs from $ref:"
      diff "$ref/determinism/$f" "$d/$f" | head -10; bad=1
    fi
  done < <(cd "$d" && find . -type f -name '*.txt' | sed 's|^\./||' | sort)
  [ "$n" -gt 0 ] || { echo "determinism: $b recorded nothing"; bad=1; }
  # Suites this build ran must have recorded every case the reference did.
  while IFS= read -r suite; do
    [ -d "$d/$suite" ] || continue
    while IFS= read -r f; do
      [ -f "$d/$suite/$f" ] || { echo "determinism: $b lacks $suite/$f"; bad=1; }
    done < <(cd "$ref/determinism/$suite" && find . -type f -name '*.txt' | sed 's|^\./||')
  done < <(cd "$ref/determinism" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||')
  echo "determinism: $b: $n records match $ref"
done
exit $bad
