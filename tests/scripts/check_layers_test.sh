#!/usr/bin/env bash
# scripts/check_layers.py on a small tree of the declared folders: an include that points down
# passes; one that points up, one sideways between tools and one into a tool each fail and are named
# with the file, the line and the two folders.
set -euo pipefail
script="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

for folder in $(python3 -c "import runpy; print(' '.join(runpy.run_path('$script')['ALL_FOLDERS']))"); do
  mkdir -p "$tree/$folder"
done

fail() { echo "FAILED: $*"; exit 1; }

printf '#pragma once\n#include "core/AThing.h"\n#include <vector>\n' > "$tree/lcd/AScreen.h"
printf '#include "lcd/AScreen.h"\n#include "documents/APattern.h"\n' > "$tree/modes/sound/AKitMode.cpp"
python3 "$script" "$tree" > "$tree/out" || fail "includes that point down were refused: $(cat "$tree/out")"

printf '#pragma once\n\n#include "platform/A.h"\n#include "panel/APad.h"\n' > "$tree/core/AEvent.h"
printf '#include "modes/sound/AKitMode.h"\n' > "$tree/modes/sequencing/APatternMode.cpp"
printf '#include "factory/DrumSynth.h"\n' > "$tree/documents/AKit.cpp"
if python3 "$script" "$tree" > "$tree/out"; then fail "includes against the layers passed"; fi
expect() { grep -qF "$1" "$tree/out" || fail "not named: '$1' in: $(cat "$tree/out")"; }
expect "core/AEvent.h:4: core includes panel"
expect "modes/sequencing/APatternMode.cpp:1: modes/sequencing includes modes/sound"
expect "documents/AKit.cpp:1: documents includes factory"
[ "$(grep -c ' includes ' "$tree/out")" = 3 ] || fail "more than the three were named: $(cat "$tree/out")"
echo "check_layers names what points up"
