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
    uint16_t serial;              // of the next MeshSet built or read; 1 at open
    MeshStripBuilder stripBuilder;   // null until the strip builder is installed
    int32_t stripUserValue;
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
uint16_t MeshTakeSerial();

struct Atomic;

// Takes the Atomic out of its Clump, if it is in one.
void AtomicLeaveClump(Atomic *atomic);
// What destroying an Atomic does once it is out of its Clump: extensions, cache, Geometry,
// Frame, record.
void AtomicRelease(Atomic *atomic);
