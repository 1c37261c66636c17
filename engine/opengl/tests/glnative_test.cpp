// Native textures on a real context: the body of a 64 x 64 mip-mapped 0x0500 texture byte by
// byte (seven levels, 21,844 pixel bytes) and its size, textures read back level by level, the
// writer's refusals, and the reader's refusals of bodies a stream may bring - versions, tag,
// format bits, sizes, byte counts against the chunk and the caller's length, short reads -
// each leaving no raster, texture object or buffer behind.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "engine/image/texture.h"
#include "engine/opengl/glnativeformat.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

typedef std::vector<uint8_t> Bytes;

static uint32_t WordAt(const Bytes &bytes, size_t at)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

static void PutWord(Bytes *bytes, size_t at, uint32_t word)
{
    std::memcpy(bytes->data() + at, &word, 4);
}

class GlNativeTest : public GlEngineTest {
protected:
    // The byte of level `level` at offset `i` of its pixels.
    static uint8_t LevelByte(int32_t level, size_t i)
    {
        return uint8_t(level * 37 + i * 11 + (i >> 8));
    }

    // A texture raster of every level filled with LevelByte, and its Texture.
    static Texture *MakeTexture(int32_t width, int32_t height, int32_t format, const char *name,
                                const char *maskName)
    {
        Raster *raster = RasterCreate(width, height, 0, RasterTypeTexture | format);
        if (!raster) {
            return nullptr;
        }
        const int32_t levels = (format & RasterFormatMipmap) ? RasterGetMipLevelCount(raster) : 1;
        for (int32_t level = 0; level < levels; ++level) {
            uint8_t *pixels = RasterLock(raster, level, RasterLockWrite | RasterLockNoFetch);
            if (!pixels) {
                RasterDestroy(raster);
                return nullptr;
            }
            for (size_t i = 0; i < size_t(raster->stride * raster->height); ++i) {
                pixels[i] = LevelByte(level, i);
            }
            RasterUnlock(raster);
        }
        Texture *texture = TextureCreate(raster);
        TextureSetName(texture, name);
        TextureSetMaskName(texture, maskName);
        TextureSetFilterMode(texture, 6);
        TextureSetAddressingU(texture, 3);
        TextureSetAddressingV(texture, 1);
        return texture;
    }

    static Bytes Write(const Texture *texture, int32_t length = 0, int32_t *result = nullptr)
    {
        MemoryBlock none = {nullptr, 0};
        Stream *stream = StreamOpen(StreamKindMemory, StreamAccessWrite, &none);
        const int32_t written = Slot(DrvWriteNativeTexture)(stream, const_cast<Texture *>(texture),
                                                            length);
        if (result) {
            *result = written;
        }
        MemoryBlock block = {nullptr, 0};
        StreamClose(stream, &block);
        Bytes bytes(block.buffer, block.buffer + block.length);
        if (block.buffer) {
            CurrentGlobals->memoryFunctions.memFree(block.buffer);
        }
        return bytes;
    }

    static Texture *Read(const Bytes &bytes, int32_t length = 0, int32_t *result = nullptr)
    {
        MemoryBlock block = {const_cast<uint8_t *>(bytes.data()), bytes.size()};
        Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
        Texture *texture = reinterpret_cast<Texture *>(&block);   // must be overwritten
        const int32_t read = Slot(DrvReadNativeTexture)(stream, &texture, length);
        StreamClose(stream, nullptr);
        if (result) {
            *result = read;
        }
        EXPECT_EQ(read != 0, texture != nullptr);
        return texture;
    }

    // Texture objects of the context (the names a test can have made).
    static int32_t TextureObjects()
    {
        int32_t count = 0;
        for (GLuint name = 1; name < 512; ++name) {
            count += glIsTexture(name) == GL_TRUE;
        }
        return count;
    }
};

// 64 x 64 with seven levels: 4 x (4096 + 1024 + 256 + 64 + 16 + 4 + 1) = 21,844 pixel bytes,
// each level as locked (its stride width x 4), after a head, two names and the raster record.
TEST_F(GlNativeTest, AMipmappedTexturesBodyHoldsEveryLevel)
{
    Texture *texture = MakeTexture(64, 64, RasterFormat8888 | RasterFormatMipmap |
                                               RasterFormatAutoMipmap,
                                   "wood", "");
    ASSERT_NE(texture, nullptr);
    int32_t size = 0;
    ASSERT_EQ(Slot(DrvNativeTextureSize)(&size, texture, 0), 1);
    EXPECT_EQ(size, 44 + (12 + 8) + (12 + 4) + (12 + 16 + 21844));
    int32_t written = 0;
    const Bytes body = Write(texture, size, &written);
    ASSERT_EQ(written, 1);
    ASSERT_EQ(body.size(), size_t(size));

    EXPECT_EQ(WordAt(body, 0), ChunkTypeStruct);
    EXPECT_EQ(WordAt(body, 4), 32u);
    EXPECT_EQ(WordAt(body, 8), ChunkVersion);
    EXPECT_EQ(std::memcmp(&body[12], "OGL", 4), 0);
    EXPECT_EQ(WordAt(body, 16), 6u);
    EXPECT_EQ(WordAt(body, 20), 3u);
    EXPECT_EQ(WordAt(body, 24), 1u);
    for (size_t at = 28; at < 44; at += 4) {
        EXPECT_EQ(WordAt(body, at), 0u) << at;
    }
    EXPECT_EQ(WordAt(body, 44), ChunkTypeString);
    EXPECT_EQ(WordAt(body, 48), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&body[56])), "wood");
    EXPECT_EQ(WordAt(body, 64), ChunkTypeString);
    EXPECT_EQ(WordAt(body, 68), 4u);
    EXPECT_EQ(WordAt(body, 80), ChunkTypeStruct);
    EXPECT_EQ(WordAt(body, 84), 16u + 21844u);
    EXPECT_EQ(WordAt(body, 92), uint32_t(RasterFormat8888 | RasterFormatMipmap))
        << "the automatic-mip-level bit is not stored";
    EXPECT_EQ(WordAt(body, 96), 64u);
    EXPECT_EQ(WordAt(body, 100), 64u);
    EXPECT_EQ(WordAt(body, 104), 0u);
    size_t at = 108;
    for (int32_t level = 0, side = 64; level < 7; ++level, side /= 2) {
        const size_t bytes = size_t(side) * size_t(side) * 4;
        for (size_t i = 0; i < bytes; i += 97) {
            ASSERT_EQ(body[at + i], LevelByte(level, i)) << "level " << level << " byte " << i;
        }
        at += bytes;
    }
    EXPECT_EQ(at, body.size());
    TextureDestroy(texture);
}

// Read back: a new texture raster of the same size, format and pixels at every level, with the
// filter, addressing and names.
TEST_F(GlNativeTest, TexturesComeBackLevelByLevel)
{
    const struct {
        int32_t width, height, format;
        const char *name, *maskName;
    } rows[] = {
        {64, 64, RasterFormat8888 | RasterFormatMipmap, "wood", "woodmask"},
        {5, 3, RasterFormat888, "odd", ""},
        {8, 2, RasterFormat888 | RasterFormatMipmap, "", "m"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Texture *texture = MakeTexture(row.width, row.height, row.format, row.name, row.maskName);
        ASSERT_NE(texture, nullptr);
        const Bytes body = Write(texture);
        int32_t size = 0;
        ASSERT_EQ(Slot(DrvNativeTextureSize)(&size, texture, 0), 1);
        ASSERT_EQ(body.size(), size_t(size));
        Texture *back = Read(body, size);
        ASSERT_NE(back, nullptr);
        Raster *raster = TextureGetRaster(back);
        ASSERT_NE(raster, nullptr);
        EXPECT_NE(raster, TextureGetRaster(texture));
        EXPECT_EQ(raster->type, RasterTypeTexture);
        EXPECT_EQ(RasterGetFormat(raster), row.format);
        EXPECT_EQ(raster->width, row.width);
        EXPECT_EQ(raster->height, row.height);
        EXPECT_STREQ(TextureGetName(back), row.name);
        EXPECT_STREQ(TextureGetMaskName(back), row.maskName);
        EXPECT_EQ(TextureGetFilterMode(back), 6);
        EXPECT_EQ(TextureGetAddressingU(back), 3);
        EXPECT_EQ(TextureGetAddressingV(back), 1);
        const int32_t levels = RasterGetMipLevelCount(raster);
        EXPECT_EQ(levels, GlNativeLevelCount(row.format, row.width, row.height));
        for (int32_t level = 0; level < levels; ++level) {
            const uint8_t *pixels = RasterLock(raster, level, RasterLockRead);
            ASSERT_NE(pixels, nullptr) << level;
            for (size_t i = 0; i < size_t(raster->stride * raster->height); ++i) {
                ASSERT_EQ(pixels[i], LevelByte(level, i)) << "level " << level << " byte " << i;
            }
            RasterUnlock(raster);
        }
        TextureDestroy(back);
        TextureDestroy(texture);
    }
}

// What a native body cannot carry is refused before anything is written: no raster, a palette
// (the body has no room for one), a locked raster, a side the reader would refuse, and a
// length the caller announced that is not the body's.
TEST_F(GlNativeTest, TheWriterRefusesWhatTheBodyCannotCarry)
{
    Texture *empty = TextureCreate(nullptr);
    Texture *palette = TextureCreate(RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormatPalette8));
    Texture *wide = TextureCreate(RasterCreate(4097, 2, 0, RasterTypeTexture | RasterFormat888));
    Texture *locked = MakeTexture(4, 4, RasterFormat888, "locked", "");
    Texture *good = MakeTexture(4, 4, RasterFormat888, "good", "");
    ASSERT_NE(TextureGetRaster(palette), nullptr);
    ASSERT_NE(TextureGetRaster(wide), nullptr);
    ASSERT_NE(RasterLock(TextureGetRaster(locked), 0, RasterLockRead), nullptr);
    int32_t size = 0;
    ASSERT_EQ(Slot(DrvNativeTextureSize)(&size, good, 0), 1);
    const struct {
        const char *name;
        Texture *texture;
        int32_t length;
        uint32_t error;
    } rows[] = {
        {"no raster", empty, 0, ErrorInvalidArgument},
        {"palette", palette, 0, ErrorRasterFormat},
        {"wider than the reader takes", wide, 0, ErrorInvalidArgument},
        {"locked", locked, 0, ErrorInvalidArgument},
        {"another length", good, size + 4, ErrorInvalidArgument},
        {"no texture", nullptr, 0, ErrorInvalidArgument},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ErrorTake();
        int32_t written = -1;
        const Bytes body = Write(row.texture, row.length, &written);
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(ErrorTake().code, row.error);
        int32_t bytes = -1;
        if (row.texture != good) {
            EXPECT_EQ(Slot(DrvNativeTextureSize)(&bytes, row.texture, 0), 0);
            EXPECT_EQ(bytes, -1);
        }
    }
    RasterUnlock(TextureGetRaster(locked));
    for (Texture *texture : {empty, palette, wide, locked, good}) {
        TextureDestroy(texture);
    }
}

// Bodies a stream may bring, each changed from a good one: every refusal leaves no texture,
// no raster (its texture object and pixel buffer) and records what was wrong.
TEST_F(GlNativeTest, TheReaderRefusesBodiesItCannotTrust)
{
    Texture *texture = MakeTexture(16, 8, RasterFormat8888 | RasterFormatMipmap, "brick", "");
    ASSERT_NE(texture, nullptr);
    const Bytes good = Write(texture);
    TextureDestroy(texture);
    // Offsets: the raster chunk's header at 80 (name "brick" pads to 8), its record at 92.
    ASSERT_EQ(WordAt(good, 80), ChunkTypeStruct);
    const uint32_t pixelBytes = uint32_t(GlNativePixelBytes(RasterFormat8888 | RasterFormatMipmap,
                                                            16, 8));
    ASSERT_EQ(WordAt(good, 84), 16 + pixelBytes);
    const auto patched = [&](size_t at, uint32_t word) {
        Bytes bytes = good;
        PutWord(&bytes, at, word);
        return bytes;
    };
    // A raster record of another shape with the chunk's length to match it, so that only the
    // shape itself can be refused.
    const auto shaped = [&](uint32_t format, uint32_t width, uint32_t height) {
        Bytes bytes = good;
        PutWord(&bytes, 92, format);
        PutWord(&bytes, 96, width);
        PutWord(&bytes, 100, height);
        const int64_t pixels = GlNativePixelBytes(int32_t(format & 0xFF00), int32_t(width),
                                                  int32_t(height));
        PutWord(&bytes, 84, uint32_t(16 + (pixels > 0 ? pixels : 0)));
        return bytes;
    };
    constexpr uint32_t NoError = ErrorNone;
    const struct {
        const char *name;
        Bytes body;
        int32_t length;
        uint32_t error;
    } rows[] = {
        {"first version 0x300", patched(8, 0x300), 0, ErrorChunkVersion},
        {"raster version 0x311", patched(88, 0x311), 0, ErrorChunkVersion},
        {"another tag", patched(12, 0x0058474F), 0, NoError},
        {"a tag without its zero", patched(12, 0x204C474F), 0, NoError},
        {"a texture struct of 28", patched(4, 28), 0, ErrorInvalidArgument},
        {"width 0", patched(96, 0), 0, ErrorInvalidArgument},
        {"height 0", patched(100, 0), 0, ErrorInvalidArgument},
        {"width 4097", patched(96, 4097), 0, ErrorInvalidArgument},
        {"width -1", patched(96, 0xFFFFFFFFu), 0, ErrorInvalidArgument},
        {"height 2^30", patched(100, 0x40000000u), 0, ErrorInvalidArgument},
        {"width 4097, its length matching", shaped(0x8500, 4097, 8), 0, ErrorInvalidArgument},
        {"height 4097, its length matching", shaped(0x0500, 1, 4097), 0, ErrorInvalidArgument},
        {"width 0, its length matching", shaped(0x8500, 0, 8), 0, ErrorInvalidArgument},
        {"a palette, its length matching", shaped(0x2500, 16, 8), 0, ErrorRasterFormat},
        {"8-bit palette", patched(92, 0x2500), 0, ErrorRasterFormat},
        {"4-bit palette", patched(92, 0x4600), 0, ErrorRasterFormat},
        {"layout 0x0700", patched(92, 0x0700), 0, ErrorRasterFormat},
        {"no layout", patched(92, 0x8000), 0, ErrorRasterFormat},
        {"a chunk one byte short", patched(84, 16 + pixelBytes - 1), 0, ErrorInvalidArgument},
        {"a chunk one byte long", patched(84, 16 + pixelBytes + 1), 0, ErrorInvalidArgument},
        {"a chunk of 2^32 - 1", patched(84, 0xFFFFFFFFu), 0, ErrorInvalidArgument},
        {"a chunk longer than the caller's", good, int32_t(16 + pixelBytes - 1),
         ErrorInvalidArgument},
        {"cut in the names", Bytes(good.begin(), good.begin() + 60), 0, ErrorReadShort},
        {"cut in the third level", Bytes(good.begin(), good.begin() + 108 + 512 + 128 + 10), 0,
         ErrorReadShort},
        {"cut before the last byte", Bytes(good.begin(), good.end() - 1), 0, ErrorReadShort},
    };
    const int64_t live = TestMemory.live;
    const int32_t objects = TextureObjects();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ErrorTake();
        int32_t result = -1;
        EXPECT_EQ(Read(row.body, row.length, &result), nullptr);
        EXPECT_EQ(result, 0);
        const ErrorRecord error = ErrorTake();
        if (row.error == ErrorReadShort) {
            // A memory stream that runs out says so first (5), the short read after it.
            EXPECT_TRUE(error.code == ErrorEndOfStream || error.code == ErrorReadShort)
                << std::hex << error.code;
        } else {
            EXPECT_EQ(error.code, row.error) << std::hex << error.code;
        }
        EXPECT_EQ(TestMemory.live, live) << "no buffer stays";
        EXPECT_EQ(TextureObjects(), objects) << "no raster stays";
    }

    // The good body, a caller's length that holds it, and bits of the format word that mean
    // nothing (or automatic mip levels, which the reader does itself) are read.
    for (const Bytes &body : {good, patched(92, 0xABCD9500u)}) {
        Texture *back = Read(body, int32_t(body.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(RasterGetFormat(TextureGetRaster(back)), RasterFormat8888 | RasterFormatMipmap);
        TextureDestroy(back);
    }
    ErrorTake();
}

// A name chunk longer than the read buffer is cut to it, and the texture keeps 31 characters.
TEST_F(GlNativeTest, LongNamesAreCut)
{
    Texture *texture = MakeTexture(2, 2, RasterFormat888, "", "");
    ASSERT_NE(texture, nullptr);
    Bytes body = Write(texture);
    TextureDestroy(texture);
    // The empty name's chunk (12 + 4 bytes at 44) becomes a 200-character one.
    const std::string name(200, 'n');
    Bytes chunk(12 + 204, 0);
    PutWord(&chunk, 0, ChunkTypeString);
    PutWord(&chunk, 4, 204);
    PutWord(&chunk, 8, ChunkVersion);
    std::memcpy(chunk.data() + 12, name.data(), name.size());
    body.erase(body.begin() + 44, body.begin() + 60);
    body.insert(body.begin() + 44, chunk.begin(), chunk.end());
    ErrorTake();
    Texture *back = Read(body);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(TextureGetName(back)), std::string(31, 'n'));
    EXPECT_STREQ(TextureGetMaskName(back), "");
    EXPECT_EQ(ErrorTake().code, ErrorNameCut);
    TextureDestroy(back);
}

// The native texture fuzz target starts from this body: it must stay what the writer writes.
TEST_F(GlNativeTest, TheFuzzSeedIsWhatTheWriterWrites)
{
    std::ifstream file(NATIVE_TEXTURE_SEED, std::ios::binary);
    ASSERT_TRUE(file.good()) << NATIVE_TEXTURE_SEED;
    const Bytes seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Texture *texture = MakeTexture(4, 2, RasterFormat8888 | RasterFormatMipmap, "seed", "mask");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Write(texture), seed);
    TextureDestroy(texture);
    Texture *back = Read(seed);
    EXPECT_NE(back, nullptr);
    TextureDestroy(back);
}

// The textures module's native chunk over this driver's body: what the engine writes around the
// body (chunk header, extensions) and what it expects of the driver agree both ways.
TEST_F(GlNativeTest, TheTexturesModulesNativeChunkRoundTripsThroughThisDriver)
{
    Texture *texture =
        MakeTexture(16, 8, RasterFormat8888 | RasterFormatMipmap, "bark", "barkmask");
    ASSERT_NE(texture, nullptr);
    MemoryBlock none = {nullptr, 0};
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, &none);
    ASSERT_NE(TextureStreamWriteNative(texture, out), nullptr);
    MemoryBlock written = {nullptr, 0};
    StreamClose(out, &written);
    // The chunk: its header, then what the size counts (the body and the extensions).
    EXPECT_EQ(written.length, ChunkHeaderSize + size_t(TextureStreamGetNativeSize(texture)));

    Stream *in = StreamOpen(StreamKindMemory, StreamAccessRead, &written);
    Texture *back = TextureStreamReadNative(in);
    StreamClose(in, nullptr);
    CurrentGlobals->memoryFunctions.memFree(written.buffer);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(TextureGetName(back), "bark");
    EXPECT_STREQ(TextureGetMaskName(back), "barkmask");
    Raster *raster = TextureGetRaster(back);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RasterGetMipLevelCount(raster), 5);
    for (int32_t level = 0; level < 5; ++level) {
        const uint8_t *pixels = RasterLock(raster, level, RasterLockRead);
        ASSERT_NE(pixels, nullptr) << level;
        for (size_t i = 0; i < size_t(raster->stride * raster->height); ++i) {
            ASSERT_EQ(pixels[i], LevelByte(level, i)) << "level " << level << " byte " << i;
        }
        RasterUnlock(raster);
    }
    TextureDestroy(back);
    TextureDestroy(texture);
}
