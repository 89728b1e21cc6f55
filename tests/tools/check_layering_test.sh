#!/usr/bin/env bash
# tools/check-layering.py over a small tree: a logic source that includes a
# renderer header or a header of a presentation folder fails, named by its
# file and line; a presentation source may include both; a rule whose folder
# is gone fails; a tree that keeps the rules passes.
#   check_layering_test.sh <python> <check-layering.py>
set -u
python=$1
check=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/rules.txt" <<'RULES'
# the game's two layers
group logic Src/Game/Actors
group logic Src/Game/Weapons
group presentation Src/Game/Presentation
logic ! engine/renderer/ presentation
RULES
mkdir -p "$dir/Src/Game/Actors" "$dir/Src/Game/Weapons" "$dir/Src/Game/Presentation"
printf '#include "Src/Game/Actors/Actor.h"\n' >"$dir/Src/Game/Actors/Actor.cpp"
printf '#pragma once\n#include <vector>\n' >"$dir/Src/Game/Actors/Actor.h"
printf '#include "Src/Game/Weapons/Weapon.h"\n#include "engine/renderer/NiDX9RendererDraw.h"\n' \
    >"$dir/Src/Game/Presentation/ActorDraw.cpp"
printf '#pragma once\n' >"$dir/Src/Game/Weapons/Weapon.h"
bad=0
run() {  # name, expected status, texts the output must hold...
  local name=$1 want=$2; shift 2
  out=$("$python" "$check" --root "$dir" --rules "$dir/rules.txt" 2>&1)
  rc=$?
  local ok=1
  [ "$rc" -eq "$want" ] || ok=0
  for text in "$@"; do grep -qF -- "$text" <<<"$out" || ok=0; done
  if [ "$ok" -eq 1 ]; then echo "ok $name"; else
    echo "FAILED $name: status $rc (expected $want), output:"; echo "$out"; bad=1
  fi
}
run clean 0 "every include keeps the layering"
# A renderer header on the third line of a logic source.
printf '#include "Src/Game/Weapons/Weapon.h"\n\n  #  include "engine/renderer/NiDX9Renderer.h"\n' \
    >"$dir/Src/Game/Weapons/Weapon.cpp"
run renderer 1 'Src/Game/Weapons/Weapon.cpp:3: includes "engine/renderer/NiDX9Renderer.h"'
rm "$dir/Src/Game/Weapons/Weapon.cpp"
# A presentation header in a logic header, named beside a second fault.
printf '#pragma once\n#include "Src/Game/Presentation/BarsDraw.h"\n' >"$dir/Src/Game/Actors/Actor.h"
printf '// "engine/renderer/" in a comment is no include\n#include "engine/renderer/Ni.h"\n' \
    >"$dir/Src/Game/Actors/Stats.cpp"
run presentation 1 'Src/Game/Actors/Actor.h:2: includes "Src/Game/Presentation/BarsDraw.h"' \
    'Src/Game/Actors/Stats.cpp:2:' '2 includes break'
rm "$dir/Src/Game/Actors/Stats.cpp"
printf '#pragma once\n' >"$dir/Src/Game/Actors/Actor.h"
# A rule over a folder that no longer exists.
rmdir "$dir/Src/Game/Weapons" 2>/dev/null || rm -r "$dir/Src/Game/Weapons"
run gone 1 'Src/Game/Weapons/: the folder of rule "logic" does not exist'
exit "$bad"
