#!/usr/bin/env bash
# End-to-end tests of the patches on screen in the built viewer on a real X display (Xvfb):
# window captures of the start without files (menu and zero totals), of the vase and of the
# 32-patch ring against their golden pictures, the vase's overlays by their keys (W grids only,
# D with W the depth cue, N the normals, P the patch under the mouse with its net), the
# menu's resolution entries and "Re-tessellate" (R) giving the 19 x 19 grid, "Two-sided patch"
# (T) showing a patch that faces away, the space bar cycling menu, help and hidden, and a
# missing texture "base" told once while the frames go on. With CORVEL_UPDATE_GOLDENS=1 the
# captures are written as the new goldens instead (scripts/update-goldens.sh).
# Usage: viewer_scene_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager), xdotool and xwininfo.
set -u

name=viewer_scene_e2e
source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

# Whether the window's middle (200 x 120 pixels below and right of the menu's text, left of
# the statistics) is all background.
middle_is_grey() {
    local capture="$dir/middle.png"
    capture_settled "$capture" || return 2
    "$bin/imagecheck" colour "$capture" 64 64 64 2 --region 260 220 200 120 >/dev/null
}

flat_away='2 2
4
0
0
1
1
4
0
0
1
1
2 2
0 0 0 1
1 0 0 1
0 1 0 1
1 1 0 1'

echo "== a start without files: grey, the menu and three totals at 0"
d=$(new_dir)
start_viewer "$d"
if wait_window "CV3 NURBS Demo"; then
    expect_golden start_empty.png
    expect_no_messages
    quit_with_escape
fi

stop_viewer
echo "== the vase of four patches equals its golden picture, and its overlays by their keys"
d=$(new_dir)
for q in 1 2 3 4; do ln -s "$source_dir/models/vase_$q.nrb" "$d/vase_$q.nrb"; done
start_viewer "$d" vase_1.nrb vase_2.nrb vase_3.nrb vase_4.nrb
if wait_window "CV3 NURBS Demo - vase_4.nrb"; then
    expect_golden vase.png
    press w
    expect_golden vase_wire.png
    press d
    expect_golden vase_wire_depthcue.png
    press w
    press d
    press n
    expect_golden vase_normals.png
    press n
    # Patch preview selects the patch under the mouse: its statistics and its net show.
    press p
    xdotool mousemove --window "$wid" 320 240 2>/dev/null
    xdotool mousemove --window "$wid" 322 240 2>/dev/null
    expect_golden vase_preview.png
    "$bin/imagecheck" compare "$d/vase_preview.png" "$d/vase.png" 2 >/dev/null &&
        fail "the patch under the mouse is not shown selected"
    expect_no_messages
    quit_with_escape
fi

stop_viewer
echo "== the 32-patch ring, loaded whole by a glob, equals its golden picture"
d=$(new_dir)
ln -s "$source_dir/models/ring" "$d/ring"
(cd "$d" && ls ring/*.nrb | wc -l | grep -qx 32) || fail "the ring has not 32 patches"
start_viewer "$d" $(cd "$d" && echo ring/*.nrb)
if wait_window "CV3 NURBS Demo - ring/ring_8_4.nrb"; then
    expect_golden ring.png
    expect_no_messages
    quit_with_escape
fi

stop_viewer
echo "== Down, Down, Right, Right, R: UV-res 19 and the wave re-tessellated at 19 x 19"
d=$(new_dir)
ln -s "$source_dir/models/wave.nrb" "$d/wave.nrb"
start_viewer "$d" wave.nrb
if wait_window "CV3 NURBS Demo - wave.nrb"; then
    capture_settled "$d/at15.png"
    for key in Down Down Right Right r; do press "$key"; done
    expect_golden wave_19.png
    "$bin/imagecheck" compare "$d/wave_19.png" "$d/at15.png" 2 >/dev/null &&
        fail "the picture did not change"
    quit_with_escape
fi

stop_viewer
echo "== T shows a patch facing away: culled while one-sided, seen once two-sided"
d=$(new_dir)
echo "$flat_away" >"$d/away.nrb"
start_viewer "$d" away.nrb
if wait_window "CV3 NURBS Demo - away.nrb"; then
    middle_is_grey || fail "the patch facing away is drawn while one-sided"
    press t
    middle_is_grey && fail "the patch facing away is not drawn once two-sided"
    press t
    middle_is_grey || fail "the patch facing away is drawn again after the second T"
    quit_with_escape
fi

stop_viewer
echo "== the space bar: menu, help (no scene), hidden (scene, no menu), menu again"
d=$(new_dir)
ln -s "$source_dir/models/wave.nrb" "$d/wave.nrb"
start_viewer "$d" wave.nrb
if wait_window "CV3 NURBS Demo - wave.nrb"; then
    capture_settled "$d/menu.png"
    press space
    capture_settled "$d/help.png"
    middle_is_grey || fail "the scene is drawn behind the help pages"
    press space
    capture_settled "$d/hidden.png"
    middle_is_grey && fail "no scene while the menu is hidden"
    press space
    capture_settled "$d/again.png"
    "$bin/imagecheck" compare "$d/menu.png" "$d/help.png" 2 >/dev/null &&
        fail "the help looks like the menu"
    "$bin/imagecheck" compare "$d/menu.png" "$d/hidden.png" 2 >/dev/null &&
        fail "hiding the menu changed nothing"
    "$bin/imagecheck" compare "$d/help.png" "$d/hidden.png" 2 >/dev/null &&
        fail "the hidden menu looks like the help"
    "$bin/imagecheck" compare "$d/again.png" "$d/menu.png" 2 >/dev/null ||
        fail "the third press did not bring the menu back as it was"
    quit_with_escape
fi

stop_viewer
echo "== without the texture 'base': one box for all patches, and the frames go on"
d=$(new_dir)
rm "$d/models/textures"
mkdir "$d/models/textures"
ln -s "$source_dir/models/textures/specular.png" "$d/models/textures/specular.png"
ln -s "$source_dir/models/wave.nrb" "$d/wave.nrb"
ln -s "$source_dir/models/fold.nrb" "$d/fold.nrb"
start_viewer "$d" wave.nrb fold.nrb
wait_stderr_lines 1 && dismiss_box
if wait_window "CV3 NURBS Demo - fold.nrb"; then
    middle_is_grey || fail "something is drawn without geometry"
    press space
    press space
    capture_settled "$d/later.png" || fail "the frames stopped"
    [ "$(cat "$d/stderr.txt")" = "CV3 NURBS Demo: 2 patches could not be tessellated." ] ||
        fail "stderr was: $(cat "$d/stderr.txt")"
    quit_with_escape
fi

e2e_finish
