// Materials: the registry, the pool (the materials module 0x501, which frees the pool at close
// without visiting live Materials: their owners release them first), references, the texture,
// colour, coefficient and pipeline accessors; and material lists. Depends on the core and the
// textures module.
#include "engine/world/material.h"

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/image/texture.h"
#include "engine/world/world_local.h"

// Gives out Material records from a pool and keeps each one alive by counting its holders.
// Creation fills in the defaults and then runs the registry's extension constructors; the last
// release runs the destructors, drops the Texture and returns the record to the pool. Material
// lists build on the same count: appending takes a reference and destroying the list gives it
// back, so an entry stays valid while the list holds it. The registry is shared by registration,
// construction and destruction.
ExtensionRegistry MaterialRegistry = ExtensionRegistryOf(int32_t(sizeof(Material)));

int32_t MaterialRegisterExtension(int32_t size, uint32_t extensionId,
                                  ExtensionConstructor constructor, ExtensionDestructor destructor,
                                  ExtensionCopy copy)
{
    return RegisterExtension(&MaterialRegistry, size, extensionId, constructor, destructor, copy);
}

int32_t MaterialRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                        ExtensionStreamWrite write, ExtensionStreamSize size)
{
    return SetExtensionStreaming(&MaterialRegistry, extensionId, read, write, size);
}

PooledModule MaterialPool = {&MaterialRegistry, 0, alignof(Material), 20, 0, 0};

const EngineModule MaterialModule = PooledModuleDescriptor<MaterialPool>(0x501);

// What every new Material's coefficients are copied from.
static const SurfaceProperties MaterialDefaultSurfaceProperties = {1.0f, 1.0f, 1.0f};

Material *MaterialCreate()
{
    Material *material = static_cast<Material *>(PooledModuleAllocate(&MaterialPool));
    if (!material) {
        return nullptr;
    }
    // Texture and pipeline are not assigned here, so their null start has to come from the
    // allocation.
    material->colour = RGBA{255, 255, 255, 255};
    material->surfaceProperties = MaterialDefaultSurfaceProperties;
    material->refCount = 1;
    // A failed constructor has undone the others: the Material never was.
    if (!ConstructExtensions(&MaterialRegistry, material)) {
        PooledModuleFree(&MaterialPool, material);
        return nullptr;
    }
    return material;
}

int32_t MaterialDestroy(Material *material)
{
    // With two holders the count goes from 2 to 1 and the Material stays; from 1 it reaches 0 and
    // falls through to the teardown.
    if (--material->refCount > 0) {
        return 1;
    }
    if (material->refCount < 0) {
        // Already released: a second release must not give the record back twice.
        ++material->refCount;
        return 1;
    }
    // The destructors run first, while the Texture is still held and the record is whole.
    DestructExtensions(&MaterialRegistry, material);
    if (material->texture) {
        TextureDestroy(material->texture);
        material->texture = nullptr;
    }
    PooledModuleFree(&MaterialPool, material);
    return 1;
}

Material *MaterialAddRef(Material *material)
{
    ++material->refCount;
    return material;
}

// A null Texture leaves the Material without one, and the old reference is still released.
Material *MaterialSetTexture(Material *material, Texture *texture)
{
    if (texture) {
        TextureAddRef(texture);
    }
    if (material->texture) {
        TextureDestroy(material->texture);
    }
    material->texture = texture;
    return material;
}

Texture *MaterialGetTexture(const Material *material)
{
    return material->texture;
}

RGBA *MaterialGetColour(Material *material)
{
    return &material->colour;
}

Material *MaterialSetSurfaceProperties(Material *material, const SurfaceProperties *properties)
{
    material->surfaceProperties = *properties;
    return material;
}

SurfaceProperties *MaterialGetSurfaceProperties(Material *material)
{
    return &material->surfaceProperties;
}

// Stores the bare pointer without taking a reference, so the Pipeline must outlive its use here. A
// null Pipeline is accepted; only a null Material is an error.
Material *MaterialSetPipeline(Material *material, Pipeline *pipeline)
{
    if (!material) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    material->pipeline = pipeline;
    return material;
}

// The Pipeline comes back through the out parameter because null is a valid value for it; a null
// return means failure, and the out parameter is then not written.
Material *MaterialGetPipeline(Material *material, Pipeline **pipeline)
{
    if (!material) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    *pipeline = material->pipeline;
    return material;
}

// ---------------------------------------------------------------------------------------------
// Material lists.

void MaterialListInit(MaterialList *list)
{
    *list = MaterialList{nullptr, 0, 0};
}

void MaterialListDestroy(MaterialList *list)
{
    // A Material appended twice holds two references and is released twice here.
    for (int32_t i = 0; i < list->count; ++i) {
        MaterialDestroy(list->materials[i]);
    }
    EngineFree(list->materials);
    MaterialListInit(list);
}

int32_t MaterialListAppend(MaterialList *list, Material *material)
{
    if (list->count >= list->space) {
        // An empty list grows from 0 to 20 entries, and the 21st append takes it to 40.
        const int32_t space = list->space + MaterialListGrowth;
        const size_t bytes = size_t(space) * sizeof(Material *);
        // The result goes to a separate pointer so that a failure does not lose the old array.
        Material **grown = static_cast<Material **>(EngineResize(list->materials, bytes));
        if (!grown) {
            ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
            return -1;
        }
        list->materials = grown;
        list->space = space;
    }
    // Taken only once there is room, so the failure path has no reference to undo.
    MaterialAddRef(material);
    list->materials[list->count] = material;
    return list->count++;
}

int32_t MaterialListFind(const MaterialList *list, const Material *material)
{
    // Searches from the end: in A, B, A the search for A gives 2. An empty list starts at -1 and
    // skips the loop.
    for (int32_t i = list->count - 1; i >= 0; --i) {
        if (list->materials[i] == material) {
            return i;
        }
    }
    return -1;
}
