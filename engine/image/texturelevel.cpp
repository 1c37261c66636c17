// What reading one level of a texture takes, shared by the single-level and the mip-mapped
// readers: the level naming rule and the names of a level, loading a level's image at the
// Raster's size, the palette all levels of a palette Raster share, gamma correction and the
// writing of a single level. Depends on the images module, rasters and the palette quantizer.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/quantizer.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// ---------------------------------------------------------------------------------------------
// Level names.

static void TextureAppend(char *text, size_t capacity, const char *suffix)
{
    const size_t length = std::strlen(text);
    const size_t room = capacity - 1 - length;
    const size_t added = std::strlen(suffix);
    if (added > room) {
        ErrorSet(ErrorModuleCore, ErrorNameCut, text);
    }
    std::strncat(text, suffix, added < room ? added : room);
}

void TextureNameLevel(char *name, char *maskName, size_t capacity, int32_t level, int32_t)
{
    if (level < 1 || level > 15) {
        return;
    }
    const char suffix[] = {'m', "0123456789abcdef"[level], '\0'};
    TextureAppend(name, capacity, suffix);
    if (maskName[0]) {
        TextureAppend(maskName, capacity, suffix);
    }
}

void TextureLevelNamesBuild(TextureGlobals *textures, TextureLevelNames *names, const char *name,
                            const char *maskName, int32_t level, int32_t rasterFlags)
{
    // Each level starts again from the base names, cut to leave room for the suffix and the
    // file extension after them.
    const size_t baseCapacity = size_t(TextureFileNameLength) + 1;
    TextureCopyName(names->name, baseCapacity, name);
    TextureCopyName(names->maskName, baseCapacity, maskName);
    textures->naming(names->name, names->maskName, baseCapacity + TextureMipSuffixLength, level,
                     rasterFlags);
}

// ---------------------------------------------------------------------------------------------
// Quantising onto one palette.

// A new Image of the source's size and `depth` (4 or 8) with the palette given and each pixel's
// index in it; the gamma flag is the source's. Null when memory runs out.
static Image *TextureMappedImage(PaletteQuantizer *quantizer, const Image *source, int32_t depth,
                                 const uint8_t *palette)
{
    Image *mapped = ImageCreate(source->width, source->height, depth);
    if (!mapped || !ImageAllocatePixels(mapped) ||
        !QuantizerMapImage(mapped->pixels, mapped->stride, depth, 0, quantizer, source)) {
        if (mapped) {
            ImageDestroy(mapped);
        }
        return nullptr;
    }
    std::memcpy(mapped->palette, palette, 4 * size_t(ImagePaletteEntries(depth)));
    mapped->flags |= source->flags & ImageGammaCorrected;
    return mapped;
}

int32_t TextureQuantise(Image **images, int32_t count, int32_t entries, const Image *keep)
{
    PaletteQuantizer quantizer;
    if (!QuantizerInit(&quantizer)) {
        return 0;
    }
    // Level i has a quarter of the pixels of the level before it: weighing it by 4^i gives
    // every level the same say in the palette.
    int32_t done = 1;
    float weight = 1.0f;
    for (int32_t i = 0; i < count && done; ++i, weight *= 4.0f) {
        done = QuantizerAddImage(&quantizer, images[i], weight);
    }
    uint8_t palette[QuantizerMaxColours * 4];
    done = done && QuantizerMakePalette(palette, entries, &quantizer) > 0;
    const int32_t depth = entries == 16 ? 4 : 8;
    for (int32_t i = 0; i < count && done; ++i) {
        Image *mapped = TextureMappedImage(&quantizer, images[i], depth, palette);
        if (!mapped) {
            done = 0;
            break;
        }
        if (images[i] != keep) {
            ImageDestroy(images[i]);
        }
        images[i] = mapped;
    }
    QuantizerTerm(&quantizer);
    return done;
}

// ---------------------------------------------------------------------------------------------
// Loading one level.

// Appends the extension of the first registered format under which the file exists.
static void TextureAddFileExtension(char *name)
{
    if (!name[0]) {
        return;
    }
    if (const char *key = ImageFindExtension(name)) {
        TextureAppend(name, TextureLevelNameSize, key);
    }
}

Image *TextureLoadLevelImage(TextureLevelNames *names, int32_t rasterFlags, int32_t width,
                             int32_t height, TextureRasterFormat *format)
{
    TextureAddFileExtension(names->name);
    TextureAddFileExtension(names->maskName);
    Image *image = ImageReadMasked(names->name, names->maskName);
    if (!image) {
        return nullptr;
    }
    if (width == 0 && height == 0) {
        TextureRasterFormat found = {};
        if (!ImageFindRasterFormat(image, rasterFlags, &found.width, &found.height, &found.depth,
                                   &found.flags)) {
            ImageDestroy(image);
            ErrorSet(ErrorModuleCore, ErrorImageFormat);
            return nullptr;
        }
        if (format) {
            *format = found;
        }
        width = found.width;
        height = found.height;
    }
    if (image->width == width && image->height == height) {
        return image;
    }
    const int32_t depth = image->depth;
    Image *resampled = ImageResample(image, width, height);
    ImageDestroy(image);
    if (!resampled || depth == 32) {
        return resampled;
    }
    // Resampling mixes colours, so a palette level is quantised back to a palette of its depth.
    if (!TextureQuantise(&resampled, 1, ImagePaletteEntries(depth), nullptr)) {
        ImageDestroy(resampled);
        return nullptr;
    }
    return resampled;
}

Raster *TextureLevelZeroRaster(TextureGlobals *textures, const char *name, const char *maskName,
                               int32_t rasterFlags, Image **image)
{
    TextureLevelNames names;
    TextureLevelNamesBuild(textures, &names, name, maskName, 0, rasterFlags);
    TextureRasterFormat format = {};
    *image = TextureLoadLevelImage(&names, rasterFlags, 0, 0, &format);
    if (!*image) {
        return nullptr;
    }
    Raster *raster = RasterCreate(format.width, format.height, format.depth, format.flags);
    if (!raster) {
        ImageDestroy(*image);
        *image = nullptr;
    }
    return raster;
}

// ---------------------------------------------------------------------------------------------
// Writing levels.

int32_t TexturePaletteEntries(const Raster *raster)
{
    const int32_t format = RasterGetFormat(raster);
    if (format & RasterFormatPalette4) {
        return 16;
    }
    return format & RasterFormatPalette8 ? 256 : 0;
}

Image *TextureGammaCorrect(Image *image)
{
    return image->flags & ImageGammaCorrected ? image : ImageGammaCorrect(image);
}

Raster *TextureWriteSingleLevel(Raster *raster, Image *image, int32_t correctGamma)
{
    const int32_t entries = TexturePaletteEntries(raster);
    const int32_t written = (!entries || TextureSharePalette(&image, 1, entries, nullptr)) &&
                            (!correctGamma || TextureGammaCorrect(image)) &&
                            RasterFromImage(raster, image);
    ImageDestroy(image);
    if (!written) {
        RasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

Texture *TextureOnRaster(Raster *raster, const char *name, const char *maskName)
{
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
        return nullptr;
    }
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    return texture;
}

// ---------------------------------------------------------------------------------------------
// One palette for all levels.

// Whether every image already has the first one's palette (as far as the Raster's palette
// reaches); a single image with a palette always has.
static int32_t TexturePalettesShared(Image *const *images, int32_t count, int32_t entries)
{
    const Image *first = images[0];
    if (!first->palette) {
        return 0;
    }
    const int32_t firstEntries = ImagePaletteEntries(first->depth);
    const size_t bytes = 4 * size_t(entries < firstEntries ? entries : firstEntries);
    for (int32_t i = 1; i < count; ++i) {
        if (!images[i]->palette || images[i]->depth != first->depth ||
            std::memcmp(images[i]->palette, first->palette, bytes) != 0) {
            return 0;
        }
    }
    return 1;
}

int32_t TextureSharePalette(Image **images, int32_t count, int32_t entries, const Image *keep)
{
    if (TexturePalettesShared(images, count, entries)) {
        return 1;
    }
    return TextureQuantise(images, count, entries, keep);
}
