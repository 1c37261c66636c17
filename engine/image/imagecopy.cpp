// Copy, depth conversion and alpha masks: ImageCopy (same depth, 4 to 8, 4 and 8 to 32),
// ImageMakeMask and ImageApplyMask. Depends on the core (errors) and the Image record.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

// A depth-4 Image holds one index per byte; only the low four bits index its 16 entries, so
// that a stray high bit from a file cannot read past the palette (the end of the block).
static int32_t ImageIndexMask(int32_t depth)
{
    return depth == 4 ? 0x0F : 0xFF;
}

static void ImageCopyRows(Image *destination, const Image *source)
{
    const size_t rowBytes = size_t(ImageBytesPerPixel(source->depth)) * size_t(source->width);
    for (int32_t row = 0; row < source->height; ++row) {
        std::memcpy(ImageRow(destination, row), ImageRow(source, row), rowBytes);
    }
}

// Every index becomes its 4-byte palette entry.
static void ImageExpandIndices(Image *destination, const Image *source)
{
    const int32_t mask = ImageIndexMask(source->depth);
    for (int32_t row = 0; row < source->height; ++row) {
        const uint8_t *from = ImageRow(source, row);
        uint8_t *to = ImageRow(destination, row);
        for (int32_t x = 0; x < source->width; ++x, to += 4) {
            std::memcpy(to, source->palette + 4 * (from[x] & mask), 4);
        }
    }
}

Image *ImageCopy(Image *destination, const Image *source)
{
    if (!destination || !source || !ImageHasPixels(destination) || !ImageHasPixels(source)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // Rows are copied by the source's size, so a smaller destination would be written past.
    if (destination->width != source->width || destination->height != source->height) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const int32_t from = source->depth;
    const int32_t to = destination->depth;
    if (from == to) {
        if (from != 32 && source->palette && destination->palette) {
            std::memcpy(destination->palette, source->palette,
                        4 * size_t(ImagePaletteEntries(from)));
        }
        ImageCopyRows(destination, source);
        return destination;
    }
    if (from == 32 || (to != 32 && !(from == 4 && to == 8))) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return nullptr;
    }
    // The conversions take the source's colours from its palette.
    if (!source->palette || (to == 8 && !destination->palette)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (to == 32) {
        ImageExpandIndices(destination, source);
        return destination;
    }
    // 4 to 8: the indices stay, and the 16 entries become the first 16 of the 256.
    std::memcpy(destination->palette, source->palette, 4 * size_t(ImagePaletteEntries(4)));
    ImageCopyRows(destination, source);
    return destination;
}

// Alpha := the largest of R, G and B, for `count` 4-byte entries.
static void ImageMaskEntries(uint8_t *entries, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, entries += 4) {
        uint8_t largest = entries[0] > entries[1] ? entries[0] : entries[1];
        entries[3] = largest > entries[2] ? largest : entries[2];
    }
}

Image *ImageMakeMask(Image *image)
{
    if (!image) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (image->depth == 4 || image->depth == 8) {
        if (!image->palette) {
            ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
            return nullptr;
        }
        ImageMaskEntries(image->palette, ImagePaletteEntries(image->depth));
    } else if (image->depth == 32) {
        if (!ImageHasPixels(image)) {
            ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
            return nullptr;
        }
        for (int32_t row = 0; row < image->height; ++row) {
            ImageMaskEntries(ImageRow(image, row), image->width);
        }
    }
    return image;
}

// The palette-depth Image becomes depth 32 with the same colours. Its old pixels are given up
// only once the new ones are filled, so a failure leaves it as it was.
static Image *ImageExpandToDepth32(Image *image)
{
    Image *expanded = ImageCreate(image->width, image->height, 32);
    if (!expanded) {
        return nullptr;
    }
    if (!ImageAllocatePixels(expanded) || !ImageCopy(expanded, image)) {
        ImageDestroy(expanded);
        return nullptr;
    }
    ImageFreePixels(image);
    image->depth = 32;
    image->stride = expanded->stride;
    image->pixels = expanded->pixels;
    image->flags |= ImageOwnsPixels;
    expanded->pixels = nullptr;
    expanded->flags &= ~ImageOwnsPixels;
    ImageDestroy(expanded);
    return image;
}

Image *ImageApplyMask(Image *image, const Image *mask)
{
    if (!image || !mask || !ImageHasPixels(mask)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // The mask is read at every pixel position of the Image.
    if (mask->width < image->width || mask->height < image->height) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (mask->depth != 32 && !mask->palette) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if ((image->depth == 4 || image->depth == 8) && !ImageExpandToDepth32(image)) {
        return nullptr;
    }
    if (image->depth != 32) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return nullptr;
    }
    if (!ImageHasPixels(image)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const int32_t indexMask = ImageIndexMask(mask->depth);
    for (int32_t row = 0; row < image->height; ++row) {
        uint8_t *to = ImageRow(image, row);
        const uint8_t *from = ImageRow(mask, row);
        for (int32_t x = 0; x < image->width; ++x, to += 4) {
            to[3] = mask->depth == 32 ? from[4 * x + 3]
                                      : mask->palette[4 * (from[x] & indexMask) + 3];
        }
    }
    return image;
}
