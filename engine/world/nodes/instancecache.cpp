// Instance caches: measuring an owner's MeshSet (and refusing one that reaches past its
// vertices), laying out and building a cache in the resource arena, the Mesh records of both
// families (indices rebased to each Mesh's first vertex; the generic family's strips turned
// into triangle lists, with planes for world sectors), the vertex array from an Atomic's morph
// state or a WorldSector's arrays, the fast-memory copy, and the rules that decide between
// reuse, a refresh of the vertices and a full build. The counters of what it did live here.
#include <cmath>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/errors.h"
#include "engine/core/im2d.h"
#include "engine/core/vector.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "engine/world/nodes/instance_local.h"
#include "engine/world/world.h"

static InstanceCounters Counters;

InstanceCounters InstanceGetCounters()
{
    return Counters;
}

void InstanceClearCounters()
{
    Counters = InstanceCounters{};
}

InstanceCache *InstanceCacheOf(ResourceEntry *entry)
{
    return static_cast<InstanceCache *>(ResourceData(entry));
}

// ---------------------------------------------------------------------------------------------
// Measuring and laying out.

// Triangles a generic cache makes of a Mesh of `count` entries; other primitive types than
// lists and strips make none (the generic nodes draw triangles).
static uint64_t GenericTriangles(int32_t primitiveType, uint32_t count)
{
    if (primitiveType == PrimitiveTriList) {
        return count / 3;
    }
    if (primitiveType == PrimitiveTriStrip) {
        return count >= 2 ? count - 2 : 0;
    }
    return 0;
}

struct CacheMeasure {
    uint64_t indices;     // in the index area
    uint64_t triangles;   // generic: planes
};

// Whether every Mesh stays within the owner's vertices (every index below the count, or the
// unindexed running total within it); the areas the cache needs go to *measure.
static bool MeshSetMeasure(const MeshSet *meshSet, uint32_t vertexCount, InstanceCacheKind kind,
                           CacheMeasure *measure)
{
    const Mesh *meshes = MeshSetGetMeshes(meshSet);
    const bool unindexed = (meshSet->flags & MeshUnindexed) != 0;
    const int32_t type = MeshSetPrimitiveType(meshSet);
    uint64_t running = 0;
    *measure = CacheMeasure{0, 0};
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        const Mesh &mesh = meshes[m];
        if (unindexed) {
            running += mesh.indexCount;
            if (running > vertexCount) {
                return false;
            }
        } else {
            if (mesh.indexCount > 0 && !mesh.indices) {
                return false;
            }
            for (uint32_t i = 0; i < mesh.indexCount; ++i) {
                if (mesh.indices[i] >= vertexCount) {
                    return false;
                }
            }
        }
        if (kind == InstanceCacheGeneric) {
            const uint64_t triangles = GenericTriangles(type, mesh.indexCount);
            measure->triangles += triangles;
            measure->indices += 3 * triangles;
        } else if (!unindexed) {
            measure->indices += mesh.indexCount;
        }
    }
    return true;
}

struct CacheLayout {
    size_t records, indices, planes, vertices, total;   // byte offsets and the size
};

static size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// The block stays far below what size_t holds: at most 65,535 Meshes, 65,536 vertices and the
// index counts of a MeshSet that exists in memory.
static CacheLayout LayoutOf(uint32_t meshCount, const CacheMeasure &measure, bool planes,
                            uint32_t vertexCount)
{
    CacheLayout layout;
    layout.records = AlignUp(sizeof(InstanceCache), alignof(InstanceMeshRecord));
    layout.indices = layout.records + size_t(meshCount) * sizeof(InstanceMeshRecord);
    layout.planes = layout.indices + size_t(measure.indices) * sizeof(uint32_t);
    layout.vertices = AlignUp(layout.planes + (planes ? size_t(measure.triangles) * 8 : 0), 16);
    layout.total = layout.vertices + size_t(vertexCount) * sizeof(InstanceVertex);
    return layout;
}

static void CacheDestroy(ResourceEntry *entry)
{
    InstanceCache *cache = InstanceCacheOf(entry);
    PipelineFastVertexRelease(cache->fastVertices);
    cache->fastVertices = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Mesh records.

static void RebaseIndices(uint32_t *indices, uint32_t count, InstanceMeshRecord *record)
{
    if (count == 0) {
        record->firstVertex = 0;
        record->vertexCount = 0;
        return;
    }
    uint32_t smallest = UINT32_MAX, largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        smallest = indices[i] < smallest ? indices[i] : smallest;
        largest = indices[i] > largest ? indices[i] : largest;
    }
    for (uint32_t i = 0; i < count; ++i) {
        indices[i] -= smallest;
    }
    record->firstVertex = smallest;
    record->vertexCount = largest - smallest + 1;
}

// The platform records: each Mesh's indices copied and rebased, or the unindexed running total.
static void FillPlatformRecords(InstanceCache *cache, MeshSet *meshSet, uint32_t *area)
{
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    const bool unindexed = (meshSet->flags & MeshUnindexed) != 0;
    uint32_t running = 0;
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        const Mesh &mesh = meshes[m];
        InstanceMeshRecord &record = cache->meshes[m];
        record = InstanceMeshRecord{nullptr, nullptr, mesh.indexCount, 0, 0, mesh.material,
                                    &meshes[m]};
        if (unindexed) {
            record.firstVertex = running;
            record.vertexCount = mesh.indexCount;
            running += mesh.indexCount;
            continue;
        }
        if (mesh.indexCount > 0) {
            std::memcpy(area, mesh.indices, size_t(mesh.indexCount) * sizeof(uint32_t));
        }
        record.indices = area;
        RebaseIndices(area, mesh.indexCount, &record);
        area += mesh.indexCount;
        Counters.bytesCopied += uint64_t(mesh.indexCount) * sizeof(uint32_t);
    }
}

// Entry e of a Mesh's list: its index, or for an unindexed Mesh the entry itself.
static uint32_t EntryOf(const Mesh &mesh, bool unindexed, uint32_t e)
{
    return unindexed ? e : mesh.indices[e];
}

// The generic records: triangle lists (strip triangle k takes entries k, k+1, k+2, the first
// two swapped for odd k; an indexed strip drops triangles with two equal indices), rebased.
static void FillGenericRecords(InstanceCache *cache, MeshSet *meshSet, uint32_t *area,
                               uint32_t *planes)
{
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    const bool unindexed = (meshSet->flags & MeshUnindexed) != 0;
    const int32_t type = MeshSetPrimitiveType(meshSet);
    uint32_t running = 0;
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        const Mesh &mesh = meshes[m];
        InstanceMeshRecord &record = cache->meshes[m];
        record = InstanceMeshRecord{area, planes, 0, 0, 0, mesh.material, &meshes[m]};
        const uint64_t triangles = GenericTriangles(type, mesh.indexCount);
        uint32_t *out = area;
        for (uint64_t k = 0; k < triangles; ++k) {
            uint32_t a, b, c;
            if (type == PrimitiveTriList) {
                a = EntryOf(mesh, unindexed, uint32_t(3 * k));
                b = EntryOf(mesh, unindexed, uint32_t(3 * k + 1));
                c = EntryOf(mesh, unindexed, uint32_t(3 * k + 2));
            } else {
                const uint32_t first = uint32_t(k % 2 == 0 ? k : k + 1);
                const uint32_t second = uint32_t(k % 2 == 0 ? k + 1 : k);
                a = EntryOf(mesh, unindexed, first);
                b = EntryOf(mesh, unindexed, second);
                c = EntryOf(mesh, unindexed, uint32_t(k + 2));
                if (!unindexed && (a == b || b == c || a == c)) {
                    continue;
                }
            }
            out[0] = a;
            out[1] = b;
            out[2] = c;
            out += 3;
        }
        record.indexCount = uint32_t(out - area);
        if (unindexed) {
            record.firstVertex = running;
            record.vertexCount = mesh.indexCount;
            running += mesh.indexCount;
        } else {
            RebaseIndices(area, record.indexCount, &record);
        }
        Counters.bytesCopied += uint64_t(record.indexCount) * sizeof(uint32_t);
        area = out;
        if (planes) {
            planes += 2 * (record.indexCount / 3);
        }
    }
}

// A triangle's plane in two words: a normal of length 255 as three magnitudes (bits 0-23) and
// three sign bits (29-31), then the float distance -(n . V0), +0.0 for a product of 0. A
// degenerate triangle gets 0 and 1.0.
static void TrianglePlane(const Vector &v0, const Vector &v1, const Vector &v2, uint32_t *out)
{
    const Vector e1 = {v0.x - v1.x, v0.y - v1.y, v0.z - v1.z};
    const Vector e2 = {v2.x - v1.x, v2.y - v1.y, v2.z - v1.z};
    Vector n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (!(length2 > 0.0f)) {
        const float one = 1.0f;
        out[0] = 0;
        std::memcpy(&out[1], &one, sizeof(one));
        return;
    }
    const float scale = 255.0f * FastInvSqrt(length2);
    n = Vector{n.x * scale, n.y * scale, n.z * scale};
    auto magnitude = [](float value) {
        const float rounded = std::fabs(value) + 0.5f;
        return rounded >= 255.0f ? 255u : uint32_t(rounded);
    };
    out[0] = magnitude(n.x) | magnitude(n.y) << 8 | magnitude(n.z) << 16 |
             uint32_t(std::signbit(n.x)) << 29 | uint32_t(std::signbit(n.y)) << 30 |
             uint32_t(std::signbit(n.z)) << 31;
    float distance = -(n.x * v0.x + n.y * v0.y + n.z * v0.z);
    if (distance == 0.0f) {
        distance = 0.0f;   // never -0.0
    }
    std::memcpy(&out[1], &distance, sizeof(distance));
}

static void FillPlanes(InstanceCache *cache)
{
    for (uint32_t m = 0; m < cache->meshCount; ++m) {
        const InstanceMeshRecord &record = cache->meshes[m];
        if (!record.planes) {
            continue;
        }
        const InstanceVertex *vertices = cache->vertices + record.firstVertex;
        for (uint32_t t = 0; t + 2 < record.indexCount; t += 3) {
            TrianglePlane(vertices[record.indices[t]].position,
                          vertices[record.indices[t + 1]].position,
                          vertices[record.indices[t + 2]].position, record.planes + 2 * (t / 3));
        }
    }
}

// A new cache for the owner's MeshSet in place of the old one, its records filled, its vertices
// not yet. Null: the MeshSet reaches past the vertices (0x80000016) or no memory.
static InstanceCache *CacheBuild(void *owner, ResourceEntry **ownerRef, MeshSet *meshSet,
                                 uint32_t vertexCount, InstanceCacheKind kind, bool planes)
{
    if (*ownerRef) {
        ResourceFree(*ownerRef);
    }
    CacheMeasure measure;
    if (!MeshSetMeasure(meshSet, vertexCount, kind, &measure)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const CacheLayout layout = LayoutOf(meshSet->meshCount, measure, planes, vertexCount);
    ResourceEntry *entry = ResourceAllocCache(owner, ownerRef, layout.total, CacheDestroy);
    if (!entry) {
        return nullptr;
    }
    char *block = static_cast<char *>(ResourceData(entry));
    InstanceCache *cache = reinterpret_cast<InstanceCache *>(block);
    *cache = InstanceCache{meshSet->serial,
                           kind,
                           0,
                           meshSet->meshCount,
                           vertexCount,
                           0,
                           reinterpret_cast<InstanceVertex *>(block + layout.vertices),
                           nullptr,
                           reinterpret_cast<InstanceMeshRecord *>(block + layout.records)};
    uint32_t *area = reinterpret_cast<uint32_t *>(block + layout.indices);
    if (kind == InstanceCachePlatform) {
        FillPlatformRecords(cache, meshSet, area);
    } else {
        FillGenericRecords(cache, meshSet, area,
                           planes ? reinterpret_cast<uint32_t *>(block + layout.planes) : nullptr);
    }
    ++Counters.fullBuilds;
    return cache;
}

// ---------------------------------------------------------------------------------------------
// Vertex arrays.

// Positions and normals of the Atomic's morph state: MorphKey 0 for a start or end key the
// Geometry does not have, the start key when both agree, else start + f x (end - start) with f
// = position x reciprocal time (normals not renormalised). Without GeomNormals normals are 0.
static void FillMorphedPositions(InstanceVertex *out, Geometry *geometry, const Atomic *atomic)
{
    const int32_t keys = geometry->morphKeyCount;
    const int32_t start = atomic->interpolator.startKey, end = atomic->interpolator.endKey;
    const bool normals = (geometry->object.flags & GeomNormals) != 0;
    const int32_t count = geometry->vertexCount;
    if (start < 0 || end < 0 || start >= keys || end >= keys || start == end) {
        const MorphKey &key = geometry->morphKeys[start < 0 || end < 0 || start >= keys ||
                                                          end >= keys
                                                      ? 0
                                                      : start];
        for (int32_t v = 0; v < count; ++v) {
            out[v].position = key.vertices[v];
            out[v].normal = normals && key.normals ? key.normals[v] : Vector{0.0f, 0.0f, 0.0f};
        }
        return;
    }
    const MorphKey &a = geometry->morphKeys[start];
    const MorphKey &b = geometry->morphKeys[end];
    const float f = atomic->interpolator.position * atomic->interpolator.reciprocalTime;
    auto mix = [f](const Vector &p, const Vector &q) {
        return Vector{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), p.z + f * (q.z - p.z)};
    };
    for (int32_t v = 0; v < count; ++v) {
        out[v].position = mix(a.vertices[v], b.vertices[v]);
        out[v].normal = normals && a.normals && b.normals ? mix(a.normals[v], b.normals[v])
                                                          : Vector{0.0f, 0.0f, 0.0f};
    }
}

// Colours and texture coordinates: every vertex's prelit colour with GeomPrelit (all of them,
// in order: an unindexed Geometry has no index to walk), else opaque black; set 1 for a
// Geometry textured in `texturedMask`, else 0.
static void FillSurface(InstanceVertex *out, uint32_t count, uint8_t flags, uint8_t texturedMask,
                        const RGBA *prelit, const TexCoord *texCoords)
{
    const bool colours = (flags & GeomPrelit) && prelit;
    const bool textured = (flags & texturedMask) && texCoords;
    for (uint32_t v = 0; v < count; ++v) {
        out[v].colour = colours ? prelit[v] : RGBA{0, 0, 0, 255};
        out[v].u = textured ? texCoords[v].u : 0.0f;
        out[v].v = textured ? texCoords[v].v : 0.0f;
    }
}

// The copy in fast vertex memory of a platform cache: the vertex array, then with GeomTextured2
// the second texture-coordinate set. Allocated the first time (a failure leaves none, which is
// no error), refilled after every recomputation.
static void FillFastCopy(InstanceCache *cache, const TexCoord *texCoords2)
{
    if (cache->kind != InstanceCachePlatform) {
        return;
    }
    const size_t vertexBytes = size_t(cache->vertexCount) * sizeof(InstanceVertex);
    const size_t setBytes = texCoords2 ? size_t(cache->vertexCount) * sizeof(TexCoord) : 0;
    if (!cache->fastVertices) {
        cache->fastVertices = PipelineFastVertexAllocate(vertexBytes + setBytes);
        if (!cache->fastVertices) {
            return;
        }
    }
    char *copy = static_cast<char *>(cache->fastVertices);
    std::memcpy(copy, cache->vertices, vertexBytes);
    if (setBytes) {
        std::memcpy(copy + vertexBytes, texCoords2, setBytes);
    }
}

static uint8_t TexturedMaskOf(InstanceCacheKind kind)
{
    return kind == InstanceCachePlatform ? GeomTexturedMask : uint8_t(GeomTextured);
}

static const TexCoord *SecondSetOf(uint8_t flags, const TexCoord *texCoords2)
{
    return (flags & GeomTextured2) ? texCoords2 : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The owners' caches.

InstanceCache *InstanceAtomicCache(Atomic *atomic, Geometry *geometry, InstanceCacheKind kind)
{
    // Several MorphKeys: each Atomic's morph state differs, so each keeps its own.
    const bool perAtomic = geometry->morphKeyCount > 1;
    ResourceEntry **ownerRef = perAtomic ? &atomic->instanceCache : &geometry->instanceCache;
    void *owner = perAtomic ? static_cast<void *>(atomic) : static_cast<void *>(geometry);
    MeshSet *meshSet = geometry->meshSet;
    const uint8_t flags = geometry->object.flags;
    const uint32_t count = uint32_t(geometry->vertexCount);
    const uint8_t texturedMask = TexturedMaskOf(kind);
    const size_t positionBytes = size_t(count) * (sizeof(Vector) * 2);
    InstanceCache *cache = *ownerRef ? InstanceCacheOf(*ownerRef) : nullptr;

    if (cache && cache->serial == meshSet->serial && cache->kind == kind &&
        cache->ownerFlags == flags) {
        ResourceTouch(*ownerRef);
        uint32_t changed = geometry->lockFlags;
        // The first Atomic to see an edit clears the lock flags; the others know it from the
        // edit count, though not what the edit touched.
        if (perAtomic && cache->editCount != geometry->editCount) {
            changed |= LockAll;
        }
        // With one MorphKey every morph state gives the same positions.
        if (atomic->interpolator.flags & MorphReinstanceVertices) {
            atomic->interpolator.flags &= ~MorphReinstanceVertices;
            changed |= perAtomic ? uint32_t(LockVertices | LockNormals) : 0u;
        }
        if (changed) {
            FillMorphedPositions(cache->vertices, geometry, atomic);
            if (changed & ~uint32_t(LockVertices | LockNormals)) {
                FillSurface(cache->vertices, count, flags, texturedMask, geometry->prelitColours,
                            geometry->texCoords1);
                Counters.bytesCopied += uint64_t(count) * sizeof(InstanceVertex);
            } else {
                Counters.bytesCopied += positionBytes;
            }
            FillFastCopy(cache, SecondSetOf(flags, geometry->texCoords2));
            ++Counters.refreshes;
        }
        cache->editCount = geometry->editCount;
        geometry->lockFlags = 0;
        return cache;
    }

    cache = CacheBuild(owner, ownerRef, meshSet, count, kind, false);
    if (!cache) {
        return nullptr;
    }
    cache->ownerFlags = flags;
    FillMorphedPositions(cache->vertices, geometry, atomic);
    FillSurface(cache->vertices, count, flags, texturedMask, geometry->prelitColours,
                geometry->texCoords1);
    Counters.bytesCopied += uint64_t(count) * sizeof(InstanceVertex);
    FillFastCopy(cache, SecondSetOf(flags, geometry->texCoords2));
    cache->editCount = geometry->editCount;
    atomic->interpolator.flags &= ~MorphReinstanceVertices;
    // What the lock flags asked for has just been computed.
    geometry->lockFlags = 0;
    return cache;
}

InstanceCache *InstanceSectorCache(WorldSector *sector, uint8_t worldFlags,
                                   InstanceCacheKind kind)
{
    InstanceCache *cache = sector->instanceCache ? InstanceCacheOf(sector->instanceCache) : nullptr;
    if (cache && cache->serial == sector->meshSet->serial && cache->kind == kind &&
        cache->ownerFlags == worldFlags) {
        ResourceTouch(sector->instanceCache);
        return cache;
    }
    const uint32_t count = sector->vertexCount;
    cache = CacheBuild(sector, &sector->instanceCache, sector->meshSet, count, kind,
                       kind == InstanceCacheGeneric);
    if (!cache) {
        return nullptr;
    }
    cache->ownerFlags = worldFlags;
    const bool normals = (worldFlags & GeomNormals) && sector->normals;
    for (uint32_t v = 0; v < count; ++v) {
        InstanceVertex &out = cache->vertices[v];
        out.position = sector->vertices[v];
        if (normals) {
            int8_t packed[4];
            std::memcpy(packed, &sector->normals[v], sizeof(packed));
            constexpr float scale = 1.0f / 128.0f;
            out.normal = Vector{packed[0] * scale, packed[1] * scale, packed[2] * scale};
        } else {
            out.normal = Vector{0.0f, 0.0f, 0.0f};
        }
    }
    FillSurface(cache->vertices, count, worldFlags, TexturedMaskOf(kind), sector->prelitColours,
                sector->texCoords1);
    Counters.bytesCopied += uint64_t(count) * sizeof(InstanceVertex);
    FillPlanes(cache);
    FillFastCopy(cache, SecondSetOf(worldFlags, sector->texCoords2));
    return cache;
}
