#!/usr/bin/env bash
# End-to-end tests of the keys beyond the menu and of --watch in the built viewer on a real X
# display (Xvfb), driven with xdotool: a control point dragged, Control+Z (the window as before
# the drag), Control+Y (as after it) and Control+Shift+Z; Control+S writes NAME-edited.nrb,
# which nrbtool accepts and which a new viewer draws as the edited patch; F12 writes a PNG
# equal to a capture of the window; with --watch a rewritten file is drawn anew, and a broken
# one keeps the patch and is told in one line on standard error.
# Usage: viewer_extras_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager), xdotool and xwininfo.
set -u

name=viewer_extras_e2e
source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

# A key with modifiers held: chord Control_L [Shift_L ...] KEY.
chord() {
    local key=${*: -1} modifiers=("${@:1:$#-1}") m
    xdotool windowfocus --sync "$wid" 2>/dev/null
    for m in "${modifiers[@]}"; do
        xdotool keydown "$m"
    done
    xdotool key "$key"
    for ((m = ${#modifiers[@]} - 1; m >= 0; m--)); do
        xdotool keyup "${modifiers[m]}"
    done
}

# The settled window against an earlier capture: `same A B` or `differs A B`.
same() {
    "$bin/imagecheck" compare "$1" "$2" 2 >/dev/null
}

# Waits (10 s at most) until the window no longer equals the capture $1, then captures it into
# $2 once the reload's notice at the bottom right has gone (after four seconds).
wait_change() {
    local i
    for i in $(seq 1 50); do
        "$bin/xcapture" "$wid" "$2" 2>/dev/null && ! same "$1" "$2" && break
        sleep 0.2
    done
    sleep 4.2
    capture_settled "$2"
}

# The main window shown with its menu hidden (Space twice: menu, help, hidden).
ready() {
    wait_window "$1" || return 1
    xdotool windowfocus --sync "$wid" 2>/dev/null
    press space
    press space
}

echo "== a point dragged, undone, redone and saved; the saved file drawn by a new viewer"
d=$(new_dir)
echo "$grid" >"$d/grid.nrb"
start_viewer "$d" grid.nrb
if ready "CV3 NURBS Demo - grid.nrb"; then
    control_click 320 240
    capture_settled "$dir/before.png"

    # The point at (2, 1, 1), inside the net's box, 12 pixels right and 8 up.
    grab_point 2 1 1
    drag_steps "$px" "$py" 12 -8
    xdotool mouseup 1
    xdotool keyup Shift_L
    capture_settled "$dir/after.png"
    same "$dir/after.png" "$dir/before.png" && fail "the drag changed nothing"

    chord Control_L z
    capture_settled "$dir/undone.png"
    same "$dir/undone.png" "$dir/before.png" || fail "Control+Z did not bring back the picture"
    chord Control_L y
    capture_settled "$dir/redone.png"
    same "$dir/redone.png" "$dir/after.png" || fail "Control+Y did not bring back the drag"
    chord Control_L z
    chord Control_L Shift_L z
    capture_settled "$dir/redone2.png"
    same "$dir/redone2.png" "$dir/after.png" || fail "Control+Shift+Z did not redo"

    expect_no_messages
    chord Control_L s
    wait_stderr_lines 1
    grep -qx "CV3 NURBS Demo: Saved grid-edited.nrb" "$d/stderr.txt" ||
        fail "no save line: $(cat "$d/stderr.txt")"
    [ "$(cat "$d/grid.nrb")" = "$grid" ] || fail "the source file changed"
    "$bin/nrbtool" check "$d/grid-edited.nrb" >/dev/null ||
        fail "nrbtool refuses grid-edited.nrb: $("$bin/nrbtool" check "$d/grid-edited.nrb" 2>&1)"
    quit_with_escape

    start_viewer "$d" grid-edited.nrb
    if ready "CV3 NURBS Demo - grid-edited.nrb"; then
        control_click 320 240
        capture_settled "$dir/reloaded.png"
        same "$dir/reloaded.png" "$dir/after.png" ||
            fail "the saved file does not draw the edited patch"
        expect_no_messages
        quit_with_escape
    fi
fi

stop_viewer
echo "== F12 writes the window as it shows into the pictures folder"
d=$(new_dir)
echo "$grid" >"$d/grid.nrb"
mkdir "$d/pictures"
viewer_env="XDG_PICTURES_DIR=$d/pictures" start_viewer "$d" grid.nrb
if wait_window "CV3 NURBS Demo - grid.nrb"; then
    # The menu stays: the picture holds what the window shows.
    press F12
    wait_stderr_lines 1
    shot=$(sed -n 's/^CV3 NURBS Demo: Screenshot saved as //p' "$d/stderr.txt")
    case "$shot" in
    "$d/pictures/nurbs-"[0-9]*-[0-9]*.png) ;;
    *) fail "no screenshot line: $(cat "$d/stderr.txt")" ;;
    esac
    if [ -f "$shot" ]; then
        # The notice under the statistics goes after two seconds.
        sleep 2.3
        capture_settled "$dir/window.png"
        same "$shot" "$dir/window.png" || fail "the screenshot differs from the window"
    else
        fail "no file at '$shot'"
    fi
    [ "$(ls "$d/pictures" | wc -l)" = 1 ] || fail "the pictures folder holds: $(ls "$d/pictures")"
    quit_with_escape
fi

stop_viewer
echo "== --watch: a rewritten file is drawn anew, a broken one keeps the patch and says so once"
d=$(new_dir)
echo "$flat" >"$d/flat.nrb"
start_viewer "$d" --watch flat.nrb
if ready "CV3 NURBS Demo - flat.nrb"; then
    capture_settled "$dir/first.png"
    # Saved as editors do: a new file renamed over the old one.
    echo "$grid" >"$d/flat.nrb.new" && mv "$d/flat.nrb.new" "$d/flat.nrb"
    wait_change "$dir/first.png" "$dir/second.png"
    same "$dir/second.png" "$dir/first.png" && fail "the rewritten file was not drawn"

    # Half a file, written in place, twice: the patch stays, one line says why.
    printf '2 2\n6\n0\n0\n' >"$d/flat.nrb"
    sleep 1
    printf '2 2\n6\n0\n0\n' >"$d/flat.nrb"
    wait_stderr_lines 1
    sleep 1
    capture_settled "$dir/broken.png"
    same "$dir/broken.png" "$dir/second.png" || fail "a broken file changed the picture"
    [ "$(grep -c "flat.nrb was not reloaded: line " "$d/stderr.txt")" = 1 ] ||
        fail "expected one refusal line: $(cat "$d/stderr.txt")"
    [ "$(wc -l <"$d/stderr.txt")" = 1 ] || fail "more on stderr: $(cat "$d/stderr.txt")"

    # The next valid save replaces the patch: the first picture again.
    echo "$flat" >"$d/flat.nrb"
    wait_change "$dir/broken.png" "$dir/third.png"
    same "$dir/third.png" "$dir/first.png" || fail "the valid save did not bring the flat patch"
    kill -0 "$pid" 2>/dev/null || fail "the viewer ended"
    quit_with_escape
fi

e2e_finish
