#!/usr/bin/env bash
# Runs a test program (the arguments are its path and options), prints its
# output and, when it fails, names the cases that failed, or the case it was
# running when it stopped (a sanitizer's report, a crash, the time limit).
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1 &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT
rc=0
wait "$pid" || rc=$?
# A signal ends the first wait; the second waits for the program itself.
if kill -0 "$pid" 2>/dev/null; then
  rc=0
  wait "$pid" || rc=$?
fi
cat "$log"
if [ "$rc" -ne 0 ]; then
  echo "== $(basename "$1") ended with status $rc"
  failed=$(grep -a '^\[  FAILED  \] .* ([0-9]* ms)$' "$log" | sed 's/^\[  FAILED  \] \([^ ,]*\).*/\1/')
  last=$(grep -a '^\[ RUN      \] ' "$log" | tail -1 | sed 's/^\[ RUN      \] //')
  if [ -n "$last" ] && ! grep -aqF -e "[       OK ] $last " -e "[  FAILED  ] $last " -e "[  SKIPPED ] $last " "$log"; then
    echo "== stopped during: $last"
  fi
  for c in $failed; do echo "== failed: $c"; done
fi
exit "$rc"
