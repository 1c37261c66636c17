// Native textures: a Texture's filter, addressing, names and every level of its raster written
// in this driver's own form, its size worked out beforehand, and a Texture made again from such
// a body with a new texture raster. Depends on glnativeformat (layout and checked reading), the
// engine's rasters and locks, and the Texture operations.
#include "engine/opengl/glnative.h"

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/stream.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glnativeformat.h"
#include "engine/opengl/glrasterdata.h"

// The Texture's raster when a native body can carry it: a top-level raster of a type whose
// pixels the driver holds, of layout 0x0500 or 0x0600 without a palette (the body has no room
// for one), of a size the reader takes back, and not locked (its levels are locked to be read).
static Raster *GlNativeRasterOf(const Texture *texture)
{
    Raster *raster = texture ? TextureGetRaster(texture) : nullptr;
    if (!raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const int32_t type = raster->type;
    const int32_t format = GlRasterFormatWord(raster);
    if ((type != RasterTypeNormal && type != RasterTypeTexture &&
         type != RasterTypeCameraTexture) ||
        GlNativeLayoutBytes(format) == 0 || GlRasterIsPalettised(raster)) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return nullptr;
    }
    if (GlRasterTopLevel(raster) != raster || raster->pixels || raster->width < 1 ||
        raster->height < 1 || raster->width > GlNativeLargestSide ||
        raster->height > GlNativeLargestSide) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    return raster;
}

// The body's bytes, as the Data model counts them; 0 for a Texture without a raster to carry.
static int64_t GlNativeBodyBytes(const Texture *texture, const Raster *raster)
{
    const int64_t pixels =
        GlNativePixelBytes(GlRasterFormatWord(raster), raster->width, raster->height);
    return GlNativeHeadSize + (ChunkHeaderSize + StringChunkSize(TextureGetName(texture))) +
           (ChunkHeaderSize + StringChunkSize(TextureGetMaskName(texture))) +
           (ChunkHeaderSize + GlNativeRasterRecordSize + pixels);
}

int32_t GlNativeTextureSize(void *out, void *in, int32_t)
{
    const Texture *texture = static_cast<const Texture *>(in);
    const Raster *raster = GlNativeRasterOf(texture);
    if (!out || !raster) {
        return 0;
    }
    *static_cast<int32_t *>(out) = int32_t(GlNativeBodyBytes(texture, raster));
    return 1;
}

static void GlNativePutWord(uint8_t *bytes, uint32_t word)
{
    bytes[0] = uint8_t(word);
    bytes[1] = uint8_t(word >> 8);
    bytes[2] = uint8_t(word >> 16);
    bytes[3] = uint8_t(word >> 24);
}

// Items 1 to 7: the struct with the tag and the texture record, the names, the raster chunk's
// header and record.
static int32_t GlNativeWriteHead(Stream *stream, const Texture *texture, const Raster *raster,
                                 int64_t pixelBytes)
{
    uint8_t record[GlNativeTextureStructSize] = {};
    for (int32_t i = 0; i < 4; ++i) {
        record[i] = uint8_t(GlNativeTag[i]);
    }
    GlNativePutWord(record + 4, uint32_t(TextureGetFilterMode(texture)));
    GlNativePutWord(record + 8, uint32_t(TextureGetAddressingU(texture)));
    GlNativePutWord(record + 12, uint32_t(TextureGetAddressingV(texture)));
    uint8_t rasterRecord[GlNativeRasterRecordSize] = {};
    GlNativePutWord(rasterRecord, uint32_t(GlNativeStoredFormat(GlRasterFormatWord(raster))));
    GlNativePutWord(rasterRecord + 4, uint32_t(raster->width));
    GlNativePutWord(rasterRecord + 8, uint32_t(raster->height));
    return ChunkWriteHeader(stream, ChunkTypeStruct, GlNativeTextureStructSize, ChunkVersion) &&
           StreamWriteBytes(stream, record, sizeof record) &&
           StringChunkWrite(TextureGetName(texture), stream) &&
           StringChunkWrite(TextureGetMaskName(texture), stream) &&
           ChunkWriteHeader(stream, ChunkTypeStruct,
                            uint32_t(GlNativeRasterRecordSize + pixelBytes), ChunkVersion) &&
           StreamWriteBytes(stream, rasterRecord, sizeof rasterRecord);
}

// Item 8: every level as locked for reading; a lock whose rows are not what the size said
// would make the chunk's length wrong, so it fails the write.
static int32_t GlNativeWriteLevels(Stream *stream, Raster *raster)
{
    const int32_t format = GlRasterFormatWord(raster);
    const int32_t width = raster->width;
    const int32_t height = raster->height;
    const int32_t levels = GlNativeLevelCount(format, width, height);
    for (int32_t level = 0; level < levels; ++level) {
        const uint8_t *pixels = RasterLock(raster, level, RasterLockRead);
        if (!pixels) {
            return 0;
        }
        const int64_t bytes = int64_t(raster->stride) * raster->height;
        const int32_t written = bytes == GlNativeLevelBytes(format, width, height, level) &&
                                StreamWriteBytes(stream, pixels, size_t(bytes));
        RasterUnlock(raster);
        if (!written) {
            return 0;
        }
    }
    return 1;
}

// A length the caller announced must be the body's: its chunk header is written already.
int32_t GlNativeTextureWrite(void *out, void *in, int32_t length)
{
    Stream *stream = static_cast<Stream *>(out);
    const Texture *texture = static_cast<const Texture *>(in);
    Raster *raster = GlNativeRasterOf(texture);
    if (!stream || !raster) {
        return 0;
    }
    const int64_t body = GlNativeBodyBytes(texture, raster);
    if (length > 0 && int64_t(length) != body) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, length);
        return 0;
    }
    const int64_t pixelBytes =
        GlNativePixelBytes(GlRasterFormatWord(raster), raster->width, raster->height);
    return GlNativeWriteHead(stream, texture, raster, pixelBytes) &&
           GlNativeWriteLevels(stream, raster);
}

// Every level from the stream into its lock; the unlock uploads it. Any failure leaves the
// raster to the caller, who destroys it (locked or not).
static int32_t GlNativeReadLevels(Stream *stream, Raster *raster, const GlNativeHeader *header)
{
    const int32_t levels = GlNativeLevelCount(header->format, header->width, header->height);
    for (int32_t level = 0; level < levels; ++level) {
        uint8_t *pixels = RasterLock(raster, level, RasterLockWrite | RasterLockNoFetch);
        if (!pixels) {
            return 0;
        }
        const int64_t bytes = int64_t(raster->stride) * raster->height;
        if (bytes != GlNativeLevelBytes(header->format, header->width, header->height, level) ||
            !StreamReadBytes(stream, pixels, size_t(bytes))) {
            return 0;
        }
        if (!RasterUnlock(raster)) {
            return 0;
        }
    }
    return 1;
}

// A new texture raster of the stored size and format, with every level read, or null (the
// raster destroyed).
static Raster *GlNativeReadRaster(Stream *stream, const GlNativeHeader *header)
{
    Raster *raster =
        RasterCreate(header->width, header->height, 0, RasterTypeTexture | header->format);
    if (!raster) {
        return nullptr;
    }
    if (raster->width != header->width || raster->height != header->height ||
        RasterGetFormat(raster) != header->format ||
        !GlNativeReadLevels(stream, raster, header)) {
        RasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

int32_t GlNativeTextureRead(void *out, void *in, int32_t length)
{
    Stream *stream = static_cast<Stream *>(out);
    Texture **result = static_cast<Texture **>(in);
    if (!stream || !result) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    *result = nullptr;
    const int32_t largest = GlMaxTextureSize();
    if (largest <= 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return 0;
    }
    GlNativeHeader header;
    const int32_t side = largest < GlNativeLargestSide ? largest : GlNativeLargestSide;
    if (!GlNativeReadHeader(stream, side, length > 0 ? uint32_t(length) : 0, &header)) {
        return 0;
    }
    Raster *raster = GlNativeReadRaster(stream, &header);
    if (!raster) {
        return 0;
    }
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
        return 0;
    }
    TextureSetFilterMode(texture, header.filterMode);
    TextureSetAddressingU(texture, header.addressingU);
    TextureSetAddressingV(texture, header.addressingV);
    TextureSetName(texture, header.name);
    TextureSetMaskName(texture, header.maskName);
    *result = texture;
    return 1;
}
