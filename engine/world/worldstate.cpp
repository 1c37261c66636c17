// What the world plugin's files share about objects in Worlds: where its slices are in the
// engine's globals and in Cameras, Atomics, Clumps and Lights, and freeing SectorTies. Depends on
// the core only.
#include <cstddef>

#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"

// Zero counts as a real offset here, since the two getters below reject negative values only; that
// is why the closed state is -1 and not 0.
int32_t WorldsSliceOffset = -1;
int32_t ObjectsSliceOffset = -1;

WorldGlobals *WorldModuleGlobals()
{
    return WorldsSliceOffset < 0 ? nullptr : EngineModuleGlobals<WorldGlobals>(WorldsSliceOffset);
}

WorldObjectsGlobals *WorldObjectsModuleGlobals()
{
    return ObjectsSliceOffset < 0 ? nullptr
                                  : EngineModuleGlobals<WorldObjectsGlobals>(ObjectsSliceOffset);
}

// Filled from the results of the extension registrations. The slice getters below add these
// offsets without testing them, so they give usable pointers only once every registration has
// succeeded.
WorldExtensionOffsets WorldOffsets = {-1, -1, -1, -1};

CameraWorldData *CameraWorldDataOf(const Camera *camera)
{
    return SliceOf<CameraWorldData>(camera, WorldOffsets.camera);
}

AtomicWorldData *AtomicWorldDataOf(const Atomic *atomic)
{
    return SliceOf<AtomicWorldData>(atomic, WorldOffsets.atomic);
}

ClumpWorldData *ClumpWorldDataOf(const Clump *clump)
{
    return SliceOf<ClumpWorldData>(clump, WorldOffsets.clump);
}

LightWorldData *LightWorldDataOf(const Light *light)
{
    return SliceOf<LightWorldData>(light, WorldOffsets.light);
}

Camera *CameraOfWorldData(CameraWorldData *data)
{
    // Undoes CameraWorldDataOf by subtracting the same offset. It is needed because memberLink
    // sits in the slice, so a walk over a World's cameras arrives at slices and not at Cameras.
    return reinterpret_cast<Camera *>(reinterpret_cast<char *>(data) - WorldOffsets.camera);
}

Atomic *AtomicOfWorldData(AtomicWorldData *data)
{
    return reinterpret_cast<Atomic *>(reinterpret_cast<char *>(data) - WorldOffsets.atomic);
}

// ---------------------------------------------------------------------------------------------
// Ties.

static SectorTie *TieOfObjectLink(ListLink *link)
{
    // A tie is in two lists at once through two different links, so the way back to the record
    // depends on which list the link was found in.
    return reinterpret_cast<SectorTie *>(reinterpret_cast<char *>(link) -
                                         offsetof(SectorTie, objectLink));
}

static SectorTie *TieOfSectorLink(ListLink *link)
{
    return reinterpret_cast<SectorTie *>(reinterpret_cast<char *>(link) -
                                         offsetof(SectorTie, sectorLink));
}

static void TieFree(SectorTie *tie, BlockPool *pool)
{
    // Both links come out before the record goes back to the pool; otherwise the list that was not
    // being emptied would keep pointing at freed memory.
    ListRemove(&tie->sectorLink);
    ListRemove(&tie->objectLink);
    EnginePoolFree(pool, tie);
}

void WorldUntieObject(ListLink *objectTies, BlockPool *pool)
{
    // Takes the front tie each time instead of stepping along the list, because the tie just freed
    // can no longer be asked for its next link.
    while (!ListEmpty(objectTies)) {
        TieFree(TieOfObjectLink(objectTies->next), pool);
    }
}

void WorldUntieSector(ListLink *sectorTies, BlockPool *pool)
{
    // The ties of one list must all come from the pool passed in: Atomics and Lights have separate
    // pools, so a sector's lists need separate calls.
    while (!ListEmpty(sectorTies)) {
        TieFree(TieOfSectorLink(sectorTies->next), pool);
    }
}

