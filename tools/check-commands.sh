#!/usr/bin/env bash
# Checks that every external command the tests call is on the PATH, and that
# tools/packages.txt lists the package that holds it (a command found here
# but installed by hand would be missing on a fresh machine). Names the
# package of each command that fails.
#   check-commands.sh [commands file [packages file]]
set -u
here=$(cd "$(dirname "$0")" && pwd)
commands=${1:-$here/commands.txt}
packages=${2:-$here/packages.txt}
bad=0
while read -r cmd pkg _; do
  case "$cmd" in ''|'#'*) continue ;; esac
  if ! command -v "$cmd" >/dev/null 2>&1; then
    echo "missing command: $cmd (install the Debian package $pkg)"
    bad=1
  fi
  if ! grep -qx "$pkg" "$packages"; then
    echo "command $cmd comes from the package $pkg, which $(basename "$packages") does not list"
    bad=1
  fi
done <"$commands"
[ "$bad" -eq 0 ] && echo "every command of $(basename "$commands") is on the PATH"
exit "$bad"
