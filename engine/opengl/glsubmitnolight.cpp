// "SubmitNoLight.csl": an immediate-mode batch to OpenGL from client arrays in one draw call.
// The records are the caller's (or the stash's) as they are: OpenGL transforms them with the
// camera's matrices and the batch's world matrix. Indices at or past the vertex count would
// make OpenGL read outside the array, so one pass over them comes first; only when it finds
// one are the remaining primitives copied, as a list, to the pipeline heap.
#include "engine/opengl/glsubmitnolight.h"

#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/glsubmit.h"
#include "engine/pipe/im3dindices.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"

enum NoLightCluster : uint32_t {
    NoLightVertices = 0,
    NoLightIndices = 1,
    NoLightMeshState = 2,
    NoLightRenderState = 3,
};

static const ClusterRef NoLightClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};
static const int32_t NoLightRequirements[] = {ClusterRequired, ClusterOptional,
                                              ClusterRequired, ClusterOptional};
static const int32_t NoLightValidity[] = {OutputValid, OutputValid, OutputValid,
                                          OutputUnchanged};
static const NodeOutputSpec NoLightOutputs[] = {
    {"SubmitOut", NoLightValidity, OutputUnchanged},
};

static int32_t NoLightBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor NoLightDescriptor = NodeDescriptorOf(
    "SubmitNoLight.csl", NoLightBody, NoLightClusters, NoLightRequirements, NoLightOutputs);

NodeDescriptor *SubmitNoLightGetDescriptor()
{
    return &NoLightDescriptor;
}

// The MeshState primitive types are the with-light node's (GlSubmitPrimitiveMode).
constexpr uint32_t NoLightNoMode = 0xFFFFFFFFu;

static GlSubmitNoLightCounts NoLightCounts = {};

GlSubmitNoLightCounts GlSubmitNoLightGetCounts()
{
    return NoLightCounts;
}

static void NoLightTexture(const MeshState *mesh, const RenderState *state)
{
    if (!(mesh->flags & MeshTextured) || !state->textureRaster) {
        GlRenderStateSet(RsTextureRaster, nullptr);
        return;
    }
    GlSubmitApplyTexture(state);
}

// What is drawn: the caller's indices, a heap list without the primitives that lie outside the
// vertices, or the vertices in order (indices null).
struct NoLightDraw {
    GLenum mode;
    const uint32_t *indices;
    uint64_t count;
    uint32_t *heapList;   // to be freed after the draw, or null
};

// 0 when the list could not be made (no memory); a draw of count 0 draws nothing.
static int32_t NoLightChooseIndices(NoLightDraw *draw, const Cluster *indices, int32_t type,
                                    uint32_t vertexCount)
{
    const uint32_t *list = ClusterElements<const uint32_t>(indices);
    const uint64_t count = indices->used;
    draw->indices = list;
    draw->count = count;
    if (Im3DIndicesWithin(list, count, vertexCount)) {
        return 1;
    }
    const uint64_t room = Im3DListIndexCount(type, Im3DPrimitiveCount(type, int64_t(count)));
    if (room > 0x7FFFFFFFu) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, room * sizeof(uint32_t));
        return 0;
    }
    draw->heapList = static_cast<uint32_t *>(
        PipelineHeapAlloc(PipelineGetHeap(), size_t(room ? room : 1) * sizeof(uint32_t)));
    if (!draw->heapList) {
        return 0;
    }
    draw->count = Im3DMakeList(type, list, count, vertexCount, draw->heapList);
    draw->indices = draw->heapList;
    draw->mode = GLenum(GlSubmitPrimitiveMode(Im3DListType(type)));
    return 1;
}

// The world matrix for OpenGL: the flag and pad words hold no matrix entries.
static void NoLightWorldMatrix(const Matrix &m, GLfloat out[16])
{
    const GLfloat values[16] = {
        m.right.x, m.right.y, m.right.z, 0.0f,
        m.up.x,    m.up.y,    m.up.z,    0.0f,
        m.at.x,    m.at.y,    m.at.z,    0.0f,
        m.pos.x,   m.pos.y,   m.pos.z,   1.0f,
    };
    std::memcpy(out, values, sizeof(values));
}

static void NoLightSubmit(const NoLightDraw &draw, const Cluster *vertices, uint32_t vertexCount,
                          const MeshState *mesh)
{
    const GLsizei stride = GLsizei(vertices->stride);
    const uint8_t *array = static_cast<const uint8_t *>(vertices->data);
    const bool textured = (mesh->flags & MeshTextured) != 0;
    uint64_t calls = 0;
    // The records lie in ordinary memory: fast vertex memory's range must be off for the draw.
    const bool range = GlExtensions.vertexArrayRange != nullptr;
    if (range) {
        glDisableClientState(GlVertexArrayRangeNV);
        ++calls;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, array + offsetof(InstanceVertex, position));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, array + offsetof(InstanceVertex, colour));
    calls += 4;
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, array + offsetof(InstanceVertex, u));
        calls += 2;
    }
    const bool pushed = !(mesh->objectToWorld.flags & MatrixIdentity);
    if (pushed) {
        GLfloat world[16];
        NoLightWorldMatrix(mesh->objectToWorld, world);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(world);
        calls += 3;
    }

    if (draw.indices) {
        glDrawElements(draw.mode, GLsizei(draw.count), GL_UNSIGNED_INT, draw.indices);
    } else {
        glDrawArrays(draw.mode, 0, GLsizei(vertexCount));
    }
    ++NoLightCounts.drawCalls;
    ++calls;

    if (pushed) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        calls += 2;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // A colour array leaves the current colour undefined; the 2D drawing counts on an opaque
    // one while vertex alpha is off.
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    calls += 3;
    if (textured) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        ++calls;
    }
    if (range) {
        glEnableClientState(GlVertexArrayRangeNV);
        ++calls;
    }
    NoLightCounts.glCalls += calls;
}

static int32_t NoLightBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    ++NoLightCounts.renders;
    const Cluster *vertices = ClusterLockRead(packet, NoLightVertices);
    const Cluster *indices = ClusterLockRead(packet, NoLightIndices);
    const Cluster *meshCluster = ClusterLockRead(packet, NoLightMeshState);
    const Cluster *stateCluster = ClusterLockRead(packet, NoLightRenderState);
    const PipelineGlobals *globals = PipelineGetGlobals();
    if (!ClusterHasData(meshCluster) || !globals || !GlContext.context) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const MeshState *mesh = ClusterElements<const MeshState>(meshCluster);
    const int32_t type = mesh->primitiveType;
    if (GlSubmitPrimitiveMode(type) == NoLightNoMode ||
        (ClusterHasData(vertices) && vertices->stride < sizeof(InstanceVertex))) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    uint32_t vertexCount = ClusterHasData(vertices) ? vertices->used : 0;
    if (mesh->vertexCount >= 0 && uint32_t(mesh->vertexCount) < vertexCount) {
        vertexCount = uint32_t(mesh->vertexCount);
    }
    if (vertexCount == 0) {
        return NodeDispatch(node, 0, params);   // nothing to draw
    }
    NoLightDraw draw = {GLenum(GlSubmitPrimitiveMode(type)), nullptr, vertexCount, nullptr};
    // Present Indices say what is drawn, even when they are none.
    if (indices && indices->reference) {
        if (!ClusterHasData(indices)) {
            draw.count = 0;
        } else if (!NoLightChooseIndices(&draw, indices, type, vertexCount)) {
            return 0;
        }
    }
    // A strip of two, a polyline of one: OpenGL would make nothing of them.
    if (Im3DPrimitiveCount(type, int64_t(draw.count)) <= 0) {
        PipelineHeapFree(PipelineGetHeap(), draw.heapList);
        return NodeDispatch(node, 0, params);
    }
    const RenderState *state = ClusterHasData(stateCluster)
                                   ? ClusterElements<const RenderState>(stateCluster)
                                   : &globals->defaultRenderState;
    NoLightTexture(mesh, state);
    GlRenderStateSet(RsVertexAlpha,
                     RenderStateValue((state->flags & RenderFlagVertexAlpha) ? 1 : 0));
    NoLightSubmit(draw, vertices, vertexCount, mesh);
    PipelineHeapFree(PipelineGetHeap(), draw.heapList);
    return NodeDispatch(node, 0, params);
}
