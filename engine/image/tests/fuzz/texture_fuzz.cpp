// The texture fuzz harness (texture_fuzz.h). Invariants checked on every input: a texture chunk
// read puts both mip switches back as they were, every reference a read hands out is released
// and nothing stays in the current dictionary, and a dictionary read writes and reads back
// with the same textures. Depends on the engine, the null driver and the fake native slots.
#include "engine/image/tests/fuzz/texture_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/list.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"
#include "engine/image/tests/native_fake.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// Enough for any walk the inputs allow (each step consumes a header); a backstop only.
constexpr int32_t FuzzMaxSteps = 4096;
constexpr uint32_t FuzzTextureExtension = 0xFE30;
constexpr uint32_t FuzzDictionaryExtension = 0xFE31;
constexpr int32_t FuzzExtensionBytes = 8;

static void FuzzCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "texture fuzz: broken: %s\n", what);
        std::abort();
    }
}

// An extension of up to 8 bytes: a longer sub-chunk is refused, a shorter one kept as far as it
// goes; written whole when any byte is set.
static Stream *FuzzExtensionRead(Stream *stream, int32_t length, void *object, int32_t offset,
                                 int32_t)
{
    if (length < 0 || length > FuzzExtensionBytes) {
        return nullptr;
    }
    return StreamReadBytes(stream, static_cast<char *>(object) + offset, size_t(length));
}

static Stream *FuzzExtensionWrite(Stream *stream, int32_t, const void *object, int32_t offset,
                                  int32_t)
{
    return StreamWriteBytes(stream, static_cast<const char *>(object) + offset,
                            FuzzExtensionBytes);
}

static int32_t FuzzExtensionSize(const void *object, int32_t offset, int32_t)
{
    const char *bytes = static_cast<const char *>(object) + offset;
    for (int32_t i = 0; i < FuzzExtensionBytes; ++i) {
        if (bytes[i]) {
            return FuzzExtensionBytes;
        }
    }
    return 0;
}

void TextureFuzzRegister()
{
    RegisterTextureExtension(FuzzExtensionBytes, FuzzTextureExtension, nullptr, nullptr);
    SetExtensionStreaming(&TextureRegistry, FuzzTextureExtension, FuzzExtensionRead,
                          FuzzExtensionWrite, FuzzExtensionSize);
    RegisterTextureDictionaryExtension(FuzzExtensionBytes, FuzzDictionaryExtension, nullptr,
                                       nullptr);
    SetExtensionStreaming(&TextureDictionaryRegistry, FuzzDictionaryExtension,
                          FuzzExtensionRead, FuzzExtensionWrite, FuzzExtensionSize);
}

// A texture for any name but one starting with "!", so that both ways out of a read are taken.
static Texture *FuzzReader(const char *name, const char *maskName)
{
    if (name[0] == '!') {
        return nullptr;
    }
    const int32_t mip = TextureGetMipmapping() ? RasterFormatMipmap : 0;
    Raster *raster = RasterCreate(1, 1, 32, RasterTypeTexture | RasterFormat8888 | mip);
    Texture *texture = raster ? TextureCreate(raster) : nullptr;
    if (!texture) {
        if (raster) {
            RasterDestroy(raster);
        }
        return nullptr;
    }
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    return texture;
}

void TextureFuzzInstall()
{
    FakeNativeInstall();
    TextureSetReadCallback(FuzzReader);
}

void TextureFuzzStartEngine()
{
    static int32_t noWindow = 0;
    if (!ImageProvideModules() || !EngineInit(nullptr, 0)) {
        std::abort();
    }
    TextureFuzzRegister();
    if (!EngineOpen(&noWindow) || !EngineStart()) {
        std::abort();
    }
    TextureFuzzInstall();
}

static Stream *FuzzOpen(const uint8_t *data, size_t size)
{
    MemoryBlock block = {const_cast<uint8_t *>(data), size};
    return StreamOpen(StreamKindMemory, StreamAccessRead, &block);
}

// ---------------------------------------------------------------------------------------------
// Texture chunks.

void TextureFuzzChunks(const uint8_t *data, size_t size)
{
    // Switches other than a read would set, so that one not put back shows.
    TextureSetMipmapping(1);
    TextureSetAutoMipmapping(0);
    // Kept until the end, so that later chunks of the same name find them shared.
    Texture *read[FuzzMaxSteps];
    int32_t count = 0;
    Stream *stream = FuzzOpen(data, size);
    uint32_t length = 0;
    while (count < FuzzMaxSteps && ChunkFind(stream, ChunkTypeTexture, &length, nullptr)) {
        Texture *texture = TextureStreamRead(stream);
        FuzzCheck(TextureGetMipmapping() == 1 && TextureGetAutoMipmapping() == 0,
                  "the switches are put back");
        if (texture) {
            FuzzCheck(texture->refCount >= 1 && std::strlen(texture->name) < TextureNameSize,
                      "a sound texture");
            read[count++] = texture;
        }
    }
    StreamClose(stream, nullptr);
    while (count > 0) {
        TextureDestroy(read[--count]);
    }
    FuzzCheck(ListEmpty(&TextureDictionaryGetCurrent()->textures),
              "every reference handed out was the only one left");

    stream = FuzzOpen(data, size);
    for (int32_t i = 0; i < FuzzMaxSteps; ++i) {
        Texture *texture = TextureStreamReadNative(stream);
        if (!texture) {
            break;
        }
        FuzzCheck(!texture->dictionary && texture->refCount == 1, "a new texture");
        TextureDestroy(texture);
    }
    StreamClose(stream, nullptr);
    ErrorTake();
}

// ---------------------------------------------------------------------------------------------
// Dictionaries.

static int32_t FuzzTextureCount(TextureDictionary *dictionary)
{
    int32_t count = 0;
    for (ListLink *link = dictionary->textures.next; link != &dictionary->textures;
         link = link->next) {
        ++count;
    }
    return count;
}

static void FuzzRelease(TextureDictionary *dictionary)
{
    TextureDictionaryReleaseTextures(dictionary);
    FuzzCheck(ListEmpty(&dictionary->textures), "the textures were the dictionary's");
    TextureDictionaryDestroy(dictionary);
}

// What was read writes as many bytes as it says and reads back the same.
static void FuzzRoundTrip(TextureDictionary *dictionary)
{
    const int32_t size = TextureDictionaryStreamGetSize(dictionary);
    FuzzCheck(size > 0, "a read dictionary has a size");
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    FuzzCheck(TextureDictionaryStreamWrite(dictionary, out) != nullptr, "it writes");
    MemoryBlock written = {};
    StreamClose(out, &written);
    FuzzCheck(written.length == size_t(size) + ChunkHeaderSize, "of the size it said");
    Stream *in = FuzzOpen(written.buffer, written.length);
    TextureDictionary *again = TextureDictionaryStreamRead(in);
    StreamClose(in, nullptr);
    EngineFree(written.buffer);
    FuzzCheck(again && FuzzTextureCount(again) == FuzzTextureCount(dictionary),
              "and reads back whole");
    ListLink *a = dictionary->textures.next;
    for (ListLink *b = again->textures.next; b != &again->textures; a = a->next, b = b->next) {
        const Texture *first = TextureOfLink(a);
        const Texture *second = TextureOfLink(b);
        FuzzCheck(std::strcmp(first->name, second->name) == 0 &&
                      std::strcmp(first->maskName, second->maskName) == 0,
                  "in the same order with the same names");
    }
    FuzzRelease(again);
}

void TextureFuzzDictionaries(const uint8_t *data, size_t size)
{
    Stream *stream = FuzzOpen(data, size);
    for (int32_t i = 0; i < FuzzMaxSteps; ++i) {
        TextureDictionary *dictionary = TextureDictionaryStreamRead(stream);
        if (!dictionary) {
            break;
        }
        FuzzRoundTrip(dictionary);
        FuzzRelease(dictionary);
    }
    StreamClose(stream, nullptr);
    ErrorTake();
}
