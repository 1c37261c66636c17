#!/usr/bin/env bash
# The installed viewer started from a directory without "models/textures/": installed into a
# temporary prefix with `cmake --install`, it reads its textures from the prefix's share/nurbs
# and draws the installed vase samples as the golden picture of the vase shows them (a missing
# texture would leave the patches out and report them in a box instead).
# Usage: installed_viewer_e2e.sh BIN_DIR SOURCE_DIR BUILD_DIR
# Needs DISPLAY (an X server without a window manager), xdotool, xwininfo and the xtest helpers.
set -u

name=installed_viewer_e2e
source "$2/App/nurbs/tests/e2e_lib.sh"
e2e_init "$1" "$2"
build_dir=$(cd "$3" && pwd)

prefix=$work/prefix
if ! out=$(cmake --install "$build_dir" --prefix "$prefix" 2>&1); then
    echo "FAIL: cmake --install: $out"
    exit 1
fi
nurbs=$prefix/bin/nurbs
samples=$prefix/share/nurbs/samples

echo "== started elsewhere, the installed viewer finds its textures and draws the vase"
d=$(mktemp -d "$work/elsewhere.XXXXXX")
for q in 1 2 3 4; do ln -s "$samples/vase_$q.nrb" "$d/vase_$q.nrb"; done
start_viewer "$d" vase_1.nrb vase_2.nrb vase_3.nrb vase_4.nrb
if wait_window "CV3 NURBS Demo - vase_4.nrb"; then
    [ -e "$d/models" ] && fail "the case directory has a models folder"
    expect_golden vase.png
    expect_no_messages
    quit_with_escape
fi
stop_viewer

echo "== the whole installed tree moved elsewhere still finds them"
mv "$prefix" "$work/moved"
nurbs=$work/moved/bin/nurbs
d=$(mktemp -d "$work/elsewhere.XXXXXX")
for q in 1 2 3 4; do ln -s "$work/moved/share/nurbs/samples/vase_$q.nrb" "$d/vase_$q.nrb"; done
start_viewer "$d" vase_1.nrb vase_2.nrb vase_3.nrb vase_4.nrb
if wait_window "CV3 NURBS Demo - vase_4.nrb"; then
    expect_golden vase.png
    expect_no_messages
    quit_with_escape
fi
stop_viewer

e2e_finish
