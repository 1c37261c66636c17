// The OpenGL submit node "OpenGLSubmitWithLight.csl": the last node of the OpenGL material
// pipeline. It maps the packet's Lights onto OpenGL lights (lighting in software, into the
// packet's copy of the vertex colours, the local types whose fall-off OpenGL cannot express),
// sets material, texture and client arrays, multiplies the Mesh's world matrix onto the
// camera's model-view matrix and draws the Mesh with one vertex-array call through the node's
// replaceable draw function. The driver hands the node, its draw-function accessors and its
// fast vertex memory to the pipeline builders as the platform record (pipeplatform.h).
//
// No GL header here: pipeline builders outside the driver name the node and the cluster.
#pragma once

#include <cstdint>

#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipeplatform.h"

struct MeshState;
struct PipelineHeap;

// Clusters, in the descriptor's order: object vertices (required), Indices, MeshState
// (required), RenderState, "Lights.csl", "OpenGLExtensionData.csl", "PxUVs.csl" (optional; the
// last is read only by replaced draw functions). One output "SubmitOut", on which the object
// vertices are valid (they may have been lit) and everything else unchanged.
NodeDescriptor *OpenGLSubmitWithLightGetDescriptor();

// Draws one Mesh whose arrays the node has set: (packet, heap, object vertices, Indices or null,
// MeshState) -> success. The default draws the index cluster's used indices when it holds any,
// else the object vertices' used count, in the mode of the MeshState's primitive type.
typedef SubmitDrawFunction GlSubmitDrawFunction;

// The default draw function, for a replacement that draws around it. Fails (0x80000016, nothing
// drawn) for an unknown primitive type, vertices it cannot draw, or an index beyond them.
int32_t GlSubmitDefaultDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices,
                            Cluster *indices, MeshState *mesh);

// The node's draw function: replaced by `draw`, or the default again for null. 1, or 0 (error
// 0x80000016) for a node that is not an unlocked submit node.
int32_t GlSubmitSetDrawFunction(NodeInstance *node, GlSubmitDrawFunction draw);
// The node's draw function, or null for a node that is not an unlocked submit node.
GlSubmitDrawFunction GlSubmitGetDrawFunction(const NodeInstance *node);

// The OpenGL mode of a MeshState primitive type (0 to 6), or 0xFFFFFFFF for another value.
uint32_t GlSubmitPrimitiveMode(int32_t primitiveType);
// The RenderState's texture made current with its filter and addressing (one mode for both
// axes when they agree); both submit nodes draw textured meshes through it.
struct RenderState;
void GlSubmitApplyTexture(const RenderState *state);

// While a draw function runs: the vertex array the node gave OpenGL (the fast-memory copy or the
// packet's vertices), and whether it lies in fast vertex memory. Null between Meshes.
const void *GlSubmitCurrentVertexArray(int32_t *inFastMemory);
// The platform record's form of it: 1 while a draw function runs on a vertex array in fast
// vertex memory.
int32_t GlSubmitDrawingFromFastMemory();

// At every driver start: the new context has every light off, so no OpenGL light counts as
// enabled any longer.
void GlSubmitForgetLights();
