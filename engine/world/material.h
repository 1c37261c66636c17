// Materials and material lists. A Material says how a surface is drawn: a Texture, a base
// colour, the three lighting coefficients and optionally a Pipeline of its own. Materials are
// shared by reference count; Geometries and WorldSectors keep the ones their triangles use in a
// MaterialList, which holds one reference on each. The materials module (0x501) owns the pool.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/module.h"
#include "engine/world/scenetypes.h"

struct ExtensionRegistry;
struct Pipeline;
struct Texture;

struct Material {
    Texture *texture;                       // holds one reference; null for none
    RGBA colour;                            // an alpha other than 255 makes it transparent
    Pipeline *pipeline;                     // null: the current default material pipeline
    SurfaceProperties surfaceProperties;    // 1, 1, 1 at creation
    int32_t refCount;                       // 1 at creation; 32-bit: every triangle holds one
};

// Storage holds `space` pointers of which the first `count` are used; empty: null, 0, 0.
struct MaterialList {
    Material **materials;
    int32_t count;
    int32_t space;
};

// The list grows by this many entries at a time.
constexpr int32_t MaterialListGrowth = 20;

extern ExtensionRegistry MaterialRegistry;
int32_t MaterialRegisterExtension(int32_t size, uint32_t extensionId,
                                  ExtensionConstructor constructor, ExtensionDestructor destructor,
                                  ExtensionCopy copy);
int32_t MaterialRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                        ExtensionStreamWrite write, ExtensionStreamSize size);

// White, no texture or pipeline, coefficients 1, one reference, extensions constructed; null
// while the module is closed or out of memory.
Material *MaterialCreate();
// Releases one reference; the last one destructs the extensions, releases the Texture and gives
// the record back. A count already at 0 is left alone. 1.
int32_t MaterialDestroy(Material *material);
Material *MaterialAddRef(Material *material);

// References the new Texture before releasing the old one, so setting the same one is safe.
Material *MaterialSetTexture(Material *material, Texture *texture);
Texture *MaterialGetTexture(const Material *material);
RGBA *MaterialGetColour(Material *material);   // read and written through the pointer
Material *MaterialSetSurfaceProperties(Material *material, const SurfaceProperties *properties);
SurfaceProperties *MaterialGetSurfaceProperties(Material *material);
// A null Material: 0x80000016 and null.
Material *MaterialSetPipeline(Material *material, Pipeline *pipeline);
Material *MaterialGetPipeline(Material *material, Pipeline **pipeline);

void MaterialListInit(MaterialList *list);
// Releases every Material in index order and empties the list.
void MaterialListDestroy(MaterialList *list);
// Takes a reference; the Material's index, or -1 (0x80000013, list unchanged) when the list
// cannot grow.
int32_t MaterialListAppend(MaterialList *list, Material *material);
inline Material *MaterialListGet(const MaterialList *list, int32_t index)
{
    return list->materials[index];
}
// The last index that holds the Material, or -1.
int32_t MaterialListFind(const MaterialList *list, const Material *material);

extern const EngineModule MaterialModule;
