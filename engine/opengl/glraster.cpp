// Rasters as the GL holds them: creation as textures (normal rasters, textures, camera
// textures) or as views of the window's frame buffer (camera rasters), destruction, lock and
// unlock of a mip level (texture read-back and upload; one shared frame-buffer copy per window),
// emulated palettes, sub-rasters and mip counts. Owns GlRasterData but for the addressing and
// filter fields, which the render states keep.
#include "engine/opengl/glraster.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/image/raster.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrenderstate.h"

// Only called with a level below the level count, so the shift stays below 32.
static int32_t GlLevelExtent(int32_t size, int32_t level)
{
    const int32_t extent = size >> level;
    return extent > 0 ? extent : 1;
}

static int32_t GlRasterIsTextureType(const Raster *raster)
{
    return raster->type == RasterTypeNormal || raster->type == RasterTypeTexture ||
           raster->type == RasterTypeCameraTexture;
}

static int32_t GlRasterLayout(const Raster *raster)
{
    return GlRasterFormatWord(raster) & RasterFormatLayoutMask;
}

// Bytes per pixel of a locked buffer and per palette entry: 4 for R, G, B, A; 3 for R, G, B.
static int32_t GlLayoutBytes(int32_t layout)
{
    return layout == RasterFormat8888 ? 4 : 3;
}

static GLenum GlLayoutFormat(int32_t layout)
{
    return layout == RasterFormat8888 ? GL_RGBA : GL_RGB;
}

static int32_t GlPaletteEntries(const Raster *raster)
{
    return (GlRasterFormatWord(raster) & RasterFormatPalette4) ? 16 : 256;
}

static int32_t GlRasterIsLocked(const Raster *raster)
{
    return raster->pixels != nullptr ||
           (raster->privateFlags & (RasterLockedRead | RasterLockedWrite)) != 0;
}

// Level 0's size: while a level is locked the raster shows that level's.
static int32_t GlRasterBaseWidth(const Raster *raster)
{
    return raster->pixels && GlRasterIsTextureType(raster) ? raster->savedWidth : raster->width;
}

static int32_t GlRasterBaseHeight(const Raster *raster)
{
    return raster->pixels && GlRasterIsTextureType(raster) ? raster->savedHeight : raster->height;
}

static uint8_t *GlAllocate(size_t size)
{
    MemoryFunctionTable *memory = GlDriverMemory();
    void *block = memory ? memory->memAllocZeroed(1, size) : nullptr;
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
    }
    return static_cast<uint8_t *>(block);
}

static void GlFree(void *block)
{
    MemoryFunctionTable *memory = GlDriverMemory();
    if (block && memory) {
        memory->memFree(block);
    }
}

// Every pack or unpack parameter at its default but the alignment.
static void GlPixelStoreDefaults(GLenum swapBytes, GLenum lsbFirst, GLenum rowLength,
                                 GLenum skipPixels, GLenum skipRows, GLenum alignment,
                                 GLint alignmentValue)
{
    glPixelStorei(swapBytes, GL_FALSE);
    glPixelStorei(lsbFirst, GL_FALSE);
    glPixelStorei(rowLength, 0);
    glPixelStorei(skipPixels, 0);
    glPixelStorei(skipRows, 0);
    glPixelStorei(alignment, alignmentValue);
}

static void GlPackDefaults(GLint alignment)
{
    GlPixelStoreDefaults(GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_PACK_ROW_LENGTH,
                         GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS, GL_PACK_ALIGNMENT, alignment);
}

static void GlUnpackDefaults(GLint alignment)
{
    GlPixelStoreDefaults(GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH,
                         GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS, GL_UNPACK_ALIGNMENT,
                         alignment);
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

// Normal rasters, textures and camera textures get a texture object; a camera texture's level
// 0 is defined at once, with no pixels, so that a camera can copy its frame into it.
static int32_t GlRasterCreateTexture(Raster *raster, GlRasterData *data)
{
    const int32_t layout = GlRasterLayout(raster);
    if (layout != RasterFormat8888 && layout != RasterFormat888) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    const int32_t palettised = GlRasterIsPalettised(raster);
    raster->depth = layout == RasterFormat8888 ? 32 : 24;
    raster->stride = palettised ? raster->width : raster->width * GlLayoutBytes(layout);
    const int32_t larger = raster->width > raster->height ? raster->width : raster->height;
    const int32_t side = raster->type == RasterTypeNormal ? GlNextPowerOfTwo(larger) : larger;
    const int32_t largest = GlMaxTextureSize();
    if (largest <= 0 || !GlMakeCurrent()) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return 0;
    }
    if (side > largest) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    glGenTextures(1, &data->texture);
    if (raster->type == RasterTypeCameraTexture) {
        glBindTexture(GL_TEXTURE_2D, data->texture);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, raster->width, raster->height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        GlRenderStateRebindTexture();
    }
    return 1;
}

// in: the Raster with the asked width, height and depth; flags: type | format word.
int32_t GlRasterCreate(void *, void *in, int32_t flags)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!data || raster->width < 0 || raster->height < 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    GlRasterFormat format;
    if (!GlRasterCheckFormat(flags, &format)) {
        return 0;
    }
    raster->type = uint8_t(format.type);
    raster->flags = uint8_t(flags & 0xF8);
    raster->format = uint8_t(format.format >> 8);
    if (format.depth) {
        raster->depth = format.depth;
    }
    raster->pixels = nullptr;
    raster->palette = nullptr;
    *data = GlRasterData{};
    if (raster->width == 0 || raster->height == 0) {
        // An empty record, for instance to become a sub-raster.
        raster->stride = raster->width * 4;
        raster->flags = 0x80;
        raster->depth = raster->depth ? raster->depth : 32;
        return 1;
    }
    switch (raster->type) {
    case RasterTypeNormal:
    case RasterTypeTexture:
    case RasterTypeCameraTexture:
        return GlRasterCreateTexture(raster, data);
    case RasterTypeCamera:
        raster->stride = raster->width * 4;
        raster->depth = 32;
        return 1;
    default:
        return 1;   // a z buffer is the context's own; type 3 only keeps its format
    }
}

static void GlRasterReleaseReadBack(Raster *raster);

// in: the Raster. Its texture goes, and for a top-level raster every buffer it still holds.
int32_t GlRasterDestroy(void *, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!data) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    GlRenderStateForgetRaster(raster);
    if (GlDrawing.target == raster) {
        GlDrawing.target = nullptr;
    }
    if (raster->type == RasterTypeCamera && raster->pixels) {
        GlRasterReleaseReadBack(raster);
    }
    if (data->texture) {
        if (GlMakeCurrent()) {
            glDeleteTextures(1, &data->texture);
        }
        data->texture = 0;
    }
    if (GlRasterTopLevel(raster) == raster) {
        if (raster->pixels && GlRasterIsTextureType(raster) && !GlRasterIsPalettised(raster)) {
            GlFree(raster->pixels);
        }
        GlFree(data->indices);
        GlFree(data->palette);
        GlFree(data->readBack);
        data->indices = nullptr;
        data->palette = nullptr;
        data->readBack = nullptr;
    }
    raster->pixels = nullptr;
    raster->palette = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Emulated palettes: indices and palette in host memory, colours in the texture

static size_t GlIndexOffset(int32_t width, int32_t height, int32_t level)
{
    size_t offset = 0;
    for (int32_t l = 0; l < level; ++l) {
        offset += size_t(GlLevelExtent(width, l)) * size_t(GlLevelExtent(height, l));
    }
    return offset;
}

// The indices of a level, the store made (zeroed, for every level) on first use.
static uint8_t *GlRasterIndices(const Raster *raster, GlRasterData *data, int32_t level)
{
    const int32_t width = GlRasterBaseWidth(raster);
    const int32_t height = GlRasterBaseHeight(raster);
    if (!data->indices) {
        data->indices =
            GlAllocate(GlIndexOffset(width, height, GlRasterLevelCount(width, height)));
    }
    return data->indices ? data->indices + GlIndexOffset(width, height, level) : nullptr;
}

// One level's indices through the palette into the bound texture, as colours of the raster's
// layout. A palette never locked gives black.
static int32_t GlRasterUploadColours(const Raster *raster, const GlRasterData *data,
                                     int32_t level, const uint8_t *indices)
{
    const int32_t width = GlLevelExtent(GlRasterBaseWidth(raster), level);
    const int32_t height = GlLevelExtent(GlRasterBaseHeight(raster), level);
    const int32_t layout = GlRasterLayout(raster);
    const int32_t bytes = GlLayoutBytes(layout);
    const size_t count = size_t(width) * size_t(height);
    uint8_t *colours = GlAllocate(count * size_t(bytes));
    if (!colours) {
        return 0;
    }
    if (data->palette) {
        const uint32_t indexMask = uint32_t(GlPaletteEntries(raster) - 1);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t *entry = data->palette + (indices[i] & indexMask) * uint32_t(bytes);
            std::memcpy(colours + i * size_t(bytes), entry, size_t(bytes));
        }
    }
    glTexImage2D(GL_TEXTURE_2D, level, bytes, width, height, 0, GlLayoutFormat(layout),
                 GL_UNSIGNED_BYTE, colours);
    GlFree(colours);
    return 1;
}

// A new palette recolours every level uploaded so far (but a level locked for writing, which its
// own unlock uploads).
static int32_t GlRasterRecolour(Raster *raster, GlRasterData *data)
{
    if (!data->indices || !data->texture) {
        return 1;   // no level has colours yet
    }
    if (!GlMakeCurrent()) {
        return 0;
    }
    const int32_t locked = (raster->privateFlags & RasterLockedWrite) ? data->lockedLevel : -1;
    const int32_t levels =
        GlRasterLevelCount(GlRasterBaseWidth(raster), GlRasterBaseHeight(raster));
    int32_t result = 1;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GlUnpackDefaults(1);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    for (int32_t level = 0; level < levels && level < 32; ++level) {
        if (level != locked && (data->levelsWritten & (1u << level))) {
            const uint8_t *indices = GlRasterIndices(raster, data, level);
            result &= GlRasterUploadColours(raster, data, level, indices);
        }
    }
    glPopClientAttrib();
    GlRenderStateRebindTexture();
    return result;
}

// out: the palette; in: the Raster (a top-level palettised texture); mode: RasterLock*. The
// palette as last unlocked (zeroed at first); the texture is never asked for it.
int32_t GlRasterLockPalette(void *out, void *in, int32_t mode)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!out || !data) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlRasterIsTextureType(raster) || !GlRasterIsPalettised(raster)) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    if (GlRasterTopLevel(raster) != raster || raster->palette) {
        return 0;
    }
    if (!data->palette) {
        const int32_t bytes = GlLayoutBytes(GlRasterLayout(raster));
        data->palette = GlAllocate(size_t(GlPaletteEntries(raster)) * size_t(bytes));
        if (!data->palette) {
            return 0;
        }
    }
    raster->palette = data->palette;
    raster->privateFlags |= (mode & RasterLockWrite) ? RasterPaletteLockedWrite : 0;
    raster->privateFlags |= (mode & RasterLockRead) ? RasterPaletteLockedRead : 0;
    *static_cast<uint8_t **>(out) = raster->palette;
    return 1;
}

// in: the Raster. A palette locked for writing recolours the texture; a sub-raster has nothing
// to unlock.
int32_t GlRasterUnlockPalette(void *, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!data) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlRasterIsTextureType(raster) || !GlRasterIsPalettised(raster)) {
        return 0;
    }
    if (GlRasterTopLevel(raster) != raster) {
        return 1;
    }
    if (!raster->palette) {
        return 0;
    }
    int32_t result = 1;
    if (raster->privateFlags & RasterPaletteLockedWrite) {
        result = GlRasterRecolour(raster, data);
    }
    raster->palette = nullptr;
    raster->privateFlags &= uint8_t(~(RasterPaletteLockedRead | RasterPaletteLockedWrite));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Lock and unlock of normal rasters, textures and camera textures

// The texture's size at a level: a normal raster's texture has power-of-two sides.
static void GlRasterTextureExtent(const Raster *raster, int32_t level, GLint *width, GLint *height)
{
    int32_t w = GlRasterBaseWidth(raster);
    int32_t h = GlRasterBaseHeight(raster);
    if (raster->type == RasterTypeNormal) {
        w = GlNextPowerOfTwo(w);
        h = GlNextPowerOfTwo(h);
    }
    *width = GlLevelExtent(w, level);
    *height = GlLevelExtent(h, level);
}

// The level's texels into the locked buffer (rows of the raster's stride). A level the texture
// does not have at the expected size is not read: it would not fit.
static int32_t GlRasterFetch(const Raster *raster, const GlRasterData *data, int32_t level,
                             uint8_t *pixels)
{
    if (!GlMakeCurrent()) {
        return 0;
    }
    GLint width = 0;
    GLint height = 0;
    GlRasterTextureExtent(raster, level, &width, &height);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    GLint haveWidth = 0;
    GLint haveHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &haveWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &haveHeight);
    if (haveWidth == width && haveHeight == height) {
        const int32_t layout = GlRasterLayout(raster);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        GlPackDefaults(1);
        glGetTexImage(GL_TEXTURE_2D, level, GlLayoutFormat(layout), GL_UNSIGNED_BYTE, pixels);
        glPopClientAttrib();
        // A normal raster's texture rows are a power of two wide, its own rows are not: the
        // buffer holds the whole texture, and its rows move down to the raster's stride.
        const size_t textureRow = size_t(width) * size_t(GlLayoutBytes(layout));
        const size_t rasterRow = size_t(raster->stride);
        for (int32_t row = 1; row < raster->height && textureRow != rasterRow; ++row) {
            std::memmove(pixels + size_t(row) * rasterRow, pixels + size_t(row) * textureRow,
                         rasterRow);
        }
    }
    GlRenderStateRebindTexture();
    return 1;
}

static int32_t GlRasterLockTexture(Raster *raster, GlRasterData *data, int32_t mode,
                                   uint32_t level, void **out)
{
    if (GlRasterTopLevel(raster) != raster || GlRasterIsLocked(raster)) {
        return 0;
    }
    const int32_t layout = GlRasterLayout(raster);
    if (layout != RasterFormat8888 && layout != RasterFormat888) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    // Checked before any shift: a level of 32 or more would shift out of range.
    if (level >= uint32_t(GlRasterLevelCount(raster->width, raster->height))) {
        ErrorSet(ErrorModuleCore, ErrorRasterLevel);
        return 0;
    }
    const int32_t palettised = GlRasterIsPalettised(raster);
    const int32_t bytes = palettised ? 1 : GlLayoutBytes(layout);
    const int32_t width = GlLevelExtent(raster->width, int32_t(level));
    const int32_t height = GlLevelExtent(raster->height, int32_t(level));
    uint8_t *pixels = nullptr;
    if (palettised) {
        pixels = GlRasterIndices(raster, data, int32_t(level));
    } else {
        GLint textureWidth = 0;
        GLint textureHeight = 0;
        GlRasterTextureExtent(raster, int32_t(level), &textureWidth, &textureHeight);
        const size_t size = raster->type == RasterTypeNormal
                                ? size_t(textureWidth) * size_t(textureHeight) * 4
                                : size_t(height) * size_t(width) * size_t(bytes);
        pixels = GlAllocate(size);
    }
    if (!pixels) {
        return 0;
    }
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    raster->savedStride = raster->stride;
    raster->width = width;
    raster->height = height;
    raster->stride = bytes * width;
    raster->pixels = pixels;
    // Palettised rasters keep their indices: the buffer already holds them.
    if (!palettised && !(mode & RasterLockNoFetch) && data->texture &&
        !GlRasterFetch(raster, data, int32_t(level), pixels)) {
        raster->pixels = nullptr;
        raster->width = raster->savedWidth;
        raster->height = raster->savedHeight;
        raster->stride = raster->savedStride;
        GlFree(pixels);
        return 0;
    }
    data->lockedLevel = uint8_t(level);
    raster->privateFlags |= (mode & RasterLockWrite) ? RasterLockedWrite : 0;
    raster->privateFlags |= (mode & RasterLockRead) ? RasterLockedRead : 0;
    *out = pixels;
    return 1;
}

static int32_t GlRasterUpload(Raster *raster, GlRasterData *data)
{
    if (!data->texture) {
        return 1;
    }
    if (!GlMakeCurrent()) {
        return 0;
    }
    const int32_t level = data->lockedLevel;
    const int32_t layout = GlRasterLayout(raster);
    int32_t result = 1;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GlUnpackDefaults(1);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    if (GlRasterIsPalettised(raster)) {
        result = GlRasterUploadColours(raster, data, level, raster->pixels);
        if (result && level < 32) {
            data->levelsWritten |= 1u << level;
        }
    } else {
        GLint width = 0;
        GLint height = 0;
        GlRasterTextureExtent(raster, level, &width, &height);
        if (raster->type == RasterTypeNormal) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, raster->width);
        }
        glTexImage2D(GL_TEXTURE_2D, level, GlLayoutBytes(layout), width, height, 0,
                     GlLayoutFormat(layout), GL_UNSIGNED_BYTE, raster->pixels);
    }
    glPopClientAttrib();
    GlRenderStateRebindTexture();
    return result;
}

static int32_t GlRasterUnlockTexture(Raster *raster, GlRasterData *data)
{
    if (GlRasterTopLevel(raster) != raster || !raster->pixels) {
        return 0;
    }
    int32_t result = 1;
    if (raster->privateFlags & RasterLockedWrite) {
        result = GlRasterUpload(raster, data);
    }
    if (!GlRasterIsPalettised(raster)) {
        GlFree(raster->pixels);
    }
    raster->pixels = nullptr;
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->stride = raster->savedStride;
    raster->privateFlags &= uint8_t(~(RasterLockedRead | RasterLockedWrite));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Lock and unlock of camera rasters: one copy of the window's frame buffer, shared

// The top-level raster's rows, top row first, from the back buffer.
static int32_t GlRasterReadFrameBuffer(Raster *top, GlRasterData *topData)
{
    const size_t size = size_t(top->height) * size_t(top->stride);
    if (size == 0 || !GlMakeCurrent()) {
        return 0;
    }
    uint8_t *copy = GlAllocate(size);
    if (!copy) {
        return 0;
    }
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GlPackDefaults(4);
    glReadBuffer(GL_BACK);
    const GLint clientHeight = GlClientHeight();
    for (int32_t row = top->height - 1; row >= 0; --row) {
        glReadPixels(0, clientHeight - 1 - row, top->width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     copy + size_t(row) * size_t(top->stride));
    }
    glPopClientAttrib();
    glPopAttrib();
    topData->readBack = copy;
    return 1;
}

static int32_t GlRasterLockCamera(Raster *raster, int32_t mode, uint32_t level, void **out)
{
    if (GlRasterIsLocked(raster) || level > 0) {
        return 0;
    }
    Raster *top = GlRasterTopLevel(raster);
    GlRasterData *topData = GlRasterDataOf(top);
    if (!topData->readBack && !GlRasterReadFrameBuffer(top, topData)) {
        return 0;
    }
    ++topData->readBackUsers;
    raster->privateFlags |= (mode & RasterLockWrite) ? RasterLockedWrite : 0;
    raster->privateFlags |= (mode & RasterLockRead) ? RasterLockedRead : 0;
    raster->pixels = topData->readBack + size_t(raster->offsetY) * size_t(top->stride) +
                     size_t(raster->offsetX) * size_t(top->depth / 8);
    *out = raster->pixels;
    return 1;
}

// The locked rows go back into the frame buffer as they are: nothing of the drawing state may
// touch them (texturing, blending, the tests, fog, the scissor box), and the caller's matrices
// and pixel store are given back afterwards.
static void GlRasterWriteBack(const Raster *raster, const Raster *top)
{
    if (!GlMakeCurrent()) {
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, top->width, 0.0, top->height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, top->width, top->height);
    static const GLenum untouched[] = {GL_TEXTURE_2D, GL_BLEND,        GL_DEPTH_TEST, GL_ALPHA_TEST,
                                       GL_STENCIL_TEST, GL_FOG,        GL_SCISSOR_TEST};
    for (GLenum capability : untouched) {
        glDisable(capability);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GlUnpackDefaults(4);
    const GLint clientHeight = GlClientHeight();
    for (int32_t row = 0; row < raster->height; ++row) {
        glRasterPos2i(raster->offsetX, clientHeight - raster->offsetY - 1 - row);
        GLboolean valid = GL_FALSE;
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
        if (valid) {
            glDrawPixels(raster->width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         raster->pixels + size_t(row) * size_t(raster->stride));
        }
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

// One user less of the window's copy; the last one frees it.
static void GlRasterReleaseReadBack(Raster *raster)
{
    GlRasterData *topData = GlRasterDataOf(GlRasterTopLevel(raster));
    raster->pixels = nullptr;
    raster->privateFlags &= uint8_t(~(RasterLockedRead | RasterLockedWrite));
    if (topData->readBackUsers > 0 && --topData->readBackUsers == 0) {
        GlFree(topData->readBack);
        topData->readBack = nullptr;
    }
}

// Only a lock for writing is written back: a read-only lock has changed nothing, and writing
// its rows back would undo what was drawn since.
static int32_t GlRasterUnlockCamera(Raster *raster)
{
    if (!raster->pixels) {
        return 0;
    }
    Raster *top = GlRasterTopLevel(raster);
    if (GlRasterDataOf(top)->readBack && (raster->privateFlags & RasterLockedWrite)) {
        GlRasterWriteBack(raster, top);
    }
    GlRasterReleaseReadBack(raster);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The lock slots, sub-rasters and mip counts

// out: the pixel pointer; in: the Raster; modeAndLevel: RasterLock* + 256 x mip level.
int32_t GlRasterLock(void *out, void *in, int32_t modeAndLevel)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!out || !data) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const int32_t mode = modeAndLevel & 0xFF;
    const uint32_t level = uint32_t(modeAndLevel) >> 8;
    void **pixels = static_cast<void **>(out);
    if (GlRasterIsTextureType(raster)) {
        return GlRasterLockTexture(raster, data, mode, level, pixels);
    }
    if (raster->type == RasterTypeCamera) {
        return GlRasterLockCamera(raster, mode, level, pixels);
    }
    return 0;
}

// in: the Raster. A texture locked for writing is uploaded; a camera raster locked for writing
// is written back into the frame buffer.
int32_t GlRasterUnlock(void *, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(in);
    GlRasterData *data = GlRasterDataOf(raster);
    if (!data) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (GlRasterIsTextureType(raster)) {
        return GlRasterUnlockTexture(raster, data);
    }
    if (raster->type == RasterTypeCamera) {
        return GlRasterUnlockCamera(raster);
    }
    return 0;
}

// out: the sub-raster, with its width, height and offsets inside the top-level raster set; in:
// its parent. The sub-raster becomes a view of the top-level raster: it has no body of its own
// (a raster that has one, or is locked, is refused) and must lie inside it.
int32_t GlRasterMakeSub(void *out, void *in, int32_t)
{
    Raster *sub = static_cast<Raster *>(out);
    Raster *parent = static_cast<Raster *>(in);
    const GlRasterData *subData = GlRasterDataOf(sub);
    if (!subData || !parent || sub == parent) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    Raster *top = GlRasterTopLevel(parent);
    const int32_t inside = sub->width >= 0 && sub->height >= 0 && sub->offsetX >= 0 &&
                           sub->offsetY >= 0 && sub->offsetX + sub->width <= top->width &&
                           sub->offsetY + sub->height <= top->height;
    if (!inside || subData->texture || subData->indices || GlRasterIsLocked(sub)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    sub->parent = top;
    sub->stride = parent->stride;
    sub->depth = parent->depth;
    sub->type = parent->type;
    sub->format = parent->format;
    return 1;
}

// out: the level count (int32_t); in: the Raster.
int32_t GlRasterMipLevels(void *out, void *in, int32_t)
{
    const Raster *raster = static_cast<const Raster *>(in);
    if (!out || !raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    *static_cast<int32_t *>(out) =
        GlRasterLevelCount(GlRasterBaseWidth(raster), GlRasterBaseHeight(raster));
    return 1;
}
