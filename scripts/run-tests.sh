#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in the normal build, the same
# suite in an AddressSanitizer + UndefinedBehaviorSanitizer build (leaks checked), and the
# fuzz targets for a bounded time. Tests that need a display get a virtual X server (Xvfb) of
# their own, started here and stopped on exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# Xvfb picks a free display number and writes it to the given descriptor.
displayfile=$(mktemp)
# -noreset: without it the server resets whenever its last client leaves, and a test that
# connects at that moment fails.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$displayfile" 2>/dev/null &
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

echo "run-tests: test suite"
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)")

echo "run-tests: test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -DCORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)"
(cd "$root/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$(nproc)")

echo "run-tests: fuzz targets"
bash "$root/scripts/run-fuzz.sh"
echo "run-tests: all passed"
