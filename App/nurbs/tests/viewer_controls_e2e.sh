#!/usr/bin/env bash
# End-to-end tests of the controls in the built viewer on a real X display (Xvfb), driven with
# xdotool: Ctrl+click selects a patch (its statistics and net), a Shift+left drag of a corner
# control point (captured while held: the red point, its read-out, and pixels changed only
# around the point's support; after the release the read-out goes and the change stays), a
# Shift+right drag 10 pixels up (the weight read-out 1.100), a 90-pixel left drag that turns
# the model a quarter, and a selected patch whose list a dropped ".txt" empties (the box
# dismissed: the totals at 0, the bare title, no crash). Captures are compared with golden
# pictures; with CORVEL_UPDATE_GOLDENS=1 they are written as the new goldens instead
# (scripts/update-goldens.sh). Drags go in straight lines of single steps, so that the result
# does not depend on how the server splits the motion.
# Usage: viewer_controls_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager), xdotool, xwininfo and ImageMagick.
set -u

name=viewer_controls_e2e
source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

# Copies of two captures with the same rectangles ("X0,Y0 X1,Y1" each) painted black; they
# must then agree.
same_outside() {
    local a=$1 b=$2
    shift 2
    local draw=() r
    for r in "$@"; do
        draw+=(-draw "rectangle $r")
    done
    convert "$a" -fill black "${draw[@]}" "$a.masked.png" &&
        convert "$b" -fill black "${draw[@]}" "$b.masked.png" &&
        "$bin/imagecheck" compare "$a.masked.png" "$b.masked.png" 2 >/dev/null
}

echo "== Ctrl+click, a corner point dragged and a weight raised, a quarter turn"
d=$(new_dir)
echo "$grid" >"$d/grid.nrb"
start_viewer "$d" grid.nrb
if wait_window "CV3 NURBS Demo - grid.nrb"; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
    # Space twice hides the menu (menu, help, hidden): the captures show the scene alone.
    press space
    press space
    capture_settled "$dir/unselected.png"

    control_click 320 240
    expect_golden controls_selected.png
    "$bin/imagecheck" compare "$dir/controls_selected.png" "$dir/unselected.png" 2 >/dev/null &&
        fail "Ctrl+click showed no statistics and no net"

    # The first corner point (at 3, 0, 0) picked with Shift and dragged 30 right and 20 up.
    grab_point 3 0 0
    drag_steps "$px" "$py" 30 -20
    expect_golden controls_point_held.png
    # Only the net's cell at the point (up to the point of row 1, column 1) and one grid cell around it
    # (the shading of the vertices on its edge), the point's new place and the read-out at the
    # bottom may change.
    read -r nx ny < <(screen_of 2 1 1)
    left=$(( (px < nx ? px : nx) - 22 )) right=$(( (px + 30 > nx ? px + 30 : nx) + 22 ))
    top=$(( (py - 20 < ny ? py - 20 : ny) - 22 )) bottom=$(( (py > ny ? py : ny) + 22 ))
    same_outside "$dir/controls_selected.png" "$dir/controls_point_held.png" \
        "$left,$top $right,$bottom" "0,440 639,479" ||
        fail "the drag changed pixels away from the point's support (box $left,$top $right,$bottom)"
    xdotool mouseup 1
    xdotool keyup Shift_L
    expect_golden controls_point_released.png
    "$bin/imagecheck" compare "$dir/controls_point_released.png" \
        "$dir/controls_selected.png" 2 >/dev/null && fail "the moved point went back"

    # The last corner (at 0, 3, 1): Shift+right, 10 single pixels up.
    grab_point 0 3 1 3
    drag_steps "$px" "$py" 0 -10
    expect_golden controls_weight_held.png
    xdotool mouseup 3
    xdotool keyup Shift_L

    # Nothing selected (a Ctrl+click on the background), then 90 pixels to the right.
    control_click 5 5
    xdotool mousemove --window "$wid" 200 240
    xdotool mousedown 1
    drag_steps 200 240 90 0
    xdotool mouseup 1
    expect_golden controls_quarter_turn.png
    expect_no_messages
    quit_with_escape
fi

stop_viewer
echo "== a selected patch whose list a dropped '.txt' empties: totals at 0, the bare title"
d=$(new_dir)
echo "$grid" >"$d/grid.nrb"
echo "not a patch" >"$d/notes.txt"
start_viewer "$d" grid.nrb
if wait_window "CV3 NURBS Demo - grid.nrb"; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
    press space
    press space
    control_click 320 240
    capture_settled "$dir/selected.png"
    (cd "$d" && "$bin/xdnd" "$wid" notes.txt) || fail "the drop was refused"
    dismiss_box
    wait_title "CV3 NURBS Demo"
    # The frames go on over the empty list; Shift+click, R and T find nothing to act on.
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool keydown Shift_L click 1 keyup Shift_L
    press r
    press t
    expect_golden controls_emptied.png
    kill -0 "$pid" 2>/dev/null || fail "the viewer ended"
    grep -q "notes.txt is not an NRB file." "$d/stderr.txt" ||
        fail "no message for the dropped file: $(cat "$d/stderr.txt")"
    quit_with_escape
fi

e2e_finish
