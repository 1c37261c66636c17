// Geometries: the registry and the pool (the geometries module 0x503, whose close destroys
// every Geometry still alive), creation with its per-vertex arrays, MorphKeys and their
// spheres, triangles and their Materials, lock and unlock (the MeshSet build), destruction, and
// the world plugin's two Geometry extensions (the MeshSet chunk and the native-data marker).
// Depends on the core, materials and meshes.
#include "engine/world/geometry.h"

#include <climits>
#include <cmath>
#include <cstddef>

#include "engine/core/arena.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"
#include "engine/world/worldplugin.h"

// Geometries come from GeometryPool, and each finished one is linked into the module's live list,
// so that closing the module can find it. Triangles name Materials by index, and each assignment
// takes a reference that GeometryDestroyNow gives back. Editing runs from GeometryLock, through
// changes to the arrays, to GeometryUnlock, which turns the triangles into a MeshSet when none is
// present. GeometryDestroyNow is the single teardown, reached from the last GeometryDestroy or
// from module close, so a newly owned resource must be released there.
ExtensionRegistry GeometryRegistry = ExtensionRegistryOf(int32_t(sizeof(Geometry)));

int32_t GeometryRegisterExtension(int32_t size, uint32_t extensionId,
                                  ExtensionConstructor constructor, ExtensionDestructor destructor,
                                  ExtensionCopy copy)
{
    return RegisterExtension(&GeometryRegistry, size, extensionId, constructor, destructor, copy);
}

// The streaming functions attach to an extension id, so GeometryRegisterExtension must have run
// for that id first, as both plugin registrations below do.
int32_t GeometryRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                        ExtensionStreamWrite write, ExtensionStreamSize size)
{
    return SetExtensionStreaming(&GeometryRegistry, extensionId, read, write, size);
}

// ---------------------------------------------------------------------------------------------
// The module.

PooledModule GeometryPool = {&GeometryRegistry, 0, alignof(Geometry), 20, 0, 0};

// The offset means something only while the pool is open, so a count of zero instances gives null
// instead of an address worked out from a stale offset.
GeometryGlobals *GeometryModuleGlobals()
{
    if (GeometryPool.instances == 0) {
        return nullptr;
    }
    return EngineModuleGlobals<GeometryGlobals>(GeometryPool.globalsOffset);
}

static void GeometryDestroyNow(Geometry *geometry);

static void *GeometryModuleOpen(void *globals, int32_t offset, int32_t)
{
    GeometryGlobals *geometries =
        reinterpret_cast<GeometryGlobals *>(static_cast<char *>(globals) + offset);
    *geometries = GeometryGlobals{};
    // The list head must be set up before any Geometry is created or the close loop runs, since an
    // empty list is recognised by its links and not by zeroed memory.
    ListInit(&geometries->live);
    return PooledModuleOpen(&GeometryPool, globals, offset);
}

// Whatever the callers still hold goes completely: nothing may outlive the pool.
static void *GeometryModuleClose(void *globals, int32_t offset, int32_t)
{
    GeometryGlobals *geometries =
        reinterpret_cast<GeometryGlobals *>(static_cast<char *>(globals) + offset);
    // Reference counts are ignored here. GeometryDestroyNow unlinks the Geometry it is given, so
    // the head moves on each time and the loop ends. The pool closes afterwards because the
    // teardown still returns blocks to it.
    while (!ListEmpty(&geometries->live)) {
        GeometryDestroyNow(reinterpret_cast<Geometry *>(
            reinterpret_cast<char *>(geometries->live.next) - offsetof(Geometry, liveLink)));
    }
    return PooledModuleClose(&GeometryPool, globals);
}

const EngineModule GeometryModule = {0x503, int32_t(sizeof(GeometryGlobals)), GeometryModuleOpen,
                                     GeometryModuleClose};

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

// Bytes of one vertex in a MorphKey: the position, and the normal after all positions.
static size_t MorphKeyVertexBytes(const Geometry *geometry)
{
    // Positions and normals share one allocation: with 100 vertices and GeomNormals the block
    // holds 200 Vectors, the normals starting at element 100.
    return (geometry->object.flags & GeomNormals) ? 2 * sizeof(Vector) : sizeof(Vector);
}

// A block of `count` records of `size`, or null with 0x80000013 and the byte count.
static void *GeometryAllocArray(size_t count, size_t size)
{
    void *block = EngineAlloc(count * size);
    if (!block) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, count * size);
    }
    return block;
}

// Resizing may move the key array, so a MorphKey pointer obtained earlier must be fetched again
// after this call. The new key starts with an empty bounding sphere and does not have its vertices
// filled in here.
int32_t GeometryAddMorphKey(Geometry *geometry)
{
    const int32_t index = geometry->morphKeyCount;
    MorphKey *keys = static_cast<MorphKey *>(
        EngineResize(geometry->morphKeys, (size_t(index) + 1) * sizeof(MorphKey)));
    if (!keys) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, (size_t(index) + 1) * sizeof(MorphKey));
        return -1;
    }
    // Stored at once, because the old block may already be gone after the resize. If the vertex
    // allocation below then fails, the array merely has one spare slot beyond morphKeyCount, which
    // the next call resizes to the same length and fills again.
    geometry->morphKeys = keys;
    MorphKey *key = keys + index;
    *key = MorphKey{geometry, BoundingSphere{}, nullptr, nullptr};
    if (geometry->vertexCount > 0) {
        const size_t vertices = size_t(geometry->vertexCount);
        key->vertices =
            static_cast<Vector *>(GeometryAllocArray(vertices, MorphKeyVertexBytes(geometry)));
        if (!key->vertices) {
            return -1;
        }
        if (geometry->object.flags & GeomNormals) {
            key->normals = key->vertices + vertices;
        }
    }
    // The count rises only when the key is complete, so the loops that run up to morphKeyCount do
    // not meet a key whose vertices failed to allocate.
    geometry->morphKeyCount = index + 1;
    return index;
}

// Frees the per-vertex arrays, the MorphKeys and the triangles; what was never allocated is
// null.
static void GeometryFreeArrays(Geometry *geometry)
{
    EngineFree(geometry->prelitColours);
    EngineFree(geometry->texCoords1);
    EngineFree(geometry->texCoords2);
    // Freeing vertices also frees the normals, which point into the same block. The key array has
    // to outlive this loop, since it holds the pointers being freed.
    for (int32_t k = geometry->morphKeyCount - 1; k >= 0; --k) {
        EngineFree(geometry->morphKeys[k].vertices);
    }
    EngineFree(geometry->morphKeys);
    EngineFree(geometry->triangles);
    // Clearing the pointers and the key count leaves nothing that a second call could free again.
    geometry->prelitColours = nullptr;
    geometry->texCoords1 = geometry->texCoords2 = nullptr;
    geometry->morphKeys = nullptr;
    geometry->morphKeyCount = 0;
    geometry->triangles = nullptr;
}

// The per-vertex arrays the flags ask for, the triangles without Materials, the first
// MorphKey; false (0x80000013) when one cannot be allocated.
static bool GeometryAllocateParts(Geometry *geometry)
{
    const uint8_t flags = geometry->object.flags;
    const size_t vertices = size_t(geometry->vertexCount);
    if (vertices > 0) {
        if (flags & GeomPrelit) {
            geometry->prelitColours =
                static_cast<RGBA *>(GeometryAllocArray(vertices, sizeof(RGBA)));
            if (!geometry->prelitColours) {
                return false;
            }
        }
        // Set 1 with either flag, set 2 only for GeomTextured2 alone: GeomTextured wins when both
        // are given.
        const uint8_t textured = flags & GeomTexturedMask;
        // The two flags give three layouts: 0x04 allocates set 1, 0x80 allocates sets 1 and 2, and
        // 0x84 allocates set 1 only, because the second test wants GeomTextured2 by itself.
        if (textured) {
            geometry->texCoords1 =
                static_cast<TexCoord *>(GeometryAllocArray(vertices, sizeof(TexCoord)));
            if (!geometry->texCoords1) {
                return false;
            }
        }
        if (textured == GeomTextured2) {
            geometry->texCoords2 =
                static_cast<TexCoord *>(GeometryAllocArray(vertices, sizeof(TexCoord)));
            if (!geometry->texCoords2) {
                return false;
            }
        }
    }
    if (geometry->triangleCount > 0) {
        const size_t triangles = size_t(geometry->triangleCount);
        geometry->triangles = static_cast<GeometryTriangle *>(
            GeometryAllocArray(triangles, sizeof(GeometryTriangle)));
        if (!geometry->triangles) {
            return false;
        }
        // Zero would name the first Material in the list, so no Material has to be written
        // explicitly as -1.
        for (size_t t = 0; t < triangles; ++t) {
            geometry->triangles[t].material = -1;
        }
    }
    // A Geometry without vertices still gets its first MorphKey, with null arrays. On failure the
    // parts made so far stay in place for the caller to release with GeometryFreeArrays.
    return GeometryAddMorphKey(geometry) >= 0;
}

Geometry *GeometryCreate(int32_t vertexCount, int32_t triangleCount, uint8_t flags)
{
    // Exactly 65536 vertices is accepted, as the indices 0 to 65535 then still fit 16 bits. Zero
    // vertices or zero triangles are valid and leave the matching arrays null.
    if (vertexCount < 0 || triangleCount < 0 || vertexCount > GeometryMaxVertices) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    GeometryGlobals *geometries = GeometryModuleGlobals();
    Geometry *geometry = static_cast<Geometry *>(PooledModuleAllocate(&GeometryPool));
    if (!geometry) {
        return nullptr;
    }
    // The flags and the two counts must be set before GeometryAllocateParts, which reads its sizes
    // from them. The array pointers and morphKeyCount are not set here, yet both that function and
    // GeometryFreeArrays read them, so the pool's block has to arrive with them zero.
    geometry->object = ObjectHeader{ObjectTypeGeometry, 0, flags, 0, nullptr};
    geometry->refCount = 1;
    MaterialListInit(&geometry->materials);
    geometry->vertexCount = vertexCount;
    geometry->triangleCount = triangleCount;
    if (!GeometryAllocateParts(geometry)) {
        GeometryFreeArrays(geometry);
        PooledModuleFree(&GeometryPool, geometry);
        return nullptr;
    }
    geometry->surfaceProperties = SurfaceProperties{1.0f, 1.0f, 1.0f};
    // A failed constructor has undone the others: the Geometry never was.
    if (!ConstructExtensions(&GeometryRegistry, geometry)) {
        GeometryFreeArrays(geometry);
        PooledModuleFree(&GeometryPool, geometry);
        return nullptr;
    }
    // Linking comes last, so the failure paths above have no link to undo and module close meets
    // only fully built Geometries.
    ListInsertAfter(&geometries->live, &geometry->liveLink);
    return geometry;
}

Geometry *GeometryAddRef(Geometry *geometry)
{
    ++geometry->refCount;
    return geometry;
}

// Tears the Geometry down whatever its reference count. The count is put back to 1 before the
// destructors run, so one that takes and releases a reference goes from 1 to 2 and back to 1.
// Starting from 0, the same pair would reach 0 again and enter this function a second time.
static void GeometryDestroyNow(Geometry *geometry)
{
    if (geometry->instanceCache) {
        ResourceFree(geometry->instanceCache);
    }
    // Those the extensions' destructors call see a Geometry that is alive and wholly changed.
    geometry->refCount = 1;
    geometry->lockFlags |= LockAll;
    MeshSetDestroy(geometry->meshSet);
    geometry->meshSet = nullptr;
    // The destructors run while the triangles, Materials and vertex arrays still exist, so an
    // extension may read them. The MeshSet is already gone by then.
    DestructExtensions(&GeometryRegistry, geometry);
    // Gives back the reference each triangle took in GeometrySetTriangleMaterial: a Material named
    // by ten triangles is released ten times. This has to precede GeometryFreeArrays and
    // MaterialListDestroy, because the indices live in the one and are looked up in the other.
    for (int32_t t = 0; t < geometry->triangleCount; ++t) {
        GeometryTriangle &triangle = geometry->triangles[t];
        if (triangle.material >= 0) {
            Material *material = MaterialListGet(&geometry->materials, triangle.material);
            if (material->refCount > 0) {
                MaterialDestroy(material);
            }
            triangle.material = -1;
        }
    }
    GeometryFreeArrays(geometry);
    MaterialListDestroy(&geometry->materials);
    geometry->refCount = 0;
    ListRemove(&geometry->liveLink);
    PooledModuleFree(&GeometryPool, geometry);
}

// Returns 1 whether or not the Geometry went, so the result does not tell the caller if the
// pointer is still usable. With two holders the first call only lowers the count to 1, and the
// second tears the Geometry down.
int32_t GeometryDestroy(Geometry *geometry)
{
    if (--geometry->refCount >= 1) {
        return 1;
    }
    GeometryDestroyNow(geometry);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// MorphKeys, triangles and texture coordinates.

int32_t GeometryGetNumMorphKeys(const Geometry *geometry)
{
    return geometry->morphKeyCount;
}

// The index is not checked and must lie from 0 to morphKeyCount - 1.
MorphKey *GeometryGetMorphKey(Geometry *geometry, int32_t index)
{
    return geometry->morphKeys + index;
}

MorphKey *MorphKeySetBoundingSphere(MorphKey *key, const BoundingSphere *sphere)
{
    key->boundingSphere = *sphere;
    return key;
}

// Writes only to the caller's sphere; MorphKeySetBoundingSphere is what stores one in the key. It
// takes the middle of the box and then the farthest vertex from it. Vertices at (0,0,0) and
// (2,0,0) give centre (1,0,0), a largest squared distance of 1 and a radius of 1.001.
MorphKey *MorphKeyCalcBoundingSphere(MorphKey *key, BoundingSphere *sphere)
{
    const int32_t count = key->geometry->vertexCount;
    if (count == 0 || !key->vertices) {
        *sphere = BoundingSphere{};
        return key;
    }
    BBox box;
    BBoxCalculate(&box, key->vertices, count);
    const Vector centre = VecScale(VecAdd(box.inf, box.sup), 0.5f);
    // Distances are compared squared, which keeps the same order and leaves a single root to take
    // after the loop.
    float farthest = 0.0f;
    for (int32_t v = 0; v < count; ++v) {
        const Vector d = VecSub(key->vertices[v], centre);
        farthest = std::max(farthest, VecDot(d, d));
    }
    // A true root: the sphere must hold every vertex, which the engine's fast root cannot
    // promise.
    const float radius = farthest > 0.0f ? std::sqrt(farthest) : 0.0f;
    *sphere = BoundingSphere{centre, radius * 1.001f};
    return key;
}

GeometryTriangle *GeometryGetTriangles(Geometry *geometry)
{
    return geometry->triangles;
}

// Indices are stored unchecked; GeometryUnlock tests them when it builds a MeshSet. A MeshSet that
// already exists does not follow the change, so lock with LockTriangles before editing.
Geometry *GeometrySetTriangle(Geometry *geometry, GeometryTriangle *triangle, uint16_t v0,
                              uint16_t v1, uint16_t v2)
{
    triangle->vertices[0] = v0;
    triangle->vertices[1] = v1;
    triangle->vertices[2] = v2;
    return geometry;
}

Geometry *GeometrySetTriangleMaterial(Geometry *geometry, GeometryTriangle *triangle,
                                      Material *material)
{
    // Looked up before the index is overwritten, since the old index is the only way to find the
    // Material whose reference must be released.
    Material *previous =
        triangle->material >= 0 ? MaterialListGet(&geometry->materials, triangle->material)
                                : nullptr;
    if (material) {
        int32_t index = MaterialListFind(&geometry->materials, material);
        if (index < 0) {
            // A triangle holds a 16-bit index: a list that long cannot name another Material.
            if (geometry->materials.count > INT16_MAX) {
                ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
                return nullptr;
            }
            index = MaterialListAppend(&geometry->materials, material);
            if (index < 0) {
                return nullptr;
            }
        }
        // The cast loses nothing for an appended Material: with 32767 in the list the new one gets
        // index 32767, the largest an int16_t holds, and with 32768 the check above refuses it.
        triangle->material = int16_t(index);
        MaterialAddRef(material);
    } else {
        triangle->material = -1;
    }
    // The old Material is released only after the new one has gained its reference. When both are
    // the same Material, the count goes up and then down, and cannot touch zero in between.
    if (previous) {
        MaterialDestroy(previous);
    }
    return geometry;
}

TexCoord *GeometryGetTexCoords(Geometry *geometry, int32_t set)
{
    return set == 1 ? geometry->texCoords1 : set == 2 ? geometry->texCoords2 : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lock and unlock.

Geometry *GeometryLock(Geometry *geometry, uint16_t lockFlags)
{
    // Flags are added to those of earlier locks, so changes made over several edits accumulate.
    // The edit count rises even when lockFlags is zero.
    geometry->lockFlags |= lockFlags;
    ++geometry->editCount;
    if ((lockFlags & LockTriangles) && geometry->meshSet) {
        MeshSetDestroy(geometry->meshSet);
        geometry->meshSet = nullptr;
    }
    return geometry;
}

// Whether every triangle names vertices the Geometry has and a Material its list holds: the
// MeshSet's indices go straight to instancing and the driver.
static bool GeometryTrianglesInRange(const Geometry *geometry)
{
    // The count is widened to 32 bits because 65536 does not fit in 16. With 4 vertices, index 3
    // passes and 4 fails; material -1 passes as none, while -2 fails.
    const uint32_t vertices = uint32_t(geometry->vertexCount);
    for (int32_t t = 0; t < geometry->triangleCount; ++t) {
        const GeometryTriangle &triangle = geometry->triangles[t];
        if (triangle.vertices[0] >= vertices || triangle.vertices[1] >= vertices ||
            triangle.vertices[2] >= vertices || triangle.material < -1 ||
            triangle.material >= geometry->materials.count) {
            return false;
        }
    }
    return true;
}

Geometry *GeometryUnlock(Geometry *geometry)
{
    // A lock without LockTriangles leaves the MeshSet in place, so unlocking after moving vertices
    // alone costs nothing and skips the range check as well.
    if (geometry->meshSet) {
        return geometry;
    }
    if (!GeometryTrianglesInRange(geometry)) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    MeshBuilder *builder = MeshBuilderCreate(geometry->triangleCount);
    if (!builder) {
        return nullptr;
    }
    for (int32_t t = 0; t < geometry->triangleCount; ++t) {
        const GeometryTriangle &triangle = geometry->triangles[t];
        Material *material =
            triangle.material >= 0 ? MaterialListGet(&geometry->materials, triangle.material)
                                   : nullptr;
        // Room was made for every triangle, so adding cannot fail.
        MeshBuilderAddTriangle(builder, material, triangle.vertices[0], triangle.vertices[1],
                               triangle.vertices[2]);
    }
    // The builder is destroyed here only when the build fails; after a successful build this
    // function no longer touches it.
    geometry->meshSet = MeshSetBuild(builder, geometry->object.flags & GeomTriStrip);
    if (!geometry->meshSet) {
        MeshBuilderDestroy(builder);
        return nullptr;
    }
    return geometry;
}

// ---------------------------------------------------------------------------------------------
// The world plugin's Geometry extensions.

static Stream *GeometryMeshSetRead(Stream *stream, int32_t length, void *object, int32_t,
                                   int32_t)
{
    Geometry *geometry = static_cast<Geometry *>(object);
    // The old MeshSet goes before the new one is read, so a failed read leaves the Geometry with
    // none. A later GeometryUnlock can then build one from the triangles.
    MeshSetDestroy(geometry->meshSet);
    geometry->meshSet = MeshSetStreamRead(stream, length, &geometry->materials,
                                          geometry->vertexCount);
    return geometry->meshSet ? stream : nullptr;
}

static Stream *GeometryMeshSetWrite(Stream *stream, int32_t, const void *object, int32_t,
                                    int32_t)
{
    const Geometry *geometry = static_cast<const Geometry *>(object);
    return MeshSetStreamWrite(geometry->meshSet, stream, &geometry->materials);
}

static int32_t GeometryMeshSetSize(const void *object, int32_t, int32_t)
{
    const Geometry *geometry = static_cast<const Geometry *>(object);
    return geometry->meshSet ? MeshSetStreamSize(geometry->meshSet) : 0;
}

static Stream *GeometryNativeDataRead(Stream *stream, int32_t, void *object, int32_t, int32_t)
{
    // The field records that the marker was met; nothing is taken from the stream here.
    static_cast<Geometry *>(object)->nativeData = 1;
    return stream;
}

static Stream *GeometryNativeDataWrite(Stream *stream, int32_t, const void *, int32_t, int32_t)
{
    return stream;
}

static int32_t GeometryNativeDataSize(const void *, int32_t, int32_t)
{
    return 0;
}

int32_t GeometryRegisterMeshSetExtension()
{
    // The size is 0 because the MeshSet pointer is an ordinary Geometry field and needs no
    // extension space. A negative result from the first call skips the second, and the function
    // then returns 0.
    return GeometryRegisterExtension(0, WorldExtensionMeshSet, nullptr, nullptr, nullptr) >= 0 &&
           GeometryRegisterExtensionStream(WorldExtensionMeshSet, GeometryMeshSetRead,
                                           GeometryMeshSetWrite, GeometryMeshSetSize) >= 0;
}

int32_t GeometryRegisterNativeDataExtension()
{
    // This also asks for no space, as nativeData is a Geometry field too. The marker is only ever
    // read: its size is 0 and its write function passes the stream through untouched.
    return GeometryRegisterExtension(0, WorldExtensionNativeData, nullptr, nullptr, nullptr) >=
               0 &&
           GeometryRegisterExtensionStream(WorldExtensionNativeData, GeometryNativeDataRead,
                                           GeometryNativeDataWrite, GeometryNativeDataSize) >= 0;
}
