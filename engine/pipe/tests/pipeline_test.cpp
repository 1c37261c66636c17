// Pipelines at run time: execution and its refusals, dispatch and what it releases, the packet
// handed to another pipeline, the cluster operations with external and owned data and their
// failures, and a steady workload that allocates nothing from the engine after its first run.
#include <cstring>

#include "engine/pipe/tests/pipe_fixture.h"

namespace {

class PipelineRunTest : public PipelineEngineTest {};

// What the feeder of a test execution puts into the packet.
struct FeedData {
    float external[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t ownedCount = 4;
    Cluster *seenX = nullptr;
    void *ownedData = nullptr;
};

// The entry's work: X as external data, Y owned from the heap.
void FeedXAndY(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    FeedData *feed = static_cast<FeedData *>(params->data);
    Cluster *x = ClusterLockWrite(packet, 0);
    ClusterSetExternalData(x, feed->external, sizeof(float), 8);
    Cluster *y = ClusterLockWrite(packet, 1);
    ASSERT_NE(ClusterInitialize(y, feed->ownedCount, 16), nullptr);
    y->used = feed->ownedCount;
    std::memset(y->data, 0xAB, feed->ownedCount * 16);
    feed->ownedData = y->data;
}

TEST_F(PipelineRunTest, ExecutionRunsTheChainAndReleasesThePacket)
{
    TestNodes nodes;
    TestDescriptor *feeder =
        nodes.Add("Feeder", {{&TestClusterX, N, 0}, {&TestClusterY, N, 0}}, {{V, V}}, true);
    TestDescriptor *reader =
        nodes.Add("Reader", {{&TestClusterX, R, 0}, {&TestClusterY, R, 0}}, {{U, U}});
    feeder->behaviour.work = FeedXAndY;
    reader->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        FeedData *feed = static_cast<FeedData *>(params->data);
        Cluster *x = ClusterLockRead(packet, 0);
        Cluster *y = ClusterLockRead(packet, 1);
        ASSERT_TRUE(ClusterHasData(x));
        ASSERT_TRUE(ClusterHasData(y));
        EXPECT_EQ(x->data, feed->external);   // external data flows through without a copy
        EXPECT_EQ(y->data, feed->ownedData);
        EXPECT_EQ(y->current, y->data);
        EXPECT_EQ(params->heap, PipelineGetHeap());
        feed->seenX = x;
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder, reader}));
    ASSERT_NE(pipeline, nullptr);
    FeedData feed;
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    EXPECT_EQ(reader->behaviour.visits, 1);
    EXPECT_EQ(reader->behaviour.received, pipeline->packet);
    // The last node's output is unconnected: the node released the packet itself.
    EXPECT_EQ(pipeline->packetState, PacketDestroyed);
    for (uint32_t s = 0; s < pipeline->slotCount; ++s) {
        EXPECT_EQ(pipeline->packet->clusters[s].reference, nullptr);
        EXPECT_EQ(pipeline->packet->clusters[s].data, nullptr);
    }
    EXPECT_EQ(feed.external[7], 8.0f);
    EXPECT_EQ(PipelineGetCurrent(), nullptr);

    // A failing body fails the execution; the nodes after it do not run.
    reader->behaviour.visits = 0;
    feeder->behaviour.result = 0;
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
    EXPECT_EQ(reader->behaviour.visits, 0);
    feeder->behaviour.result = 1;
    reader->behaviour.result = 0;
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
    EXPECT_EQ(pipeline->packetState, PacketDestroyed);
    PipelineDestroy(pipeline);
}

TEST_F(PipelineRunTest, ExecuteRefusesWhatItCannotRun)
{
    TestNodes nodes;
    TestDescriptor *a = nodes.Add("A", {}, {{}}, true);
    Pipeline *locked = ChainOf({a});
    Pipeline *empty = PipelineCreate();
    for (Pipeline *pipeline : {static_cast<Pipeline *>(nullptr), locked, empty}) {
        EXPECT_EQ(PipelineExecute(pipeline, nullptr, 1), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    }
    EXPECT_EQ(a->behaviour.visits, 0);

    // Executing a pipeline from inside its own execution: refused, the outer one goes on.
    static Pipeline *Self;
    static Pipeline *Nested;
    Self = PipelineUnlock(locked);
    ASSERT_NE(Self, nullptr);
    a->behaviour.work = [](NodeInstance *, Packet *, const ExecutionParams *) {
        Nested = PipelineExecute(Self, nullptr, 1);
    };
    Nested = Self;
    EXPECT_EQ(PipelineExecute(Self, nullptr, 1), Self);
    EXPECT_EQ(Nested, nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(a->behaviour.visits, 1);
    PipelineDestroy(Self);
    PipelineDestroy(empty);
}

// An execution from inside a node body never resets the heap, and the outer one gets its
// current pipeline and success back.
TEST_F(PipelineRunTest, NestedExecutionKeepsTheOuterData)
{
    TestNodes nodes;
    static Pipeline *Inner;
    static Pipeline *Outer;
    TestDescriptor *outer = nodes.Add("Outer", {{&TestClusterY, N, 0}}, {{V}}, true);
    TestDescriptor *after = nodes.Add("After", {{&TestClusterY, R, 0}}, {{U}});
    TestDescriptor *inner = nodes.Add("Inner", {{&TestClusterX, N, 1}}, {{V}}, true);
    outer->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        Cluster *y = ClusterInitialize(ClusterLockWrite(packet, 0), 64, 16);
        ASSERT_NE(y, nullptr);
        std::memset(y->data, 0x5A, 64 * 16);
        EXPECT_EQ(PipelineExecute(Inner, nullptr, 1), Inner);
        EXPECT_EQ(PipelineGetCurrent(), Outer);
        EXPECT_EQ(PipelineExecutionSucceeding(), 1);
    };
    inner->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        Cluster *x = ClusterInitialize(ClusterLockWrite(packet, 0), 64, 16);
        ASSERT_NE(x, nullptr);
        std::memset(x->data, 0x11, 64 * 16);
    };
    after->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        Cluster *y = ClusterLockRead(packet, 0);
        ASSERT_TRUE(ClusterHasData(y));
        const uint8_t *bytes = static_cast<const uint8_t *>(y->data);
        for (int i = 0; i < 64 * 16; ++i) {
            ASSERT_EQ(bytes[i], 0x5A) << i;
        }
    };
    Inner = PipelineUnlock(ChainOf({inner}));
    Pipeline *pipeline = PipelineUnlock(ChainOf({outer, after}));
    Outer = pipeline;
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(Inner, nullptr);
    EXPECT_EQ(PipelineExecute(pipeline, nullptr, 1), pipeline);
    EXPECT_EQ(after->behaviour.visits, 1);
    EXPECT_EQ(inner->behaviour.visits, 1);
    PipelineDestroy(Inner);
    PipelineDestroy(pipeline);
}

// Dispatch frees what does not live on the output taken, and nothing when word 0 says every
// cluster survives it.
TEST_F(PipelineRunTest, DispatchReleasesOnlyWhatDiesOnTheOutput)
{
    TestNodes nodes;
    // Out0 keeps Y for B; Out1 leads to C, which wants neither, so Y dies there.
    TestDescriptor *feeder = nodes.Add("Feeder", {{&TestClusterY, N, 0}}, {{V}}, true);
    TestDescriptor *split = nodes.Add("Split", {}, {{}, {}});
    TestDescriptor *b = nodes.Add("B", {{&TestClusterY, R, 0}}, {{U}});
    TestDescriptor *c = nodes.Add("C", {{&TestClusterY, O, 0}}, {{U}});
    feeder->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        ASSERT_NE(ClusterInitialize(ClusterLockWrite(packet, 0), 4, 4), nullptr);
    };
    static int32_t YSlot;
    static bool YPresent;
    auto look = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        YPresent = packet->clusters[YSlot].reference != nullptr;
    };
    b->behaviour.work = look;
    c->behaviour.work = look;
    Pipeline *pipeline = PipelineLock(PipelineCreate());
    NodeDescriptor *chain[] = {&feeder->descriptor, &split->descriptor, &b->descriptor, nullptr};
    NodeDescriptor *lone[] = {&c->descriptor, nullptr};
    int32_t cIndex = -1;
    ASSERT_NE(PipelineAddNodes(pipeline, nullptr, chain), nullptr);
    ASSERT_NE(PipelineAddNodes(pipeline, &cIndex, lone), nullptr);
    ASSERT_NE(PipelineConnect(pipeline, &pipeline->nodes[1].outputLinks[1],
                              &pipeline->nodes[cIndex]),
              nullptr);
    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    NodeInstance *splitNode = PipelineFindNodeByName(pipeline, "Split", nullptr);
    YSlot = SlotOf(PipelineFindNodeByName(pipeline, "B", nullptr), &TestClusterY);
    ASSERT_GE(YSlot, 0);
    // On output 0 every cluster at Split lives: word 0 has bit 0.
    EXPECT_TRUE(splitNode->liveMasks[0] & 1u);
    EXPECT_TRUE(splitNode->liveMasks[0] & 2u);   // C also takes Y, optional, through output 1

    split->behaviour.output = 0;
    ASSERT_EQ(PipelineExecute(pipeline, nullptr, 1), pipeline);
    EXPECT_TRUE(YPresent);
    PipelineDestroy(pipeline);

    // With C not taking Y, Y dies on output 1.
    TestDescriptor *d = nodes.Add("D", {}, {{}});
    d->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        YPresent = packet->clusters[YSlot].reference != nullptr;
    };
    pipeline = PipelineLock(PipelineCreate());
    NodeDescriptor *lone2[] = {&d->descriptor, nullptr};
    ASSERT_NE(PipelineAddNodes(pipeline, nullptr, chain), nullptr);
    ASSERT_NE(PipelineAddNodes(pipeline, &cIndex, lone2), nullptr);
    ASSERT_NE(PipelineConnect(pipeline, &pipeline->nodes[1].outputLinks[1],
                              &pipeline->nodes[cIndex]),
              nullptr);
    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    splitNode = PipelineFindNodeByName(pipeline, "Split", nullptr);
    const int32_t slotAtSplit = SlotOf(PipelineFindNodeByName(pipeline, "B", nullptr),
                                       &TestClusterY);
    YSlot = slotAtSplit;
    EXPECT_FALSE(splitNode->liveMasks[0] & 2u);
    EXPECT_EQ(splitNode->liveMasks[slotAtSplit + 1], 1u);
    split->behaviour.output = 1;
    YPresent = true;
    ASSERT_EQ(PipelineExecute(pipeline, nullptr, 1), pipeline);
    EXPECT_EQ(d->behaviour.visits, 1);
    EXPECT_FALSE(YPresent);
    PipelineDestroy(pipeline);
}

TEST_F(PipelineRunTest, ExternalDataIsCopiedOnceWhenLockedForWriting)
{
    TestNodes nodes;
    TestDescriptor *feeder = nodes.Add("Feeder", {{&TestClusterX, N, 0}}, {{V}}, true);
    TestDescriptor *writer = nodes.Add("Writer", {{&TestClusterX, R, 0}}, {{V}});
    feeder->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        FeedData *feed = static_cast<FeedData *>(params->data);
        ClusterSetExternalData(ClusterLockWrite(packet, 0), feed->external, sizeof(float), 8);
    };
    writer->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        FeedData *feed = static_cast<FeedData *>(params->data);
        Cluster *first = ClusterLockWrite(packet, 0);
        ASSERT_NE(first, nullptr);
        void *copy = first->data;
        EXPECT_NE(copy, feed->external);
        EXPECT_EQ(first->flags & (ClusterExternal | ClusterExternalWritable), 0);
        EXPECT_TRUE(first->flags & ClusterHoldsData);
        EXPECT_EQ(std::memcmp(copy, feed->external, sizeof(feed->external)), 0);
        static_cast<float *>(copy)[0] = -1.0f;
        Cluster *second = ClusterLockWrite(packet, 0);
        EXPECT_EQ(second->data, copy);   // no second copy
        EXPECT_EQ(static_cast<float *>(second->data)[0], -1.0f);

        // Resizing heap data keeps its contents; the count drops to what fits.
        ASSERT_NE(ClusterResize(second, 3), nullptr);
        EXPECT_EQ(second->used, 3u);
        EXPECT_EQ(static_cast<float *>(second->data)[1], 2.0f);
        ASSERT_NE(ClusterResize(second, 1000), nullptr);
        EXPECT_EQ(second->allocated, 1000u);
        EXPECT_EQ(static_cast<float *>(second->data)[2], 3.0f);
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder, writer}));
    ASSERT_NE(pipeline, nullptr);
    FeedData feed;
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    EXPECT_EQ(feed.external[0], 1.0f);   // the caller's array is untouched
    PipelineDestroy(pipeline);
}

// Resizing external data copies it into the heap first (the heap cannot reallocate memory it
// does not own); an external array marked writable is written in place.
TEST_F(PipelineRunTest, ExternalDataResizedOrWrittenInPlace)
{
    TestNodes nodes;
    // X is forced present: nobody downstream takes it, but the feeder works on it.
    TestDescriptor *feeder = nodes.Add("Feeder", {{&TestClusterX, N, 1}}, {{V}}, true);
    feeder->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        FeedData *feed = static_cast<FeedData *>(params->data);
        Cluster *x = ClusterLockWrite(packet, 0);
        ClusterSetExternalData(x, feed->external, sizeof(float), 8);
        ASSERT_NE(ClusterResize(x, 16), nullptr);
        EXPECT_NE(x->data, feed->external);
        EXPECT_EQ(x->flags & ClusterExternal, 0);
        EXPECT_EQ(x->used, 8u);
        EXPECT_EQ(static_cast<float *>(x->data)[7], 8.0f);

        ClusterSetExternalData(x, feed->external, sizeof(float), 8);
        x->flags |= ClusterExternalWritable;
        Cluster *again = ClusterLockWrite(packet, 0);
        EXPECT_EQ(again->data, feed->external);
        // Owned data given to the cluster drops the external flags.
        void *owned = PipelineHeapAlloc(params->heap, 64);
        ClusterSetOwnedData(again, owned, 4, 16);
        EXPECT_EQ(again->flags & (ClusterExternal | ClusterExternalWritable), 0);
        EXPECT_EQ(again->data, owned);
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder}));
    FeedData feed;
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    PipelineDestroy(pipeline);
}

// An initialise or resize that finds no memory leaves the cluster without data, and the node
// that sees it fails the execution.
TEST_F(PipelineRunTest, FailedClusterAllocationsFailTheExecution)
{
    TestNodes nodes;
    TestDescriptor *feeder = nodes.Add("Feeder", {{&TestClusterX, N, 1}}, {{V}}, true);
    static int Case;
    feeder->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        Cluster *x = ClusterLockWrite(packet, 0);
        ErrorTake();
        Cluster *result = nullptr;
        if (Case == 0) {
            result = ClusterInitialize(x, 0x80000000u, 4);   // beyond any block
        } else if (Case == 1) {
            ASSERT_NE(ClusterInitialize(x, 4, 4), nullptr);
            result = ClusterResize(x, 0xFFFFFFFFu);
        } else {
            // Larger than the heap's room, so the copy needs a new superblock.
            static float big[1 << 20];
            ClusterSetExternalData(x, big, sizeof(float), 1 << 20);
            RefuseAllocation(1);   // the heap must grow for the copy and cannot
            result = ClusterLockWrite(packet, 0);
            CountingMemory.refuseAt = 0;
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
        EXPECT_EQ(x->data, nullptr);
        EXPECT_EQ(x->flags & ClusterHoldsData, 0);
        EXPECT_EQ(x->allocated, 0u);
        EXPECT_EQ(x->used, 0u);
        TestDescriptor::Of(PipelineGetCurrent()->nodes)->behaviour.result = result != nullptr;
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder}));
    FeedData feed;
    for (Case = 0; Case < 3; ++Case) {
        SCOPED_TRACE(Case);
        feeder->behaviour.result = 1;
        EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
    }
    PipelineDestroy(pipeline);
}

// Handing the packet to another pipeline moves what its entry takes and frees the rest.
TEST_F(PipelineRunTest, HandingThePacketOnMovesWhatTheTargetTakes)
{
    TestNodes nodes;
    static Pipeline *Target;
    static void *YData;
    TestDescriptor *feeder =
        nodes.Add("Feeder", {{&TestClusterX, N, 0}, {&TestClusterY, N, 0}}, {{V, V}}, true);
    TestDescriptor *hand =
        nodes.Add("Hand", {{&TestClusterX, R, 0}, {&TestClusterY, R, 0}}, {{U, U}});
    TestDescriptor *takes = nodes.Add("Takes", {{&TestClusterY, R, 0}}, {{U}});
    feeder->behaviour.work = FeedXAndY;
    hand->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *params) {
        Pipeline *current = PipelineGetCurrent();
        YData = ClusterLockRead(packet, 1)->data;
        ASSERT_EQ(PacketHandToPipeline(current, Target), 1);
        EXPECT_EQ(current->packetState, PacketDestroyed);
        for (uint32_t s = 0; s < current->slotCount; ++s) {
            EXPECT_EQ(packet->clusters[s].reference, nullptr);
        }
        EXPECT_EQ(Target->packetState, PacketInTransit);
        NodeInstance *entry = &Target->nodes[0];
        Pipeline *saved = PipelineSetCurrent(Target);
        EXPECT_EQ(entry->descriptor->body(entry, params), 1);
        PipelineSetCurrent(saved);
        EXPECT_EQ(PacketHandToPipeline(current, Target), 0);   // nothing alive to hand on
    };
    takes->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        Cluster *y = ClusterLockRead(packet, 0);
        ASSERT_TRUE(ClusterHasData(y));
        EXPECT_EQ(y->data, YData);
        EXPECT_EQ(y->reference->definition, &TestClusterY);
        EXPECT_EQ(static_cast<uint8_t *>(y->data)[0], 0xAB);
    };
    Target = PipelineUnlock(ChainOf({takes}));
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder, hand}));
    ASSERT_NE(Target, nullptr);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(Target->inputCount, 1u);
    FeedData feed;
    // The hand-over leaves the target's entry to be called: the handing node makes the target
    // current, calls it, and makes its own pipeline current again, as a per-material node does.
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    EXPECT_EQ(takes->behaviour.visits, 1);
    PipelineDestroy(Target);
    PipelineDestroy(pipeline);
}

// After its first run a workload calls no engine memory function: the packet and the tables
// are laid out once, and the heap has grown as far as it needs.
TEST_F(PipelineRunTest, ASteadyWorkloadAllocatesNothingAfterTheFirstRun)
{
    TestNodes nodes;
    TestDescriptor *feeder =
        nodes.Add("Feeder", {{&TestClusterX, N, 0}, {&TestClusterY, N, 0}}, {{V, V}}, true);
    TestDescriptor *grow = nodes.Add("Grow", {{&TestClusterY, R, 0}}, {{V}});
    feeder->behaviour.work = FeedXAndY;
    grow->behaviour.work = [](NodeInstance *, Packet *packet, const ExecutionParams *) {
        // Beyond the heap's first superblock, so the first run grows it.
        ASSERT_NE(ClusterResize(ClusterLockWrite(packet, 0), 200000), nullptr);
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({feeder, grow}));
    FeedData feed;
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    const int64_t calls = CountingMemory.calls;
    const size_t heapSize = PipelineHeapTotalSize(PipelineGetHeap());
    for (int run = 0; run < 100; ++run) {
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    }
    EXPECT_EQ(CountingMemory.calls, calls);
    EXPECT_EQ(PipelineHeapTotalSize(PipelineGetHeap()), heapSize);
    PipelineDestroy(pipeline);
}

// A pipeline destroyed while unlocked terms its nodes; owned descriptor copies go with it.
TEST_F(PipelineRunTest, DestroyReleasesNodesAndOwnedDescriptors)
{
    TestNodes nodes;
    TestDescriptor *a = nodes.Add("A", {}, {{}}, true);
    static int Terms;
    Terms = 0;
    a->descriptor.instanceTerm = [](NodeInstance *) { ++Terms; };
    Pipeline *pipeline = ChainOf({a});
    ASSERT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[0], &TestClusterX), pipeline);
    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->nodes[0].descriptor->useCount, 1);
    EXPECT_EQ(PipelineDestroy(pipeline), 1);
    EXPECT_EQ(Terms, 1);
    EXPECT_EQ(PipelineDestroy(nullptr), 1);
}

}   // namespace
