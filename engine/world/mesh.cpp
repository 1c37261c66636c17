// Mesh building: the meshes module (0x502: the serial counter, the builder pool, the strip
// hook), MeshBuilders, the material order, MeshSetBuild with its vertex-disjoint batching, the
// empty MeshSet, the walk over the meshes and the primitive-type tables. The stream trio is in
// meshstream.cpp. Depends on the core and on Materials and their Textures' Rasters.
#include "engine/world/mesh.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/world/material.h"
#include "engine/world/world_local.h"

MeshSet EmptyMeshSet = {0, 0, 0, 0, 0};

PooledModule MeshBuilderPool = {nullptr, sizeof(MeshBuilder), alignof(MeshBuilder), 50, 0, 0};

static void *MeshModuleOpen(void *globals, int32_t offset, int32_t)
{
    MeshGlobals *mesh = reinterpret_cast<MeshGlobals *>(static_cast<char *>(globals) + offset);
    *mesh = MeshGlobals{};
    if (!PooledModuleOpen(&MeshBuilderPool, globals, offset)) {
        return nullptr;
    }
    mesh->serial = 1;
    return globals;
}

static void *MeshModuleClose(void *globals, int32_t, int32_t)
{
    return PooledModuleClose(&MeshBuilderPool, globals);
}

const EngineModule MeshModule = {0x502, int32_t(sizeof(MeshGlobals)), MeshModuleOpen,
                                 MeshModuleClose};

MeshGlobals *MeshModuleGlobals()
{
    if (MeshBuilderPool.instances == 0) {
        return nullptr;
    }
    return EngineModuleGlobals<MeshGlobals>(MeshBuilderPool.globalsOffset);
}

uint16_t MeshTakeSerial()
{
    MeshGlobals *mesh = MeshModuleGlobals();
    return mesh ? mesh->serial++ : 0;
}

uint16_t MeshNextSerial()
{
    MeshGlobals *mesh = MeshModuleGlobals();
    return mesh ? mesh->serial : 0;
}

// ---------------------------------------------------------------------------------------------
// Builders.

MeshBuilder *MeshBuilderCreate(int32_t capacity)
{
    MeshBuilder *builder = static_cast<MeshBuilder *>(PooledModuleAllocate(&MeshBuilderPool));
    if (!builder) {
        return nullptr;
    }
    if (capacity > 0) {
        const size_t bytes = size_t(capacity) * sizeof(MeshTriangle);
        builder->triangles = static_cast<MeshTriangle *>(EngineAlloc(bytes));
        if (!builder->triangles) {
            ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
            PooledModuleFree(&MeshBuilderPool, builder);
            return nullptr;
        }
        builder->space = capacity;
    }
    return builder;
}

MeshBuilder *MeshBuilderAddTriangle(MeshBuilder *builder, Material *material, uint16_t v0,
                                    uint16_t v1, uint16_t v2)
{
    if (builder->count >= builder->space) {
        const size_t bytes = (size_t(builder->space) + 1) * sizeof(MeshTriangle);
        MeshTriangle *grown = static_cast<MeshTriangle *>(EngineResize(builder->triangles, bytes));
        if (!grown) {
            ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
            return nullptr;
        }
        builder->triangles = grown;
        ++builder->space;
    }
    builder->triangles[builder->count++] = MeshTriangle{{v0, v1, v2}, material};
    return builder;
}

void MeshBuilderDestroy(MeshBuilder *builder)
{
    EngineFree(builder->triangles);
    PooledModuleFree(&MeshBuilderPool, builder);
}

// ---------------------------------------------------------------------------------------------
// The material order: blended Materials last, then by Raster, Pipeline, Texture and Material.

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

// ---------------------------------------------------------------------------------------------
// Building triangle lists.

// Reorders one triangle-list Mesh so that it runs as batches in which no two triangles share a
// vertex: each pass takes, in order, every remaining triangle whose vertices are all still
// free. Without memory for the pass the Mesh keeps its order.
static void MeshBatchTriangles(uint32_t *indices, uint32_t indexCount)
{
    uint32_t bound = 0;
    for (uint32_t i = 0; i < indexCount; ++i) {
        bound |= indices[i];
    }
    const size_t words = size_t(bound) / 32 + 1;
    uint32_t *marks = static_cast<uint32_t *>(EngineAlloc(words * sizeof(uint32_t)));
    uint32_t *remaining = static_cast<uint32_t *>(EngineAlloc(indexCount * sizeof(uint32_t)));
    if (!marks || !remaining) {
        EngineFree(marks);
        EngineFree(remaining);
        return;
    }
    std::memcpy(remaining, indices, indexCount * sizeof(uint32_t));
    uint32_t left = indexCount / 3;
    uint32_t *out = indices;
    auto marked = [marks](uint32_t v) { return (marks[v >> 5] >> (v & 31)) & 1u; };
    auto mark = [marks](uint32_t v) { marks[v >> 5] |= 1u << (v & 31); };
    while (left > 0) {
        std::memset(marks, 0, words * sizeof(uint32_t));
        // Triangles passed over move down in order, so the next pass sees only what is left.
        uint32_t kept = 0;
        for (uint32_t t = 0; t < left; ++t) {
            const uint32_t *tri = remaining + 3 * t;
            if (!marked(tri[0]) && !marked(tri[1]) && !marked(tri[2])) {
                mark(tri[0]);
                mark(tri[1]);
                mark(tri[2]);
                std::memcpy(out, tri, 3 * sizeof(uint32_t));
                out += 3;
            } else {
                std::memmove(remaining + 3 * kept, tri, 3 * sizeof(uint32_t));
                ++kept;
            }
        }
        left = kept;
    }
    EngineFree(remaining);
    EngineFree(marks);
}

// The builder's triangles in material order: an array of indices into the builder, and the
// number of runs of one Material in it. Null without memory.
static uint32_t *MeshSortTriangles(const MeshBuilder *builder, int32_t *runs)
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
        // Stable, so that triangles of one Material keep the order they were added in.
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

static MeshSet *MeshSetBuildLists(const MeshBuilder *builder)
{
    int32_t meshCount = 0;
    uint32_t *order = MeshSortTriangles(builder, &meshCount);
    if (!order) {
        return nullptr;
    }
    if (meshCount > MeshSetMaxMeshes) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        EngineFree(order);
        return nullptr;
    }
    const uint32_t indexCount = 3 * uint32_t(builder->count);
    const size_t bytes =
        sizeof(MeshSet) + size_t(meshCount) * sizeof(Mesh) + size_t(indexCount) * sizeof(uint32_t);
    MeshSet *meshSet = static_cast<MeshSet *>(EngineAlloc(bytes));
    if (!meshSet) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
        EngineFree(order);
        return nullptr;
    }
    *meshSet = MeshSet{0, uint16_t(meshCount), MeshTakeSerial(), indexCount, 0};
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    uint32_t *next = reinterpret_cast<uint32_t *>(meshes + meshCount);
    Mesh *mesh = meshes - 1;
    for (int32_t i = 0; i < builder->count; ++i) {
        const MeshTriangle &triangle = builder->triangles[order[i]];
        if (i == 0 || triangle.material != mesh->material) {
            ++mesh;
            *mesh = Mesh{next, 0, triangle.material};
        }
        next[0] = triangle.vertices[0];
        next[1] = triangle.vertices[1];
        next[2] = triangle.vertices[2];
        next += 3;
        mesh->indexCount += 3;
    }
    EngineFree(order);
    for (int32_t m = 0; m < meshCount; ++m) {
        MeshBatchTriangles(meshes[m].indices, meshes[m].indexCount);
    }
    return meshSet;
}

MeshSet *MeshSetBuild(MeshBuilder *builder, int32_t strips)
{
    MeshSet *meshSet = &EmptyMeshSet;
    if (builder->count > 0) {
        const MeshGlobals *mesh = MeshModuleGlobals();
        meshSet = strips && mesh && mesh->stripBuilder
                      ? mesh->stripBuilder(builder, mesh->stripUserValue)
                      : MeshSetBuildLists(builder);
        if (!meshSet) {
            return nullptr;
        }
    }
    MeshBuilderDestroy(builder);
    return meshSet;
}

void MeshSetDestroy(MeshSet *meshSet)
{
    if (meshSet && meshSet != &EmptyMeshSet) {
        EngineFree(meshSet);
    }
}

MeshSet *MeshSetForAllMeshes(MeshSet *meshSet, MeshCallback callback, void *data)
{
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        if (!callback(meshes + m, meshSet, data)) {
            break;
        }
    }
    return meshSet;
}

// ---------------------------------------------------------------------------------------------
// Primitive types.

struct MeshPrimitiveEntry {
    uint32_t flags;
    int32_t primitiveType;
};

// Flags low byte -> primitive type; the inverse is read from the same rows.
static const MeshPrimitiveEntry MeshPrimitiveTable[] = {
    {0x00, 3}, {MeshTriStrip, 4}, {MeshTriFan, 5},
    {MeshLineList, 1}, {MeshPolyLine, 2}, {MeshPointList, 6},
};

int32_t MeshSetPrimitiveType(const MeshSet *meshSet)
{
    const uint32_t low = meshSet->flags & 0xFF;
    for (const MeshPrimitiveEntry &entry : MeshPrimitiveTable) {
        if (entry.flags == low) {
            return entry.primitiveType;
        }
    }
    return 0;
}

int32_t MeshFlagsOfPrimitiveType(int32_t primitiveType)
{
    for (const MeshPrimitiveEntry &entry : MeshPrimitiveTable) {
        if (entry.primitiveType == primitiveType) {
            return int32_t(entry.flags);
        }
    }
    return -1;
}
