#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on the bundled samples from the
# repository root (where "nurbs.ini" and "models/" live). Arguments are passed to the viewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-viewer: no display available: run this in a desktop session (DISPLAY is not set)." >&2
    exit 1
fi
cd "$root"
exec "$root/build/bin/nurbs" "$@"
