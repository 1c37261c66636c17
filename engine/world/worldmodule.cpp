// The world plugin's modules for Worlds: the worlds module (0x507: the list of every World and
// the default pipelines from its open to its close),
// the world-sectors and native-data modules (0x50A, 0x50B: instance counts only) and the
// world-objects module (0x509: the tie pools; its close, the first of them all, destroys every
// World still alive while the ties can still be freed). Depends on Worlds.
#include <cstddef>

#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"

static void *WorldsOpen(void *globals, int32_t offset, int32_t)
{
    WorldGlobals *worlds = reinterpret_cast<WorldGlobals *>(static_cast<char *>(globals) + offset);
    // The pipelines every World, sector, Atomic and Material renders through by default.
    if (!DefaultPipelinesOpen()) {
        return nullptr;
    }
    ListInit(&worlds->worlds);
    ++worlds->instances;
    WorldsSliceOffset = offset;
    return globals;
}

static void *WorldsClose(void *globals, int32_t offset, int32_t)
{
    WorldGlobals *worlds = reinterpret_cast<WorldGlobals *>(static_cast<char *>(globals) + offset);
    --worlds->instances;
    WorldsSliceOffset = -1;
    DefaultPipelinesClose();
    return globals;
}

const EngineModule WorldModule = {0x507, int32_t(sizeof(WorldGlobals)), WorldsOpen, WorldsClose};

// The modules that only count their instances.
static int32_t SectorInstances = 0;
static int32_t NativeDataInstances = 0;

template <int32_t &Instances>
static void *CountOpen(void *globals, int32_t, int32_t)
{
    ++Instances;
    return globals;
}

template <int32_t &Instances>
static void *CountClose(void *globals, int32_t, int32_t)
{
    --Instances;
    return globals;
}

const EngineModule SectorModule = {0x50A, 0, CountOpen<SectorInstances>,
                                   CountClose<SectorInstances>};
const EngineModule NativeDataModule = {0x50B, 0, CountOpen<NativeDataInstances>,
                                       CountClose<NativeDataInstances>};

static void *ObjectsOpen(void *globals, int32_t offset, int32_t)
{
    WorldObjectsGlobals *objects =
        reinterpret_cast<WorldObjectsGlobals *>(static_cast<char *>(globals) + offset);
    objects->atomicTies = PoolCreate(sizeof(SectorTie), 100, alignof(SectorTie));
    objects->lightTies = PoolCreate(sizeof(SectorTie), 20, alignof(SectorTie));
    if (!objects->atomicTies || !objects->lightTies) {
        if (objects->atomicTies) {
            PoolDestroy(objects->atomicTies);
        }
        if (objects->lightTies) {
            PoolDestroy(objects->lightTies);
        }
        return nullptr;
    }
    ObjectsSliceOffset = offset;
    reinterpret_cast<EngineGlobals *>(globals)->worldRenderTag = 1;
    return globals;
}

static void *ObjectsClose(void *globals, int32_t offset, int32_t)
{
    // Worlds the application left go now: their objects' ties need the pools.
    if (WorldGlobals *worlds = WorldModuleGlobals()) {
        while (!ListEmpty(&worlds->worlds)) {
            WorldDestroy(reinterpret_cast<World *>(reinterpret_cast<char *>(worlds->worlds.next) -
                                                   offsetof(World, listLink)));
        }
    }
    WorldObjectsGlobals *objects =
        reinterpret_cast<WorldObjectsGlobals *>(static_cast<char *>(globals) + offset);
    PoolDestroy(objects->atomicTies);
    PoolDestroy(objects->lightTies);
    ObjectsSliceOffset = -1;
    return globals;
}

const EngineModule WorldObjectsModule = {0x509, int32_t(sizeof(WorldObjectsGlobals)),
                                         ObjectsOpen, ObjectsClose};
