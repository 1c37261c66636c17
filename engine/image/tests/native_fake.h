// A driver's native texture body for tests and fuzzing, through the three native slots: a
// struct chunk (filter, addressing U and V, width, height), the name and mask-name string
// chunks, and a struct chunk of width x height x 4 pixel bytes. The reader takes sizes of 1 to
// 64 only, so whatever it is given it reads a bounded body.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/driver.h"
#include "engine/core/globals.h"
#include "engine/core/stream.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"

constexpr int32_t FakeNativeLargest = 64;
constexpr uint32_t FakeNativeStructBytes = 20;

inline int32_t FakeNativeWidth(const Texture *texture)
{
    return texture->raster ? RasterGetWidth(texture->raster) : 1;
}

inline int32_t FakeNativeHeight(const Texture *texture)
{
    return texture->raster ? RasterGetHeight(texture->raster) : 1;
}

inline uint32_t FakeNativePixelBytes(const Texture *texture)
{
    return uint32_t(FakeNativeWidth(texture) * FakeNativeHeight(texture) * 4);
}

// out: the byte count; in: the Texture.
inline int32_t FakeNativeSize(void *out, void *in, int32_t)
{
    const Texture *texture = static_cast<const Texture *>(in);
    *static_cast<int32_t *>(out) =
        int32_t(4 * ChunkHeaderSize + FakeNativeStructBytes + StringChunkSize(texture->name) +
                StringChunkSize(texture->maskName) + FakeNativePixelBytes(texture));
    return 1;
}

// out: the Stream; in: the Texture; integer: the body's length.
inline int32_t FakeNativeWrite(void *out, void *in, int32_t)
{
    Stream *stream = static_cast<Stream *>(out);
    const Texture *texture = static_cast<const Texture *>(in);
    const uint32_t words[5] = {uint32_t(texture->filterMode), uint32_t(texture->addressingU),
                               uint32_t(texture->addressingV), uint32_t(FakeNativeWidth(texture)),
                               uint32_t(FakeNativeHeight(texture))};
    if (!ChunkWriteHeader(stream, ChunkTypeStruct, FakeNativeStructBytes, ChunkVersion) ||
        !StreamWriteWords(stream, words, sizeof words) ||
        !StringChunkWrite(texture->name, stream) ||
        !StringChunkWrite(texture->maskName, stream) ||
        !ChunkWriteHeader(stream, ChunkTypeStruct, FakeNativePixelBytes(texture), ChunkVersion)) {
        return 0;
    }
    for (uint32_t i = 0; i < FakeNativePixelBytes(texture); ++i) {
        const uint8_t byte = uint8_t(i * 7);
        if (!StreamWrite(stream, &byte, 1)) {
            return 0;
        }
    }
    return 1;
}

// out: the Stream (the chunk's window); in: where the new Texture goes; integer: the chunk's
// length.
inline int32_t FakeNativeRead(void *out, void *in, int32_t)
{
    Stream *stream = static_cast<Stream *>(out);
    Texture **made = static_cast<Texture **>(in);
    *made = nullptr;
    uint32_t length = 0, version = 0;
    uint32_t words[5] = {};
    if (!ChunkFind(stream, ChunkTypeStruct, &length, &version) ||
        length < FakeNativeStructBytes || !StreamReadWords(stream, words, sizeof words) ||
        !StreamSkip(stream, length - FakeNativeStructBytes)) {
        return 0;
    }
    const int32_t width = int32_t(words[3]);
    const int32_t height = int32_t(words[4]);
    if (width < 1 || height < 1 || width > FakeNativeLargest || height > FakeNativeLargest) {
        return 0;
    }
    char name[TextureNameSize];
    char maskName[TextureNameSize];
    if (!StringChunkRead(name, sizeof name, stream) ||
        !StringChunkRead(maskName, sizeof maskName, stream) ||
        !ChunkFind(stream, ChunkTypeStruct, &length, &version) ||
        length != uint32_t(width * height * 4)) {
        return 0;
    }
    static uint8_t pixels[FakeNativeLargest * FakeNativeLargest * 4];
    if (!StreamReadBytes(stream, pixels, length)) {
        return 0;
    }
    Raster *raster = RasterCreate(width, height, 32, RasterTypeTexture | RasterFormat8888);
    if (!raster) {
        return 0;
    }
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
        return 0;
    }
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    texture->filterMode = int32_t(words[0] & 0xFF);
    texture->addressingU = int32_t(words[1]);
    texture->addressingV = int32_t(words[2]);
    *made = texture;
    return 1;
}

inline void FakeNativeInstall()
{
    DriverFunction *slots = CurrentGlobals->driverFunctions.slots;
    slots[DrvNativeTextureSize] = FakeNativeSize;
    slots[DrvWriteNativeTexture] = FakeNativeWrite;
    slots[DrvReadNativeTexture] = FakeNativeRead;
}
