// Mesh building: the meshes module (0x502: its open and close; the serial counter and the
// builder pool are in meshstate.cpp), MeshBuilders, MeshSetBuild with its vertex-disjoint
// batching, the empty MeshSet, the walk over the meshes and the primitive-type tables. The
// material order is in meshorder.cpp, the strip builder behind the hook in tristrip.cpp and the
// stream trio in meshstream.cpp. Depends on those and on the core.
#include "engine/world/mesh.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/world/tristrip.h"
#include "engine/world/world_local.h"

MeshSet EmptyMeshSet = {0, 0, 0, 0, 0, 0};

static void *MeshModuleOpen(void *globals, int32_t offset, int32_t)
{
    MeshGlobals *mesh = reinterpret_cast<MeshGlobals *>(static_cast<char *>(globals) + offset);
    *mesh = MeshGlobals{};
    if (!PooledModuleOpen(&MeshBuilderPool, globals, offset)) {
        return nullptr;
    }
    mesh->serial = 1;
    mesh->stripBuilder = TriStripBuild;
    mesh->stripUserValue = 0;
    return globals;
}

static void *MeshModuleClose(void *globals, int32_t, int32_t)
{
    return PooledModuleClose(&MeshBuilderPool, globals);
}

const EngineModule MeshModule = {0x502, int32_t(sizeof(MeshGlobals)), MeshModuleOpen,
                                 MeshModuleClose};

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
// Building triangle lists.

// Reorders one triangle-list Mesh so that it runs as batches in which no two triangles share a
// vertex: batch after batch, every remaining triangle, in order, whose vertices are all still
// free in the batch. A triangle's batch is therefore the first one that none of the triangles
// before it sharing a vertex took; 64 batches are placed per round from per-vertex masks, so
// that a Mesh of many batches (a fan, a degenerate pile) costs a round per 64 of them instead of
// a pass per batch. Without memory for the work the Mesh keeps its order.
static void MeshBatchTriangles(uint32_t *indices, uint32_t indexCount)
{
    const uint32_t triangles = indexCount / 3;
    uint32_t bound = 0;
    for (uint32_t i = 0; i < indexCount; ++i) {
        bound |= indices[i];
    }
    const size_t vertices = size_t(bound) + 1;
    uint64_t *masks = static_cast<uint64_t *>(EngineAlloc(vertices * sizeof(uint64_t)));
    uint32_t *source = static_cast<uint32_t *>(EngineAlloc(indexCount * sizeof(uint32_t)));
    uint32_t *pending = static_cast<uint32_t *>(EngineAlloc(2 * size_t(triangles) * 4));
    uint8_t *batchOf = static_cast<uint8_t *>(EngineAlloc(triangles));
    if (masks && source && pending && batchOf) {
        std::memcpy(source, indices, indexCount * sizeof(uint32_t));
        uint32_t *placed = pending + triangles;
        for (uint32_t t = 0; t < triangles; ++t) {
            pending[t] = t;
        }
        uint32_t *out = indices;
        for (uint32_t left = triangles; left > 0;) {
            std::memset(masks, 0, vertices * sizeof(uint64_t));
            uint32_t starts[65] = {};
            uint32_t kept = 0, placedCount = 0;
            for (uint32_t k = 0; k < left; ++k) {
                const uint32_t t = pending[k];
                const uint32_t *tri = source + 3 * size_t(t);
                const uint64_t taken = masks[tri[0]] | masks[tri[1]] | masks[tri[2]];
                if (taken == ~uint64_t(0)) {
                    pending[kept++] = t;   // in a later round, in the same order
                    continue;
                }
                const int batch = std::countr_one(taken);
                masks[tri[0]] |= uint64_t(1) << batch;
                masks[tri[1]] |= uint64_t(1) << batch;
                masks[tri[2]] |= uint64_t(1) << batch;
                placed[placedCount] = t;
                batchOf[placedCount++] = uint8_t(batch);
                ++starts[batch + 1];
            }
            for (int batch = 0; batch < 64; ++batch) {
                starts[batch + 1] += starts[batch];
            }
            for (uint32_t j = 0; j < placedCount; ++j) {
                std::memcpy(out + 3 * size_t(starts[batchOf[j]]++),
                            source + 3 * size_t(placed[j]), 3 * sizeof(uint32_t));
            }
            out += 3 * size_t(placedCount);
            left = kept;
        }
    }
    EngineFree(batchOf);
    EngineFree(pending);
    EngineFree(source);
    EngineFree(masks);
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
    *meshSet = MeshSet{0, uint16_t(meshCount), 0, MeshTakeSerial(), indexCount, 0};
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
