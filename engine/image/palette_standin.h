// STAND-IN for the palette quantizer until it is built: maps Images onto a fixed palette (the
// nearest entry of an evenly spaced colour grid) where textures need a palette they cannot take
// from their images: a resampled palette level, one palette for all mip levels, a 32-bit Image
// for a palette Raster. The quantizer replaces it, with a palette made from the images' colours.
#pragma once

#include <cstdint>

struct Image;

// Writes the fixed palette of 16 or 256 entries (R, G, B, A; alpha 255): a grid of 2 x 4 x 2
// (16) or 8 x 8 x 4 (256) levels of red, green and blue.
void PaletteStandInFill(uint8_t *palette, int32_t entries);

// A new Image of `depth` (4 or 8) and the source's size whose palette is the fixed palette of
// that depth and whose indices are the entries nearest to the source's colours (depth 4, 8 or
// 32); its gamma flag is the source's. Null for another depth or an Image without pixels
// (0x80000016), or when memory runs out.
Image *PaletteStandInMapImage(const Image *source, int32_t depth);
