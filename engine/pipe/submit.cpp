// SubmitTriangle and SubmitLine: the packet's screen vertices to the driver through the
// engine's 2D entry points, with the render states of the packet's RenderState record (or the
// module's default record).
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/im2d.h"
#include "engine/core/renderstate.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

// Two pipeline nodes draw a packet's screen vertices as triangles or as line segments, then pass
// control on through their single output. Each body receives the packet, has SubmitPrepare lock
// the clusters and settle the vertices, count, indices and render state, sets driver states from
// that record, and draws. States must be set before the draw call, which takes only geometry. The
// enumerators are positions in SubmitClusters, and the requirement and validity tables run
// parallel to it, so a change of order must be made in all of them.
enum SubmitCluster : uint32_t {
    SubmitScreenVertices = 0,
    SubmitIndices = 1,
    SubmitMeshState = 2,
    SubmitRenderState = 3,
};

static const ClusterRef SubmitClusters[] = {
    {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};

// A packet without indices is drawn straight from its vertex array, and one without a RenderState
// uses the module's default record, so both of those clusters are optional.
static const int32_t SubmitRequirements[] = {
    ClusterRequired,
    ClusterOptional,
    ClusterRequired,
    ClusterOptional,
};

// Entry by entry this speaks for SubmitClusters. It differs from the line table in the Indices and
// MeshState entries, so the two can't be shared.
static const int32_t SubmitTriangleValidity[] = {
    OutputValid,
    OutputUnchanged,
    OutputValid,
    OutputUnchanged,
};

static const int32_t SubmitLineValidity[] = {
    OutputValid,
    OutputValid,
    OutputUnchanged,
    OutputUnchanged,
};

static const NodeOutputSpec SubmitTriangleOutputs[] = {
    {"SubmitOut", SubmitTriangleValidity, OutputUnchanged},
};

static const NodeOutputSpec SubmitLineOutputs[] = {
    {"SubmitOut", SubmitLineValidity, OutputUnchanged},
};

// Declared ahead because the descriptors below need the bodies' addresses.
static int32_t SubmitTriangleBody(NodeInstance *node, const ExecutionParams *params);
static int32_t SubmitLineBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor SubmitTriangleDescriptor =
    NodeDescriptorOf("SubmitTriangle.csl", SubmitTriangleBody,
                     SubmitClusters, SubmitRequirements, SubmitTriangleOutputs);

static NodeDescriptor SubmitLineDescriptor =
    NodeDescriptorOf("SubmitLine.csl", SubmitLineBody,
                     SubmitClusters, SubmitRequirements, SubmitLineOutputs);

// Every call returns the same static object, so callers must not free it, and a change made
// through the pointer is seen by all its users.
NodeDescriptor *SubmitTriangleGetDescriptor()
{
    return &SubmitTriangleDescriptor;
}

NodeDescriptor *SubmitLineGetDescriptor()
{
    return &SubmitLineDescriptor;
}

// ---------------------------------------------------------------------------------------------
// Shared by both bodies.

// What a submission works from, once the packet's clusters are locked.
struct SubmitInput {
    // Null when there is nothing to draw; the bodies test it before drawing.
    Im2DVertex *vertices;
    int32_t vertexCount;        // the mesh's count, never beyond the screen vertices held
    const Cluster *indices;     // null when the packet has none
    const MeshState *mesh;
    // Set whenever SubmitPrepare returns 1: either the packet's own record or the one in the
    // module globals.
    const RenderState *state;
};

// Gives 1 or 0, not the masked bit: flags 0x0A with flag 0x08 gives 1, the form the on/off render
// states are handed.
static int32_t SubmitFlag(const RenderState *state, int32_t flag)
{
    return (state->flags & flag) != 0;
}

// 0 (with the error) when the packet gives nothing to draw from.
static int32_t SubmitPrepare(Packet *packet, SubmitInput *input)
{
    const Cluster *vertices = ClusterLockRead(packet, SubmitScreenVertices);
    const Cluster *indices = ClusterLockRead(packet, SubmitIndices);
    const Cluster *meshCluster = ClusterLockRead(packet, SubmitMeshState);
    const Cluster *stateCluster = ClusterLockRead(packet, SubmitRenderState);
    const PipelineGlobals *globals = PipelineGetGlobals();
    // The mesh state is dereferenced below and the globals supply the default render state, so
    // neither can be missing.
    if (!ClusterHasData(meshCluster) || !globals) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    input->mesh = ClusterElements<MeshState>(meshCluster);
    input->vertices = nullptr;
    input->vertexCount = 0;
    // Missing vertices or a count of zero or less is no failure: the pointer stays null, the
    // states are still set and the packet still goes on.
    if (ClusterHasData(vertices) && input->mesh->vertexCount > 0) {
        input->vertices = ClusterElements<Im2DVertex>(vertices);
        input->vertexCount = input->mesh->vertexCount;
        // The count is positive here, so the unsigned cast keeps its value. A mesh claiming 10
        // vertices with 6 in the cluster draws 6, which keeps the driver from reading past the
        // array.
        if (uint32_t(input->vertexCount) > vertices->used) {
            input->vertexCount = int32_t(vertices->used);
        }
    }
    input->indices = ClusterHasData(indices) ? indices : nullptr;
    input->state = ClusterHasData(stateCluster) ? ClusterElements<RenderState>(stateCluster)
                                                : &globals->defaultRenderState;
    return 1;
}

static void SubmitTextureStates(const RenderState *state)
{
    // With no texture there is nothing to filter or address, so those states keep their previous
    // values.
    if (!state->textureRaster) {
        RenderStateSet(RsTextureRaster, nullptr);
        return;
    }
    RenderStateSet(RsTextureRaster, state->textureRaster);
    RenderStateSet(RsTextureFilter, RenderStateValue(state->filter));
    if (state->addressU == state->addressV) {
        RenderStateSet(RsTextureAddress, RenderStateValue(state->addressU));
    } else {
        RenderStateSet(RsTextureAddressU, RenderStateValue(state->addressU));
        RenderStateSet(RsTextureAddressV, RenderStateValue(state->addressV));
    }
}

// ---------------------------------------------------------------------------------------------
// The bodies.

static int32_t SubmitTriangleBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    SubmitInput input;
    // The order matters: the packet is tested before it is locked, and input is uninitialised
    // until SubmitPrepare returns 1.
    if (!packet || !SubmitPrepare(packet, &input)) {
        return 0;
    }
    SubmitTextureStates(input.state);
    // Only texture and vertex alpha are set for triangles; shading, blending and depth states stay
    // as they were set before this node ran.
    RenderStateSet(RsVertexAlpha,
                   RenderStateValue(SubmitFlag(input.state, RenderFlagVertexAlpha)));
    if (input.vertices) {
        // An index cluster with room but no entries in use still takes this path and submits zero
        // indices, rather than drawing the vertices as unindexed triangles.
        if (input.indices && input.indices->allocated > 0) {
            Im2DRenderIndexedPrimitive(PrimitiveTriList, input.vertices, input.vertexCount,
                                       ClusterElements<uint32_t>(input.indices),
                                       int32_t(input.indices->used));
        } else {
            Im2DRenderPrimitive(PrimitiveTriList, input.vertices, input.vertexCount);
        }
    }
    // Reached even when nothing was drawn, so the nodes after this one still run, and their result
    // becomes this body's.
    return NodeDispatch(node, 0, params);
}

static int32_t SubmitLineBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    SubmitInput input;
    if (!packet || !SubmitPrepare(packet, &input)) {
        return 0;
    }
    const RenderState *state = input.state;
    SubmitTextureStates(state);
    RenderStateSet(RsShadeMode, RenderStateValue(state->shadeMode));
    RenderStateSet(RsVertexAlpha, RenderStateValue(SubmitFlag(state, RenderFlagVertexAlpha)));
    RenderStateSet(RsSrcBlend, RenderStateValue(state->srcBlend));
    RenderStateSet(RsDestBlend, RenderStateValue(state->destBlend));
    RenderStateSet(RsZTest, RenderStateValue(SubmitFlag(state, RenderFlagZTest)));
    RenderStateSet(RsZWrite, RenderStateValue(SubmitFlag(state, RenderFlagZWrite)));
    if (input.vertices) {
        // With no index in use, the vertices themselves are paired in order as segments.
        if (input.indices && input.indices->used != 0) {
            // Whole segments, never beyond the list the cluster holds.
            uint32_t count = input.indices->used & ~1u;
            const int32_t primitives = input.mesh->primitiveCount;
            // A negative count must be caught first: converted to unsigned it would become huge
            // and limit nothing.
            if (primitives < 0) {
                count = 0;
            } else if (2 * uint64_t(primitives) < count) {
                // Seven indices in use are first cut to 6; a primitive count of 2 then lowers that
                // to 4. The comparison doubles in 64 bits to avoid signed overflow, and here the
                // product is known to be below count, so it fits.
                count = 2 * uint32_t(primitives);
            }
            Im2DRenderIndexedPrimitive(PrimitiveLineList, input.vertices, input.vertexCount,
                                       ClusterElements<uint32_t>(input.indices),
                                       int32_t(count));
        } else {
            Im2DRenderPrimitive(PrimitiveLineList, input.vertices, input.vertexCount);
        }
    }
    return NodeDispatch(node, 0, params);
}
