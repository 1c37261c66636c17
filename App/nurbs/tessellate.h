// Turning the loaded patches into what the scene draws: RebuildScene after files were loaded,
// ReleasePatchGeometry when a patch goes.
#pragma once

#include <cstdint>

struct NurbsSurface;

// Numbers every patch of the list by its position (1 at the head).
void RebuildScene();

// Removes and destroys the patch's atomic, if it has one; returns 1.
int32_t ReleasePatchGeometry(NurbsSurface *patch);
