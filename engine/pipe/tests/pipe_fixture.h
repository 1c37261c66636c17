// What the pipeline tests stand on: a started engine (null driver) with the pipeline module,
// whose memory table counts every call and can refuse the Nth allocation, and test node
// descriptors made from small tables (clusters with requirements, outputs with validities) whose
// bodies record their visits and pass the packet on through a chosen output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"

struct CountingMemoryState {
    int64_t calls;        // every allocate, resize and free
    int64_t live;
    int64_t refuseAt;     // the allocation with this number (1 = the next) fails; 0: none
    int64_t allocations;
    size_t largest;       // the largest size asked of allocate or resize
};

inline CountingMemoryState CountingMemory;

inline bool CountingRefuses()
{
    ++CountingMemory.allocations;
    return CountingMemory.refuseAt && CountingMemory.allocations == CountingMemory.refuseAt;
}

inline void *CountingAlloc(size_t size)
{
    ++CountingMemory.calls;
    CountingMemory.largest = std::max(CountingMemory.largest, size);
    if (CountingRefuses()) {
        return nullptr;
    }
    void *block = std::malloc(size ? size : 1);
    CountingMemory.live += block != nullptr;
    return block;
}

inline void CountingFree(void *block)
{
    ++CountingMemory.calls;
    CountingMemory.live -= block != nullptr;
    std::free(block);
}

inline void *CountingResize(void *block, size_t size)
{
    ++CountingMemory.calls;
    CountingMemory.largest = std::max(CountingMemory.largest, size);
    if (CountingRefuses()) {
        return nullptr;
    }
    void *resized = std::realloc(block, size ? size : 1);
    CountingMemory.live += resized && !block;
    return resized;
}

inline void *CountingAllocZeroed(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = CountingAlloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

inline const MemoryFunctionTable CountingMemoryFunctions = {CountingAlloc, CountingFree,
                                                            CountingResize, CountingAllocZeroed};

class PipelineEngineTest : public ::testing::Test {
protected:
    int window = 0;

    // Subsystems above the pipeline hand over their core modules and attach their plugins here.
    virtual bool ProvideModules()
    {
        return true;
    }
    virtual bool AttachPlugins()
    {
        return true;
    }
    // EngineFlagNoPooling makes every record a block of its own, for the leak check to see.
    virtual int32_t EngineFlags()
    {
        return 0;
    }

    void SetUp() override
    {
        CountingMemory = CountingMemoryState{};
        ASSERT_TRUE(ProvideModules());
        ASSERT_TRUE(PipelineProvideModules());
        ASSERT_TRUE(EngineInit(&CountingMemoryFunctions, EngineFlags()));
        ASSERT_TRUE(AttachPlugins());
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        ASSERT_NE(PipelineGetHeap(), nullptr);
        ErrorTake();
    }

    void TearDown() override
    {
        CountingMemory.refuseAt = 0;
        EngineStop();
        EngineClose();
        EngineTerm();
        EXPECT_EQ(CountingMemory.live, 0) << "blocks left behind";
    }

    // Refuses the Nth allocation from now (1 = the next one).
    static void RefuseAllocation(int64_t n)
    {
        CountingMemory.refuseAt = CountingMemory.allocations + n;
    }
};

// ---------------------------------------------------------------------------------------------
// Test nodes.

inline const ClusterDefinition TestClusterX = {"X.csl", 0, 0, 0};
inline const ClusterDefinition TestClusterY = {"Y.csl", 0, 0, 0};
inline const ClusterDefinition TestClusterZ = {"Z.csl", 0, 7, 0};
inline const ClusterDefinition TestClusterW = {"W.csl", 0, 0, 0};

enum : int32_t { U = OutputUnchanged, V = OutputValid, I = OutputInvalid };
enum : int32_t { N = ClusterNotWanted, R = ClusterRequired, O = ClusterOptional };

struct TestClusterUse {
    const ClusterDefinition *definition;
    int32_t requirement;
    int32_t forcePresent;
};

// What a test node's body does when it runs.
struct TestNodeBehaviour {
    uint32_t output = 0;                        // dispatched through
    int32_t result = 1;                         // returned
    void (*work)(NodeInstance *node, Packet *packet, const ExecutionParams *params) = nullptr;
    int32_t visits = 0;
    Packet *received = nullptr;                 // what PacketReceive (or create) gave
};

// Owns a NodeDescriptor and its arrays; the descriptor's address stays put.
struct TestDescriptor {
    NodeDescriptor descriptor{};
    std::string name;
    std::vector<ClusterRef> clusters;
    std::vector<int32_t> requirements;
    std::vector<std::string> outputNames;
    std::vector<std::vector<int32_t>> validities;
    std::vector<NodeOutputSpec> outputs;
    TestNodeBehaviour behaviour;
    bool entry = false;   // claims the packet instead of receiving it

    TestDescriptor(const char *nodeName, std::vector<TestClusterUse> uses,
                   std::vector<std::vector<int32_t>> outputValidities, bool isEntry = false)
        : name(nodeName), validities(std::move(outputValidities)), entry(isEntry)
    {
        for (const TestClusterUse &use : uses) {
            clusters.push_back(ClusterRef{use.definition, use.forcePresent, 0});
            requirements.push_back(use.requirement);
        }
        for (size_t o = 0; o < validities.size(); ++o) {
            outputNames.push_back("Out" + std::to_string(o));
        }
        for (size_t o = 0; o < validities.size(); ++o) {
            outputs.push_back(NodeOutputSpec{outputNames[o].c_str(), validities[o].data(), U});
        }
        descriptor.name = name.c_str();
        descriptor.body = Body;
        descriptor.clusterCount = uint32_t(clusters.size());
        descriptor.clusters = clusters.data();
        descriptor.requirements = requirements.data();
        descriptor.outputCount = uint32_t(outputs.size());
        descriptor.outputs = outputs.data();
    }

    // The record that owns a descriptor a node runs with (edited copies included).
    static inline std::vector<TestDescriptor *> Registry;

    static TestDescriptor *Of(const NodeInstance *node)
    {
        for (TestDescriptor *test : Registry) {
            if (&test->descriptor == node->descriptor ||
                test->name == node->descriptor->name) {
                return test;
            }
        }
        return nullptr;
    }

    static int32_t Body(NodeInstance *node, const ExecutionParams *params)
    {
        TestDescriptor *test = Of(node);
        TestNodeBehaviour &behaviour = test->behaviour;
        ++behaviour.visits;
        behaviour.received = test->entry ? PacketCreate(node) : PacketReceive();
        if (behaviour.work) {
            behaviour.work(node, behaviour.received, params);
        }
        if (!behaviour.result) {
            return 0;
        }
        return NodeDispatch(node, behaviour.output, params);
    }
};

// Keeps test descriptors registered for the body to find while a test runs.
struct TestNodes {
    std::vector<std::unique_ptr<TestDescriptor>> nodes;

    TestDescriptor *Add(const char *name, std::vector<TestClusterUse> uses,
                        std::vector<std::vector<int32_t>> validities, bool entry = false)
    {
        nodes.push_back(std::make_unique<TestDescriptor>(name, std::move(uses),
                                                         std::move(validities), entry));
        TestDescriptor::Registry.push_back(nodes.back().get());
        return nodes.back().get();
    }

    ~TestNodes()
    {
        for (auto &node : nodes) {
            std::erase(TestDescriptor::Registry, node.get());
        }
    }
};

// A locked pipeline with the given descriptors chained through output 0.
inline Pipeline *ChainOf(std::vector<TestDescriptor *> descriptors)
{
    std::vector<NodeDescriptor *> list;
    for (TestDescriptor *test : descriptors) {
        list.push_back(&test->descriptor);
    }
    list.push_back(nullptr);
    Pipeline *pipeline = PipelineCreate();
    if (!PipelineAddNodes(PipelineLock(pipeline), nullptr, list.data())) {
        PipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// The slot the node has for the definition, or -1.
inline int32_t SlotOf(const NodeInstance *node, const ClusterDefinition *definition)
{
    for (uint32_t k = 0; k < node->descriptor->clusterCount; ++k) {
        if (node->descriptor->clusters[k].definition == definition) {
            return node->slotMap[k];
        }
    }
    return -1;
}
