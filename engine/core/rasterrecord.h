// The Raster record: a device pixel buffer (frame buffer, z buffer, texture) as the engine and
// its driver share it. The driver fills it at creation; cameras read the size of the frame
// buffer they render into; the raster module (engine/image) owns the pool and the operations.
#pragma once

#include <cstdint>

enum RasterType : int32_t {
    RasterTypeNormal = 0,
    RasterTypeZBuffer = 1,
    RasterTypeCamera = 2,
    RasterTypeTexture = 4,
    RasterTypeCameraTexture = 5,
};

// Private flags: gamma state and locks, written by the raster module and the driver.
enum RasterPrivateFlags : uint8_t {
    RasterGammaCorrected = 0x01,     // an Image with corrected gamma was written into it
    RasterLockedRead = 0x02,
    RasterLockedWrite = 0x04,        // the driver uploads the pixels at unlock
    RasterPaletteLockedRead = 0x08,
    RasterPaletteLockedWrite = 0x10,
};

// The format word (the format byte x 256) and its bits; creation flags are the type (bits 0 to
// 7) ORed with it.
constexpr int32_t RasterFormatLayoutMask = 0x0F00;
constexpr int32_t RasterFormat8888 = 0x0500;         // R, G, B, A bytes
constexpr int32_t RasterFormat888 = 0x0600;          // R, G, B; alpha taken as 255
constexpr int32_t RasterFormatAutoMipmap = 0x1000;
constexpr int32_t RasterFormatPalette8 = 0x2000;     // 8-bit indices
constexpr int32_t RasterFormatPalette4 = 0x4000;     // 4-bit indices
constexpr int32_t RasterFormatMipmap = 0x8000;

// Lock modes of RasterLock and RasterLockPalette; read and write may be combined.
constexpr int32_t RasterLockWrite = 1;      // the pixels are uploaded at unlock
constexpr int32_t RasterLockRead = 2;
constexpr int32_t RasterLockNoFetch = 4;    // the current contents are not fetched

struct Raster {
    Raster *parent;          // the Raster whose memory this one shares; itself when top-level
    uint8_t *pixels;         // valid while locked
    uint8_t *palette;        // valid while the palette is locked
    int32_t width;           // pixels; the driver may change what was asked for
    int32_t height;
    int32_t depth;           // bits per pixel
    int32_t stride;          // bytes per row, set by the driver
    int16_t offsetX;         // position inside the parent (0 for a top-level Raster)
    int16_t offsetY;
    uint8_t type;            // RasterType
    uint8_t flags;           // public flags, 0 at creation
    uint8_t privateFlags;    // lock and gamma state, written by the raster module and driver
    uint8_t format;          // high byte of the 16-bit format word
    void *driverWord;        // the driver's own
    int32_t savedWidth;      // while a mip level is locked: the level-0 values
    int32_t savedHeight;
    int32_t savedStride;
};
