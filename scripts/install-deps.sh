#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, whatever the build and the tests need and is not yet
# present; does nothing (and needs no network) when everything is already installed. The tests
# also use locales (localedef, for a German locale) and Xorg with the dummy driver (real display
# mode switches, which Xvfb cannot make).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri libx11-dev
  googletest libgtest-dev libbenchmark-dev
  libgtk-3-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils xfonts-base imagemagick
  locales xserver-xorg-core xserver-xorg-video-dummy
  desktop-file-utils shared-mime-info
  clang libclang-rt-14-dev
)

INSTALL_CALLER="$0" bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
