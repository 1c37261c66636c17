// Text as quads: the toolkit's open and close with its batch, the quads of a text cut at the
// frame buffer's edges, immediate and batched printing, and the flush that draws a batch under
// the render states text needs and gives the caller's states back. Owns CharsetToolkit.
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/memory.h"
#include "engine/core/renderstate.h"
#include "engine/image/raster.h"
#include "engine/toolkits/charset_local.h"

CharsetToolkitState CharsetToolkit;

// A character that draws nothing, for texts whose spaces are drawn.
constexpr int32_t CharsetSkipNothing = -1;

int32_t CharsetOpen()
{
    if (CharsetToolkit.open) {
        return 1;
    }
    const size_t vertexBytes = sizeof(Im2DVertex) * 4 * CharsetBatchCapacity;
    const size_t indexBytes = sizeof(uint32_t) * 6 * CharsetBatchCapacity;
    auto *vertices = static_cast<Im2DVertex *>(EngineAlloc(vertexBytes));
    if (!vertices) {
        ErrorSet(CharsetToolkitId, ErrorOutOfMemory, vertexBytes);
        return 0;
    }
    auto *indices = static_cast<uint32_t *>(EngineAlloc(indexBytes));
    if (!indices) {
        EngineFree(vertices);
        ErrorSet(CharsetToolkitId, ErrorOutOfMemory, indexBytes);
        return 0;
    }
    CharsetToolkit = CharsetToolkitState{1, vertices, indices, 0, nullptr};
    return 1;
}

void CharsetClose()
{
    if (!CharsetToolkit.open) {
        return;
    }
    EngineFree(CharsetToolkit.vertices);
    EngineFree(CharsetToolkit.indices);
    CharsetToolkit = CharsetToolkitState{};
}

// ---------------------------------------------------------------------------------------------
// Quads

// What every quad of one print needs from the camera it is drawn into: the frame buffer's
// size, which cuts the cells, and the two per-vertex constants of 2D drawing.
struct CharsetTarget {
    int64_t width;
    int64_t height;
    float screenZ;
    float recipW;
};

// Without a current camera (or with one that has no frame buffer) nothing fits: an empty target.
static CharsetTarget CharsetTargetOfCurrentCamera()
{
    const Camera *camera = CurrentGlobals->currentCamera;
    const Raster *frameBuffer = camera ? CameraGetRaster(camera) : nullptr;
    if (!frameBuffer) {
        return CharsetTarget{0, 0, 0.0f, 1.0f};
    }
    return CharsetTarget{RasterGetWidth(frameBuffer), RasterGetHeight(frameBuffer),
                         Im2DGetNearScreenZ(), 1.0f / CameraGetNearClip(camera)};
}

// Cell edges lie on pixel boundaries: the driver's 2D mode has a pixel's centre half a pixel in,
// so the quad covers the cell's pixels exactly and each one samples the middle of its texel
// (edges on the centres would move the text a row down and sample between texels).
static float CharsetScreen(int64_t pixel)
{
    return float(pixel);
}

static float CharsetTexel(int64_t texel)
{
    return float(texel) / float(CharsetTextureSide);
}

static Im2DVertex CharsetVertex(const CharsetTarget *target, int64_t x, int64_t y, int64_t u,
                                int64_t v)
{
    return Im2DVertex{CharsetScreen(x),
                      CharsetScreen(y),
                      target->screenZ,
                      RGBA{255, 255, 255, 255},
                      {CharsetTexel(u), CharsetTexel(v), 0.0f, 1.0f},
                      target->recipW};
}

// The cell of `glyph` with its top-left corner at (x, y), cut to [0, W - 1] x [0, H - 1] with
// the texture cell cut by as many texels, as quad `quad` of the arrays. Only called for a cell
// that reaches into the frame buffer.
static void CharsetEmitQuad(const CharsetTarget *target, int32_t glyph, int64_t x, int64_t y,
                            Im2DVertex *vertices, uint32_t *indices, int32_t quad)
{
    const int64_t left = x > 0 ? x : 0;
    const int64_t top = y > 0 ? y : 0;
    const int64_t right = x + CharsetFontWidth < target->width - 1 ? x + CharsetFontWidth
                                                                    : target->width - 1;
    const int64_t bottom = y + CharsetFontHeight < target->height - 1 ? y + CharsetFontHeight
                                                                       : target->height - 1;
    const int64_t cellU = CharsetFontWidth * (glyph % CharsetTileColumns);
    const int64_t cellV = CharsetFontHeight * (glyph / CharsetTileColumns);
    const int64_t u0 = cellU + (left - x);
    const int64_t u1 = cellU + (right - x);
    const int64_t v0 = cellV + (top - y);
    const int64_t v1 = cellV + (bottom - y);
    Im2DVertex *corner = vertices + 4 * quad;
    corner[0] = CharsetVertex(target, left, top, u0, v0);
    corner[1] = CharsetVertex(target, left, bottom, u0, v1);
    corner[2] = CharsetVertex(target, right, bottom, u1, v1);
    corner[3] = CharsetVertex(target, right, top, u1, v0);
    const uint32_t first = uint32_t(4 * quad);
    const uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
    for (int32_t k = 0; k < 6; ++k) {
        indices[6 * quad + k] = first + pattern[k];
    }
}

// Whether any of the cell at (x, y) lies inside the frame buffer (an empty one holds none).
static int32_t CharsetCellReaches(const CharsetTarget *target, int64_t x, int64_t y)
{
    return target->width > 0 && target->height > 0 && y < target->height && y + CharsetFontHeight >= 1 && x < target->width &&
           x + CharsetFontWidth >= 1;
}

// Quads for `count` bytes of text whose first character's cell is at (x, y), from quad `first`
// of the arrays on; the number of quads made. Every byte takes its place, drawn or not: the
// skipped character and bytes the font has no glyph for (any outside 32 to 122) make none.
static int32_t CharsetBuildQuads(const CharsetTarget *target, const uint8_t *text, size_t count,
                                 int64_t x, int64_t y, int32_t skip, Im2DVertex *vertices,
                                 uint32_t *indices, int32_t first)
{
    int32_t made = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t character = text[i];
        const int64_t left = x + CharsetFontWidth * int64_t(i);
        if (character == skip || character < CharsetFontFirst || character > CharsetFontLast ||
            !CharsetCellReaches(target, left, y)) {
            continue;
        }
        CharsetEmitQuad(target, character - CharsetFontFirst, left, y, vertices, indices,
                        first + made);
        ++made;
    }
    return made;
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The states text is drawn under, in the order they are set, and the order they are saved and
// given back in. The texture goes before its filter, which then applies to the charset alone.
struct CharsetStateSetting {
    int32_t state;
    int32_t value;   // for RsTextureRaster: the charset
};

static const CharsetStateSetting CharsetDrawStates[] = {
    {RsZTest, 0},
    {RsZWrite, 0},
    {RsTextureRaster, 0},
    {RsTextureFilter, TextureFilterNearest},
    {RsSrcBlend, BlendSrcAlpha},
    {RsDestBlend, BlendInvSrcAlpha},
    {RsCullMode, CullNone},
};

static const int32_t CharsetSavedStates[] = {
    RsZTest, RsZWrite, RsSrcBlend, RsDestBlend, RsTextureRaster, RsTextureFilter, RsCullMode,
};
constexpr int32_t CharsetSavedCount = int32_t(sizeof(CharsetSavedStates) / sizeof(int32_t));

// A state as it was: an integer, or the texture raster; given back only if it could be read.
struct CharsetSavedState {
    int32_t read;
    int32_t value;
    Raster *raster;
};

static void CharsetStatesSave(CharsetSavedState *saved)
{
    for (int32_t i = 0; i < CharsetSavedCount; ++i) {
        const int32_t state = CharsetSavedStates[i];
        saved[i] = CharsetSavedState{0, 0, nullptr};
        saved[i].read = state == RsTextureRaster ? RenderStateGet(state, &saved[i].raster)
                                                 : RenderStateGet(state, &saved[i].value);
    }
}

static void CharsetStatesRestore(const CharsetSavedState *saved)
{
    for (int32_t i = 0; i < CharsetSavedCount; ++i) {
        const int32_t state = CharsetSavedStates[i];
        if (!saved[i].read) {
            continue;
        }
        RenderStateSet(state, state == RsTextureRaster ? static_cast<void *>(saved[i].raster)
                                                       : RenderStateValue(saved[i].value));
    }
}

// One indexed triangle list of `quads` characters in the charset's texture, blended by its
// alpha (a transparent background shows what is behind), the caller's states given back.
// Render states exist only while a camera is current, and so does somewhere to draw.
static void CharsetDrawQuads(Charset *charset, Im2DVertex *vertices, const uint32_t *indices,
                             int32_t quads)
{
    if (!CurrentGlobals->currentCamera || quads <= 0) {
        return;
    }
    CharsetSavedState saved[CharsetSavedCount];
    CharsetStatesSave(saved);
    for (const CharsetStateSetting &setting : CharsetDrawStates) {
        RenderStateSet(setting.state, setting.state == RsTextureRaster
                                          ? static_cast<void *>(charset)
                                          : RenderStateValue(setting.value));
    }
    Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 4 * quads, indices, 6 * quads);
    CharsetStatesRestore(saved);
}

// The characters of a text that can reach into a frame buffer `width` wide when the first one
// is at x: from *first on, *count of them.
static void CharsetReachingSpan(int64_t x, size_t length, int64_t width, size_t *first,
                                size_t *count)
{
    // Cell i reaches in while -7 <= x + 8 i < width.
    const int64_t low = x >= 1 - CharsetFontWidth ? 0 : (1 - CharsetFontWidth - x + 7) / 8;
    const int64_t high = x < width ? (width - 1 - x) / 8 + 1 : 0;
    const int64_t end = high < int64_t(length) ? high : int64_t(length);
    *first = size_t(low);
    *count = low < end ? size_t(end - low) : 0;
}

Charset *CharsetPrint(Charset *charset, const char *text, int32_t x, int32_t y)
{
    if (!charset) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return nullptr;
    }
    if (!text) {
        return nullptr;
    }
    const CharsetTarget target = CharsetTargetOfCurrentCamera();
    // Only what can be seen gets vertices, however long the text.
    size_t first = 0, count = 0;
    CharsetReachingSpan(x, std::strlen(text), target.width, &first, &count);
    if (count == 0) {
        return nullptr;
    }
    const size_t vertexBytes = sizeof(Im2DVertex) * 4 * count;
    const size_t indexBytes = sizeof(uint32_t) * 6 * count;
    auto *vertices = static_cast<Im2DVertex *>(EngineAlloc(vertexBytes));
    auto *indices = static_cast<uint32_t *>(vertices ? EngineAlloc(indexBytes) : nullptr);
    if (!indices) {
        ErrorSet(CharsetToolkitId, ErrorOutOfMemory, vertices ? indexBytes : vertexBytes);
        if (vertices) {
            EngineFree(vertices);
        }
        return nullptr;
    }
    const int32_t quads = CharsetBuildQuads(
        &target, reinterpret_cast<const uint8_t *>(text) + first, count,
        x + CharsetFontWidth * int64_t(first), y, CharsetSkipNothing, vertices, indices, 0);
    CharsetDrawQuads(charset, vertices, indices, quads);
    EngineFree(indices);
    EngineFree(vertices);
    return quads > 0 ? charset : nullptr;
}

Charset *CharsetPrintBuffered(Charset *charset, const char *text, int32_t x, int32_t y,
                              int32_t skipSpaces)
{
    if (!charset) {
        ErrorSet(CharsetToolkitId, ErrorInvalidArgument);
        return nullptr;
    }
    if (!text || !*text || !CharsetToolkit.open) {
        return nullptr;
    }
    if (CharsetToolkit.batchCharset && CharsetToolkit.batchCharset != charset) {
        CharsetFlush();
    }
    const CharsetTarget target = CharsetTargetOfCurrentCamera();
    const int32_t skip = skipSpaces ? ' ' : CharsetSkipNothing;
    const uint8_t *rest = reinterpret_cast<const uint8_t *>(text);
    size_t remaining = std::strlen(text);
    int64_t left = x;
    // A text longer than the batch has room for fills it, goes out, and goes on in a new one.
    for (;;) {
        CharsetToolkit.batchCharset = charset;
        const size_t room = size_t(CharsetBatchCapacity - CharsetToolkit.batched);
        const size_t taken = remaining < room ? remaining : room;
        CharsetToolkit.batched +=
            CharsetBuildQuads(&target, rest, taken, left, y, skip, CharsetToolkit.vertices,
                              CharsetToolkit.indices, CharsetToolkit.batched);
        if (taken == remaining) {
            break;
        }
        CharsetFlush();
        rest += taken;
        remaining -= taken;
        left += CharsetFontWidth * int64_t(taken);
    }
    if (CharsetToolkit.batched == 0) {
        CharsetToolkit.batchCharset = nullptr;
    }
    return charset;
}

int32_t CharsetFlush()
{
    if (CharsetToolkit.batched > 0 && CharsetToolkit.batchCharset) {
        CharsetDrawQuads(CharsetToolkit.batchCharset, CharsetToolkit.vertices,
                         CharsetToolkit.indices, CharsetToolkit.batched);
    }
    CharsetToolkit.batched = 0;
    CharsetToolkit.batchCharset = nullptr;
    return 1;
}
