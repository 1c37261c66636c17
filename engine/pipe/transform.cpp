// Transform: every object vertex of the packet into camera space (with its clip code and
// colour) and, when inside the view, onto the current camera's frame buffer as a screen vertex
// with projective texture coordinates. Also the camera values all software nodes share.
#include <cstddef>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

// Runs as one pipeline node: it receives a packet, reloads PipeProjection from the current camera,
// and makes one pass over the object vertices using the matrix, flags and colour in the packet's
// mesh state. Each vertex gets a clip code in camera space, and only a vertex with code 0 is
// projected. The codes are gathered into the mesh state before dispatch, and their common bits
// choose which output carries the packet on. PipeProjection is shared global state, so
// ProjectionValuesLoad must succeed before anything reads it.
ProjectionValues PipeProjection;

// Returns 1 after taking a fresh copy of the values. Without a current camera or a frame buffer it
// sets an error, returns 0 and leaves the earlier values in place. Because it is a copy, later
// changes to the camera are not seen until the next load.
int32_t ProjectionValuesLoad()
{
    const Camera *camera = CurrentGlobals->currentCamera;
    if (!camera || !camera->frameBuffer) {
        ErrorSet(ErrorModuleCore, ErrorNoCamera);
        return 0;
    }
    const Raster *raster = camera->frameBuffer;
    // The initialiser is positional, so its order must follow the member order of
    // ProjectionValues.
    PipeProjection = ProjectionValues{
        float(raster->offsetX),
        float(raster->offsetY),
        float(raster->width),
        float(raster->height),
        camera->nearPlane,
        camera->farPlane,
        camera->zScale,
        camera->zShift,
        CurrentGlobals->deviceBlock.zBufferNear,
        CurrentGlobals->deviceBlock.zBufferFar,
        camera->projection,
    };
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The descriptor.

enum TransformCluster : uint32_t {
    // These indices are the positions in TransformClusters, TransformRequirements and
    // TransformOutValidity, and also what the body passes to the cluster locks. A change of order
    // must be made in all of them.
    TransformObjectVertices = 0,
    TransformCameraVertices = 1,
    TransformScreenVertices = 2,
    TransformMeshState = 3,
};

static const ClusterRef TransformClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterMeshState, 0, 0},
};

// The camera and screen vertices are not wanted on input because the body initialises both
// clusters itself.
static const int32_t TransformRequirements[] = {
    ClusterRequired,
    ClusterNotWanted,
    ClusterNotWanted,
    ClusterRequired,
};

// Both outputs make the camera and screen vertices and update the mesh state; the second is
// taken when the whole mesh is outside one clip plane.
static const int32_t TransformOutValidity[] = {
    OutputUnchanged,
    OutputValid,
    OutputValid,
    OutputValid,
};

// The order matters: the body dispatches by index, 0 for TransformOut and 1 for TransformOut2.
static const NodeOutputSpec TransformOutputs[] = {
    {"TransformOut", TransformOutValidity, OutputUnchanged},
    {"TransformOut2", TransformOutValidity, OutputUnchanged},
};

static int32_t TransformBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor TransformDescriptor =
    NodeDescriptorOf("Transform.csl", TransformBody,
                     TransformClusters, TransformRequirements, TransformOutputs);

NodeDescriptor *TransformGetDescriptor()
{
    return &TransformDescriptor;
}

// ---------------------------------------------------------------------------------------------
// The body.

static uint32_t TransformClipCode(const Vector &p, int32_t perspective)
{
    uint32_t code = 0;
    // The comparisons are strict, so a point exactly on a plane counts as inside. Near and far
    // exclude each other, as do top and bottom, and left and right, so a code holds at most three
    // bits.
    if (p.z < PipeProjection.nearClip) {
        code |= ClipNear;
    } else if (p.z > PipeProjection.farClip) {
        code |= ClipFar;
    }
    // The view's far sides are x = z and y = z in perspective, x = 1 and y = 1 in parallel.
    const float limit = perspective ? p.z : 1.0f;
    // For example, in perspective the point (5, -1, 4), with its depth between the clip planes,
    // has limit 4 and gets ClipTop and ClipRight.
    if (p.y < 0.0f) {
        code |= ClipTop;
    } else if (p.y > limit) {
        code |= ClipBottom;
    }
    if (p.x < 0.0f) {
        code |= ClipLeft;
    } else if (p.x > limit) {
        code |= ClipRight;
    }
    return code;
}

// Treats p as a position: the axes are scaled by its coordinates and pos is added. A direction
// must not go through here, since it would pick up the translation.
static Vector TransformPoint(const Matrix &m, const Vector &p)
{
    return Vector{p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                  p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                  p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

// The object vertices must cover the mesh's vertex count at their stride.
static int32_t TransformVerticesCover(const Cluster *vertices, uint32_t count)
{
    if (!ClusterHasData(vertices) || vertices->used < count || vertices->stride == 0) {
        return 0;
    }
    const size_t bytes = size_t(vertices->allocated) * vertices->stride;
    // The last record needs only its own size, not a full stride: with 3 vertices at stride 48 it
    // starts at byte 96 and must end within the allocation. The caller has already turned away a
    // count of 0, for which count - 1 would wrap.
    return size_t(count - 1) * vertices->stride + sizeof(InstanceVertex) <= bytes;
}

static int32_t TransformBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet || !ProjectionValuesLoad()) {
        return 0;
    }
    const Cluster *objectVertices = ClusterLockRead(packet, TransformObjectVertices);
    // Either vertex cluster has no slot when nothing downstream reads it: it is then not kept.
    Cluster *cameraVertices = ClusterLockWrite(packet, TransformCameraVertices);
    Cluster *screenVertices = ClusterLockWrite(packet, TransformScreenVertices);
    Cluster *meshCluster = ClusterLockWrite(packet, TransformMeshState);
    if (!meshCluster) {
        return 0;   // the copy of the caller's record found no memory
    }
    if (!ClusterHasData(meshCluster)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    MeshState *mesh = ClusterElements<MeshState>(meshCluster);
    // An empty mesh succeeds without a dispatch, so nothing is sent to either output.
    if (mesh->vertexCount == 0) {
        return 1;
    }
    const uint32_t count = uint32_t(mesh->vertexCount);
    // The sign is tested first, so the count converted from a negative number is never used.
    if (mesh->vertexCount < 0 || !TransformVerticesCover(objectVertices, count)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if ((cameraVertices && !ClusterInitialize(cameraVertices, count, sizeof(CamVertex))) ||
        (screenVertices && !ClusterInitialize(screenVertices, count, sizeof(Im2DVertex)))) {
        return 0;
    }

    const int32_t perspective = PipeProjection.projection != CameraParallel;
    const int32_t vertexColours = (mesh->flags & (MeshPreLit | MeshModulate)) != 0;
    const int32_t textured = (mesh->flags & MeshTextured) != 0;
    const Matrix &objectToCamera = mesh->objectToCamera;
    const auto *source = static_cast<const uint8_t *>(objectVertices->data);
    const uint32_t stride = objectVertices->stride;
    CamVertex *cameraOut = cameraVertices ? ClusterElements<CamVertex>(cameraVertices) : nullptr;
    Im2DVertex *screenOut = screenVertices ? ClusterElements<Im2DVertex>(screenVertices) : nullptr;
    uint32_t clipOr = 0;
    // All bits set is the neutral start for the AND; starting at 0 would keep clipAnd at 0 for
    // good.
    uint32_t clipAnd = ~0u;

    for (uint32_t i = 0; i < count; ++i) {
        // Copied out: a producer's stride need not keep the records aligned.
        InstanceVertex record;
        std::memcpy(&record, source + size_t(i) * stride, sizeof(InstanceVertex));
        const InstanceVertex *vertex = &record;
        CamVertex camera = {};
        // Zeroed for each vertex, so a clipped one is stored with its colour but with zero
        // position, recipW and texture coordinates.
        Im2DVertex screen = {};
        camera.position = TransformPoint(objectToCamera, vertex->position);
        if (vertexColours) {
            camera.red = vertex->colour.red;
            camera.green = vertex->colour.green;
            camera.blue = vertex->colour.blue;
            camera.alpha = vertex->colour.alpha;
            screen.colour = vertex->colour;
        } else {
            // Red, green and blue stay 0 here; the mesh's own colour goes only into the screen
            // vertex.
            camera.alpha = 255.0f;
            screen.colour = mesh->colour;
        }
        const uint32_t code = TransformClipCode(camera.position, perspective);
        camera.clipCode = code;
        if (textured) {
            camera.u = vertex->u;
            camera.v = vertex->v;
        }
        // A clipped vertex is projected later, by whoever clips its primitives.
        if (code == 0) {
            const Vector &p = camera.position;
            float w = 1.0f;
            if (perspective) {
                // Dividing by depth maps the view's 0 to z range onto 0 to 1 before scaling: x = 1
                // at z = 4 on a buffer 640 wide gives 0.25 * 640 = 160, plus the offset.
                w = 1.0f / p.z;
                screen.x = p.x * w * PipeProjection.width + PipeProjection.offsetX;
                screen.y = p.y * w * PipeProjection.height + PipeProjection.offsetY;
                // Depth is linear in 1/z here but linear in z in the parallel branch, so zScale
                // and zShift have to suit the camera's projection.
                screen.z = w * PipeProjection.zScale + PipeProjection.zShift;
            } else {
                screen.x = PipeProjection.offsetX + p.x * PipeProjection.width;
                screen.y = p.y * PipeProjection.height + PipeProjection.offsetY;
                screen.z = p.z * PipeProjection.zScale + PipeProjection.zShift;
            }
            screen.recipW = w;
            if (textured) {
                // Dividing by the fourth coordinate gives u back: u = 0.5 at z = 4 stores 0.125
                // and 0.25. In parallel w is 1 and u is stored unchanged.
                screen.texCoord[0] = vertex->u * w;
                screen.texCoord[1] = vertex->v * w;
                screen.texCoord[2] = 0.0f;
                screen.texCoord[3] = w;
            }
        }
        if (cameraOut) {
            cameraOut[i] = camera;
        }
        if (screenOut) {
            screenOut[i] = screen;
        }
        clipOr |= code;
        clipAnd &= code;
    }

    if (cameraVertices) {
        cameraVertices->used = count;
    }
    if (screenVertices) {
        screenVertices->used = count;
    }
    // Stored before the dispatch so that the nodes after this one find them in the mesh state.
    mesh->clipOr = clipOr;
    mesh->clipAnd = clipAnd;
    // A bit left in clipAnd means every vertex is outside that same plane. Codes of ClipLeft and
    // ClipLeft | ClipTop leave ClipLeft and take output 1; ClipLeft and ClipRight leave 0 and take
    // output 0, as the mesh may still cross the view.
    return NodeDispatch(node, clipAnd ? 1 : 0, params);
}
