#!/usr/bin/env bash
# tools/check-commands.sh over small lists: a command on the PATH whose
# package is listed passes; an absent command, or one whose package the
# packages list lacks, fails and names the package.
#   check_commands_test.sh <check-commands.sh>
set -u
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'coreutils\nx11-utils\n' >"$dir/packages.txt"
bad=0
# case name | commands file | expected status | text the output must hold
while IFS='|' read -r name list want text; do
  printf '%b' "$list" >"$dir/$name.txt"
  out=$("$check" "$dir/$name.txt" "$dir/packages.txt" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED $name: status $rc (expected $want), output:"; echo "$out"
    bad=1
  else
    echo "ok $name"
  fi
done <<'CASES'
present|# a comment\nenv coreutils\n|0|on the PATH
absent|env coreutils\nquandor-no-such-command x11-utils\n|1|missing command: quandor-no-such-command (install the Debian package x11-utils)
unlisted|env coreutils\ncat quandor-unlisted-package\n|1|command cat comes from the package quandor-unlisted-package
CASES
exit "$bad"
