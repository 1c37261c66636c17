#!/usr/bin/env bash
# End-to-end tests of the viewer's command line, the built program run from outside: snapshots
# of the samples against the golden window captures (on the X display with a hidden window, and
# with no display at all on SDL's offscreen driver), a snapshot of "nurbs.ini" and of named files
# beside one, --size, a file after "--", a bad file (exit 1, the loader's message, no box, no
# picture, an older picture kept), outputs that cannot be written (non-zero, no file, no
# temporary left), and --help, --version and refused options without a display.
# Usage: viewer_cli_e2e.sh BIN_DIR SOURCE_DIR
# Needs DISPLAY (an X server without a window manager) for the cases on X, xwininfo and file.
set -u

name=viewer_cli_e2e
source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

shows_box() { xwininfo -root -tree 2>/dev/null | grep -q '"CV3 NURBS Demo[^"]*": ()'; }

# Runs the viewer in directory $1 with the remaining arguments, to the end, under $run_env
# (NAME=VALUE words, "-u NAME" to remove one); sets code, out and err. No case may need a
# person: a run that does not end by itself is killed and fails.
run_viewer() {
    dir=$1
    shift
    (cd "$dir" && exec env ${run_env:-} setsid timeout -k 5 30 "$nurbs" "$@" \
        >"$dir/stdout.txt" 2>"$dir/stderr.txt")
    code=$?
    out=$(cat "$dir/stdout.txt")
    err=$(cat "$dir/stderr.txt")
    [ "$code" = 124 ] || [ "$code" = 137 ] && fail "the viewer did not end by itself ($*)"
    return 0
}

# The snapshot $1 (in $dir) against the golden picture $2, within the capture tolerance.
expect_snapshot_golden() {
    "$bin/imagecheck" compare "$dir/$1" "$golden_dir/$2" 2 --diff "$dir/diff-$2" ||
        fail "$1 differs from $golden_dir/$2"
}

# A successful snapshot run: exit 0, the path on standard output, nothing on standard error.
expect_written() {
    [ "$code" = 0 ] || fail "exit code $code, expected 0 (stderr: $err)"
    [ "$out" = "$1" ] || fail "standard output is '$out', expected '$1'"
    [ -z "$err" ] || fail "unexpected messages: $err"
}

# Nothing of the picture $1 (nor a temporary file beside it) is in directory $2.
expect_no_picture() {
    local left
    left=$(ls -A "$2" 2>/dev/null | grep -F "$(basename "$1")")
    [ -z "$left" ] || fail "left behind in $2: $left"
}

vase_dir() {
    local d q
    d=$(new_dir)
    for q in 1 2 3 4; do ln -s "$source_dir/models/vase_$q.nrb" "$d/vase_$q.nrb"; done
    ln -s "$source_dir/models/ring" "$d/ring"
    ln -s "$source_dir/models/wave.nrb" "$d/wave.nrb"
    echo "$d"
}

# How each display case reaches its driver: the X server with a hidden window, SDL's offscreen
# driver asked for by name, and no display at all (the viewer picks the offscreen driver).
displays=(
    "x11|SDL_VIDEODRIVER=x11"
    "offscreen|-u DISPLAY SDL_VIDEODRIVER=offscreen"
    "none|-u DISPLAY -u SDL_VIDEODRIVER"
)
for entry in "${displays[@]}"; do
    kind=${entry%%|*}
    run_env=${entry#*|}
    echo "== ($kind) the vase and the ring equal their golden window captures"
    d=$(vase_dir)
    run_viewer "$d" --snapshot vase.png vase_1.nrb vase_2.nrb vase_3.nrb vase_4.nrb
    expect_written vase.png && expect_snapshot_golden vase.png vase.png
    run_viewer "$d" --snapshot "$d/ring.png" $(cd "$d" && echo ring/*.nrb)
    expect_written "$d/ring.png" && expect_snapshot_golden ring.png ring.png

    echo "== ($kind) a bad file: exit 1, the loader's message, no box, no picture"
    printf 'not a patch\n' >"$d/bad.nrb"
    run_viewer "$d" --snapshot bad.png bad.nrb
    [ "$code" = 1 ] || fail "exit code $code for a bad file, expected 1"
    grep -q 'File bad.nrb does not contain a surface.' "$d/stderr.txt" ||
        fail "no loader message on standard error: $err"
    [ -z "$out" ] || fail "a path printed for a failed snapshot: $out"
    expect_no_picture bad.png "$d"
done
run_env="SDL_VIDEODRIVER=x11"

echo "== the bad file on X shows no box even while the viewer runs"
d=$(vase_dir)
dir=$d
printf 'not a patch\n' >"$d/bad.nrb"
(cd "$d" && exec env SDL_VIDEODRIVER=x11 setsid timeout -k 5 30 "$nurbs" --snapshot bad.png \
    bad.nrb >/dev/null 2>&1) &
pid=$!
for _ in $(seq 1 40); do
    shows_box && fail "an error box appeared" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
expect_exit 1

echo "== a failed snapshot keeps the picture that was there; a good one replaces it"
d=$(vase_dir)
printf 'not a patch\n' >"$d/bad.nrb"
printf 'older' >"$d/kept.png"
run_viewer "$d" --snapshot kept.png bad.nrb
[ "$code" = 1 ] || fail "exit code $code, expected 1"
[ "$(cat "$d/kept.png")" = older ] || fail "the older picture was touched"
run_viewer "$d" --snapshot kept.png vase_1.nrb vase_2.nrb vase_3.nrb vase_4.nrb
expect_written kept.png && expect_snapshot_golden kept.png vase.png
[ "$(ls -A "$d" | grep -c '^kept.png')" = 1 ] || fail "temporary files left: $(ls -A "$d")"

echo "== nurbs.ini alone when no file is named; named files alone beside it"
d=$(vase_dir)
printf '# the vase\nvase_1.nrb\nvase_2.nrb\nvase_3.nrb\nvase_4.nrb\n' >"$d/nurbs.ini"
run_viewer "$d" --snapshot ini.png
expect_written ini.png && expect_snapshot_golden ini.png vase.png
e=$(vase_dir)
run_viewer "$e" --snapshot wave.png wave.nrb
expect_written wave.png
run_viewer "$d" --snapshot wave.png wave.nrb
expect_written wave.png
"$bin/imagecheck" compare "$d/wave.png" "$e/wave.png" 0 >/dev/null ||
    fail "the wave beside nurbs.ini differs from the wave alone"

echo "== a file named like an option, after --"
ln -s "$source_dir/models/wave.nrb" "$e/--wave.nrb"
run_viewer "$e" --snapshot dashes.png -- --wave.nrb
expect_written dashes.png
"$bin/imagecheck" compare "$e/dashes.png" "$e/wave.png" 0 >/dev/null ||
    fail "the file after -- was not loaded as the wave"

echo "== --size gives the picture's size"
run_env="-u DISPLAY"
for size in "200x100|200 x 100" "96|96 x 96" "--size=64x48|64 x 48"; do
    arg=${size%%|*}
    want=${size#*|}
    if [ "${arg#--}" = "$arg" ]; then
        run_viewer "$e" --snapshot sized.png --size "$arg" wave.nrb
    else
        run_viewer "$e" --snapshot sized.png "$arg" wave.nrb
    fi
    expect_written sized.png
    file "$e/sized.png" | grep -q "PNG image data, $want," ||
        fail "--size $arg: $(file "$e/sized.png"), expected $want"
done

echo "== an output that cannot be written: non-zero, a message, no file"
printf 'x' >"$e/plain"
mkdir -p "$e/folder"
for target in "$e/missing/out.png" "$e/folder" "$e/plain/out.png"; do
    run_viewer "$e" --snapshot "$target" wave.nrb
    [ "$code" != 0 ] || fail "exit 0 for the output $target"
    case $err in *"cannot write $target"*) ;; *) fail "no message for $target: $err" ;; esac
    [ -z "$out" ] || fail "a path printed for $target: $out"
done
[ -z "$(ls -A "$e/folder")" ] || fail "left in the folder: $(ls -A "$e/folder")"
[ "$(ls -A "$e" | grep -c '^folder\.')" = 0 ] || fail "a temporary file next to the folder"

echo "== --help, --version and refused options, without a display"
# Each row: arguments | expected exit code | text on standard output | text on standard error
# ("-" for none).
rows=(
    "--help|0|Usage: nurbs|-"
    "--version|0|nurbs 1.|-"
    "--help vase_1.nrb --frob|2|-|unknown option \"--frob\""
    "--frob|2|-|Usage: nurbs"
    "--help=yes|2|-|unknown option \"--help=yes\""
    "--snapshot|2|-|--snapshot needs a value"
    "--snapshot --size 64 out.png wave.nrb|2|-|--snapshot needs a value"
    "--snapshot=|2|-|--snapshot needs the path"
    "--snapshot out.png --size 0x5|2|-|--size takes WIDTHxHEIGHT"
    "--snapshot out.png --size 5000x10|2|-|--size takes WIDTHxHEIGHT"
    "--snapshot out.png --size 10x10x10|2|-|--size takes WIDTHxHEIGHT"
    "--snapshot out.png --size 12y3|2|-|--size takes WIDTHxHEIGHT"
    "--size 64x64 wave.nrb|2|-|--size goes with --snapshot"
    "--watch=yes|2|-|--watch takes no value"
    "--snapshot out.png --watch wave.nrb|2|-|--watch goes without --snapshot"
)
run_env="-u DISPLAY -u SDL_VIDEODRIVER"
for row in "${rows[@]}"; do
    IFS='|' read -r args want_code want_out want_err <<<"$row"
    # shellcheck disable=SC2086
    run_viewer "$e" $args
    [ "$code" = "$want_code" ] || fail "'$args': exit code $code, expected $want_code"
    if [ "$want_out" = - ]; then
        [ -z "$out" ] || fail "'$args': unexpected standard output: $out"
    else
        case $out in *"$want_out"*) ;; *) fail "'$args': standard output lacks '$want_out'" ;; esac
    fi
    if [ "$want_err" = - ]; then
        [ -z "$err" ] || fail "'$args': unexpected standard error: $err"
    else
        case $err in *"$want_err"*) ;; *) fail "'$args': standard error lacks '$want_err': $err" ;; esac
        [ "$want_code" = 2 ] && case $err in *"Usage: nurbs"*) ;; *) fail "'$args': no usage" ;; esac
    fi
done
[ -e "$e/out.png" ] && fail "a refused command line wrote out.png"

e2e_finish
