// The world plugin's bookkeeping of objects in Worlds: its extensions on Cameras, Atomics,
// Clumps and Lights (their World, the callbacks they wrap, leaving the World when destroyed),
// the ties of Atomics and local Lights to the WorldSectors they reach, rebuilt by their sync
// callbacks on a growable stack, the sectors a Camera sees, and the Camera update wrappers that
// make its World current. Depends on the core, Atomics, Lights, Worlds and what their files
// share (worldstate.cpp).
#include <cstddef>

#include "engine/core/camera.h"
#include "engine/core/driver.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"
#include "engine/world/worldplugin.h"

// ---------------------------------------------------------------------------------------------
// Ties.

static float AxisOf(const Vector &v, int32_t type)
{
    // Any type other than the X and Y planes reads as Z, so callers must have dealt with leaves
    // and end nodes before asking.
    return type == SectorTypePlaneX ? v.x : type == SectorTypePlaneY ? v.y : v.z;
}

// A stack of partition nodes: on the call's stack while it fits, then grown in engine memory.
struct SectorStack {
    SectorNode *local[32];
    // Points into the object itself until the first growth, so a copied SectorStack would still
    // use the original's array.
    SectorNode **nodes = local;
    int32_t count = 0;
    int32_t capacity = 32;

    ~SectorStack()
    {
        // Only a grown array came from EngineAlloc; the local one goes with the call.
        if (nodes != local) {
            EngineFree(nodes);
        }
    }

    // False (0x80000013) when it cannot grow: the walk then misses that subtree.
    bool Push(SectorNode *node)
    {
        // Doubles when full, 32 to 64 to 128. A failed allocation returns before anything changes,
        // so the nodes already stacked can still be popped.
        if (count == capacity) {
            const size_t bytes = size_t(capacity) * 2 * sizeof(SectorNode *);
            SectorNode **grown = static_cast<SectorNode **>(EngineAlloc(bytes));
            if (!grown) {
                ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
                return false;
            }
            // Copied by hand because the old array may be the local one, which engine memory
            // cannot resize.
            for (int32_t i = 0; i < count; ++i) {
                grown[i] = nodes[i];
            }
            if (nodes != local) {
                EngineFree(nodes);
            }
            nodes = grown;
            capacity *= 2;
        }
        nodes[count++] = node;
        return true;
    }

    SectorNode *Pop()
    {
        // Null on an empty stack is what ends the walks, whose loops run while they have a node.
        return count ? nodes[--count] : nullptr;
    }
};

// Calls the function for every WorldSector the box reaches: at a plane, the left side when the
// box starts before the left side's end, the right side when it ends after the right side's
// start.
template <typename F>
static void WalkBox(SectorNode *root, const BBox &box, F &&reach)
{
    // Goes depth first and stacks only the right side of planes the box crosses, so the stack
    // holds one entry for each side still to visit.
    SectorStack stack;
    for (SectorNode *node = root; node;) {
        if (node->type == SectorTypeLeaf) {
            reach(reinterpret_cast<WorldSector *>(node));
            node = stack.Pop();
            continue;
        }
        if (node->type == SectorTypeEnd) {
            node = stack.Pop();
            continue;
        }
        // The cast holds only here, after leaves and end nodes have been taken out.
        const WorldPlaneSector *plane = reinterpret_cast<const WorldPlaneSector *>(node);
        // The two sides may overlap or leave a gap. With leftValue 12 and rightValue 8, a box from
        // 9 to 11 goes down both sides and one from 13 to 20 only the right. With 8 and 12, a box
        // from 9 to 11 reaches neither. The tests are strict, so a box that merely touches an end
        // does not count.
        const bool left = AxisOf(box.inf, plane->type) < plane->leftValue;
        const bool right = AxisOf(box.sup, plane->type) > plane->rightValue;
        if (left) {
            if (right) {
                // The result is not needed: when the push fails the left side is still walked, and
                // only this right subtree goes without ties.
                stack.Push(plane->right);
            }
            node = plane->left;
        } else if (right) {
            node = plane->right;
        } else {
            node = stack.Pop();
        }
    }
}

// Ties the object into the sector's list and its own, at the front of both.
static void TieInto(BlockPool *pool, void *object, ListLink *objectTies, WorldSector *sector,
                    ListLink *sectorList)
{
    // One tie stands for one pair of object and sector. Its two links let either end drop it
    // without searching the other's list.
    SectorTie *tie = static_cast<SectorTie *>(EnginePoolAllocate(pool));
    if (!tie) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, sizeof(SectorTie));
        return;   // the object stays untied from this sector
    }
    tie->object = object;
    tie->sector = sector;
    ListInsertAfter(sectorList, &tie->sectorLink);
    ListInsertAfter(objectTies, &tie->objectLink);
}

static FramedObject *AtomicWorldSync(FramedObject *object)
{
    Atomic *atomic = reinterpret_cast<Atomic *>(object);
    AtomicWorldData *data = AtomicWorldDataOf(atomic);
    // The wrapped callback runs first, and its null stops the work here with the old ties
    // untouched.
    if (!data->savedSync(object)) {
        return nullptr;
    }
    WorldObjectsGlobals *objects = WorldObjectsModuleGlobals();
    if (!data->world || !objects) {
        return object;
    }
    // The old ties go before the walk adds new ones; otherwise a sector reached both before and
    // after the move would list the Atomic twice.
    WorldUntieObject(&atomic->sectorTies, objects->atomicTies);
    const BoundingSphere *sphere = AtomicGetWorldBoundingSphere(atomic);
    const Vector reach = {sphere->radius, sphere->radius, sphere->radius};
    // The upper corner comes first in a BBox. A sphere at (10, 0, 0) with radius 2 gives sup (12,
    // 2, 2) and inf (8, -2, -2). The box is wider than the sphere at its corners, so a tied sector
    // may lie just beyond the sphere itself.
    const BBox box = {VecAdd(sphere->centre, reach), VecSub(sphere->centre, reach)};
    // Read once per sync and used for each sector reached, so all the ties made in one sync go
    // into the same kind of list.
    const bool collision = atomic->framed.object.flags & AtomicCollisionTest;
    WalkBox(data->world->rootSector, box, [&](WorldSector *sector) {
        TieInto(objects->atomicTies, atomic, &atomic->sectorTies, sector,
                collision ? &sector->collisionAtomics : &sector->otherAtomics);
    });
    return object;
}

static FramedObject *LightWorldSync(FramedObject *object)
{
    Light *light = reinterpret_cast<Light *>(object);
    LightWorldData *data = LightWorldDataOf(light);
    // Unlike the Atomic's sync, a failure of the wrapped callback also sets an error.
    if (!data->savedSync(object)) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        return nullptr;
    }
    WorldObjectsGlobals *objects = WorldObjectsModuleGlobals();
    Frame *frame = LightGetFrame(light);
    // The Frame is tested because its matrix is read below, and the pools because untying frees
    // into them. Lights that are not local get no ties from this callback.
    if (!LightIsLocal(light) || !data->world || !frame || !objects) {
        return object;
    }
    // As with Atomics, the list is emptied first so that no sector holds the Light twice.
    WorldUntieObject(&light->sectorTies, objects->lightTies);
    const Vector position = FrameGetLTM(frame)->pos;
    const Vector reach = {light->radius, light->radius, light->radius};
    const BBox box = {VecAdd(position, reach), VecSub(position, reach)};
    WalkBox(data->world->rootSector, box, [&](WorldSector *sector) {
        TieInto(objects->lightTies, light, &light->sectorTies, sector, &sector->lights);
    });
    return object;
}

// ---------------------------------------------------------------------------------------------
// Cameras.

// Whether the sector's box lies outside one of the frustum's planes (normals point out).
static bool SectorOutsideFrustum(const WorldSector *sector, const Camera *camera)
{
    for (const FrustumPlane &plane : camera->frustumPlanes) {
        const BBox &box = sector->boundingBox;
        // Picks the corner lying furthest against the normal, so if even that one is outside the
        // plane, the whole box is. For normal (1, 0, 0) and distance 10, a box with x from 12 to
        // 15 is tested at 12, and 12 - 10 = 2 puts it outside; one from 8 to 15 gives -2 and
        // stays. A box that is outside the frustum but not wholly beyond one single plane is still
        // kept.
        const Vector corner = {plane.normal.x >= 0.0f ? box.inf.x : box.sup.x,
                               plane.normal.y >= 0.0f ? box.inf.y : box.sup.y,
                               plane.normal.z >= 0.0f ? box.inf.z : box.sup.z};
        if (VecDot(plane.normal, corner) - plane.distance > 0.0f) {
            return true;
        }
    }
    return false;
}

// Appends the sector, growing the array by 50; false (0x80000013) when it cannot grow.
static bool CameraAppendSector(CameraWorldData *data, WorldSector *sector)
{
    // Both start at 0, so the first append already comes here and asks for 50 entries; the 51st
    // asks for 100.
    if (data->count == data->capacity) {
        const size_t bytes = (size_t(data->capacity) + 50) * sizeof(WorldSector *);
        WorldSector **grown = static_cast<WorldSector **>(EngineResize(data->sectors, bytes));
        if (!grown) {
            ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
            return false;
        }
        // Stored only after success, so a failed resize leaves the array, its count and its
        // capacity agreeing with each other.
        data->sectors = grown;
        data->capacity += 50;
    }
    data->sectors[data->count++] = sector;
    return true;
}

static FramedObject *CameraWorldSync(FramedObject *object)
{
    Camera *camera = reinterpret_cast<Camera *>(object);
    CameraWorldData *data = CameraWorldDataOf(camera);
    // Runs before the frustum box and planes are read below, so the walk uses the values the
    // wrapped sync leaves in the Camera.
    if (!data->savedSync(object)) {
        return nullptr;
    }
    World *world = data->world;
    if (!world) {
        return object;
    }
    Frame *frame = CameraGetFrame(camera);
    // Without a Frame the origin stands in for the eye. That affects only the order in which
    // sectors are visited, not which ones are found.
    const Vector eye = frame ? FrameGetLTM(frame)->pos : Vector{0, 0, 0};
    const BBox &frustum = camera->frustumBox;
    // Only the count is reset; the array and its capacity are reused from one sync to the next.
    data->count = 0;
    SectorStack stack;
    for (SectorNode *node = world->rootSector; node;) {
        if (node->type == SectorTypeLeaf) {
            WorldSector *sector = reinterpret_cast<WorldSector *>(node);
            // The append is tried only for a sector that passes the frustum test, so a culled
            // sector skips it and the walk goes on; the break is reached only when memory runs
            // out.
            if (!SectorOutsideFrustum(sector, camera) && !CameraAppendSector(data, sector)) {
                break;   // what was found is kept
            }
            node = stack.Pop();
            continue;
        }
        if (node->type == SectorTypeEnd) {
            node = stack.Pop();
            continue;
        }
        const WorldPlaneSector *plane = reinterpret_cast<const WorldPlaneSector *>(node);
        // The same side tests as in WalkBox, but written out here because this walk also has to
        // choose which side to visit first.
        const bool left = AxisOf(frustum.inf, plane->type) < plane->leftValue;
        const bool right = AxisOf(frustum.sup, plane->type) > plane->rightValue;
        if (left && right) {
            // Back to front: the side away from the eye first; otherwise the side holding it.
            const bool eyeRight = AxisOf(eye, plane->type) > plane->value;
            // With the plane at 5 and the eye at 8, eyeRight is true: back to front gives false,
            // so the left side, away from the eye, is visited first; front to back gives true and
            // starts on the right. The order of visits becomes the order of the sectors array.
            const bool rightFirst = (world->renderOrder == WorldRenderBackToFront) != eyeRight;
            // The side visited second is the one stacked, so it is also the one lost if the stack
            // cannot grow.
            stack.Push(rightFirst ? plane->left : plane->right);
            node = rightFirst ? plane->right : plane->left;
        } else if (left) {
            node = plane->left;
        } else if (right) {
            node = plane->right;
        } else {
            node = stack.Pop();
        }
    }
    // Also sent when the walk stopped early for lack of memory, since the break leaves only the
    // loop.
    CurrentGlobals->driverFunctions.slots[DrvRenderOrderHint](
        nullptr, nullptr, world->renderOrder == WorldRenderFrontToBack ? 1 : 0);
    return object;
}

static Camera *CameraWorldBeginUpdate(Camera *camera)
{
    CameraWorldData *data = CameraWorldDataOf(camera);
    // Set before the wrapped begin so that it already finds the World current. For a Camera in no
    // World this stores null.
    CurrentGlobals->currentWorld = data->world;
    // The mask keeps the tag to 16 bits, the width of an Atomic's renderTag: after 0xFFFF it
    // starts again at 0.
    CurrentGlobals->worldRenderTag = (CurrentGlobals->worldRenderTag + 1) & 0xFFFF;
    return data->savedBegin(camera);
}

static Camera *CameraWorldEndUpdate(Camera *camera)
{
    CameraWorldData *data = CameraWorldDataOf(camera);
    // Cleared before the wrapped end runs, so that callback no longer finds a current World.
    CurrentGlobals->currentWorld = nullptr;
    return data->savedEnd(camera);
}

// ---------------------------------------------------------------------------------------------
// The extensions.

static void *CameraWorldConstruct(void *object, int32_t offset, int32_t)
{
    Camera *camera = static_cast<Camera *>(object);
    CameraWorldData *data = SliceOf<CameraWorldData>(object, offset);
    *data = CameraWorldData{nullptr, 0, 0, nullptr, camera->beginUpdate, camera->endUpdate,
                            camera->object.sync, ListLink{nullptr, nullptr}};
    // The saved copies must be taken before these three lines; in the other order the wrappers
    // would save themselves and call themselves without end.
    camera->beginUpdate = CameraWorldBeginUpdate;
    camera->endUpdate = CameraWorldEndUpdate;
    camera->object.sync = CameraWorldSync;
    return object;
}

static void *CameraWorldDestruct(void *object, int32_t offset, int32_t)
{
    Camera *camera = static_cast<Camera *>(object);
    CameraWorldData *data = SliceOf<CameraWorldData>(object, offset);
    // Leaving the World comes first, while the slice and the wrapped callbacks are still in place.
    if (data->world) {
        WorldRemoveCamera(data->world, camera);
    }
    // Puts back what was there at construction. Code that wrapped these callbacks later must have
    // restored them by now, or its wrappers are dropped here.
    camera->beginUpdate = data->savedBegin;
    camera->endUpdate = data->savedEnd;
    camera->object.sync = data->savedSync;
    return object;
}

static void *AtomicWorldConstruct(void *object, int32_t offset, int32_t)
{
    Atomic *atomic = static_cast<Atomic *>(object);
    AtomicWorldData *data = SliceOf<AtomicWorldData>(object, offset);
    *data = AtomicWorldData{nullptr, atomic->framed.sync, ListLink{nullptr, nullptr}};
    atomic->framed.sync = AtomicWorldSync;
    // One behind the current tag, so a new Atomic never starts with a tag equal to it: at 1 it
    // gets 0, and at 0 it gets -1.
    atomic->renderTag = int16_t(CurrentGlobals->worldRenderTag - 1);
    return object;
}

static void *AtomicWorldDestruct(void *object, int32_t offset, int32_t)
{
    Atomic *atomic = static_cast<Atomic *>(object);
    AtomicWorldData *data = SliceOf<AtomicWorldData>(object, offset);
    // A null World means the Atomic was never added or has already left, and there is nothing to
    // take it out of.
    if (data->world) {
        WorldRemoveAtomic(data->world, atomic);
    }
    atomic->framed.sync = data->savedSync;
    return object;
}

static void *ClumpWorldConstruct(void *object, int32_t offset, int32_t)
{
    *SliceOf<ClumpWorldData>(object, offset) = ClumpWorldData{nullptr};
    // A Clump has no callback wrapped here, so its slice holds just the World and its destructor
    // has nothing to restore.
    return object;
}

static void *ClumpWorldDestruct(void *object, int32_t offset, int32_t)
{
    Clump *clump = static_cast<Clump *>(object);
    ClumpWorldData *data = SliceOf<ClumpWorldData>(object, offset);
    if (data->world) {
        WorldRemoveClump(data->world, clump);
    }
    return object;
}

static void *LightWorldConstruct(void *object, int32_t offset, int32_t)
{
    Light *light = static_cast<Light *>(object);
    LightWorldData *data = SliceOf<LightWorldData>(object, offset);
    *data = LightWorldData{nullptr, light->framed.sync};
    // Replaced only after the slice has stored the old sync, which LightWorldSync calls first each
    // time.
    light->framed.sync = LightWorldSync;
    return object;
}

static void *LightWorldDestruct(void *object, int32_t offset, int32_t)
{
    Light *light = static_cast<Light *>(object);
    LightWorldData *data = SliceOf<LightWorldData>(object, offset);
    // The World is left before the sync callback is put back, in the same order as for Cameras and
    // Atomics.
    if (data->world) {
        WorldRemoveLight(data->world, light);
    }
    light->framed.sync = data->savedSync;
    return object;
}

// A copy of an object in a World is put in the same World (a Camera's starting without
// sectors).
template <typename Data, typename Object, World *(*Add)(World *, Object *)>
static void *ObjectWorldCopy(void *destination, const void *source, int32_t offset, int32_t)
{
    // Goes through the Add function instead of copying the slice: the source's memberLink belongs
    // to the source's place in a list, and the destination has saved its own callbacks. The
    // destination's slice must therefore be constructed before this runs.
    if (World *world = SliceOf<Data>(source, offset)->world) {
        Add(world, static_cast<Object *>(destination));
    }
    return destination;
}

int32_t WorldRegisterObjectExtensions()
{
    // One id serves all four types, as each type's extensions are registered separately.
    constexpr uint32_t id = WorldExtensionObjects;
    WorldOffsets.camera =
        RegisterExtension(&CameraRegistry, int32_t(sizeof(CameraWorldData)), id,
                          CameraWorldConstruct, CameraWorldDestruct,
                          ObjectWorldCopy<CameraWorldData, Camera, WorldAddCamera>);
    // Atomics get no copy callback, so this extension leaves a copied Atomic with the null World
    // its constructor wrote.
    WorldOffsets.atomic = AtomicRegisterExtension(int32_t(sizeof(AtomicWorldData)), id,
                                                  AtomicWorldConstruct, AtomicWorldDestruct,
                                                  nullptr);
    WorldOffsets.clump =
        ClumpRegisterExtension(int32_t(sizeof(ClumpWorldData)), id, ClumpWorldConstruct,
                               ClumpWorldDestruct,
                               ObjectWorldCopy<ClumpWorldData, Clump, WorldAddClump>);
    WorldOffsets.light =
        LightRegisterExtension(int32_t(sizeof(LightWorldData)), id, LightWorldConstruct,
                               LightWorldDestruct,
                               ObjectWorldCopy<LightWorldData, Light, WorldAddLight>);
    // Checked only at the end, so all four registrations are attempted even when an early one
    // fails. A negative offset marks a failure, while 0 would pass as valid.
    return WorldOffsets.camera >= 0 && WorldOffsets.atomic >= 0 && WorldOffsets.clump >= 0 &&
           WorldOffsets.light >= 0;
}
