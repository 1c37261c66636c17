// What the files of immediate-mode 3D share and nobody else uses: where the module's slice lies.
#pragma once

#include <cstdint>

// The slice's offset in the engine globals from the module's open, -1 at its close.
void Im3DSetGlobalsOffset(int32_t offset);
