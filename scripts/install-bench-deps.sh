#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, the OpenCASCADE development packages that nrbbench
# compares against (headers, CMake configuration and the TKernel, TKMath, TKG3d and TKGeomBase
# libraries), when they are not yet present; nrbbench builds and runs without them.
set -euo pipefail

packages=(
  libocct-foundation-dev       # TKernel, TKMath: handles, arrays, gp, BSplSLib, the CMake files
  libocct-modeling-data-dev    # TKG3d, TKGeomBase: Geom_BSplineSurface, GeomAdaptor, GeomLib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-bench-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
