#!/usr/bin/env bash
# End-to-end tests of the built viewer on a real X display (Xvfb): the window and its caption,
# files from the command line, "nurbs.ini" and a real drag-and-drop, the error boxes with their
# reasons, hostile inputs (a FIFO, a directory, a start-up list of a thousand missing files, a
# name that is not UTF-8), a missing texture, and the ways out (Escape, window close).
# Usage: viewer_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager), xdotool and xwininfo.
set -u

bin=$(cd "$1" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/../../..}" && pwd)
nurbs=$bin/nurbs
failures=0
export SDL_VIDEODRIVER=x11
if [ -z "${DISPLAY:-}" ]; then
    echo "viewer_e2e: DISPLAY is not set (run it under an X server such as Xvfb)"
    exit 1
fi

work=$(mktemp -d /tmp/viewer-e2e.XXXXXX)
trap 'stop_viewer; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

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

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Starts the viewer in directory $1 with the remaining arguments, in a process group of its
# own (its timeout, the viewer and the processes that show its error boxes); sets pid and dir.
start_viewer() {
    dir=$1
    shift
    (cd "$dir" && exec setsid timeout -k 5 60 "$nurbs" "$@" >"$dir/stdout.txt" \
        2>"$dir/stderr.txt") &
    pid=$!
}

# Ends what a failed case left running, error boxes included, so that it cannot disturb the
# next case.
stop_viewer() {
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Waits for the shown main window whose title is exactly $1; sets wid.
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

# Dismisses the error box captioned "CV3 NURBS Demo" (boxes have no class hint, the main window
# has one) with Return.
dismiss_box() {
    local i box
    for i in $(seq 1 100); do
        box=$(xwininfo -root -tree | grep '"CV3 NURBS Demo": ()' | awk '{print $1}' | head -n 1)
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
            [ "$code" = "$want" ] || fail "exit code $code, expected $want"
            return 0
        fi
        sleep 0.1
    done
    fail "the viewer did not exit"
    kill -9 "$pid" 2>/dev/null
    return 1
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

# A directory for one case, with the viewer's textures where it looks for them.
new_dir() {
    local d
    d=$(mktemp -d "$work/case.XXXXXX")
    mkdir -p "$d/models"
    ln -s "$source_dir/models/textures" "$d/models/textures"
    echo "$d"
}

# Waits until the window shows the viewer's grey (64, 64, 64) everywhere at $1 x $2 pixels.
expect_grey() {
    local i out
    for i in $(seq 1 50); do
        if "$bin/xcapture" "$wid" "$dir/capture.png" 2>/dev/null; then
            out=$("$bin/imagecheck" colour "$dir/capture.png" 64 64 64 2)
            if [ $? = 0 ] && echo "$out" | grep -q "is $1 x $2\$"; then
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "the window is not grey at $1 x $2: $out"
    return 1
}

echo "== a grey window titled 'CV3 NURBS Demo' that follows a resize and that Escape closes"
d=$(new_dir)
start_viewer "$d"
if wait_window "CV3 NURBS Demo"; then
    expect_grey 640 480
    xdotool windowsize "$wid" 800 600
    expect_grey 800 600
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a file from the command line shows in the caption; a window close quits with code 0"
d=$(new_dir)
echo "$flat" >"$d/flat.nrb"
start_viewer "$d" flat.nrb
if wait_window "CV3 NURBS Demo - flat.nrb"; then
    "$bin/xclose" "$wid" || fail "xclose failed"
    expect_exit 0
fi

stop_viewer
echo "== the files of nurbs.ini load together; the last listed is in the caption"
d=$(new_dir)
echo "$flat" >"$d/one.nrb"
echo "$flat" >"$d/two.nrb"
printf '# models\none.nrb\r\ntwo.nrb\n' >"$d/nurbs.ini"
start_viewer "$d"
if wait_window "CV3 NURBS Demo - two.nrb"; then
    [ -s "$d/stderr.txt" ] && fail "unexpected messages: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a bad file is reported in two boxes that can be dismissed, and on stderr"
d=$(new_dir)
echo "0 0" >"$d/bad.nrb"
start_viewer "$d" bad.nrb
wait_stderr_lines 1 && dismiss_box
wait_stderr_lines 2 && dismiss_box
if wait_window "CV3 NURBS Demo"; then
    expected='CV3 NURBS Demo: File bad.nrb does not contain a surface. line 1: orders 0 0 are not both between 2 and 5
CV3 NURBS Demo: The file bad.nrb could not be loaded.'
    [ "$(cat "$d/stderr.txt")" = "$expected" ] || fail "stderr was: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a FIFO argument and a directory in nurbs.ini are refused at once, each saying why"
d=$(new_dir)
mkfifo "$d/pipe.nrb"
mkdir "$d/folder.nrb"
echo 'folder.nrb' >"$d/nurbs.ini"
start_viewer "$d" pipe.nrb
for n in 1 2 3 4; do
    wait_stderr_lines "$n" && dismiss_box
done
if wait_window "CV3 NURBS Demo"; then
    expected='CV3 NURBS Demo: Cannot open folder.nrb. is a directory
CV3 NURBS Demo: The file folder.nrb could not be loaded.
CV3 NURBS Demo: Cannot open pipe.nrb. not a regular file
CV3 NURBS Demo: The file pipe.nrb could not be loaded.'
    [ "$(cat "$d/stderr.txt")" = "$expected" ] || fail "stderr was: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a nurbs.ini of 1000 missing files: a few boxes and a count, then the window"
d=$(new_dir)
for i in $(seq 1 1000); do echo "missing-$i.nrb"; done >"$d/nurbs.ini"
start_viewer "$d"
# Three entries in two boxes each, then the box that counts the other 997.
for n in 1 2 3 4 5 6; do
    wait_stderr_lines "$n" && dismiss_box
done
wait_stderr_lines 2001 && dismiss_box
if wait_window "CV3 NURBS Demo"; then
    [ "$(grep -c 'could not be loaded\.' "$d/stderr.txt")" = 1001 ] ||
        fail "stderr does not name every failure: $(tail -n 3 "$d/stderr.txt")"
    grep -q 'The file missing-1000.nrb could not be loaded.' "$d/stderr.txt" ||
        fail "the last entry is not on stderr"
    grep -q '997 more entries of nurbs.ini could not be loaded.' "$d/stderr.txt" ||
        fail "no count of the entries not shown"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a name that is not UTF-8 shows its bad byte as a replacement character in the caption"
d=$(new_dir)
name=$(printf 'odd\377.nrb')
echo "$flat" >"$d/$name"
start_viewer "$d" "$name"
if wait_window "CV3 NURBS Demo - odd.*"; then
    title=$(xprop -id "$wid" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    [ "$title" = "CV3 NURBS Demo - odd$(printf '\357\277\275').nrb" ] ||
        fail "the UTF-8 caption is '$title'"
    [ -s "$d/stderr.txt" ] && fail "unexpected messages: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== without the texture 'specular' the viewer says so and ends"
d=$(new_dir)
rm "$d/models/textures"
start_viewer "$d"
wait_stderr_lines 1 && dismiss_box
expect_exit 0
[ "$(cat "$d/stderr.txt")" = "CV3 NURBS Demo: Cannot create clump." ] ||
    fail "stderr was: $(cat "$d/stderr.txt")"

stop_viewer
echo "== '-vms' is taken as an option, not as a file"
d=$(new_dir)
start_viewer "$d" -vms
if wait_window "CV3 NURBS Demo"; then
    sleep 0.3
    [ -s "$d/stderr.txt" ] && fail "unexpected messages: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== a real drop of two files loads both; the first of the drop list is loaded last"
d=$(new_dir)
echo "$flat" >"$d/first.nrb"
echo "$flat" >"$d/second file.nrb"
start_viewer "$d"
if wait_window "CV3 NURBS Demo"; then
    (cd "$d" && "$bin/xdnd" "$wid" first.nrb "second file.nrb") || fail "the drop was refused"
    wait_title "CV3 NURBS Demo - $d/first.nrb"
    [ -s "$d/stderr.txt" ] && fail "unexpected messages: $(cat "$d/stderr.txt")"
    press Escape
    expect_exit 0
fi

stop_viewer
echo "== without a display the viewer says so and exits non-zero"
d=$(new_dir)
(cd "$d" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -k 5 20 "$nurbs" \
    2>"$d/stderr.txt")
code=$?
[ "$code" != 0 ] || fail "exit code 0 without a display"
grep -q "no display" "$d/stderr.txt" || fail "no message about the display: $(cat "$d/stderr.txt")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
