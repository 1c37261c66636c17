// The Texture record: its pools (the module's open and close are in texturemodule.cpp), the
// Texture registry, creation, references, leaving a dictionary, destruction, names, filter and
// addressing. Depends on the core (pooled modules, registry,
// errors, driver slots) and the rasters module.
#include "engine/image/texture.h"

#include <cstddef>
#include <cstring>

#include "engine/core/driver.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"
#include "engine/image/raster.h"
#include "engine/image/texture_local.h"

// Extensions are placed after the record's own fields, which is why the registry starts from
// sizeof(Texture). TextureCreate and TextureDestroyNow run the constructors and destructors
// registered here.
ExtensionRegistry TextureRegistry = ExtensionRegistryOf(int32_t(sizeof(Texture)));

// Returns the extension's offset from the start of a texture, which its owner adds to the record's
// address to reach its data. The tests take a negative result as failure.
int32_t RegisterTextureExtension(int32_t size, uint32_t extensionId,
                                 ExtensionConstructor constructor, ExtensionDestructor destructor)
{
    return RegisterExtension(&TextureRegistry, size, extensionId, constructor, destructor,
                             nullptr);
}

// ---------------------------------------------------------------------------------------------
// The pools and the module's globals.

PooledModule TexturePool = {&TextureRegistry, 0, alignof(Texture), 20, 0, 0};
PooledModule TextureDictionaryPool = {&TextureDictionaryRegistry, 0, alignof(TextureDictionary),
                                      5, 0, 0};

TextureGlobals *TextureModuleGlobals()
{
    // With no instance of the pool open the globals offset means nothing, so the caller gets an
    // error and null, which it must check for.
    if (TexturePool.instances == 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    return EngineModuleGlobals<TextureGlobals>(TexturePool.globalsOffset);
}

// ---------------------------------------------------------------------------------------------
// The record.

Texture *TextureCreate(Raster *raster)
{
    // A null Raster is allowed. A Raster given here belongs to the texture from then on and is
    // destroyed with it; if the allocation fails, it stays with the caller.
    Texture *texture = static_cast<Texture *>(PooledModuleAllocate(&TexturePool));
    if (!texture) {
        return nullptr;
    }
    texture->raster = raster;
    texture->refCount = 1;
    texture->filterMode = 1;
    texture->addressingU = 1;
    texture->addressingV = 1;
    // Runs after the fields are set, so extension constructors see a complete record.
    ConstructExtensions(&TextureRegistry, texture);
    return texture;
}

Texture *TextureAddRef(Texture *texture)
{
    ++texture->refCount;
    return texture;
}

// A texture leaves its dictionary where the record's links are kept, since destroying a texture
// takes it out too.
Texture *TextureDictionaryRemoveTexture(Texture *texture)
{
    if (texture->dictionary) {
        ListRemove(&texture->dictionaryLink);
        texture->dictionary = nullptr;
    }
    return texture;
}

// Destroys the texture whatever its reference count; TextureDestroy is the counted way. Extension
// destructors run first, while the dictionary and Raster are still in place, and the link is
// removed before the memory goes back to the pool, or the dictionary's list would run through
// freed memory.
void TextureDestroyNow(Texture *texture)
{
    DestructExtensions(&TextureRegistry, texture);
    TextureDictionaryRemoveTexture(texture);
    if (texture->raster) {
        RasterDestroy(texture->raster);
    }
    PooledModuleFree(&TexturePool, texture);
}

int32_t TextureDestroy(Texture *texture)
{
    if (!texture) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // With two references the first call only lowers the count to 1, and the second destroys the
    // texture. Both return 1; 0 is kept for a null texture.
    if (--texture->refCount > 0) {
        return 1;
    }
    TextureDestroyNow(texture);
    return 1;
}

// The slot receives the address of the texture's Raster field, and null is returned when it
// answers zero. The Raster that was there before isn't destroyed here.
Texture *TextureSetRaster(Texture *texture, Raster *raster)
{
    // The driver may keep its own state with the texture's Raster, so it is the one to set it.
    if (!CurrentGlobals->driverFunctions.slots[DrvAttachTextureRaster](&texture->raster, raster,
                                                                       0)) {
        return nullptr;
    }
    return texture;
}

Raster *TextureGetRaster(const Texture *texture)
{
    return texture->raster;
}

TextureDictionary *TextureGetDictionary(const Texture *texture)
{
    return texture->dictionary;
}

// Copies as much as fits and ends it with a zero; null counts as empty text. The capacity must be
// at least 1, and the text must not overlap the buffer.
void TextureCopyName(char *buffer, size_t capacity, const char *text)
{
    if (!text) {
        text = "";
    }
    const size_t length = std::strlen(text);
    // With a capacity of 32, a text of 31 characters is kept whole, while one of 32 is cut to 31
    // and reports ErrorNameCut.
    const size_t kept = length < capacity ? length : capacity - 1;
    if (kept < length) {
        ErrorSet(ErrorModuleCore, ErrorNameCut, text);
    }
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
}

Texture *TextureSetName(Texture *texture, const char *name)
{
    TextureCopyName(texture->name, sizeof texture->name, name);
    return texture;
}

Texture *TextureSetMaskName(Texture *texture, const char *maskName)
{
    TextureCopyName(texture->maskName, sizeof texture->maskName, maskName);
    return texture;
}

const char *TextureGetName(const Texture *texture)
{
    return texture->name;
}

const char *TextureGetMaskName(const Texture *texture)
{
    return texture->maskName;
}

// The value is stored without a range check, as in the addressing setters.
Texture *TextureSetFilterMode(Texture *texture, int32_t filterMode)
{
    texture->filterMode = filterMode;
    return texture;
}

int32_t TextureGetFilterMode(const Texture *texture)
{
    return texture->filterMode;
}

Texture *TextureSetAddressing(Texture *texture, int32_t addressing)
{
    texture->addressingU = addressing;
    texture->addressingV = addressing;
    return texture;
}

Texture *TextureSetAddressingU(Texture *texture, int32_t addressing)
{
    texture->addressingU = addressing;
    return texture;
}

Texture *TextureSetAddressingV(Texture *texture, int32_t addressing)
{
    texture->addressingV = addressing;
    return texture;
}

int32_t TextureGetAddressingU(const Texture *texture)
{
    return texture->addressingU;
}

int32_t TextureGetAddressingV(const Texture *texture)
{
    return texture->addressingV;
}
