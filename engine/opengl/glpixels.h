// Pixels between the engine's forms and the driver's rasters: a colour packed into a raster
// pixel and back, a Raster's pixels copied into an Image and an Image's into a Raster, with the
// palette rules of palette rasters. The slots of glpixels.cpp.
#pragma once

#include <cstdint>

// Slots (argument order out, in, integer).
// out: the 32-bit pixel; in: four colour bytes R, G, B, A; format: the raster format word.
int32_t GlColourToPixel(void *out, void *in, int32_t format);
// out: four colour bytes; in: the 32-bit pixel; format: the raster format word.
int32_t GlPixelToColour(void *out, void *in, int32_t format);
// out: the Image (with pixels, at least as large as the Raster); in: the Raster.
int32_t GlImageFromRaster(void *out, void *in, int32_t value);
// out: the Raster; in: the Image (no larger than the Raster).
int32_t GlImageToRaster(void *out, void *in, int32_t value);

// The packed pixel of the conversions and the raster clears: red in bits 24 to 31, green 16 to
// 23, blue 8 to 15, alpha 0 to 7.
inline uint32_t GlPackPixel(const uint8_t *colour)
{
    return (uint32_t(colour[0]) << 24) | (uint32_t(colour[1]) << 16) |
           (uint32_t(colour[2]) << 8) | uint32_t(colour[3]);
}

inline void GlUnpackPixel(uint32_t pixel, uint8_t *colour)
{
    colour[0] = uint8_t(pixel >> 24);
    colour[1] = uint8_t(pixel >> 16);
    colour[2] = uint8_t(pixel >> 8);
    colour[3] = uint8_t(pixel);
}
