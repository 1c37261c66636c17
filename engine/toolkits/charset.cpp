// The charset objects: creation on a texture raster, drawing the font into it in two colours
// through a palettised Image, destruction and metrics. Text drawing and the batch are in
// charsetdraw.cpp, whose flush these call before the texture changes or goes.
#include <cstring>

#include "engine/core/colour.h"
#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/toolkits/charset_local.h"

// Palette entries of the sheet: every pixel is one or the other.
constexpr uint8_t CharsetPaper = 0;
constexpr uint8_t CharsetInk = 1;

static void CharsetSetPaletteEntry(uint8_t *entry, const RGBA *colour)
{
    entry[0] = colour->red;
    entry[1] = colour->green;
    entry[2] = colour->blue;
    entry[3] = colour->alpha;
}

// The whole sheet starts as paper, so that the texels around the glyphs (which linear sampling
// or a stray coordinate could reach) are defined too.
static void CharsetDrawSheet(Image *image, const RGBA *foreground, const RGBA *background)
{
    uint8_t *pixels = ImageGetPixels(image);
    uint8_t *palette = ImageGetPalette(image);
    const int32_t stride = ImageGetStride(image);
    std::memset(pixels, CharsetPaper, size_t(stride) * size_t(ImageGetHeight(image)));
    std::memset(palette, 0, 256 * 4);
    CharsetSetPaletteEntry(palette + 4 * CharsetPaper, background);
    CharsetSetPaletteEntry(palette + 4 * CharsetInk, foreground);
    for (int32_t glyph = 0; glyph < CharsetFontGlyphs; ++glyph) {
        const int32_t left = CharsetFontWidth * (glyph % CharsetTileColumns);
        const int32_t top = CharsetFontHeight * (glyph / CharsetTileColumns);
        for (int32_t row = 0; row < CharsetFontHeight; ++row) {
            const uint8_t bits = CharsetFont[glyph * CharsetFontHeight + row];
            uint8_t *line = pixels + size_t(top + row) * size_t(stride) + size_t(left);
            for (int32_t k = 0; k < CharsetFontWidth; ++k) {
                line[k] = (bits >> k) & 1 ? CharsetInk : CharsetPaper;
            }
        }
    }
}

Charset *CharsetSetColours(Charset *charset, const RGBA *foreground, const RGBA *background)
{
    if (!charset || !foreground || !background) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return nullptr;
    }
    if (CharsetToolkit.batchCharset == charset) {
        CharsetFlush();   // batched text keeps the colours it was printed in
    }
    Image *image = ImageCreate(CharsetTextureSide, CharsetTextureSide, 8);
    if (!image) {
        return nullptr;
    }
    if (!ImageAllocatePixels(image)) {
        ImageDestroy(image);
        return nullptr;
    }
    CharsetDrawSheet(image, foreground, background);
    // A driver without palettised textures expands the indices through the palette here.
    Raster *written = RasterFromImage(charset, image);
    ImageDestroy(image);
    return written ? charset : nullptr;
}

Charset *CharsetCreate(const RGBA *foreground, const RGBA *background)
{
    if (!foreground || !background) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return nullptr;
    }
    // The driver chooses the pixel layout; the sheet must fit whatever size it gives.
    Raster *raster = RasterCreate(CharsetTextureSide, CharsetTextureSide, 0, RasterTypeTexture);
    if (!raster) {
        return nullptr;
    }
    if (RasterGetWidth(raster) < CharsetTextureSide ||
        RasterGetHeight(raster) < CharsetTextureSide) {
        ErrorSet(CharsetToolkitId, ErrorRasterFormat);
        RasterDestroy(raster);
        return nullptr;
    }
    if (!CharsetSetColours(raster, foreground, background)) {
        if (CharsetToolkit.batchCharset == raster) {
            CharsetFlush();
        }
        RasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

int32_t CharsetDestroy(Charset *charset)
{
    if (!charset) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return 0;
    }
    if (CharsetToolkit.open && CharsetToolkit.batchCharset == charset) {
        CharsetFlush();
    }
    return RasterDestroy(charset);
}

Charset *CharsetGetMetrics(Charset *charset, CharsetMetrics *metrics)
{
    if (!charset || !metrics) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return nullptr;
    }
    *metrics = CharsetMetrics{CharsetFontWidth, CharsetFontHeight, CharsetFontGlyphs,
                              CharsetTileColumns, CharsetTileRows};
    return charset;
}
