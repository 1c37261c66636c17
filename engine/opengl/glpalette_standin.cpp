// STAND-IN for the palette quantizer (until it is built): a fixed palette and the nearest entry
// of it, for an Image written into a palette raster that cannot take the Image's own palette.
// Alpha is not kept: every entry is opaque. The quantizer replaces this file.
#include "engine/opengl/glpalette_standin.h"

// 256 entries: three bits of red, three of green, two of blue. 16 entries: the eight corners of
// the colour cube at half and at full intensity.
void GlStandInPalette(uint8_t *palette, int32_t entries)
{
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t *entry = palette + 4 * i;
        if (entries == 256) {
            entry[0] = uint8_t(((i >> 5) & 7) * 255 / 7);
            entry[1] = uint8_t(((i >> 2) & 7) * 255 / 7);
            entry[2] = uint8_t((i & 3) * 255 / 3);
        } else {
            const uint8_t level = (i & 8) ? 255 : 128;
            entry[0] = (i & 4) ? level : 0;
            entry[1] = (i & 2) ? level : 0;
            entry[2] = (i & 1) ? level : 0;
        }
        entry[3] = 255;
    }
}

uint8_t GlStandInNearest(const uint8_t *palette, int32_t entries, const uint8_t *colour)
{
    int32_t best = 0;
    int32_t bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t *entry = palette + 4 * i;
        int32_t distance = 0;
        for (int32_t channel = 0; channel < 3; ++channel) {
            const int32_t difference = int32_t(entry[channel]) - int32_t(colour[channel]);
            distance += difference * difference;
        }
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return uint8_t(best);
}
