// STAND-IN for the palette quantizer: the fixed palette and the mapping onto its nearest
// entries (palette_standin.h). Depends on the Image record only.
#include "engine/image/palette_standin.h"

#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

// Levels per channel: red, green, blue. The palette is every combination, red slowest.
struct PaletteGrid {
    int32_t levels[3];
};

static PaletteGrid PaletteGridOf(int32_t entries)
{
    return entries == 16 ? PaletteGrid{{2, 4, 2}} : PaletteGrid{{8, 8, 4}};
}

void PaletteStandInFill(uint8_t *palette, int32_t entries)
{
    const PaletteGrid grid = PaletteGridOf(entries);
    int32_t index = 0;
    for (int32_t r = 0; r < grid.levels[0]; ++r) {
        for (int32_t g = 0; g < grid.levels[1]; ++g) {
            for (int32_t b = 0; b < grid.levels[2]; ++b, ++index) {
                uint8_t *entry = palette + 4 * index;
                entry[0] = uint8_t(r * 255 / (grid.levels[0] - 1));
                entry[1] = uint8_t(g * 255 / (grid.levels[1] - 1));
                entry[2] = uint8_t(b * 255 / (grid.levels[2] - 1));
                entry[3] = 255;
            }
        }
    }
}

// The palette is a full grid, so the nearest entry (by squared distance) is the nearest level
// of each channel on its own: no search.
static uint8_t PaletteNearest(const PaletteGrid &grid, const uint8_t *colour)
{
    int32_t index = 0;
    for (int32_t channel = 0; channel < 3; ++channel) {
        const int32_t steps = grid.levels[channel] - 1;
        const int32_t level = (colour[channel] * steps + 127) / 255;
        index = index * grid.levels[channel] + level;
    }
    return uint8_t(index);
}

Image *PaletteStandInMapImage(const Image *source, int32_t depth)
{
    if (!source || (depth != 4 && depth != 8) || !ImageHasPixels(source) ||
        (source->depth != 32 && !source->palette)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    Image *mapped = ImageCreate(source->width, source->height, depth);
    if (!mapped || !ImageAllocatePixels(mapped)) {
        if (mapped) {
            ImageDestroy(mapped);
        }
        return nullptr;
    }
    const PaletteGrid grid = PaletteGridOf(ImagePaletteEntries(depth));
    PaletteStandInFill(mapped->palette, ImagePaletteEntries(depth));
    // A palette source maps its entries once; only the low four bits of a depth-4 index count.
    uint8_t entryIndex[256] = {};
    const int32_t sourceEntries = ImagePaletteEntries(source->depth);
    for (int32_t i = 0; i < sourceEntries; ++i) {
        entryIndex[i] = PaletteNearest(grid, source->palette + 4 * i);
    }
    const int32_t indexMask = source->depth == 4 ? 0x0F : 0xFF;
    for (int32_t row = 0; row < source->height; ++row) {
        const uint8_t *from = ImageRow(source, row);
        uint8_t *to = ImageRow(mapped, row);
        for (int32_t x = 0; x < source->width; ++x) {
            to[x] = source->depth == 32 ? PaletteNearest(grid, from + 4 * x)
                                        : entryIndex[from[x] & indexMask];
        }
    }
    mapped->flags |= source->flags & ImageGammaCorrected;
    return mapped;
}
