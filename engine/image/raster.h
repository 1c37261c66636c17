// Rasters: device pixel buffers (frame buffers, z buffers, textures) whose bodies the driver
// owns. The record is engine/core/rasterrecord.h, shared with cameras and the driver; here are
// the operations, each forwarded to its driver slot, the Raster registry through which the
// driver and plugins extend the record, and the rasters module (0x407) that owns the pool.
#pragma once

#include <cstdint>

#include "engine/core/module.h"
#include "engine/core/rasterrecord.h"

struct ExtensionRegistry;

// The Raster registry; its current size at the rasters module's open is the pool entry size.
extern ExtensionRegistry RasterRegistry;
int32_t RegisterRasterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy);

// A Raster of the asked size and depth; flags are the type (RasterType) ORed with the format
// word. The driver sets type, format and stride and may change the size and depth to what it
// can provide. Null when the driver refuses (it records why) or memory runs out.
Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
// Extensions first, then the driver's body, then the record. Returns success.
int32_t RasterDestroy(Raster *raster);

int32_t RasterGetWidth(const Raster *raster);
int32_t RasterGetHeight(const Raster *raster);
int32_t RasterGetDepth(const Raster *raster);
// The format word: the format byte x 256.
int32_t RasterGetFormat(const Raster *raster);
// The position inside the parent; returns the Raster.
const Raster *RasterGetOffset(const Raster *raster, int16_t *x, int16_t *y);

// The pixels of mip level `level` (0 to 255) locked with `mode` (RasterLockMode), or null when
// the driver refuses; strictly paired with RasterUnlock.
uint8_t *RasterLock(Raster *raster, int32_t level, int32_t mode);
Raster *RasterUnlock(Raster *raster);
// The palette locked with `mode`, or null; RasterUnlockPalette clears both palette-lock flags.
uint8_t *RasterLockPalette(Raster *raster, int32_t mode);
Raster *RasterUnlockPalette(Raster *raster);

// 1 for a Raster without mip levels (the driver is not asked), else the driver's count; -1 when
// the driver fails.
int32_t RasterGetMipLevelCount(Raster *raster);

// Presents the raster (a camera's frame buffer) and marks the resource arena's frame boundary;
// the raster, or null when the driver fails.
Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags);

extern const EngineModule RasterModule;
