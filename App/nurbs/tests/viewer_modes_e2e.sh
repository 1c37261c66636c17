#!/usr/bin/env bash
# End-to-end test of the viewer's full-screen modes on an X server that really switches modes:
# Xorg with the dummy video driver (xorg-dummy.conf), started here on a free display. Every
# full-screen entry of the device dialog is chosen in turn: the entries follow the driver's
# order (the desktop, then by width, then height), the screen switches to the chosen mode while
# the viewer runs with its window covering it, and Escape ends the viewer and gives the screen
# its mode back. Where Xorg cannot start (not root, not installed) the test is skipped.
# Usage: viewer_modes_e2e.sh BIN_DIR SOURCE_DIR
# Exit status: 0 passed, 1 failed, 77 skipped.
set -u

# The shared steps, without e2e_init: this script brings its own X server.
name=viewer_modes_e2e
source "$(dirname "$0")/e2e_lib.sh"
bin=$(cd "$1" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/../../..}" && pwd)
nurbs=$bin/nurbs
config=$source_dir/App/nurbs/tests/xorg-dummy.conf
failures=0
export SDL_VIDEODRIVER=x11

skip() {
    echo "skipped: $*"
    exit 77
}

command -v Xorg >/dev/null || skip "Xorg is not installed (xserver-xorg-core)"
ls /usr/lib/xorg/modules/drivers/dummy_drv.so >/dev/null 2>&1 ||
    skip "the dummy video driver is not installed (xserver-xorg-video-dummy)"
[ "$(id -u)" = 0 ] || skip "Xorg with a configuration file of our own needs root"

work=$(mktemp -d /tmp/viewer-modes.XXXXXX)
xorg=
pid=
trap '[ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null; [ -n "$xorg" ] && kill "$xorg" 2>/dev/null;
      [ -n "$xorg" ] && wait "$xorg" 2>/dev/null; rm -rf "$work"' EXIT

# The first display number with neither a lock file nor a socket.
display=
for n in $(seq 50 99); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || skip "no free display number between :50 and :99"

Xorg "$display" -config "$config" -logfile "$work/xorg.log" -noreset -nolisten tcp \
    >"$work/xorg.out" 2>&1 &
xorg=$!
export DISPLAY=$display
for _ in $(seq 1 100); do
    xrandr >/dev/null 2>&1 && break
    kill -0 "$xorg" 2>/dev/null || break
    sleep 0.1
done
if ! xrandr >/dev/null 2>&1; then
    skip "Xorg did not start on $display: $(grep -h '(EE)' "$work/xorg.log" "$work/xorg.out" 2>/dev/null |
        head -n 3 | tr '\n' ' ')"
fi
echo "Xorg with the dummy driver on $display"

# The screen's current mode, as WIDTHxHEIGHT.
current_mode() {
    xrandr | awk '$1 ~ /^[0-9]+x[0-9]+$/ && /\*/ {print $1; exit}'
}

desktop=$(current_mode)
# The full-screen entries as the dialog must list them: every size once, by width, then height.
mapfile -t modes < <(xrandr | awk '/ connected/ {on = 1; next} /^[^ ]/ {on = 0}
    on && $1 ~ /^[0-9]+x[0-9]+$/ {print $1}' | sort -u | sort -t x -k1,1n -k2,2n)
echo "desktop $desktop; full-screen entries: ${modes[*]}"
[ "${#modes[@]}" -ge 2 ] || fail "the dummy screen offers too few modes: ${modes[*]}"
printf '%s\n' "${modes[@]}" | grep -qx 800x600 || fail "the dummy screen offers no 800x600"

# Waits for the screen to be in mode $1.
wait_mode() {
    local i now
    for i in $(seq 1 100); do
        now=$(current_mode)
        [ "$now" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the screen is in $now, expected $1"
    return 1
}

# Entry 0 is the desktop in a window; entry k is the k-th full-screen mode.
for k in $(seq 1 "${#modes[@]}"); do
    mode=${modes[$((k - 1))]}
    echo "== dialog entry $k: '${mode/x/ x } x 32 (Fullscreen)' switches the screen, Escape restores it"
    if start_with_dialog "$(new_dir)"; then
        downs=()
        for _ in $(seq 1 "$k"); do downs+=(Down); done
        dialog_keys Tab "${downs[@]}" Return
        wid=
        for _ in $(seq 1 100); do
            wid=$(xdotool search --onlyvisible --name '^CV3 NURBS Demo$' 2>/dev/null | head -n 1)
            [ -n "$wid" ] && break
            sleep 0.1
        done
        if [ -n "$wid" ]; then
            wait_mode "$mode"
            geometry=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4}
                /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
                END {print w "x" h "+" x "+" y}')
            [ "$geometry" = "$mode+0+0" ] || fail "the window is $geometry in mode $mode"
            xdotool windowfocus --sync "$wid" 2>/dev/null
            dialog_keys Escape
            expect_exit 0
            wait_mode "$desktop"
        else
            fail "no main window (stderr: $(cat "$dir/stderr.txt"))"
        fi
        grep -q '^CV3 NURBS Demo:' "$dir/stderr.txt" &&
            fail "unexpected messages: $(cat "$dir/stderr.txt")"
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
done

e2e_finish
