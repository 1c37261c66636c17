// Raster drawing and raster clears: the slots of gldraw.cpp (the drawing raster, a source
// Raster drawn onto it) and glclear.cpp (a rectangle of it filled with a colour), and the raster
// path of glrastercopy.cpp that both use where the driver holds the target's pixels itself.
#pragma once

#include <cstdint>

#include "engine/core/driver.h"

struct Raster;

// Slots (argument order out, in, integer).
// in: the Raster to draw into from now on, or null.
int32_t GlDrawSetRaster(void *out, void *in, int32_t value);
// out: the source Raster; in: the Rect (x and y used; DrawScaled uses all four).
int32_t GlDrawRaster(void *out, void *in, int32_t flags);
int32_t GlDrawRasterScaled(void *out, void *in, int32_t flags);
int32_t GlDrawRasterFast(void *out, void *in, int32_t flags);
// in: the Rect; colour: the packed pixel 0xRRGGBBAA.
int32_t GlClearRasterRect(void *out, void *in, int32_t colour);
// colour: the packed pixel; the whole drawing raster.
int32_t GlClearRaster(void *out, void *in, int32_t colour);

// One raster draw as both paths take it.
struct GlRasterDraw {
    Raster *source;
    Raster *target;
    Rect quad;          // on the target, in its pixels; the source's size unless scaled
    int32_t opaque;     // 1: the source's alpha does not blend
    int32_t nearest;    // 1: scaling takes the nearest texel, else blends the four nearest
};

// A Raster's pixels while locked, as the raster path reads and writes them: a sub-raster of a
// texture is reached through its top-level raster (which alone can be locked), a view of the
// frame buffer through itself.
struct GlRasterView {
    Raster *locked;     // the Raster the lock is on
    uint8_t *origin;    // the view's pixel (0, 0)
    int32_t stride;
    int32_t width;
    int32_t height;
    int32_t bytes;      // per pixel: 4 for R, G, B, A; 3 for R, G, B
};

// Locks level 0 of the Raster's pixels with `mode`; only layouts 0x0500 and 0x0600 without a
// palette can be. 1, or 0 with nothing locked.
int32_t GlRasterViewLock(Raster *raster, int32_t mode, GlRasterView *view);
// Unlocks what GlRasterViewLock locked; the result of the unlock (0 when an upload failed).
int32_t GlRasterViewUnlock(GlRasterView *view);

// The raster path: the source's pixels copied into the target's, clipped to the target, with the
// draw's scaling and blending. 1, or 0 when either raster cannot be locked.
int32_t GlRasterCopyDraw(const GlRasterDraw *draw);
