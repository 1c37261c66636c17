// The collision plugin's attachment: its engine module (one word of globals, cleared at open;
// it counts its instances), the Geometry and WorldSector extensions that hold a CollisionData
// pointer (constructed empty, their data freed with them) with their streams, and the Atomic
// extension's one word. Entry point CollisionPluginAttach; depends on the records of
// collisiondata.cpp and the streams of collisionstream.cpp.
#include "engine/core/registry.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

static void *CollisionOpen(void *globals, int32_t offset, int32_t)
{
    *reinterpret_cast<int32_t *>(static_cast<char *>(globals) + offset) = 0;
    ++CollisionPlugin.openInstances;
    return globals;
}

static void *CollisionClose(void *globals, int32_t, int32_t)
{
    --CollisionPlugin.openInstances;
    return globals;
}

static CollisionData **CollisionPointerAt(void *object, int32_t offset)
{
    return reinterpret_cast<CollisionData **>(static_cast<char *>(object) + offset);
}

static void *CollisionPointerConstruct(void *object, int32_t offset, int32_t)
{
    *CollisionPointerAt(object, offset) = nullptr;
    return object;
}

static void *CollisionPointerDestruct(void *object, int32_t offset, int32_t)
{
    CollisionData **slot = CollisionPointerAt(object, offset);
    CollisionDataDestroy(*slot);
    *slot = nullptr;
    return object;
}

// A copy does not share the other's tree (each owner frees its own): the copy has none, and
// its queries test every triangle, which finds the same ones.
static void *CollisionPointerCopy(void *destination, const void *, int32_t offset, int32_t)
{
    *CollisionPointerAt(destination, offset) = nullptr;
    return destination;
}

static void *CollisionWordConstruct(void *object, int32_t offset, int32_t)
{
    *reinterpret_cast<int32_t *>(static_cast<char *>(object) + offset) = 0;
    return object;
}

int32_t CollisionPluginAttach()
{
    const uint32_t id = uint32_t(CollisionPluginId);
    CollisionPlugin.moduleOffset =
        RegisterGlobalsExtension(int32_t(sizeof(int32_t)), id, CollisionOpen, CollisionClose);
    CollisionPlugin.sectorOffset =
        SectorRegisterExtension(int32_t(sizeof(CollisionData *)), id, CollisionPointerConstruct,
                                CollisionPointerDestruct, CollisionPointerCopy);
    CollisionPlugin.geometryOffset =
        GeometryRegisterExtension(int32_t(sizeof(CollisionData *)), id,
                                  CollisionPointerConstruct, CollisionPointerDestruct,
                                  CollisionPointerCopy);
    CollisionPlugin.atomicOffset = AtomicRegisterExtension(int32_t(sizeof(int32_t)), id,
                                                           CollisionWordConstruct, nullptr,
                                                           nullptr);
    return CollisionPlugin.moduleOffset >= 0 && CollisionPlugin.sectorOffset >= 0 &&
           CollisionPlugin.geometryOffset >= 0 && CollisionPlugin.atomicOffset >= 0 &&
           CollisionRegisterStreams();
}
