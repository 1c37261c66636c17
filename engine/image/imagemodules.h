// The image subsystem's core modules (images, rasters, textures), handed to
// the engine before EngineInit by whoever starts it with images.
#pragma once

#include <cstdint>

// 1, or 0 while the engine is not idle.
int32_t ImageProvideModules();
