// STAND-IN for the textures module (until it joins this tree): a Texture record with a Raster,
// names, a reference count, a filter mode and addressing, allocated from the engine's memory
// table, and the operations texture_standin.h declares. No dictionaries, pools or streams.
#include "engine/image/texture_standin.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/image/raster.h"

// Keeps each texture as one zero-filled allocation that owns its Raster, with functions that read
// or change the fields in place. A successful TextureCreate hands the Raster over, and the
// TextureDestroy that drops the last reference destroys it with the record. Both name setters
// share one copying helper, which keeps the two fixed buffers terminated whatever the length of
// the text.
constexpr size_t TextureStandInNameSize = 32;

struct Texture {
    Raster *raster;
    char name[TextureStandInNameSize];
    char maskName[TextureStandInNameSize];
    int32_t refCount;
    int32_t filterMode;
    int32_t addressingU;
    int32_t addressingV;
};

Texture *TextureCreate(Raster *raster)
{
    // Zeroed memory makes both names empty, terminated texts, so only the fields that start at
    // something else are set below.
    Texture *texture = static_cast<Texture *>(EngineAllocZeroed(1, sizeof(Texture)));
    // The Raster is untouched on this path and still belongs to the caller.
    if (!texture) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(Texture));
        return nullptr;
    }
    texture->raster = raster;
    texture->refCount = 1;
    texture->filterMode = 1;
    texture->addressingU = 1;
    texture->addressingV = 1;
    return texture;
}

int32_t TextureDestroy(Texture *texture)
{
    if (!texture) {
        return 0;
    }
    // The count drops before the test: from 2 it becomes 1 and the record stays, from 1 it becomes
    // 0 and destruction follows.
    if (--texture->refCount > 0) {
        return 1;
    }
    if (texture->raster) {
        RasterDestroy(texture->raster);
    }
    EngineFree(texture);
    return 1;
}

Raster *TextureGetRaster(const Texture *texture)
{
    return texture->raster;
}

static void TextureStandInCopyName(char *buffer, const char *text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // A text of 31 characters is kept whole, its terminator in the last byte; one of 32 gives kept
    // = 31, less than its length, and the cut is recorded.
    const size_t kept = length < TextureStandInNameSize ? length : TextureStandInNameSize - 1;
    if (kept < length) {
        ErrorSet(ErrorModuleCore, ErrorNameCut, text);
    }
    // A null text has length 0, so memcpy is never handed the null pointer.
    if (kept) {
        std::memcpy(buffer, text, kept);
    }
    buffer[kept] = '\0';
}

Texture *TextureSetName(Texture *texture, const char *name)
{
    TextureStandInCopyName(texture->name, name);
    return texture;
}

Texture *TextureSetMaskName(Texture *texture, const char *maskName)
{
    TextureStandInCopyName(texture->maskName, maskName);
    return texture;
}

const char *TextureGetName(const Texture *texture)
{
    // Points into the record: the text changes with the next TextureSetName and is gone once the
    // texture is destroyed.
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
