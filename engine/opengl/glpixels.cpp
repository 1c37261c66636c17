// Pixel conversion and image transfer: colours packed into raster pixels and back, a Raster's
// pixels into an Image and an Image's into a Raster through the raster locks (lock fetches,
// unlock uploads), palette rasters taking the Image's own palette where it fits and one the
// palette quantizer makes for the Image otherwise. Depends on the engine's raster locks and the
// quantizer.
#include "engine/opengl/glpixels.h"

#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/image.h"
#include "engine/image/quantizer.h"
#include "engine/image/raster.h"
#include "engine/opengl/glrasterdata.h"

// ---------------------------------------------------------------------------------------------
// Colour conversion

// Whether the format's layout has no alpha of its own (0x0600, alpha 255) or has one (0 and
// 0x0500): 1 or 0 into *opaque; any other layout is refused with 0x8000000D.
static int32_t GlConversionOpaque(int32_t format, int32_t *opaque)
{
    const int32_t layout = format & RasterFormatLayoutMask;
    if (layout != 0 && layout != RasterFormat8888 && layout != RasterFormat888) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    *opaque = layout == RasterFormat888;
    return 1;
}

int32_t GlColourToPixel(void *out, void *in, int32_t format)
{
    int32_t opaque = 0;
    if (!out || !in) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlConversionOpaque(format, &opaque)) {
        return 0;
    }
    uint8_t colour[4];
    std::memcpy(colour, in, 4);
    colour[3] = opaque ? 255 : colour[3];
    *static_cast<uint32_t *>(out) = GlPackPixel(colour);
    return 1;
}

int32_t GlPixelToColour(void *out, void *in, int32_t format)
{
    int32_t opaque = 0;
    if (!out || !in) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlConversionOpaque(format, &opaque)) {
        return 0;
    }
    uint8_t colour[4];
    GlUnpackPixel(*static_cast<const uint32_t *>(in), colour);
    colour[3] = opaque ? 255 : colour[3];
    std::memcpy(out, colour, 4);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// What both directions share

static int32_t GlRasterLayoutOf(const Raster *raster)
{
    return GlRasterFormatWord(raster) & RasterFormatLayoutMask;
}

// Bytes of one pixel of a locked non-palette raster, and of one palette entry: 4 for R, G, B,
// A; 3 for R, G, B. 0 for a layout this driver does not store.
static int32_t GlLayoutEntryBytes(int32_t layout)
{
    return layout == RasterFormat8888 ? 4 : (layout == RasterFormat888 ? 3 : 0);
}

static int32_t GlPaletteEntryCount(const Raster *raster)
{
    return (GlRasterFormatWord(raster) & RasterFormatPalette4) ? 16 : 256;
}

static int32_t GlImageIsIndexed(const Image *image)
{
    return image->depth == 4 || image->depth == 8;
}

// Pixels of a depth the driver reads (4, 8, 32), with the palette the indexed depths need and
// rows that hold the whole width: the Image record is plain, so anything may have been written
// into it.
static int32_t GlImageUsable(const Image *image)
{
    if (!image->pixels || (!GlImageIsIndexed(image) && image->depth != 32) ||
        (GlImageIsIndexed(image) && !image->palette) || image->width <= 0 ||
        image->height <= 0) {
        return 0;
    }
    return int64_t(image->stride) >= int64_t(image->width) * (image->depth == 32 ? 4 : 1);
}

// The Image's colour of a pixel: the pixel itself at depth 32, its palette entry otherwise
// (depth 4 uses the low four bits of its index bytes).
static const uint8_t *GlImageColour(const Image *image, const uint8_t *row, int32_t x)
{
    if (image->depth == 32) {
        return row + 4 * x;
    }
    const uint32_t index = image->depth == 4 ? (row[x] & 0x0Fu) : row[x];
    return image->palette + 4 * index;
}

// A palette entry or pixel of `bytes` (3 or 4) as four bytes: without its own alpha, 255.
static void GlEntryToColour(const uint8_t *entry, int32_t bytes, uint8_t *colour)
{
    colour[0] = entry[0];
    colour[1] = entry[1];
    colour[2] = entry[2];
    colour[3] = bytes == 4 ? entry[3] : 255;
}

static uint8_t *GlImageRow(const Image *image, int32_t y)
{
    return image->pixels + ptrdiff_t(y) * ptrdiff_t(image->stride);
}

static uint8_t *GlRasterRow(const Raster *raster, uint8_t *pixels, int32_t y)
{
    return pixels + ptrdiff_t(y) * ptrdiff_t(raster->stride);
}

// ---------------------------------------------------------------------------------------------
// Raster to Image

// A palette raster's rows: an indexed Image takes the palette and the indices, a depth-32 one
// each index's entry. An 8-bit raster's indices need a depth-8 Image (checked before).
static int32_t GlReadPaletteRows(const Raster *raster, uint8_t *pixels, const uint8_t *palette,
                                 Image *image, int32_t bytes)
{
    const int32_t entries = GlPaletteEntryCount(raster);
    const uint8_t mask = uint8_t(entries - 1);
    if (image->depth == 32) {
        for (int32_t y = 0; y < raster->height; ++y) {
            const uint8_t *source = GlRasterRow(raster, pixels, y);
            uint8_t *target = GlImageRow(image, y);
            for (int32_t x = 0; x < raster->width; ++x) {
                GlEntryToColour(palette + (source[x] & mask) * bytes, bytes, target + 4 * x);
            }
        }
        return 1;
    }
    if (image->depth != 8 && !(image->depth == 4 && entries == 16)) {
        ErrorSet(ErrorModuleCore, ErrorImageDepth);
        return 0;
    }
    for (int32_t i = 0; i < entries; ++i) {
        GlEntryToColour(palette + i * bytes, bytes, image->palette + 4 * i);
    }
    for (int32_t y = 0; y < raster->height; ++y) {
        const uint8_t *source = GlRasterRow(raster, pixels, y);
        uint8_t *target = GlImageRow(image, y);
        for (int32_t x = 0; x < raster->width; ++x) {
            target[x] = source[x] & mask;
        }
    }
    return 1;
}

static int32_t GlReadRows(const Raster *raster, uint8_t *pixels, const uint8_t *palette,
                          Image *image)
{
    const int32_t bytes = GlLayoutEntryBytes(GlRasterLayoutOf(raster));
    if (bytes == 0) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    if (palette) {
        return GlReadPaletteRows(raster, pixels, palette, image, bytes);
    }
    for (int32_t y = 0; y < raster->height; ++y) {
        const uint8_t *source = GlRasterRow(raster, pixels, y);
        uint8_t *target = GlImageRow(image, y);
        for (int32_t x = 0; x < raster->width; ++x) {
            GlEntryToColour(source + bytes * x, bytes, target + 4 * x);
        }
    }
    return 1;
}

// The Image must have room for the Raster, and a depth its pixels can be given in: 32 for a
// raster of colours, at least 8 for 8-bit indices. Refused without an error of its own.
static int32_t GlImageTakesRaster(const Image *image, const Raster *raster)
{
    if (!GlImageUsable(image) || image->width < raster->width || image->height < raster->height) {
        return 0;
    }
    if (!GlRasterIsPalettised(raster)) {
        return image->depth == 32;
    }
    return !(GlRasterFormatWord(raster) & RasterFormatPalette8) || image->depth >= 8;
}

// A raster locked for reading by the caller is read through the caller's lock, and stays locked.
int32_t GlImageFromRaster(void *out, void *in, int32_t)
{
    Image *image = static_cast<Image *>(out);
    Raster *raster = static_cast<Raster *>(in);
    if (!image || !raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlImageTakesRaster(image, raster)) {
        return 0;
    }
    const int32_t lockHere = !(raster->privateFlags & RasterLockedRead);
    uint8_t *pixels = lockHere ? RasterLock(raster, 0, RasterLockRead) : raster->pixels;
    if (!pixels) {
        return 0;
    }
    const uint8_t *palette = nullptr;
    int32_t paletteHere = 0;
    if (GlRasterIsPalettised(raster)) {
        paletteHere = !(raster->privateFlags & RasterPaletteLockedRead);
        palette = paletteHere ? RasterLockPalette(raster, RasterLockRead) : raster->palette;
    }
    int32_t result = 0;
    if (palette || !GlRasterIsPalettised(raster)) {
        result = GlReadRows(raster, pixels, palette, image);
    }
    if (paletteHere && palette) {
        RasterUnlockPalette(raster);
    }
    if (lockHere) {
        RasterUnlock(raster);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Image to Raster

// A raster of colours: each pixel of the Image (through its palette when indexed) in the
// raster's layout.
static void GlWriteRows(uint8_t *pixels, const Raster *raster, const Image *image, int32_t bytes)
{
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *source = GlImageRow(image, y);
        uint8_t *target = GlRasterRow(raster, pixels, y);
        for (int32_t x = 0; x < image->width; ++x) {
            std::memcpy(target + bytes * x, GlImageColour(image, source, x), size_t(bytes));
        }
    }
}

// The palette (four-byte entries) into the raster's palette, in the raster's layout.
static void GlWritePalette(uint8_t *rasterPalette, const uint8_t *palette, int32_t entries,
                           int32_t bytes)
{
    for (int32_t i = 0; i < entries; ++i) {
        std::memcpy(rasterPalette + i * bytes, palette + 4 * i, size_t(bytes));
    }
}

// A palette raster given an Image whose palette has its size: the palette and the indices as
// they are (4-bit indices keep their low four bits).
static void GlWriteOwnPalette(uint8_t *pixels, uint8_t *palette, const Raster *raster,
                              const Image *image, int32_t entries, int32_t bytes)
{
    GlWritePalette(palette, image->palette, entries, bytes);
    const uint8_t mask = uint8_t(entries - 1);
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *source = GlImageRow(image, y);
        uint8_t *target = GlRasterRow(raster, pixels, y);
        for (int32_t x = 0; x < image->width; ++x) {
            target[x] = source[x] & mask;
        }
    }
}

// Any other Image: a palette of the raster's size made for its colours, each pixel's index in
// it written straight into the raster's rows. 0 when memory runs out.
static int32_t GlWriteMadePalette(uint8_t *pixels, uint8_t *palette, const Raster *raster,
                                  const Image *image, int32_t entries, int32_t bytes)
{
    PaletteQuantizer quantizer;
    if (!QuantizerInit(&quantizer)) {
        return 0;
    }
    uint8_t made[QuantizerMaxColours * 4];
    const int32_t depth = entries == 16 ? 4 : 8;
    const int32_t done = QuantizerAddImage(&quantizer, image, 1.0f) &&
                         QuantizerMakePalette(made, entries, &quantizer) > 0 &&
                         QuantizerMapImage(pixels, raster->stride, depth, 0, &quantizer, image);
    QuantizerTerm(&quantizer);
    if (done) {
        GlWritePalette(palette, made, entries, bytes);
    }
    return done;
}

static int32_t GlWritePaletteRaster(uint8_t *pixels, uint8_t *palette, const Raster *raster,
                                    const Image *image, int32_t bytes)
{
    const int32_t entries = GlPaletteEntryCount(raster);
    const int32_t fits =
        (image->depth == 4 && entries == 16) || (image->depth == 8 && entries == 256);
    if (fits) {
        GlWriteOwnPalette(pixels, palette, raster, image, entries, bytes);
        return 1;
    }
    return GlWriteMadePalette(pixels, palette, raster, image, entries, bytes);
}

// A raster locked for writing by the caller is written through the caller's lock and stays
// locked (the caller's unlock uploads it); so is its palette. The Image may be smaller than
// the raster, never larger.
int32_t GlImageToRaster(void *out, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(out);
    const Image *image = static_cast<const Image *>(in);
    if (!raster || !image) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlImageUsable(image) || image->width > raster->width || image->height > raster->height) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const int32_t bytes = GlLayoutEntryBytes(GlRasterLayoutOf(raster));
    if (bytes == 0) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    const int32_t lockHere = !(raster->privateFlags & RasterLockedWrite);
    uint8_t *pixels = lockHere ? RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch)
                               : raster->pixels;
    if (!pixels) {
        return 0;
    }
    int32_t result = 1;
    if (GlRasterIsPalettised(raster)) {
        const int32_t paletteHere = !(raster->privateFlags & RasterPaletteLockedWrite);
        uint8_t *palette = paletteHere
                               ? RasterLockPalette(raster, RasterLockWrite | RasterLockNoFetch)
                               : raster->palette;
        result = palette != nullptr && GlWritePaletteRaster(pixels, palette, raster, image, bytes);
        if (paletteHere && palette && !RasterUnlockPalette(raster)) {
            result = 0;
        }
    } else {
        GlWriteRows(pixels, raster, image, bytes);
    }
    if (lockHere && !RasterUnlock(raster)) {
        result = 0;
    }
    return result;
}
