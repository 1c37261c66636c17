// Textures in streams: the texture chunk (struct word, name, mask name, extensions; the texture
// is read again by name), the native texture chunk (the driver's body through its slots, then
// the extensions) and the dictionary chunk (a count and native textures). Depends on the core
// (streams and chunks, registry, driver slots) and TextureRead.
#include <climits>
#include <cstring>

#include "engine/core/driver.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/list.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

static DriverFunction TextureDriverSlot(int32_t slot)
{
    return CurrentGlobals->driverFunctions.slots[slot];
}

// The payload of a struct chunk that must hold at least `bytes` bytes; more is skipped.
static int32_t TextureReadStruct(Stream *stream, void *words, uint32_t bytes)
{
    uint32_t length = 0, version = 0;
    if (!ChunkFind(stream, ChunkTypeStruct, &length, &version)) {
        return 0;
    }
    if (length < bytes) {
        ErrorSet(ErrorModuleCore, ErrorReadShort, length);
        return 0;
    }
    return StreamReadWords(stream, words, bytes) && StreamSkip(stream, length - bytes);
}

static int32_t TextureByteCount(int64_t bytes)
{
    if (bytes <= 0 || bytes > INT32_MAX) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, bytes);
        return 0;
    }
    return int32_t(bytes);
}

// ---------------------------------------------------------------------------------------------
// The texture chunk.

constexpr uint32_t TextureStructLevelsRead = 1u << 16;
constexpr size_t TextureChunkNameSize = 128;

static uint32_t TextureStructWord(const Texture *texture)
{
    uint32_t word = (uint32_t(texture->filterMode) & 0xFF) |
                    (uint32_t(texture->addressingU) & 0x0F) << 8 |
                    (uint32_t(texture->addressingV) & 0x0F) << 12;
    if (texture->raster && !(RasterGetFormat(texture->raster) & RasterFormatAutoMipmap)) {
        word |= TextureStructLevelsRead;
    }
    return word;
}

int32_t TextureStreamGetSize(const Texture *texture)
{
    return int32_t(4 * ChunkHeaderSize + 4 + StringChunkSize(texture->name) +
                   StringChunkSize(texture->maskName)) +
           ExtensionsStreamSize(&TextureRegistry, texture);
}

Texture *TextureStreamWrite(const Texture *texture, Stream *stream)
{
    const uint32_t word = TextureStructWord(texture);
    if (!ChunkWriteHeader(stream, ChunkTypeTexture, uint32_t(TextureStreamGetSize(texture)),
                          ChunkVersion) ||
        !ChunkWriteHeader(stream, ChunkTypeStruct, 4, ChunkVersion) ||
        !StreamWriteWords(stream, &word, 4) || !StringChunkWrite(texture->name, stream) ||
        !StringChunkWrite(texture->maskName, stream) ||
        !WriteExtensions(&TextureRegistry, stream, texture)) {
        return nullptr;
    }
    return const_cast<Texture *>(texture);
}

// A stored name is searched for along the image path: it must stay a relative name that does
// not climb out of the path's folders. Backslashes of names written elsewhere separate too.
static int32_t TextureStoredNameIsSafe(char *name)
{
    for (char *c = name; *c; ++c) {
        if (*c == '\\') {
            *c = '/';
        }
    }
    if (name[0] == '/' || std::strstr(name, "..")) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, name);
        return 0;
    }
    return 1;
}

// The saved mip-mapping switches, put back on every way out of a chunk read.
struct TextureSwitches {
    int32_t mipmapping;
    int32_t autoMipmapping;
};

// The names, the texture they read, and the struct's settings on a texture nobody shares yet.
// On failure after the names the extension chunk is skipped, so the stream stays in step.
static Texture *TextureReadNamed(Stream *stream, uint32_t word)
{
    char name[TextureChunkNameSize];
    char maskName[TextureChunkNameSize];
    if (!StringChunkRead(name, sizeof name, stream) ||
        !StringChunkRead(maskName, sizeof maskName, stream)) {
        return nullptr;
    }
    Texture *texture = TextureStoredNameIsSafe(name) && TextureStoredNameIsSafe(maskName)
                           ? TextureRead(name, maskName)
                           : nullptr;
    if (!texture) {
        SkipExtensions(&TextureRegistry, stream);
        return nullptr;
    }
    if (texture->refCount == 1) {
        const int32_t u = int32_t(word >> 8 & 0x0F);
        const int32_t v = int32_t(word >> 12 & 0x0F);
        texture->filterMode = int32_t(word & 0xFF);
        texture->addressingU = u;
        texture->addressingV = v ? v : u;
    }
    return texture;
}

Texture *TextureStreamRead(Stream *stream)
{
    TextureGlobals *textures = TextureModuleGlobals();
    uint32_t word = 0;
    if (!textures || !TextureReadStruct(stream, &word, 4)) {
        return nullptr;
    }
    // The texture is read with the mip levels its filter needs, made by the driver unless the
    // chunk says they were read from files.
    const TextureSwitches saved = {textures->mipmapping, textures->autoMipmapping};
    const int32_t mipmapped = TextureFilterUsesMipLevels(int32_t(word & 0xFF));
    textures->mipmapping = mipmapped;
    textures->autoMipmapping = mipmapped && !(word & TextureStructLevelsRead);
    Texture *texture = TextureReadNamed(stream, word);
    textures->mipmapping = saved.mipmapping;
    textures->autoMipmapping = saved.autoMipmapping;
    if (!texture) {
        return nullptr;
    }
    if (!ReadExtensions(&TextureRegistry, stream, texture)) {
        TextureDestroy(texture);   // the reference this read took
        return nullptr;
    }
    return texture;
}

// ---------------------------------------------------------------------------------------------
// The native texture chunk.

// The driver's body bytes, or 0.
static int32_t TextureNativeBodySize(const Texture *texture)
{
    int32_t bytes = 0;
    if (!TextureDriverSlot(DrvNativeTextureSize)(&bytes, const_cast<Texture *>(texture), 0)) {
        return 0;
    }
    return TextureByteCount(bytes);
}

int32_t TextureStreamGetNativeSize(const Texture *texture)
{
    const int32_t body = TextureNativeBodySize(texture);
    if (!body) {
        return 0;
    }
    return TextureByteCount(int64_t(body) + ChunkHeaderSize +
                            ExtensionsStreamSize(&TextureRegistry, texture));
}

Texture *TextureStreamWriteNative(const Texture *texture, Stream *stream)
{
    const int32_t body = TextureNativeBodySize(texture);
    const int32_t size = body ? TextureStreamGetNativeSize(texture) : 0;
    if (!size || !ChunkWriteHeader(stream, ChunkTypeTextureNative, uint32_t(size), ChunkVersion)) {
        return nullptr;
    }
    size_t start = 0, end = 0;
    const int32_t placed = StreamTell(stream, &start);
    if (!TextureDriverSlot(DrvWriteNativeTexture)(stream, const_cast<Texture *>(texture), body)) {
        return nullptr;
    }
    // A body of another size than the driver announced would put the chunk's length wrong.
    if (placed && StreamTell(stream, &end) && end - start != size_t(body)) {
        ErrorSet(ErrorModuleCore, ErrorWrite, end - start);
        return nullptr;
    }
    if (!WriteExtensions(&TextureRegistry, stream, texture)) {
        return nullptr;
    }
    return const_cast<Texture *>(texture);
}

// The driver's texture and the extensions, read through the chunk's window.
static Texture *TextureReadNativeBody(Stream *body, uint32_t length)
{
    Texture *texture = nullptr;
    const int32_t limit = length < uint32_t(INT32_MAX) ? int32_t(length) : INT32_MAX;
    if (!TextureDriverSlot(DrvReadNativeTexture)(body, &texture, limit) || !texture) {
        return nullptr;
    }
    if (!ReadExtensions(&TextureRegistry, body, texture)) {
        TextureDestroy(texture);
        return nullptr;
    }
    return texture;
}

Texture *TextureStreamReadNative(Stream *stream)
{
    uint32_t length = 0, version = 0;
    if (!ChunkFind(stream, ChunkTypeTextureNative, &length, &version)) {
        return nullptr;
    }
    // Through a window over the body: the driver's native reader cannot read past the chunk,
    // and finishing leaves the stream at the chunk's end whatever was left unread.
    StreamWindow window;
    Stream *body = StreamWindowOpen(&window, stream, length);
    if (!body) {
        return nullptr;
    }
    Texture *texture = TextureReadNativeBody(body, length);
    if (!StreamWindowFinish(&window, body, 1) && texture) {
        TextureDestroy(texture);   // the chunk ends before its length: the stream is cut
        return nullptr;
    }
    return texture;
}

// ---------------------------------------------------------------------------------------------
// The dictionary chunk.

int32_t TextureDictionaryStreamGetSize(const TextureDictionary *dictionary)
{
    int64_t size = ChunkHeaderSize + 4;
    for (const ListLink *link = dictionary->textures.next; link != &dictionary->textures;
         link = link->next) {
        const int32_t native =
            TextureStreamGetNativeSize(TextureOfLink(const_cast<ListLink *>(link)));
        if (!native) {
            return 0;
        }
        size += ChunkHeaderSize + native;
    }
    size += ChunkHeaderSize + ExtensionsStreamSize(&TextureDictionaryRegistry, dictionary);
    return TextureByteCount(size);
}

TextureDictionary *TextureDictionaryStreamWrite(const TextureDictionary *dictionary,
                                                Stream *stream)
{
    const int32_t size = TextureDictionaryStreamGetSize(dictionary);
    uint32_t count = 0;
    for (const ListLink *link = dictionary->textures.next; link != &dictionary->textures;
         link = link->next) {
        ++count;
    }
    if (!size || !ChunkWriteHeader(stream, ChunkTypeTextureDictionary, uint32_t(size),
                                   ChunkVersion) ||
        !ChunkWriteHeader(stream, ChunkTypeStruct, 4, ChunkVersion) ||
        !StreamWriteWords(stream, &count, 4)) {
        return nullptr;
    }
    // Oldest first: reading puts each texture at the front, which gives the list back as it was.
    for (const ListLink *link = dictionary->textures.prev; link != &dictionary->textures;
         link = link->prev) {
        if (!TextureStreamWriteNative(TextureOfLink(const_cast<ListLink *>(link)), stream)) {
            return nullptr;
        }
    }
    if (!WriteExtensions(&TextureDictionaryRegistry, stream, dictionary)) {
        return nullptr;
    }
    return const_cast<TextureDictionary *>(dictionary);
}

// The count, the textures and the extensions into the new dictionary. Each texture read either
// takes bytes from the bounded body or fails, so a count larger than the chunk only fails.
static int32_t TextureDictionaryReadBody(Stream *body, TextureDictionary *dictionary)
{
    uint32_t count = 0;
    if (!TextureReadStruct(body, &count, 4)) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Texture *texture = TextureStreamReadNative(body);
        if (!texture) {
            return 0;
        }
        TextureDictionaryAddTexture(dictionary, texture);
    }
    return ReadExtensions(&TextureDictionaryRegistry, body, dictionary) != nullptr;
}

TextureDictionary *TextureDictionaryStreamRead(Stream *stream)
{
    uint32_t length = 0, version = 0;
    if (!ChunkFind(stream, ChunkTypeTextureDictionary, &length, &version)) {
        return nullptr;
    }
    StreamWindow window;
    Stream *body = StreamWindowOpen(&window, stream, length);
    if (!body) {
        return nullptr;
    }
    TextureDictionary *dictionary = TextureDictionaryCreate();
    const int32_t read = dictionary && TextureDictionaryReadBody(body, dictionary);
    // Past the rest of the chunk even when the body did not read: the stream goes on after it.
    const int32_t whole = StreamWindowFinish(&window, body, 1);
    if (!read || !whole) {
        if (dictionary) {
            TextureDictionaryReleaseTextures(dictionary);
            TextureDictionaryDestroy(dictionary);
        }
        return nullptr;
    }
    return dictionary;
}
