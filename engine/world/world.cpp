// Worlds: the World and WorldSector registries, creation with its one empty WorldSector and the
// sectors' MeshSets, destruction (every object still in the World leaves it first), adding and
// removing Cameras, Atomics, Clumps and Lights, the light and sector iterators, finding a
// sector's World, the sector render and the sector's MeshSet chunk. The ties and the world
// plugin's object extensions are in worldties.cpp, the modules in worldmodule.cpp, what they
// share in worldstate.cpp. Depends on the core, materials, meshes, Atomics, Clumps, Lights and
// the pipeline.
#include "engine/world/world.h"

#include <cstddef>
#include <initializer_list>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"
#include "engine/world/worldplugin.h"

// Builds, links and tears down Worlds around intrusive lists: the World holds the list heads, and
// its members carry the links in their own structures or in the world data attached to them. That
// attached data also records which World a member is in, and removal goes by this record. A World
// enters the worlds module's list at creation, which is how a bare sector pointer is later traced
// back to its World, so that module must be running before WorldCreate. Ties between objects and
// sectors are only dropped here; adding an Atomic or a local Light marks its Frame so that a later
// sync can make them.
ExtensionRegistry WorldRegistry = ExtensionRegistryOf(int32_t(sizeof(World)));
ExtensionRegistry SectorRegistry = ExtensionRegistryOf(int32_t(sizeof(WorldSector)));

// Registered extensions add to the size WorldCreate allocates. Register before the first World is
// created, since an existing World's block does not grow.
int32_t WorldRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy)
{
    return RegisterExtension(&WorldRegistry, size, extensionId, constructor, destructor, copy);
}

// The same rule holds for sectors: WorldCreate reads the registry's current size once per sector
// allocation, so a later registration finds no room in sectors that already exist.
int32_t SectorRegisterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy)
{
    return RegisterExtension(&SectorRegistry, size, extensionId, constructor, destructor, copy);
}

// Attaches chunk callbacks to an extension id; SectorRegisterMeshSetExtension registers the id
// first and calls this second.
int32_t SectorRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                      ExtensionStreamWrite write, ExtensionStreamSize size)
{
    return SetExtensionStreaming(&SectorRegistry, extensionId, read, write, size);
}

// Goes from an embedded link back to the structure around it. With a link at offset 40, a link
// address of 1040 gives an object at 1000. The offset must belong to the same member the list is
// threaded through: an Atomic's tie is reached through objectLink, a sector's through sectorLink.
template <typename T>
static T *ContainerOf(ListLink *link, size_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - offset);
}

// ---------------------------------------------------------------------------------------------
// The partition.

// Calls the function for every WorldSector of the partition, depth first, left first, until it
// returns false. The partition is shallow (this system makes one sector); recursion is enough.
template <typename F>
static bool ForEachSector(SectorNode *node, F &&visit)
{
    // An absent node or an end marker counts as an empty subtree, so it returns true and the walk
    // carries on with the next branch.
    if (!node || node->type == SectorTypeEnd) {
        return true;
    }
    // The cast relies on both node kinds starting with the same int32_t type field, as SectorNode
    // does. Any type other than leaf or end is taken for a splitting plane.
    if (node->type == SectorTypeLeaf) {
        return visit(reinterpret_cast<WorldSector *>(node));
    }
    WorldPlaneSector *plane = reinterpret_cast<WorldPlaneSector *>(node);
    // The && carries the stop outwards: once a visit on the left returns false, the right side is
    // not entered and each caller returns false too. A false result therefore means "stopped
    // early", which SectorGetWorld uses as "found".
    return ForEachSector(plane->left, visit) && ForEachSector(plane->right, visit);
}

// Builds the MeshSet of every sector without one; false when a build fails.
static bool WorldBuildMeshSets(World *world)
{
    // Sectors that already have a MeshSet are passed over. If a build fails midway, the sets made
    // so far stay on their sectors, and the caller frees them with the partition.
    return ForEachSector(world->rootSector, [world](WorldSector *sector) {
        if (sector->meshSet) {
            return true;
        }
        // The polygon count is the number of triangles to be added. WorldCreate's sector has none,
        // so its MeshSet comes from a builder without triangles.
        MeshBuilder *builder = MeshBuilderCreate(sector->polygonCount);
        if (!builder) {
            return false;
        }
        for (uint32_t p = 0; p < sector->polygonCount; ++p) {
            const WorldPolygon &polygon = sector->polygons[p];
            // Polygon materials are relative to the sector: base 3 and material 2 give World index
            // 5, which needs at least 6 Materials in the list. The sum is made in 32 bits because
            // two 16-bit values can exceed 65535.
            const int32_t index = int32_t(sector->materialBase) + polygon.material;
            // A polygon must name vertices the sector has and a Material the World has.
            if (index >= world->materials.count || polygon.vertices[0] >= sector->vertexCount ||
                polygon.vertices[1] >= sector->vertexCount ||
                polygon.vertices[2] >= sector->vertexCount) {
                ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
                MeshBuilderDestroy(builder);
                return false;
            }
            MeshBuilderAddTriangle(builder, MaterialListGet(&world->materials, index),
                                   polygon.vertices[0], polygon.vertices[1],
                                   polygon.vertices[2]);
        }
        // Flag 0x01 asks for triangle strips. WorldCreate sets the World's flags to 0 before it
        // comes here, so the sector it makes is built without it.
        sector->meshSet = MeshSetBuild(builder, world->object.flags & 0x01);
        if (!sector->meshSet) {
            MeshBuilderDestroy(builder);
            return false;
        }
        return true;
    });
}

// Everything a sector owns, and the sector: its cache, its ties, its extensions, its arrays.
static void WorldSectorFree(World *world, WorldSector *sector)
{
    // The caller must already have taken this sector out of reach of the rest of the engine, or be
    // about to free the World, because nothing here updates the parent node that points to it.
    if (sector->instanceCache) {
        ResourceFree(sector->instanceCache);
    }
    WorldObjectsGlobals *objects = WorldObjectsModuleGlobals();
    if (objects) {
        // The ties are linked into list heads inside the sector and point back to it, so they must
        // go before its memory does. They return to the pool they came from, one for Atomics and
        // one for Lights; without the module's globals there are no pools to return them to.
        WorldUntieSector(&sector->collisionAtomics, objects->atomicTies);
        WorldUntieSector(&sector->otherAtomics, objects->atomicTies);
        WorldUntieSector(&sector->lights, objects->lightTies);
    }
    // The extension destructors run while the sector's arrays and MeshSet still exist, so they can
    // read them.
    DestructExtensions(&SectorRegistry, sector);
    MeshSetDestroy(sector->meshSet);
    sector->meshSet = nullptr;
    // Sectors that share one block with their World were not allocated singly, so neither they nor
    // their arrays may be freed singly. Their caches, ties, extensions and MeshSets are still
    // released above.
    if (!(world->object.privateFlags & WorldSectorsInOneBlock)) {
        EngineFree(sector->vertices);
        EngineFree(sector->normals);
        EngineFree(sector->prelitColours);
        EngineFree(sector->polygons);
        EngineFree(sector->ownedBlock);
        EngineFree(sector->texCoords1);
        EngineFree(sector->texCoords2);
        EngineFree(sector);
    }
}

// Frees children before their plane, because the plane holds the only pointers to them that this
// walk uses. The World must still be alive, since its private flags decide whether nodes are freed
// one by one.
static void WorldFreePartition(World *world, SectorNode *node)
{
    if (!node || node->type == SectorTypeEnd) {
        return;
    }
    if (node->type == SectorTypeLeaf) {
        WorldSectorFree(world, reinterpret_cast<WorldSector *>(node));
        return;
    }
    WorldPlaneSector *plane = reinterpret_cast<WorldPlaneSector *>(node);
    WorldFreePartition(world, plane->left);
    WorldFreePartition(world, plane->right);
    if (!(world->object.privateFlags & WorldSectorsInOneBlock)) {
        EngineFree(plane);
    }
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

World *WorldCreate(const BBox *box)
{
    WorldGlobals *worlds = WorldModuleGlobals();
    if (!worlds) {
        ErrorSet(ErrorModuleWorld, ErrorEngineState);
        return nullptr;
    }
    const size_t worldBytes = size_t(WorldRegistry.currentSize);
    // Zeroed memory gives the fields not set below their starting values, such as a null pipeline
    // and a Clump count of 0. The size includes the registered extensions, not just the World
    // structure.
    World *world = static_cast<World *>(EngineAllocZeroed(1, worldBytes));
    if (!world) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, worldBytes);
        return nullptr;
    }
    const size_t sectorBytes = size_t(SectorRegistry.currentSize);
    WorldSector *sector = static_cast<WorldSector *>(EngineAllocZeroed(1, sectorBytes));
    if (!sector) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, sectorBytes);
        EngineFree(world);
        return nullptr;
    }
    sector->type = SectorTypeLeaf;
    // An empty list is a head linked to itself, so zeroed memory is not a valid empty list and
    // each head needs its own ListInit.
    ListInit(&sector->collisionAtomics);
    ListInit(&sector->otherAtomics);
    ListInit(&sector->lights);
    sector->boundingBox = *box;

    world->object = ObjectHeader{ObjectTypeWorld, 0, 0, 0, nullptr};
    world->renderOrder = WorldRenderBackToFront;
    MaterialListInit(&world->materials);
    world->rootSector = reinterpret_cast<SectorNode *>(sector);
    ListInit(&world->clumps);
    // The cursor resting on the list head means that no Clump is left to visit.
    world->clumpCursor = &world->clumps;
    ListInit(&world->localLights);
    ListInit(&world->globalLights);
    ListInit(&world->cameras);
    ListInit(&world->atomics);
    world->boundingBox = *box;
    world->renderSector = WorldSectorRender;
    // The World is listed, with its sector in place, before the constructors run, so
    // SectorGetWorld already works for them. In return, each failure path below must unlink it
    // before freeing it.
    ListInsertAfter(&worlds->worlds, &world->listLink);

    // A failed constructor has undone the others of its object.
    if (!ConstructExtensions(&WorldRegistry, world)) {
        ListRemove(&world->listLink);
        EngineFree(sector);
        EngineFree(world);
        return nullptr;
    }
    // If this fails, the sector's extensions are already undone and it has no MeshSet or ties, so
    // a plain free is enough. The World's extensions did succeed and need destructing.
    if (!ConstructExtensions(&SectorRegistry, sector)) {
        ListRemove(&world->listLink);
        EngineFree(sector);
        DestructExtensions(&WorldRegistry, world);
        EngineFree(world);
        return nullptr;
    }
    // From here on both objects are fully constructed, so a failure takes the same teardown steps
    // as WorldDestroy, in the same order, apart from emptying the member lists.
    if (!WorldBuildMeshSets(world)) {
        ListRemove(&world->listLink);
        WorldFreePartition(world, world->rootSector);
        MaterialListDestroy(&world->materials);
        DestructExtensions(&WorldRegistry, world);
        EngineFree(world);
        return nullptr;
    }
    return world;
}

int32_t WorldDestroy(World *world)
{
    // What the application left in the World leaves it, so that nothing keeps a link to it.
    while (!ListEmpty(&world->clumps)) {
        // Clumps go first because removing one also takes out its Atomics that are in this World.
        // The next loop then finds only those added on their own. Each pass takes the first link
        // afresh, since the removal unlinks it.
        WorldRemoveClump(world, ContainerOf<Clump>(world->clumps.next, offsetof(Clump, worldLink)));
    }
    while (!ListEmpty(&world->atomics)) {
        // The link sits in the Atomic's attached world data, not in the Atomic, so getting back to
        // the object takes two steps: link to data, then data to Atomic. Cameras below work the
        // same way, while Clumps and Lights hold the link themselves.
        AtomicWorldData *data = ContainerOf<AtomicWorldData>(
            world->atomics.next, offsetof(AtomicWorldData, memberLink));
        WorldRemoveAtomic(world, AtomicOfWorldData(data));
    }
    for (ListLink *lights : {&world->localLights, &world->globalLights}) {
        while (!ListEmpty(lights)) {
            WorldRemoveLight(world, ContainerOf<Light>(lights->next, offsetof(Light, worldLink)));
        }
    }
    while (!ListEmpty(&world->cameras)) {
        CameraWorldData *data = ContainerOf<CameraWorldData>(
            world->cameras.next, offsetof(CameraWorldData, memberLink));
        WorldRemoveCamera(world, CameraOfWorldData(data));
    }
    ListRemove(&world->listLink);
    // The partition goes before the material list because the sectors' MeshSets were built from
    // Materials in that list.
    WorldFreePartition(world, world->rootSector);
    // Cleared so that a World extension destructor, which runs below, finds no partition instead
    // of a freed one.
    world->rootSector = nullptr;
    MaterialListDestroy(&world->materials);
    DestructExtensions(&WorldRegistry, world);
    // WorldForAllGlobalLights and WorldSectorRender read the current World without further checks
    // than for null, so it must not be left pointing at freed memory. Another current World is
    // left alone.
    if (CurrentGlobals->currentWorld == world) {
        CurrentGlobals->currentWorld = nullptr;
    }
    EngineFree(world);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing.

static void MarkFrame(Frame *frame)
{
    if (frame) {
        FrameMarkDirty(frame);
    }
}

World *WorldAddCamera(World *world, Camera *camera)
{
    CameraWorldData *data = CameraWorldDataOf(camera);
    // Adding a Camera to the World it is already in also goes through removal, which drops its
    // sector array and inserts it again.
    if (data->world) {
        WorldRemoveCamera(data->world, camera);
    }
    MarkFrame(CameraGetFrame(camera));
    data->world = world;
    ListInsertAfter(&world->cameras, &data->memberLink);
    return world;
}

Camera *WorldRemoveCamera(World *, Camera *camera)
{
    CameraWorldData *data = CameraWorldDataOf(camera);
    if (!data->world) {
        return nullptr;
    }
    // The array belongs to the Camera's world data, so a pointer obtained earlier from
    // CameraGetVisibleSectors is invalid after this. With the counts reset, that function then
    // reports null and 0.
    EngineFree(data->sectors);
    data->sectors = nullptr;
    data->capacity = 0;
    data->count = 0;
    data->world = nullptr;
    ListRemove(&data->memberLink);
    return camera;
}

// Puts an Atomic into the World's members; its ties follow at the next sync.
static void WorldJoinAtomic(World *world, Atomic *atomic)
{
    AtomicWorldData *data = AtomicWorldDataOf(atomic);
    // An Atomic is in at most one World. Joining again, even the same World, first drops its ties
    // and instance cache, and the marked Frame lets the next sync make new ties.
    if (data->world) {
        WorldRemoveAtomic(data->world, atomic);
    }
    MarkFrame(AtomicGetFrame(atomic));
    data->world = world;
    ListInsertAfter(&world->atomics, &data->memberLink);
}

World *WorldAddAtomic(World *world, Atomic *atomic)
{
    WorldJoinAtomic(world, atomic);
    return world;
}

World *WorldRemoveAtomic(World *world, Atomic *atomic)
{
    AtomicWorldData *data = AtomicWorldDataOf(atomic);
    if (atomic->instanceCache) {
        ResourceFree(atomic->instanceCache);
    }
    // Ties and cache are dropped even when the Atomic is in no World; only the unlinking below
    // depends on membership, because its link is in a list only then.
    if (WorldObjectsGlobals *objects = WorldObjectsModuleGlobals()) {
        WorldUntieObject(&atomic->sectorTies, objects->atomicTies);
    }
    if (data->world) {
        ListRemove(&data->memberLink);
        data->world = nullptr;
    }
    return world;
}

static Atomic *WorldJoinClumpAtomic(Atomic *atomic, void *world)
{
    WorldJoinAtomic(static_cast<World *>(world), atomic);
    return atomic;
}

// A Clump's Atomic that has since been put in another World on its own stays there.
static Atomic *WorldLeaveClumpAtomic(Atomic *atomic, void *world)
{
    if (AtomicWorldDataOf(atomic)->world == world) {
        WorldRemoveAtomic(static_cast<World *>(world), atomic);
    }
    return atomic;
}

World *WorldAddClump(World *world, Clump *clump)
{
    ClumpWorldData *data = ClumpWorldDataOf(clump);
    // Unlike Cameras, Atomics and Lights, a Clump is not moved over silently: the caller must
    // remove it from its World first. Nothing has been changed when this returns null.
    if (data->world) {
        ErrorSet(ErrorModuleWorld, ErrorClumpInWorld);
        return nullptr;
    }
    ListInsertAfter(&world->clumps, &clump->worldLink);
    ++world->clumpCount;
    data->world = world;
    // Each Atomic of the Clump becomes a member of the World in its own right, leaving another
    // World if it was in one. Removing a single Atomic later does not take the Clump out.
    ClumpForAllAtomics(clump, WorldJoinClumpAtomic, world);
    if (Frame *frame = ClumpGetFrame(clump)) {
        MatrixUpdate(FrameGetModelling(frame));
        FrameMarkDirty(frame);
    }
    return world;
}

World *WorldRemoveClump(World *world, Clump *clump)
{
    ClumpWorldData *data = ClumpWorldDataOf(clump);
    if (!data->world) {
        ErrorSet(ErrorModuleWorld, ErrorClumpNotInWorld);
        return nullptr;
    }
    // The recorded World is the one whose count, cursor and lists change; the argument is only
    // returned.
    World *home = data->world;
    --home->clumpCount;
    // An iteration may be about to visit this Clump, so the cursor steps on before the link is
    // taken out. With A, B, C in the list and the cursor on B, removing B leaves it on C; removing
    // C with the cursor there leaves it on the list head, which ends the walk.
    if (home->clumpCursor == &clump->worldLink) {
        home->clumpCursor = clump->worldLink.next;
    }
    ListRemove(&clump->worldLink);
    ClumpForAllAtomics(clump, WorldLeaveClumpAtomic, home);
    data->world = nullptr;
    return world;
}

World *WorldAddLight(World *world, Light *light)
{
    LightWorldData *data = LightWorldDataOf(light);
    if (data->world) {
        WorldRemoveLight(data->world, light);
    }
    data->world = world;
    // Only local Lights are tied to sectors, so only they have their Frame marked. The list is
    // chosen once, at this moment; removal unlinks the Light from whichever list holds it.
    if (LightIsLocal(light)) {
        MarkFrame(LightGetFrame(light));
        ListInsertAfter(&world->localLights, &light->worldLink);
    } else {
        ListInsertAfter(&world->globalLights, &light->worldLink);
    }
    return world;
}

World *WorldRemoveLight(World *world, Light *light)
{
    LightWorldData *data = LightWorldDataOf(light);
    if (!data->world) {
        return world;
    }
    data->world = nullptr;
    // A global Light has no sector ties, so this concerns local ones. Untying comes before the
    // caller can free the Light, as each tie holds a pointer to it.
    if (WorldObjectsGlobals *objects = WorldObjectsModuleGlobals()) {
        WorldUntieObject(&light->sectorTies, objects->lightTies);
    }
    ListRemove(&light->worldLink);
    return world;
}

World *LightGetWorld(const Light *light)
{
    return LightWorldDataOf(light)->world;
}

World *AtomicGetWorld(const Atomic *atomic)
{
    return AtomicWorldDataOf(atomic)->world;
}

World *ClumpGetWorld(const Clump *clump)
{
    return ClumpWorldDataOf(clump)->world;
}

World *CameraGetWorld(const Camera *camera)
{
    return CameraWorldDataOf(camera)->world;
}

// ---------------------------------------------------------------------------------------------
// Iterators.

void WorldForAllGlobalLights(LightCallback callback, void *data)
{
    World *world = CurrentGlobals->currentWorld;
    if (!world) {
        return;
    }
    for (ListLink *link = world->globalLights.next, *next; link != &world->globalLights;
         link = next) {
        // The next link is read before the call, so the callback may remove the Light it is given
        // from the World. It must not remove the following one, whose link is already held. New
        // Lights go in at the head, so they are visited newest first.
        next = link->next;
        if (!callback(ContainerOf<Light>(link, offsetof(Light, worldLink)), data)) {
            return;
        }
    }
}

WorldSector *SectorForAllLights(WorldSector *sector, LightCallback callback, void *data)
{
    for (ListLink *link = sector->lights.next, *next; link != &sector->lights; link = next) {
        next = link->next;
        // The sector's list is threaded through the ties, not the Lights, so one Light can be in
        // the lists of several sectors at once.
        SectorTie *tie = ContainerOf<SectorTie>(link, offsetof(SectorTie, sectorLink));
        if (tie->object && !callback(static_cast<Light *>(tie->object), data)) {
            break;
        }
    }
    return sector;
}

Atomic *AtomicForAllSectors(Atomic *atomic, SectorCallback callback, void *data)
{
    for (ListLink *link = atomic->sectorTies.next, *next; link != &atomic->sectorTies;
         link = next) {
        next = link->next;
        SectorTie *tie = ContainerOf<SectorTie>(link, offsetof(SectorTie, objectLink));
        // The callback may untie the Atomic from this sector, since the next link is already held,
        // but it must not drop the Atomic's other ties during the walk.
        if (!callback(tie->sector, data)) {
            break;
        }
    }
    return atomic;
}

WorldSector **CameraGetVisibleSectors(const Camera *camera, int32_t *count)
{
    const CameraWorldData *data = CameraWorldDataOf(camera);
    *count = data->count;
    return data->sectors;
}

// A sector has no pointer to its World, so the Worlds are searched in turn. The cost grows with
// the number of Worlds and sectors, so keep it out of per-frame work.
World *SectorGetWorld(const WorldSector *sector)
{
    WorldGlobals *worlds = WorldModuleGlobals();
    if (!worlds) {
        return nullptr;
    }
    for (ListLink *link = worlds->worlds.next; link != &worlds->worlds; link = link->next) {
        World *world = ContainerOf<World>(link, offsetof(World, listLink));
        if (world->object.privateFlags & WorldSectorsInOneBlock) {
            const char *at = reinterpret_cast<const char *>(sector);
            const char *start = reinterpret_cast<const char *>(world);
            if (at >= start && at < start + WorldRegistry.currentSize) {
                return world;
            }
            continue;
        }
        // The visitor returns false on the wanted sector, which stops the walk, so the result is
        // negated: a stopped walk means the sector is in this World.
        const bool found = !ForEachSector(world->rootSector, [sector](WorldSector *candidate) {
            return candidate != sector;
        });
        if (found) {
            return world;
        }
    }
    return nullptr;
}

WorldSector *WorldSectorRender(WorldSector *sector)
{
    Pipeline *pipeline = sector->pipeline;
    // The fallback reads the engine's current World instead of searching for the sector's owner,
    // so rendering a sector costs no walk through the partitions.
    if (!pipeline && CurrentGlobals->currentWorld) {
        pipeline = CurrentGlobals->currentWorld->pipeline;
    }
    if (!pipeline) {
        const PipelineGlobals *pipelines = PipelineGetGlobals();
        // The last resort is the engine's default sector pipeline, and null when the pipeline
        // module has no globals.
        pipeline = pipelines ? pipelines->defaultPipelines[DefaultPipelineSector] : nullptr;
    }
    // A missing pipeline is refused by the execution like any other it cannot run.
    return PipelineExecute(pipeline, sector, 1) ? sector : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The WorldSector's MeshSet chunk: its Materials are its World's.

static Stream *SectorMeshSetRead(Stream *stream, int32_t length, void *object, int32_t, int32_t)
{
    WorldSector *sector = static_cast<WorldSector *>(object);
    const World *world = SectorGetWorld(sector);
    if (!world) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    // The old MeshSet is freed before the new one is read, so a failed read leaves the sector with
    // none. The sector must already belong to a listed World, whose Materials the chunk is
    // resolved against.
    MeshSetDestroy(sector->meshSet);
    sector->meshSet = MeshSetStreamRead(stream, length, &world->materials, sector->vertexCount);
    return sector->meshSet ? stream : nullptr;
}

static Stream *SectorMeshSetWrite(Stream *stream, int32_t, const void *object, int32_t, int32_t)
{
    const WorldSector *sector = static_cast<const WorldSector *>(object);
    const World *world = SectorGetWorld(sector);
    if (!world) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    return MeshSetStreamWrite(sector->meshSet, stream, &world->materials);
}

// A sector without a MeshSet reports 0 bytes.
static int32_t SectorMeshSetSize(const void *object, int32_t, int32_t)
{
    const WorldSector *sector = static_cast<const WorldSector *>(object);
    return sector->meshSet ? MeshSetStreamSize(sector->meshSet) : 0;
}

int32_t SectorRegisterMeshSetExtension()
{
    // The extension takes no bytes in the sector, because the MeshSet has its own field there; it
    // exists to carry the chunk callbacks. Negative results mean failure, and if the first call
    // fails, the streaming is not set.
    return SectorRegisterExtension(0, WorldExtensionMeshSet, nullptr, nullptr, nullptr) >= 0 &&
           SectorRegisterExtensionStream(WorldExtensionMeshSet, SectorMeshSetRead,
                                         SectorMeshSetWrite, SectorMeshSetSize) >= 0;
}
