#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, the OpenCASCADE development packages that nrbbench
# compares against (headers, CMake configuration and the TKernel, TKMath, TKG3d and TKGeomBase
# libraries), when they are not yet present; nrbbench builds and runs without them.
set -euo pipefail

packages=(
  libocct-foundation-dev       # TKernel, TKMath: handles, arrays, gp, BSplSLib, the CMake files
  libocct-modeling-data-dev    # TKG3d, TKGeomBase: Geom_BSplineSurface, GeomAdaptor, GeomLib
)

INSTALL_CALLER="$0" bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
