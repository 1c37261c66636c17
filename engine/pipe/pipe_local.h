// What the pipeline core and its building share and nobody else sees: the build record kept
// with every node, and the release of a cluster's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pipe/pipeline.h"

struct ClusterSet;

// Working state of unlocking, kept with its node between unlocks.
struct NodeBuildRecord {
    uint32_t inputCount;   // output links that point at the node
    uint32_t visited;      // inputs seen while ordering
    ClusterSet *set;       // what the node needs; only during unlock
    void *extraBlock;      // the node's own; freed with the node
    size_t extraSize;
};

// Frees the cluster's heap data (external data is left alone) and empties the record.
void ClusterRelease(Cluster *cluster);

// Frees what a node owns besides its descriptor: the output links and the build record with
// its extra block.
void NodeFreeParts(NodeInstance *node);

// Frees an owned descriptor (one block holds it and everything it points to).
void NodeDescriptorFreeOwned(NodeDescriptor *descriptor);

// The descriptor's use count goes down for one node: its instance term first, the descriptor
// term when no node uses it any more.
void NodeReleaseDescriptorUse(NodeInstance *node);
