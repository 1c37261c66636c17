// Building pipelines: lock, add nodes, find, connect, add a cluster to one node, and unlock,
// which orders the nodes, works out backwards which clusters must reach every node, forwards
// which outputs carry them, joins the occurrences that are the same data into live ranges,
// gives each range a packet slot and lays out the packet and every node's tables in one block.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/strings.h"
#include "engine/pipe/pipe_local.h"
#include "engine/pipe/pipeline.h"

// ---------------------------------------------------------------------------------------------
// Working records of unlocking: they live only during the call.

struct LiveRange;

// One occurrence of a cluster at one node. The records lie in their set's array, which can move
// when it grows and is reordered by removals, so lasting pointers to them are taken only in
// BuildLiveRanges, when the sets no longer change.
struct ClusterNeed {
    const ClusterDefinition *definition;
    int32_t requirement;      // ClusterRequirement
    // Starts at the node's input count for needs found on the backward pass; WithdrawSupplier
    // removes the need when it falls to 0.
    int32_t supplierCount;    // inputs that may still supply it
    // Links the needs of one live range; a need is in one such chain.
    ClusterNeed *nextInRange;
    LiveRange *range;
    ClusterSet *owner;
    uint32_t outputMask;      // bit o: live on output o
    int32_t slot;             // -1 until assigned
    // Inherited along with the need, so a need passed up from below still names the node that
    // first asked.
    int32_t requester;        // the node whose descriptor asked for it
};

// What one node must find or make in the packet, with one entry per definition. It is created by
// ResolveBackward and freed by UnlockWorkRelease.
struct ClusterSet {
    ClusterNeed *needs;
    uint32_t capacity;        // grows by 16
    uint32_t count;
    // One 32-bit word, so a node can have at most 32 slots in use.
    uint32_t usedSlots;       // bit s: slot s taken at this node
    int32_t node;
};

// A group of needs that share one packet slot because they are the same data. When two ranges
// merge, each keeps its own chain of needs: the root reaches the absorbed ranges through
// nextMerged, and they reach the root through parent.
struct LiveRange {
    ClusterNeed *first;
    LiveRange *nextMerged;
    // Followed from a root, this visits each range merged into it.
    LiveRange *next;          // the range list
    // Null while the range is a root; only roots stay in the range list.
    LiveRange *parent;        // the range it was merged into
};

static const char *EngineString(const char *text)
{
    return text ? text : "";
}

// Names compare exactly, through the engine's string functions.
static int32_t NamesEqual(const char *a, const char *b)
{
    return EngineGetStringFunctions()->compare(EngineString(a), EngineString(b)) == 0;
}

static NodeBuildRecord *BuildOf(Pipeline *pipeline, int32_t node)
{
    return pipeline->nodes[node].build;
}

static ClusterSet *SetOf(Pipeline *pipeline, int32_t node)
{
    return pipeline->nodes[node].build->set;
}

// The descriptor's validity for `definition` on `output`.
static int32_t OutputValidityOf(const NodeDescriptor *descriptor, uint32_t output,
                                const ClusterDefinition *definition)
{
    // A cluster that the descriptor lists takes its own entry, or counts as unchanged when the
    // output has no validity array. The output's default is for clusters the descriptor does not
    // list.
    const NodeOutputSpec &described = descriptor->outputs[output];
    for (uint32_t k = 0; k < descriptor->clusterCount; ++k) {
        if (descriptor->clusters[k].definition == definition) {
            return described.validity ? described.validity[k] : OutputUnchanged;
        }
    }
    return described.defaultValidity;
}

// Definitions are compared by address, so two definitions with equal contents are still two
// clusters.
static ClusterNeed *SetFind(ClusterSet *set, const ClusterDefinition *definition)
{
    for (uint32_t i = 0; i < set->count; ++i) {
        if (set->needs[i].definition == definition) {
            return &set->needs[i];
        }
    }
    return nullptr;
}

// A new need at the end of the set, or null (error 32) when it cannot grow.
static ClusterNeed *SetAppend(ClusterSet *set, const ClusterDefinition *definition,
                              int32_t requirement, int32_t suppliers, int32_t requester)
{
    // Growing may move the array. A pointer to an earlier need of this set must not be used after
    // a call that can append.
    if (set->count == set->capacity) {
        const uint32_t capacity = set->capacity + 16;
        ClusterNeed *needs = static_cast<ClusterNeed *>(
            EngineResize(set->needs, size_t(capacity) * sizeof(ClusterNeed)));
        if (!needs) {
            ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
            return nullptr;
        }
        set->needs = needs;
        set->capacity = capacity;
    }
    // The new need starts without a range, with no output bit set and with slot -1.
    ClusterNeed *need = &set->needs[set->count++];
    *need = ClusterNeed{definition, requirement, suppliers, nullptr, nullptr, set, 0, -1,
                        requester};
    return need;
}

// Adds a need the backward way: an existing one keeps its place and becomes required when the
// new one is. 1, or 0 without memory.
static int32_t SetAddNeed(ClusterSet *set, const ClusterDefinition *definition,
                          int32_t requirement, int32_t suppliers, int32_t requester)
{
    // An optional request never weakens a required one. The supplier count of an existing need is
    // left alone, because each request made at this node passes the same input count.
    ClusterNeed *need = SetFind(set, definition);
    if (need) {
        if (requirement == ClusterRequired) {
            need->requirement = ClusterRequired;
            need->requester = requester;
        }
        return 1;
    }
    return SetAppend(set, definition, requirement, suppliers, requester) != nullptr;
}

static ClusterNeed *SetFindOrAdd(ClusterSet *set, const ClusterDefinition *definition,
                                 int32_t suppliers, int32_t requester)
{
    ClusterNeed *need = SetFind(set, definition);
    // A need added this way is marked not wanted: the node makes the cluster itself, and
    // BuildLiveRanges therefore does not join it to data coming from above.
    return need ? need : SetAppend(set, definition, ClusterNotWanted, suppliers, requester);
}

// One input of node `node` can no longer supply the cluster of `need`; when none can, the need
// goes, and so does what it asked of the nodes below that pass the cluster on unchanged.
static void WithdrawSupplier(Pipeline *pipeline, int32_t node, ClusterNeed *need)
{
    // With two inputs the first withdrawal takes the count from 2 to 1 and the need stays, since
    // the other input may still supply it; the second takes it to 0 and removes it.
    if (--need->supplierCount > 0) {
        return;
    }
    // Read out before the removal, which overwrites the need with the last one of the set.
    const ClusterDefinition *definition = need->definition;
    ClusterSet *set = SetOf(pipeline, node);
    *need = set->needs[--set->count];
    const NodeInstance &instance = pipeline->nodes[node];
    for (uint32_t o = 0; o < instance.outputCount; ++o) {
        const int32_t target = instance.outputLinks[o];
        // Outputs that make the cluster or invalidate it did not depend on what reached this node,
        // so the needs below them are unaffected.
        if (target < 0 ||
            OutputValidityOf(instance.descriptor, o, definition) != OutputUnchanged) {
            continue;
        }
        if (ClusterNeed *below = SetFind(SetOf(pipeline, target), definition)) {
            // The recursion ends because the nodes are already in order and links lead to later
            // positions only.
            WithdrawSupplier(pipeline, target, below);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Lock, add nodes, find, connect, add a cluster.

// Frees the layout block and forgets every node's tables in it (at lock, and when an unlock
// gives up).
static void LayoutDiscard(Pipeline *pipeline)
{
    // The nodes' tables point into the single layout block, so they are cleared together with it;
    // otherwise they would dangle.
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        NodeInstance &node = pipeline->nodes[n];
        node.slotRefs = nullptr;
        node.liveMasks = nullptr;
        node.slotMap = nullptr;
        node.privateData = nullptr;
    }
    EngineFree(pipeline->layoutBlock);
    pipeline->layoutBlock = nullptr;
    pipeline->packet = nullptr;
    pipeline->inputs = nullptr;
    pipeline->inputCount = 0;
    pipeline->slotCount = 0;
}

Pipeline *PipelineLock(Pipeline *pipeline)
{
    // Locking a locked pipeline changes nothing and returns it.
    if (!pipeline || pipeline->locked) {
        return pipeline;
    }
    pipeline->locked = 1;
    // A pipeline without a layout block was not unlocked successfully, so its descriptors hold no
    // use to give back. The uses are released before the layout goes, because an instance's term
    // may still need its private data, which lies in that block.
    for (uint32_t i = 0; i < pipeline->nodeCount && pipeline->layoutBlock; ++i) {
        if (pipeline->nodes[i].descriptor) {
            NodeReleaseDescriptorUse(&pipeline->nodes[i]);
        }
    }
    LayoutDiscard(pipeline);
    pipeline->packetState = PacketNone;
    return pipeline;
}

// Prepares one node from its descriptor. The node is cleared first and its descriptor is set last,
// so after a failure it holds just the allocations that were made, for NodeFreeParts to release.
static int32_t NodeInitialiseFrom(NodeInstance *node, NodeDescriptor *descriptor)
{
    *node = NodeInstance{};
    if (descriptor->outputCount > NodeMaxOutputs) {
        ErrorSet(ErrorModuleCore, ErrorTooManyOutputs);
        return 0;
    }
    if (descriptor->clusterCount > NodeMaxClusters) {
        ErrorSet(ErrorModuleCore, ErrorTooManyClusters);
        return 0;
    }
    // At least one entry is requested, so a null result means failure even for a node without
    // outputs.
    node->outputLinks = static_cast<int32_t *>(
        EngineAlloc(std::max<size_t>(descriptor->outputCount, 1) * sizeof(int32_t)));
    node->build = static_cast<NodeBuildRecord *>(EngineAllocZeroed(1, sizeof(NodeBuildRecord)));
    if (!node->outputLinks || !node->build) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory);
        return 0;
    }
    // An index of -1 marks an output as unconnected, which is what PipelineConnect insists on
    // before it writes a link.
    std::fill_n(node->outputLinks, descriptor->outputCount, -1);
    node->outputCount = descriptor->outputCount;
    node->descriptor = descriptor;
    return 1;
}

// Appends the nodes of a null-terminated list and chains them to each other. Three descriptors
// added to a pipeline of two nodes become nodes 2, 3 and 4 with links 2 to 3 and 3 to 4; node 2 is
// not linked to the nodes that were there before.
Pipeline *PipelineAddNodes(Pipeline *pipeline, int32_t *firstNode, NodeDescriptor *const *list)
{
    if (!pipeline || !list || !list[0]) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (!pipeline->locked) {
        ErrorSet(ErrorModuleCore, ErrorPipelineNotLocked);
        return nullptr;
    }
    uint32_t added = 0;
    while (list[added]) {
        ++added;
    }
    const uint32_t first = pipeline->nodeCount;
    const uint32_t total = first + added;
    // A new array, so that a failure leaves the old one as it was.
    void *block = EngineAlloc(size_t(total) * sizeof(NodeInstance) + 31);
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory);
        return nullptr;
    }
    // The array starts on a 32-byte boundary: a block at 0x1005 gives 0x1024 after the addition
    // and 0x1020 after the mask. The 31 spare bytes requested above cover the shift.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31);
    NodeInstance *nodes = reinterpret_cast<NodeInstance *>(aligned);
    // A shallow copy: the existing nodes keep their link arrays and build records, which is why
    // only the old array itself is freed later.
    std::copy_n(pipeline->nodes, first, nodes);

    uint32_t made = 0;
    int32_t ok = 1;
    // The counter also advances past a node that failed, so the cleanup below covers the parts
    // that node had already allocated.
    for (; made < added && ok; ++made) {
        NodeInstance *node = &nodes[first + made];
        ok = NodeInitialiseFrom(node, list[made]);
        if (ok && made > 0) {
            // Each new node hangs on output 0 of the one before it.
            NodeInstance *previous = &nodes[first + made - 1];
            // A node without outputs cannot be followed by another in the same list, and the call
            // fails.
            ok = previous->outputCount > 0 && previous->outputLinks[0] == -1;
            if (ok) {
                previous->outputLinks[0] = int32_t(first + made);
            }
        }
    }
    if (!ok) {
        // The descriptors are the caller's; only what the call allocated goes.
        for (uint32_t i = 0; i < made; ++i) {
            NodeFreeParts(&nodes[first + i]);
        }
        // The pipeline still has its old array and node count, so to the caller a failed call has
        // added nothing.
        EngineFree(block);
        return nullptr;
    }
    // Pointers to nodes obtained before this call are stale from here on. Pointers to output links
    // stay good, since those arrays are separate allocations that the copied nodes took over.
    EngineFree(pipeline->nodeBlock);
    // The unaligned address is kept because that is the one that has to be freed.
    pipeline->nodeBlock = block;
    pipeline->nodes = nodes;
    pipeline->nodeCount = total;
    if (firstNode) {
        *firstNode = int32_t(first);
    }
    return pipeline;
}

// Finds the first node of that name or, given a node, the next one behind it, so repeated calls
// walk through nodes that share a name.
NodeInstance *PipelineFindNodeByName(Pipeline *pipeline, const char *name,
                                     const NodeInstance *after)
{
    if (!pipeline || !name) {
        return nullptr;
    }
    uint32_t start = 0;
    if (after) {
        const ptrdiff_t index = after - pipeline->nodes;
        // A starting node that does not belong to the array gives null instead of a search from a
        // wrong place.
        if (index < 0 || uint64_t(index) >= pipeline->nodeCount) {
            return nullptr;
        }
        start = uint32_t(index) + 1;
    }
    for (uint32_t i = start; i < pipeline->nodeCount; ++i) {
        NodeInstance *node = &pipeline->nodes[i];
        if (node->descriptor && NamesEqual(node->descriptor->name, name)) {
            return node;
        }
    }
    return nullptr;
}

// Returns the address of the link, not its value, so that the result can be passed to
// PipelineConnect as the place to fill in. Of outputs with equal names the first is found.
int32_t *NodeFindOutputByName(NodeInstance *node, const char *name)
{
    if (!node || !node->descriptor || !name) {
        return nullptr;
    }
    for (uint32_t o = 0; o < node->outputCount; ++o) {
        if (NamesEqual(node->descriptor->outputs[o].name, name)) {
            return &node->outputLinks[o];
        }
    }
    return nullptr;
}

NodeInstance *NodeIfValid(NodeInstance *node)
{
    return node && node->descriptor ? node : nullptr;
}

// The node's index in this pipeline, or -1 when it is not one of its nodes.
static int32_t NodeIndexIn(const Pipeline *pipeline, const NodeInstance *node)
{
    // Works on addresses as integers, because the pointer may have nothing to do with this array.
    // The remainder test rejects an address in the middle of a node.
    const uintptr_t start = reinterpret_cast<uintptr_t>(pipeline->nodes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(node);
    if (!node || address < start || (address - start) % sizeof(NodeInstance) != 0) {
        return -1;
    }
    const uintptr_t index = (address - start) / sizeof(NodeInstance);
    return index < pipeline->nodeCount ? int32_t(index) : -1;
}

Pipeline *PipelineConnect(Pipeline *pipeline, int32_t *outputLink, NodeInstance *node)
{
    // An output that already leads somewhere is refused, not redirected.
    if (!pipeline || !pipeline->locked || !outputLink || *outputLink != -1) {
        return nullptr;
    }
    const int32_t index = NodeIndexIn(pipeline, node);
    if (index < 0) {
        return nullptr;
    }
    *outputLink = index;
    return pipeline;
}

// Bytes of a copy of `descriptor` with `extra` more clusters, everything in one block.
static size_t DescriptorCopySize(const NodeDescriptor *descriptor, uint32_t clusters)
{
    size_t size = sizeof(NodeDescriptor) + std::strlen(EngineString(descriptor->name)) + 1;
    size = (size + 15) & ~size_t(15);
    // The parameter is the full number of clusters in the copy, the added one included.
    size += clusters * (sizeof(ClusterRef) + sizeof(int32_t));
    // Each output has a validity array of its own, with one entry per cluster of the copy.
    size += descriptor->outputCount * (sizeof(NodeOutputSpec) + clusters * sizeof(int32_t));
    for (uint32_t o = 0; o < descriptor->outputCount; ++o) {
        size += std::strlen(EngineString(descriptor->outputs[o].name)) + 1;
    }
    return size;
}

// Replaces the node's descriptor by a private copy with one more cluster. Descriptors can be
// shared between nodes and pipelines, so the one in use is not altered.
Pipeline *PipelineAddClusterToNode(Pipeline *pipeline, NodeInstance *node,
                                   const ClusterDefinition *definition)
{
    if (!pipeline || !pipeline->locked || !NodeIfValid(node) || !definition) {
        return nullptr;
    }
    const NodeDescriptor *old = node->descriptor;
    // A cluster already listed is refused; a second entry would make the next unlock fail in
    // ResolveBackward.
    for (uint32_t k = 0; k < old->clusterCount; ++k) {
        if (old->clusters[k].definition == definition) {
            return nullptr;
        }
    }
    if (old->clusterCount >= NodeMaxClusters) {
        return nullptr;
    }
    const uint32_t clusters = old->clusterCount + 1;
    // The size must agree with the steps the cursor takes below, so a change to one has to be made
    // in the other.
    char *block = static_cast<char *>(EngineAllocZeroed(1, DescriptorCopySize(old, clusters)));
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory);
        return nullptr;
    }
    // Layout: descriptor, name, cluster refs, outputs, requirements, validity arrays, output
    // names (the pointer-sized parts first, so each stays aligned).
    NodeDescriptor *copy = reinterpret_cast<NodeDescriptor *>(block);
    *copy = *old;
    char *cursor = block + sizeof(NodeDescriptor);
    const size_t nameLength = std::strlen(EngineString(old->name)) + 1;
    std::memcpy(cursor, EngineString(old->name), nameLength);
    copy->name = cursor;
    // Rounded up to 16 exactly as DescriptorCopySize does it.
    cursor = block + ((sizeof(NodeDescriptor) + nameLength + 15) & ~size_t(15));

    ClusterRef *refs = reinterpret_cast<ClusterRef *>(cursor);
    std::copy_n(old->clusters, old->clusterCount, refs);
    refs[old->clusterCount] = ClusterRef{definition, 0, 0};
    cursor += clusters * sizeof(ClusterRef);

    NodeOutputSpec *outputs = reinterpret_cast<NodeOutputSpec *>(cursor);
    cursor += old->outputCount * sizeof(NodeOutputSpec);

    int32_t *requirements = reinterpret_cast<int32_t *>(cursor);
    std::copy_n(old->requirements, old->clusterCount, requirements);
    // Optional, so the cluster reaches this node where something above supplies it, but its
    // absence does not make the unlock fail.
    requirements[old->clusterCount] = ClusterOptional;
    cursor += clusters * sizeof(int32_t);

    for (uint32_t o = 0; o < old->outputCount; ++o) {
        const NodeOutputSpec &described = old->outputs[o];
        int32_t *validity = reinterpret_cast<int32_t *>(cursor);
        for (uint32_t k = 0; k < old->clusterCount; ++k) {
            // A missing array is written out as unchanged entries, the meaning OutputValidityOf
            // gives it.
            validity[k] = described.validity ? described.validity[k] : OutputUnchanged;
        }
        // The cluster was unlisted until now and followed the output's default. Copying that
        // default keeps the node's effect on it the same.
        validity[old->clusterCount] = described.defaultValidity;
        cursor += clusters * sizeof(int32_t);
        outputs[o] = NodeOutputSpec{nullptr, validity, described.defaultValidity};
    }
    // The strings come last, after the arrays of integers, because their odd lengths would spoil
    // the alignment of what follows them.
    for (uint32_t o = 0; o < old->outputCount; ++o) {
        const size_t length = std::strlen(EngineString(old->outputs[o].name)) + 1;
        std::memcpy(cursor, EngineString(old->outputs[o].name), length);
        outputs[o].name = cursor;
        cursor += length;
    }
    copy->clusterCount = clusters;
    copy->clusters = refs;
    copy->requirements = requirements;
    copy->outputs = outputs;
    // Marks the block as one to be freed with the descriptor, and starts its use count at 0
    // whatever the source had.
    copy->owned = 1;
    copy->useCount = 0;

    // Happens when the node already had such a copy and no unlocked pipeline uses it. It has to
    // wait until here, since the names and tables were read from it. A descriptor that is not
    // owned is left alone.
    if (old->owned && old->useCount == 0) {
        EngineFree(node->descriptor);
    }
    node->descriptor = copy;
    return pipeline;
}

// ---------------------------------------------------------------------------------------------
// Unlock.

// The unlock's working memory, released whatever the outcome.
struct UnlockWork {
    Pipeline *pipeline;
    uint32_t placed;
    // This table and the next are inverses of each other throughout the ordering.
    int32_t *newOf;          // old index -> new position
    // Points into the second half of the newOf block, so it is not freed by itself.
    int32_t *oldAt;          // new position -> old index
    LiveRange *ranges;       // one per need at most
    uint32_t rangeCount;
    // Holds the ranges that are still roots, the most recently made first.
    LiveRange *rangeList;
};

static void UnlockWorkRelease(UnlockWork *work)
{
    // Works after a stop at any stage: build records without a set are skipped, and the sets that
    // exist are freed with their needs.
    Pipeline *pipeline = work->pipeline;
    for (uint32_t i = 0; i < pipeline->nodeCount; ++i) {
        NodeBuildRecord *build = pipeline->nodes[i].build;
        if (build && build->set) {
            EngineFree(build->set->needs);
            EngineFree(build->set);
            build->set = nullptr;
        }
    }
    EngineFree(work->newOf);
    EngineFree(work->ranges);
    *work = UnlockWork{pipeline, 0, nullptr, nullptr, nullptr, 0, nullptr};
}

// Places node `old` at the next position, then each target whose last input this was, depth
// first.
static void OrderPlace(UnlockWork *work, int32_t old)
{
    // Swaps the node with whatever holds the next position, so both tables remain permutations.
    // With three nodes and entry 2, the first call puts 2 at position 0 and moves 0 to position 2,
    // giving the order 2, 1, 0.
    const int32_t position = work->newOf[old];
    const int32_t next = int32_t(work->placed++);
    const int32_t displaced = work->oldAt[next];
    work->oldAt[next] = old;
    work->newOf[old] = next;
    work->oldAt[position] = displaced;
    work->newOf[displaced] = position;

    const NodeInstance &node = work->pipeline->nodes[old];
    for (uint32_t o = 0; o < node.outputCount; ++o) {
        const int32_t target = node.outputLinks[o];
        if (target < 0) {
            continue;
        }
        NodeBuildRecord *build = BuildOf(work->pipeline, target);
        // A node reached by several links is placed on the last of them, and so comes after each
        // node that feeds it.
        if (++build->visited == build->inputCount) {
            OrderPlace(work, target);
        }
    }
}

// Every node after all that feed it, the entry node first. 1, or 0 with the error recorded.
static int32_t OrderNodes(UnlockWork *work)
{
    Pipeline *pipeline = work->pipeline;
    const uint32_t count = pipeline->nodeCount;
    for (uint32_t i = 0; i < count; ++i) {
        pipeline->nodes[i].build->inputCount = 0;
        pipeline->nodes[i].build->visited = 0;
    }
    // Links are counted, not nodes: two outputs of one node leading to the same target give that
    // target two inputs. OrderPlace counts visits the same way.
    for (uint32_t i = 0; i < count; ++i) {
        const NodeInstance &node = pipeline->nodes[i];
        for (uint32_t o = 0; o < node.outputCount; ++o) {
            if (node.outputLinks[o] >= 0) {
                ++BuildOf(pipeline, node.outputLinks[o])->inputCount;
            }
        }
    }
    const int32_t entry = pipeline->entryNode;
    // The packet enters here, so no other node may feed the entry.
    if (BuildOf(pipeline, entry)->inputCount != 0) {
        ErrorSet(ErrorModuleCore, ErrorEntryNode);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Such a node could never be reached from the entry and would stay unplaced.
        if (int32_t(i) != entry && BuildOf(pipeline, int32_t(i))->inputCount == 0) {
            ErrorSet(ErrorModuleCore, ErrorNodeWithoutInput);
            return 0;
        }
    }
    // One block serves both tables: the first half maps old to new, the second half new to old.
    work->newOf = static_cast<int32_t *>(EngineAlloc(size_t(count) * 2 * sizeof(int32_t)));
    NodeInstance *moved = static_cast<NodeInstance *>(EngineAlloc(count * sizeof(NodeInstance)));
    if (!work->newOf || !moved) {
        // The temporary array is not part of the working record, so it is freed here, while newOf
        // is left to UnlockWorkRelease.
        EngineFree(moved);
        ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
        return 0;
    }
    work->oldAt = work->newOf + count;
    for (uint32_t i = 0; i < count; ++i) {
        work->newOf[i] = work->oldAt[i] = int32_t(i);
    }
    work->placed = 0;
    OrderPlace(work, entry);

    // Links hold node indices and must be translated before or after the move as a whole; here it
    // is done while the nodes still sit at their old places.
    for (uint32_t i = 0; i < count; ++i) {
        NodeInstance &node = pipeline->nodes[i];
        for (uint32_t o = 0; o < node.outputCount; ++o) {
            if (node.outputLinks[o] >= 0) {
                node.outputLinks[o] = work->newOf[node.outputLinks[o]];
            }
        }
    }
    for (uint32_t position = 0; position < count; ++position) {
        moved[position] = pipeline->nodes[work->oldAt[position]];
    }
    std::copy_n(moved, count, pipeline->nodes);
    EngineFree(moved);
    pipeline->entryNode = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Nodes on a cycle wait for one another, so at least one of their inputs was not visited
        // and they were not placed. Testing after the move means the nodes and their links agree
        // with each other even when this fails.
        if (pipeline->nodes[i].build->visited != pipeline->nodes[i].build->inputCount) {
            ErrorSet(ErrorModuleCore, ErrorPipelineCycle);
            return 0;
        }
    }
    return 1;
}

// What each node needs, from the last node to the first.
static int32_t ResolveBackward(Pipeline *pipeline)
{
    // Later nodes come first, so the sets of a node's targets exist by the time it reads them. If
    // A makes a cluster, B passes it on unchanged and C requires it, then C's set gets the need, B
    // inherits it with C as requester, and A adds none because the need is met there.
    for (uint32_t n = pipeline->nodeCount; n-- > 0;) {
        NodeInstance &node = pipeline->nodes[n];
        const NodeDescriptor *descriptor = node.descriptor;
        for (uint32_t k = 0; k < descriptor->clusterCount; ++k) {
            const ClusterDefinition *definition = descriptor->clusters[k].definition;
            if (!definition) {
                ErrorSet(ErrorModuleCore, ErrorClusterNull);
                return 0;
            }
            // A definition listed twice would make its slot and validity ambiguous.
            for (uint32_t j = 0; j < k; ++j) {
                if (descriptor->clusters[j].definition == definition) {
                    ErrorSet(ErrorModuleCore, ErrorClusterListedTwice);
                    return 0;
                }
            }
        }
        ClusterSet *set = static_cast<ClusterSet *>(EngineAllocZeroed(1, sizeof(ClusterSet)));
        if (!set) {
            ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
            return 0;
        }
        set->node = int32_t(n);
        // Attached to the node at once, so that UnlockWorkRelease frees it if a later step fails.
        node.build->set = set;
        // The entry node has no inputs, so its needs start with 0 suppliers; they are what the
        // pipeline as a whole expects from its caller.
        const int32_t suppliers = int32_t(node.build->inputCount);

        for (uint32_t o = 0; o < node.outputCount; ++o) {
            const int32_t target = node.outputLinks[o];
            if (target < 0) {
                continue;
            }
            ClusterSet *below = SetOf(pipeline, target);
            // A withdrawal moves the last need into the removed one's place: that position is
            // examined again.
            for (uint32_t i = 0; i < below->count;) {
                ClusterNeed *need = &below->needs[i];
                const int32_t validity = OutputValidityOf(descriptor, o, need->definition);
                if (validity == OutputUnchanged) {
                    // The cluster passes through untouched, so what the target needs must already
                    // be present here, and just as strongly.
                    if (!SetAddNeed(set, need->definition, need->requirement, suppliers,
                                    need->requester)) {
                        return 0;
                    }
                } else if (validity == OutputInvalid) {
                    // A required cluster may not be invalid on any path that leads to the node,
                    // even when another input could supply it.
                    if (need->requirement == ClusterRequired) {
                        ErrorSet(ErrorModuleCore, ErrorClusterInvalidated);
                        return 0;
                    }
                    const uint32_t before = below->count;
                    WithdrawSupplier(pipeline, target, need);
                    // The set shrinks only when the last supplier was withdrawn. Otherwise the
                    // need is still in place and the index moves on.
                    if (below->count < before) {
                        continue;
                    }
                }
                ++i;
            }
        }
        // The node's own requirements follow those inherited from below. If both name the same
        // cluster, SetAddNeed merges them and the result is required when either is.
        for (uint32_t k = 0; k < descriptor->clusterCount; ++k) {
            if (descriptor->requirements[k] != ClusterNotWanted &&
                !SetAddNeed(set, descriptor->clusters[k].definition, descriptor->requirements[k],
                            suppliers, int32_t(n))) {
                return 0;
            }
        }
    }
    return 1;
}

// Which outputs carry each cluster, from the first node to the last.
static int32_t ResolveForward(Pipeline *pipeline)
{
    // Runs first to last so that needs added for clusters a node makes itself are not seen by the
    // nodes above, which were handled before and set no output bit for them.
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        NodeInstance &node = pipeline->nodes[n];
        const NodeDescriptor *descriptor = node.descriptor;
        ClusterSet *set = node.build->set;
        for (uint32_t k = 0; k < descriptor->clusterCount; ++k) {
            // Gives the cluster a place at this node even though nothing below may ask for it.
            if (descriptor->clusters[k].forcePresent &&
                !SetFindOrAdd(set, descriptor->clusters[k].definition, 1, int32_t(n))) {
                return 0;
            }
        }
        for (uint32_t o = 0; o < node.outputCount; ++o) {
            const int32_t target = node.outputLinks[o];
            if (target < 0) {
                continue;
            }
            ClusterSet *below = SetOf(pipeline, target);
            for (uint32_t i = 0; i < below->count; ++i) {
                const ClusterDefinition *definition = below->needs[i].definition;
                const int32_t validity = OutputValidityOf(descriptor, o, definition);
                if (validity == OutputValid) {
                    // The backward pass ended the need here because the node produces the cluster.
                    // It still needs an entry, and so a slot, to put the data in.
                    ClusterNeed *need = SetFindOrAdd(set, definition, 1, int32_t(n));
                    if (!need) {
                        return 0;
                    }
                    need->outputMask |= 1u << o;
                } else if (validity == OutputUnchanged) {
                    // Without an entry there is nothing to pass on, and no bit is set; no need is
                    // created on this path.
                    if (ClusterNeed *need = SetFind(set, definition)) {
                        need->outputMask |= 1u << o;
                    }
                }
            }
        }
    }
    return 1;
}

// Ranges are merged by linking one root under another, so several steps up may be needed before
// the root is found.
static LiveRange *RangeRoot(LiveRange *range)
{
    while (range->parent) {
        range = range->parent;
    }
    return range;
}

// Joins the occurrences of a cluster that are the same data into live ranges.
static int32_t BuildLiveRanges(UnlockWork *work)
{
    Pipeline *pipeline = work->pipeline;
    // Each need starts at most one range, so the array is sized once and never moves. Pointers
    // between the ranges therefore stay good.
    uint32_t needs = 0;
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        needs += pipeline->nodes[n].build->set->count;
    }
    work->ranges = static_cast<LiveRange *>(
        EngineAllocZeroed(std::max<uint32_t>(needs, 1), sizeof(LiveRange)));
    if (!work->ranges) {
        ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
        return 0;
    }
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        const NodeInstance &node = pipeline->nodes[n];
        ClusterSet *set = node.build->set;
        for (uint32_t i = 0; i < set->count; ++i) {
            ClusterNeed *need = &set->needs[i];
            // No node above has handed this need a range, so its data begins at this node.
            if (!need->range) {
                LiveRange *range = &work->ranges[work->rangeCount++];
                *range = LiveRange{need, nullptr, work->rangeList, nullptr};
                work->rangeList = range;
                need->range = range;
            }
        }
        for (uint32_t o = 0; o < node.outputCount; ++o) {
            const int32_t target = node.outputLinks[o];
            if (target < 0) {
                continue;
            }
            ClusterSet *below = SetOf(pipeline, target);
            for (uint32_t i = 0; i < below->count; ++i) {
                ClusterNeed *need = &below->needs[i];
                // The node below makes its own data for this cluster, so it must not share a range
                // with the data here just because the definition is the same.
                if (need->requirement == ClusterNotWanted) {
                    continue;
                }
                ClusterNeed *here = SetFind(set, need->definition);
                // Joined only when the cluster is live on this very output.
                if (!here || !(here->outputMask & (1u << o))) {
                    continue;
                }
                if (!need->range) {
                    // First arrival: the need joins the range of the node above. That range may
                    // have been merged meanwhile, which does no harm, because its needs are still
                    // reached from the root.
                    need->range = here->range;
                    need->nextInRange = here->range->first;
                    here->range->first = need;
                    continue;
                }
                // The need has a range from another input. Both inputs must leave the data in one
                // slot, so their ranges become one. If two branches each make a cluster and meet
                // at a node, the range of the first branch absorbs that of the second when the
                // second is visited.
                LiveRange *root = RangeRoot(need->range);
                LiveRange *merged = RangeRoot(here->range);
                if (root == merged) {
                    continue;
                }
                LiveRange *tail = root;
                // Appended behind the last part, so ranges merged into either side earlier are
                // kept.
                while (tail->nextMerged) {
                    tail = tail->nextMerged;
                }
                tail->nextMerged = merged;
                merged->parent = root;
                // The absorbed range leaves the list, otherwise it would be given a slot of its
                // own as well.
                for (LiveRange **link = &work->rangeList; *link; link = &(*link)->next) {
                    if (*link == merged) {
                        *link = merged->next;
                        break;
                    }
                }
            }
        }
    }
    return 1;
}

// The fewest slots that never collide within a node: each range takes the lowest slot free at
// every node it touches. 1, or 0 (error 32) when all 32 are taken somewhere.
static int32_t AssignSlots(UnlockWork *work)
{
    Pipeline *pipeline = work->pipeline;
    int32_t highest = -1;
    // The list holds roots only, and each is walked together with the parts merged into it.
    for (LiveRange *range = work->rangeList; range; range = range->next) {
        uint32_t taken = 0;
        for (LiveRange *part = range; part; part = part->nextMerged) {
            for (ClusterNeed *need = part->first; need; need = need->nextInRange) {
                // Collects the slots in use at each node the range touches, since its data keeps
                // one slot along its whole way.
                taken |= need->owner->usedSlots;
            }
        }
        if (taken == ~0u) {
            ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
            return 0;
        }
        // Counts the ones from the lowest bit up, which is the index of the lowest free slot: with
        // 0, 1 and 3 taken the word is 1011 in binary and the answer is 2.
        const int32_t slot = std::countr_one(taken);
        for (LiveRange *part = range; part; part = part->nextMerged) {
            for (ClusterNeed *need = part->first; need; need = need->nextInRange) {
                need->slot = slot;
                // Claimed at each of these nodes, so a later range that shares one of them picks
                // another slot. Ranges with no node in common may end up in the same slot.
                need->owner->usedSlots |= 1u << slot;
            }
        }
        highest = std::max(highest, slot);
    }
    // With no ranges the highest slot is still -1, and the count becomes 0.
    pipeline->slotCount = uint32_t(highest + 1);
    return 1;
}

static size_t AlignUp(size_t size)
{
    // Rounds up to a multiple of 16: 17 becomes 32, while 0 and 16 stay as they are.
    return (size + 15) & ~size_t(15);
}

// The packet, the pipeline's slot references, every node's tables and private data, and the
// input list, in one zeroed block.
static int32_t LayOut(UnlockWork *work)
{
    Pipeline *pipeline = work->pipeline;
    const uint32_t slots = pipeline->slotCount;
    uint32_t pairs = 0;
    // One per range is an upper bound, since several ranges can have the same definition.
    for (LiveRange *range = work->rangeList; range; range = range->next) {
        ++pairs;
    }
    const ClusterSet *entrySet = pipeline->nodes[0].build->set;
    // The sum has to follow the same steps, with the same rounding, as the cursor further down.
    size_t size = AlignUp(sizeof(Packet) + slots * sizeof(Cluster));
    size += AlignUp(pairs * sizeof(ClusterSlotRef));
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        const NodeDescriptor *descriptor = pipeline->nodes[n].descriptor;
        size += AlignUp(slots * sizeof(ClusterSlotRef *));
        // One word more than there are slots, because word 0 holds the summary over the clusters
        // of the node.
        size += AlignUp((slots + 1) * sizeof(uint32_t));
        size += AlignUp(descriptor->clusterCount * sizeof(int32_t));
        size += AlignUp(descriptor->privateDataSize);
    }
    // Also an upper bound: clusters that the entry node makes itself are counted here but do not
    // become inputs.
    size += entrySet->count * sizeof(PipelineInput);

    char *block = static_cast<char *>(EngineAllocZeroed(1, size));
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorPipelineBuildMemory);
        return 0;
    }
    char *cursor = block;
    Packet *packet = reinterpret_cast<Packet *>(cursor);
    packet->slotCount = uint16_t(slots);
    packet->pipeline = pipeline;
    cursor += AlignUp(sizeof(Packet) + slots * sizeof(Cluster));

    // One pair per definition, in range-list order.
    ClusterSlotRef *pairList = reinterpret_cast<ClusterSlotRef *>(cursor);
    uint32_t pairCount = 0;
    for (LiveRange *range = work->rangeList; range; range = range->next) {
        const ClusterDefinition *definition = range->first->definition;
        bool seen = false;
        // The same definition can head several ranges, for instance when a node makes it anew;
        // they share one pair.
        for (uint32_t p = 0; p < pairCount && !seen; ++p) {
            seen = pairList[p].definition == definition;
        }
        if (!seen) {
            pairList[pairCount++] = ClusterSlotRef{definition, definition->attributes};
        }
    }
    cursor += AlignUp(pairs * sizeof(ClusterSlotRef));
    auto pairOf = [&](const ClusterDefinition *definition) -> ClusterSlotRef * {
        for (uint32_t p = 0; p < pairCount; ++p) {
            if (pairList[p].definition == definition) {
                return &pairList[p];
            }
        }
        return nullptr;
    };

    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        NodeInstance &node = pipeline->nodes[n];
        const NodeDescriptor *descriptor = node.descriptor;
        const ClusterSet *set = node.build->set;
        node.slotRefs = reinterpret_cast<ClusterSlotRef **>(cursor);
        cursor += AlignUp(slots * sizeof(ClusterSlotRef *));
        node.liveMasks = reinterpret_cast<uint32_t *>(cursor);
        cursor += AlignUp((slots + 1) * sizeof(uint32_t));
        node.slotMap = reinterpret_cast<int32_t *>(cursor);
        cursor += AlignUp(descriptor->clusterCount * sizeof(int32_t));
        // A node that asks for no private data gets null rather than the address of whatever comes
        // next.
        node.privateData = descriptor->privateDataSize ? cursor : nullptr;
        cursor += AlignUp(descriptor->privateDataSize);

        // Narrowed to the outputs on which each cluster of the node is live. Masks 01 and 11 in
        // binary leave 01: output 0 carries both, output 1 does not. A node without clusters keeps
        // all bits set.
        uint32_t all = ~0u;
        for (uint32_t i = 0; i < set->count; ++i) {
            const ClusterNeed &need = set->needs[i];
            node.slotRefs[need.slot] = pairOf(need.definition);
            node.liveMasks[need.slot + 1] = need.outputMask;
            all &= need.outputMask;
        }
        node.liveMasks[0] = all;
        for (uint32_t k = 0; k < descriptor->clusterCount; ++k) {
            // Maps the descriptor's cluster index to a packet slot. It stays -1 for a cluster the
            // node lists but has no slot for.
            node.slotMap[k] = -1;
            for (uint32_t s = 0; s < slots; ++s) {
                if (node.slotRefs[s] &&
                    node.slotRefs[s]->definition == descriptor->clusters[k].definition) {
                    node.slotMap[k] = int32_t(s);
                    break;
                }
            }
        }
    }

    PipelineInput *inputs = reinterpret_cast<PipelineInput *>(cursor);
    uint32_t inputCount = 0;
    for (uint32_t i = 0; i < entrySet->count; ++i) {
        const ClusterNeed &need = entrySet->needs[i];
        // Clusters marked not wanted are made by the entry node itself, so the caller is not told
        // to supply them.
        if (need.requirement == ClusterRequired || need.requirement == ClusterOptional) {
            inputs[inputCount++] = PipelineInput{need.definition, need.requirement, need.slot};
        }
    }
    // Ordered by the address of the definition, compared as integers. The order thus depends on
    // where the definitions lie and can differ from one run to the next.
    std::sort(inputs, inputs + inputCount, [](const PipelineInput &a, const PipelineInput &b) {
        return reinterpret_cast<uintptr_t>(a.definition) <
               reinterpret_cast<uintptr_t>(b.definition);
    });

    // Handed to the pipeline only now that the block is complete. From here on LayoutDiscard is
    // what frees it.
    pipeline->layoutBlock = block;
    pipeline->packet = packet;
    pipeline->inputs = inputs;
    pipeline->inputCount = inputCount;
    pipeline->packetState = PacketNone;
    return 1;
}

// Use counts and inits from the last node to the first, then the configures. On a failure what
// was initialised is undone in reverse, so that the pipeline can be unlocked again.
static int32_t InitialiseNodes(Pipeline *pipeline)
{
    const uint32_t count = pipeline->nodeCount;
    uint32_t initialised = 0;   // nodes count-1 down to count-initialised have their use
    int32_t ok = 1;
    for (uint32_t n = count; n-- > 0 && ok;) {
        NodeInstance *node = &pipeline->nodes[n];
        NodeDescriptor *descriptor = node->descriptor;
        // The count goes up in each case, but the descriptor's init runs only for its first use,
        // across all pipelines that share the descriptor. When that init fails the use is taken
        // back by hand.
        if (descriptor->useCount++ == 0 && descriptor->descriptorInit &&
            !descriptor->descriptorInit(descriptor)) {
            --descriptor->useCount;
            ok = 0;
            break;
        }
        // The node whose own init failed is not counted as initialised, so its use of the
        // descriptor is undone here and not in the loop below.
        if (descriptor->instanceInit && !descriptor->instanceInit(node)) {
            if (--descriptor->useCount == 0 && descriptor->descriptorTerm) {
                descriptor->descriptorTerm(descriptor);
            }
            ok = 0;
            break;
        }
        ++initialised;
    }
    // Starts after the inits of all nodes have succeeded, so a configure that looks at other nodes
    // through the pipeline finds them initialised.
    for (uint32_t n = count; n-- > 0 && ok;) {
        NodeInstance *node = &pipeline->nodes[n];
        if (node->descriptor->instanceConfigure &&
            !node->descriptor->instanceConfigure(node, pipeline)) {
            ok = 0;
        }
    }
    if (ok) {
        return 1;
    }
    // Walks upwards, the reverse of the order of the inits. If node 1 of 4 fails, nodes 3 and 2
    // are initialised, the loop starts at 4 - 2 = 2 and releases 2, then 3. After a failed
    // configure it starts at 0, since all nodes had been initialised.
    for (uint32_t n = count - initialised; n < count; ++n) {
        NodeReleaseDescriptorUse(&pipeline->nodes[n]);
    }
    return 0;
}

// Turns the editable graph into one that can run. On failure null is returned and the pipeline
// stays locked, so it can be corrected and unlocked again.
Pipeline *PipelineUnlock(Pipeline *pipeline)
{
    if (!pipeline) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (!pipeline->locked) {
        ErrorSet(ErrorModuleCore, ErrorPipelineNotLocked);
        return nullptr;
    }
    // An empty pipeline has nothing to lay out and is unlocked as it is.
    if (pipeline->nodeCount == 0) {
        pipeline->locked = 0;
        return pipeline;
    }
    if (pipeline->entryNode < 0 || uint32_t(pipeline->entryNode) >= pipeline->nodeCount ||
        !pipeline->nodes[pipeline->entryNode].descriptor) {
        ErrorSet(ErrorModuleCore, ErrorEntryNode);
        return nullptr;
    }
    // The passes below read each node's descriptor without testing it.
    for (uint32_t n = 0; n < pipeline->nodeCount; ++n) {
        if (!pipeline->nodes[n].descriptor) {
            ErrorSet(ErrorModuleCore, ErrorEntryNode);
            return nullptr;
        }
    }
    UnlockWork work = {pipeline, 0, nullptr, nullptr, nullptr, 0, nullptr};
    // The order is fixed, as each stage reads what the one before it left: sorted nodes, needs,
    // output bits, ranges, slots. The first failure ends the chain.
    const int32_t laidOut = OrderNodes(&work) && ResolveBackward(pipeline) &&
                            ResolveForward(pipeline) && BuildLiveRanges(&work) &&
                            AssignSlots(&work) && LayOut(&work);
    // Done on success too: the layout has its own copy of what matters, and nothing in it points
    // into the working records.
    UnlockWorkRelease(&work);
    if (!laidOut) {
        // The nodes may have been put in their new order by now, with the entry at 0. Only the
        // layout is undone, not that order.
        LayoutDiscard(pipeline);
        return nullptr;
    }
    if (!InitialiseNodes(pipeline)) {
        // InitialiseNodes has already released the uses it took, so dropping the tables is enough
        // here.
        LayoutDiscard(pipeline);
        return nullptr;
    }
    // Cleared last, once both the layout and the inits have succeeded.
    pipeline->locked = 0;
    return pipeline;
}
