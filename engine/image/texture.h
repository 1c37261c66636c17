// Textures: named, reference-counted Rasters with a mask name, a filter mode and two addressing
// modes, kept in TextureDictionaries; reading them by name from image files (with masks and mip
// levels), and writing and reading them in streams (texture chunks, native texture chunks
// through the driver, dictionary chunks). The textures module (0x408) owns both pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/module.h"
#include "engine/core/object.h"

struct ExtensionRegistry;
struct Image;
struct Raster;
struct Stream;
struct TextureDictionary;

// A name and a mask name hold at most 31 characters; longer ones are cut (0x8000001E).
constexpr int32_t TextureNameSize = 32;

struct Texture {
    Raster *raster;                    // null for none; destroyed with the texture
    TextureDictionary *dictionary;     // null when in no dictionary
    ListLink dictionaryLink;           // in the dictionary's list of textures
    char name[TextureNameSize];
    char maskName[TextureNameSize];    // "" for no mask
    int32_t refCount;                  // 1 at creation; the last TextureDestroy destroys
    int32_t filterMode;                // the driver's filter modes, 1 to 6; 1 at creation
    int32_t addressingU;               // the driver's addressing modes; 1 at creation
    int32_t addressingV;
};

// Filter modes 3 to 6 are the ones that use mip levels.
inline bool TextureFilterUsesMipLevels(int32_t filterMode)
{
    return filterMode >= 3 && filterMode <= 6;
}

// The object type of a dictionary's header.
constexpr uint8_t ObjectTypeTextureDictionary = 6;

// A dictionary indexes its textures by name; it holds no reference of its own: a texture leaves
// it when its last reference goes.
struct TextureDictionary {
    ObjectHeader object;         // type ObjectTypeTextureDictionary, the rest 0
    ListLink textures;           // newest first
    ListLink dictionaryLink;     // in the module's list of dictionaries, newest first
};

// The registries; their current sizes at the module's open are the pool entry sizes.
extern ExtensionRegistry TextureRegistry;
extern ExtensionRegistry TextureDictionaryRegistry;
int32_t RegisterTextureExtension(int32_t size, uint32_t extensionId,
                                 ExtensionConstructor constructor, ExtensionDestructor destructor);
int32_t RegisterTextureDictionaryExtension(int32_t size, uint32_t extensionId,
                                           ExtensionConstructor constructor,
                                           ExtensionDestructor destructor);

// ---------------------------------------------------------------------------------------------
// The record.

// A texture of the Raster (which may be null): no dictionary, empty names, one reference,
// filter and addressing 1. Null when the module is closed or memory runs out.
Texture *TextureCreate(Raster *raster);
Texture *TextureAddRef(Texture *texture);
// Releases one reference; the last one runs the extensions' destructors, takes the texture out
// of its dictionary and destroys its Raster. Returns success.
int32_t TextureDestroy(Texture *texture);

// The Raster through the driver (DrvAttachTextureRaster); the texture, or null when the driver
// refuses. The Raster given before is the caller's again.
Texture *TextureSetRaster(Texture *texture, Raster *raster);
Raster *TextureGetRaster(const Texture *texture);
TextureDictionary *TextureGetDictionary(const Texture *texture);

// Copies the text (null for ""); one longer than 31 characters is cut (0x8000001E).
Texture *TextureSetName(Texture *texture, const char *name);
Texture *TextureSetMaskName(Texture *texture, const char *maskName);
const char *TextureGetName(const Texture *texture);
const char *TextureGetMaskName(const Texture *texture);

Texture *TextureSetFilterMode(Texture *texture, int32_t filterMode);
int32_t TextureGetFilterMode(const Texture *texture);
// Both directions at once.
Texture *TextureSetAddressing(Texture *texture, int32_t addressing);
Texture *TextureSetAddressingU(Texture *texture, int32_t addressing);
Texture *TextureSetAddressingV(Texture *texture, int32_t addressing);
int32_t TextureGetAddressingU(const Texture *texture);
int32_t TextureGetAddressingV(const Texture *texture);

// ---------------------------------------------------------------------------------------------
// Dictionaries.

// A new, empty dictionary at the front of the module's list; null when the module is closed or
// memory runs out. The module's open makes one and makes it current.
TextureDictionary *TextureDictionaryCreate();
// Its textures leave it and live on for whoever holds them; a current dictionary leaves no
// current one behind. Returns success.
int32_t TextureDictionaryDestroy(TextureDictionary *dictionary);
// Releases one reference of each of its textures (TextureDestroy), for a dictionary whose
// textures' references are its owner's, as after a dictionary read. Returns the dictionary.
TextureDictionary *TextureDictionaryReleaseTextures(TextureDictionary *dictionary);
// Moves the texture into the dictionary, at the front (out of any other first).
Texture *TextureDictionaryAddTexture(TextureDictionary *dictionary, Texture *texture);
Texture *TextureDictionaryRemoveTexture(Texture *texture);
// The texture of that name in the dictionary, letters compared without case and "\" as "/";
// null when there is none (no error).
Texture *TextureDictionaryFindNamedTexture(TextureDictionary *dictionary, const char *name);
// Calls back with every texture of the dictionary, newest first; a callback may destroy the
// texture it is given. A null result stops the walk. Returns the dictionary.
typedef Texture *(*TextureCallback)(Texture *texture, void *data);
TextureDictionary *TextureDictionaryForAllTextures(TextureDictionary *dictionary,
                                                   TextureCallback callback, void *data);
// The dictionary TextureRead looks in and puts new textures into; null (none) makes it look in
// every dictionary and put them nowhere. Returns the dictionary given, or null while closed.
TextureDictionary *TextureDictionarySetCurrent(TextureDictionary *dictionary);
TextureDictionary *TextureDictionaryGetCurrent();

// ---------------------------------------------------------------------------------------------
// Reading by name.

// (name, mask name) -> a new texture, or null; the installed one reads image files.
typedef Texture *(*TextureReadCallback)(const char *name, const char *maskName);
// (mip-mapped Raster, source Image or null) -> success; the installed one resamples each level
// from the one before.
typedef int32_t (*TextureMipGenerator)(Raster *raster, Image *image);
// Appends level `level`'s suffix to the name and, when it is not empty, to the mask name, each
// a buffer of `capacity` bytes holding a terminated text; raster flags are those the level is
// read for. The installed one appends "m" and the level's lower-case hexadecimal digit for
// levels 1 to 15 and nothing otherwise.
typedef void (*TextureMipNaming)(char *name, char *maskName, size_t capacity, int32_t level,
                                 int32_t rasterFlags);

// Characters a level suffix may add: "m" and one digit.
constexpr int32_t TextureMipSuffixLength = 2;
// Characters of a name (or mask name) a texture is read from image files under, before its
// level suffix and file extension; longer names are cut (0x8000001E).
constexpr int32_t TextureFileNameLength = 255;

// The texture of that name: the current dictionary's (one more reference), or, when it has
// none, a new one from the read callback, put into the current dictionary. A null mask name is
// "". Null, with error 22 when the callback found nothing.
Texture *TextureRead(const char *name, const char *maskName);

// Each setter returns success, or 0 for null (0x80000016) or while the module is closed.
int32_t TextureSetReadCallback(TextureReadCallback callback);
TextureReadCallback TextureGetReadCallback();
int32_t TextureSetMipLevelGenerator(TextureMipGenerator generator);
TextureMipGenerator TextureGetMipLevelGenerator();
int32_t TextureSetMipLevelNaming(TextureMipNaming naming);
TextureMipNaming TextureGetMipLevelNaming();

// Whether textures are read with mip levels (read from level files, or made by the driver when
// automatic mip-mapping is on too); both off at open. Setters: success.
int32_t TextureSetMipmapping(int32_t on);
int32_t TextureGetMipmapping();
int32_t TextureSetAutoMipmapping(int32_t on);
int32_t TextureGetAutoMipmapping();

// Builds the levels of a mip-mapped Raster with the installed generator (the driver calls it
// for Rasters with automatic mip levels, with the level-0 Image it was given, or null to start
// from the Raster's pixels). The source stays the caller's; the installed generator corrects
// its gamma in place when it is a depth-32 Image not corrected yet. Success.
int32_t TextureGenerateMipLevels(Raster *raster, Image *image);

// ---------------------------------------------------------------------------------------------
// Streams.

// Chunk types of a texture's pixels in the driver's own form, and of a dictionary.
constexpr uint32_t ChunkTypeTextureNative = 21;
constexpr uint32_t ChunkTypeTextureDictionary = 22;

// Texture chunk (type 6): a struct of one word (filter, addressing, whether the levels are
// read rather than made), the name and mask name, the extensions. The texture is read again by
// name when the chunk is read. Size: the body's bytes, without the chunk's own header.
int32_t TextureStreamGetSize(const Texture *texture);
Texture *TextureStreamWrite(const Texture *texture, Stream *stream);
// Reads the body of a texture chunk whose header the caller has found (ChunkFind of
// ChunkTypeTexture). A name that starts with "/" or holds ".." is refused (0x80000016): a
// stream may not send the image search off its path. The texture (one reference is the
// caller's), or null.
Texture *TextureStreamRead(Stream *stream);

// Native texture chunk: the driver's body (DrvWriteNativeTexture) and the extensions. Size:
// the body's bytes without the chunk's header, or 0 when the driver cannot say.
int32_t TextureStreamGetNativeSize(const Texture *texture);
Texture *TextureStreamWriteNative(const Texture *texture, Stream *stream);
// Finds the next native texture chunk and reads it; the driver reads only inside the chunk,
// and the stream is left at its end. A new texture in no dictionary, or null.
Texture *TextureStreamReadNative(Stream *stream);

// Dictionary chunk: a struct with the texture count, one native texture chunk per texture
// (oldest first, so that reading gives the same order), the extensions. Size: as above.
int32_t TextureDictionaryStreamGetSize(const TextureDictionary *dictionary);
TextureDictionary *TextureDictionaryStreamWrite(const TextureDictionary *dictionary,
                                                Stream *stream);
// Finds the next dictionary chunk and reads it into a new dictionary (not made current). Each
// texture read carries the one reference creation gave it, which is the caller's. On failure
// everything read is destroyed and the result is null.
TextureDictionary *TextureDictionaryStreamRead(Stream *stream);

extern const EngineModule TextureModule;
