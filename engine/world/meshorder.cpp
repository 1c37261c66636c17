// The material order of a MeshSet's Meshes, shared by the list and the strip builds: blended
// Materials last, then by Raster, Pipeline, Texture and Material; and a builder's triangles
// sorted by it. Depends on the core and on Materials and their Textures' Rasters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"

struct MaterialOrderKey {
    uintptr_t alpha;
    uintptr_t raster;
    uintptr_t pipeline;
    uintptr_t texture;
    uintptr_t material;
};

// Layouts whose alpha must be blended, so that their meshes are drawn after the opaque ones.
static bool RasterLayoutHasAlpha(const Raster *raster)
{
    const int32_t layout = RasterGetFormat(raster) & 0x0F00;
    return layout == 0x0100 || layout == 0x0300 || layout == 0x0500;
}

static MaterialOrderKey MaterialOrderKeyOf(const Material *material)
{
    if (!material) {
        return MaterialOrderKey{0, 0, 0, 0, 0};
    }
    // A Texture may have no Raster yet: its Material then sorts by its colour alone.
    const Raster *raster = material->texture ? material->texture->raster : nullptr;
    const bool alpha = material->colour.alpha != 255 || (raster && RasterLayoutHasAlpha(raster));
    return MaterialOrderKey{alpha, reinterpret_cast<uintptr_t>(raster),
                            reinterpret_cast<uintptr_t>(material->pipeline),
                            reinterpret_cast<uintptr_t>(material->texture),
                            reinterpret_cast<uintptr_t>(material)};
}

static bool MaterialOrderBefore(const Material *a, const Material *b)
{
    if (a == b) {
        return false;
    }
    const MaterialOrderKey ka = MaterialOrderKeyOf(a);
    const MaterialOrderKey kb = MaterialOrderKeyOf(b);
    return std::tie(ka.alpha, ka.raster, ka.pipeline, ka.texture, ka.material) <
           std::tie(kb.alpha, kb.raster, kb.pipeline, kb.texture, kb.material);
}

uint32_t *MeshSortTriangles(const MeshBuilder *builder, int32_t *runs)
{
    const MeshTriangle *triangles = builder->triangles;
    const size_t bytes = size_t(builder->count) * sizeof(uint32_t);
    uint32_t *order = static_cast<uint32_t *>(EngineAlloc(bytes));
    if (!order) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
        return nullptr;
    }
    bool oneMaterial = true;
    for (int32_t i = 0; i < builder->count; ++i) {
        order[i] = uint32_t(i);
        oneMaterial = oneMaterial && triangles[i].material == triangles[0].material;
    }
    if (!oneMaterial) {
        // Stable, so that triangles of one Material keep the order they were added in: the
        // strips built from them depend on it.
        std::stable_sort(order, order + builder->count, [triangles](uint32_t a, uint32_t b) {
            return MaterialOrderBefore(triangles[a].material, triangles[b].material);
        });
    }
    *runs = 1;
    for (int32_t i = 1; i < builder->count; ++i) {
        *runs += triangles[order[i]].material != triangles[order[i - 1]].material;
    }
    return order;
}
