// The native texture body's layout and its reading up to the pixels: sizes worked out in 64
// bits, every word a stream delivers checked before anything is made from it. Depends on the
// core only (streams, chunks, errors, the raster format bits), so that it can be fuzzed alone.
#include "engine/opengl/glnativeformat.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/stream.h"

int32_t GlNativeLayoutBytes(int32_t format)
{
    const int32_t layout = format & RasterFormatLayoutMask;
    return layout == RasterFormat8888 ? 4 : (layout == RasterFormat888 ? 3 : 0);
}

// Bits needed for the larger side, as the driver counts a raster's levels.
int32_t GlNativeLevelCount(int32_t format, int32_t width, int32_t height)
{
    if (!(format & RasterFormatMipmap)) {
        return 1;
    }
    uint32_t larger = uint32_t(width > height ? width : height);
    int32_t count = 0;
    while (larger) {
        ++count;
        larger >>= 1;
    }
    return count;
}

static int64_t GlNativeExtent(int32_t size, int32_t level)
{
    const int64_t extent = int64_t(size) >> level;
    return extent > 0 ? extent : 1;
}

int64_t GlNativeLevelBytes(int32_t format, int32_t width, int32_t height, int32_t level)
{
    return GlNativeLayoutBytes(format) * GlNativeExtent(width, level) *
           GlNativeExtent(height, level);
}

int64_t GlNativePixelBytes(int32_t format, int32_t width, int32_t height)
{
    int64_t bytes = 0;
    const int32_t levels = GlNativeLevelCount(format, width, height);
    for (int32_t level = 0; level < levels && level < 32; ++level) {
        bytes += GlNativeLevelBytes(format, width, height, level);
    }
    return bytes;
}

int32_t GlNativeStoredFormat(int32_t format)
{
    return format & 0xFF00 & ~RasterFormatAutoMipmap;
}

static uint32_t GlNativeWord(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

// Finds the next struct chunk; ChunkFind refuses a version outside 0x301 to 0x310.
static int32_t GlNativeFindStruct(Stream *stream, uint32_t *length)
{
    uint32_t version = 0;
    return ChunkFind(stream, ChunkTypeStruct, length, &version);
}

// The tag, the texture record and the two names.
static int32_t GlNativeReadTexture(Stream *stream, GlNativeHeader *header)
{
    uint32_t length = 0;
    if (!GlNativeFindStruct(stream, &length)) {
        return 0;
    }
    if (length != GlNativeTextureStructSize) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, length);
        return 0;
    }
    uint8_t tag[4];
    if (!StreamReadBytes(stream, tag, sizeof tag)) {
        return 0;
    }
    if (std::memcmp(tag, GlNativeTag, sizeof tag) != 0) {
        return 0;   // another driver's body: not an error of the stream
    }
    uint8_t record[GlNativeTextureStructSize - 4];
    if (!StreamReadBytes(stream, record, sizeof record)) {
        return 0;
    }
    header->filterMode = int32_t(GlNativeWord(record) & 0xFF);
    header->addressingU = int32_t(GlNativeWord(record + 4));
    header->addressingV = int32_t(GlNativeWord(record + 8));
    return StringChunkRead(header->name, sizeof header->name, stream) &&
           StringChunkRead(header->maskName, sizeof header->maskName, stream);
}

// The raster record, and the pixels' place in the chunk.
static int32_t GlNativeReadRaster(Stream *stream, int32_t largestSide, uint32_t limit,
                                  GlNativeHeader *header)
{
    uint32_t length = 0;
    if (!GlNativeFindStruct(stream, &length)) {
        return 0;
    }
    uint8_t record[GlNativeRasterRecordSize];
    if (length < sizeof record) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, length);
        return 0;
    }
    if (!StreamReadBytes(stream, record, sizeof record)) {
        return 0;
    }
    const int32_t format = GlNativeStoredFormat(int32_t(GlNativeWord(record)));
    const int64_t width = int32_t(GlNativeWord(record + 4));
    const int64_t height = int32_t(GlNativeWord(record + 8));
    if (GlNativeLayoutBytes(format) == 0 ||
        (format & (RasterFormatPalette8 | RasterFormatPalette4))) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    if (width < 1 || height < 1 || width > largestSide || height > largestSide) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const int64_t pixelBytes = GlNativePixelBytes(format, int32_t(width), int32_t(height));
    if (int64_t(length) != int64_t(sizeof record) + pixelBytes ||
        (limit > 0 && int64_t(length) > int64_t(limit))) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, length);
        return 0;
    }
    header->format = format;
    header->width = int32_t(width);
    header->height = int32_t(height);
    header->pixelBytes = pixelBytes;
    return 1;
}

int32_t GlNativeReadHeader(Stream *stream, int32_t largestSide, uint32_t limit,
                           GlNativeHeader *header)
{
    if (!stream || !header || largestSide < 1) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    *header = GlNativeHeader{};
    return GlNativeReadTexture(stream, header) &&
           GlNativeReadRaster(stream, largestSide, limit, header);
}
