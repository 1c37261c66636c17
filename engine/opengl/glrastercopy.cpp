// The raster path of raster drawing: the source's pixels copied into the drawing raster's
// through their locks, clipped to the target, sampled as the OpenGL path samples (the nearest
// texel, or the four nearest blended, edges clamped) and blended by the source's alpha unless
// opaque; and the locked views of rasters that it and the raster clears write through. Depends
// on the engine's raster locks.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/raster.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/gldraw.h"
#include "engine/opengl/glrasterdata.h"

int32_t GlRasterViewLock(Raster *raster, int32_t mode, GlRasterView *view)
{
    const int32_t layout = GlRasterFormatWord(raster) & RasterFormatLayoutMask;
    if (GlRasterIsPalettised(raster) || (layout != RasterFormat8888 && layout != RasterFormat888)) {
        return 0;
    }
    Raster *locked = raster->type == RasterTypeCamera ? raster : GlRasterTopLevel(raster);
    uint8_t *pixels = RasterLock(locked, 0, mode);
    if (!pixels) {
        return 0;
    }
    view->locked = locked;
    view->bytes = layout == RasterFormat8888 ? 4 : 3;
    view->stride = locked->stride;
    view->width = raster->width;
    view->height = raster->height;
    view->origin = pixels;
    if (locked != raster) {
        view->origin += ptrdiff_t(raster->offsetY) * ptrdiff_t(view->stride) +
                        ptrdiff_t(raster->offsetX) * view->bytes;
    }
    return 1;
}

int32_t GlRasterViewUnlock(GlRasterView *view)
{
    return RasterUnlock(view->locked) != nullptr;
}

// The source as four bytes a pixel, row after row: one form to sample from, and apart from the
// target when both are views of one frame buffer.
static uint8_t *GlCopySourceTexels(const GlRasterView *source)
{
    MemoryFunctionTable *memory = GlDriverMemory();
    const size_t size = size_t(source->width) * size_t(source->height) * 4;
    uint8_t *texels = memory ? static_cast<uint8_t *>(memory->memAlloc(size)) : nullptr;
    if (!texels) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return nullptr;
    }
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t *row = source->origin + ptrdiff_t(y) * ptrdiff_t(source->stride);
        uint8_t *texel = texels + size_t(y) * size_t(source->width) * 4;
        for (int32_t x = 0; x < source->width; ++x, texel += 4, row += source->bytes) {
            std::memcpy(texel, row, 3);
            texel[3] = source->bytes == 4 ? row[3] : 255;
        }
    }
    return texels;
}

struct GlTexels {
    const uint8_t *texels;
    int32_t width;
    int32_t height;
};

static int32_t GlClampIndex(int64_t i, int32_t size)
{
    return int32_t(i < 0 ? 0 : (i >= size ? size - 1 : i));
}

static const uint8_t *GlTexel(const GlTexels &source, int32_t x, int32_t y)
{
    return source.texels + (size_t(y) * size_t(source.width) + size_t(x)) * 4;
}

// The colour the quad has at the centre of its pixel (column, row): where that centre falls in
// the source, the texel there or the four around it weighted by distance.
static void GlCopySample(const GlTexels &source, const GlRasterDraw *draw, int64_t column,
                         int64_t row, uint8_t *colour)
{
    const double u = (double(column) + 0.5) * source.width / draw->quad.width;
    const double v = (double(row) + 0.5) * source.height / draw->quad.height;
    if (draw->nearest) {
        const uint8_t *texel =
            GlTexel(source, GlClampIndex(int64_t(std::floor(u)), source.width),
                    GlClampIndex(int64_t(std::floor(v)), source.height));
        std::memcpy(colour, texel, 4);
        return;
    }
    const double left = std::floor(u - 0.5);
    const double up = std::floor(v - 0.5);
    const double fx = u - 0.5 - left;
    const double fy = v - 0.5 - up;
    const int32_t x0 = GlClampIndex(int64_t(left), source.width);
    const int32_t x1 = GlClampIndex(int64_t(left) + 1, source.width);
    const int32_t y0 = GlClampIndex(int64_t(up), source.height);
    const int32_t y1 = GlClampIndex(int64_t(up) + 1, source.height);
    for (int32_t channel = 0; channel < 4; ++channel) {
        const double top = GlTexel(source, x0, y0)[channel] * (1.0 - fx) +
                           GlTexel(source, x1, y0)[channel] * fx;
        const double bottom = GlTexel(source, x0, y1)[channel] * (1.0 - fx) +
                              GlTexel(source, x1, y1)[channel] * fx;
        colour[channel] = uint8_t(top * (1.0 - fy) + bottom * fy + 0.5);
    }
}

// As the GL blends with (source alpha, one minus source alpha), alpha included.
static void GlCopyPut(uint8_t *pixel, int32_t bytes, const uint8_t *colour, int32_t opaque)
{
    if (opaque) {
        std::memcpy(pixel, colour, size_t(bytes));
        return;
    }
    const uint32_t alpha = colour[3];
    for (int32_t channel = 0; channel < bytes; ++channel) {
        pixel[channel] = uint8_t((colour[channel] * alpha + pixel[channel] * (255 - alpha) + 127) /
                                 255);
    }
}

// The quad's pixels that lie on the target, each sampled and put.
static void GlCopyComposite(const GlRasterDraw *draw, const GlRasterView *target,
                            const GlTexels &source)
{
    const Rect &quad = draw->quad;
    const int64_t firstColumn = quad.x < 0 ? -int64_t(quad.x) : 0;
    const int64_t firstRow = quad.y < 0 ? -int64_t(quad.y) : 0;
    const int64_t endColumn = std::min<int64_t>(quad.width, int64_t(target->width) - quad.x);
    const int64_t endRow = std::min<int64_t>(quad.height, int64_t(target->height) - quad.y);
    uint8_t colour[4];
    for (int64_t row = firstRow; row < endRow; ++row) {
        uint8_t *line = target->origin + ptrdiff_t(quad.y + row) * ptrdiff_t(target->stride);
        for (int64_t column = firstColumn; column < endColumn; ++column) {
            GlCopySample(source, draw, column, row, colour);
            GlCopyPut(line + ptrdiff_t(quad.x + column) * target->bytes, target->bytes, colour,
                      draw->opaque);
        }
    }
}

// The target is locked first (for writing, with its current pixels fetched, as only the quad
// changes), then the source for reading; the target's unlock uploads or writes back.
int32_t GlRasterCopyDraw(const GlRasterDraw *draw)
{
    GlRasterView target;
    GlRasterView source;
    if (!GlRasterViewLock(draw->target, RasterLockWrite, &target)) {
        return 0;
    }
    if (!GlRasterViewLock(draw->source, RasterLockRead, &source)) {
        GlRasterViewUnlock(&target);
        return 0;
    }
    uint8_t *texels = GlCopySourceTexels(&source);
    GlRasterViewUnlock(&source);
    if (!texels) {
        GlRasterViewUnlock(&target);
        return 0;
    }
    GlCopyComposite(draw, &target, GlTexels{texels, source.width, source.height});
    GlDriverMemory()->memFree(texels);
    return GlRasterViewUnlock(&target);
}
