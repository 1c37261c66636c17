// Between the instance caches (instancecache.cpp) and the node bodies (instancenodes.cpp).
#pragma once

#include <cstdint>

#include "engine/world/nodes/instance.h"

struct Atomic;
struct Geometry;
struct ResourceEntry;
struct WorldSector;

// The Atomic's up-to-date cache of the given kind: reused (touched) when its MeshSet serial
// matches, its vertices recomputed as the Geometry's lock flags, the edit count and the morph
// state ask, else built anew. Null (error set) when the MeshSet reaches past the Geometry's
// vertices or memory runs out; the caller has checked that there are vertices and Meshes.
InstanceCache *InstanceAtomicCache(Atomic *atomic, Geometry *geometry, InstanceCacheKind kind);

// The WorldSector's cache of the given kind, for the World's flags: reused when its serial
// matches, else rebuilt whole.
InstanceCache *InstanceSectorCache(WorldSector *sector, uint8_t worldFlags,
                                   InstanceCacheKind kind);
