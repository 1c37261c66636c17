// The driver's part of every Raster (GlRasterData, the Raster extension 0x40C), the Raster that
// raster drawing targets, and the helpers the driver's files share about rasters: the accessor,
// the top-level raster, the format word, power-of-two texture sizes and mip-level counts.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "engine/core/rasterrecord.h"

constexpr uint32_t GlRasterDataId = 0x40C;

// Zero for a new Raster (creation clears it). Each comment names the file that writes the field.
struct GlRasterData {
    GLuint texture;          // glraster.cpp: the texture object, 0 for rasters without one
                             // (camera, z buffer, zero-sized, sub-rasters)
    int32_t addressU;        // glrenderstate.cpp: addressing last applied to the texture (0: none
    int32_t addressV;        // yet, so the first binding applies the render state's)
    int32_t filter;          // glrenderstate.cpp: filter last applied (0: none yet)
    int32_t readBackUsers;   // glraster.cpp, top-level camera raster: locks sharing readBack
    uint8_t lockedLevel;     // glraster.cpp: mip level of the current lock
    uint8_t *readBack;       // glraster.cpp, top-level camera raster: the frame buffer's copy, top
                             // row first, while any raster of the window is locked
    // Palettised rasters are emulated: the GL has no paletted textures, so the indices and the
    // palette stay in host memory and the texture holds the colours they give.
    uint8_t *indices;        // glraster.cpp: every level's indices, level 0 first, one byte each
    uint8_t *palette;        // glraster.cpp: the palette as last unlocked
    uint32_t levelsWritten;  // glraster.cpp: bit n set once level n's indices were uploaded
};

// The Raster that raster drawing and raster clears target; null until one is set. Written by
// gldraw.cpp (DrvSetDrawingRaster), by glraster.cpp (forgotten when that Raster is destroyed,
// so that a new Raster at the same address is not taken for it) and by gldevice.cpp (forgotten
// at start: no Raster outlives a run).
struct GlDrawingState {
    Raster *target;
};

extern GlDrawingState GlDrawing;

// Registers GlRasterData with the Raster registry and keeps the offset in GlDevice; 1, or 0
// when the registry refuses.
int32_t GlRasterRegister();

// The raster's GlRasterData, or null for a null raster or before the extension is registered.
GlRasterData *GlRasterDataOf(const Raster *raster);

// Parents are always top-level: the raster itself, or the raster whose memory it shares.
inline Raster *GlRasterTopLevel(Raster *raster)
{
    return raster->parent ? raster->parent : raster;
}

inline int32_t GlRasterFormatWord(const Raster *raster)
{
    return int32_t(raster->format) << 8;
}

inline int32_t GlRasterIsPalettised(const Raster *raster)
{
    return (GlRasterFormatWord(raster) & (RasterFormatPalette8 | RasterFormatPalette4)) != 0;
}

// n - 1 with every lower bit set, plus 1: 1 -> 1, 5 -> 8, 8 -> 8.
int32_t GlNextPowerOfTwo(int32_t n);

// Bits needed for the larger of width and height: the number of mip levels (256 x 256 -> 9).
int32_t GlRasterLevelCount(int32_t width, int32_t height);
