// Palette quantizer: the colour tree (a 16-way tree over 20-bit lattice keys, five levels, the
// leaves the occupied cells), the box splitting that makes a palette and the mapping of Images
// onto it (quantizer.h). Depends on the core (memory, pools, errors) and the Image record.
#include "engine/image/quantizer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

// ---------------------------------------------------------------------------------------------
// The tree.

constexpr int32_t QuantizerChildren = 16;
constexpr int32_t QuantizerLevels = 5;
constexpr int32_t QuantizerNodesPerBlock = 64;
constexpr uint8_t QuantizerNoIndex = 255;
constexpr float QuantizerByteToChannel = 0.003921569f;   // 1 / 255
constexpr double QuantizerChannelToByte = 255.9999;

// A leaf's moments are summed in double: a flat area of a hundred thousand pixels must still
// come back as its own colour, which float sums drift away from.
struct QuantizerLeaf {
    double weight;
    double sum[4];       // R, G, B, A, each weighted
    double squares;      // weighted r^2 + g^2 + b^2 + a^2
    uint8_t index;       // palette index; QuantizerNoIndex until a palette is made
};

// Inner nodes and leaves come from one pool; which one a node is follows from its depth.
struct QuantizerNode {
    union {
        QuantizerNode *children[QuantizerChildren];
        QuantizerLeaf leaf;
    };
};

// Bit i of a 5-bit value at bit 16 - 4i: a channel's top bit leads the first digit.
struct QuantizerSpreadTable {
    uint32_t spread[QuantizerLatticeSize];
};

static constexpr QuantizerSpreadTable QuantizerSpreadOf()
{
    QuantizerSpreadTable table = {};
    for (uint32_t v = 0; v < uint32_t(QuantizerLatticeSize); ++v) {
        for (uint32_t bit = 0; bit < 5; ++bit) {
            table.spread[v] |= ((v >> bit) & 1u) << (16 - 4 * bit);
        }
    }
    return table;
}

static constexpr QuantizerSpreadTable QuantizerSpread = QuantizerSpreadOf();

// Digit k (bits 4k to 4k + 3) holds bit 4 - k of R, G, B, A (R in the digit's bit 3).
static uint32_t QuantizerKey(const uint8_t *colour)
{
    const uint32_t *spread = QuantizerSpread.spread;
    return ((spread[colour[0] >> 3] * 2 + spread[colour[1] >> 3]) * 2 + spread[colour[2] >> 3]) *
               2 +
           spread[colour[3] >> 3];
}

static QuantizerNode *QuantizerNewNode(PaletteQuantizer *quantizer)
{
    QuantizerNode *node = static_cast<QuantizerNode *>(EnginePoolAllocate(quantizer->nodePool));
    if (node) {
        std::memset(node, 0, sizeof *node);
    }
    return node;
}

// The leaf of the key, made with its path where missing; null when memory runs out.
static QuantizerLeaf *QuantizerLeafFor(PaletteQuantizer *quantizer, uint32_t key)
{
    QuantizerNode *node = quantizer->root;
    for (int32_t level = 0; level < QuantizerLevels; ++level) {
        QuantizerNode **child = &node->children[(key >> (4 * level)) & 15u];
        if (!*child) {
            *child = QuantizerNewNode(quantizer);
            if (!*child) {
                return nullptr;
            }
            if (level == QuantizerLevels - 1) {
                (*child)->leaf.index = QuantizerNoIndex;
                ++quantizer->leaves;
            }
        }
        node = *child;
    }
    return &node->leaf;
}

// The leaf of the key, or null when its cell holds no colour.
static const QuantizerLeaf *QuantizerFindLeaf(const PaletteQuantizer *quantizer, uint32_t key)
{
    const QuantizerNode *node = quantizer->root;
    for (int32_t level = 0; level < QuantizerLevels && node; ++level) {
        node = node->children[(key >> (4 * level)) & 15u];
    }
    return node ? &node->leaf : nullptr;
}

static void QuantizerFreeBelow(PaletteQuantizer *quantizer, QuantizerNode *node, int32_t depth)
{
    if (depth < QuantizerLevels) {
        for (QuantizerNode *child : node->children) {
            if (child) {
                QuantizerFreeBelow(quantizer, child, depth + 1);
            }
        }
    }
    EnginePoolFree(quantizer->nodePool, node);
}

// ---------------------------------------------------------------------------------------------
// Life.

void QuantizerTerm(PaletteQuantizer *quantizer)
{
    if (!quantizer) {
        return;
    }
    if (quantizer->root) {
        QuantizerFreeBelow(quantizer, quantizer->root, 0);
    }
    if (quantizer->nodePool) {
        PoolDestroy(quantizer->nodePool);
    }
    EngineFree(quantizer->boxes);
    EngineFree(quantizer->variances);
    std::memset(quantizer, 0, sizeof *quantizer);
}

int32_t QuantizerInit(PaletteQuantizer *quantizer)
{
    if (!quantizer) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    std::memset(quantizer, 0, sizeof *quantizer);
    quantizer->boxes =
        static_cast<ColourBox *>(EngineAllocZeroed(QuantizerMaxColours, sizeof(ColourBox)));
    quantizer->variances = static_cast<float *>(EngineAllocZeroed(QuantizerMaxColours, sizeof(float)));
    if (!quantizer->boxes || !quantizer->variances) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, QuantizerMaxColours * sizeof(ColourBox));
        QuantizerTerm(quantizer);
        return 0;
    }
    quantizer->nodePool = PoolCreate(sizeof(QuantizerNode), QuantizerNodesPerBlock,
                                     alignof(QuantizerNode));
    quantizer->root = quantizer->nodePool ? QuantizerNewNode(quantizer) : nullptr;
    if (!quantizer->root) {
        QuantizerTerm(quantizer);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Adding colours.

// What QuantizerAddImage and QuantizerMapImage can read: pixels, and the palette the index
// depths need (ImageHasPixels checks the shape and the rows).
static int32_t QuantizerImageUsable(const Image *image)
{
    return image && ImageHasPixels(image) && (image->depth == 32 || image->palette);
}

// The colour of pixel x of a row: itself at depth 32, its palette entry otherwise (a depth-4
// index byte counts with its low four bits, so it stays inside the 16 entries).
static const uint8_t *QuantizerPixelColour(const Image *image, const uint8_t *row, int32_t x)
{
    if (image->depth == 32) {
        return row + 4 * x;
    }
    const uint32_t index = image->depth == 4 ? (row[x] & 0x0Fu) : row[x];
    return image->palette + 4 * index;
}

static void QuantizerCount(QuantizerLeaf *leaf, const uint8_t *colour, double weight)
{
    double squares = 0.0;
    for (int32_t c = 0; c < 4; ++c) {
        const double channel = double(float(colour[c]) * QuantizerByteToChannel);
        leaf->sum[c] += weight * channel;
        squares += channel * channel;
    }
    leaf->weight += weight;
    leaf->squares += weight * squares;
}

int32_t QuantizerAddImage(PaletteQuantizer *quantizer, const Image *image, float weight)
{
    // The weight divides the sums when the palette is made.
    if (!quantizer || !quantizer->root || !QuantizerImageUsable(image) ||
        !std::isfinite(weight) || !(weight > 0.0f)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // Neighbouring pixels are mostly alike: the last one's leaf saves the walk.
    uint32_t lastKey = 0xFFFFFFFFu;
    QuantizerLeaf *leaf = nullptr;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *row = ImageRow(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t *colour = QuantizerPixelColour(image, row, x);
            const uint32_t key = QuantizerKey(colour);
            if (key != lastKey) {
                leaf = QuantizerLeafFor(quantizer, key);
                if (!leaf) {
                    return 0;   // the pool recorded the allocation that failed
                }
                lastKey = key;
            }
            QuantizerCount(leaf, colour, double(weight));
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Box moments.

struct QuantizerMoments {
    double weight;
    double sum[4];
    double squares;
};

static void QuantizerMomentsAdd(QuantizerMoments *to, const QuantizerMoments &from)
{
    to->weight += from.weight;
    for (int32_t c = 0; c < 4; ++c) {
        to->sum[c] += from.sum[c];
    }
    to->squares += from.squares;
}

static void QuantizerMomentsAddLeaf(QuantizerMoments *to, const QuantizerLeaf &leaf)
{
    to->weight += leaf.weight;
    for (int32_t c = 0; c < 4; ++c) {
        to->sum[c] += leaf.sum[c];
    }
    to->squares += leaf.squares;
}

// |S|^2 / W: what a part's colours gain from being drawn as their mean.
static double QuantizerMomentsGain(const QuantizerMoments &m)
{
    double length = 0.0;
    for (int32_t c = 0; c < 4; ++c) {
        length += m.sum[c] * m.sum[c];
    }
    return length / m.weight;
}

static float QuantizerMomentsVariance(const QuantizerMoments &m)
{
    return m.weight > 0.0 ? float(m.squares - QuantizerMomentsGain(m)) : 0.0f;
}

// A descent visits the cube of cells below a node: `origin` its first cell on each axis,
// `size` cells a side. Subtrees whose cube misses the box are skipped.
struct QuantizerCube {
    int32_t origin[4];
    int32_t size;
};

static int32_t QuantizerCubeMeets(const QuantizerCube &cube, const ColourBox &box)
{
    for (int32_t c = 0; c < 4; ++c) {
        if (cube.origin[c] >= box.max[c] || cube.origin[c] + cube.size <= box.min[c]) {
            return 0;
        }
    }
    return 1;
}

static QuantizerCube QuantizerChildCube(const QuantizerCube &parent, uint32_t digit)
{
    QuantizerCube cube;
    cube.size = parent.size / 2;
    for (int32_t c = 0; c < 4; ++c) {
        cube.origin[c] = parent.origin[c] + int32_t((digit >> (3 - c)) & 1u) * cube.size;
    }
    return cube;
}

// What a descent does at every leaf of the box.
typedef void (*QuantizerVisit)(QuantizerLeaf *leaf, const QuantizerCube &cell, void *data);

static void QuantizerDescend(QuantizerNode *node, const QuantizerCube &cube, const ColourBox &box,
                             QuantizerVisit visit, void *data)
{
    if (cube.size == 1) {
        visit(&node->leaf, cube, data);
        return;
    }
    for (uint32_t digit = 0; digit < uint32_t(QuantizerChildren); ++digit) {
        QuantizerNode *child = node->children[digit];
        if (!child) {
            continue;
        }
        const QuantizerCube childCube = QuantizerChildCube(cube, digit);
        if (QuantizerCubeMeets(childCube, box)) {
            QuantizerDescend(child, childCube, box, visit, data);
        }
    }
}

static void QuantizerWalkBox(PaletteQuantizer *quantizer, const ColourBox &box,
                             QuantizerVisit visit, void *data)
{
    const QuantizerCube whole = {{0, 0, 0, 0}, QuantizerLatticeSize};
    QuantizerDescend(quantizer->root, whole, box, visit, data);
}

static void QuantizerVisitSum(QuantizerLeaf *leaf, const QuantizerCube &, void *data)
{
    QuantizerMomentsAddLeaf(static_cast<QuantizerMoments *>(data), *leaf);
}

// One descent gives the moments of every slice of the box along every axis (slice p of axis c:
// the cells with coordinate p on c), from which the moments of both parts of every cut follow:
// a cut costs no descent of its own.
struct QuantizerSlices {
    QuantizerMoments slice[4][QuantizerLatticeSize];
};

static void QuantizerVisitSlices(QuantizerLeaf *leaf, const QuantizerCube &cell, void *data)
{
    QuantizerSlices *slices = static_cast<QuantizerSlices *>(data);
    for (int32_t c = 0; c < 4; ++c) {
        QuantizerMomentsAddLeaf(&slices->slice[c][cell.origin[c]], *leaf);
    }
}

// ---------------------------------------------------------------------------------------------
// Making the palette.

// The best cut of one axis: the position and its score (0 with no cut that leaves colours on
// both sides), and both parts' moments there.
struct QuantizerCut {
    double score;
    int32_t position;
    QuantizerMoments lower, upper;
};

// Lower part: cells below p; upper: the rest. Both are summed from their own end, so a part
// without colours has a weight of exactly 0. The scan stops at the first valid score below the
// one before it.
static QuantizerCut QuantizerBestCut(const QuantizerSlices &slices, const ColourBox &box,
                                     int32_t axis)
{
    const int32_t lo = box.min[axis];
    const int32_t hi = box.max[axis];
    QuantizerMoments upperFrom[QuantizerLatticeSize + 1] = {};
    for (int32_t p = hi - 1; p >= lo; --p) {
        upperFrom[p] = upperFrom[p + 1];
        QuantizerMomentsAdd(&upperFrom[p], slices.slice[axis][p]);
    }
    QuantizerCut best = {};
    QuantizerMoments lower = {};
    double previous = -1.0;
    for (int32_t p = lo; p < hi; ++p) {
        if (p > lo) {
            QuantizerMomentsAdd(&lower, slices.slice[axis][p - 1]);
        }
        const QuantizerMoments &upper = upperFrom[p];
        if (!(lower.weight > 0.0) || !(upper.weight > 0.0)) {
            continue;
        }
        const double score = QuantizerMomentsGain(lower) + QuantizerMomentsGain(upper);
        if (previous >= 0.0 && score < previous) {
            break;
        }
        previous = score;
        if (score > best.score) {
            best = QuantizerCut{score, p, lower, upper};
        }
    }
    return best;
}

// The box of largest variance above 0 (the first of equals), or -1.
static int32_t QuantizerWidestBox(const PaletteQuantizer *quantizer, int32_t made)
{
    int32_t chosen = -1;
    for (int32_t i = 0; i < made; ++i) {
        if (quantizer->variances[i] > 0.0f &&
            (chosen < 0 || quantizer->variances[i] > quantizer->variances[chosen])) {
            chosen = i;
        }
    }
    return chosen;
}

// Splits box `chosen` at its best cut into itself and box `made`; 0 when no cut leaves colours
// on both sides (its variance is then set to 0).
static int32_t QuantizerSplit(PaletteQuantizer *quantizer, int32_t chosen, int32_t made,
                              QuantizerSlices *slices)
{
    ColourBox &box = quantizer->boxes[chosen];
    std::memset(slices, 0, sizeof *slices);
    QuantizerWalkBox(quantizer, box, QuantizerVisitSlices, slices);
    int32_t axis = -1;
    QuantizerCut cut = {};
    for (int32_t c = 0; c < 4; ++c) {
        const QuantizerCut candidate = QuantizerBestCut(*slices, box, c);
        // On equal scores the earlier axis keeps it: R, then G, B, A.
        if (candidate.score > cut.score) {
            cut = candidate;
            axis = c;
        }
    }
    if (axis < 0) {
        quantizer->variances[chosen] = 0.0f;
        return 0;
    }
    quantizer->boxes[made] = box;
    quantizer->boxes[made].min[axis] = uint8_t(cut.position);
    box.max[axis] = uint8_t(cut.position);
    quantizer->variances[chosen] = QuantizerMomentsVariance(cut.lower);
    quantizer->variances[made] = QuantizerMomentsVariance(cut.upper);
    return 1;
}

struct QuantizerAssign {
    uint8_t index;
    QuantizerMoments moments;
};

static void QuantizerVisitAssign(QuantizerLeaf *leaf, const QuantizerCube &, void *data)
{
    QuantizerAssign *assign = static_cast<QuantizerAssign *>(data);
    leaf->index = assign->index;
    QuantizerMomentsAddLeaf(&assign->moments, *leaf);
}

// A channel's mean as a byte: truncated, and held to 255, as a channel of 255 comes to a
// little more than 1 (its byte times 0.003921569) and would otherwise wrap to 0.
static uint8_t QuantizerMeanByte(double sum, double weight)
{
    if (!(weight > 0.0)) {
        return 0;
    }
    const double value = sum * (QuantizerChannelToByte / weight);
    return value >= 255.0 ? 255 : (value > 0.0 ? uint8_t(value) : 0);
}

int32_t QuantizerMakePalette(uint8_t *palette, int32_t count, PaletteQuantizer *quantizer)
{
    if (!palette || !quantizer || !quantizer->root || count < 1) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // Never more boxes than the arrays hold, whatever was asked.
    int32_t wanted = count < quantizer->leaves ? count : quantizer->leaves;
    wanted = wanted < QuantizerMaxColours ? wanted : QuantizerMaxColours;
    std::memset(quantizer->boxes, 0, QuantizerMaxColours * sizeof(ColourBox));
    std::memset(quantizer->variances, 0, QuantizerMaxColours * sizeof(float));
    int32_t made = 0;
    if (wanted > 0) {
        quantizer->boxes[0] = ColourBox{{0, 0, 0, 0}, {32, 32, 32, 32}};
        QuantizerMoments whole = {};
        QuantizerWalkBox(quantizer, quantizer->boxes[0], QuantizerVisitSum, &whole);
        quantizer->variances[0] = QuantizerMomentsVariance(whole);
        made = 1;
    }
    QuantizerSlices slices;
    while (made < wanted) {
        const int32_t chosen = QuantizerWidestBox(quantizer, made);
        if (chosen < 0) {
            break;
        }
        made += QuantizerSplit(quantizer, chosen, made, &slices);
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t *entry = palette + 4 * size_t(i);
        if (i >= made) {
            std::memset(entry, 0, 4);
            continue;
        }
        QuantizerAssign assign = {uint8_t(i), {}};
        QuantizerWalkBox(quantizer, quantizer->boxes[i], QuantizerVisitAssign, &assign);
        for (int32_t c = 0; c < 4; ++c) {
            entry[c] = QuantizerMeanByte(assign.moments.sum[c], assign.moments.weight);
        }
    }
    quantizer->made = made;
    std::memcpy(quantizer->palette, palette, 4 * size_t(made));
    return made;
}

// ---------------------------------------------------------------------------------------------
// Mapping.

// The entry of the palette made nearest to the colour; 0 before any palette was made.
static uint8_t QuantizerNearest(const PaletteQuantizer *quantizer, const uint8_t *colour)
{
    int32_t best = 0;
    int32_t bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < quantizer->made; ++i) {
        const uint8_t *entry = quantizer->palette + 4 * i;
        int32_t distance = 0;
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t difference = int32_t(entry[c]) - int32_t(colour[c]);
            distance += difference * difference;
        }
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return uint8_t(best);
}

// A colour's index: its leaf's, or the nearest entry when its cell was never added or was
// added after the palette was made.
static uint8_t QuantizerIndexOf(const PaletteQuantizer *quantizer, const uint8_t *colour)
{
    const QuantizerLeaf *leaf = QuantizerFindLeaf(quantizer, QuantizerKey(colour));
    if (leaf && leaf->index != QuantizerNoIndex && leaf->index < quantizer->made) {
        return leaf->index;
    }
    return QuantizerNearest(quantizer, colour);
}

int32_t QuantizerMapImage(uint8_t *pixels, int32_t stride, int32_t depth, int32_t packed,
                          PaletteQuantizer *quantizer, const Image *image)
{
    if (!pixels || !quantizer || !quantizer->root || !QuantizerImageUsable(image) ||
        (depth != 4 && depth != 8)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const uint8_t mask = depth == 4 ? 0x0F : 0xFF;
    const int32_t pack = depth == 4 && packed;
    uint8_t lastColour[4] = {};
    uint8_t lastIndex = 0;
    int32_t haveLast = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *row = ImageRow(image, y);
        uint8_t *out = pixels + ptrdiff_t(y) * ptrdiff_t(stride);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t *colour = QuantizerPixelColour(image, row, x);
            if (!haveLast || std::memcmp(colour, lastColour, 4) != 0) {
                lastIndex = uint8_t(QuantizerIndexOf(quantizer, colour) & mask);
                std::memcpy(lastColour, colour, 4);
                haveLast = 1;
            }
            if (!pack) {
                out[x] = lastIndex;
            } else if (x % 2 == 0) {
                out[x / 2] = uint8_t((out[x / 2] & 0xF0) | lastIndex);
            } else {
                out[x / 2] = uint8_t((out[x / 2] & 0x0F) | (lastIndex << 4));
            }
        }
    }
    return 1;
}
