// The raster slots of glraster.cpp and glrasterformat.cpp for the slot table, and the format
// check both share. The driver's part of every Raster is in glrasterdata.h.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "engine/core/rasterrecord.h"
#include "engine/opengl/glrasterdata.h"

// Slots (argument order out, in, integer).
int32_t GlRasterCreate(void *out, void *in, int32_t flags);
int32_t GlRasterDestroy(void *out, void *in, int32_t value);
int32_t GlRasterLock(void *out, void *in, int32_t modeAndLevel);
int32_t GlRasterUnlock(void *out, void *in, int32_t value);
int32_t GlRasterLockPalette(void *out, void *in, int32_t mode);
int32_t GlRasterUnlockPalette(void *out, void *in, int32_t value);
int32_t GlRasterMakeSub(void *out, void *in, int32_t value);
int32_t GlRasterMipLevels(void *out, void *in, int32_t value);
int32_t GlRasterChooseFormat(void *out, void *in, int32_t flags);

// The format check of creation, shared with the format choice: the type, format word and depth
// the driver gives a raster asked for with `flags` (type | format word). 1, or 0 with error
// 0x8000000D.
struct GlRasterFormat {
    int32_t type;
    int32_t format;
    int32_t depth;   // 0: the raster keeps its own
};
int32_t GlRasterCheckFormat(int32_t flags, GlRasterFormat *result);
