#!/usr/bin/env bash
# Compares the "<suite>.<test>.hash" files that random-scene tests write into
# their build's test folder: every hash file of the first build must exist in
# the second with the same content.
#   tools/compare-test-hashes.sh build/release/tests build/clang/tests
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <test folder of build A> <test folder of build B>" >&2
  exit 2
fi
a=$1
b=$2
status=0
count=0
for f in "$a"/*.hash; do
  [ -e "$f" ] || { echo "no hash files in $a" >&2; exit 1; }
  name=$(basename "$f")
  count=$((count + 1))
  if [ ! -e "$b/$name" ]; then
    echo "missing in $b: $name"
    status=1
  elif ! cmp -s "$f" "$b/$name"; then
    echo "differs: $name"
    diff "$f" "$b/$name" || true
    status=1
  fi
done
echo "$count hash files compared"
exit $status
