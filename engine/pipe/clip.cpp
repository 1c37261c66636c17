// ClipTriangle and ClipLine: cut a packet's triangles and segments against the six planes of
// the current camera's view volume, after Transform gave every vertex its clip code. What is
// inside passes untouched, what lies outside one plane (or is clipped away) is removed, and the
// rest is cut: new vertices are appended to the camera and screen vertex clusters and
// projected, and a clipped triangle becomes a fan. Owns both descriptors, the polygon and the
// segment clipper and the cluster growth; the plane functions are in clipplanes.cpp. Depends on
// the pipeline core, the standard clusters and the camera values (pipenodes.h).
#include <cstddef>
#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/im2d.h"
#include "engine/pipe/clip_local.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

// ---------------------------------------------------------------------------------------------
// The descriptors.

enum ClipCluster : uint32_t {
    ClipCameraVertices = 0,
    ClipScreenVertices = 1,
    ClipIndices = 2,
    ClipMeshState = 3,
    ClipRenderState = 4,
    ClipInterpolants = 5,   // triangles only
};

static const ClusterRef ClipTriangleClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0}, {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},            {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},        {&ClusterInterpolants, 0, 0},
};

// The interpolants are made here, for whichever later node asks for them.
static const int32_t ClipTriangleRequirements[] = {
    ClusterRequired, ClusterRequired, ClusterRequired,
    ClusterRequired, ClusterOptional, ClusterNotWanted,
};

static const int32_t ClipTriangleOutValidity[] = {
    OutputValid, OutputValid, OutputValid, OutputValid, OutputUnchanged, OutputValid,
};

// Nothing is left to draw: the index list and the interpolants go.
static const int32_t ClipTriangleAllClippedValidity[] = {
    OutputValid, OutputValid, OutputInvalid, OutputValid, OutputUnchanged, OutputInvalid,
};

static const NodeOutputSpec ClipTriangleOutputs[] = {
    {"ClipOut", ClipTriangleOutValidity, OutputUnchanged},
    {"ClipAllClipped", ClipTriangleAllClippedValidity, OutputUnchanged},
};

static const ClusterRef ClipLineClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0}, {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},            {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};

static const int32_t ClipLineRequirements[] = {
    ClusterRequired, ClusterRequired, ClusterRequired, ClusterRequired, ClusterOptional,
};

static const int32_t ClipLineOutValidity[] = {
    OutputValid, OutputValid, OutputValid, OutputValid, OutputUnchanged,
};

static const int32_t ClipLineAllClippedValidity[] = {
    OutputValid, OutputValid, OutputInvalid, OutputValid, OutputUnchanged,
};

static const NodeOutputSpec ClipLineOutputs[] = {
    {"ClipOut", ClipLineOutValidity, OutputUnchanged},
    {"ClipAllClipped", ClipLineAllClippedValidity, OutputUnchanged},
};

static int32_t ClipTriangleBody(NodeInstance *node, const ExecutionParams *params);
static int32_t ClipLineBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor ClipTriangleDescriptor =
    NodeDescriptorOf("ClipTriangle.csl", ClipTriangleBody, ClipTriangleClusters,
                     ClipTriangleRequirements, ClipTriangleOutputs);

static NodeDescriptor ClipLineDescriptor =
    NodeDescriptorOf("ClipLine.csl", ClipLineBody, ClipLineClusters, ClipLineRequirements,
                     ClipLineOutputs);

NodeDescriptor *ClipTriangleGetDescriptor()
{
    return &ClipTriangleDescriptor;
}

NodeDescriptor *ClipLineGetDescriptor()
{
    return &ClipLineDescriptor;
}

// ---------------------------------------------------------------------------------------------
// The stages.

static uint32_t ClipRingAt(const ClipRing *ring, uint32_t position)
{
    return ring->index[position % ClipRingSize];
}

// A new vertex between `outside` and `inside`, with its interpolant record when those are
// kept; its index, or UINT32_MAX when the primitive has made all it may.
static uint32_t ClipMakeVertex(ClipVertexStore *store, ClipPlaneFunction plane,
                               uint32_t outside, uint32_t inside)
{
    if (store->count >= store->limit) {
        return UINT32_MAX;
    }
    const uint32_t made = store->count++;
    const float t = plane(store->camera[outside], store->screen[outside], store->camera[inside],
                          store->screen[inside], &store->camera[made], &store->screen[made]);
    if (store->interpolants) {
        store->interpolants[store->interpolantCount++] = ClipInterpolant{made, outside, inside, t};
    }
    return made;
}

// Appends `vertex` to the output of a stage on n vertices, written from the ring's end while
// edge k is examined. The j-th entry lands on input position j + n - 16, which is free once
// the edge reading it has passed; the output may not lap itself either. 0 when it would.
static int32_t ClipRingPush(ClipRing *ring, uint32_t *out, uint32_t n, uint32_t k,
                            uint32_t vertex)
{
    const uint32_t j = *out - ring->end;
    if (j >= ClipRingSize || n + j > ClipRingSize + k) {
        return 0;
    }
    ring->index[(*out)++ % ClipRingSize] = vertex;
    return 1;
}

uint32_t ClipPolygonAgainst(ClipRing *ring, uint32_t bit, ClipPlaneFunction plane,
                            ClipVertexStore *store)
{
    const CamVertex *camera = store->camera;
    const uint32_t n = ring->end - ring->start;
    uint32_t out = ring->end;
    uint32_t previous = ClipRingAt(ring, ring->end - 1);
    uint32_t previousOutside = camera[previous].clipCode & bit;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t current = ClipRingAt(ring, ring->start + k);
        const uint32_t currentOutside = camera[current].clipCode & bit;
        if (!previousOutside && !ClipRingPush(ring, &out, n, k, previous)) {
            return 0;
        }
        if (!previousOutside != !currentOutside) {
            const uint32_t made = previousOutside ? ClipMakeVertex(store, plane, previous, current)
                                                  : ClipMakeVertex(store, plane, current, previous);
            if (made == UINT32_MAX || !ClipRingPush(ring, &out, n, k, made)) {
                return 0;
            }
        }
        previous = current;
        previousOutside = currentOutside;
    }
    ring->start = ring->end;
    ring->end = out;
    return out - ring->start;
}

uint32_t ClipSegmentAgainst(ClipRing *ring, uint32_t bit, ClipPlaneFunction plane,
                            ClipVertexStore *store)
{
    const uint32_t a = ClipRingAt(ring, ring->start);
    const uint32_t b = ClipRingAt(ring, ring->start + 1);
    const uint32_t aOutside = store->camera[a].clipCode & bit;
    const uint32_t bOutside = store->camera[b].clipCode & bit;
    uint32_t out = ring->end;
    if (!bOutside) {
        ring->index[out++ % ClipRingSize] = b;
    }
    if (!aOutside != !bOutside) {
        const uint32_t made = aOutside ? ClipMakeVertex(store, plane, a, b)
                                       : ClipMakeVertex(store, plane, b, a);
        if (made == UINT32_MAX) {
            return 0;
        }
        ring->index[out++ % ClipRingSize] = made;
    }
    if (!aOutside) {
        ring->index[out++ % ClipRingSize] = a;
    }
    ring->start = ring->end;
    ring->end = out;
    return out - ring->start;
}

static uint32_t ClipRingCodes(const ClipRing *ring, const CamVertex *camera)
{
    uint32_t codes = 0;
    for (uint32_t p = ring->start; p != ring->end; ++p) {
        codes |= camera[ClipRingAt(ring, p)].clipCode;
    }
    return codes;
}

// The planes in pairs, the codes taken again from the ring after a pair that cut (the new
// vertices carry bits of the later planes). Only the planes some vertex is outside are visited.
template <bool Segment>
static uint32_t ClipToView(ClipRing *ring, uint32_t codes, const ClipPlaneSet &planes,
                           ClipVertexStore *store)
{
    constexpr uint32_t least = Segment ? 2 : 3;
    uint32_t n = ring->end - ring->start;
    for (uint32_t pair = 0; pair < ClipStageCount; pair += 2) {
        int32_t cut = 0;
        for (uint32_t stage = pair; stage < pair + 2; ++stage) {
            const uint32_t bit = ClipStageBits[stage];
            if (!(codes & bit)) {
                continue;
            }
            n = Segment ? ClipSegmentAgainst(ring, bit, planes.plane[stage], store)
                        : ClipPolygonAgainst(ring, bit, planes.plane[stage], store);
            if (n < least) {
                return 0;
            }
            cut = 1;
        }
        if (cut) {
            codes = ClipRingCodes(ring, store->camera);
        }
    }
    return n;
}

uint32_t ClipPolygonToView(ClipRing *ring, uint32_t codes, const ClipPlaneSet &planes,
                           ClipVertexStore *store)
{
    return ClipToView<false>(ring, codes, planes, store);
}

uint32_t ClipSegmentToView(ClipRing *ring, uint32_t codes, const ClipPlaneSet &planes,
                           ClipVertexStore *store)
{
    return ClipToView<true>(ring, codes, planes, store);
}

// ---------------------------------------------------------------------------------------------
// What both bodies share: the packet's clusters as the clipper sees them, and their growth.

struct ClipWork {
    Packet *packet;
    Cluster *cameraVertices;
    Cluster *screenVertices;
    Cluster *indices;
    Cluster *interpolants;       // null: no later node asks for them
    MeshState *mesh;
    int32_t flat;                // the render state's shade mode lacks Gouraud
    const ClipPlaneSet *planes;
    ClipVertexStore store;
    uint32_t *list;              // the index list
    uint32_t remaining;          // primitives not yet examined end here (g)
    uint32_t received;           // vertices the packet came with: what its indices may name
};

// The clusters record what the store holds, so that a move keeps it and the next node sees it.
static void ClipStoreCounts(ClipWork *work)
{
    work->cameraVertices->used = work->store.count;
    work->screenVertices->used = work->store.count;
    if (work->interpolants) {
        Cluster *interpolants = work->interpolants;
        interpolants->used = work->store.interpolantCount;
        if (ClusterHasData(interpolants)) {
            interpolants->current = static_cast<uint8_t *>(interpolants->data) +
                                    size_t(interpolants->used) * interpolants->stride;
        }
    }
}

// Room for `reserve` more elements after `used`; when there is not, the allocation grows by
// one element per primitive still to come plus the reserve, so that a mesh grows a few times
// at most. Sizes are checked against what a cluster can count and a block can hold. 0 when
// growth fails: the cluster then holds no data (the core's resize drops it).
static int32_t ClipReserve(Cluster *cluster, uint32_t used, uint32_t reserve, uint32_t stride,
                           uint32_t primitivesLeft)
{
    const int32_t holds = ClusterHasData(cluster) && cluster->stride == stride;
    const size_t allocated = holds ? cluster->allocated : 0;
    if (holds && allocated >= size_t(used) + reserve) {
        return 1;
    }
    const size_t wanted = allocated + size_t(primitivesLeft) + reserve;
    if (wanted > UINT32_MAX || wanted > SIZE_MAX / stride) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory);
        return 0;
    }
    if (!holds) {
        // Never held records of this size (the interpolants start here): nothing to keep.
        return ClusterInitialize(cluster, uint32_t(wanted), stride) != nullptr;
    }
    return ClusterResize(cluster, uint32_t(wanted)) != nullptr;
}

// Room for everything one primitive may add, the arrays taken again after any move.
static int32_t ClipMakeRoom(ClipWork *work, uint32_t position, uint32_t indexReserve)
{
    ClipStoreCounts(work);
    const uint32_t left = work->remaining - position;
    if ((indexReserve &&
         !ClipReserve(work->indices, work->indices->used, indexReserve, sizeof(uint32_t), left)) ||
        !ClipReserve(work->cameraVertices, work->store.count, ClipVertexReserve,
                     sizeof(CamVertex), left) ||
        !ClipReserve(work->screenVertices, work->store.count, ClipVertexReserve,
                     sizeof(Im2DVertex), left) ||
        (work->interpolants &&
         !ClipReserve(work->interpolants, work->store.interpolantCount, ClipVertexReserve,
                      sizeof(ClipInterpolant), left))) {
        return 0;
    }
    work->list = ClusterElements<uint32_t>(work->indices);
    work->store.camera = ClusterElements<CamVertex>(work->cameraVertices);
    work->store.screen = ClusterElements<Im2DVertex>(work->screenVertices);
    work->store.interpolants =
        work->interpolants ? ClusterElements<ClipInterpolant>(work->interpolants) : nullptr;
    work->store.limit = work->store.count + ClipVertexReserve;
    return 1;
}

// Projects the ring's vertices that clipping made (the only ones with a code left).
static void ClipProjectRing(const ClipRing *ring, ClipWork *work)
{
    for (uint32_t p = ring->start; p != ring->end; ++p) {
        const uint32_t vertex = ClipRingAt(ring, p);
        const CamVertex &camera = work->store.camera[vertex];
        if (camera.clipCode) {
            ClipProject(camera, &work->store.screen[vertex], work->planes->perspective);
        }
    }
}

// The packet goes and the execution fails.
static int32_t ClipFail(Packet *packet, uint32_t error)
{
    if (error) {
        ErrorSet(ErrorModuleCore, error);
    }
    PacketDestroy(packet);
    return 0;
}

// Receives the packet and takes its clusters for writing. 1 with the work filled in and
// `*dispatch` 0 when there is clipping to do; 1 with `*dispatch` 1 when the packet can go on
// as it is (no vertex outside, work->remaining then its primitive count); 0 when the execution
// fails (the packet then destroyed).
static int32_t ClipBegin(ClipWork *work, uint32_t perPrimitive, int32_t withInterpolants,
                         int32_t *dispatch)
{
    *work = ClipWork{};
    *dispatch = 0;
    // Immediate mode clips in a later execution than it transforms: the values are the
    // camera's as it stands now.
    if (!ProjectionValuesLoad()) {
        return 0;
    }
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    work->packet = packet;
    const Cluster *meshLook = ClusterLockRead(packet, ClipMeshState);
    if (!ClusterHasData(meshLook)) {
        return ClipFail(packet, ErrorInvalidArgument);
    }
    const Cluster *indexLook = ClusterLockRead(packet, ClipIndices);
    const uint32_t listed = ClusterHasData(indexLook) ? indexLook->used / perPrimitive : 0;
    const int32_t count = ClusterElements<MeshState>(meshLook)->primitiveCount;
    work->remaining = count < 0 ? 0 : (uint32_t(count) < listed ? uint32_t(count) : listed);
    if (ClusterElements<MeshState>(meshLook)->clipOr == 0) {
        *dispatch = 1;
        return 1;
    }

    work->cameraVertices = ClusterLockWrite(packet, ClipCameraVertices);
    work->screenVertices = ClusterLockWrite(packet, ClipScreenVertices);
    work->indices = ClusterLockWrite(packet, ClipIndices);
    Cluster *meshCluster = ClusterLockWrite(packet, ClipMeshState);
    if (!work->cameraVertices || !work->screenVertices || !work->indices || !meshCluster) {
        return ClipFail(packet, 0);   // the copy of a caller's array found no memory
    }
    work->mesh = ClusterElements<MeshState>(meshCluster);
    const Cluster *camera = work->cameraVertices;
    const Cluster *screen = work->screenVertices;
    if (!ClusterHasData(camera) || !ClusterHasData(screen) || camera->used != screen->used ||
        camera->stride != sizeof(CamVertex) || screen->stride != sizeof(Im2DVertex) ||
        (work->remaining && work->indices->stride != sizeof(uint32_t))) {
        return ClipFail(packet, ErrorInvalidArgument);
    }
    // Whatever lies in the list beyond the primitive count is not drawn: it goes now, so that
    // the list's end is its last primitive.
    if (ClusterHasData(work->indices)) {
        work->indices->used = work->remaining * perPrimitive;
    }

    if (withInterpolants && ClusterLockRead(packet, ClipInterpolants)) {
        work->interpolants = ClusterLockWrite(packet, ClipInterpolants);
        if (!work->interpolants) {
            return ClipFail(packet, 0);
        }
        work->interpolants->used = 0;
    }

    const Cluster *stateLook = ClusterLockRead(packet, ClipRenderState);
    const RenderState *state = nullptr;
    if (ClusterHasData(stateLook)) {
        state = ClusterElements<RenderState>(stateLook);
    } else if (const PipelineGlobals *globals = PipelineGetGlobals()) {
        state = &globals->defaultRenderState;
    }
    work->flat = state && !(state->shadeMode & 2);
    work->planes = PipeProjection.projection == CameraParallel ? &ClipParallelPlanes
                                                                : &ClipPerspectivePlanes;
    work->list = work->remaining ? ClusterElements<uint32_t>(work->indices) : nullptr;
    work->store.camera = ClusterElements<CamVertex>(camera);
    work->store.screen = ClusterElements<Im2DVertex>(screen);
    work->store.count = camera->used;
    work->store.limit = work->store.count;
    work->received = camera->used;
    return 1;
}

// The clusters and the mesh state say what is left; then on to the output that fits.
static int32_t ClipEnd(NodeInstance *node, const ExecutionParams *params, ClipWork *work,
                       uint32_t perPrimitive)
{
    ClipStoreCounts(work);
    const uint32_t used = ClusterHasData(work->indices) ? work->indices->used : 0;
    work->mesh->primitiveCount = int32_t(used / perPrimitive);
    work->mesh->vertexCount = int32_t(work->store.count);
    return NodeDispatch(node, used ? 0 : 1, params);
}

// ---------------------------------------------------------------------------------------------
// ClipTriangle.

// Triangle f goes: the last unexamined one takes its place and the list's last one (a fan
// triangle, when there are any) the place that frees, and whatever it made is taken back.
static void ClipRemoveTriangle(ClipWork *work, uint32_t f, uint32_t countBefore,
                               uint32_t interpolantsBefore)
{
    uint32_t *list = work->list;
    const uint32_t last = work->indices->used - 3;
    const uint32_t lastUnexamined = 3 * (work->remaining - 1);
    for (uint32_t k = 0; k < 3; ++k) {
        list[3 * f + k] = list[lastUnexamined + k];
    }
    for (uint32_t k = 0; k < 3; ++k) {
        list[lastUnexamined + k] = list[last + k];
    }
    work->indices->used -= 3;
    --work->remaining;
    work->store.count = countBefore;
    work->store.interpolantCount = interpolantsBefore;
}

// The fan needs no bound of its own: a stage with c crossings drops at least c / 2 vertices
// (every run of outside ones lies between two crossings), so it gains at most c / 2, and with
// the vertex reserve the ring ends with at most 3 + 12 / 2 vertices.
static_assert(3 * (3 + ClipVertexReserve / 2 - 3) <= ClipIndexReserve);

// Clips triangle f (some corner outside, no plane shared by all three). 1 when it became a
// fan, 0 when it was removed, -1 when growth failed.
static int32_t ClipOneTriangle(ClipWork *work, uint32_t f, uint32_t codes)
{
    if (!ClipMakeRoom(work, f, ClipIndexReserve)) {
        return -1;
    }
    uint32_t *triangle = work->list + 3 * f;
    const uint32_t first = triangle[0];
    const uint32_t countBefore = work->store.count;
    const uint32_t interpolantsBefore = work->store.interpolantCount;
    ClipRing ring;
    ring.index[0] = triangle[0];
    ring.index[1] = triangle[1];
    ring.index[2] = triangle[2];
    ring.start = 0;
    ring.end = 3;
    const uint32_t n = ClipPolygonToView(&ring, codes, *work->planes, &work->store);
    if (n < 3) {
        ClipRemoveTriangle(work, f, countBefore, interpolantsBefore);
        return 0;
    }
    ClipProjectRing(&ring, work);

    // Flat shading colours a triangle by its first vertex: where that vertex survived, the
    // fan starts at it so that every triangle of the fan keeps its colour.
    uint32_t rotation = 0;
    if (work->flat) {
        for (uint32_t k = 0; k < n; ++k) {
            if (ClipRingAt(&ring, ring.start + k) == first) {
                rotation = k;
                break;
            }
        }
    }
    uint32_t fan[ClipRingSize];
    for (uint32_t k = 0; k < n; ++k) {
        fan[k] = ClipRingAt(&ring, ring.start + (rotation + k) % n);
    }
    triangle[0] = fan[0];
    triangle[1] = fan[1];
    triangle[2] = fan[2];
    uint32_t *appended = work->list + work->indices->used;
    for (uint32_t k = 2; k + 1 < n; ++k) {
        *appended++ = fan[0];
        *appended++ = fan[k];
        *appended++ = fan[k + 1];
    }
    work->indices->used += 3 * (n - 3);
    return 1;
}

static int32_t ClipTriangleBody(NodeInstance *node, const ExecutionParams *params)
{
    ClipWork work;
    int32_t dispatch = 0;
    if (!ClipBegin(&work, 3, 1, &dispatch)) {
        return 0;
    }
    if (dispatch) {
        return NodeDispatch(node, work.remaining ? 0 : 1, params);
    }
    const CamVertex *camera = work.store.camera;
    uint32_t f = 0;
    while (f < work.remaining) {
        const uint32_t *triangle = work.list + 3 * f;
        const uint32_t i0 = triangle[0], i1 = triangle[1], i2 = triangle[2];
        if (i0 >= work.received || i1 >= work.received || i2 >= work.received) {
            return ClipFail(work.packet, ErrorInvalidArgument);
        }
        const uint32_t c0 = camera[i0].clipCode;
        const uint32_t c1 = camera[i1].clipCode;
        const uint32_t c2 = camera[i2].clipCode;
        if ((c0 | c1 | c2) == 0) {
            ++f;
            continue;
        }
        if (c0 & c1 & c2) {
            ClipRemoveTriangle(&work, f, work.store.count, work.store.interpolantCount);
            continue;
        }
        const int32_t result = ClipOneTriangle(&work, f, c0 | c1 | c2);
        if (result < 0) {
            return ClipFail(work.packet, 0);
        }
        camera = work.store.camera;   // growth may have moved it
        f += uint32_t(result);
    }
    return ClipEnd(node, params, &work, 3);
}

// ---------------------------------------------------------------------------------------------
// ClipLine.

static void ClipRemoveSegment(ClipWork *work, uint32_t f, uint32_t countBefore)
{
    uint32_t *list = work->list;
    const uint32_t last = 2 * (work->remaining - 1);
    list[2 * f] = list[last];
    list[2 * f + 1] = list[last + 1];
    work->indices->used -= 2;
    --work->remaining;
    work->store.count = countBefore;
}

// Puts the pair (a, b) in the direction from `from` to `to` (camera space).
static void ClipOrderAlong(const CamVertex *camera, uint32_t from, uint32_t to, uint32_t *a,
                           uint32_t *b)
{
    const Vector &p = camera[*a].position;
    const Vector &q = camera[*b].position;
    const Vector &s = camera[from].position;
    const Vector &e = camera[to].position;
    const float along = (q.x - p.x) * (e.x - s.x) + (q.y - p.y) * (e.y - s.y) +
                        (q.z - p.z) * (e.z - s.z);
    if (along < 0.0f) {
        const uint32_t swap = *a;
        *a = *b;
        *b = swap;
    }
}

// Clips segment f. 1 when it was kept, 0 when it was removed, -1 when growth failed.
static int32_t ClipOneSegment(ClipWork *work, uint32_t f, uint32_t codes)
{
    if (!ClipMakeRoom(work, f, 0)) {
        return -1;
    }
    uint32_t *segment = work->list + 2 * f;
    const uint32_t first = segment[0];
    const uint32_t second = segment[1];
    const uint32_t countBefore = work->store.count;
    ClipRing ring;
    ring.index[0] = first;
    ring.index[1] = second;
    ring.start = 0;
    ring.end = 2;
    if (ClipSegmentToView(&ring, codes, *work->planes, &work->store) < 2) {
        ClipRemoveSegment(work, f, countBefore);
        return 0;
    }
    ClipProjectRing(&ring, work);
    uint32_t a = ClipRingAt(&ring, ring.start);
    uint32_t b = ClipRingAt(&ring, ring.start + 1);
    // Flat shading colours a segment by its first vertex. Where that vertex survived it goes
    // first again; where it was clipped away the vertex made on its side goes first and takes
    // its colour (the other endpoint may be an original shared with other segments, whose
    // colour must stay).
    if (work->flat) {
        if (b == first) {
            b = a;
            a = first;
        } else if (a != first) {
            if (a < countBefore) {
                a = b;
                b = ClipRingAt(&ring, ring.start);
            } else if (b >= countBefore) {
                ClipOrderAlong(work->store.camera, first, second, &a, &b);
            }
            work->store.screen[a].colour = work->store.screen[first].colour;
        }
    }
    segment[0] = a;
    segment[1] = b;
    return 1;
}

static int32_t ClipLineBody(NodeInstance *node, const ExecutionParams *params)
{
    ClipWork work;
    int32_t dispatch = 0;
    if (!ClipBegin(&work, 2, 0, &dispatch)) {
        return 0;
    }
    if (dispatch) {
        return NodeDispatch(node, work.remaining ? 0 : 1, params);
    }
    const CamVertex *camera = work.store.camera;
    uint32_t f = 0;
    while (f < work.remaining) {
        const uint32_t *segment = work.list + 2 * f;
        const uint32_t i0 = segment[0], i1 = segment[1];
        if (i0 >= work.received || i1 >= work.received) {
            return ClipFail(work.packet, ErrorInvalidArgument);
        }
        const uint32_t c0 = camera[i0].clipCode;
        const uint32_t c1 = camera[i1].clipCode;
        if ((c0 | c1) == 0) {
            ++f;
            continue;
        }
        if (c0 & c1) {
            ClipRemoveSegment(&work, f, work.store.count);
            continue;
        }
        const int32_t result = ClipOneSegment(&work, f, c0 | c1);
        if (result < 0) {
            return ClipFail(work.packet, 0);
        }
        camera = work.store.camera;
        f += uint32_t(result);
    }
    return ClipEnd(node, params, &work, 2);
}
