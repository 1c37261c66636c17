// Mip levels: the mip-mapped file reader (level files, or the driver's own levels) and the
// installed generator that resamples each level from the one before. Depends on the level
// helpers of texturelevel.cpp, the images module and rasters.
#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// The level images of one Raster; those that are not `keep` (the caller's) are the reader's.
struct TextureLevels {
    Image *images[TextureMaxMipLevels];
    int32_t count;
    const Image *keep;
};

static void TextureLevelsRelease(TextureLevels *levels)
{
    for (Image *&image : levels->images) {
        if (image && image != levels->keep) {
            ImageDestroy(image);
        }
        image = nullptr;
    }
}

// The Raster's level count, refused when the driver cannot say or counts more than a Raster
// can have.
static int32_t TextureLevelCount(Raster *raster)
{
    const int32_t count = RasterGetMipLevelCount(raster);
    if (count > TextureMaxMipLevels) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, count);
        return 0;
    }
    return count > 0 ? count : 0;
}

// The size of level `level`, as the Raster says while that level is locked.
static int32_t TextureLevelSize(Raster *raster, int32_t level, int32_t mode, int32_t *width,
                                int32_t *height)
{
    if (!RasterLock(raster, level, mode)) {
        return 0;
    }
    *width = RasterGetWidth(raster);
    *height = RasterGetHeight(raster);
    RasterUnlock(raster);
    return 1;
}

// Gamma first (only what is not corrected yet: each level holds its own copy of the shared
// palette), then each level written while it is locked.
static int32_t TextureLevelsWrite(Raster *raster, TextureLevels *levels)
{
    const int32_t entries = TexturePaletteEntries(raster);
    if (entries &&
        !TextureSharePalette(levels->images, levels->count, entries, levels->keep)) {
        return 0;
    }
    for (int32_t level = 0; level < levels->count; ++level) {
        if (!TextureGammaCorrect(levels->images[level])) {
            return 0;
        }
    }
    for (int32_t level = 0; level < levels->count; ++level) {
        if (!RasterLock(raster, level, RasterLockWrite | RasterLockNoFetch)) {
            return 0;
        }
        const int32_t written = RasterFromImage(raster, levels->images[level]) != nullptr;
        RasterUnlock(raster);
        if (!written) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The mip-mapped reader.

// Every level after 0 from its own file, at the size the Raster gives that level.
static int32_t TextureReadLevelFiles(TextureGlobals *textures, Raster *raster,
                                     TextureLevels *levels, const char *name,
                                     const char *maskName, int32_t rasterFlags)
{
    levels->count = TextureLevelCount(raster);
    if (!levels->count) {
        return 0;
    }
    for (int32_t level = 1; level < levels->count; ++level) {
        int32_t width = 0, height = 0;
        if (!TextureLevelSize(raster, level, RasterLockWrite | RasterLockNoFetch, &width,
                              &height)) {
            return 0;
        }
        TextureLevelNames names;
        TextureLevelNamesBuild(textures, &names, name, maskName, level, rasterFlags);
        levels->images[level] = TextureLoadLevelImage(&names, rasterFlags, width, height, nullptr);
        if (!levels->images[level]) {
            return 0;
        }
    }
    return TextureLevelsWrite(raster, levels);
}

Texture *TextureReadMipmapped(TextureGlobals *textures, const char *name, const char *maskName)
{
    const int32_t rasterFlags = RasterTypeTexture | RasterFormatMipmap |
                                (textures->autoMipmapping ? RasterFormatAutoMipmap : 0);
    Image *image = nullptr;
    Raster *raster = TextureLevelZeroRaster(textures, name, maskName, rasterFlags, &image);
    if (!raster) {
        return nullptr;
    }
    const int32_t granted = RasterGetFormat(raster);
    if (!(granted & RasterFormatMipmap)) {
        return TextureWriteSingleLevel(raster, image, 1) ? TextureOnRaster(raster, name, maskName)
                                                         : nullptr;
    }
    if (granted & RasterFormatAutoMipmap) {
        // The driver makes the other levels from this one with the generator, which corrects
        // the gamma of each.
        return TextureWriteSingleLevel(raster, image, 0) ? TextureOnRaster(raster, name, maskName)
                                                         : nullptr;
    }
    TextureLevels levels = {{image}, 1, nullptr};
    const int32_t read =
        TextureReadLevelFiles(textures, raster, &levels, name, maskName, rasterFlags);
    TextureLevelsRelease(&levels);
    if (!read) {
        RasterDestroy(raster);
        return nullptr;
    }
    return TextureOnRaster(raster, name, maskName);
}

// ---------------------------------------------------------------------------------------------
// The installed generator.

static Image *TextureDepth32Image(int32_t width, int32_t height)
{
    Image *image = ImageCreate(width, height, 32);
    if (image && !ImageAllocatePixels(image)) {
        ImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Level 0 at depth 32: the source itself, a copy of it, or the Raster's own pixels.
static Image *TextureLevelZero(Raster *raster, Image *source)
{
    if (source && source->depth == 32) {
        return source;
    }
    Image *image = source ? TextureDepth32Image(source->width, source->height)
                          : TextureDepth32Image(RasterGetWidth(raster), RasterGetHeight(raster));
    if (!image) {
        return nullptr;
    }
    if (source ? !ImageCopy(image, source) : !ImageFromRaster(image, raster)) {
        ImageDestroy(image);
        return nullptr;
    }
    if (source) {
        image->flags |= source->flags & ImageGammaCorrected;
    }
    return image;
}

static int32_t TextureGenerateLevels(Raster *raster, TextureLevels *levels)
{
    levels->count = TextureLevelCount(raster);
    if (!levels->count) {
        return 0;
    }
    for (int32_t level = 1; level < levels->count; ++level) {
        int32_t width = 0, height = 0;
        if (!TextureLevelSize(raster, level, RasterLockRead, &width, &height)) {
            return 0;
        }
        levels->images[level] = ImageResample(levels->images[level - 1], width, height);
        if (!levels->images[level]) {
            return 0;
        }
    }
    return TextureLevelsWrite(raster, levels);
}

int32_t TextureGenerateLevelsFromImage(Raster *raster, Image *image)
{
    TextureLevels levels = {{}, 0, image};
    levels.images[0] = TextureLevelZero(raster, image);
    if (!levels.images[0]) {
        return 0;
    }
    // Without the bit the driver takes each level as written instead of making them again.
    const uint8_t format = raster->format;
    raster->format = uint8_t(format & ~(RasterFormatAutoMipmap >> 8));
    const int32_t generated = TextureGenerateLevels(raster, &levels);
    raster->format = format;
    TextureLevelsRelease(&levels);
    return generated;
}
