// STAND-IN for the palette quantizer, until it is built: where the driver writes an Image into
// a palette raster that cannot take the Image's own palette, it uses a fixed palette and the
// nearest entry of it instead of a palette made for the Image.
#pragma once

#include <cstdint>

// The fixed palette of 16 or 256 entries, four bytes each (R, G, B, A; every entry opaque).
void GlStandInPalette(uint8_t *palette, int32_t entries);

// The index of the entry nearest to the colour (four bytes R, G, B, A) in a palette of
// `entries` four-byte entries; the first of equally near ones.
uint8_t GlStandInNearest(const uint8_t *palette, int32_t entries, const uint8_t *colour);
