// Building and unlocking pipelines: small graphs as a table (what the entry node takes, how many
// packet slots, which clusters each node sees, or the error), the building operations' refusals,
// and the faults of resolution and initialisation that used to go unnoticed.
#include <algorithm>

#include "engine/pipe/tests/pipe_fixture.h"

namespace {

// Declares small pipelines as data, builds them through the public building calls and checks what
// the unlock makes of them. BuildGraph turns a GraphCase into a locked pipeline, the state in
// which nodes and links may be changed; PipelineUnlock then resolves it, and SlotHolding reads the
// resulting slots back. Later tests build by hand or with ChainOf to reach refusals, limits,
// failing init functions and refused memory. Errors travel through one record that ErrorTake reads
// and clears, so it has to be emptied before the call under test and read right after it.
struct NodeSpec {
    const char *name;
    // The order matters: the entries of each row in validities are matched to these uses by
    // position.
    std::vector<TestClusterUse> uses;
    // One row per output. {{}} is therefore one output that says nothing about clusters, while {}
    // is a node without outputs.
    std::vector<std::vector<int32_t>> validities;
};

// Both ends are positions in GraphCase::nodes. They equal positions in pipeline->nodes only until
// the unlock, which may reorder that array.
struct Edge {
    int from;
    uint32_t output;
    int to;
};

// The node is given by name because its index can change in the unlock. With present false the
// test demands that no slot of the node holds the definition.
struct Sees {
    const char *node;
    const ClusterDefinition *definition;
    bool present;
};

// When error is set, only nodes and edges matter besides it: the test then checks the refusal and
// never looks at slots, inputs or sees.
struct GraphCase {
    const char *what;
    std::vector<NodeSpec> nodes;   // the first is the entry node
    std::vector<Edge> edges;
    uint32_t error;                // 0: unlocks
    uint32_t slots;
    std::vector<PipelineInput> inputs;   // definition and requirement; slots not compared
    std::vector<Sees> sees;
};

// Clusters are told apart by the address of their definition, so these pointers serve as the
// identities in the table.
const ClusterDefinition *X = &TestClusterX;
const ClusterDefinition *Y = &TestClusterY;
const ClusterDefinition *Z = &TestClusterZ;
const ClusterDefinition *W = &TestClusterW;

std::vector<GraphCase> GraphCases()
{
    // Slots are counted by what is live at the same node, not by how many clusters the graph
    // names. In "clusters never live at one node share slot 0", X ends at A and Y starts at B, so
    // one slot serves both. In "a cluster made for the next node lives beside the input", X and Y
    // meet at A, so it takes two, although B sees only Y.
    return {
        {"one node: its required, accepted and forced clusters",
         {{"A", {{X, R, 0}, {Y, O, 0}, {Z, N, 1}}, {{U, U, U}}}},
         {}, 0, 3, {{X, R, 0}, {Y, O, 0}}, {{"A", Z, true}}},
        {"B requires X, A passes it on: the entry takes X",
         {{"A", {{X, N, 0}}, {{U}}}, {"B", {{X, R, 0}}, {{U}}}},
         {{0, 0, 1}}, 0, 1, {{X, R, 0}}, {{"A", X, true}, {"B", X, true}}},
        {"A produces X for B: the entry does not take it",
         {{"A", {{X, N, 0}}, {{V}}}, {"B", {{X, R, 0}}, {{U}}}},
         {{0, 0, 1}}, 0, 1, {}, {{"A", X, true}, {"B", X, true}}},
        {"A destroys the X that B requires",
         {{"A", {{X, N, 0}}, {{I}}}, {"B", {{X, R, 0}}, {{U}}}},
         {{0, 0, 1}}, ErrorClusterInvalidated, 0, {}, {}},
        {"A destroys the X that B would take: B goes without",
         {{"A", {{X, N, 0}}, {{I}}}, {"B", {{X, O, 0}}, {{U}}}},
         {{0, 0, 1}}, 0, 0, {}, {{"B", X, false}}},
        {"D keeps an optional X while one of its two inputs carries it",
         {{"A", {}, {{U}, {U}}}, {"B", {{X, N, 0}}, {{I}}}, {"C", {}, {{}}},
          {"D", {{X, O, 0}}, {{U}}}},
         {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {2, 0, 3}}, 0, 1, {{X, O, 0}}, {{"D", X, true}}},
        {"a cluster made for the next node lives beside the input",
         {{"A", {{X, R, 0}, {Y, N, 0}}, {{I, V}}}, {"B", {{Y, R, 0}}, {{U}}}},
         {{0, 0, 1}}, 0, 2, {{X, R, 0}}, {{"B", Y, true}}},
        {"clusters never live at one node share slot 0",
         {{"A", {{X, R, 0}}, {{I}}}, {"B", {{Y, N, 0}}, {{V}}}, {"C", {{Y, R, 0}}, {{U}}}},
         {{0, 0, 1}, {1, 0, 2}}, 0, 1, {{X, R, 0}}, {{"A", X, true}, {"C", Y, true}}},
        {"a node feeding back to an earlier one",
         {{"A", {}, {{}}}, {"B", {}, {{}}}, {"C", {}, {{}}}},
         {{0, 0, 1}, {1, 0, 2}, {2, 0, 1}}, ErrorPipelineCycle, 0, {}, {}},
        {"a node without input besides the entry",
         {{"A", {}, {{}}}, {"B", {}, {{}}}},
         {}, ErrorNodeWithoutInput, 0, {}, {}},
        {"an entry node with an input",
         {{"A", {}, {{}}}, {"B", {}, {{}}}},
         {{0, 0, 1}, {1, 0, 0}}, ErrorEntryNode, 0, {}, {}},
        {"a null cluster definition",
         {{"A", {{nullptr, R, 0}}, {{U}}}},
         {}, ErrorClusterNull, 0, {}, {}},
        {"one definition listed twice",
         {{"A", {{X, R, 0}, {X, O, 0}}, {{U, U}}}},
         {}, ErrorClusterListedTwice, 0, {}, {}},
        // The withdrawal of the optional X moves the required Y into X's place in B's set; Y
        // must still be examined, or nothing supplies it.
        {"optional before required on a destroying output",
         {{"A", {{X, N, 0}}, {{I}}}, {"B", {{X, O, 0}, {Y, R, 0}}, {{U, U}}}},
         {{0, 0, 1}}, 0, 1, {{Y, R, 0}}, {{"B", Y, true}, {"B", X, false}}},
        // A withdrawal travels on down the outputs that pass the cluster on unchanged.
        {"a withdrawn optional cluster is withdrawn below too",
         {{"A", {{X, N, 0}}, {{I}}}, {"B", {{X, O, 0}}, {{U}}}, {"C", {{X, O, 0}}, {{U}}}},
         {{0, 0, 1}, {1, 0, 2}}, 0, 0, {}, {{"B", X, false}, {"C", X, false}}},
        {"a cluster made on one output and passed on by the other",
         {{"A", {{W, N, 0}}, {{V}, {U}}}, {"B", {{W, O, 0}}, {{U}}}, {"C", {{W, O, 0}}, {{U}}},
          {"D", {}, {{}}}},
         {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {2, 0, 3}}, 0, 1, {{W, O, 0}},
         {{"B", W, true}, {"C", W, true}}},
    };
}

// Adds nothing to its base; TEST_F takes the suite's name from the fixture class.
class PipelineBuildTest : public PipelineEngineTest {};

// The packet slot in which the node sees the definition (listed by its descriptor or only
// passed through it), or -1.
int32_t SlotHolding(const Pipeline *pipeline, const NodeInstance *node,
                    const ClusterDefinition *definition)
{
    // Meant for an unlocked pipeline, since slotCount and slotRefs come out of the resolution.
    for (uint32_t s = 0; s < pipeline->slotCount; ++s) {
        // A slot in which the node sees nothing has a null reference, so that is tested first.
        // Definitions are compared by address; two with equal contents are still different
        // clusters.
        if (node->slotRefs[s] && node->slotRefs[s]->definition == definition) {
            return int32_t(s);
        }
    }
    return -1;
}

// A locked pipeline of the case's nodes (added one at a time, so nothing is chained) and edges.
Pipeline *BuildGraph(TestNodes *nodes, const GraphCase &graph)
{
    // A new pipeline starts unlocked and would refuse the nodes, so it is locked before anything
    // is added.
    Pipeline *pipeline = PipelineLock(PipelineCreate());
    for (const NodeSpec &shape : graph.nodes) {
        TestDescriptor *test = nodes->Add(shape.name, shape.uses, shape.validities);
        // The list ends at the null pointer; no count is passed.
        NodeDescriptor *list[] = {&test->descriptor, nullptr};
        // Nodes given in one call are linked through output 0, and PipelineConnect refuses an
        // output that is already linked, so chaining here would block the edges below.
        EXPECT_NE(PipelineAddNodes(pipeline, nullptr, list), nullptr);
    }
    // Runs after all nodes are in, so an edge may lead to any of them, backwards too: {1, 0, 0}
    // links B's output 0 to the entry node.
    for (const Edge &edge : graph.edges) {
        NodeInstance *from = &pipeline->nodes[edge.from];
        EXPECT_NE(PipelineConnect(pipeline, &from->outputLinks[edge.output],
                                  &pipeline->nodes[edge.to]),
                  nullptr);
    }
    return pipeline;
}

TEST_F(PipelineBuildTest, SmallGraphsResolveOrFailWithTheirError)
{
    for (const GraphCase &graph : GraphCases()) {
        SCOPED_TRACE(graph.what);
        // Declared before the pipeline is built and still alive at its destruction, because the
        // nodes point at these descriptors and their use counts change with the pipeline.
        TestNodes nodes;
        Pipeline *pipeline = BuildGraph(&nodes, graph);
        // Drops whatever building left in the error record, so that the code read below belongs to
        // the unlock.
        ErrorTake();
        Pipeline *unlocked = PipelineUnlock(pipeline);
        const ErrorRecord error = ErrorTake();
        if (graph.error) {
            EXPECT_EQ(unlocked, nullptr);
            EXPECT_EQ(error.code, graph.error);
            // A refused unlock leaves the pipeline open for building and keeps no layout.
            EXPECT_EQ(pipeline->locked, 1);
            EXPECT_EQ(pipeline->layoutBlock, nullptr);
        } else {
            // Stops the test here on failure, as the checks below read the resolved layout.
            ASSERT_EQ(unlocked, pipeline) << std::hex << error.code;
            EXPECT_EQ(pipeline->locked, 0);
            EXPECT_EQ(pipeline->entryNode, 0);
            EXPECT_STREQ(pipeline->nodes[0].descriptor->name, graph.nodes[0].name);
            EXPECT_EQ(pipeline->slotCount, graph.slots);
            std::vector<PipelineInput> expected = graph.inputs;
            // The pipeline lists its inputs by ascending definition address. Where the linker puts
            // the test clusters is not fixed, so the table's inputs are sorted the same way before
            // the two lists are compared by index.
            std::sort(expected.begin(), expected.end(), [](auto &a, auto &b) {
                return uintptr_t(a.definition) < uintptr_t(b.definition);
            });
            // The loop indexes expected with the pipeline's count, so a mismatch must end the test
            // first.
            ASSERT_EQ(pipeline->inputCount, expected.size());
            for (uint32_t i = 0; i < pipeline->inputCount; ++i) {
                EXPECT_EQ(pipeline->inputs[i].definition, expected[i].definition);
                EXPECT_EQ(pipeline->inputs[i].requirement, expected[i].requirement);
                // The slot number is not taken from the table: it has to be the one where the
                // entry node itself sees the cluster.
                EXPECT_EQ(pipeline->inputs[i].slot,
                          SlotHolding(pipeline, &pipeline->nodes[0], expected[i].definition));
            }
            for (const Sees &sees : graph.sees) {
                const NodeInstance *node = PipelineFindNodeByName(pipeline, sees.node, nullptr);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(SlotHolding(pipeline, node, sees.definition) >= 0, sees.present)
                    << sees.node << " " << sees.definition->name;
            }
        }
        // Reached with a locked pipeline after a refusal and an unlocked one after a success; both
        // can be destroyed.
        PipelineDestroy(pipeline);
    }
}

// Every node comes after all nodes that feed it, and links follow the nodes.
TEST_F(PipelineBuildTest, UnlockOrdersNodesAfterTheirInputs)
{
    TestNodes nodes;
    // By index the nodes are E 0, D 1, C 2, B 3, A 4, so the edges read E to B, E to A, B to C, A
    // to D and C to D.
    GraphCase graph = {"diamond added backwards",
                       {{"E", {}, {{}, {}}}, {"D", {}, {{}}}, {"C", {}, {{}}}, {"B", {}, {{}}},
                        {"A", {}, {{}}}},
                       {{0, 0, 3}, {0, 1, 4}, {3, 0, 2}, {4, 0, 1}, {2, 0, 1}},
                       0, 0, {}, {}};
    Pipeline *pipeline = BuildGraph(&nodes, graph);
    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    std::vector<std::string> order;
    for (uint32_t i = 0; i < pipeline->nodeCount; ++i) {
        order.push_back(pipeline->nodes[i].descriptor->name);
        for (uint32_t o = 0; o < pipeline->nodes[i].outputCount; ++o) {
            // -1 marks an output without a link, such as D's.
            if (pipeline->nodes[i].outputLinks[o] >= 0) {
                // Links are node indices, so the unlock has to renumber them when it moves nodes.
                // Each pointing past its own node proves both the order and the renumbering.
                EXPECT_GT(pipeline->nodes[i].outputLinks[o], int32_t(i));
            }
        }
    }
    // Only the ends are fixed. A B C, B A C and B C A are all valid between them, so the middle is
    // left to the link check above.
    EXPECT_EQ(order.front(), "E");
    EXPECT_EQ(order.back(), "D");   // it waits for both C and A
    PipelineDestroy(pipeline);
}

TEST_F(PipelineBuildTest, BuildingOperationsRefuseWhatTheyCannotDo)
{
    TestNodes nodes;
    TestDescriptor *a = nodes.Add("A", {{&TestClusterX, R, 0}}, {{U}});
    TestDescriptor *b = nodes.Add("B", {}, {{}});
    TestDescriptor *sink = nodes.Add("Sink", {}, {});

    // Every operation passes null on.
    NodeDescriptor *list[] = {&a->descriptor, &b->descriptor, nullptr};
    // Passing null on lets calls be nested and the result checked once, at the outermost call.
    EXPECT_EQ(PipelineUnlock(PipelineAddNodes(PipelineLock(nullptr), nullptr, list)), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);

    Pipeline *pipeline = PipelineCreate();
    EXPECT_EQ(PipelineAddNodes(pipeline, nullptr, list), nullptr);   // not locked
    EXPECT_EQ(ErrorTake().code, ErrorPipelineNotLocked);
    // Unlocking counts as a building operation too: it needs a locked pipeline.
    EXPECT_EQ(PipelineUnlock(pipeline), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorPipelineNotLocked);

    // Receives the index of the first node a call adds: 0 here, and 2 for the later addition
    // behind A and B.
    int32_t first = -1;
    ASSERT_EQ(PipelineAddNodes(PipelineLock(pipeline), &first, list), pipeline);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(pipeline->nodes[0].outputLinks[0], 1);   // chained through output 0

    // A chain whose middle node has no output to chain through: nothing is added.
    NodeDescriptor *broken[] = {&b->descriptor, &sink->descriptor, &a->descriptor, nullptr};
    NodeDescriptor *oldDescriptor = pipeline->nodes[1].descriptor;
    EXPECT_EQ(PipelineAddNodes(pipeline, &first, broken), nullptr);
    EXPECT_EQ(pipeline->nodeCount, 2u);
    // Would read 2 had the refused call written it.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(pipeline->nodes[1].descriptor, oldDescriptor);

    // Connecting a connected output, or to a node of another pipeline, leaves the link.
    Pipeline *other = PipelineLock(PipelineCreate());
    NodeDescriptor *one[] = {&b->descriptor, nullptr};
    ASSERT_EQ(PipelineAddNodes(other, nullptr, one), other);
    NodeDescriptor *more[] = {&b->descriptor, nullptr};
    // Adds a second node from B's descriptor. It is not linked to the existing nodes: chaining
    // joins only the nodes of one call, so node 1's output stays free for the attempts below.
    ASSERT_EQ(PipelineAddNodes(pipeline, &first, more), pipeline);
    EXPECT_EQ(first, 2);
    // The result points at the link itself, so *link shows whether a refused connect changed it.
    int32_t *link = NodeFindOutputByName(&pipeline->nodes[0], "Out0");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(PipelineConnect(pipeline, link, &pipeline->nodes[2]), nullptr);
    EXPECT_EQ(*link, 1);
    int32_t *free = NodeFindOutputByName(&pipeline->nodes[1], "Out0");
    EXPECT_EQ(PipelineConnect(pipeline, free, &other->nodes[0]), nullptr);
    // Four bytes into node 2 lies within the node array but is not the start of a node; a check of
    // the range alone would accept it.
    EXPECT_EQ(PipelineConnect(pipeline, free,
                              reinterpret_cast<NodeInstance *>(
                                  reinterpret_cast<char *>(&pipeline->nodes[2]) + 4)),
              nullptr);
    EXPECT_EQ(*free, -1);
    EXPECT_EQ(PipelineConnect(pipeline, free, &pipeline->nodes[2]), pipeline);
    EXPECT_EQ(NodeFindOutputByName(&pipeline->nodes[1], "Out7"), nullptr);

    // Finding by name, after a given node.
    EXPECT_EQ(PipelineFindNodeByName(pipeline, "B", nullptr), &pipeline->nodes[1]);
    // The search starts behind the given node, so passing the last hit steps through nodes of the
    // same name.
    EXPECT_EQ(PipelineFindNodeByName(pipeline, "B", &pipeline->nodes[1]), &pipeline->nodes[2]);
    // Names are compared with case.
    EXPECT_EQ(PipelineFindNodeByName(pipeline, "b", nullptr), nullptr);
    EXPECT_EQ(NodeIfValid(nullptr), nullptr);

    // Adding a cluster: an owned copy once, refused the second time.
    EXPECT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[1], &TestClusterY), pipeline);
    // Good only until the next cluster is added to this node, which puts another descriptor in its
    // place.
    const NodeDescriptor *copy = pipeline->nodes[1].descriptor;
    EXPECT_EQ(copy->owned, 1);
    EXPECT_EQ(copy->clusterCount, 1u);
    // A cluster added this way is optional, so it cannot make the pipeline demand a new input.
    EXPECT_EQ(copy->requirements[0], ClusterOptional);
    EXPECT_STREQ(copy->name, "B");
    EXPECT_STREQ(copy->outputs[0].name, "Out0");
    EXPECT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[1], &TestClusterY), nullptr);
    EXPECT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[0], nullptr), nullptr);
    // A second cluster replaces the unused owned copy by a new one.
    EXPECT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[1], &TestClusterZ), pipeline);
    EXPECT_EQ(pipeline->nodes[1].descriptor->clusterCount, 2u);

    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    // Refused because the pipeline is unlocked now, not because of the cluster.
    EXPECT_EQ(PipelineAddClusterToNode(pipeline, &pipeline->nodes[1], &TestClusterW), nullptr);
    // Unlocking counts one use for each node on its descriptor, and locking again takes it back.
    EXPECT_EQ(pipeline->nodes[1].descriptor->useCount, 1);
    EXPECT_EQ(a->descriptor.useCount, 1);
    EXPECT_EQ(PipelineLock(pipeline), pipeline);
    EXPECT_EQ(a->descriptor.useCount, 0);
    EXPECT_EQ(PipelineLock(pipeline), pipeline);   // already locked: unchanged
    PipelineDestroy(other);
    PipelineDestroy(pipeline);
    // Several refusals above were not followed by an ErrorTake; this clears what they recorded.
    ErrorTake();
}

TEST_F(PipelineBuildTest, DescriptorsBeyondTheLimitsAreRefused)
{
    TestNodes nodes;
    std::vector<TestClusterUse> many;
    // 33 separate objects with equal contents count as 33 clusters, since identity is the address.
    // The vector gets its full size at once because the uses keep pointers into it.
    std::vector<ClusterDefinition> definitions(33, ClusterDefinition{"C.csl", 0, 0, 0});
    for (ClusterDefinition &definition : definitions) {
        many.push_back({&definition, O, 0});
    }
    TestDescriptor *clusters = nodes.Add("Clusters", many, {std::vector<int32_t>(33, U)});
    TestDescriptor *outputs =
        nodes.Add("Outputs", {}, std::vector<std::vector<int32_t>>(33, std::vector<int32_t>{}));
    // Each descriptor breaks one limit only, 33 clusters with a single output or 33 outputs
    // without clusters, so the code tells which check refused it.
    for (auto [test, code] : {std::pair{clusters, ErrorTooManyClusters},
                              std::pair{outputs, ErrorTooManyOutputs}}) {
        Pipeline *pipeline = PipelineLock(PipelineCreate());
        NodeDescriptor *list[] = {&test->descriptor, nullptr};
        EXPECT_EQ(PipelineAddNodes(pipeline, nullptr, list), nullptr);
        EXPECT_EQ(ErrorTake().code, code);
        EXPECT_EQ(pipeline->nodeCount, 0u);
        PipelineDestroy(pipeline);
    }
}

// 33 clusters live at one node cannot have a slot each: error 32, not a shift by 32.
TEST_F(PipelineBuildTest, ThirtyThreeLiveClustersFailWithError32)
{
    TestNodes nodes;
    // Neither node lists more than 32 clusters, so both can be added. A requires definitions 0 to
    // 31 and B requires number 32, which nothing in the graph supplies. The entry must take it and
    // carry it through A, where 32 + 1 = 33 are then live.
    std::vector<ClusterDefinition> definitions(33, ClusterDefinition{"C.csl", 0, 0, 0});
    std::vector<TestClusterUse> first;
    for (int i = 0; i < 32; ++i) {
        first.push_back({&definitions[i], R, 0});
    }
    TestDescriptor *a = nodes.Add("A", first, {std::vector<int32_t>(32, U)});
    TestDescriptor *b = nodes.Add("B", {{&definitions[32], R, 0}}, {{U}});
    Pipeline *pipeline = ChainOf({a, b});
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(PipelineUnlock(pipeline), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorPipelineBuildMemory);
    EXPECT_EQ(pipeline->locked, 1);
    PipelineDestroy(pipeline);

    // 32 fit exactly.
    Pipeline *fits = ChainOf({a});
    ASSERT_EQ(PipelineUnlock(fits), fits);
    EXPECT_EQ(fits->slotCount, 32u);
    PipelineDestroy(fits);
}

// Counters of the init functions of one descriptor.
struct InitCounters {
    int descriptorInits, descriptorTerms, inits, terms, configures;
    // With 0 no configure fails, as the count is already 1 at the first comparison.
    int failConfigureAt;   // the configure with this number fails (1 = the first)
};
InitCounters Counters;

int32_t CountDescriptorInit(NodeDescriptor *)
{
    ++Counters.descriptorInits;
    return 1;
}
void CountDescriptorTerm(NodeDescriptor *)
{
    ++Counters.descriptorTerms;
}
int32_t CountInit(NodeInstance *node)
{
    ++Counters.inits;
    // Needs the private data to be allocated before the init runs, with room for an int; the test
    // asks for 24 bytes.
    static_cast<int *>(node->privateData)[0] = 42;
    return 1;
}
void CountTerm(NodeInstance *)
{
    ++Counters.terms;
}
int32_t CountConfigure(NodeInstance *, Pipeline *)
{
    // Returns 0, a failure, for exactly one call. With failConfigureAt 2 the first call gives 1,
    // the second 0 and the third 1 again, so a retry passes without touching the counters.
    return ++Counters.configures != Counters.failConfigureAt;
}

// A failing configure undoes the inits made so far and leaves the pipeline locked, so that it
// can unlock again with use counts of one per node.
TEST_F(PipelineBuildTest, AFailedConfigureUndoesTheInitsAndUnlocksAgain)
{
    TestNodes nodes;
    TestDescriptor *a = nodes.Add("A", {}, {{}});
    TestDescriptor *b = nodes.Add("B", {}, {{}});
    for (TestDescriptor *test : {a, b}) {
        test->descriptor.descriptorInit = CountDescriptorInit;
        test->descriptor.descriptorTerm = CountDescriptorTerm;
        test->descriptor.instanceInit = CountInit;
        test->descriptor.instanceTerm = CountTerm;
        test->descriptor.instanceConfigure = CountConfigure;
        test->descriptor.privateDataSize = 24;
    }
    Counters = InitCounters{};
    Counters.failConfigureAt = 2;
    Pipeline *pipeline = ChainOf({a, b});
    EXPECT_EQ(PipelineUnlock(pipeline), nullptr);
    EXPECT_EQ(pipeline->locked, 1);
    EXPECT_EQ(Counters.inits, 2);
    // Both nodes had been initialised when the second configure failed, so both must be
    // terminated, the one whose configure succeeded included.
    EXPECT_EQ(Counters.terms, 2);
    EXPECT_EQ(Counters.descriptorInits, Counters.descriptorTerms);
    EXPECT_EQ(a->descriptor.useCount, 0);
    EXPECT_EQ(b->descriptor.useCount, 0);
    EXPECT_EQ(pipeline->layoutBlock, nullptr);
    EXPECT_EQ(pipeline->nodes[0].slotMap, nullptr);

    // The configure calls now carry the numbers 3 and 4, past the failing one.
    ASSERT_EQ(PipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(a->descriptor.useCount, 1);
    EXPECT_EQ(b->descriptor.useCount, 1);
    for (uint32_t i = 0; i < 2; ++i) {
        // The private data is made anew by the second unlock, and 42 shows that the init ran on
        // it.
        ASSERT_NE(pipeline->nodes[i].privateData, nullptr);
        EXPECT_EQ(static_cast<int *>(pipeline->nodes[i].privateData)[0], 42);
    }
    PipelineDestroy(pipeline);
    // Destroying an unlocked pipeline has to run the outstanding terms; the totals over both
    // unlocks must balance.
    EXPECT_EQ(Counters.inits, Counters.terms);
    EXPECT_EQ(Counters.descriptorInits, Counters.descriptorTerms);
    EXPECT_EQ(a->descriptor.useCount, 0);
}

// Memory refused at every allocation of an unlock in turn: each fails with an error, the
// pipeline stays locked and whole, and it unlocks once memory is back.
TEST_F(PipelineBuildTest, UnlockSurvivesEveryRefusedAllocation)
{
    TestNodes nodes;
    TestDescriptor *a = nodes.Add("A", {{&TestClusterX, R, 0}, {&TestClusterY, N, 0}}, {{U, V}});
    TestDescriptor *b = nodes.Add("B", {{&TestClusterY, R, 0}, {&TestClusterZ, O, 0}}, {{U, U}});
    // Has no upper bound of its own. It ends at the first n beyond the number of allocations an
    // unlock makes, when the refusal is never reached.
    for (int64_t n = 1;; ++n) {
        // Each round starts from a new pipeline, so that allocation n falls at the same point of
        // an unlock that has not been tried before.
        Pipeline *pipeline = ChainOf({a, b});
        ASSERT_NE(pipeline, nullptr);
        ErrorTake();
        RefuseAllocation(n);
        Pipeline *unlocked = PipelineUnlock(pipeline);
        // Must be read before refuseAt is set to 0, after which the comparison would hold in every
        // round and the loop would not end.
        const bool refused = CountingMemory.allocations >= CountingMemory.refuseAt;
        // Memory is given back here, as the second unlock below has to succeed.
        CountingMemory.refuseAt = 0;
        if (!refused) {
            EXPECT_EQ(unlocked, pipeline);
            PipelineDestroy(pipeline);
            break;
        }
        EXPECT_EQ(unlocked, nullptr) << "allocation " << n;
        EXPECT_EQ(ErrorTake().code, ErrorPipelineBuildMemory) << "allocation " << n;
        EXPECT_EQ(pipeline->locked, 1);
        // Unlocks the very pipeline that failed, which shows that the failure left its nodes and
        // links intact.
        ASSERT_EQ(PipelineUnlock(pipeline), pipeline) << "allocation " << n;
        PipelineDestroy(pipeline);
    }
}

}   // namespace
