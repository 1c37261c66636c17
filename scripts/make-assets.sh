#!/usr/bin/env bash
# Regenerates the bundled sample data (models/*.nrb, models/textures/*.png, nurbs.ini) and the
# engine's built-in font (engine/toolkits/charsetfont.cpp) from the generator programs in
# tools/assets. The outputs are committed; run this after changing a generator.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build
fi
cmake --build build --target makemodels maketextures makefont

build/bin/makemodels models nurbs.ini
build/bin/maketextures models/textures
build/bin/makefont engine/toolkits/charsetfont.cpp
echo "make-assets: wrote models/*.nrb, models/textures/{base,specular}.png, nurbs.ini and" \
     "engine/toolkits/charsetfont.cpp"
