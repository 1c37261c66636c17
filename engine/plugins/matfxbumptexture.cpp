// The combined bump Texture of the material effects: the base Texture's colours with the height
// Texture's brightness in alpha, made through Images and the driver's raster conversions.
// Entry point MatFxPrepareBumpTexture; depends on the image subsystem.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/plugins/matfx.h"

// A depth-32 Image of the Texture's raster, or null.
static Image *MatFxImageOf(const Texture *texture)
{
    Raster *raster = TextureGetRaster(texture);
    Image *image = ImageCreate(RasterGetWidth(raster), RasterGetHeight(raster), 32);
    if (!image) {
        return nullptr;
    }
    if (!ImageAllocatePixels(image) || !ImageFromRaster(image, raster)) {
        ImageDestroy(image);
        return nullptr;
    }
    return image;
}

// The base Image with the height Image's brightness as its alpha, the height resampled to the
// base's size first when they differ. The height Image is the caller's still.
static Image *MatFxCombine(Image *base, Image *height)
{
    Image *sized = height;
    if (height->width != base->width || height->height != base->height) {
        sized = ImageResample(height, base->width, base->height);
        if (!sized) {
            return nullptr;
        }
    }
    const bool combined = ImageMakeMask(sized) && ImageApplyMask(base, sized);
    if (sized != height) {
        ImageDestroy(sized);
    }
    return combined ? base : nullptr;
}

// A texture raster the driver chooses for the Image, filled from it (resampled when the
// driver wants another size), or null.
static Raster *MatFxRasterOf(Image *image)
{
    int32_t width = 0, height = 0, depth = 0, flags = 0;
    if (!ImageFindRasterFormat(image, RasterTypeTexture, &width, &height, &depth, &flags)) {
        return nullptr;
    }
    Image *sized = image;
    if (width != image->width || height != image->height) {
        sized = ImageResample(image, width, height);
        if (!sized) {
            return nullptr;
        }
        sized->flags |= image->flags & ImageGammaCorrected;
    }
    Raster *raster = RasterCreate(width, height, depth, flags);
    if (raster && !RasterFromImage(raster, sized)) {
        RasterDestroy(raster);
        raster = nullptr;
    }
    if (sized != image) {
        ImageDestroy(sized);
    }
    return raster;
}

// The base's name with "_B" after it; a long name is cut before the suffix, which must stay.
static void MatFxBumpName(char (&name)[TextureNameSize], const Texture *base)
{
    constexpr size_t suffix = 2;
    size_t length = std::strlen(TextureGetName(base));
    if (length > TextureNameSize - 1 - suffix) {
        length = TextureNameSize - 1 - suffix;
    }
    std::memcpy(name, TextureGetName(base), length);
    std::memcpy(name + length, "_B", suffix + 1);
}

Texture *MatFxPrepareBumpTexture(Texture *baseTexture, Texture *heightTexture)
{
    if (!baseTexture || !heightTexture || !TextureGetRaster(baseTexture) ||
        !TextureGetRaster(heightTexture)) {
        ErrorSet(MatFxPluginId, ErrorInvalidArgument);
        return nullptr;
    }
    Image *base = MatFxImageOf(baseTexture);
    Image *height = base ? MatFxImageOf(heightTexture) : nullptr;
    Raster *raster = height && MatFxCombine(base, height) ? MatFxRasterOf(base) : nullptr;
    if (height) {
        ImageDestroy(height);
    }
    if (base) {
        ImageDestroy(base);
    }
    if (!raster) {
        // Kept only when the driver or the image code gave no reason of its own.
        ErrorSet(MatFxPluginId, ErrorImageFormat);
        return nullptr;
    }
    Texture *combined = TextureCreate(raster);
    if (!combined) {
        RasterDestroy(raster);
        return nullptr;
    }
    const int32_t u = TextureGetAddressingU(baseTexture);
    const int32_t v = TextureGetAddressingV(baseTexture);
    TextureSetFilterMode(combined, TextureGetFilterMode(baseTexture));
    TextureSetAddressing(combined, u == v ? u : 0);
    char name[TextureNameSize];
    MatFxBumpName(name, baseTexture);
    TextureSetName(combined, name);
    return combined;
}
