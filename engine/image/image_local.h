// What the files of the images module share and nothing else sees: the module's globals slice,
// the file-format entry, the two pools, and the checks every operation makes on an Image before
// it touches pixel memory. Depends on the core (pooled modules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/pooledmodule.h"
#include "engine/image/image.h"

// Room for "." and up to 18 characters of an extension, terminated.
constexpr int32_t ImageFormatKeySize = 20;
constexpr int32_t ImageFormatExtensionLength = ImageFormatKeySize - 2;

// One registered file extension; the newest is at the head of the list.
struct ImageFormat {
    char lowerKey[ImageFormatKeySize];   // ".png"
    char upperKey[ImageFormatKeySize];   // ".PNG"
    ImageReader reader;
    ImageWriter writer;                  // stored, never called
    ImageFormat *next;
};

// The images module's slice of the engine globals. The module's open fills every field and its
// close empties them; in between ImageSetPath writes the path, ImageSetGamma the tables and the
// gamma, the path search the scratch buffer, and ImageRegisterFormat the format list.
struct ImageGlobals {
    BlockPool *imagePool;                // the pooled-module helper's slot: first in the slice
    char *path;                          // prefixes separated by ";", "" for none
    int32_t pathCapacity;                // bytes
    uint8_t gammaTable[256];
    uint8_t inverseGammaTable[256];
    float gamma;
    char *scratchPath;                   // where the path search builds its candidates
    int32_t scratchCapacity;
    BlockPool *formatPool;               // ImageFormat entries, 3 per block
    ImageFormat *formats;
};

constexpr int32_t ImageBufferInitialSize = 256;

// The Image pool is the module's own; the format pool is a second pooled slot inside the same
// slice, opened at the offset of its field.
extern PooledModule ImagePool;
extern PooledModule ImageFormatPool;

// The module's globals, or null with 0x80000001 while the module is closed.
ImageGlobals *ImageModuleGlobals();

// Whether the Image's size and depth are ones it may have (1 to ImageMaxSize, 4, 8 or 32): the
// record is plain, so a reader may have written anything into it.
int32_t ImageHasValidShape(const Image *image);
// A valid shape with pixels behind it whose rows (the stride apart) hold a whole row each.
int32_t ImageHasPixels(const Image *image);
// Bytes per pixel as stored: one for the palette depths, four for depth 32.
inline int32_t ImageBytesPerPixel(int32_t depth)
{
    return (depth + 7) / 8;
}
// Palette entries of a palette depth (16 or 256), else 0.
inline int32_t ImagePaletteEntries(int32_t depth)
{
    return depth == 4 || depth == 8 ? 1 << depth : 0;
}

// Row `row` of the Image's pixels; offsets are worked out in the width of a pointer.
inline uint8_t *ImageRow(const Image *image, int32_t row)
{
    return image->pixels + ptrdiff_t(row) * ptrdiff_t(image->stride);
}

// Builds both gamma tables for `gamma` (> 0) into the globals given.
void ImageBuildGammaTables(ImageGlobals *images, float gamma);
