// Reading textures by name: TextureRead (the current dictionary first, then the read
// callback), the callbacks and mip-mapping switches and their setters, and the installed reader
// (single levels here, mip-mapped ones in texturemip.cpp). Depends on the level helpers of
// texturelevel.cpp, the images module and rasters.

#include "engine/core/errors.h"
#include "engine/core/list.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// ---------------------------------------------------------------------------------------------
// TextureRead.

static Texture *TextureFind(TextureGlobals *textures, const char *name)
{
    // A current dictionary limits the search to itself: a name missing there is reported as not
    // found even if another dictionary holds it, and TextureRead then reads it anew.
    if (textures->current) {
        return TextureDictionaryFindNamedTexture(textures->current, name);
    }
    // With no current dictionary each one is tried in list order and the first match wins. The
    // list is circular through its head in the globals, so an empty list ends the loop at once.
    for (ListLink *link = textures->dictionaries.next; link != &textures->dictionaries;
         link = link->next) {
        if (Texture *texture = TextureDictionaryFindNamedTexture(TextureDictionaryOfLink(link),
                                                                 name)) {
            return texture;
        }
    }
    return nullptr;
}

// The lookup goes by name alone, so a texture already in a dictionary is returned even when
// maskName differs from the mask it was read with.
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
        // The caller gets a reference of its own here, while a newly read texture is passed on
        // with the one the reader gave it. TextureReadNamed looks at that count to leave the
        // settings of a shared texture alone.
        return TextureAddRef(found);
    }
    // A null mask name becomes an empty string, so a read callback called from here needs no null
    // check on either name.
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
    // Null is refused because TextureRead and TextureGenerateMipLevels call the stored pointers
    // without checking them.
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

// Without the module's globals the result is a null callback or 0, so a switch that reads 0 may be
// off or simply unavailable.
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

// The result tells whether the switch was stored, not its value: passing 4 stores 1, passing 0
// stores 0, and both return 1.
static int32_t TextureSetSwitch(int32_t TextureGlobals::*field, int32_t on)
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return 0;
    }
    textures->*field = on ? 1 : 0;
    return 1;
}

// TextureReadFromFiles looks at this switch on each read, so textures already loaded keep their
// levels. TextureStreamRead overrides both switches for one read and then restores them.
int32_t TextureSetMipmapping(int32_t on)
{
    return TextureSetSwitch(&TextureGlobals::mipmapping, on);
}

int32_t TextureGetMipmapping()
{
    return TextureGetField(&TextureGlobals::mipmapping);
}

// The installed reader consults this only while mipmapping is on; alone it changes nothing there.
int32_t TextureSetAutoMipmapping(int32_t on)
{
    return TextureSetSwitch(&TextureGlobals::autoMipmapping, on);
}

int32_t TextureGetAutoMipmapping()
{
    return TextureGetField(&TextureGlobals::autoMipmapping);
}

// The image may be null: the installed generator then takes level 0 from the raster's own pixels.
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
// The installed reader for textures without mip levels (mip-mapped ones: texturemip.cpp).

Texture *TextureReadFromFiles(const char *name, const char *maskName)
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return nullptr;
    }
    if (textures->mipmapping) {
        return TextureReadMipmapped(textures, name, maskName);
    }
    Image *image = nullptr;
    Raster *raster = TextureLevelZeroRaster(textures, name, maskName, RasterTypeTexture, &image);
    if (!raster) {
        return nullptr;
    }
    // The last argument is 1 because no generator runs later to correct the gamma, unlike the
    // driver-made levels in TextureReadMipmapped, which pass 0.
    if (!TextureWriteSingleLevel(raster, image, 1)) {
        return nullptr;
    }
    return TextureOnRaster(raster, name, maskName);
}
