// The textures module (0x408): its open (both pools, the default dictionary, the installed
// reader, generator and naming) and its close, which takes every dictionary and texture with
// it. Depends on the texture record, dictionaries and the installed readers.
#include <cstddef>

#include "engine/core/list.h"
#include "engine/core/pooledmodule.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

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
