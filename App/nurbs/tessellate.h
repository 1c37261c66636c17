// Turning the loaded patches into what the scene draws: RebuildScene after files were loaded,
// ReleasePatchGeometry when a patch goes.
#pragma once

#include <cstdint>

struct NurbsSurface;

// After files were loaded: fits all patches into the unit sphere together, builds each one's
// derivative surfaces and numbers the patches by their position (1 at the head).
void RebuildScene();

// Removes and destroys the patch's atomic, if it has one; returns 1.
int32_t ReleasePatchGeometry(NurbsSurface *patch);
