#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a display get a
# virtual X server (Xvfb) of their own, started here and stopped on exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# Xvfb picks a free display number and writes it to the given descriptor.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 1 50); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
if [ ! -s "$displayfile" ]; then
    echo "run-tests: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(cat "$displayfile")"
export SDL_VIDEODRIVER=x11
echo "run-tests: virtual X server on $DISPLAY"

cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
