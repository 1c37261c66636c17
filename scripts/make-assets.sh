#!/usr/bin/env bash
# Regenerates the bundled sample data (models/*.nrb, models/textures/*.png, nurbs.ini), the
# engine's built-in font (engine/toolkits/charsetfont.cpp) and the logo overlay's picture
# (engine/plugins/logoimage.cpp, drawn in the font's letters) from the generator programs in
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
# The logo's generator takes the font as built, so it runs after the font is written and built.
cmake --build build --target makelogo
build/bin/makelogo engine/plugins/logoimage.cpp
echo "make-assets: wrote models/*.nrb, models/textures/{base,specular}.png, nurbs.ini," \
     "engine/toolkits/charsetfont.cpp and engine/plugins/logoimage.cpp"
