// Palette quantizer: reduces the colours of one or more Images to a palette of at most 256 (or
// 16) R, G, B, A entries and maps Images onto it. Colours are counted on a lattice of 5 bits a
// channel held in a sparse 16-way tree (only occupied cells have nodes); the palette comes from
// splitting the lattice into boxes, always the box of largest variance at the cut that leaves
// the two parts' colours closest to their means. Used where a palette Raster is written from
// an Image of another depth and where the mip levels of a palette texture share one palette.
#pragma once

#include <cstdint>

struct BlockPool;
struct Image;
struct QuantizerNode;

constexpr int32_t QuantizerMaxColours = 256;
// Cells per channel of the lattice (a channel's top five bits).
constexpr int32_t QuantizerLatticeSize = 32;

// Cells c with min <= c < max on every axis, in lattice units 0 to 32; axes R, G, B, A.
struct ColourBox {
    uint8_t min[4];
    uint8_t max[4];
};

// One quantizer, on the caller's stack or in its record. QuantizerInit fills every field,
// QuantizerAddImage grows the tree, QuantizerMakePalette writes boxes, variances, the leaves'
// indices and the palette kept here; QuantizerTerm releases them.
struct PaletteQuantizer {
    ColourBox *boxes;             // QuantizerMaxColours, zero-filled at init
    float *variances;             // one per box
    QuantizerNode *root;          // 16 children, null where no colour was added
    BlockPool *nodePool;          // inner nodes and leaves alike, 64 per block
    int32_t leaves;               // occupied lattice cells
    int32_t made;                 // entries of the last palette made; 0 before any
    uint8_t palette[QuantizerMaxColours * 4];   // that palette, for colours never added
};

// The lattice and an empty tree. 1, or 0 when memory runs out (0x80000013) or the quantizer is
// null (0x80000016); a quantizer that failed to initialise may still be given to QuantizerTerm.
int32_t QuantizerInit(PaletteQuantizer *quantizer);

// Counts every pixel of the Image (depth 32: the pixel; depths 4 and 8: its palette entry) with
// the weight. 1 when the Image was added. An Image without pixels, one of another depth or
// without its palette, and a weight that is not a finite number above 0 are ignored: 0 with
// 0x80000016. 0 with 0x80000013 when memory runs out (what was counted before stays).
int32_t QuantizerAddImage(PaletteQuantizer *quantizer, const Image *image, float weight);

// Writes `count` entries of four bytes R, G, B, A: the mean colour of each box made, then
// (0, 0, 0, 0). At most min(count, occupied cells, 256) boxes are made. Returns the number of
// colours made; 0 for a count below 1 or a null palette or quantizer (0x80000016).
int32_t QuantizerMakePalette(uint8_t *palette, int32_t count, PaletteQuantizer *quantizer);

// Writes the palette index of every pixel of the Image into `pixels`, rows `stride` bytes
// apart: one byte per pixel, or at depth 4 with `packed` two (the even pixel of a row in the
// low four bits, the odd one in the high four; the other half of the last byte of an odd row
// is kept). A colour that was never added takes the nearest entry of the palette made (least
// squared R, G, B, A distance, the first of equals), index 0 before any palette was made.
// 1, or 0 for an Image QuantizerAddImage would ignore or an out depth other than 4 and 8
// (0x80000016).
int32_t QuantizerMapImage(uint8_t *pixels, int32_t stride, int32_t depth, int32_t packed,
                          PaletteQuantizer *quantizer, const Image *image);

// Releases every node, the pool and both arrays; the record is left empty.
void QuantizerTerm(PaletteQuantizer *quantizer);
