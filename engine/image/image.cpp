// The images module (0x406) and the Image record: the module's open and close (pools, path and
// scratch buffers, gamma tables with the device's gamma), the Image registry, ImageCreate,
// ImageDestroy, pixel allocation and the plain setters and getters. Depends on the core (pooled
// modules, memory, errors, registry, globals).
#include "engine/image/image.h"

#include <cmath>
#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"
#include "engine/image/image_local.h"

ExtensionRegistry ImageRegistry = ExtensionRegistryOf(int32_t(sizeof(Image)));

int32_t RegisterImageExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy)
{
    return RegisterExtension(&ImageRegistry, size, extensionId, constructor, destructor, copy);
}

// ---------------------------------------------------------------------------------------------
// The images module.

PooledModule ImagePool = {&ImageRegistry, 0, alignof(Image), 20, 0, 0};
PooledModule ImageFormatPool = {nullptr, sizeof(ImageFormat), alignof(ImageFormat), 3, 0, 0};

ImageGlobals *ImageModuleGlobals()
{
    if (ImagePool.instances == 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    return EngineModuleGlobals<ImageGlobals>(ImagePool.globalsOffset);
}

// Gives back what the open has made so far; every field it has not reached is null.
static void ImageModuleRelease(ImageGlobals *images, void *globals)
{
    while (ImageFormat *format = images->formats) {
        images->formats = format->next;
        // Entries go back one by one: with pooling turned off they are plain allocations that
        // destroying the pool would not free.
        EnginePoolFree(images->formatPool, format);
    }
    if (images->formatPool) {
        PooledModuleClose(&ImageFormatPool, globals);
    }
    EngineFree(images->scratchPath);
    images->scratchPath = nullptr;
    images->scratchCapacity = 0;
    EngineFree(images->path);
    images->path = nullptr;
    images->pathCapacity = 0;
    PooledModuleClose(&ImagePool, globals);
}

static char *ImageEmptyText(int32_t *capacity)
{
    char *text = static_cast<char *>(EngineAlloc(ImageBufferInitialSize));
    if (!text) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size_t(ImageBufferInitialSize));
        return nullptr;
    }
    text[0] = '\0';
    *capacity = ImageBufferInitialSize;
    return text;
}

// The gamma table and its inverse for `gamma`: built by the module's open and by ImageSetGamma.
void ImageBuildGammaTables(ImageGlobals *images, float gamma)
{
    images->gamma = gamma;
    images->gammaTable[0] = 0;
    images->inverseGammaTable[0] = 0;
    for (int32_t i = 1; i < 256; ++i) {
        const double level = double(i) / 255.0;
        images->gammaTable[i] = uint8_t(std::floor(std::pow(level, 1.0 / gamma) * 255.0 + 0.5));
        images->inverseGammaTable[i] = uint8_t(std::floor(std::pow(level, gamma) * 255.0 + 0.5));
    }
}

static void *ImageModuleOpen(void *globals, int32_t offset, int32_t)
{
    ImageGlobals *images =
        reinterpret_cast<ImageGlobals *>(static_cast<char *>(globals) + offset);
    *images = ImageGlobals{};
    if (!PooledModuleOpen(&ImagePool, globals, offset)) {
        return nullptr;
    }
    images->path = ImageEmptyText(&images->pathCapacity);
    images->scratchPath = images->path ? ImageEmptyText(&images->scratchCapacity) : nullptr;
    if (!images->scratchPath ||
        !PooledModuleOpen(&ImageFormatPool, globals,
                          offset + int32_t(offsetof(ImageGlobals, formatPool)))) {
        ImageModuleRelease(images, globals);
        return nullptr;
    }

    // Applying the device's gamma to these tables is a step of the engine's start, but the core
    // knows nothing of images, so it is taken here, the moment the tables exist: they are built
    // for 1.0 first, then for the gamma of the DeviceBlock in the globals being opened (the
    // driver's record, copied in when the engine opened). A driver that states no usable gamma
    // leaves them at 1.0.
    ImageBuildGammaTables(images, 1.0f);
    const float deviceGamma = static_cast<EngineGlobals *>(globals)->deviceBlock.gamma;
    if (deviceGamma > 0.0f && deviceGamma != 1.0f) {
        ImageBuildGammaTables(images, deviceGamma);
    }
    return globals;
}

static void *ImageModuleClose(void *globals, int32_t offset, int32_t)
{
    ImageGlobals *images =
        reinterpret_cast<ImageGlobals *>(static_cast<char *>(globals) + offset);
    ImageModuleRelease(images, globals);
    return globals;
}

const EngineModule ImageModule = {0x406, int32_t(sizeof(ImageGlobals)), ImageModuleOpen,
                                  ImageModuleClose};

// ---------------------------------------------------------------------------------------------
// The record.

static int32_t ImageSizeIsValid(int32_t size)
{
    return size >= 1 && size <= ImageMaxSize;
}

static int32_t ImageDepthIsValid(int32_t depth)
{
    return depth == 4 || depth == 8 || depth == 32;
}

int32_t ImageHasValidShape(const Image *image)
{
    return ImageSizeIsValid(image->width) && ImageSizeIsValid(image->height) &&
           ImageDepthIsValid(image->depth);
}

int32_t ImageHasPixels(const Image *image)
{
    return image->pixels && ImageHasValidShape(image) &&
           image->stride >= ImageBytesPerPixel(image->depth) * image->width;
}

Image *ImageCreate(int32_t width, int32_t height, int32_t depth)
{
    // Sizes reach here from image files; refusing what no Image may be keeps every byte count
    // of the module far inside what the allocator can be asked for.
    if (!ImageSizeIsValid(width) || !ImageSizeIsValid(height) || !ImageDepthIsValid(depth)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    Image *image = static_cast<Image *>(PooledModuleAllocate(&ImagePool));
    if (!image) {
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->depth = depth;
    ConstructExtensions(&ImageRegistry, image);
    return image;
}

int32_t ImageDestroy(Image *image)
{
    if (!image) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    DestructExtensions(&ImageRegistry, image);
    ImageFreePixels(image);
    PooledModuleFree(&ImagePool, image);
    return 1;
}

Image *ImageAllocatePixels(Image *image)
{
    if (!image || !ImageHasValidShape(image)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // Rows are padded to 4 bytes; the palette follows the last row in the same block. In 64
    // bits, so that no size an Image can have wraps.
    const int64_t stride = (int64_t(ImageBytesPerPixel(image->depth)) * image->width + 3) & ~3;
    const int64_t pixelBytes = stride * image->height;
    const int64_t bytes = pixelBytes + 4 * int64_t(ImagePaletteEntries(image->depth));
    uint8_t *block = static_cast<uint8_t *>(EngineAlloc(size_t(bytes)));
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size_t(bytes));
        return nullptr;
    }
    ImageFreePixels(image);
    image->stride = int32_t(stride);
    image->pixels = block;
    image->palette = ImagePaletteEntries(image->depth) ? block + pixelBytes : nullptr;
    image->flags |= ImageOwnsPixels;
    return image;
}

Image *ImageFreePixels(Image *image)
{
    if (image->flags & ImageOwnsPixels) {
        EngineFree(image->pixels);   // the palette is part of the same block
        image->flags &= ~ImageOwnsPixels;
    }
    // Memory the Image does not own is forgotten, not freed.
    image->pixels = nullptr;
    image->palette = nullptr;
    return image;
}

Image *ImageSetStride(Image *image, int32_t stride)
{
    image->stride = stride;
    return image;
}

Image *ImageSetPixels(Image *image, uint8_t *pixels)
{
    image->pixels = pixels;
    return image;
}

Image *ImageSetPalette(Image *image, uint8_t *palette)
{
    image->palette = palette;
    return image;
}

int32_t ImageGetWidth(const Image *image)
{
    return image->width;
}

int32_t ImageGetHeight(const Image *image)
{
    return image->height;
}

int32_t ImageGetDepth(const Image *image)
{
    return image->depth;
}

int32_t ImageGetStride(const Image *image)
{
    return image->stride;
}

uint8_t *ImageGetPixels(const Image *image)
{
    return image->pixels;
}

uint8_t *ImageGetPalette(const Image *image)
{
    return image->palette;
}
