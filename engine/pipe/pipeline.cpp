// Pipelines at run time: create and destroy, execution and dispatch, the packet's life cycle and
// the cluster operations node bodies use. Building and unlocking are pipebuild.cpp's.
#include "engine/pipe/pipeline.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/pipe/pipe_local.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipemodule.h"

// The execution under way. Process-wide: node bodies reach the current pipeline's packet
// through it, and a nested execution saves and restores it.
struct ExecutionState {
    // Null outside an execution, which is how PipelineExecute recognises a top-level run.
    Pipeline *current;
    // Set to 1 when PipelineExecute starts and cleared by the first body that fails. A pipeline
    // entered through PipelineRunHanded shares the flag with its caller.
    int32_t succeeding;
};

static ExecutionState Execution;

Pipeline *PipelineGetCurrent()
{
    return Execution.current;
}

// Only the current pipeline is swapped. The success flag stays, so a failure after the swap still
// counts against the same execution.
Pipeline *PipelineSetCurrent(Pipeline *pipeline)
{
    Pipeline *previous = Execution.current;
    Execution.current = pipeline;
    return previous;
}

PipelineHeap *PipelineGetHeap()
{
    PipelineGlobals *globals = PipelineGetGlobals();
    return globals ? globals->heap : nullptr;
}

int32_t PipelineExecutionSucceeding()
{
    return Execution.succeeding;
}

// ---------------------------------------------------------------------------------------------
// Create, destroy, execute.

Pipeline *PipelineCreate()
{
    Pipeline *pipeline = static_cast<Pipeline *>(EngineAllocZeroed(1, sizeof(Pipeline)));
    if (!pipeline) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(Pipeline));
        return nullptr;
    }
    return pipeline;
}

void NodeDescriptorFreeOwned(NodeDescriptor *descriptor)
{
    if (descriptor && descriptor->owned) {
        EngineFree(descriptor);
    }
}

void NodeFreeParts(NodeInstance *node)
{
    if (node->build) {
        EngineFree(node->build->extraBlock);
        EngineFree(node->build);
        node->build = nullptr;
    }
    EngineFree(node->outputLinks);
    node->outputLinks = nullptr;
}

// The instance goes before the count drops, so its term function still sees an initialised
// descriptor. With two nodes on one descriptor the count runs 2, 1, 0 and descriptorTerm runs
// once, on the second call. The count must be at least 1 on entry.
void NodeReleaseDescriptorUse(NodeInstance *node)
{
    NodeDescriptor *descriptor = node->descriptor;
    if (descriptor->instanceTerm) {
        descriptor->instanceTerm(node);
    }
    if (--descriptor->useCount == 0 && descriptor->descriptorTerm) {
        descriptor->descriptorTerm(descriptor);
    }
}

int32_t PipelineDestroy(Pipeline *pipeline)
{
    if (!pipeline) {
        return 1;
    }
    for (uint32_t i = 0; i < pipeline->nodeCount; ++i) {
        NodeInstance *node = &pipeline->nodes[i];
        if (node->descriptor) {
            // Only an unlocked pipeline with a layout has uses to give back: a fresh one has no
            // layout yet, and locking has already termed the nodes of a locked one.
            if (!pipeline->locked && pipeline->layoutBlock) {
                NodeReleaseDescriptorUse(node);
            }
            if (node->descriptor->useCount == 0) {
                NodeDescriptorFreeOwned(node->descriptor);
            }
        }
        NodeFreeParts(node);
    }
    // The layout block holds the private data and node tables, so it has to outlive the term calls
    // in the loop above.
    EngineFree(pipeline->layoutBlock);
    EngineFree(pipeline->nodeBlock);
    EngineFree(pipeline);
    return 1;
}

Pipeline *PipelineExecute(Pipeline *pipeline, void *data, int32_t resetHeap)
{
    // A pipeline has a single packet, so entering one that is already executing would overwrite
    // the clusters of the run in progress.
    if (!pipeline || pipeline->locked || pipeline->executing || !pipeline->packet ||
        pipeline->nodeCount == 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // Saved whole, success flag included: a failing nested execution shows only as its null
    // result, and the outer one goes on as successful unless the calling body itself fails.
    const ExecutionState outer = Execution;
    ExecutionParams params = {data, PipelineGetHeap()};
    // An execution started from a node body must not pull the outer one's data from under it.
    if (resetHeap && !outer.current && params.heap) {
        PipelineHeapReset(params.heap);
    }
    Execution = ExecutionState{pipeline, 1};
    pipeline->executing = 1;
    // Until the entry body calls PacketCreate the packet counts as not alive, and PacketReceive
    // returns null.
    pipeline->packetState = PacketNone;

    NodeInstance *entry = &pipeline->nodes[pipeline->entryNode];
    if (!entry->descriptor->body(entry, &params)) {
        Execution.succeeding = 0;
    }
    // NodeDispatch normally leaves the packet destroyed. This catches an entry body that claimed
    // the packet and returned without dispatching.
    if (pipeline->packetState == PacketHeld || pipeline->packetState == PacketInTransit) {
        PacketDestroy(pipeline->packet);
    }
    const int32_t succeeded = Execution.succeeding;
    pipeline->executing = 0;
    Execution = outer;
    return succeeded ? pipeline : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The packet.

static void PacketTakeTables(Packet *packet, const NodeInstance *node)
{
    // Clusters keep their slots while the packet travels; only the view of them changes. One
    // node's descriptor cluster 0 may map to slot 2 and the next node's to slot 0.
    packet->slotMap = node->slotMap;
    packet->liveMasks = node->liveMasks;
    packet->slotRefs = node->slotRefs;
}

static int32_t PacketAlive(const Pipeline *pipeline)
{
    return pipeline->packetState == PacketHeld || pipeline->packetState == PacketInTransit;
}

Packet *PacketCreate(NodeInstance *node)
{
    Pipeline *pipeline = Execution.current;
    if (!pipeline || !node) {
        return nullptr;
    }
    // The clusters are not cleared here; the code relies on PacketDestroy having emptied them at
    // the end of the previous run.
    PacketTakeTables(pipeline->packet, node);
    pipeline->packetState = PacketHeld;
    return pipeline->packet;
}

Packet *PacketReceive()
{
    Pipeline *pipeline = Execution.current;
    if (!pipeline || pipeline->packetState != PacketInTransit) {
        return nullptr;
    }
    // Receiving consumes the transit state, so a second call for the same hand-over returns null.
    pipeline->packetState = PacketHeld;
    return pipeline->packet;
}

// Gives the cluster's heap data back, unless it is `keep`; external data is never the heap's.
static void ClusterFreeOwnedData(Cluster *cluster, const void *keep)
{
    // Both flags are tested at once: data must be held and must not be external. `keep` covers a
    // caller that sets the block the cluster already has, which must survive.
    if ((cluster->flags & (ClusterHoldsData | ClusterExternal)) == ClusterHoldsData &&
        cluster->data && cluster->data != keep) {
        PipelineHeapFree(PipelineGetHeap(), cluster->data);
    }
}

// The reference is cleared too, so the cluster is no longer present, unlike after ClusterDropData.
void ClusterRelease(Cluster *cluster)
{
    ClusterFreeOwnedData(cluster, nullptr);
    *cluster = Cluster{};
}

void PacketDestroy(Packet *packet)
{
    if (!packet) {
        return;
    }
    packet->pipeline->packetState = PacketDestroyed;
    for (uint32_t s = 0; s < packet->slotCount; ++s) {
        Cluster *cluster = &packet->clusters[s];
        if (cluster->reference || cluster->flags) {
            ClusterRelease(cluster);
        }
    }
    packet->flags = 0;
}

NodeInstance *PipelinePrepareOutput(Pipeline *pipeline, NodeInstance *node, uint32_t output)
{
    if (!pipeline || !node || output >= node->outputCount) {
        return nullptr;
    }
    const int32_t link = node->outputLinks[output];
    if (link < 0) {
        return nullptr;
    }
    NodeInstance *destination = &pipeline->nodes[link];
    // The destination is returned even without a live packet; its body then gets null from
    // PacketReceive.
    if (!PacketAlive(pipeline)) {
        return destination;
    }
    Packet *packet = pipeline->packet;
    // The output is below outputCount, which is at most 32, so the shift stays in range.
    const uint32_t bit = 1u << output;
    // Word 0 has the bit when every cluster here survives this output: no walk at all.
    if (!(node->liveMasks[0] & bit)) {
        // Slot masks start at word 1. For output 1 the bit is 2: with slot masks 3 and 1, word 0
        // is 1 and lacks the bit, so the walk runs, keeps slot 0 (3 & 2) and releases slot 1 (1 &
        // 2 is 0).
        for (uint32_t s = packet->slotCount; s-- > 0;) {
            Cluster *cluster = &packet->clusters[s];
            if (cluster->reference && !(node->liveMasks[s + 1] & bit)) {
                ClusterRelease(cluster);
            }
        }
    }
    // The tables change only after the walk, because the output bits belong to the sending node.
    PacketTakeTables(packet, destination);
    pipeline->packetState = PacketInTransit;
    return destination;
}

// Everything downstream has run by the time this returns. Failures travel through
// Execution.succeeding rather than the result, so a body may return this 1 although a later node
// failed.
int32_t NodeDispatch(NodeInstance *node, uint32_t output, const ExecutionParams *params)
{
    Pipeline *pipeline = Execution.current;
    if (!pipeline) {
        return 0;
    }
    // After a failure no further body is started, but the packet is still released below.
    if (Execution.succeeding) {
        NodeInstance *destination = PipelinePrepareOutput(pipeline, node, output);
        if (destination && !destination->descriptor->body(destination, params)) {
            Execution.succeeding = 0;
        }
    }
    // Still alive here means an earlier failure, an unconnected output, or a connected body that
    // did not dispatch. Otherwise the innermost dispatch has destroyed the packet, and the outer
    // ones find nothing to do while the calls unwind.
    if (PacketAlive(pipeline)) {
        pipeline->packetState = PacketHeld;
        PacketDestroy(pipeline->packet);
    }
    return 1;
}

int32_t PacketHandToPipeline(Pipeline *current, Pipeline *target)
{
    if (!current || !target || !target->packet || !PacketAlive(current)) {
        return 0;
    }
    Packet *from = current->packet;
    Packet *to = target->packet;
    const NodeInstance *entry = &target->nodes[target->entryNode];
    // Clusters are matched by definition address, since the two pipelines number their slots
    // independently: an input for target slot 0 may be found in source slot 3. An input without a
    // match leaves its target slot as it is.
    for (uint32_t i = 0; i < target->inputCount; ++i) {
        const PipelineInput &input = target->inputs[i];
        for (uint32_t s = 0; s < from->slotCount; ++s) {
            Cluster *cluster = &from->clusters[s];
            if (cluster->reference && cluster->reference->definition == input.definition) {
                to->clusters[input.slot] = *cluster;
                // Slot references belong to one pipeline, so the moved cluster must point to the
                // target's own record.
                to->clusters[input.slot].reference = entry->slotRefs[input.slot];
                *cluster = Cluster{};   // the target owns the data now
                break;
            }
        }
    }
    // Moved clusters were zeroed in the source, so this releases only what the target did not
    // take.
    PacketDestroy(from);
    PacketTakeTables(to, entry);
    target->packetState = PacketInTransit;
    return 1;
}

int32_t PipelineRunHanded(Pipeline *target, const ExecutionParams *params)
{
    Pipeline *current = Execution.current;
    const bool runnable = target && !target->locked && !target->executing && target->packet &&
                          target->nodeCount > 0 && target->nodes[target->entryNode].descriptor;
    // Runnability is checked first because handing over already empties the current packet.
    if (!runnable || !PacketHandToPipeline(current, target)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        if (current && PacketAlive(current)) {
            PacketDestroy(current->packet);
        }
        return 0;
    }
    // The success flag is deliberately left alone: a failure deeper in the target is visible to
    // the caller through PipelineExecutionSucceeding even when the entry body returns 1.
    Execution.current = target;
    target->executing = 1;
    NodeInstance *entry = &target->nodes[target->entryNode];
    const int32_t succeeded = entry->descriptor->body(entry, params);
    if (PacketAlive(target)) {
        PacketDestroy(target->packet);
    }
    target->executing = 0;
    Execution.current = current;
    return succeeded;
}

// ---------------------------------------------------------------------------------------------
// Clusters.

static Cluster *ClusterInSlot(Packet *packet, uint32_t index)
{
    // `index` counts the holding node's descriptor clusters and is not checked, so callers must
    // stay below its clusterCount.
    if (!packet || !packet->slotMap) {
        return nullptr;
    }
    const int32_t slot = packet->slotMap[index];
    return slot < 0 ? nullptr : &packet->clusters[slot];
}

Cluster *ClusterLockRead(Packet *packet, uint32_t index)
{
    Cluster *cluster = ClusterInSlot(packet, index);
    if (cluster) {
        // The cursor is rewound, so an advance made by an earlier node does not carry over.
        cluster->current = cluster->data;
    }
    return cluster;
}

// Empties the cluster of data (its presence and stride kept), so that nobody reads what
// failed.
static void ClusterDropData(Cluster *cluster)
{
    cluster->flags &= uint16_t(~(ClusterHoldsData | ClusterExternal | ClusterExternalWritable));
    cluster->data = cluster->current = nullptr;
    cluster->allocated = cluster->used = 0;
}

// The cluster now holds `data`, plus the flags of `kind` (0 for heap data, ClusterExternal for
// the caller's); external flags it had before no longer apply.
static void ClusterHoldData(Cluster *cluster, void *data, uint16_t kind)
{
    // Nothing is freed here; callers have to give back the old heap block first. Since the
    // writable flag is cleared as well, it has to be set after ClusterSetExternalData, not before.
    cluster->flags = uint16_t((cluster->flags & ~(ClusterExternal | ClusterExternalWritable)) |
                              ClusterHoldsData | kind);
    cluster->data = cluster->current = data;
}

// Heap data of `bytes` for the cluster, or null with the cluster emptied of data.
static void *ClusterTakeHeapBlock(Cluster *cluster, size_t bytes)
{
    // An empty request still takes one byte, so a cluster of zero elements gets a real block and
    // null can only mean failure.
    void *block = PipelineHeapAlloc(PipelineGetHeap(), std::max<size_t>(bytes, 1));
    if (!block) {
        ClusterDropData(cluster);
    }
    return block;
}

// External data moves into the heap (its first `keep` elements copied, room for `count`).
static Cluster *ClusterCopyExternal(Cluster *cluster, uint32_t count, uint32_t keep)
{
    const void *source = cluster->data;
    // Widened before multiplying: 70000 elements of 65535 bytes make 4587450000, which would wrap
    // in 32 bits to a far too small block. As it is, the heap refuses the size.
    void *block = ClusterTakeHeapBlock(cluster, size_t(count) * cluster->stride);
    if (!block) {
        return nullptr;
    }
    if (source && keep) {
        std::memcpy(block, source, size_t(keep) * cluster->stride);
    }
    ClusterHoldData(cluster, block, 0);
    return cluster;
}

Cluster *ClusterLockWrite(Packet *packet, uint32_t index)
{
    Cluster *cluster = ClusterInSlot(packet, index);
    if (!cluster) {
        return nullptr;
    }
    // The first write makes an absent cluster present, with the attributes of the pipeline's slot
    // record.
    if (!cluster->reference) {
        const int32_t slot = packet->slotMap[index];
        cluster->reference = packet->slotRefs[slot];
        cluster->attributes = cluster->reference ? cluster->reference->attributes : 0;
    }
    cluster->flags |= ClusterLockedWrite;
    // True only for external data without write permission: flags 0x3 copy, 0x7 are written in
    // place. The copy clears ClusterExternal, so the next lock does not copy again.
    if ((cluster->flags & (ClusterExternal | ClusterExternalWritable)) == ClusterExternal) {
        if (!ClusterCopyExternal(cluster, cluster->allocated, cluster->used)) {
            return nullptr;
        }
    }
    cluster->current = cluster->data;
    return cluster;
}

static Cluster *ClusterSetData(Cluster *cluster, void *data, uint32_t stride, uint32_t count,
                               uint16_t kind)
{
    if (!cluster || stride > UINT16_MAX) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // The setters leave the reference alone: a cluster becomes present through ClusterLockWrite,
    // not by being given data.
    ClusterFreeOwnedData(cluster, data);
    ClusterHoldData(cluster, data, kind);
    // Data handed in counts as fully used, whereas ClusterInitialize starts with none used.
    cluster->allocated = cluster->used = count;
    cluster->stride = uint16_t(stride);
    return cluster;
}

Cluster *ClusterSetExternalData(Cluster *cluster, void *data, uint32_t stride, uint32_t count)
{
    return ClusterSetData(cluster, data, stride, count, ClusterExternal);
}

// The data must be the start of a block from PipelineGetHeap's heap, because releasing the cluster
// passes it to PipelineHeapFree.
Cluster *ClusterSetOwnedData(Cluster *cluster, void *data, uint32_t stride, uint32_t count)
{
    return ClusterSetData(cluster, data, stride, count, 0);
}

Cluster *ClusterInitialize(Cluster *cluster, uint32_t count, uint32_t stride)
{
    if (!cluster || stride > UINT16_MAX) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // Freed before allocating, so the new block can reuse the space; the old contents are lost
    // even when the allocation fails.
    ClusterFreeOwnedData(cluster, nullptr);
    cluster->data = nullptr;
    cluster->stride = uint16_t(stride);
    void *block = ClusterTakeHeapBlock(cluster, size_t(count) * stride);
    if (!block) {
        return nullptr;
    }
    ClusterHoldData(cluster, block, 0);
    cluster->allocated = count;
    cluster->used = 0;
    return cluster;
}

Cluster *ClusterResize(Cluster *cluster, uint32_t count)
{
    if (!cluster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // With 10 elements used, resizing to 4 keeps 4, and resizing to 20 keeps 10 with room for 20.
    const uint32_t keep = std::min(cluster->used, count);
    if (cluster->flags & ClusterExternal) {
        // The heap cannot reallocate memory it does not own: copy it in first.
        if (!ClusterCopyExternal(cluster, count, keep)) {
            return nullptr;
        }
    } else {
        // Without held data this is null, which makes the realloc a plain allocation. The stride
        // must already be set, as it determines the size.
        void *owned = (cluster->flags & ClusterHoldsData) ? cluster->data : nullptr;
        void *block = PipelineHeapRealloc(PipelineGetHeap(), owned,
                                          std::max<size_t>(size_t(count) * cluster->stride, 1));
        if (!block) {
            // A failed realloc leaves the old block allocated, so it is freed before the cluster
            // forgets it.
            ClusterFreeOwnedData(cluster, nullptr);
            ClusterDropData(cluster);
            return nullptr;
        }
        cluster->flags |= ClusterHoldsData;
        cluster->data = block;
    }
    cluster->used = keep;
    cluster->allocated = count;
    // The block may have moved, so the cursor restarts, and element pointers taken before the
    // resize must be fetched again.
    cluster->current = cluster->data;
    return cluster;
}
