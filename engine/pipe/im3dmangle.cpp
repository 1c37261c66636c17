// "ImmMangleTriangleIndices.csl" and "ImmMangleLineIndices.csl": any triangle (or line)
// primitive of an immediate-mode render, indexed or not, as the indexed list the software
// cull, clip and submit nodes take. Primitives naming a vertex outside the batch are left out,
// so no node downstream reads past the vertex arrays; a list already within them is passed on
// as it is, without a copy.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/pipe/im3dindices.h"
#include "engine/pipe/im3dnodes.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/stdclusters.h"

enum MangleCluster : uint32_t {
    MangleMeshState = 0,
    MangleIndices = 1,
};

static const ClusterRef MangleClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterIndices, 0, 0},
};
static const int32_t MangleRequirements[] = {ClusterRequired, ClusterOptional};
static const int32_t MangleValidity[] = {OutputValid, OutputValid};
static const NodeOutputSpec MangleOutputs[] = {
    {"ImmRenderSetupOut", MangleValidity, OutputUnchanged},
    {"ImmRenderSetupInvalidOut", MangleValidity, OutputUnchanged},
};

static int32_t MangleTriangleBody(NodeInstance *node, const ExecutionParams *params);
static int32_t MangleLineBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor MangleTriangleDescriptor =
    NodeDescriptorOf("ImmMangleTriangleIndices.csl", MangleTriangleBody, MangleClusters,
                     MangleRequirements, MangleOutputs);
static NodeDescriptor MangleLineDescriptor =
    NodeDescriptorOf("ImmMangleLineIndices.csl", MangleLineBody, MangleClusters,
                     MangleRequirements, MangleOutputs);

NodeDescriptor *ImmMangleTriangleIndicesGetDescriptor()
{
    return &MangleTriangleDescriptor;
}

NodeDescriptor *ImmMangleLineIndicesGetDescriptor()
{
    return &MangleLineDescriptor;
}

// The indices that `primitives` unindexed primitives of the type run over (0, 1, 2, ...).
static int64_t MangleUnindexedCount(int32_t type, int64_t primitives)
{
    if (primitives <= 0) {
        return 0;
    }
    switch (type) {
    case 1:
        return 2 * primitives;
    case 2:
        return primitives + 1;
    case 3:
        return 3 * primitives;
    default:   // strips and fans
        return primitives + 2;
    }
}

// The list into the Indices cluster, which the node locks for writing so that it is present in
// the packet even when the render was unindexed.
static int32_t MangleToList(Packet *packet, MeshState *mesh)
{
    const int32_t type = mesh->primitiveType;
    const uint32_t vertexCount = mesh->vertexCount > 0 ? uint32_t(mesh->vertexCount) : 0;
    Cluster *indices = ClusterLockRead(packet, MangleIndices);
    const bool indexed = ClusterHasData(indices) && indices->used > 0;
    const uint32_t *source = indexed ? ClusterElements<const uint32_t>(indices) : nullptr;
    const uint64_t count =
        indexed ? indices->used : uint64_t(MangleUnindexedCount(type, mesh->primitiveCount));
    const int32_t listType = Im3DListType(type);
    if (indexed && type == listType && Im3DIndicesWithin(source, count, vertexCount)) {
        return 1;   // already a list of the batch's vertices
    }
    const uint64_t room = Im3DListIndexCount(type, Im3DPrimitiveCount(type, int64_t(count)));
    if (room > UINT32_MAX) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, room * sizeof(uint32_t));
        return 0;
    }
    uint32_t *list = static_cast<uint32_t *>(
        PipelineHeapAlloc(PipelineGetHeap(), size_t(room ? room : 1) * sizeof(uint32_t)));
    if (!list) {
        return 0;
    }
    const uint64_t written = Im3DMakeList(type, source, count, vertexCount, list);
    // A present cluster takes the list as it is (locking the caller's indices for writing
    // would copy them first); an absent one is made present.
    Cluster *target = indices && indices->reference ? indices
                                                    : ClusterLockWrite(packet, MangleIndices);
    if (!target || !ClusterSetOwnedData(target, list, sizeof(uint32_t), uint32_t(written))) {
        PipelineHeapFree(PipelineGetHeap(), list);
        return 0;
    }
    mesh->primitiveType = listType;
    mesh->primitiveCount = int32_t(written / (listType == 1 ? 2 : 3));
    return 1;
}

static int32_t MangleBody(NodeInstance *node, const ExecutionParams *params, int32_t family)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    Cluster *meshCluster = ClusterLockWrite(packet, MangleMeshState);
    if (!meshCluster || !ClusterHasData(meshCluster)) {
        return 0;
    }
    MeshState *mesh = ClusterElements<MeshState>(meshCluster);
    const int32_t type = mesh->primitiveType;
    if (type == 6 || Im3DListType(type) != family) {
        // Not this node's kind of primitive: passed on as it is, and the render fails.
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        NodeDispatch(node, 0, params);
        return 0;
    }
    if (!MangleToList(packet, mesh)) {
        return 0;
    }
    return NodeDispatch(node, 0, params);
}

static int32_t MangleTriangleBody(NodeInstance *node, const ExecutionParams *params)
{
    return MangleBody(node, params, 3);
}

static int32_t MangleLineBody(NodeInstance *node, const ExecutionParams *params)
{
    return MangleBody(node, params, 1);
}
