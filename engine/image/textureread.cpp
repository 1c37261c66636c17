// Reading textures by name: TextureRead (the current dictionary first, then the read
// callback), the callbacks and mip-mapping switches and their setters, the level naming rule,
// loading one level's image, and the installed reader for textures without mip levels.
// Depends on the images module (reading by name, resampling, raster conversion) and rasters.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/list.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/palette_standin.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// ---------------------------------------------------------------------------------------------
// TextureRead.

static Texture *TextureFind(TextureGlobals *textures, const char *name)
{
    if (textures->current) {
        return TextureDictionaryFindNamedTexture(textures->current, name);
    }
    for (ListLink *link = textures->dictionaries.next; link != &textures->dictionaries;
         link = link->next) {
        if (Texture *texture = TextureDictionaryFindNamedTexture(TextureDictionaryOfLink(link),
                                                                 name)) {
            return texture;
        }
    }
    return nullptr;
}

Texture *TextureRead(const char *name, const char *maskName)
{
    if (!name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return nullptr;
    }
    if (Texture *found = TextureFind(textures, name)) {
        return TextureAddRef(found);
    }
    Texture *texture = textures->reader(name, maskName ? maskName : "");
    if (!texture) {
        ErrorSet(ErrorModuleCore, ErrorTextureNotFound, name);
        return nullptr;
    }
    // The callback may have changed the current dictionary; the one current now takes it.
    if (textures->current) {
        TextureDictionaryAddTexture(textures->current, texture);
    }
    return texture;
}

// ---------------------------------------------------------------------------------------------
// Callbacks and switches.

template <typename Callback>
static int32_t TextureSetCallback(Callback TextureGlobals::*field, Callback callback)
{
    if (!callback) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return 0;
    }
    textures->*field = callback;
    return 1;
}

template <typename Value>
static Value TextureGetField(Value TextureGlobals::*field)
{
    TextureGlobals *textures = TextureModuleGlobals();
    return textures ? textures->*field : Value{};
}

int32_t TextureSetReadCallback(TextureReadCallback callback)
{
    return TextureSetCallback(&TextureGlobals::reader, callback);
}

TextureReadCallback TextureGetReadCallback()
{
    return TextureGetField(&TextureGlobals::reader);
}

int32_t TextureSetMipLevelGenerator(TextureMipGenerator generator)
{
    return TextureSetCallback(&TextureGlobals::generator, generator);
}

TextureMipGenerator TextureGetMipLevelGenerator()
{
    return TextureGetField(&TextureGlobals::generator);
}

int32_t TextureSetMipLevelNaming(TextureMipNaming naming)
{
    return TextureSetCallback(&TextureGlobals::naming, naming);
}

TextureMipNaming TextureGetMipLevelNaming()
{
    return TextureGetField(&TextureGlobals::naming);
}

static int32_t TextureSetSwitch(int32_t TextureGlobals::*field, int32_t on)
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return 0;
    }
    textures->*field = on ? 1 : 0;
    return 1;
}

int32_t TextureSetMipmapping(int32_t on)
{
    return TextureSetSwitch(&TextureGlobals::mipmapping, on);
}

int32_t TextureGetMipmapping()
{
    return TextureGetField(&TextureGlobals::mipmapping);
}

int32_t TextureSetAutoMipmapping(int32_t on)
{
    return TextureSetSwitch(&TextureGlobals::autoMipmapping, on);
}

int32_t TextureGetAutoMipmapping()
{
    return TextureGetField(&TextureGlobals::autoMipmapping);
}

int32_t TextureGenerateMipLevels(Raster *raster, Image *image)
{
    if (!raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    TextureGlobals *textures = TextureModuleGlobals();
    return textures ? textures->generator(raster, image) : 0;
}

// ---------------------------------------------------------------------------------------------
// Level names.

static void TextureAppend(char *text, size_t capacity, const char *suffix)
{
    const size_t length = std::strlen(text);
    const size_t room = capacity - 1 - length;
    const size_t added = std::strlen(suffix);
    if (added > room) {
        ErrorSet(ErrorModuleCore, ErrorNameCut, text);
    }
    std::strncat(text, suffix, added < room ? added : room);
}

void TextureNameLevel(char *name, char *maskName, size_t capacity, int32_t level, int32_t)
{
    if (level < 1 || level > 15) {
        return;
    }
    const char suffix[] = {'m', "0123456789abcdef"[level], '\0'};
    TextureAppend(name, capacity, suffix);
    if (maskName[0]) {
        TextureAppend(maskName, capacity, suffix);
    }
}

void TextureLevelNamesBuild(TextureGlobals *textures, TextureLevelNames *names, const char *name,
                            const char *maskName, int32_t level, int32_t rasterFlags)
{
    // Each level starts again from the base names, cut to leave room for the suffix and the
    // file extension after them.
    const size_t baseCapacity = size_t(TextureFileNameLength) + 1;
    TextureCopyName(names->name, baseCapacity, name);
    TextureCopyName(names->maskName, baseCapacity, maskName);
    textures->naming(names->name, names->maskName, baseCapacity + TextureMipSuffixLength, level,
                     rasterFlags);
}

// ---------------------------------------------------------------------------------------------
// Loading one level.

// Appends the extension of the first registered format under which the file exists.
static void TextureAddFileExtension(char *name)
{
    if (!name[0]) {
        return;
    }
    if (const char *key = ImageFindExtension(name)) {
        TextureAppend(name, TextureLevelNameSize, key);
    }
}

Image *TextureLoadLevelImage(TextureLevelNames *names, int32_t rasterFlags, int32_t width,
                             int32_t height, TextureRasterFormat *format)
{
    TextureAddFileExtension(names->name);
    TextureAddFileExtension(names->maskName);
    Image *image = ImageReadMasked(names->name, names->maskName);
    if (!image) {
        return nullptr;
    }
    if (width == 0 && height == 0) {
        TextureRasterFormat found = {};
        if (!ImageFindRasterFormat(image, rasterFlags, &found.width, &found.height, &found.depth,
                                   &found.flags)) {
            ImageDestroy(image);
            ErrorSet(ErrorModuleCore, ErrorImageFormat);
            return nullptr;
        }
        if (format) {
            *format = found;
        }
        width = found.width;
        height = found.height;
    }
    if (image->width == width && image->height == height) {
        return image;
    }
    const int32_t depth = image->depth;
    Image *resampled = ImageResample(image, width, height);
    ImageDestroy(image);
    if (!resampled || depth == 32) {
        return resampled;
    }
    // Resampling mixes colours, so a palette level has to be given a palette again.
    Image *mapped = PaletteStandInMapImage(resampled, depth);
    ImageDestroy(resampled);
    return mapped;
}

// ---------------------------------------------------------------------------------------------
// The installed reader.

int32_t TexturePaletteEntries(const Raster *raster)
{
    const int32_t format = RasterGetFormat(raster);
    if (format & RasterFormatPalette4) {
        return 16;
    }
    return format & RasterFormatPalette8 ? 256 : 0;
}

Image *TextureGammaCorrect(Image *image)
{
    return image->flags & ImageGammaCorrected ? image : ImageGammaCorrect(image);
}

Raster *TextureWriteSingleLevel(Raster *raster, Image *image, int32_t correctGamma)
{
    const int32_t entries = TexturePaletteEntries(raster);
    const int32_t written = (!entries || TextureSharePalette(&image, 1, entries, nullptr)) &&
                            (!correctGamma || TextureGammaCorrect(image)) &&
                            RasterFromImage(raster, image);
    ImageDestroy(image);
    if (!written) {
        RasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

Texture *TextureOnRaster(Raster *raster, const char *name, const char *maskName)
{
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
        return nullptr;
    }
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    return texture;
}

Texture *TextureReadFromFiles(const char *name, const char *maskName)
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return nullptr;
    }
    if (textures->mipmapping) {
        return TextureReadMipmapped(textures, name, maskName);
    }
    TextureLevelNames names;
    TextureLevelNamesBuild(textures, &names, name, maskName, 0, RasterTypeTexture);
    TextureRasterFormat format = {};
    Image *image = TextureLoadLevelImage(&names, RasterTypeTexture, 0, 0, &format);
    if (!image) {
        return nullptr;
    }
    Raster *raster = RasterCreate(format.width, format.height, format.depth, format.flags);
    if (!raster) {
        ImageDestroy(image);
        return nullptr;
    }
    if (!TextureWriteSingleLevel(raster, image, 1)) {
        return nullptr;
    }
    return TextureOnRaster(raster, name, maskName);
}
