#!/usr/bin/env bash
# The desktop files and the installation, without a display: the application entry passes
# desktop-file-validate, the thumbnailer entry names the snapshot command with its size, the
# file type installs into a MIME database that maps "*.nrb" to model/x-nrb, and
# `cmake --install` into a temporary prefix puts the program, the textures and the samples
# where the installed viewer looks for them, and the installed thumbnailer's command, run from
# a directory without textures and with no display at all, writes a PNG of the size asked for.
# Usage: packaging_check.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
packaging=$source_dir/packaging
failures=0
work=$(mktemp -d /tmp/packaging_check.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== the application entry is valid and opens patch files"
if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate is missing (scripts/install-deps.sh installs desktop-file-utils)"
else
    out=$(desktop-file-validate "$packaging/nurbs.desktop" 2>&1) ||
        fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
fi
grep -qx 'Exec=nurbs %F' "$packaging/nurbs.desktop" || fail "the entry does not run 'nurbs %F'"
grep -qx 'MimeType=model/x-nrb;' "$packaging/nurbs.desktop" || fail "the entry has no model/x-nrb"

echo "== the thumbnailer takes a snapshot of the size asked for"
grep -qx '\[Thumbnailer Entry\]' "$packaging/nurbs.thumbnailer" || fail "no [Thumbnailer Entry]"
grep -qx 'Exec=nurbs --snapshot %o --size %sx%s -- %i' "$packaging/nurbs.thumbnailer" ||
    fail "the thumbnailer's command is not the snapshot with its size"
grep -qx 'MimeType=model/x-nrb;' "$packaging/nurbs.thumbnailer" ||
    fail "the thumbnailer has no type"

echo "== cmake --install puts everything under the prefix"
prefix=$work/prefix
if ! out=$(cmake --install "$build_dir" --prefix "$prefix" 2>&1); then
    fail "cmake --install: $out"
fi
for f in bin/nurbs share/nurbs/textures/base.png share/nurbs/textures/specular.png \
    share/nurbs/samples/vase_1.nrb share/nurbs/samples/wave.nrb \
    share/nurbs/samples/ring/ring_8_4.nrb share/applications/nurbs.desktop \
    share/mime/packages/nurbs.xml share/thumbnailers/nurbs.thumbnailer; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/nurbs" ] || fail "bin/nurbs is not executable"
[ -e "$prefix/share/nurbs/samples/textures" ] && fail "the textures are copied among the samples"
samples=$(find "$source_dir/models" -name '*.nrb' | wc -l)
installed=$(find "$prefix/share/nurbs/samples" -name '*.nrb' | wc -l)
[ "$samples" = "$installed" ] || fail "$installed samples installed, $samples in models/"

echo "== the installed file type maps *.nrb to model/x-nrb"
if ! command -v update-mime-database >/dev/null; then
    fail "update-mime-database is missing (shared-mime-info)"
elif ! out=$(update-mime-database "$prefix/share/mime" 2>&1); then
    fail "update-mime-database: $out"
else
    [ -f "$prefix/share/mime/model/x-nrb.xml" ] || fail "the database has no model/x-nrb"
    grep -q '^model/x-nrb:\*\.nrb$' "$prefix/share/mime/globs" 2>/dev/null ||
        fail "the database's globs do not map *.nrb to model/x-nrb"
fi

echo "== the installed thumbnailer's command makes a thumbnail without any display"
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/nurbs.thumbnailer")
thumb=$work/thumb.png
# The desktop fills in %s (the size), %i (the file) and %o (the thumbnail); the program is the
# installed one.
command=${exec_line//%s/128}
command=${command//%i/$source_dir/models/vase_1.nrb}
command=${command//%o/$thumb}
read -r -a words <<<"$command"
words[0]=$prefix/bin/${words[0]}
(cd "$work" && env -u DISPLAY SDL_VIDEODRIVER=offscreen \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    timeout -k 5 60 "${words[@]}" >"$work/thumb.out" 2>"$work/thumb.err")
code=$?
if [ "$code" != 0 ]; then
    fail "the thumbnailer exited with $code: $(cat "$work/thumb.err")"
elif [ "$(head -c 8 "$thumb" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "the thumbnailer wrote no PNG"
else
    # The header's width and height, big-endian at bytes 16 and 20.
    size=$(od -An -tu1 -j16 -N8 "$thumb" |
        awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$size" = 128x128 ] || fail "the thumbnail is $size, not 128x128"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
