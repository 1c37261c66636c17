#!/usr/bin/env bash
# Writes the golden pictures anew from what the current build draws: the one way they change.
# Run it after a change to the drawing that is meant to show (and look at the new pictures
# before committing them). Each golden test, run with CORVEL_UPDATE_GOLDENS=1, writes its
# picture instead of comparing with it: the overlay test, the menu's (menu and help pages) and
# the viewer's end-to-end test (its full-screen picture). Uses DISPLAY when it is set, else a
# virtual X server of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target overlay_golden_test menu_golden_test nurbs xcapture imagecheck xclose xdnd

if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -f "$displayfile"' EXIT
  for _ in $(seq 1 50); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$displayfile" ]; then
    echo "update-goldens: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(cat "$displayfile")"
fi

CORVEL_UPDATE_GOLDENS=1 SDL_VIDEODRIVER=x11 build/bin/overlay_golden_test
CORVEL_UPDATE_GOLDENS=1 SDL_VIDEODRIVER=x11 build/bin/menu_golden_test
CORVEL_UPDATE_GOLDENS=1 App/nurbs/tests/viewer_e2e.sh build/bin "$root"
CORVEL_UPDATE_GOLDENS=1 SDL_VIDEODRIVER=x11 build/bin/viewer_scene_test
CORVEL_UPDATE_GOLDENS=1 App/nurbs/tests/viewer_scene_e2e.sh build/bin "$root"
CORVEL_UPDATE_GOLDENS=1 App/nurbs/tests/viewer_controls_e2e.sh build/bin "$root"
git status --short -- engine/plugins/tests/golden App/skel/tests/golden App/nurbs/tests/golden
