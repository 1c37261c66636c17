// What the world subsystem's files share and no one above them sees: the modules' pools and
// globals.
#pragma once

#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/pooledmodule.h"
#include "engine/world/mesh.h"

struct BlockPool;

extern PooledModule MaterialPool;
extern PooledModule MeshBuilderPool;
extern PooledModule GeometryPool;
extern PooledModule AtomicPool;
extern PooledModule ClumpPool;

struct MeshGlobals {
    BlockPool *builderPool;       // first: the pooled-module helper's slot
    uint32_t serial;              // of the next MeshSet built or read; 1 at open, never 0
    MeshStripBuilder stripBuilder;   // TriStripBuild from the open on; nothing changes it
    int32_t stripUserValue;          // 0
};

struct GeometryGlobals {
    BlockPool *pool;   // first: the pooled-module helper's slot
    ListLink live;     // every Geometry not yet destroyed, for the close
};

struct AtomicGlobals {
    BlockPool *atomicPool;   // first: the pooled-module helper's slot of AtomicPool
    BlockPool *clumpPool;
    ListLink liveAtomics;
    ListLink liveClumps;
};

// The slices while their modules are open; null otherwise.
MeshGlobals *MeshModuleGlobals();
GeometryGlobals *GeometryModuleGlobals();
AtomicGlobals *AtomicModuleGlobals();

// The serial for a MeshSet being made: the counter's value, then the counter moves on.
uint32_t MeshTakeSerial();

// The builder's triangles in material order (a stable sort: the triangles of one Material keep
// the order they were added in): an array of indices into the builder, to be freed with
// EngineFree, and the number of runs of one Material in it. Null (0x80000013) without memory.
uint32_t *MeshSortTriangles(const MeshBuilder *builder, int32_t *runs);

struct Atomic;

// Takes the Atomic out of its Clump, if it is in one.
void AtomicLeaveClump(Atomic *atomic);
// What destroying an Atomic does once it is out of its Clump: extensions, cache, Geometry,
// Frame, record.
void AtomicRelease(Atomic *atomic);

// ---------------------------------------------------------------------------------------------
// Worlds.

struct BlockPool;
struct Camera;
struct Clump;
struct FramedObject;
struct Light;
struct World;
struct WorldSector;

typedef Camera *(*CameraUpdateFunction)(Camera *camera);
typedef FramedObject *(*FramedObjectSync)(FramedObject *object);

// The worlds module's slice: every World not yet destroyed.
struct WorldGlobals {
    ListLink worlds;
    int32_t instances;
};

// The world-objects module's slice: the SectorTie pools.
struct WorldObjectsGlobals {
    BlockPool *atomicTies;   // 100 a block
    BlockPool *lightTies;    // 20 a block
};

// What the world plugin keeps with each object (its extension slices).
struct CameraWorldData {
    WorldSector **sectors;             // seen at the last sync
    int32_t capacity;
    int32_t count;
    World *world;
    CameraUpdateFunction savedBegin;
    CameraUpdateFunction savedEnd;
    FramedObjectSync savedSync;
    ListLink memberLink;               // in the World's cameras
};

struct AtomicWorldData {
    World *world;
    FramedObjectSync savedSync;
    ListLink memberLink;               // in the World's atomics
};

struct ClumpWorldData {
    World *world;
};

struct LightWorldData {
    World *world;
    FramedObjectSync savedSync;
};

// An extension slice of an object.
template <typename T>
inline T *SliceOf(const void *object, int32_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(const_cast<void *>(object)) + offset);
}

// The offsets of those slices in their objects, set when the world plugin attaches.
struct WorldExtensionOffsets {
    int32_t camera, atomic, clump, light;
};
extern WorldExtensionOffsets WorldOffsets;

CameraWorldData *CameraWorldDataOf(const Camera *camera);
Camera *CameraOfWorldData(CameraWorldData *data);
Atomic *AtomicOfWorldData(AtomicWorldData *data);
AtomicWorldData *AtomicWorldDataOf(const Atomic *atomic);
ClumpWorldData *ClumpWorldDataOf(const Clump *clump);
LightWorldData *LightWorldDataOf(const Light *light);

WorldGlobals *WorldModuleGlobals();
WorldObjectsGlobals *WorldObjectsModuleGlobals();
// Where those slices are while their modules are open, -1 otherwise (set by the modules).
extern int32_t WorldsSliceOffset;
extern int32_t ObjectsSliceOffset;

// Takes every tie of an object's list (through the ties' object links) or of a sector's list
// (through their sector links) out of both lists and frees it.
void WorldUntieObject(ListLink *objectTies, BlockPool *pool);
void WorldUntieSector(ListLink *sectorTies, BlockPool *pool);
