#!/usr/bin/env bash
# End-to-end tests of the built viewer on a real X display (Xvfb): the window and its caption,
# files from the command line, "nurbs.ini" and a real drag-and-drop, the error boxes with their
# reasons, hostile inputs (a FIFO, a directory, a start-up list of a thousand missing files, a
# name that is not UTF-8), a missing texture, and the ways out (Escape, window close); and the
# "Device Selection" dialog that "-vms" skips: OK, EXIT, Escape, the full-screen mode (against a
# golden picture), a German locale, and SIGTERM while it shows.
# Usage: viewer_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager), xdotool and xwininfo. With
# CORVEL_UPDATE_GOLDENS=1 the golden case writes its picture instead of comparing with it.
set -u

name=viewer_e2e
source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

# Whether the server shows the dialog, a mapped main window or an error box right now.
shows_dialog() { xwininfo -root -tree 2>/dev/null | grep -q '"Device Selection": ('; }
shows_main_window() { [ -n "$(xdotool search --onlyvisible --name '^CV3 NURBS Demo' 2>/dev/null)" ]; }
shows_box() { xwininfo -root -tree 2>/dev/null | grep -q '"CV3 NURBS Demo": ()'; }

# Waits for the viewer to exit with $1 while it never maps its main window nor shows a box.
expect_exit_unseen() {
    local want=$1 i code seen=""
    for i in $(seq 1 200); do
        shows_main_window && seen="the main window"
        shows_box && seen="an error box"
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            code=$?
            [ "$code" = "$want" ] || fail "exit code $code, expected $want"
            [ -n "$seen" ] && fail "$seen appeared"
            return 0
        fi
        sleep 0.05
    done
    fail "the viewer did not exit"
    return 1
}

# The viewer's own lines on stderr ("title: text"); GTK's warnings are not the viewer's.
expect_no_viewer_messages() {
    grep -q '^CV3 NURBS Demo:' "$dir/stderr.txt" &&
        fail "unexpected messages: $(cat "$dir/stderr.txt")"
    return 0
}

# Waits until the window is $1 x $2 pixels and shows the viewer's grey (64, 64, 64) over its
# right half below the statistics' lines and above the bottom read-out (the menu and the logo
# take the left side).
expect_grey() {
    local i out
    for i in $(seq 1 50); do
        if "$bin/xcapture" "$wid" "$dir/capture.png" 2>/dev/null; then
            out=$("$bin/imagecheck" colour "$dir/capture.png" 64 64 64 2 \
                --region $(($1 / 2)) 140 $(($1 / 2)) $(($2 - 180)))
            if [ $? = 0 ] && echo "$out" | grep -q "is $1 x $2\$"; then
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "the window is not grey at $1 x $2: $out"
    return 1
}

echo "== a window titled 'CV3 NURBS Demo', grey behind the menu, that follows a resize and that Escape closes"
d=$(new_dir)
start_viewer "$d"
if wait_window "CV3 NURBS Demo"; then
    expect_grey 640 480
    xdotool windowsize "$wid" 800 600
    expect_grey 800 600
    quit_with_escape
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
    expect_no_messages
    quit_with_escape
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
    quit_with_escape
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
    quit_with_escape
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
    quit_with_escape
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
    expect_no_messages
    quit_with_escape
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
echo "== '-vms' is taken as an option, not as a file, and no device dialog shows"
d=$(new_dir)
start_viewer "$d"
if wait_window "CV3 NURBS Demo"; then
    sleep 0.3
    shows_dialog && fail "a device dialog showed with -vms"
    expect_no_messages
    quit_with_escape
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
    expect_no_messages
    quit_with_escape
fi

stop_viewer
stop_viewer
echo "== the device dialog: Return is OK, the 640 x 480 window shows, and Escape quits it"
d=$(new_dir)
echo "$flat" >"$d/flat.nrb"
if start_with_dialog "$d" flat.nrb; then
    dialog_keys Return
    if wait_window "CV3 NURBS Demo - flat.nrb"; then
        shows_dialog && fail "the dialog is still there beside the main window"
        size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        [ "$size" = 640x480 ] || fail "the window is $size"
        expect_no_viewer_messages
        quit_with_escape
    fi
fi

# Each way to leave the dialog ends the viewer with 0 before its window ever shows.
for keys in "Escape" "Tab Tab Tab space"; do
    stop_viewer
    echo "== the device dialog left with '$keys': exit 0, no window, no box, no message"
    d=$(new_dir)
    if start_with_dialog "$d"; then
        # Word splitting gives one key per word.
        # shellcheck disable=SC2086
        dialog_keys $keys
        expect_exit_unseen 0
        expect_no_viewer_messages
    fi
done

stop_viewer
echo "== SIGTERM while the device dialog shows: exit 0, no window"
d=$(new_dir)
if start_with_dialog "$d"; then
    viewer=$(pgrep -P "$pid" -x nurbs)
    if [ -n "$viewer" ]; then
        kill -TERM "$viewer"
        expect_exit_unseen 0
        expect_no_viewer_messages
    else
        fail "no viewer process under $pid"
    fi
fi

# Where no dialog can show, one line says so and the viewer starts as with -vms.
for environment in "GDK_BACKEND=wayland" "SDL_VIDEODRIVER=offscreen"; do
    stop_viewer
    echo "== no dialog with $environment: one line on stderr, then the viewer runs"
    d=$(new_dir)
    viewer_env=$environment with_dialog=1 start_viewer "$d"
    if wait_stderr_lines 1; then
        sleep 0.5
        grep -qx 'CV3 NURBS Demo: no dialog available (.*), starting with the current device' \
            "$d/stderr.txt" && [ "$(wc -l <"$d/stderr.txt")" = 1 ] ||
            fail "stderr was: $(cat "$d/stderr.txt")"
        shows_dialog && fail "a device dialog showed"
        if [ "$environment" = GDK_BACKEND=wayland ]; then
            wait_window "CV3 NURBS Demo"
        fi
        viewer=$(pgrep -P "$pid" -x nurbs)
        [ -n "$viewer" ] && kill -TERM "$viewer"
        expect_exit 0
    fi
done

stop_viewer
echo "== the full-screen mode: a borderless 1024 x 768 window at (0, 0) drawing the golden picture"
d=$(new_dir)
# A sphere: a camera that kept the window's shape instead of the mode's would draw it oval.
cp "$source_dir/models/sphere.nrb" "$d/sphere.nrb"
golden=$source_dir/App/nurbs/tests/golden/fullscreen_sphere.png
# Without a window manager nobody has made the atom SDL marks a borderless window with; one is
# made here as a window manager would, so that the border shows in the window's properties.
xprop -root -format _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS 0 && xprop -root -remove _MOTIF_WM_HINTS
if start_with_dialog "$d" sphere.nrb; then
    dialog_keys Tab Down Return
    if wait_window "CV3 NURBS Demo - sphere.nrb"; then
        geometry=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
            /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
        [ "$geometry" = "1024x768+0+0" ] || fail "the full-screen window is $geometry"
        hints=$(xprop -id "$wid" _MOTIF_WM_HINTS)
        # Flags 2 say that the third word holds the decorations: none.
        [ "$hints" = "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0" ] ||
            fail "the full-screen window is not borderless: $hints"
        # The first frames may still be on their way.
        sleep 0.5
        if [ "${CORVEL_UPDATE_GOLDENS:-0}" = 1 ]; then
            "$bin/xcapture" "$wid" "$golden" || fail "cannot capture the golden picture"
            echo "wrote $golden"
        else
            matched=0
            for i in $(seq 1 20); do
                if "$bin/xcapture" "$wid" "$dir/capture.png" 2>/dev/null &&
                    out=$("$bin/imagecheck" compare "$dir/capture.png" "$golden" 8 \
                        --diff "$dir/diff.png"); then
                    matched=1
                    break
                fi
                sleep 0.2
            done
            [ "$matched" = 1 ] || fail "the full-screen picture differs from $golden: $out"
        fi
        expect_no_viewer_messages
        quit_with_escape
    fi
fi

stop_viewer
echo "== under a German locale a surface with weights 0.5 loads (the dialog keeps the C numbers)"
d=$(new_dir)
half='2 2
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
0 0 0 0.5
1 0 0 0.5
0 1 0 0.5
1 1 1 0.5'
echo "$half" >"$d/half.nrb"
if ! command -v localedef >/dev/null; then
    echo "skipped: localedef is not installed (package locales)"
elif ! localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" 2>"$d/localedef.txt" &&
    [ ! -d "$work/de_DE.UTF-8" ]; then
    echo "skipped: localedef cannot make de_DE.UTF-8: $(cat "$d/localedef.txt")"
else
    if viewer_env="LOCPATH=$work LC_ALL=de_DE.UTF-8" start_with_dialog "$d" half.nrb; then
        dialog_keys Return
        if wait_window "CV3 NURBS Demo - half.nrb"; then
            sleep 0.3
            shows_box && fail "an error box showed"
            expect_no_viewer_messages
            quit_with_escape
        fi
    fi
fi

stop_viewer
echo "== without a display the viewer says so and exits non-zero"
d=$(new_dir)
(cd "$d" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -k 5 20 "$nurbs" \
    2>"$d/stderr.txt")
code=$?
[ "$code" != 0 ] || fail "exit code 0 without a display"
grep -q "no display" "$d/stderr.txt" || fail "no message about the display: $(cat "$d/stderr.txt")"

e2e_finish
