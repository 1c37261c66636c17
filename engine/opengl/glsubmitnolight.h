// The OpenGL submit node "SubmitNoLight.csl": the last node of the platform immediate-mode
// render pipeline. It draws the batch's untransformed 36-byte records from client arrays
// (position, colour, and texture coordinates when textured) with one draw call, under the
// camera's matrices and the batch's world matrix, with the texture and vertex-alpha choice of
// the packet's RenderState and no lighting. The driver hands it to the immediate-mode module
// through the platform record (pipeplatform.h).
//
// No GL header here: the pipeline builders name the node without the driver's headers.
#pragma once

#include <cstdint>

#include "engine/pipe/pipeline.h"

// Clusters, in the descriptor's order: object vertices (required), Indices (optional),
// MeshState (required), RenderState (optional). One output "SubmitOut".
NodeDescriptor *SubmitNoLightGetDescriptor();

// What the node has done in this process (the counts only grow): renders reaching the
// node, draw calls made (at most one per render) and GL calls made by the node itself (client
// arrays, matrices and the draw; render states set through the driver's cache are not counted).
struct GlSubmitNoLightCounts {
    uint64_t renders;
    uint64_t drawCalls;
    uint64_t glCalls;
};
GlSubmitNoLightCounts GlSubmitNoLightGetCounts();
