// The immediate-mode nodes around the batch: "ImmInstance.csl" makes the packet of the caller's
// vertices, "ImmStash.csl" keeps what the transform pipeline made of it in the pipeline heap,
// and "ImmRenderSetup.csl" rebuilds a packet around that for every render. The stash is the
// module's (im3dstate.cpp); the render states come from the pipeline module.
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/im3dindices.h"
#include "engine/pipe/im3dnodes.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"

// ---------------------------------------------------------------------------------------------
// "ImmInstance.csl".

enum InstanceCluster : uint32_t {
    // These values index InstanceClusters and the two tables after it, so the order of all four
    // must agree.
    InstanceVertices = 0,
    InstanceMeshState = 1,
    InstanceRenderState = 2,
};

static const ClusterRef InstanceClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};
// Not wanted means nothing is asked of a node above: the body makes the three clusters itself, and
// unlocking adds no need for them on this node's behalf.
static const int32_t InstanceRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                               ClusterNotWanted};
static const int32_t InstanceValidity[] = {OutputValid, OutputValid, OutputValid};
static const NodeOutputSpec InstanceOutputs[] = {
    {"ImmInstanceOut", InstanceValidity, OutputUnchanged},
};

static int32_t InstanceBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor InstanceDescriptor =
    NodeDescriptorOf("ImmInstance.csl", InstanceBody, InstanceClusters, InstanceRequirements,
                     InstanceOutputs);

NodeDescriptor *ImmInstanceGetDescriptor()
{
    return &InstanceDescriptor;
}

// Fills the one MeshState record of the batch. The record is cleared first, so a field not set
// here is zero or its declared default; the primitive type and count are left for SetupBody, since
// they differ from render to render.
static void InstanceFillMesh(MeshState *mesh, Im3DBatch *batch, const Camera *camera)
{
    *mesh = MeshState{};
    mesh->flags = MeshPreLit | ((batch->flags & Im3DTextured) ? MeshTextured : 0);
    // Only the pointer is kept, so the record refers to the caller's batch rather than to a copy
    // of it.
    mesh->material = batch;
    if (batch->localToWorld) {
        mesh->objectToWorld = *batch->localToWorld;
        // Object space goes to world space first and then through the view matrix; the order of
        // the two factors matters.
        MatrixMultiply(&mesh->objectToCamera, batch->localToWorld, &camera->viewMatrix);
    } else {
        // No matrix: the vertices are world coordinates.
        MatrixSetIdentity(&mesh->objectToWorld);
        mesh->objectToCamera = camera->viewMatrix;
    }
    mesh->ambient = mesh->specular = mesh->diffuse = 1.0f;
    mesh->colour = RGBA{255, 255, 255, 255};
    mesh->vertexCount = int32_t(batch->vertexCount);
}

// Checks the batch, the pipeline globals and the camera before it creates a packet, so these
// failures leave no packet behind.
static int32_t InstanceBody(NodeInstance *node, const ExecutionParams *params)
{
    Im3DBatch *batch = static_cast<Im3DBatch *>(params->data);
    const PipelineGlobals *pipe = PipelineGetGlobals();
    const Camera *camera = CurrentGlobals->currentCamera;
    if (!batch || !batch->vertices || !pipe) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!camera) {
        ErrorSet(ErrorModuleCore, ErrorNoCamera);
        return 0;
    }
    Packet *packet = PacketCreate(node);
    Cluster *vertices = ClusterLockWrite(packet, InstanceVertices);
    Cluster *meshCluster = ClusterLockWrite(packet, InstanceMeshState);
    Cluster *stateCluster = ClusterLockWrite(packet, InstanceRenderState);
    // The mesh record gets room of its own in the packet, while the vertices are bound as external
    // data: they stay the caller's array, with no copy made here.
    if (!vertices || !meshCluster || !ClusterInitialize(meshCluster, 1, sizeof(MeshState)) ||
        !ClusterSetExternalData(vertices, batch->vertices, sizeof(Im3DVertex),
                                batch->vertexCount)) {
        return 0;
    }
    InstanceFillMesh(ClusterElements<MeshState>(meshCluster), batch, camera);
    // The element count is set by hand once the record has been filled.
    meshCluster->used = 1;
    // Unlike the vertices and the MeshState, a missing render state cluster is not an error: the
    // node goes on without it.
    if (stateCluster) {
        if (!ClusterInitialize(stateCluster, 1, sizeof(RenderState))) {
            return 0;
        }
        RenderState *state = ClusterElements<RenderState>(stateCluster);
        *state = pipe->defaultRenderState;
        // The record starts from the pipeline's defaults, and the flag is only ever added here. An
        // opaque batch keeps whatever the defaults say.
        if (!(batch->flags & Im3DOpaque)) {
            state->flags |= RenderFlagVertexAlpha;
        }
        stateCluster->used = 1;
    }
    return NodeDispatch(node, 0, params);
}

// ---------------------------------------------------------------------------------------------
// "ImmStash.csl".

enum StashCluster : uint32_t {
    // The values serve twice: as cluster indices of the node and as positions in the local array
    // of StashBody.
    StashObjectVertices = 0,
    StashCameraVertices = 1,
    StashScreenVertices = 2,
    StashMeshState = 3,
    StashRenderState = 4,
    StashClusterCount = 5,
};

static const ClusterRef StashClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0}, {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};
// Optional throughout, because a transform pipeline need not produce each kind of vertex. The body
// tests each cluster for data instead of relying on it.
static const int32_t StashRequirements[] = {ClusterOptional, ClusterOptional, ClusterOptional,
                                            ClusterOptional, ClusterOptional};

static int32_t StashBody(NodeInstance *node, const ExecutionParams *params);

// The end of the transform pipelines: no output.
static constexpr NodeDescriptor StashDescriptorMake()
{
    // Filled field by field, since the node has no output table to hand over. Zero initialisation
    // leaves the output count at 0 and the callbacks not named here null.
    NodeDescriptor descriptor = {};
    descriptor.name = "ImmStash.csl";
    descriptor.body = StashBody;
    descriptor.clusterCount = StashClusterCount;
    descriptor.clusters = StashClusters;
    descriptor.requirements = StashRequirements;
    return descriptor;
}

static NodeDescriptor StashDescriptor = StashDescriptorMake();

NodeDescriptor *ImmStashGetDescriptor()
{
    return &StashDescriptor;
}

// Takes the data pointers out of the packet, marks that data external so that it outlives the
// packet, and records it in the module's stash for SetupBody to use at each render.
static int32_t StashBody(NodeInstance *, const ExecutionParams *params)
{
    Im3DGlobals *globals = Im3DGetGlobals();
    const Im3DBatch *batch = static_cast<const Im3DBatch *>(params->data);
    if (!globals || !batch) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // The old stash is cleared before the packet is asked for. If no packet arrives, the object
    // vertices stay null and SetupBody draws nothing, rather than the previous batch again.
    Im3DStash *stash = &globals->stash;
    *stash = Im3DStash{};
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    // Starts as null pointers, so a cluster that is absent or empty ends up null in the stash.
    void *data[StashClusterCount] = {};
    for (uint32_t k = 0; k < StashClusterCount; ++k) {
        Cluster *cluster = ClusterLockRead(packet, k);
        if (ClusterHasData(cluster)) {
            data[k] = cluster->data;
            // Destroying the packet leaves external data alone: it stays in the heap until the
            // next reset, for the renders.
            cluster->flags |= ClusterExternal;
        }
    }
    stash->objectVertices = data[StashObjectVertices];
    stash->cameraVertices = data[StashCameraVertices];
    stash->screenVertices = data[StashScreenVertices];
    stash->meshState = static_cast<MeshState *>(data[StashMeshState]);
    stash->renderState = static_cast<RenderState *>(data[StashRenderState]);
    stash->vertexCount = stash->meshState ? stash->meshState->vertexCount : 0;
    // Kept beside the render state because that record is overwritten at each render, and the
    // batch's wish for opacity must survive it.
    stash->batchFlags = batch->flags;
    // Records which filling of the heap the pointers belong to: they hold only until the heap is
    // reset again.
    stash->heapResets = PipelineHeapGetResetCount(params->heap);
    if (!stash->meshState) {
        // Without its MeshState the batch cannot be drawn: nothing counts as stashed.
        stash->objectVertices = nullptr;
    }
    // Must follow the loop above, since destroying the packet earlier would take the stashed data
    // with it.
    PacketDestroy(packet);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// "ImmRenderSetup.csl".

enum SetupCluster : uint32_t {
    SetupObjectVertices = 0,
    SetupCameraVertices = 1,
    SetupScreenVertices = 2,
    SetupMeshState = 3,
    SetupRenderState = 4,
    SetupIndices = 5,
};

static const ClusterRef SetupClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0}, {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},        {&ClusterIndices, 0, 0},
};
// The node produces all six clusters from the stash and asks nothing of a node above it.
static const int32_t SetupRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                            ClusterNotWanted, ClusterNotWanted,
                                            ClusterNotWanted, ClusterNotWanted};
static const int32_t SetupIndexedValidity[] = {OutputValid, OutputValid, OutputValid,
                                               OutputValid, OutputValid, OutputValid};
// Differs from the indexed table in its last entry alone. Down this output the Indices are
// invalid, so unlocking fails if a node there requires them, while a node that lists them as
// optional merely loses this supplier.
static const int32_t SetupUnindexedValidity[] = {OutputValid, OutputValid, OutputValid,
                                                 OutputValid, OutputValid, OutputInvalid};
static const NodeOutputSpec SetupOutputs[] = {
    {"ImmRenderSetupOut", SetupIndexedValidity, OutputInvalid},
    {"ImmRenderSetupOutUnindexed", SetupUnindexedValidity, OutputInvalid},
};

static int32_t SetupBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor SetupDescriptor = NodeDescriptorOf(
    "ImmRenderSetup.csl", SetupBody, SetupClusters, SetupRequirements, SetupOutputs);

NodeDescriptor *ImmRenderSetupGetDescriptor()
{
    return &SetupDescriptor;
}

// Binds stashed data where the pipeline has a slot for it (nobody downstream reads it
// otherwise). 0 only when a slot exists and binding failed.
static int32_t SetupBind(Packet *packet, uint32_t index, void *data, uint32_t stride,
                         uint32_t count)
{
    // A null result means that the pipeline gave this cluster no slot, which counts as success.
    if (!ClusterLockRead(packet, index)) {
        return 1;
    }
    // Bound as external data, so the stash keeps its arrays and can bind them again in the next
    // render's packet.
    return ClusterSetExternalData(ClusterLockWrite(packet, index), data, stride, count) != nullptr;
}

// The render states current now, with vertex alpha only when they and the batch both ask for
// it: decided from the batch's flags at every render, since the record is overwritten.
static int32_t SetupBindRenderState(Packet *packet, const Im3DStash *stash)
{
    Cluster *cluster = ClusterLockRead(packet, SetupRenderState);
    if (!cluster) {
        return 1;
    }
    // With a stashed record the packet refers to that record and the driver's states are read
    // straight into it. Without one the packet gets a record of its own, made in the cluster.
    RenderState *record = stash->renderState;
    if (record) {
        if (!ClusterSetExternalData(ClusterLockWrite(packet, SetupRenderState), record,
                                    sizeof(RenderState), 1)) {
            return 0;
        }
    } else {
        cluster = ClusterLockWrite(packet, SetupRenderState);
        if (!ClusterInitialize(cluster, 1, sizeof(RenderState))) {
            return 0;
        }
        record = ClusterElements<RenderState>(cluster);
        cluster->used = 1;
    }
    if (!RenderStateReadFromDriver(record)) {
        return 0;
    }
    // The flag is only cleared here. With a batch that is not opaque, the state just read from the
    // driver decides.
    if (stash->batchFlags & Im3DOpaque) {
        record->flags &= ~RenderFlagVertexAlpha;
    }
    return 1;
}

// Builds a fresh packet around the stash for one render. The type, the indices and their count
// come from the stash as well, and the presence of indices chooses the output.
static int32_t SetupBody(NodeInstance *node, const ExecutionParams *params)
{
    Im3DStash *stash = static_cast<Im3DStash *>(params->data);
    if (!stash) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // Returns success, so an empty stash makes the render do nothing instead of failing.
    if (!stash->objectVertices || !stash->meshState) {
        return 1;   // the transform left nothing to draw (all outside one clip plane)
    }
    // The index count also gives the number of vertices run over when there are no indices. An
    // unknown type comes back as -1, but a negative count comes back as 0 for a known type, which
    // is why the count has its own test below.
    const int64_t primitives = Im3DPrimitiveCount(stash->primitiveType, stash->indexCount);
    if (primitives < 0 || stash->vertexCount < 0 || stash->indexCount < 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    Packet *packet = PacketCreate(node);
    if (!packet) {
        return 0;
    }
    // Software nodes downstream read camera and screen vertices: a batch transformed by the
    // platform pipeline has none, and the nodes must not be handed null data.
    if ((ClusterLockRead(packet, SetupCameraVertices) && !stash->cameraVertices) ||
        (ClusterLockRead(packet, SetupScreenVertices) && !stash->screenVertices)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const uint32_t count = uint32_t(stash->vertexCount);
    // The stashed record itself is written. Type and count belong to this render and not to the
    // batch, so they are set again each time.
    MeshState *mesh = stash->meshState;
    mesh->primitiveType = stash->primitiveType;
    mesh->primitiveCount = int32_t(primitives);   // at most the index count
    // The chain stops at the first binding that fails. Camera and screen vertices are skipped when
    // the stash has none; the test above has already refused the case where the pipeline has a
    // slot for them.
    if (!SetupBind(packet, SetupObjectVertices, stash->objectVertices, sizeof(Im3DVertex),
                   count) ||
        (stash->cameraVertices &&
         !SetupBind(packet, SetupCameraVertices, stash->cameraVertices, sizeof(CamVertex),
                    count)) ||
        (stash->screenVertices &&
         !SetupBind(packet, SetupScreenVertices, stash->screenVertices, sizeof(Im2DVertex),
                    count)) ||
        !SetupBind(packet, SetupMeshState, mesh, sizeof(MeshState), 1) ||
        !SetupBindRenderState(packet, stash)) {
        return 0;
    }
    // Output 1 leads to the nodes that work without Indices; output 0 is taken only after the
    // indices have been bound.
    if (!stash->indices) {
        return NodeDispatch(node, 1, params);
    }
    // The const is cast away because binding takes a plain pointer; this node does not write
    // through it.
    if (!SetupBind(packet, SetupIndices, const_cast<uint32_t *>(stash->indices),
                   sizeof(uint32_t), uint32_t(stash->indexCount))) {
        return 0;
    }
    return NodeDispatch(node, 0, params);
}
