// Pipelines: small directed acyclic graphs of nodes through which one packet of typed arrays
// (clusters) flows. A node is an instance of a NodeDescriptor that names the clusters it reads
// or writes, which of them it cannot do without, and what each of its outputs does to each
// cluster. A Pipeline is edited while locked and becomes executable when it is unlocked, which
// resolves which clusters must exist at every node and gives each one a fixed packet slot.
//
// Execution is a chain of direct calls: the pipeline calls its entry node's body; a node that
// passes the packet on prepares it for one of its outputs and calls the body connected there,
// depth first. The packet is the pipeline's own, laid out once at unlock; the arrays its
// clusters point to come from the PipelineHeap, reset at the start of every top-level execution.
#pragma once

#include <cstddef>
#include <cstdint>

struct PipelineHeap;

enum ClusterRequirement : int32_t {
    ClusterNotWanted = 0,   // listed only to say what the outputs do to it
    ClusterRequired = 1,    // unlocking fails if it cannot be supplied
    ClusterOptional = 2,    // used when present
};

enum OutputValidity : int32_t {
    OutputUnchanged = 0,    // passes through; whatever downstream needs must reach this node
    OutputValid = 1,        // produced or updated on this output
    OutputInvalid = 2,      // destroyed on this output
};

// One static record per kind of cluster: its address is the cluster's identity.
struct ClusterDefinition {
    const char *name;       // "....csl" by convention
    int32_t reserved0;
    int32_t attributes;     // copied into a cluster when it first becomes present in a packet
    int32_t reserved1;
};

struct ClusterRef {
    const ClusterDefinition *definition;
    int32_t forcePresent;   // live at this node even when nobody downstream needs it
    int32_t reserved;
};

struct NodeOutputSpec {
    const char *name;
    const int32_t *validity;    // one OutputValidity per descriptor cluster, in cluster order
    int32_t defaultValidity;    // for a cluster the descriptor does not list
};

struct NodeInstance;
struct Pipeline;
struct NodeDescriptor;

// What every node body is handed: the object being rendered and the heap in use.
struct ExecutionParams {
    void *data;
    PipelineHeap *heap;
};

typedef int32_t (*NodeBodyFunction)(NodeInstance *node, const ExecutionParams *params);
typedef int32_t (*NodeDescriptorInitFunction)(NodeDescriptor *descriptor);
typedef void (*NodeDescriptorTermFunction)(NodeDescriptor *descriptor);
typedef int32_t (*NodeInitFunction)(NodeInstance *node);
typedef void (*NodeTermFunction)(NodeInstance *node);
typedef int32_t (*NodeConfigureFunction)(NodeInstance *node, Pipeline *pipeline);
typedef int32_t (*NodeMessageFunction)(NodeInstance *node, int32_t message, void *data);

constexpr uint32_t NodeMaxClusters = 32;
constexpr uint32_t NodeMaxOutputs = 32;
constexpr uint32_t PipelineMaxSlots = 32;

// Normally a static record (the use count is its one changing field); adding a cluster to one
// node gives that node an owned, edited copy.
struct NodeDescriptor {
    const char *name;
    NodeBodyFunction body;
    NodeDescriptorInitFunction descriptorInit;    // at the use count's 0 -> 1, or null
    NodeDescriptorTermFunction descriptorTerm;    // at its 1 -> 0, or null
    NodeInitFunction instanceInit;                // every node at unlock, or null
    NodeTermFunction instanceTerm;                // at lock and when an unlocked pipeline goes
    NodeConfigureFunction instanceConfigure;      // at unlock after every init, or null
    NodeMessageFunction messageHandler;           // for the descriptor's own use; never called
    uint32_t clusterCount;                        // at most 32
    const ClusterRef *clusters;
    const int32_t *requirements;                  // ClusterRequirement per cluster
    uint32_t outputCount;                         // at most 32; output 0 is chained by default
    const NodeOutputSpec *outputs;
    uint32_t privateDataSize;                     // zeroed block per node instance at unlock
    int32_t owned;                                // 1: the core allocated it and frees it
    int32_t useCount;                             // unlocked node instances using it
};

// A descriptor of a node without init, term or configure functions and without private data,
// its counts taken from its arrays.
template <uint32_t Clusters, uint32_t Outputs>
constexpr NodeDescriptor NodeDescriptorOf(const char *name, NodeBodyFunction body,
                                          const ClusterRef (&clusters)[Clusters],
                                          const int32_t (&requirements)[Clusters],
                                          const NodeOutputSpec (&outputs)[Outputs])
{
    NodeDescriptor descriptor = {};
    descriptor.name = name;
    descriptor.body = body;
    descriptor.clusterCount = Clusters;
    descriptor.clusters = clusters;
    descriptor.requirements = requirements;
    descriptor.outputCount = Outputs;
    descriptor.outputs = outputs;
    return descriptor;
}

// What a packet slot refers to: the pipeline's record of one kind of cluster.
struct ClusterSlotRef {
    const ClusterDefinition *definition;
    int32_t attributes;
};

struct NodeBuildRecord;

// One node of a pipeline; all nodes lie in one array and are addressed by index.
struct NodeInstance {
    NodeDescriptor *descriptor;    // null marks an empty entry
    uint32_t outputCount;
    int32_t *outputLinks;          // per output the connected node's index, or -1
    ClusterSlotRef **slotRefs;     // per packet slot, what this node sees there, or null
    uint32_t *liveMasks;           // [0]: AND of all live clusters' masks; [s + 1]: bit o set
                                   // when the cluster in slot s is live on output o
    void *privateData;
    int32_t *slotMap;              // per descriptor cluster, its packet slot here, or -1
    NodeBuildRecord *build;        // working state of unlocking, kept with the node
};

enum ClusterFlags : uint16_t {
    ClusterHoldsData = 0x1,
    ClusterExternal = 0x2,            // not the heap's: never freed by the core
    ClusterExternalWritable = 0x4,    // external data may be written in place
    ClusterLockedWrite = 0x8,
};

// One packet slot.
struct Cluster {
    uint16_t flags;              // ClusterFlags
    uint16_t stride;             // bytes per element
    void *data;
    void *current;               // a cursor nodes may advance
    uint32_t allocated;          // elements the data can hold
    uint32_t used;
    ClusterSlotRef *reference;   // non-null: the cluster is present
    int32_t attributes;
};

// One per unlocked pipeline, reused by every execution. It carries the tables of the node
// that holds it.
struct Packet {
    uint16_t flags;
    uint16_t slotCount;
    Pipeline *pipeline;
    int32_t *slotMap;
    uint32_t *liveMasks;
    ClusterSlotRef **slotRefs;
    Cluster clusters[];   // slotCount of them
};

enum PacketState : int32_t {
    PacketNone = 0,        // no node has claimed it yet in this execution
    PacketDestroyed = 1,   // every cluster released
    PacketHeld = 2,        // a node body owns it
    PacketInTransit = 3,   // prepared for the node about to be called
};

// A cluster the entry node requires or accepts: where it goes in the packet.
struct PipelineInput {
    const ClusterDefinition *definition;
    int32_t requirement;
    int32_t slot;
};

struct Pipeline {
    int32_t locked;            // 1 while being edited; execution needs 0
    uint32_t nodeCount;
    NodeInstance *nodes;       // aligned to 32 bytes inside nodeBlock
    void *nodeBlock;
    uint32_t slotCount;
    int32_t packetState;       // PacketState
    Packet *packet;            // inside the layout block
    uint32_t inputCount;
    PipelineInput *inputs;     // ascending by definition address
    void *layoutBlock;         // packet, slot references, node tables, private data, inputs
    int32_t entryNode;         // 0 after unlock
    int32_t executing;         // 1 while an execution of this pipeline runs
};

// Error codes of building and execution, recorded under the core's module id.
enum PipelineErrorCode : uint32_t {
    ErrorPipelineCycle = 28,
    ErrorClusterInvalidated = 29,     // a required cluster destroyed on the way to its node
    ErrorClusterListedTwice = 30,
    ErrorClusterNull = 31,
    ErrorPipelineBuildMemory = 32,    // memory ran out resolving or laying out (or 32 slots)
    ErrorNodeWithoutInput = 34,
    ErrorEntryNode = 36,
    ErrorTooManyClusters = 40,
    ErrorTooManyOutputs = 41,
    ErrorPipelineNotLocked = 51,
};

// ---------------------------------------------------------------------------------------------
// Pipelines.

// A zeroed pipeline: unlocked, no nodes. Null (0x80000013) without memory.
Pipeline *PipelineCreate();
// Terms the nodes of an unlocked pipeline and frees everything; null is accepted. 1.
int32_t PipelineDestroy(Pipeline *pipeline);

// Runs the pipeline on `data`: the pipeline, or null when a node failed. Top-level renderers
// reset the heap (1); immediate mode keeps what an earlier execution left there (0). A null,
// locked or already executing pipeline is refused (0x80000016). An execution started from
// inside a node body never resets the heap and gives the outer execution its state back.
Pipeline *PipelineExecute(Pipeline *pipeline, void *data, int32_t resetHeap);

// The pipeline being executed, or null.
Pipeline *PipelineGetCurrent();
// Makes another pipeline current, for a node that hands its packet on to a pipeline and calls
// that pipeline's entry node itself; returns the one that was current, to be made current again.
Pipeline *PipelineSetCurrent(Pipeline *pipeline);
// The heap executions use (the pipeline module's), or null while the module is closed.
PipelineHeap *PipelineGetHeap();

// ---------------------------------------------------------------------------------------------
// Building (each operation passes null on, so a builder writes one nested expression and
// checks only the result).

// A locked pipeline is returned unchanged; an unlocked one terms its nodes and frees its layout.
Pipeline *PipelineLock(Pipeline *pipeline);
// Appends the null-terminated descriptors, each one's output 0 connected to the next; the index
// of the first new node goes to *firstNode (when given). Null, with the pipeline as it was, on
// failure.
Pipeline *PipelineAddNodes(Pipeline *pipeline, int32_t *firstNode, NodeDescriptor *const *list);
// The first node after `after` (or from the start) whose descriptor is named exactly `name`.
NodeInstance *PipelineFindNodeByName(Pipeline *pipeline, const char *name,
                                     const NodeInstance *after);
// The output link word of the output named exactly `name`, or null.
int32_t *NodeFindOutputByName(NodeInstance *node, const char *name);
// The node when it is non-null and has a descriptor.
NodeInstance *NodeIfValid(NodeInstance *node);
// Connects an unconnected output link of this pipeline's node to `node` of this pipeline.
Pipeline *PipelineConnect(Pipeline *pipeline, int32_t *outputLink, NodeInstance *node);
// Gives the node an edited copy of its descriptor that also lists `definition`, optional.
Pipeline *PipelineAddClusterToNode(Pipeline *pipeline, NodeInstance *node,
                                   const ClusterDefinition *definition);
// Orders the nodes, resolves what every node needs, assigns packet slots, lays out the packet
// and the node tables in one block and runs the nodes' inits and configures. Null with the
// pipeline still locked on failure.
Pipeline *PipelineUnlock(Pipeline *pipeline);

// ---------------------------------------------------------------------------------------------
// Node-side operations, called from node bodies.

// The entry node claims the pipeline's packet (held, with this node's tables).
Packet *PacketCreate(NodeInstance *node);
// The packet when it is in transit to the node being called (now held), else null. Every node
// body starts with it.
Packet *PacketReceive();
// Releases the clusters that do not live on `output` and hands the packet to the connected
// node, which is returned; null for an unconnected output.
NodeInstance *PipelinePrepareOutput(Pipeline *pipeline, NodeInstance *node, uint32_t output);
// Releases every present cluster (the heap's data freed, external data left).
void PacketDestroy(Packet *packet);
// Moves the clusters `target`'s entry node takes from the current packet into target's packet
// (the rest are released) and leaves it in transit to target's entry node. 1, or 0 when the
// current packet is not alive.
int32_t PacketHandToPipeline(Pipeline *current, Pipeline *target);
// What a node that passes its packet on to another pipeline does: hands the current packet to
// `target` and runs target's entry node inside this execution, with the same data and heap (no
// reset: the caller's data lives there); the packet is released afterwards if still alive and
// the current pipeline given back. The entry body's result. A target that cannot run (null,
// locked, empty, or already executing: its packet is in use, perhaps by the caller itself) is
// refused: 0x80000016, the current packet destroyed, 0.
int32_t PipelineRunHanded(Pipeline *target, const ExecutionParams *params);

// How every node body ends: when the execution is still successful, passes the packet on
// through `output` and runs the connected body (its failure fails the execution); then
// releases the packet if it is still alive. Returns 1.
int32_t NodeDispatch(NodeInstance *node, uint32_t output, const ExecutionParams *params);
// 1 while no node of the current execution has failed.
int32_t PipelineExecutionSucceeding();

// The cluster of descriptor cluster `index` with its cursor at its data, or null when the
// node has no slot for it (present or not).
Cluster *ClusterLockRead(Packet *packet, uint32_t index);
// The same made present and locked for writing; external data that may not be written in
// place is copied into the heap first (once). Null when there is no slot, or when the copy
// finds no memory.
Cluster *ClusterLockWrite(Packet *packet, uint32_t index);

// Data the core does not own (never freed by it); owned data of the cluster is freed first.
Cluster *ClusterSetExternalData(Cluster *cluster, void *data, uint32_t stride, uint32_t count);
// Data from the pipeline heap, which the core frees.
Cluster *ClusterSetOwnedData(Cluster *cluster, void *data, uint32_t stride, uint32_t count);
// Room for `count` elements of `stride` bytes from the heap, none used. Null when memory runs
// out or count * stride overflows (0x80000013): the cluster then holds no data.
Cluster *ClusterInitialize(Cluster *cluster, uint32_t count, uint32_t stride);
// Room for `count` elements, contents kept (external data is copied into the heap). Null as
// above, the cluster then holding no data.
Cluster *ClusterResize(Cluster *cluster, uint32_t count);

// 1 when the cluster is present in the packet and holds data.
inline int32_t ClusterHasData(const Cluster *cluster)
{
    return cluster && cluster->reference && (cluster->flags & ClusterHoldsData) && cluster->data;
}

template <typename T>
inline T *ClusterElements(const Cluster *cluster)
{
    return static_cast<T *>(cluster->data);
}
