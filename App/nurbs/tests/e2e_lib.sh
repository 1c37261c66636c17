# The end-to-end scripts' shared steps, sourced by each: the built viewer started in a case
# directory of its own and driven on a real X display (an X server without a window manager,
# Xvfb in the test run) with xdotool, xwininfo and the helpers of tools/xtest.
# A script sets `name` and calls e2e_init BIN_DIR SOURCE_DIR first and e2e_finish last.
# Needs DISPLAY, xdotool, xwininfo; captures need xcapture and imagecheck from BIN_DIR.

# Sets bin, source_dir, nurbs, golden_dir, update, work (removed at exit) and the failure count.
e2e_init() {
    bin=$(cd "$1" && pwd)
    source_dir=$(cd "${2:-$(dirname "$0")/../../..}" && pwd)
    nurbs=$bin/nurbs
    golden_dir=$source_dir/App/nurbs/tests/golden
    update=${CORVEL_UPDATE_GOLDENS:-0}
    failures=0
    pid=
    export SDL_VIDEODRIVER=x11
    if [ -z "${DISPLAY:-}" ]; then
        echo "$name: DISPLAY is not set (run it under an X server such as Xvfb)"
        exit 1
    fi
    work=$(mktemp -d "/tmp/$name.XXXXXX")
    trap 'stop_viewer; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
}

e2e_finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "all passed"
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A bilinear 2 x 2 patch facing the camera, the smallest valid file.
flat='2 2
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
1 1 1 1'

# A 4 x 4 net of order 2 (each point moves only the grid cells next to it) facing the camera,
# folded along U so that a turn shows its profile: x*w y*w z*w w, U fastest (towards -x).
grid='2 2
6
0
0
1
2
3
3
6
0
0
1
2
3
3
4 4
3 0 0 1
2 0 1 1
1 0 0 1
0 0 1 1
3 1 0 1
2 1 1 1
1 1 0 1
0 1 1 1
3 2 0 1
2 2 1 1
1 2 0 1
0 2 1 1
3 3 0 1
2 3 1 1
1 3 0 1
0 3 1 1'

# Where the point (x, y, z) of the grid file shows: fitted into the unit sphere about its box's
# centre (1.5, 1.5, 0.5) with half-diagonal sqrt(4.75), 3 in front of the camera whose view
# window is 0.5 x 0.375 at 640 x 480 (+x shows left of the middle, +y above it). Prints "X Y".
screen_of() {
    awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN {
        s = 1 / sqrt(4.75)
        X = (x - 1.5) * s; Y = (y - 1.5) * s; Z = (z - 0.5) * s + 3
        printf "%d %d\n", (0.5 - 0.5 * X / (0.5 * Z)) * 640 + 0.5, (0.5 - 0.5 * Y / (0.375 * Z)) * 480 + 0.5
    }'
}

# The mouse moved in single-pixel steps from ($1, $2) by ($3, $4), one axis at a time.
drag_steps() {
    local x=$1 y=$2 dx=$3 dy=$4 i
    local sx=$(( dx > 0 ? 1 : -1 )) sy=$(( dy > 0 ? 1 : -1 ))
    for ((i = 0; i < ${dx#-}; i++)); do
        x=$((x + sx))
        xdotool mousemove --window "$wid" "$x" "$y"
    done
    for ((i = 0; i < ${dy#-}; i++)); do
        y=$((y + sy))
        xdotool mousemove --window "$wid" "$x" "$y"
    done
}

# Control + click at ($1, $2): selects the patch there, or none on the background.
control_click() {
    xdotool mousemove --window "$wid" "$1" "$2"
    xdotool keydown Control_L click 1 keyup Control_L
}

# Shift held and mouse button $4 (default 1, the left) pressed on the grid's point ($1, $2, $3),
# which sets px and py to where it shows; drag_steps from there, then let both go.
grab_point() {
    read -r px py < <(screen_of "$1" "$2" "$3")
    xdotool keydown Shift_L
    xdotool mousemove --window "$wid" "$px" "$py"
    xdotool mousedown "${4:-1}"
}

# A directory for one case, with the viewer's textures where it looks for them.
new_dir() {
    local d
    d=$(mktemp -d "$work/case.XXXXXX")
    mkdir -p "$d/models"
    ln -s "$source_dir/models/textures" "$d/models/textures"
    echo "$d"
}

# Starts the viewer in directory $1 with the remaining arguments, in a process group of its
# own (its timeout, the viewer and the processes that show its error boxes); sets pid and dir.
# Unless $with_dialog is 1 the viewer gets "-vms" and shows no device dialog; $viewer_env holds
# NAME=VALUE words for its environment. GTK's own blocks stay allocated at exit, so a process
# that shows the dialog runs without the leak check.
start_viewer() {
    dir=$1
    shift
    local options=(-vms) asan=${ASAN_OPTIONS:-}
    if [ "${with_dialog:-0}" = 1 ]; then
        options=()
        asan=${asan:+$asan:}detect_leaks=0
    fi
    (cd "$dir" && exec env ASAN_OPTIONS="$asan" ${viewer_env:-} setsid timeout -k 5 60 "$nurbs" \
        "${options[@]}" "$@" >"$dir/stdout.txt" 2>"$dir/stderr.txt") &
    pid=$!
}

# Starts the viewer with the device dialog and waits until the dialog has the focus; sets dlg.
start_with_dialog() {
    with_dialog=1 start_viewer "$@"
    local i
    for i in $(seq 1 100); do
        dlg=$(xdotool search --name '^Device Selection$' 2>/dev/null | head -n 1)
        [ -n "$dlg" ] && break
        sleep 0.1
    done
    if [ -z "$dlg" ]; then
        fail "no device dialog (stderr: $(cat "$dir/stderr.txt"))"
        return 1
    fi
    xdotool windowfocus --sync "$dlg" 2>/dev/null
}

# Keys for the dialog, through XTEST to the focused window as press does.
dialog_keys() {
    local key
    for key in "$@"; do
        xdotool keydown "$key" 2>/dev/null
        xdotool keyup "$key" 2>/dev/null
    done
}

# Ends what a failed case left running, error boxes included, so that it cannot disturb the
# next case.
stop_viewer() {
    [ -n "$pid" ] || return 0
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

# Waits for the shown main window whose title matches $1 exactly; sets wid.
wait_window() {
    local title=$1 i
    for i in $(seq 1 100); do
        wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
        [ -n "$wid" ] && return 0
        sleep 0.1
    done
    fail "no window titled '$title' (stderr: $(cat "$dir/stderr.txt"))"
    return 1
}

# Waits for the window to take the title $1.
wait_title() {
    local title=$1 i now
    for i in $(seq 1 100); do
        now=$(xdotool getwindowname "$wid" 2>/dev/null)
        [ "$now" = "$title" ] && return 0
        sleep 0.1
    done
    fail "title is '$now', expected '$title'"
    return 1
}

# Waits until standard error holds at least $1 lines.
wait_stderr_lines() {
    local i
    for i in $(seq 1 100); do
        [ "$(wc -l <"$dir/stderr.txt")" -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "expected $1 lines on stderr, got: $(cat "$dir/stderr.txt")"
    return 1
}

# Dismisses an error box, captioned with the window's title, with Return (boxes have no class
# hint, the main window has one).
dismiss_box() {
    local i box
    for i in $(seq 1 100); do
        box=$(xwininfo -root -tree 2>/dev/null | grep '"CV3 NURBS Demo[^"]*": ()' |
            awk '{print $1}' | head -n 1)
        if [ -n "$box" ]; then
            xdotool key --window "$box" Return 2>/dev/null
            return 0
        fi
        sleep 0.1
    done
    fail "no error box appeared"
    return 1
}

# Waits for the viewer to exit and checks its exit code against $1.
expect_exit() {
    local want=$1 i code
    for i in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            code=$?
            pid=
            [ "$code" = "$want" ] ||
                fail "exit code $code, expected $want (stderr: $(cat "$dir/stderr.txt"))"
            return 0
        fi
        sleep 0.1
    done
    fail "the viewer did not exit"
    return 1
}

# The case's viewer wrote nothing on standard error.
expect_no_messages() {
    [ -s "$dir/stderr.txt" ] && fail "unexpected messages: $(cat "$dir/stderr.txt")"
    return 0
}

# Escape ends the viewer with 0.
quit_with_escape() {
    press Escape
    expect_exit 0
}

# Keys go through XTEST to the focused window (a second window steals the focus from the
# first on a server without a window manager). Not with `key --window`: when the key closes the
# window, xdotool fails before it sends the release, and the key stays down in the server, so
# the next program sees it held as soon as it gets the focus.
press() {
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool keydown "$1" 2>/dev/null
    xdotool keyup "$1" 2>/dev/null
}

# Captures the window into $1 once two captures in a row agree (the frames have settled).
capture_settled() {
    local out=$1 i
    "$bin/xcapture" "$wid" "$out.previous.png" 2>/dev/null
    for i in $(seq 1 30); do
        sleep 0.15
        "$bin/xcapture" "$wid" "$out" 2>/dev/null || continue
        if "$bin/imagecheck" compare "$out" "$out.previous.png" 0 >/dev/null; then
            return 0
        fi
        cp "$out" "$out.previous.png"
    done
    fail "the window did not settle for $out"
    return 1
}

# The settled window against the golden picture $1 in golden_dir, within tolerance $2
# (default 2); written anew instead with CORVEL_UPDATE_GOLDENS=1 (scripts/update-goldens.sh).
expect_golden() {
    local picture=$1 tolerance=${2:-2} capture="$dir/$1"
    capture_settled "$capture" || return 1
    if [ "$update" = 1 ]; then
        cp "$capture" "$golden_dir/$picture"
        echo "$name: wrote $golden_dir/$picture"
        return 0
    fi
    "$bin/imagecheck" compare "$capture" "$golden_dir/$picture" "$tolerance" \
        --diff "$dir/diff-$picture" ||
        fail "the window differs from $golden_dir/$picture (capture kept in $capture)"
}
