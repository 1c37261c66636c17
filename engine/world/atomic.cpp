// Atomics: the registry, the pools and globals of the atomics and clumps module (whose open and
// close are in atomicmodule.cpp), creation, the Frame and Geometry attachments, the morph
// state's object sphere, the world sphere, the default render, leaving a Clump and destruction.
// The Clump operations are in clump.cpp. Depends on the core, geometries and the pipeline.
#include "engine/world/atomic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/arena.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/registry.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/geometry.h"
#include "engine/world/world_local.h"

ExtensionRegistry AtomicRegistry = ExtensionRegistryOf(int32_t(sizeof(Atomic)));

int32_t AtomicRegisterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy)
{
    return RegisterExtension(&AtomicRegistry, size, extensionId, constructor, destructor, copy);
}

int32_t AtomicRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                      ExtensionStreamWrite write, ExtensionStreamSize size)
{
    return SetExtensionStreaming(&AtomicRegistry, extensionId, read, write, size);
}

// ---------------------------------------------------------------------------------------------
// The module's pools and globals (its open and close are in atomicmodule.cpp).

PooledModule AtomicPool = {&AtomicRegistry, 0, alignof(Atomic), 20, 0, 0};
PooledModule ClumpPool = {&ClumpRegistry, 0, alignof(Clump), 10, 0, 0};

AtomicGlobals *AtomicModuleGlobals()
{
    if (AtomicPool.instances == 0) {
        return nullptr;
    }
    return EngineModuleGlobals<AtomicGlobals>(AtomicPool.globalsOffset);
}

// ---------------------------------------------------------------------------------------------
// Spheres.

// The object sphere of the morph state: between the start and end keys' spheres, or the start
// key's, or key 0's when either index is outside the Geometry's keys.
static void AtomicInterpolateSphere(Atomic *atomic)
{
    Geometry *geometry = atomic->geometry;
    if (!geometry) {
        return;
    }
    MorphInterpolator &morph = atomic->interpolator;
    const int32_t keys = geometry->morphKeyCount;
    const bool inRange = morph.startKey >= 0 && morph.startKey < keys && morph.endKey >= 0 &&
                         morph.endKey < keys;
    if (inRange && morph.startKey != morph.endKey) {
        const BoundingSphere &start = geometry->morphKeys[morph.startKey].boundingSphere;
        const BoundingSphere &end = geometry->morphKeys[morph.endKey].boundingSphere;
        const float f = morph.position * morph.reciprocalTime;
        atomic->boundingSphere.radius = start.radius + f * (end.radius - start.radius);
        atomic->boundingSphere.centre =
            VecAdd(start.centre, VecScale(VecSub(end.centre, start.centre), f));
    } else {
        atomic->boundingSphere = geometry->morphKeys[inRange ? morph.startKey : 0].boundingSphere;
    }
    morph.flags &= ~uint32_t(MorphReinterpolateSphere);
    atomic->framed.object.privateFlags |= AtomicWorldSphereStale;
}

static FramedObject *AtomicSync(FramedObject *object)
{
    Atomic *atomic = reinterpret_cast<Atomic *>(object);
    if (atomic->interpolator.flags & MorphReinterpolateSphere) {
        AtomicInterpolateSphere(atomic);
    }
    atomic->framed.object.privateFlags |= AtomicWorldSphereStale;
    return object;
}

BoundingSphere *AtomicGetWorldBoundingSphere(Atomic *atomic)
{
    if (atomic->interpolator.flags & MorphReinterpolateSphere) {
        AtomicInterpolateSphere(atomic);
    }
    Frame *frame = AtomicGetFrame(atomic);
    if (!frame) {
        atomic->worldBoundingSphere = atomic->boundingSphere;
        atomic->framed.object.privateFlags &= uint8_t(~AtomicWorldSphereStale);
        return &atomic->worldBoundingSphere;
    }
    if (FrameIsDirty(frame) || (atomic->framed.object.privateFlags & AtomicWorldSphereStale)) {
        const Matrix *ltm = FrameGetLTM(frame);
        TransformPoints(&atomic->worldBoundingSphere.centre, &atomic->boundingSphere.centre, 1,
                        ltm);
        const float scale = std::max({VecDot(ltm->right, ltm->right), VecDot(ltm->up, ltm->up),
                                      VecDot(ltm->at, ltm->at)});
        // A true root, so that the sphere keeps holding the whole Geometry.
        atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius * std::sqrt(scale);
        atomic->framed.object.privateFlags &= uint8_t(~AtomicWorldSphereStale);
    }
    return &atomic->worldBoundingSphere;
}

// ---------------------------------------------------------------------------------------------
// The record.

Atomic *AtomicDefaultRender(Atomic *atomic)
{
    Pipeline *pipeline = atomic->pipeline;
    if (!pipeline) {
        const PipelineGlobals *pipelines = PipelineGetGlobals();
        pipeline = pipelines ? pipelines->defaultPipelines[DefaultPipelineAtomic] : nullptr;
    }
    // A missing pipeline is refused by the execution like any other it cannot run.
    return PipelineExecute(pipeline, atomic, 1) ? atomic : nullptr;
}

Atomic *AtomicCreate()
{
    AtomicGlobals *atomics = AtomicModuleGlobals();
    Atomic *atomic = static_cast<Atomic *>(PooledModuleAllocate(&AtomicPool));
    if (!atomic) {
        return nullptr;
    }
    atomic->framed.object = ObjectHeader{ObjectTypeAtomic, 0,
                                         AtomicCollisionTest | AtomicFlagRender,
                                         AtomicWorldSphereStale, nullptr};
    atomic->framed.sync = AtomicSync;
    atomic->render = AtomicDefaultRender;
    atomic->interpolator =
        MorphInterpolator{MorphReinstanceVertices | MorphReinterpolateSphere, 0, 0, 1.0f, 1.0f,
                          0.0f};
    ListInit(&atomic->sectorTies);
    // A failed constructor has undone the others: the Atomic never was.
    if (!ConstructExtensions(&AtomicRegistry, atomic)) {
        PooledModuleFree(&AtomicPool, atomic);
        return nullptr;
    }
    ListInsertAfter(&atomics->liveAtomics, &atomic->liveLink);
    return atomic;
}

Atomic *AtomicSetFrame(Atomic *atomic, Frame *frame)
{
    FramedObjectSetFrame(&atomic->framed, frame);
    atomic->framed.object.privateFlags |= AtomicWorldSphereStale;
    return atomic;
}

Atomic *AtomicSetGeometry(Atomic *atomic, Geometry *geometry, uint32_t flags)
{
    if (geometry == atomic->geometry) {
        return atomic;
    }
    if (geometry) {
        GeometryAddRef(geometry);
    }
    if (atomic->geometry) {
        GeometryDestroy(atomic->geometry);
    }
    atomic->geometry = geometry;
    if (!(flags & AtomicSetGeometryKeepSphere)) {
        if (geometry) {
            atomic->boundingSphere = geometry->morphKeys[0].boundingSphere;
        }
        if (Frame *frame = AtomicGetFrame(atomic)) {
            FrameMarkDirty(frame);
        }
    }
    return atomic;
}

void AtomicLeaveClump(Atomic *atomic)
{
    if (atomic->clump) {
        ListRemove(&atomic->clumpLink);
        atomic->clump = nullptr;
    }
}

void AtomicRelease(Atomic *atomic)
{
    DestructExtensions(&AtomicRegistry, atomic);
    if (atomic->instanceCache) {
        ResourceFree(atomic->instanceCache);
    }
    Frame *frame = AtomicGetFrame(atomic);
    if (atomic->geometry) {
        GeometryDestroy(atomic->geometry);
        atomic->geometry = nullptr;
        if (frame) {
            FrameMarkDirty(frame);
        }
    }
    if (frame) {
        FramedObjectRemoveFrame(&atomic->framed);
    }
    ListRemove(&atomic->liveLink);
    PooledModuleFree(&AtomicPool, atomic);
}

int32_t AtomicDestroy(Atomic *atomic)
{
    // Out of its Clump first, so that the Clump's list never holds a freed record.
    AtomicLeaveClump(atomic);
    AtomicRelease(atomic);
    return 1;
}
