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
