// Geometry: the engine's editable triangle mesh. A vertex count, triangles that name Materials
// through the Geometry's MaterialList, optional prelit colours and one or two texture-coordinate
// sets, and MorphKeys that each hold every vertex position (and normal) with a bounding sphere.
// Unlocking builds the MeshSet the renderers draw; the lock flags tell instancing what changed.
// Shared by reference count (Atomics hold one each). The geometries module (0x503) owns the
// pool and destroys what is still alive at close.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/list.h"
#include "engine/core/module.h"
#include "engine/core/object.h"
#include "engine/world/material.h"
#include "engine/world/scenetypes.h"

struct ExtensionRegistry;
struct Geometry;
struct MeshSet;
struct ResourceEntry;

constexpr uint8_t ObjectTypeGeometry = 8;

// The most vertices a Geometry has: triangles hold 16-bit vertex indices.
constexpr int32_t GeometryMaxVertices = 65536;

enum GeometryFlags : uint8_t {
    GeomTriStrip = 0x01,
    GeomTextured = 0x04,
    GeomPrelit = 0x08,
    GeomNormals = 0x10,
    GeomLight = 0x20,
    GeomModulateMaterialColour = 0x40,
    GeomTextured2 = 0x80,
};

// Either texture-coordinate flag makes a Geometry textured for instancing and rendering.
constexpr uint8_t GeomTexturedMask = GeomTextured | GeomTextured2;

enum GeometryLockFlags : uint16_t {
    LockTriangles = 0x01,   // the MeshSet goes at lock and is rebuilt at unlock
    LockVertices = 0x02,
    LockNormals = 0x04,
    LockAll = 0x3F,
};

struct GeometryTriangle {
    uint16_t vertices[3];
    int16_t material;   // index into the material list, -1 for none
};

struct MorphKey {
    Geometry *geometry;
    BoundingSphere boundingSphere;
    Vector *vertices;   // vertex count positions; null for no vertices
    Vector *normals;    // with GeomNormals, in the positions' block after them; else null
};

struct Geometry {
    ObjectHeader object;          // type 8, flags: GeometryFlags, parent null
    ResourceEntry *instanceCache; // instancing's; freed with the Geometry
    uint16_t lockFlags;           // GeometryLockFlags since the last instancing
    uint32_t editCount;           // raised by every lock: caches of single Atomics compare it
    int32_t refCount;             // 32-bit: Atomics and more hold references
    MaterialList materials;
    int32_t triangleCount;
    int32_t vertexCount;
    int32_t morphKeyCount;
    GeometryTriangle *triangles;  // null for none
    RGBA *prelitColours;          // with GeomPrelit
    TexCoord *texCoords1;         // with GeomTextured or GeomTextured2
    TexCoord *texCoords2;         // with GeomTextured2 alone
    SurfaceProperties surfaceProperties;
    MeshSet *meshSet;             // built by GeometryUnlock
    MorphKey *morphKeys;
    int32_t nativeData;           // 1 once the native-data marker was read for it
    ListLink liveLink;            // in the module's list of live Geometries
};

extern ExtensionRegistry GeometryRegistry;
int32_t GeometryRegisterExtension(int32_t size, uint32_t extensionId,
                                  ExtensionConstructor constructor, ExtensionDestructor destructor,
                                  ExtensionCopy copy);
int32_t GeometryRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                        ExtensionStreamWrite write, ExtensionStreamSize size);

// One reference, one MorphKey, the per-vertex arrays the flags ask for, every triangle without
// a Material. Null for a negative count or more than GeometryMaxVertices vertices
// (0x80000016), without memory (0x80000013), or while the module is closed.
Geometry *GeometryCreate(int32_t vertexCount, int32_t triangleCount, uint8_t flags);
// Releases one reference; the last one frees everything the Geometry owns. 1.
int32_t GeometryDestroy(Geometry *geometry);
Geometry *GeometryAddRef(Geometry *geometry);

// The new key's index, or -1 (0x80000013, nothing added).
int32_t GeometryAddMorphKey(Geometry *geometry);
int32_t GeometryGetNumMorphKeys(const Geometry *geometry);
MorphKey *GeometryGetMorphKey(Geometry *geometry, int32_t index);

GeometryTriangle *GeometryGetTriangles(Geometry *geometry);
Geometry *GeometrySetTriangle(Geometry *geometry, GeometryTriangle *triangle, uint16_t v0,
                              uint16_t v1, uint16_t v2);
// The triangle names the Material (null: none), holding one reference for it; null when the
// Material cannot join the list (the triangle is left as it was).
Geometry *GeometrySetTriangleMaterial(Geometry *geometry, GeometryTriangle *triangle,
                                      Material *material);
// Set 1 or 2; null when it is not allocated.
TexCoord *GeometryGetTexCoords(Geometry *geometry, int32_t set);

// Adds the flags and raises the edit count; LockTriangles drops the MeshSet.
Geometry *GeometryLock(Geometry *geometry, uint16_t lockFlags);
// Builds the MeshSet when there is none. Null when it cannot: a vertex index at or beyond the
// vertex count (0x80000016), or no memory; the Geometry then has no MeshSet.
Geometry *GeometryUnlock(Geometry *geometry);

inline Vector *MorphKeyGetVertices(const MorphKey *key)
{
    return key->vertices;
}

inline Vector *MorphKeyGetNormals(const MorphKey *key)
{
    return key->normals;
}

MorphKey *MorphKeySetBoundingSphere(MorphKey *key, const BoundingSphere *sphere);
// The centre of the positions' box, the radius reaching the farthest position, times 1.001.
MorphKey *MorphKeyCalcBoundingSphere(MorphKey *key, BoundingSphere *sphere);

// The world plugin's Geometry extensions: the MeshSet chunk (0x50E), whose read replaces the
// Geometry's MeshSet; and the native-data marker (0x510), whose read sets the native-data field
// and which writes nothing. 1, or 0 when the registration fails.
int32_t GeometryRegisterMeshSetExtension();
int32_t GeometryRegisterNativeDataExtension();

extern const EngineModule GeometryModule;
