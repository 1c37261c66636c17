// The platform's part of the engine's pipelines: what a driver that draws through pipelines
// hands over when the engine takes its device block (its submit nodes, the accessors of the
// submit node's replaceable draw function and its fast vertex memory), so that the builders of
// the default pipelines and the instancing nodes use the driver without linking it. Without a
// record (the null driver) the generic pipelines are the current ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pipe/pipeline.h"

struct MeshState;

// Draws one Mesh whose arrays the submit node has set: (packet, heap, object vertices, Indices
// or null, MeshState) -> success.
typedef int32_t (*SubmitDrawFunction)(Packet *packet, PipelineHeap *heap, Cluster *vertices,
                                      Cluster *indices, MeshState *mesh);

struct PipelinePlatform {
    // The submit node of the platform material pipeline ("OpenGLSubmitWithLight.csl").
    NodeDescriptor *(*submitWithLight)();
    // The submit node of the platform immediate-mode pipelines, or null.
    NodeDescriptor *(*submitNoLight)();
    // The draw function of an unlocked submit-with-light node: set (null restores the node's
    // default; 1, or 0 for another node) and get (null for another node).
    int32_t (*setDrawFunction)(NodeInstance *node, SubmitDrawFunction draw);
    SubmitDrawFunction (*getDrawFunction)(const NodeInstance *node);
    // Fast vertex memory: a data area of at least `size` bytes, or null when the driver has
    // none or it is full; the release ignores anything it did not hand out. Both may be null.
    void *(*fastVertexAllocate)(size_t size);
    void (*fastVertexRelease)(void *data);
    // While a draw function runs: 1 when the submit node gave OpenGL a vertex array in fast
    // vertex memory (its client state is on), else 0. May be null.
    int32_t (*drawingFromFastMemory)();
};

// The driver's record, kept by address (a static record of the driver), or null to forget it.
void PipelineSetPlatform(const PipelinePlatform *platform);
// The record, or null without a platform driver.
const PipelinePlatform *PipelineGetPlatform();

// The draw-function accessors of a submit-with-light node, through the platform record. Set
// fails (0x80000016) without a platform or for a node that is not such a node; get gives null
// then.
int32_t PipelineNodeSetDrawFunction(NodeInstance *node, SubmitDrawFunction draw);
SubmitDrawFunction PipelineNodeGetDrawFunction(const NodeInstance *node);

// Fast vertex memory through the platform record: null without a platform, without fast memory
// or when it is full; the release accepts null.
void *PipelineFastVertexAllocate(size_t size);
void PipelineFastVertexRelease(void *data);
// Whether the submit node's current draw uses fast vertex memory; 0 without a platform.
int32_t PipelineDrawingFromFastMemory();
