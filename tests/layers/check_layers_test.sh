#!/usr/bin/env bash
# check_layers_test.sh -- tools/check-layers against small trees of its own.
#
# usage: check_layers_test.sh SOURCE_DIR
#
# Builds throw-away trees in a scratch folder (the real layer table, a few
# one-line sources) and checks that every upward, climbing or unlisted
# include is named with its file and line, that allowed ones and programs
# pass, and the exit status of each case.
set -uo pipefail

source_dir=$1
check=$source_dir/tools/check-layers
base=${TMPDIR:-/tmp}/vortrak-tests
mkdir -p "$base"
scratch=$(mktemp -d "$base/layers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# new_tree NAME: a tree holding only the layer table; prints its path.
new_tree() {
  local root=$scratch/$1
  mkdir -p "$root/tools" "$root/src" "$root/tests"
  cp "$source_dir/tools/layers.txt" "$root/tools/"
  echo "$root"
}

# put ROOT PATH LINE...: writes the lines as the file ROOT/PATH.
put() {
  local root=$1 path=$2
  shift 2
  mkdir -p "$(dirname "$root/$path")"
  printf '%s\n' "$@" > "$root/$path"
}

# expect ROOT STATUS [FINDING...]: runs the check on ROOT; its status must
# be STATUS and its report must hold each FINDING ("FILE:LINE: ...") and no
# other finding.
expect() {
  local root=$1 want=$2
  shift 2
  local out status
  out=$("$check" "$root" 2>&1)
  status=$?
  [ "$status" -eq "$want" ] || fail "$(basename "$root"): status $status, wanted $want: $out"
  local found
  found=$(grep -c '^[a-z].*:[0-9]*: \|/: folder' <<< "$out" || true)
  [ "$found" -eq $# ] || fail "$(basename "$root"): $found findings, wanted $#: $out"
  for f in "$@"; do
    grep -qF -- "$f" <<< "$out" || fail "$(basename "$root"): no '$f' in: $out"
  done
}

# A clean tree: every include goes down or sideways within its folder;
# programs (files directly in src/) may include anything.
clean=$(new_tree clean)
put "$clean" src/base/vec.h '#pragma once'
put "$clean" src/bike/bike.cpp '#include "bike/bike.h"' '#include "terrain/track.h"' '#include "base/vec.h"' \
    '#include <ode/ode.h>' '#include "local.h"'
put "$clean" src/sound/mix.cpp '#include "data/stream.h"'
put "$clean" src/ui/menu.cpp '#include "render/font.h"' '#include "race/rules.h"'
put "$clean" src/core/game.cpp '#include "ui/menu.h"' '#include "sound/mix.h"'
put "$clean" src/sim/race.cpp '#include "core/game.h"'
put "$clean" src/main.cpp '#include "sim/race.h"'
put "$clean" tests/core/tick_test.cpp '#include "sim/ride.h"'
put "$clean" tests/support/data_roots.cpp '#include "data/paths.h"'
expect "$clean" 0

# Each kind of finding, with the line it stands on.
bad=$(new_tree bad)
put "$bad" src/bike/pose.cpp '// pose' '#include "bike/pose.h"' '#include "core/main_loop.h"'
put "$bad" src/platform/window.cpp '  #  include "data/stream.h"'
put "$bad" src/sound/voice.cpp '#include "render/gl.h"'
put "$bad" src/render/world.cpp '#include "ui/menu.h"'
put "$bad" src/robots/driver.cpp '#include "demo/record.h"'
put "$bad" src/core/loop.cpp '#include "sim/ride.h"'
put "$bad" src/race/rules.cpp '#include "../core/game.h"'
put "$bad" src/platform/sdl/sdl_window.cpp '#include "data/image.h"'
put "$bad" src/gadgets/x.cpp '#include "base/vec.h"'
put "$bad" tests/bike/ride_test.cpp '#include "sim/ride.h"'
expect "$bad" 1 \
  'src/bike/pose.cpp:3: bike/ may not include "core/main_loop.h"' \
  'src/platform/window.cpp:1: platform/ may not include "data/stream.h"' \
  'src/sound/voice.cpp:1: sound/ may not include "render/gl.h"' \
  'src/render/world.cpp:1: render/ may not include "ui/menu.h"' \
  'src/robots/driver.cpp:1: robots/ may not include "demo/record.h"' \
  'src/core/loop.cpp:1: core/ may not include "sim/ride.h"' \
  'src/race/rules.cpp:1: #include "../core/game.h" climbs out' \
  'src/platform/sdl/sdl_window.cpp:1: platform/ may not include "data/image.h"' \
  "src/gadgets/: folder 'gadgets' is not in tools/layers.txt" \
  'tests/bike/ride_test.cpp:1: bike/ may not include "sim/ride.h"'

# A table that names a folder it does not define is refused.
broken=$(new_tree broken)
echo "bike        engine base" >> "$broken/tools/layers.txt"
expect "$broken" 2

if [ "$failures" -gt 0 ]; then
  echo "check_layers_test: $failures failure(s)"
  exit 1
fi
echo "check_layers_test: passed"
