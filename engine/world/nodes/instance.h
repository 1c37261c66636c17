// The instancing nodes, the first node of every atomic and world-sector pipeline: they turn an
// Atomic's Geometry (its MorphKeys at the morph state, colours and texture coordinates) or a
// WorldSector's vertex arrays into one array of InstanceVertex records with per-Mesh index
// lists, keep that in an instance cache in the resource arena between frames, and send one
// packet per Mesh with the arrays as external data. Two families: the platform nodes feed the
// driver's submit node (indexed and unindexed outputs, fast vertex memory); the generic nodes
// feed the engine's own transform, cull, light, clip and submit nodes with triangle lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pipe/pipeline.h"
#include "engine/pipe/stdclusters.h"

struct Material;
struct Mesh;
struct ResourceEntry;

// Platform "AtomicInstance.csl": outputs "AtomicInstanceOut" (indexed) and
// "AtomicInstanceOutUnindexed" (no "Indices.csl").
NodeDescriptor *AtomicInstanceGetDescriptor();
// Platform "WorldSectorInstance.csl": outputs "Output" and "OutputUnindexed".
NodeDescriptor *WorldSectorInstanceGetDescriptor();
// Generic "AtomicInstance.csl" and "WorldSectorInstance.csl" (the latter also makes
// "PxTriPlanes.csl"): one output each, triangle lists only.
NodeDescriptor *GenericAtomicInstanceGetDescriptor();
NodeDescriptor *GenericWorldSectorInstanceGetDescriptor();

// One Mesh of a cache.
struct InstanceMeshRecord {
    uint32_t *indices;       // rebased to firstVertex, in the cache; null for an unindexed MeshSet
    uint32_t *planes;        // generic world-sector caches: two words a triangle; else null
    uint32_t indexCount;
    uint32_t firstVertex;    // the smallest index, or the running total of an unindexed MeshSet
    uint32_t vertexCount;    // largest - smallest + 1, or the Mesh's count when unindexed
    Material *material;
    Mesh *mesh;
};

enum InstanceCacheKind : uint32_t {
    InstanceCachePlatform = 1,
    InstanceCacheGeneric = 2,   // triangle lists, planes for world sectors
};

// The payload of an instance cache entry: this header, the Mesh records, the index area, the
// planes (generic world sectors) and the vertex array, in one block.
struct InstanceCache {
    uint32_t serial;            // of the MeshSet it was built from
    uint32_t kind;              // InstanceCacheKind: both families keep caches in the same field
    uint32_t editCount;         // the Geometry's when the vertices were last computed
    uint32_t meshCount;
    uint32_t vertexCount;
    uint32_t ownerFlags;        // the GeometryFlags the vertices were computed with
    InstanceVertex *vertices;   // vertexCount records
    void *fastVertices;         // the copy in fast vertex memory (36 or 44 bytes a vertex), or null
    InstanceMeshRecord *meshes;
};

// The cache an owner's instance-cache entry holds.
InstanceCache *InstanceCacheOf(ResourceEntry *entry);

// What instancing did since the counters were last cleared, for benchmarks and tests: caches
// built from nothing, caches whose vertices were recomputed in place, and bytes written into
// vertex and index arrays by both.
struct InstanceCounters {
    uint64_t fullBuilds;
    uint64_t refreshes;
    uint64_t bytesCopied;
};

InstanceCounters InstanceGetCounters();
void InstanceClearCounters();
