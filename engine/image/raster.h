// Rasters: the operations on device pixel buffers (the record is in engine/core/rasterrecord.h,
// shared with cameras and the driver). Until the raster module is built they come from
// raster_standin.cpp.
#pragma once

#include <cstdint>

#include "engine/core/rasterrecord.h"

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
int RasterDestroy(Raster *raster);
int32_t RasterGetWidth(const Raster *raster);
int32_t RasterGetHeight(const Raster *raster);
// Presents the raster (a camera's frame buffer) and marks the resource arena's frame boundary;
// the raster, or null when the driver fails.
Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags);
