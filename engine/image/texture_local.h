// What the files of the textures module share and nothing else sees: the module's globals
// slice, its two pools, the name rules, and the steps of reading images for textures that the
// plain and the mip-mapped readers have in common. Depends on the core (pooled modules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/pooledmodule.h"
#include "engine/image/image_local.h"
#include "engine/image/texture.h"

// The textures module's slice of the engine globals. The open fills every field and the close
// empties them; in between the dictionary operations write the list and the current
// dictionary, and the setters of textureread.cpp the callbacks and the two switches.
struct TextureGlobals {
    BlockPool *texturePool;              // the pooled-module helper's slot: first in the slice
    BlockPool *dictionaryPool;           // a second pooled slot, opened at its field's offset
    ListLink dictionaries;               // every dictionary, newest first
    TextureDictionary *current;          // null for none
    TextureReadCallback reader;
    TextureMipGenerator generator;
    TextureMipNaming naming;
    int32_t mipmapping;
    int32_t autoMipmapping;
};

extern PooledModule TexturePool;
extern PooledModule TextureDictionaryPool;

// The module's globals, or null with 0x80000001 while the module is closed.
TextureGlobals *TextureModuleGlobals();

inline Texture *TextureOfLink(ListLink *link)
{
    return reinterpret_cast<Texture *>(reinterpret_cast<char *>(link) -
                                       offsetof(Texture, dictionaryLink));
}

inline TextureDictionary *TextureDictionaryOfLink(ListLink *link)
{
    return reinterpret_cast<TextureDictionary *>(reinterpret_cast<char *>(link) -
                                                 offsetof(TextureDictionary, dictionaryLink));
}

// The installed callbacks (textureread.cpp, texturemip.cpp).
Texture *TextureReadFromFiles(const char *name, const char *maskName);
int32_t TextureGenerateLevelsFromImage(Raster *raster, Image *image);
void TextureNameLevel(char *name, char *maskName, size_t capacity, int32_t level,
                      int32_t rasterFlags);

// Destroys the texture whatever its count (the module's close, for what is left).
void TextureDestroyNow(Texture *texture);

// Letters compared without case (a to z as A to Z) and "\" as "/", so that a name written with
// backslashes elsewhere finds the texture of the same file.
int32_t TextureNamesEqual(const char *a, const char *b);

// Copies `text` into `buffer` of `capacity` bytes; a longer text is cut and 0x8000001E recorded.
void TextureCopyName(char *buffer, size_t capacity, const char *text);

// A level's file name: the base name (at most TextureFileNameLength characters), its level
// suffix and the extension of its file ("." and at most 18 characters), terminated.
constexpr size_t TextureLevelNameSize =
    size_t(TextureFileNameLength) + size_t(TextureMipSuffixLength) + (ImageFormatKeySize - 1) + 1;

// The names one level is read under: built from the base names for each level, never from the
// level before.
struct TextureLevelNames {
    char name[TextureLevelNameSize];
    char maskName[TextureLevelNameSize];
};

void TextureLevelNamesBuild(TextureGlobals *textures, TextureLevelNames *names, const char *name,
                            const char *maskName, int32_t level, int32_t rasterFlags);

// What a level-0 image asks of the driver: the Raster it would make for it.
struct TextureRasterFormat {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;       // creation flags: format word | type
};

// Reads one level's image (names with the file extension appended here) and brings it to the
// level's size: width and height 0 take the size of the Raster the driver would make for it
// (stored in `format`) for `rasterFlags`. A resampled palette image is brought back to its
// depth. Null when a file is missing or cannot be read, or 0x80000009 when the driver has no
// Raster for it.
Image *TextureLoadLevelImage(TextureLevelNames *names, int32_t rasterFlags, int32_t width,
                             int32_t height, TextureRasterFormat *format);

// Whether the Raster's pixels are palette indices, and how many entries its palette has.
int32_t TexturePaletteEntries(const Raster *raster);

// Corrects the Image's gamma unless it already is.
Image *TextureGammaCorrect(Image *image);

// Gives `count` level images one palette of `entries` colours: theirs when they already share
// one, else a new one onto which each is mapped. A mapped image replaces its entry of
// `images`; the one it replaces is destroyed unless it is `keep`. Success.
int32_t TextureSharePalette(Image **images, int32_t count, int32_t entries, const Image *keep);
// The quantizing half of TextureSharePalette: one palette of `entries` (16 or 256) made from
// all the images, image i weighed 4^i, and each replaced as above by an image of depth 4 or 8
// mapped onto it. 0 when an image cannot be read or memory runs out; images replaced before
// stay replaced.
int32_t TextureQuantise(Image **images, int32_t count, int32_t entries, const Image *keep);

// Level 0 of `name` (and its mask) at the size of the Raster the driver makes for it as
// `rasterFlags`, and that Raster; null, with nothing kept, when either cannot be had.
Raster *TextureLevelZeroRaster(TextureGlobals *textures, const char *name, const char *maskName,
                               int32_t rasterFlags, Image **image);

// Writes a level-0 image into the Raster (with the palette it needs; gamma-corrected when
// asked) and destroys the image; on failure the Raster is destroyed too. The Raster, or null.
Raster *TextureWriteSingleLevel(Raster *raster, Image *image, int32_t correctGamma);

// A named texture on a new Raster, or null with the Raster destroyed.
Texture *TextureOnRaster(Raster *raster, const char *name, const char *maskName);

// Mip levels a texture may have: a Raster of the largest size has 15, so a driver that counts
// more is refused rather than believed.
constexpr int32_t TextureMaxMipLevels = 16;

// The mip-mapped file reader.
Texture *TextureReadMipmapped(TextureGlobals *textures, const char *name, const char *maskName);
