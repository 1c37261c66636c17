// CullTriangle: drops the back faces of a triangle list, and the triangles that lie wholly
// outside one clip plane. A culled triangle's place takes the list's last one, so the list
// stays packed and is never reordered more than that.
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

enum CullCluster : uint32_t {
    CullCameraVertices = 0,
    CullScreenVertices = 1,
    CullIndices = 2,
    CullMeshState = 3,
};

static const ClusterRef CullClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},
};

static const int32_t CullRequirements[] = {
    ClusterRequired,
    ClusterRequired,
    ClusterRequired,
    ClusterRequired,
};

static const int32_t CullOutValidity[] = {
    OutputUnchanged,
    OutputUnchanged,
    OutputValid,
    OutputValid,
};

// Nothing is left to draw: the index list goes.
static const int32_t CullAllCulledValidity[] = {
    OutputUnchanged,
    OutputUnchanged,
    OutputInvalid,
    OutputValid,
};

static const NodeOutputSpec CullOutputs[] = {
    {"CullTriangleOut", CullOutValidity, OutputUnchanged},
    {"CullTriangleAllCulled", CullAllCulledValidity, OutputUnchanged},
};

static int32_t CullTriangleBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor CullTriangleDescriptor =
    NodeDescriptorOf("CullTriangle.csl", CullTriangleBody,
                     CullClusters, CullRequirements, CullOutputs);

NodeDescriptor *CullTriangleGetDescriptor()
{
    return &CullTriangleDescriptor;
}

// ---------------------------------------------------------------------------------------------
// The tests: each says whether the triangle P, Q, R goes.

// Twice the signed area of P, Q, R in the x-y plane (positive: front facing).
static float CullArea(float px, float py, float qx, float qy, float rx, float ry)
{
    return (px - qx) * (ry - qy) - (py - qy) * (rx - qx);
}

struct CullTriangleInput {
    const CamVertex *camera;
    const Im2DVertex *screen;
    uint32_t i0, i1, i2;
};

// Parallel: camera space is already the screen's shape. +0.0 (an edge-on triangle drawn as a
// line) stays; -0.0 goes with the negatives.
static int32_t CullParallel(const CullTriangleInput &t)
{
    const Vector &p = t.camera[t.i0].position;
    const Vector &q = t.camera[t.i1].position;
    const Vector &r = t.camera[t.i2].position;
    return std::signbit(CullArea(p.x, p.y, q.x, q.y, r.x, r.y));
}

static int32_t CullScreen(const CullTriangleInput &t)
{
    const Im2DVertex &p = t.screen[t.i0];
    const Im2DVertex &q = t.screen[t.i1];
    const Im2DVertex &r = t.screen[t.i2];
    return !(CullArea(p.x, p.y, q.x, q.y, r.x, r.y) > 0.0f);
}

// Some vertex of the mesh is clipped, so its screen vertex may not exist: a triangle with every
// corner inside is tested on screen, one with a corner outside in camera space (the side of its
// plane the eye is on).
static int32_t CullPerspectiveClipped(const CullTriangleInput &t)
{
    const CamVertex &p = t.camera[t.i0];
    const CamVertex &q = t.camera[t.i1];
    const CamVertex &r = t.camera[t.i2];
    if (p.clipCode & q.clipCode & r.clipCode) {
        return 1;
    }
    if ((p.clipCode | q.clipCode | r.clipCode) == 0) {
        const Im2DVertex &sp = t.screen[t.i0];
        const Im2DVertex &sq = t.screen[t.i1];
        const Im2DVertex &sr = t.screen[t.i2];
        return CullArea(sp.x, sp.y, sq.x, sq.y, sr.x, sr.y) <= 0.0f;
    }
    const Vector a = VecSub(p.position, q.position);
    const Vector b = VecSub(r.position, q.position);
    return VecDot(p.position, VecCross(a, b)) <= 0.0f;
}

typedef int32_t (*CullTest)(const CullTriangleInput &t);

// ---------------------------------------------------------------------------------------------
// The body.

static int32_t CullTriangleBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    const Camera *currentCamera = CurrentGlobals->currentCamera;
    if (!currentCamera) {
        ErrorSet(ErrorModuleCore, ErrorNoCamera);
        return 0;
    }
    const Cluster *cameraVertices = ClusterLockRead(packet, CullCameraVertices);
    const Cluster *screenVertices = ClusterLockRead(packet, CullScreenVertices);
    // Written in place: index arrays the caller lent are copied into the heap first.
    Cluster *indices = ClusterLockWrite(packet, CullIndices);
    Cluster *meshCluster = ClusterLockWrite(packet, CullMeshState);
    if (!indices || !meshCluster) {
        return 0;
    }
    if (!ClusterHasData(meshCluster)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    MeshState *mesh = ClusterElements<MeshState>(meshCluster);

    CullTest test = CullParallel;
    if (currentCamera->projection != CameraParallel) {
        test = mesh->clipOr ? CullPerspectiveClipped : CullScreen;
    }
    uint32_t vertexCount = 0;
    if (ClusterHasData(cameraVertices) && ClusterHasData(screenVertices)) {
        vertexCount = cameraVertices->used < screenVertices->used ? cameraVertices->used
                                                                  : screenVertices->used;
    }
    uint32_t *list = ClusterHasData(indices) ? ClusterElements<uint32_t>(indices) : nullptr;
    uint32_t remaining = list ? indices->used / 3 : 0;
    if (mesh->primitiveCount < 0) {
        remaining = 0;
    } else if (uint32_t(mesh->primitiveCount) < remaining) {
        remaining = uint32_t(mesh->primitiveCount);
    }

    CullTriangleInput triangle = {
        cameraVertices ? ClusterElements<CamVertex>(cameraVertices) : nullptr,
        screenVertices ? ClusterElements<Im2DVertex>(screenVertices) : nullptr,
        0, 0, 0,
    };
    uint32_t position = 0;
    while (position < remaining) {
        uint32_t *corners = list + 3 * position;
        if (corners[0] >= vertexCount || corners[1] >= vertexCount ||
            corners[2] >= vertexCount) {
            ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
            return 0;
        }
        triangle.i0 = corners[0];
        triangle.i1 = corners[1];
        triangle.i2 = corners[2];
        if (!test(triangle)) {
            ++position;
            continue;
        }
        // The last triangle moves here and is looked at next.
        --remaining;
        const uint32_t *last = list + 3 * remaining;
        corners[0] = last[0];
        corners[1] = last[1];
        corners[2] = last[2];
    }

    mesh->primitiveCount = int32_t(remaining);
    if (list && 3 * remaining < indices->used) {
        indices->used = 3 * remaining;
    }
    return NodeDispatch(node, remaining ? 0 : 1, params);
}
