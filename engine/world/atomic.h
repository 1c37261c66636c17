// Atomics and Clumps. An Atomic is one drawable instance of a Geometry: it hangs the Geometry
// on a Frame, keeps its bounding sphere in object space and, on demand, in world space, carries
// the morph state that chooses between MorphKeys, and draws through its render callback (by
// default its own Pipeline, else the current default atomic pipeline). A Clump groups Atomics
// under one root Frame, to be destroyed, put in a World and visited together. The atomics and
// clumps module (0x504) owns both pools and destroys what is still alive at close.
#pragma once

#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/module.h"
#include "engine/core/object.h"
#include "engine/world/scenetypes.h"

struct Atomic;
struct Clump;
struct ExtensionRegistry;
struct Frame;
struct Geometry;
struct Pipeline;
struct ResourceEntry;

constexpr uint8_t ObjectTypeClump = 2;

enum AtomicFlags : uint8_t {
    AtomicCollisionTest = 0x01,   // picking and collision queries test this Atomic
    AtomicFlagRender = 0x04,      // set at creation, not consulted
};

enum AtomicPrivateFlags : uint8_t {
    AtomicWorldSphereStale = 0x01,
};

enum MorphInterpolatorFlags : uint32_t {
    MorphReinstanceVertices = 0x01,   // instancing consumes it
    MorphReinterpolateSphere = 0x02,
};

struct MorphInterpolator {
    uint32_t flags;
    int16_t startKey;
    int16_t endKey;
    float time;
    float reciprocalTime;
    float position;   // the fraction is position * reciprocalTime
};

// With flag bit 0x01, AtomicSetGeometry leaves the sphere and the Frame alone.
enum : uint32_t { AtomicSetGeometryKeepSphere = 0x01 };

typedef Atomic *(*AtomicRenderCallback)(Atomic *atomic);

struct Atomic {
    FramedObject framed;              // type 1, flags 0x05, private 0x01 at creation
    ResourceEntry *instanceCache;     // instancing's, for several MorphKeys; freed with it
    Geometry *geometry;               // holds one reference
    BoundingSphere boundingSphere;    // object space
    BoundingSphere worldBoundingSphere;
    Clump *clump;
    ListLink clumpLink;               // in the Clump's list, newest first
    AtomicRenderCallback render;      // AtomicDefaultRender at creation
    MorphInterpolator interpolator;
    int16_t renderTag;
    ListLink sectorTies;              // the world plugin's ties to WorldSectors
    Pipeline *pipeline;               // null: the current default atomic pipeline
    ListLink liveLink;                // in the module's list of live Atomics
};

typedef Clump *(*ClumpCallback)(Clump *clump);

struct Clump {
    ObjectHeader object;   // type 2; parent: the root Frame, set by the application
    ListLink atomics;      // through the Atomics' clump links, newest first
    ListLink worldLink;    // in its World's clump list; null links outside a World
    ClumpCallback callback;   // the identity; kept for the application
    ListLink liveLink;     // in the module's list of live Clumps
};

inline Frame *AtomicGetFrame(const Atomic *atomic)
{
    return static_cast<Frame *>(atomic->framed.object.parent);
}

inline Frame *ClumpGetFrame(const Clump *clump)
{
    return static_cast<Frame *>(clump->object.parent);
}

// The Clump's Frame, which ClumpDestroy destroys with its hierarchy.
inline Clump *ClumpSetFrame(Clump *clump, Frame *frame)
{
    clump->object.parent = frame;
    return clump;
}

extern ExtensionRegistry AtomicRegistry;
extern ExtensionRegistry ClumpRegistry;
int32_t AtomicRegisterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy);
int32_t AtomicRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                      ExtensionStreamWrite write, ExtensionStreamSize size);
int32_t ClumpRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy);

// Detached (no Frame, Geometry, Clump or World); null while the module is closed or out of
// memory.
Atomic *AtomicCreate();
// Takes it out of its Clump first, releases its Geometry and cache, unlinks it from its Frame.
// 1.
int32_t AtomicDestroy(Atomic *atomic);
// A null Frame detaches it. The Atomic.
Atomic *AtomicSetFrame(Atomic *atomic, Frame *frame);
// References the new Geometry before releasing the old one; copies MorphKey 0's sphere and
// marks the Frame unless `flags` has AtomicSetGeometryKeepSphere. The Atomic.
Atomic *AtomicSetGeometry(Atomic *atomic, Geometry *geometry, uint32_t flags);
// Brings the world sphere up to date (the object sphere without a Frame).
BoundingSphere *AtomicGetWorldBoundingSphere(Atomic *atomic);
// Executes the Atomic's pipeline, else the current default atomic pipeline, with the Atomic
// as data; the Atomic, or null when there is none or the execution failed.
Atomic *AtomicDefaultRender(Atomic *atomic);

Clump *ClumpCreate();
// Destroys its Atomics and its Frame hierarchy with it. 1.
int32_t ClumpDestroy(Clump *clump);
Clump *ClumpAddAtomic(Clump *clump, Atomic *atomic);
Clump *ClumpRemoveAtomic(Clump *clump, Atomic *atomic);
typedef Atomic *(*ClumpAtomicCallback)(Atomic *atomic, void *data);
// Newest first; the current Atomic may be removed. Stops when the function returns null.
Clump *ClumpForAllAtomics(Clump *clump, ClumpAtomicCallback callback, void *data);

extern const EngineModule AtomicModule;
