// Raster clears: a rectangle of the drawing raster, clipped to it, filled with a packed colour
// (DrvClearRasterRect, DrvClearRaster) - in the window's frame or depth buffer through a
// scissored clear for camera rasters and z buffers, through the raster lock for rasters whose
// pixels the driver holds. Reads GlDrawing.target; gives back the GL state it changes.
#include <algorithm>
#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/gldraw.h"
#include "engine/opengl/glpixels.h"
#include "engine/opengl/glrasterdata.h"

// The part of the rectangle that lies on the raster; 0 when none does.
static int32_t GlClearClip(const Raster *raster, const Rect *rect, Rect *clipped)
{
    const int64_t left = std::max<int64_t>(rect->x, 0);
    const int64_t top = std::max<int64_t>(rect->y, 0);
    const int64_t right = std::min<int64_t>(int64_t(rect->x) + rect->width, raster->width);
    const int64_t bottom = std::min<int64_t>(int64_t(rect->y) + rect->height, raster->height);
    if (right <= left || bottom <= top) {
        return 0;
    }
    *clipped = Rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return 1;
}

// The box in the window: the raster's own place in it plus the rectangle, GL rows counted from
// the bottom. The clear colour, depth mask and scissor box are given back by the pop, so the
// camera clear's cached colour stays true.
static int32_t GlClearWindowBox(const Raster *raster, const Rect *box, uint32_t colour)
{
    if (!GlMakeCurrent()) {
        return 0;
    }
    const int32_t camera = raster->type == RasterTypeCamera;
    glPushAttrib(GL_SCISSOR_BIT | (camera ? GL_COLOR_BUFFER_BIT : GL_DEPTH_BUFFER_BIT));
    glEnable(GL_SCISSOR_TEST);
    glScissor(raster->offsetX + box->x,
              GlClientHeight() - (raster->offsetY + box->y) - box->height, box->width,
              box->height);
    if (camera) {
        uint8_t bytes[4];
        GlUnpackPixel(colour, bytes);
        const float scale = 1.0f / 255.0f;
        glClearColor(bytes[0] * scale, bytes[1] * scale, bytes[2] * scale, bytes[3] * scale);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glDepthMask(GL_TRUE);   // the depth mask also masks clears
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glPopAttrib();
    return 1;
}

// The pixels of the box, through the lock (with the rest of the raster fetched, so that only
// the box changes); the unlock uploads them.
static int32_t GlClearPixels(Raster *raster, const Rect *box, uint32_t colour)
{
    GlRasterView view;
    if (!GlRasterViewLock(raster, RasterLockWrite, &view)) {
        return 0;
    }
    uint8_t bytes[4];
    GlUnpackPixel(colour, bytes);
    for (int32_t y = box->y; y < box->y + box->height; ++y) {
        uint8_t *pixel = view.origin + ptrdiff_t(y) * ptrdiff_t(view.stride) +
                         ptrdiff_t(box->x) * view.bytes;
        for (int32_t x = 0; x < box->width; ++x, pixel += view.bytes) {
            for (int32_t channel = 0; channel < view.bytes; ++channel) {
                pixel[channel] = bytes[channel];
            }
        }
    }
    return GlRasterViewUnlock(&view);
}

// A locked frame-buffer view would write its copy back over the clear; a rectangle beside the
// raster clears nothing and succeeds.
int32_t GlClearRasterRect(void *, void *in, int32_t colour)
{
    Raster *raster = GlDrawing.target;
    const Rect *rect = static_cast<const Rect *>(in);
    if (!raster || !rect) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    Rect box;
    switch (raster->type) {
    case RasterTypeCamera:
    case RasterTypeZBuffer:
        if (raster->pixels) {
            return 0;
        }
        return !GlClearClip(raster, rect, &box) || GlClearWindowBox(raster, &box, uint32_t(colour));
    case RasterTypeNormal:
    case RasterTypeTexture:
    case RasterTypeCameraTexture:
        if (GlRasterIsPalettised(raster)) {
            return 0;
        }
        return !GlClearClip(raster, rect, &box) || GlClearPixels(raster, &box, uint32_t(colour));
    default:
        return 0;
    }
}

int32_t GlClearRaster(void *out, void *, int32_t colour)
{
    const Raster *raster = GlDrawing.target;
    if (!raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    Rect whole = {0, 0, raster->width, raster->height};
    return GlClearRasterRect(out, &whole, colour);
}
