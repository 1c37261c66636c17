// The textures module (0x408) and the Texture record: the module's open and close (both pools,
// the default dictionary, the installed callbacks), the Texture registry, creation, references,
// destruction, names, filter and addressing. Depends on the core (pooled modules, registry,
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

ExtensionRegistry TextureRegistry = ExtensionRegistryOf(int32_t(sizeof(Texture)));

int32_t RegisterTextureExtension(int32_t size, uint32_t extensionId,
                                 ExtensionConstructor constructor, ExtensionDestructor destructor)
{
    return RegisterExtension(&TextureRegistry, size, extensionId, constructor, destructor,
                             nullptr);
}

// ---------------------------------------------------------------------------------------------
// The textures module.

PooledModule TexturePool = {&TextureRegistry, 0, alignof(Texture), 20, 0, 0};
PooledModule TextureDictionaryPool = {&TextureDictionaryRegistry, 0, alignof(TextureDictionary),
                                      5, 0, 0};

TextureGlobals *TextureModuleGlobals()
{
    if (TexturePool.instances == 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    return EngineModuleGlobals<TextureGlobals>(TexturePool.globalsOffset);
}

// Every dictionary goes with all its textures, whatever their counts: nothing may outlive the
// pools. Entries go back one by one, since with pooling turned off they are plain allocations.
static void TextureModuleRelease(TextureGlobals *textures, void *globals)
{
    while (!ListEmpty(&textures->dictionaries)) {
        TextureDictionary *dictionary = TextureDictionaryOfLink(textures->dictionaries.next);
        while (!ListEmpty(&dictionary->textures)) {
            TextureDestroyNow(TextureOfLink(dictionary->textures.next));
        }
        TextureDictionaryDestroy(dictionary);
    }
    textures->current = nullptr;
    if (textures->dictionaryPool) {
        PooledModuleClose(&TextureDictionaryPool, globals);
    }
    PooledModuleClose(&TexturePool, globals);
}

static void *TextureModuleOpen(void *globals, int32_t offset, int32_t)
{
    TextureGlobals *textures =
        reinterpret_cast<TextureGlobals *>(static_cast<char *>(globals) + offset);
    *textures = TextureGlobals{};
    ListInit(&textures->dictionaries);
    if (!PooledModuleOpen(&TexturePool, globals, offset)) {
        return nullptr;
    }
    if (!PooledModuleOpen(&TextureDictionaryPool, globals,
                          offset + int32_t(offsetof(TextureGlobals, dictionaryPool)))) {
        PooledModuleClose(&TexturePool, globals);
        return nullptr;
    }
    textures->reader = TextureReadFromFiles;
    textures->generator = TextureGenerateLevelsFromImage;
    textures->naming = TextureNameLevel;
    // Dictionaries are made in the globals being opened, which are the current ones.
    textures->current = TextureDictionaryCreate();
    if (!textures->current) {
        TextureModuleRelease(textures, globals);
        return nullptr;
    }
    return globals;
}

static void *TextureModuleClose(void *globals, int32_t offset, int32_t)
{
    TextureModuleRelease(
        reinterpret_cast<TextureGlobals *>(static_cast<char *>(globals) + offset), globals);
    return globals;
}

const EngineModule TextureModule = {0x408, int32_t(sizeof(TextureGlobals)), TextureModuleOpen,
                                    TextureModuleClose};

// ---------------------------------------------------------------------------------------------
// The record.

Texture *TextureCreate(Raster *raster)
{
    Texture *texture = static_cast<Texture *>(PooledModuleAllocate(&TexturePool));
    if (!texture) {
        return nullptr;
    }
    texture->raster = raster;
    texture->refCount = 1;
    texture->filterMode = 1;
    texture->addressingU = 1;
    texture->addressingV = 1;
    ConstructExtensions(&TextureRegistry, texture);
    return texture;
}

Texture *TextureAddRef(Texture *texture)
{
    ++texture->refCount;
    return texture;
}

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
    if (--texture->refCount > 0) {
        return 1;
    }
    TextureDestroyNow(texture);
    return 1;
}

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

void TextureCopyName(char *buffer, size_t capacity, const char *text)
{
    if (!text) {
        text = "";
    }
    const size_t length = std::strlen(text);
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
