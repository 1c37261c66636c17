// Images: pixel arrays in system memory, what image-file readers produce, textures are built
// from and the driver converts to and from Rasters. The Image record and its operations
// (allocation, copy and depth conversion, alpha masks, gamma, area-averaging resampling), the
// image path and the registry of file formats through which images are read by name, raster
// conversion through the driver, the Image registry, and the images module (0x406).
#pragma once

#include <cstdint>

#include "engine/core/module.h"

struct ExtensionRegistry;
struct Raster;

enum ImageFlags : int32_t {
    ImageOwnsPixels = 0x01,        // the pixel memory (and the palette after it) is the Image's
    ImageGammaCorrected = 0x02,
};

struct Image {
    int32_t flags;       // ImageFlags
    int32_t width;       // pixels, 1 to 16384
    int32_t height;
    int32_t depth;       // 4 or 8 (palette indices, one byte per pixel either way) or 32 (R, G, B, A)
    int32_t stride;      // bytes per row
    uint8_t *pixels;
    uint8_t *palette;    // 16 (depth 4) or 256 (depth 8) entries of R, G, B, A; null for depth 32
};

// The largest width and height an Image may have.
constexpr int32_t ImageMaxSize = 16384;

// The Image registry; its current size at the images module's open is the pool entry size.
extern ExtensionRegistry ImageRegistry;
int32_t RegisterImageExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy);

// Reads the named file into a new Image, or null. Writers are stored but never called.
typedef Image *(*ImageReader)(const char *name);
typedef Image *(*ImageWriter)(Image *image, const char *name);

// An Image without pixels (flags 0, pixels and palette null), or null: a width or height
// outside 1..ImageMaxSize or a depth other than 4, 8 and 32 is refused with 0x80000016.
Image *ImageCreate(int32_t width, int32_t height, int32_t depth);
// Frees owned pixel memory first. Returns success.
int32_t ImageDestroy(Image *image);
// One allocation holds the pixels (rows padded to 4 bytes) and, for depths 4 and 8, the
// palette after them; byte counts are worked out in 64 bits. Pixels the Image owned are freed
// once the new ones exist. The Image, or null: 0x80000013, or 0x80000016 for a record whose
// size or depth was written outside what ImageCreate takes.
Image *ImageAllocatePixels(Image *image);
// Frees owned pixel memory; pixels the Image does not own are only forgotten.
Image *ImageFreePixels(Image *image);
// For pixel memory the Image does not own (free what it owns first).
Image *ImageSetStride(Image *image, int32_t stride);
Image *ImageSetPixels(Image *image, uint8_t *pixels);
Image *ImageSetPalette(Image *image, uint8_t *palette);
int32_t ImageGetWidth(const Image *image);
int32_t ImageGetHeight(const Image *image);
int32_t ImageGetDepth(const Image *image);
int32_t ImageGetStride(const Image *image);
uint8_t *ImageGetPixels(const Image *image);
uint8_t *ImageGetPalette(const Image *image);

// Copies or converts the pixels of `source` into `destination`, which has the same width and
// height (else null, 0x80000016): the same depth, 4 to 8, or 4 and 8 to 32; any other pair is
// refused with 0x80000009. The destination, or null.
Image *ImageCopy(Image *destination, const Image *source);
// Alpha := the largest of R, G, B (of every palette entry for depths 4 and 8); null for an
// Image without its palette or pixels (0x80000016).
Image *ImageMakeMask(Image *image);
// The Image becomes depth 32 and takes the mask's alpha pixel by pixel; a mask smaller than the
// Image is refused (0x80000016), and a refused Image is left as it was. The Image, or null.
Image *ImageApplyMask(Image *image, const Image *mask);

// Rebuilds the gamma table (level^(1 / gamma)) and its inverse (level^gamma) for `gamma`;
// success, or 0 for a gamma that is not above 0 (0x80000016) or while the module is closed.
// The module's open builds them for the driver's gamma (the DeviceBlock's).
int32_t ImageSetGamma(float gamma);
// The gamma the tables were built for, and the tables themselves (256 bytes each, what a byte
// level becomes), through which the driver corrects what it uploads; 0 and null while the
// module is closed.
float ImageGetGamma();
const uint8_t *ImageGetGammaTable();
const uint8_t *ImageGetInverseGammaTable();
// Corrects R, G and B through the gamma table and sets ImageGammaCorrected; null for an Image
// without its pixels or palette (0x80000016) or of another depth (0x80000008).
Image *ImageGammaCorrect(Image *image);

// A new depth-32 Image of width x height, the area average of the source; null for a size
// below 1 or above ImageMaxSize (0x80000016) or when memory runs out.
Image *ImageResample(const Image *image, int32_t width, int32_t height);

// The search path: prefixes separated by ";", each put directly before a file name (so each
// ends with "/"); backslashes are stored as "/". The text as stored, or null (0x80000013).
const char *ImageSetPath(const char *path);
// Registers (or updates) the reader and writer of a file extension ("png"); success.
int32_t ImageRegisterFormat(const char *extension, ImageReader reader, ImageWriter writer);
// The Image in the named file, found along the path (an absolute name, "/...", alone) and read
// by the reader registered for its extension, or null. Finding nothing records no error.
Image *ImageRead(const char *name);
// ImageRead of the name; with a mask file name that is not empty, the mask's brightness becomes
// the Image's alpha. Null when either file cannot be read.
Image *ImageReadMasked(const char *name, const char *maskName);
// The key (".png" or ".PNG") of the first registered extension under which a file of the name
// (without extension) exists along the path, or null.
const char *ImageFindExtension(const char *name);

// The Raster's pixels into the Image (DrvReadImageFromRaster), and back (DrvWriteImageToRaster);
// gamma correction travels with them. The Image (or Raster), or null when the driver fails.
Image *ImageFromRaster(Image *image, Raster *raster);
Raster *RasterFromImage(Raster *raster, Image *image);
// The raster the driver would make for the Image as `rasterType` (DrvChooseRasterFormat): its
// width, height, depth and creation flags (format word | type). The Image, or null.
Image *ImageFindRasterFormat(Image *image, int32_t rasterType, int32_t *width, int32_t *height,
                             int32_t *depth, int32_t *flags);

extern const EngineModule ImageModule;
