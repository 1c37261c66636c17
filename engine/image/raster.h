// Rasters: device pixel buffers (frame buffers, z-buffers, textures).
#pragma once

#include <cstdint>

struct Raster;

enum RasterType : int32_t {
    RasterTypeNormal = 0,
    RasterTypeZBuffer = 1,
    RasterTypeCamera = 2,
    RasterTypeTexture = 4,
    RasterTypeCameraTexture = 5,
};

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
int RasterDestroy(Raster *raster);
int32_t RasterGetWidth(const Raster *raster);
int32_t RasterGetHeight(const Raster *raster);
// Presents the raster (a camera's frame buffer) and marks the resource arena's frame boundary;
// the raster, or null when the driver fails.
Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags);
