// ClipTriangle and ClipLine on a started engine with the null driver, in real pipelines: a
// feeder node binds hand-made camera-space vertices (clip codes as Transform gives them),
// screen vertices, indices and MeshState, the clip node runs, and sink nodes copy what reaches
// either output. A hand-made camera with a hand-made frame buffer stands current for both
// projections. Expected new vertices are worked out by hand from inputs chosen so that every
// interpolation parameter is a binary fraction. The stages themselves are driven on hand-made
// rings for the bounds that only codes of vertices lying on a plane can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/clip_local.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"
#include "engine/pipe/tests/pipe_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------------
// What the feeder binds (through ExecutionParams::data) and what the sinks saw.

struct ClipFeed {
    std::vector<CamVertex> camera;
    std::vector<Im2DVertex> screen;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
    RenderState *renderState = nullptr;   // a RenderState cluster, when given
    uint32_t claimedVertices = 0;         // non-zero: the vertex clusters claim this many
};

struct ClipSeen {
    int visits = 0;
    std::vector<CamVertex> camera;
    uint32_t cameraAllocated = 0;
    std::vector<Im2DVertex> screen;
    bool hasIndices = false;
    const void *indexData = nullptr;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
    bool hasInterpolants = false;
    std::vector<ClipInterpolant> interpolants;
};

ClipSeen Seen[2];

void Bind(Packet *packet, uint32_t index, void *data, uint32_t stride, uint32_t count)
{
    Cluster *cluster = ClusterLockWrite(packet, index);
    ASSERT_NE(cluster, nullptr);
    ASSERT_NE(ClusterSetExternalData(cluster, data, stride, count), nullptr);
}

// Feeder clusters: camera vertices, screen vertices, Indices, MeshState, RenderState.
void FeedWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    ClipFeed *feed = static_cast<ClipFeed *>(params->data);
    Bind(packet, 0, feed->camera.data(), sizeof(CamVertex), uint32_t(feed->camera.size()));
    Bind(packet, 1, feed->screen.data(), sizeof(Im2DVertex), uint32_t(feed->screen.size()));
    Bind(packet, 2, feed->indices.data(), sizeof(uint32_t), uint32_t(feed->indices.size()));
    Bind(packet, 3, &feed->mesh, sizeof(MeshState), 1);
    if (feed->renderState) {
        Bind(packet, 4, feed->renderState, sizeof(RenderState), 1);
    }
    if (feed->claimedVertices) {
        // A producer whose arrays claim a count near the 32-bit limit, written in place.
        for (uint32_t index = 0; index < 2; ++index) {
            Cluster *cluster = ClusterLockWrite(packet, index);
            cluster->flags |= ClusterExternalWritable;
            cluster->used = cluster->allocated = feed->claimedVertices;
        }
    }
}

template <typename T>
std::vector<T> Elements(const Cluster *cluster)
{
    if (!ClusterHasData(cluster)) {
        return {};
    }
    const T *first = ClusterElements<T>(cluster);
    return std::vector<T>(first, first + cluster->used);
}

// Sink clusters: camera vertices, screen vertices, Indices, MeshState, and for the sinks that
// ask for them the interpolants (all optional).
template <int Which>
void SinkWork(NodeInstance *node, Packet *packet, const ExecutionParams *)
{
    ClipSeen &seen = Seen[Which];
    ++seen.visits;
    const Cluster *camera = ClusterLockRead(packet, 0);
    seen.camera = Elements<CamVertex>(camera);
    seen.cameraAllocated = ClusterHasData(camera) ? camera->allocated : 0;
    seen.screen = Elements<Im2DVertex>(ClusterLockRead(packet, 1));
    const Cluster *indices = ClusterLockRead(packet, 2);
    seen.hasIndices = ClusterHasData(indices);
    seen.indexData = seen.hasIndices ? indices->data : nullptr;
    seen.indices = Elements<uint32_t>(indices);
    const Cluster *mesh = ClusterLockRead(packet, 3);
    if (ClusterHasData(mesh)) {
        seen.mesh = *ClusterElements<MeshState>(mesh);
    }
    if (node->descriptor->clusterCount > 4) {
        const Cluster *interpolants = ClusterLockRead(packet, 4);
        seen.hasInterpolants = ClusterHasData(interpolants);
        seen.interpolants = Elements<ClipInterpolant>(interpolants);
    }
}

// ---------------------------------------------------------------------------------------------
// The fixture: the test nodes, a hand-made camera (frame buffer 200 x 100 at (10, 20), depth
// z * -2 + 3 or -2 / z + 3), the device's depth range 0.25 to 0.75.

constexpr float OffsetX = 10, OffsetY = 20, Width = 200, Height = 100;
constexpr float ZScale = -2, ZShift = 3, ZBufferNear = 0.25f, ZBufferFar = 0.75f;

class ClipTest : public PipelineEngineTest {
protected:
    TestNodes nodes;
    TestDescriptor *feeder = nullptr;
    TestDescriptor *sinks[2] = {};
    TestDescriptor *interpolantSink = nullptr;
    Raster frameBuffer = {};
    Camera camera = {};
    DeviceBlock savedDevice = {};
    std::vector<Pipeline *> pipelines;

    void SetUp() override
    {
        PipelineEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        feeder = nodes.Add("ClipFeeder",
                           {{&ClusterCamSpace3DVertices, N, 0},
                            {&ClusterScrSpace2DVertices, N, 0},
                            {&ClusterIndices, N, 0},
                            {&ClusterMeshState, N, 0},
                            {&ClusterRenderState, N, 0}},
                           {{V, V, V, V, V}}, true);
        feeder->behaviour.work = FeedWork;
        const std::vector<TestClusterUse> looks = {{&ClusterCamSpace3DVertices, O, 0},
                                                   {&ClusterScrSpace2DVertices, O, 0},
                                                   {&ClusterIndices, O, 0},
                                                   {&ClusterMeshState, O, 0}};
        sinks[0] = nodes.Add("ClipSink0", looks, {});
        sinks[1] = nodes.Add("ClipSink1", looks, {});
        std::vector<TestClusterUse> withInterpolants = looks;
        withInterpolants.push_back({&ClusterInterpolants, O, 0});
        interpolantSink = nodes.Add("ClipSinkInterpolants", withInterpolants, {});
        sinks[0]->behaviour.work = SinkWork<0>;
        sinks[1]->behaviour.work = SinkWork<1>;
        interpolantSink->behaviour.work = SinkWork<0>;
        Seen[0] = Seen[1] = ClipSeen{};

        frameBuffer.parent = &frameBuffer;
        frameBuffer.width = int32_t(Width);
        frameBuffer.height = int32_t(Height);
        frameBuffer.offsetX = int16_t(OffsetX);
        frameBuffer.offsetY = int16_t(OffsetY);
        frameBuffer.type = RasterTypeCamera;
        SetCamera(CameraPerspective, 1, 8);
        CurrentGlobals->currentCamera = &camera;
        savedDevice = CurrentGlobals->deviceBlock;
        CurrentGlobals->deviceBlock.zBufferNear = ZBufferNear;
        CurrentGlobals->deviceBlock.zBufferFar = ZBufferFar;
    }

    void TearDown() override
    {
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        pipelines.clear();
        CurrentGlobals->currentCamera = nullptr;
        CurrentGlobals->deviceBlock = savedDevice;
        PipelineEngineTest::TearDown();
    }

    void SetCamera(int32_t projection, float nearClip, float farClip)
    {
        camera.projection = projection;
        camera.frameBuffer = &frameBuffer;
        camera.nearPlane = nearClip;
        camera.farPlane = farClip;
        camera.zScale = ZScale;
        camera.zShift = ZShift;
    }

    // Feeder, clip node, a sink on each output (the first one asking for the interpolants
    // when `interpolants`).
    Pipeline *Build(NodeDescriptor *clip, bool interpolants = true)
    {
        Pipeline *pipeline = PipelineCreate();
        pipelines.push_back(pipeline);
        TestDescriptor *first = interpolants ? interpolantSink : sinks[0];
        NodeDescriptor *chain[] = {&feeder->descriptor, clip, &first->descriptor, nullptr};
        NodeDescriptor *second[] = {&sinks[1]->descriptor, nullptr};
        int32_t start = -1, sink = -1;
        if (!PipelineAddNodes(PipelineLock(pipeline), &start, chain) ||
            !PipelineAddNodes(pipeline, &sink, second)) {
            ADD_FAILURE() << "adding the nodes failed";
            return nullptr;
        }
        int32_t *link = NodeFindOutputByName(&pipeline->nodes[start + 1], "ClipAllClipped");
        if (!link || !PipelineConnect(pipeline, link, &pipeline->nodes[sink])) {
            ADD_FAILURE() << "connecting ClipAllClipped failed";
            return nullptr;
        }
        if (!PipelineUnlock(pipeline)) {
            ADD_FAILURE() << "unlocking failed: error " << ErrorTake().code;
            return nullptr;
        }
        return pipeline;
    }

    // The sink that was reached (ClipOut or ClipAllClipped), after checking it was only one.
    const ClipSeen &Reached(bool allClipped)
    {
        EXPECT_EQ(Seen[0].visits, allClipped ? 0 : 1);
        EXPECT_EQ(Seen[1].visits, allClipped ? 1 : 0);
        return Seen[allClipped ? 1 : 0];
    }
};

// ---------------------------------------------------------------------------------------------
// Hand-made vertices.

struct Attributes {
    float u, v;
    RGBA colour;
};

// The corners' texture coordinates and colours, by vertex index modulo 3.
const Attributes Corner[3] = {
    {0, 0, {0, 0, 0, 0}},
    {1, 0, {255, 0, 100, 200}},
    {0, 1, {0, 255, 200, 100}},
};

uint32_t CodeOf(const Vector &p, int32_t projection, float nearClip, float farClip)
{
    uint32_t code = p.z < nearClip ? ClipNear : (p.z > farClip ? ClipFar : 0u);
    const float limit = projection == CameraParallel ? 1.0f : p.z;
    code |= p.y < 0 ? ClipTop : (p.y > limit ? ClipBottom : 0u);
    code |= p.x < 0 ? ClipLeft : (p.x > limit ? ClipRight : 0u);
    return code;
}

// Camera vertices with Transform's codes and screen vertices (projected when inside) for the
// positions; the mesh state with the OR and AND of the codes.
ClipFeed FeedOf(const std::vector<Vector> &positions, std::vector<uint32_t> indices,
                int32_t projection, float nearClip, float farClip, uint32_t perPrimitive)
{
    ClipFeed feed;
    uint32_t codesOr = 0, codesAnd = ~0u;
    for (size_t k = 0; k < positions.size(); ++k) {
        const Vector &p = positions[k];
        const Attributes &a = Corner[k % 3];
        CamVertex camera = {};
        camera.position = p;
        camera.clipCode = CodeOf(p, projection, nearClip, farClip);
        camera.red = a.colour.red;
        camera.green = a.colour.green;
        camera.blue = a.colour.blue;
        camera.alpha = a.colour.alpha;
        camera.u = a.u;
        camera.v = a.v;
        Im2DVertex screen = {};
        screen.colour = a.colour;
        if (camera.clipCode == 0) {
            const float w = projection == CameraParallel ? 1.0f : 1.0f / p.z;
            screen.x = OffsetX + Width * w * p.x;
            screen.y = OffsetY + Height * w * p.y;
            screen.z = projection == CameraParallel ? p.z * ZScale + ZShift : w * ZScale + ZShift;
            screen.texCoord[0] = a.u * w;
            screen.texCoord[1] = a.v * w;
            screen.texCoord[3] = w;
            screen.recipW = w;
        }
        feed.camera.push_back(camera);
        feed.screen.push_back(screen);
        codesOr |= camera.clipCode;
        codesAnd &= camera.clipCode;
    }
    feed.indices = std::move(indices);
    feed.mesh.flags = MeshTextured | MeshPreLit;
    feed.mesh.primitiveType = perPrimitive == 3 ? PrimitiveTriList : PrimitiveLineList;
    feed.mesh.primitiveCount = int32_t(feed.indices.size() / perPrimitive);
    feed.mesh.vertexCount = int32_t(positions.size());
    feed.mesh.clipOr = codesOr;
    feed.mesh.clipAnd = codesAnd;
    return feed;
}

// A vertex clipping made: where, its code, between which vertices at what t, what it carries,
// and (when it is drawn) where it lands on screen; NaN screen x: not drawn, not projected.
struct Made {
    Vector p;
    uint32_t code;
    uint32_t outside, inside;
    float t;
    float u, v;
    RGBA colour;
    float sx, sy, sz;
};

constexpr float NotDrawn = NAN;

void ExpectMade(const ClipSeen &seen, uint32_t first, const std::vector<Made> &made,
                int32_t projection, bool interpolants)
{
    ASSERT_EQ(seen.camera.size(), first + made.size());
    ASSERT_EQ(seen.screen.size(), first + made.size());
    if (interpolants) {
        ASSERT_EQ(seen.interpolants.size(), made.size());
    }
    for (size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE("made vertex " + std::to_string(first + k));
        const Made &m = made[k];
        const CamVertex &c = seen.camera[first + k];
        const Im2DVertex &s = seen.screen[first + k];
        EXPECT_FLOAT_EQ(c.position.x, m.p.x);
        EXPECT_FLOAT_EQ(c.position.y, m.p.y);
        EXPECT_FLOAT_EQ(c.position.z, m.p.z);
        EXPECT_EQ(c.clipCode, m.code);
        EXPECT_FLOAT_EQ(c.u, m.u);
        EXPECT_FLOAT_EQ(c.v, m.v);
        EXPECT_EQ(s.colour.red, m.colour.red);
        EXPECT_EQ(s.colour.green, m.colour.green);
        EXPECT_EQ(s.colour.blue, m.colour.blue);
        EXPECT_EQ(s.colour.alpha, m.colour.alpha);
        if (interpolants) {
            const ClipInterpolant &i = seen.interpolants[k];
            EXPECT_EQ(i.newVertex, first + k);
            EXPECT_EQ(i.outside, m.outside);
            EXPECT_EQ(i.inside, m.inside);
            EXPECT_FLOAT_EQ(i.t, m.t);
        }
        if (std::isnan(m.sx)) {
            continue;
        }
        const float w = projection == CameraParallel ? 1.0f : 1.0f / m.p.z;
        EXPECT_FLOAT_EQ(s.x, m.sx);
        EXPECT_FLOAT_EQ(s.y, m.sy);
        EXPECT_FLOAT_EQ(s.z, m.sz);
        EXPECT_FLOAT_EQ(s.texCoord[0], m.u * w);
        EXPECT_FLOAT_EQ(s.texCoord[1], m.v * w);
        EXPECT_EQ(s.texCoord[2], 0.0f);
        EXPECT_FLOAT_EQ(s.texCoord[3], w);
        EXPECT_FLOAT_EQ(s.recipW, w);
    }
}

// What the corners' attributes give at the interpolations the cases use (outside -> inside).
const RGBA HalfAC = {0, 127, 100, 50};    // A -> C at 0.5 (127.5 truncated)
const RGBA HalfAB = {127, 0, 50, 100};    // A -> B at 0.5

// ---------------------------------------------------------------------------------------------
// Triangles.

struct TriangleCase {
    const char *name;
    int32_t projection;
    float nearClip, farClip;
    std::vector<Vector> positions;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> out;       // the index list after clipping (empty: all clipped)
    std::vector<Made> made;
};

// Perspective view: 0 <= x <= z, 0 <= y <= z; parallel: 0 <= x, y <= 1; near and far as given.
const TriangleCase TriangleCases[] = {
    {"inside", CameraPerspective, 1, 8, {{1, 1, 4}, {3, 1, 4}, {1, 3, 4}}, {0, 1, 2}, {0, 1, 2},
     {}},
    {"outside the left plane", CameraPerspective, 1, 8, {{-1, 1, 4}, {-3, 1, 4}, {-1, 3, 4}},
     {0, 1, 2}, {}, {}},
    {"one corner behind near: two triangles, two vertices at the device's near depth",
     CameraPerspective, 1, 8, {{0, 0, 0}, {2, 1, 2}, {1, 2, 2}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0.5f, 1, 1}, ClipNear, 0, 2, 0.5f, 0, 0.5f, HalfAC, 110, 120, ZBufferNear},
      {{1, 0.5f, 1}, ClipNear, 0, 1, 0.5f, 0.5f, 0, HalfAB, 210, 70, ZBufferNear}}},
    {"one corner beyond far", CameraPerspective, 1, 8, {{4, 4, 12}, {4, 2, 4}, {2, 4, 4}},
     {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{3, 4, 8}, ClipFar, 0, 2, 0.5f, 0, 0.5f, HalfAC, 85, 70, ZBufferFar},
      {{4, 3, 8}, ClipFar, 0, 1, 0.5f, 0.5f, 0, HalfAB, 110, 57.5f, ZBufferFar}}},
    {"one corner above (top)", CameraPerspective, 1, 8, {{2, -2, 4}, {3, 2, 4}, {1, 2, 4}},
     {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{1.5f, 0, 4}, ClipTop, 0, 2, 0.5f, 0, 0.5f, HalfAC, 85, OffsetY, 2.5f},
      {{2.5f, 0, 4}, ClipTop, 0, 1, 0.5f, 0.5f, 0, HalfAB, 135, OffsetY, 2.5f}}},
    {"one corner below (y = z)", CameraPerspective, 1, 8, {{2, 6, 4}, {3, 2, 4}, {1, 2, 4}},
     {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{1.5f, 4, 4}, ClipBottom, 0, 2, 0.5f, 0, 0.5f, HalfAC, 85, OffsetY + Height, 2.5f},
      {{2.5f, 4, 4}, ClipBottom, 0, 1, 0.5f, 0.5f, 0, HalfAB, 135, OffsetY + Height, 2.5f}}},
    {"one corner left: new vertices at the raster's x offset", CameraPerspective, 1, 8,
     {{-2, 2, 4}, {2, 3, 4}, {2, 1, 4}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0, 1.5f, 4}, ClipLeft, 0, 2, 0.5f, 0, 0.5f, HalfAC, OffsetX, 57.5f, 2.5f},
      {{0, 2.5f, 4}, ClipLeft, 0, 1, 0.5f, 0.5f, 0, HalfAB, OffsetX, 82.5f, 2.5f}}},
    {"one corner right (x = z)", CameraPerspective, 1, 8, {{6, 2, 4}, {2, 3, 4}, {2, 1, 4}},
     {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{4, 1.5f, 4}, ClipRight, 0, 2, 0.5f, 0, 0.5f, HalfAC, OffsetX + Width, 57.5f, 2.5f},
      {{4, 2.5f, 4}, ClipRight, 0, 1, 0.5f, 0.5f, 0, HalfAB, OffsetX + Width, 82.5f, 2.5f}}},
    // Top makes a vertex still left of the view (code 5, clipped again) and one inside; left
    // then cuts twice: a pentagon, three triangles.
    {"across the top-left corner: a pentagon", CameraPerspective, 1, 8,
     {{-5, -2, 8}, {7, 2, 8}, {3, 2, 8}}, {0, 1, 2}, {1, 2, 5, 1, 5, 6, 1, 6, 4},
     {{{-1, 0, 8}, ClipTop | ClipLeft, 0, 2, 0.5f, 0, 0.5f, HalfAC, NotDrawn, 0, 0},
      {{1, 0, 8}, ClipTop, 0, 1, 0.5f, 0.5f, 0, HalfAB, 35, OffsetY, 2.75f},
      {{0, 0.5f, 8}, ClipTop | ClipLeft, 3, 2, 0.25f, 0, 0.625f, {0, 159, 125, 62}, OffsetX,
       26.25f, 2.75f},
      {{0, 0, 8}, ClipTop | ClipLeft, 3, 4, 0.5f, 0.25f, 0.25f, {63, 63, 75, 75}, OffsetX,
       OffsetY, 2.75f}}},
    // Near 2, far 5: near cuts two edges, far then cuts the far corner's edge and the edge to
    // the near plane's vertex.
    {"one corner behind near, one beyond far", CameraPerspective, 2, 5,
     {{0, 0, 0}, {6, 2, 8}, {1, 3, 4}}, {0, 1, 2}, {5, 2, 3, 5, 3, 4, 5, 4, 6},
     {{{0.5f, 1.5f, 2}, ClipNear, 0, 2, 0.5f, 0, 0.5f, HalfAC, 60, 95, ZBufferNear},
      {{1.5f, 0.5f, 2}, ClipNear, 0, 1, 0.25f, 0.25f, 0, {63, 0, 25, 50}, 160, 45, ZBufferNear},
      {{2.25f, 2.75f, 5}, ClipFar, 1, 2, 0.75f, 0.25f, 0.75f, {63, 191, 175, 125}, 100, 75,
       ZBufferFar},
      {{3.75f, 1.25f, 5}, ClipFar, 1, 4, 0.5f, 0.625f, 0, {159, 0, 62, 125}, 160, 45,
       ZBufferFar}}},
    // A lies behind near and left, but the edges it cuts meet the near plane inside the view:
    // once near has cut, no other plane is visited (a visit would turn the ring).
    {"behind near and left, cut inside the view: only near visited", CameraPerspective, 1, 8,
     {{-1, 1, 0}, {2, 1, 2}, {1.5f, 1, 2}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0.25f, 1, 1}, ClipNear, 0, 2, 0.5f, 0, 0.5f, HalfAC, 60, 120, ZBufferNear},
      {{0.5f, 1, 1}, ClipNear, 0, 1, 0.5f, 0.5f, 0, HalfAB, 110, 120, ZBufferNear}}},
    // Flat, C on the left plane: the first new vertex is C itself (t = 1), still drawn.
    {"degenerate: flat triangle across left, one corner on the plane", CameraPerspective, 1, 8,
     {{-2, 2, 4}, {2, 2, 4}, {0, 2, 4}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0, 2, 4}, ClipLeft, 0, 2, 1, 0, 1, {0, 255, 200, 100}, OffsetX, 70, 2.5f},
      {{0, 2, 4}, ClipLeft, 0, 1, 0.5f, 0.5f, 0, HalfAB, OffsetX, 70, 2.5f}}},
    {"degenerate: three equal corners outside", CameraPerspective, 1, 8,
     {{-1, 1, 4}, {-1, 1, 4}, {-1, 1, 4}}, {0, 1, 2}, {}, {}},

    {"parallel: inside", CameraParallel, 1, 8, {{0.25f, 0.25f, 4}, {0.75f, 0.25f, 4},
     {0.25f, 0.75f, 4}}, {0, 1, 2}, {0, 1, 2}, {}},
    {"parallel: one corner behind near", CameraParallel, 1, 8,
     {{0.5f, 0.5f, 0}, {0.75f, 0.25f, 2}, {0.25f, 0.75f, 2}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0.375f, 0.625f, 1}, ClipNear, 0, 2, 0.5f, 0, 0.5f, HalfAC, 85, 82.5f, ZBufferNear},
      {{0.625f, 0.375f, 1}, ClipNear, 0, 1, 0.5f, 0.5f, 0, HalfAB, 135, 57.5f, ZBufferNear}}},
    // Inside a perspective view (x <= z): only the parallel variant cuts it.
    {"parallel: one corner right (x = 1)", CameraParallel, 1, 8,
     {{1.5f, 0.5f, 4}, {0.5f, 0.75f, 4}, {0.5f, 0.25f, 4}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{1, 0.375f, 4}, ClipRight, 0, 2, 0.5f, 0, 0.5f, HalfAC, OffsetX + Width, 57.5f, -5},
      {{1, 0.625f, 4}, ClipRight, 0, 1, 0.5f, 0.5f, 0, HalfAB, OffsetX + Width, 82.5f, -5}}},
    {"parallel: one corner below (y = 1)", CameraParallel, 1, 8,
     {{0.5f, 1.5f, 4}, {0.75f, 0.5f, 4}, {0.25f, 0.5f, 4}}, {0, 1, 2}, {2, 3, 4, 2, 4, 1},
     {{{0.375f, 1, 4}, ClipBottom, 0, 2, 0.5f, 0, 0.5f, HalfAC, 85, OffsetY + Height, -5},
      {{0.625f, 1, 4}, ClipBottom, 0, 1, 0.5f, 0.5f, 0, HalfAB, 135, OffsetY + Height, -5}}},
    // The top-left pentagon mirrored onto the bottom-right corner: the same fractions.
    {"parallel: across the bottom-right corner", CameraParallel, 1, 8,
     {{1.625f, 1.25f, 4}, {0.125f, 0.75f, 4}, {0.625f, 0.75f, 4}}, {0, 1, 2},
     {1, 2, 5, 1, 5, 6, 1, 6, 4},
     {{{1.125f, 1, 4}, ClipBottom | ClipRight, 0, 2, 0.5f, 0, 0.5f, HalfAC, NotDrawn, 0, 0},
      {{0.875f, 1, 4}, ClipBottom, 0, 1, 0.5f, 0.5f, 0, HalfAB, 185, OffsetY + Height, -5},
      {{1, 0.9375f, 4}, ClipBottom | ClipRight, 3, 2, 0.25f, 0, 0.625f, {0, 159, 125, 62},
       OffsetX + Width, 113.75f, -5},
      {{1, 1, 4}, ClipBottom | ClipRight, 3, 4, 0.5f, 0.25f, 0.25f, {63, 63, 75, 75},
       OffsetX + Width, OffsetY + Height, -5}}},
};

TEST_F(ClipTest, TrianglesAgainstTheViewVolume)
{
    for (const bool interpolants : {true, false}) {
        for (const TriangleCase &c : TriangleCases) {
            SCOPED_TRACE(std::string(c.name) + (interpolants ? "" : ", no interpolants asked"));
            SetCamera(c.projection, c.nearClip, c.farClip);
            Seen[0] = Seen[1] = ClipSeen{};
            Pipeline *pipeline = Build(ClipTriangleGetDescriptor(), interpolants);
            ASSERT_NE(pipeline, nullptr);
            ClipFeed feed = FeedOf(c.positions, c.indices, c.projection, c.nearClip, c.farClip, 3);
            const std::vector<CamVertex> before = feed.camera;
            ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
            const bool allClipped = c.out.empty();
            const ClipSeen &seen = Reached(allClipped);
            EXPECT_EQ(seen.mesh.primitiveCount, int32_t(c.out.size() / 3));
            EXPECT_EQ(seen.mesh.vertexCount, int32_t(c.positions.size() + c.made.size()));
            if (allClipped) {
                EXPECT_FALSE(seen.hasIndices) << "the index list goes with the clipped mesh";
            } else {
                EXPECT_EQ(seen.indices, c.out);
            }
            // The caller's arrays are only read.
            EXPECT_EQ(feed.indices, c.indices);
            EXPECT_EQ(std::memcmp(feed.camera.data(), before.data(),
                                  before.size() * sizeof(CamVertex)),
                      0);
            ExpectMade(seen, uint32_t(c.positions.size()), c.made, c.projection,
                       interpolants && !allClipped);
            if (!interpolants || allClipped) {
                EXPECT_FALSE(seen.hasInterpolants);
            }
        }
    }
}

// x + y + (z - 1) / 7 = 1.5 cuts the parallel view box (z from 1 to 8) in a hexagon touching all
// six faces; the triangle holds it. Every plane cuts twice: twelve new vertices, the most one
// triangle may make, of which the hexagon's six are drawn.
TEST_F(ClipTest, TriangleAcrossAllSixPlanesBecomesTheHexagon)
{
    SetCamera(CameraParallel, 1, 8);
    Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf({{-2, -2, 39.5f}, {4, -2, -2.5f}, {-2, 4, -2.5f}}, {0, 1, 2},
                           CameraParallel, 1, 8, 3);
    ASSERT_EQ(feed.mesh.clipAnd, 0u);
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    const ClipSeen &seen = Reached(false);
    EXPECT_EQ(seen.mesh.vertexCount, 3 + 12);
    EXPECT_EQ(seen.interpolants.size(), 12u);
    ASSERT_EQ(seen.indices.size(), 12u) << "a hexagon is a fan of four";
    const Vector hexagon[6] = {{1, 0.5f, 1}, {0.5f, 1, 1}, {0, 1, 4.5f},
                               {0, 0.5f, 8}, {0.5f, 0, 8}, {1, 0, 4.5f}};
    std::vector<uint32_t> corners;
    for (uint32_t index : seen.indices) {
        if (std::find(corners.begin(), corners.end(), index) == corners.end()) {
            corners.push_back(index);
        }
    }
    ASSERT_EQ(corners.size(), 6u);
    for (const Vector &h : hexagon) {
        int found = 0;
        for (uint32_t index : corners) {
            const Vector &p = seen.camera[index].position;
            found += std::fabs(p.x - h.x) < 1e-5f && std::fabs(p.y - h.y) < 1e-5f &&
                     std::fabs(p.z - h.z) < 1e-4f;
        }
        EXPECT_EQ(found, 1) << "hexagon corner " << h.x << " " << h.y << " " << h.z;
    }
}

// ---------------------------------------------------------------------------------------------
// Flat shading: a triangle is coloured by its first vertex, so the fan starts there when it
// survives; Gouraud (and the default record) start the fan where clipping left the ring.

TEST_F(ClipTest, FlatShadingStartsTheFanAtTheFirstVertex)
{
    const std::vector<Vector> behindNear = {{0, 0, 0}, {2, 1, 2}, {1, 2, 2}};
    struct FlatCase {
        const char *name;
        std::vector<uint32_t> indices;
        int32_t shadeMode;   // 0: no RenderState cluster
        std::vector<uint32_t> out;
    };
    // Received B, C, A: near leaves the ring (A->B, B, C, A->C), vertices 3 and 4.
    const FlatCase cases[] = {
        {"default record: Gouraud", {1, 2, 0}, 0, {3, 1, 2, 3, 2, 4}},
        {"Gouraud", {1, 2, 0}, 2, {3, 1, 2, 3, 2, 4}},
        {"flat, first vertex kept: the fan turns to start at it", {1, 2, 0}, 1,
         {1, 2, 4, 1, 4, 3}},
        {"flat, first vertex clipped away: the ring as left", {0, 1, 2}, 1, {2, 3, 4, 2, 4, 1}},
    };
    for (const FlatCase &c : cases) {
        SCOPED_TRACE(c.name);
        Seen[0] = Seen[1] = ClipSeen{};
        Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
        ASSERT_NE(pipeline, nullptr);
        ClipFeed feed = FeedOf(behindNear, c.indices, CameraPerspective, 1, 8, 3);
        RenderState state = PipelineGetGlobals()->defaultRenderState;
        state.shadeMode = c.shadeMode;
        feed.renderState = c.shadeMode ? &state : nullptr;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        EXPECT_EQ(Reached(false).indices, c.out);
    }
}

// ---------------------------------------------------------------------------------------------
// Lines.

struct LineCase {
    const char *name;
    int32_t projection;
    std::vector<Vector> positions;   // A, B
    std::vector<uint32_t> gouraud;   // the pair after clipping (empty: all clipped)
    std::vector<uint32_t> flat;
    std::vector<Made> made;          // colours as made (Gouraud)
};

const LineCase LineCases[] = {
    {"inside", CameraPerspective, {{1, 1, 4}, {3, 2, 4}}, {0, 1}, {0, 1}, {}},
    {"outside the left plane", CameraPerspective, {{-1, 1, 4}, {-2, 2, 4}}, {}, {}, {}},
    {"inside to behind near: shortened to the plane, the pair reversed", CameraPerspective,
     {{1, 1, 2}, {0, 0, 0}}, {2, 0}, {0, 2},
     {{{0.5f, 0.5f, 1}, ClipNear, 1, 0, 0.5f, 0.5f, 0, {127, 0, 50, 100}, 110, 70,
       ZBufferNear}}},
    {"behind near to inside: the first vertex clipped away", CameraPerspective,
     {{0, 0, 0}, {1, 1, 2}}, {1, 2}, {2, 1},
     {{{0.5f, 0.5f, 1}, ClipNear, 0, 1, 0.5f, 0.5f, 0, {127, 0, 50, 100}, 110, 70,
       ZBufferNear}}},
    // The near vertex lies left of the view: two stages, the order back as it came.
    {"inside to behind near and left: cut twice", CameraPerspective, {{1, 1, 2}, {-3, 0, 0}},
     {0, 3}, {0, 3},
     {{{-1, 0.5f, 1}, ClipNear | ClipLeft, 1, 0, 0.5f, 0.5f, 0, {127, 0, 50, 100}, NotDrawn, 0,
       0},
      {{0, 0.75f, 1.5f}, ClipNear | ClipLeft, 2, 0, 0.5f, 0.25f, 0, {63, 0, 25, 50}, OffsetX,
       70, 1.0f / 1.5f * ZScale + ZShift}}},
    {"left to right: both ends cut", CameraPerspective, {{-8, 2, 4}, {8, 2, 4}}, {2, 3}, {2, 3},
     {{{0, 2, 4}, ClipLeft, 0, 1, 0.5f, 0.5f, 0, {127, 0, 50, 100}, OffsetX, 70, 2.5f},
      {{4, 2, 4}, ClipRight, 1, 2, 0.5f, 0.75f, 0, {191, 0, 75, 150}, OffsetX + Width, 70,
       2.5f}}},
    {"parallel: inside to right (x = 1)", CameraParallel, {{0.5f, 0.5f, 4}, {1.5f, 0.5f, 4}},
     {2, 0}, {0, 2},
     {{{1, 0.5f, 4}, ClipRight, 1, 0, 0.5f, 0.5f, 0, {127, 0, 50, 100}, OffsetX + Width, 70,
       -5}}},
};

TEST_F(ClipTest, LinesAgainstTheViewVolume)
{
    for (const bool flat : {false, true}) {
        for (const LineCase &c : LineCases) {
            SCOPED_TRACE(std::string(c.name) + (flat ? ", flat" : ", Gouraud"));
            SetCamera(c.projection, 1, 8);
            Seen[0] = Seen[1] = ClipSeen{};
            Pipeline *pipeline = Build(ClipLineGetDescriptor(), false);
            ASSERT_NE(pipeline, nullptr);
            ClipFeed feed = FeedOf(c.positions, {0, 1}, c.projection, 1, 8, 2);
            RenderState state = PipelineGetGlobals()->defaultRenderState;
            state.shadeMode = flat ? 1 : 2;
            feed.renderState = &state;
            ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
            const std::vector<uint32_t> &out = flat ? c.flat : c.gouraud;
            const bool allClipped = out.empty();
            const ClipSeen &seen = Reached(allClipped);
            EXPECT_EQ(seen.mesh.primitiveCount, allClipped ? 0 : 1);
            EXPECT_EQ(seen.mesh.vertexCount, int32_t(2 + c.made.size()));
            if (allClipped) {
                EXPECT_FALSE(seen.hasIndices);
                continue;
            }
            EXPECT_EQ(seen.indices, out);
            if (!flat) {
                ExpectMade(seen, 2, c.made, c.projection, false);
                continue;
            }
            // A flat segment takes the colour of its first vertex as received; that vertex's
            // own record and the other original keep theirs.
            ASSERT_EQ(seen.screen.size(), 2 + c.made.size());
            const RGBA first = seen.screen[seen.indices[0]].colour;
            EXPECT_EQ(std::memcmp(&first, &Corner[0].colour, sizeof(RGBA)), 0);
            EXPECT_EQ(std::memcmp(&seen.screen[1].colour, &Corner[1].colour, sizeof(RGBA)), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Removal: the last unexamined triangle takes the removed one's place and the list's last (a
// fan triangle) the place that frees; what a removed triangle made is taken back.

TEST_F(ClipTest, RemovedTrianglesTakeBackWhatTheyMade)
{
    // 0-2 inside; 3-5 one corner behind near (two vertices, one fan triangle); 6-8 outside the
    // top-left corner though no plane has all three (top cuts, left then leaves nothing);
    // 9-11 left of the view; 12-14 inside.
    const std::vector<Vector> positions = {
        {1, 1, 4},      {3, 1, 4},       {1, 3, 4},         {0, 0, 0},  {2, 1, 2},
        {1, 2, 2},      {-1, 0.5f, 4},   {0.5f, -1, 4},     {-1, -1, 4}, {-1, 1, 4},
        {-3, 1, 4},     {-1, 3, 4},      {2, 2, 4},         {3, 3, 4},  {2, 3, 4},
    };
    struct RemovalCase {
        const char *name;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> out;
        std::vector<ClipInterpolant> interpolants;
    };
    const RemovalCase cases[] = {
        // Position 2 goes twice in a row (the second time the last triangle moved there), then
        // position 3, the last unexamined one, with the fan triangle moving each time.
        {"removed in a row, the last one included",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 6, 7, 8},
         {0, 1, 2, 5, 15, 16, 12, 13, 14, 5, 16, 4},
         {{15, 3, 5, 0.5f}, {16, 3, 4, 0.5f}}},
        {"all removed", {6, 7, 8, 9, 10, 11, 6, 7, 8}, {}, {}},
    };
    for (const RemovalCase &c : cases) {
        SCOPED_TRACE(c.name);
        Seen[0] = Seen[1] = ClipSeen{};
        Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
        ASSERT_NE(pipeline, nullptr);
        ClipFeed feed = FeedOf(positions, c.indices, CameraPerspective, 1, 8, 3);
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        const ClipSeen &seen = Reached(c.out.empty());
        EXPECT_EQ(seen.indices, c.out);
        EXPECT_EQ(seen.mesh.primitiveCount, int32_t(c.out.size() / 3));
        EXPECT_EQ(seen.mesh.vertexCount, int32_t(positions.size() + c.interpolants.size()));
        EXPECT_EQ(seen.camera.size(), positions.size() + c.interpolants.size());
        EXPECT_EQ(seen.screen.size(), positions.size() + c.interpolants.size());
        ASSERT_EQ(seen.interpolants.size(), c.out.empty() ? 0u : c.interpolants.size());
        for (size_t k = 0; k < seen.interpolants.size(); ++k) {
            EXPECT_EQ(seen.interpolants[k].newVertex, c.interpolants[k].newVertex);
            EXPECT_EQ(seen.interpolants[k].outside, c.interpolants[k].outside);
            EXPECT_EQ(seen.interpolants[k].inside, c.interpolants[k].inside);
            EXPECT_EQ(seen.interpolants[k].t, c.interpolants[k].t);
        }
    }
}

TEST_F(ClipTest, SegmentsRemovedInARowTakeBackWhatTheyMade)
{
    // Segment 1 is cut (one vertex); 2 lies left; 3 is cut by top, then left leaves nothing.
    const std::vector<Vector> positions = {{1, 1, 4}, {3, 2, 4}, {1, 1, 2}, {0, 0, 0},
                                           {-1, 1, 4}, {-2, 2, 4}, {-1, 0.5f, 4},
                                           {-0.5f, -1, 4}};
    Pipeline *pipeline = Build(ClipLineGetDescriptor(), false);
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf(positions, {0, 1, 2, 3, 4, 5, 6, 7}, CameraPerspective, 1, 8, 2);
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    const ClipSeen &seen = Reached(false);
    EXPECT_EQ(seen.indices, (std::vector<uint32_t>{0, 1, 8, 2}));
    EXPECT_EQ(seen.mesh.primitiveCount, 2);
    EXPECT_EQ(seen.mesh.vertexCount, 9);
    EXPECT_EQ(seen.camera.size(), 9u);
}

// A mesh with no vertex outside goes on as it came: nothing copied, nothing examined.
TEST_F(ClipTest, NothingOutsidePassesUntouched)
{
    Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf({{1, 1, 4}, {3, 1, 4}, {1, 3, 4}}, {0, 1, 2}, CameraPerspective, 1, 8,
                           3);
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    const ClipSeen &seen = Reached(false);
    EXPECT_EQ(seen.indexData, feed.indices.data());
    EXPECT_EQ(seen.indices, feed.indices);
    EXPECT_FALSE(seen.hasInterpolants);
}

// ---------------------------------------------------------------------------------------------
// Growth: room for every remaining triangle is taken at once, so a long mesh grows a few times
// and the arrays moved by growth keep what was written before.

TEST_F(ClipTest, LongMeshGrowsAndKeepsEveryFan)
{
    constexpr uint32_t Triangles = 3000;
    std::vector<Vector> positions;
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < Triangles; ++k) {
        // Every other triangle has a corner behind near.
        const float behind = k % 2 ? 0.0f : 2.0f;
        positions.insert(positions.end(), {{0, 0, behind}, {2, 1, 2}, {1, 2, 2}});
        indices.insert(indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf(positions, indices, CameraPerspective, 1, 8, 3);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "second run" : "first run");
        Seen[0] = ClipSeen{};
        const int64_t callsBefore = CountingMemory.calls;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        if (run) {
            EXPECT_EQ(CountingMemory.calls, callsBefore) << "the heap had room from the first run";
        }
        const ClipSeen &seen = Reached(false);
        const uint32_t base = 3 * Triangles, clipped = Triangles / 2;
        ASSERT_EQ(seen.mesh.vertexCount, int32_t(base + 2 * clipped));
        ASSERT_EQ(seen.indices.size(), size_t(3 * (Triangles + clipped)));
        ASSERT_EQ(seen.interpolants.size(), size_t(2 * clipped));
        // Grown for all the triangles after the first clipped one, not one at a time.
        EXPECT_GE(seen.cameraAllocated, base + Triangles - 1);
        uint32_t j = 0;
        for (uint32_t k = 0; k < Triangles; ++k) {
            const uint32_t *t = &seen.indices[3 * k];
            if (k % 2 == 0) {
                EXPECT_EQ(std::vector<uint32_t>(t, t + 3),
                          (std::vector<uint32_t>{3 * k, 3 * k + 1, 3 * k + 2}));
                continue;
            }
            const uint32_t n1 = base + 2 * j, n2 = n1 + 1;
            const uint32_t *fan = &seen.indices[3 * (Triangles + j)];
            ASSERT_EQ(std::vector<uint32_t>(t, t + 3),
                      (std::vector<uint32_t>{3 * k + 2, n1, n2})) << "triangle " << k;
            ASSERT_EQ(std::vector<uint32_t>(fan, fan + 3),
                      (std::vector<uint32_t>{3 * k + 2, n2, 3 * k + 1})) << "triangle " << k;
            EXPECT_EQ(seen.camera[n1].position.x, 0.5f);
            EXPECT_EQ(seen.camera[n2].position.y, 0.5f);
            EXPECT_EQ(seen.screen[n1].colour.green, 127);
            EXPECT_EQ(seen.interpolants[2 * j].outside, 3 * k);
            EXPECT_EQ(seen.interpolants[2 * j + 1].inside, 3 * k + 1);
            ++j;
        }
    }
}

// Every engine allocation the execution makes is refused in turn, on a heap so small that each
// lock and each growth needs a new superblock: a failed growth destroys the packet and fails
// the execution, with no cluster left holding or claiming data.
TEST_F(ClipTest, FailedGrowthDestroysThePacketAndFails)
{
    PipelineGlobals *globals = PipelineGetGlobals();
    PipelineHeap *moduleHeap = globals->heap;
    std::vector<Vector> positions;
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < 40; ++k) {
        positions.insert(positions.end(), {{0, 0, 0}, {2, 1, 2}, {1, 2, 2}});
        indices.insert(indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    int failures = 0;
    bool succeeded = false;
    for (int64_t refuse = 1; refuse < 100 && !succeeded; ++refuse) {
        SCOPED_TRACE("allocation refused: " + std::to_string(refuse));
        Seen[0] = Seen[1] = ClipSeen{};
        Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
        ASSERT_NE(pipeline, nullptr);
        ClipFeed feed = FeedOf(positions, indices, CameraPerspective, 1, 8, 3);
        globals->heap = PipelineHeapCreate(128);
        ASSERT_NE(globals->heap, nullptr);
        ErrorTake();
        RefuseAllocation(refuse);
        Pipeline *result = PipelineExecute(pipeline, &feed, 1);
        CountingMemory.refuseAt = 0;
        if (result) {
            succeeded = true;
            EXPECT_EQ(Seen[0].mesh.vertexCount, 120 + 80);
        } else {
            ++failures;
            EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
            EXPECT_EQ(Seen[0].visits + Seen[1].visits, 0);
            EXPECT_EQ(pipeline->packetState, PacketDestroyed);
            for (uint32_t slot = 0; slot < pipeline->packet->slotCount; ++slot) {
                const Cluster &cluster = pipeline->packet->clusters[slot];
                EXPECT_EQ(cluster.data, nullptr) << "slot " << slot;
                EXPECT_EQ(cluster.used, 0u) << "slot " << slot;
                EXPECT_EQ(cluster.allocated, 0u) << "slot " << slot;
                EXPECT_EQ(cluster.flags & ClusterHoldsData, 0) << "slot " << slot;
            }
        }
        PipelineHeapDestroy(globals->heap);
        globals->heap = moduleHeap;
    }
    EXPECT_TRUE(succeeded);
    // The locks' copies (four clusters) and at least the growth of indices, both vertex
    // clusters and the interpolants.
    EXPECT_GE(failures, 8);
}

// Vertex clusters claiming a count near the 32-bit limit: the growth they would need cannot be
// counted, and nothing is written.
TEST_F(ClipTest, GrowthBeyondWhatACountHoldsFails)
{
    Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf({{0, 0, 0}, {2, 1, 2}, {1, 2, 2}}, {0, 1, 2}, CameraPerspective, 1, 8,
                           3);
    feed.claimedVertices = UINT32_MAX - 4;
    const std::vector<CamVertex> camera = feed.camera;
    ErrorTake();
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    EXPECT_EQ(Seen[0].visits + Seen[1].visits, 0);
    EXPECT_EQ(pipeline->packetState, PacketDestroyed);
    EXPECT_EQ(std::memcmp(feed.camera.data(), camera.data(), camera.size() * sizeof(CamVertex)),
              0);
}

// ---------------------------------------------------------------------------------------------
// What the clip nodes refuse.

TEST_F(ClipTest, RefusesWhatItCannotClip)
{
    struct RefusalCase {
        const char *name;
        bool camera;
        std::vector<uint32_t> indices;
        size_t screenVertices;   // of the three
        uint32_t error;
    };
    const RefusalCase cases[] = {
        {"no current camera", false, {0, 1, 2}, 3, ErrorNoCamera},
        {"an index beyond the vertices", true, {0, 1, 3}, 3, ErrorInvalidArgument},
        {"screen and camera vertices disagree in count", true, {0, 1, 2}, 2,
         ErrorInvalidArgument},
    };
    for (NodeDescriptor *clip : {ClipTriangleGetDescriptor(), ClipLineGetDescriptor()}) {
        for (const RefusalCase &c : cases) {
            SCOPED_TRACE(std::string(clip->name) + ": " + c.name);
            Seen[0] = Seen[1] = ClipSeen{};
            Pipeline *pipeline = Build(clip, false);
            ASSERT_NE(pipeline, nullptr);
            const bool lines = clip == ClipLineGetDescriptor();
            std::vector<uint32_t> indices = c.indices;
            if (lines) {
                indices.erase(indices.begin());
            }
            ClipFeed feed = FeedOf({{0, 0, 0}, {2, 1, 2}, {1, 2, 2}}, indices, CameraPerspective,
                                   1, 8, lines ? 2 : 3);
            feed.screen.resize(c.screenVertices);
            CurrentGlobals->currentCamera = c.camera ? &camera : nullptr;
            ErrorTake();
            EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
            EXPECT_EQ(ErrorTake().code, c.error);
            EXPECT_EQ(Seen[0].visits + Seen[1].visits, 0);
            CurrentGlobals->currentCamera = &camera;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Vertices on a plane. Floating-point codes of the vertices clipping makes can disagree with
// the plane they lie on, so a stage may see more crossings than a convex polygon has. The
// stages are bounded by the ring and by the reserve; here driven on hand-made rings whose
// codes alternate, the way such vertices can.

struct RingBench {
    std::vector<CamVertex> camera;
    std::vector<Im2DVertex> screen;
    ClipVertexStore store = {};
    ClipRing ring = {};

    // A polygon for the left plane: its vertices alternate as `outside` says (outside at
    // x = -1, inside at x = 1); the store holds exactly `room` new vertices, no more.
    RingBench(const std::vector<bool> &outside, uint32_t room)
    {
        const uint32_t n = uint32_t(outside.size());
        camera.resize(n + room);
        screen.resize(n + room);
        for (uint32_t k = 0; k < n; ++k) {
            const float angle = 6.2831853f * float(k) / float(n);
            camera[k].position = Vector{outside[k] ? -1.0f : 1.0f, 2 + std::sin(angle), 4};
            camera[k].clipCode = outside[k] ? ClipLeft : 0u;
            ring.index[k] = k;
        }
        ring.start = 0;
        ring.end = n;
        store = ClipVertexStore{camera.data(), screen.data(), nullptr, n, n + room, 0};
    }

    std::vector<uint32_t> Ring() const
    {
        std::vector<uint32_t> entries;
        for (uint32_t p = ring.start; p != ring.end; ++p) {
            entries.push_back(ring.index[p % ClipRingSize]);
        }
        return entries;
    }
};

// The output a stage must give when nothing bounds it: every inside vertex, and a new vertex
// (numbered on from `next`) at every change of side.
std::vector<uint32_t> Unbounded(const std::vector<bool> &outside, uint32_t next)
{
    std::vector<uint32_t> out;
    const size_t n = outside.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t previous = (k + n - 1) % n;
        if (!outside[previous]) {
            out.push_back(uint32_t(previous));
        }
        if (outside[previous] != outside[k]) {
            out.push_back(next++);
        }
    }
    return out;
}

TEST_F(ClipTest, PlaneStageStaysInsideTheRingAndTheReserve)
{
    struct StageCase {
        const char *name;
        std::vector<bool> outside;
        uint32_t room;
        bool kept;
    };
    const std::vector<bool> ten = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    const std::vector<bool> twelve = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    const StageCase cases[] = {
        // The last plane of a nine-gon: 8 in, 9 out, 17 entries in a ring of 16, the output
        // overtaking only what has been read.
        {"eight vertices, one outside: nine", {0, 0, 0, 1, 0, 0, 0, 0}, 12, true},
        {"ten alternating: fifteen, the ring holds them", ten, 12, true},
        {"twelve alternating: eighteen would lap the ring", twelve, 12, false},
        {"eleven alternating, one pair inside: sixteen entries fill the ring",
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}, 12, true},
        // Twelve entries, but the ninth lands on input vertex 6 (inside) before it is read.
        {"fourteen, alternating first: would overwrite unread input",
         {0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}, 12, false},
        {"six alternating with room for four new vertices", {1, 0, 1, 0, 1, 0}, 4, false},
        {"six alternating with room for six", {1, 0, 1, 0, 1, 0}, 6, true},
    };
    for (const StageCase &c : cases) {
        SCOPED_TRACE(c.name);
        RingBench bench(c.outside, c.room);
        const uint32_t n = uint32_t(c.outside.size());
        const uint32_t result =
            ClipPolygonAgainst(&bench.ring, ClipLeft, ClipPerspectivePlanes.plane[4], &bench.store);
        EXPECT_LE(bench.store.count, bench.store.limit);
        if (!c.kept) {
            EXPECT_EQ(result, 0u);
            continue;
        }
        const std::vector<uint32_t> expected = Unbounded(c.outside, n);
        EXPECT_EQ(result, expected.size());
        EXPECT_EQ(bench.Ring(), expected);
        for (uint32_t made = n; made < bench.store.count; ++made) {
            EXPECT_EQ(bench.camera[made].position.x, 0.0f);
            EXPECT_EQ(bench.camera[made].clipCode, uint32_t(ClipLeft));
        }
    }
}

// Codes that disagree with the positions (vertices lying on planes, as the codes of new
// vertices can) make this triangle cross planes more often than a convex one can: it would
// need fourteen new vertices. It goes, what it made is taken back, and the next one is clipped
// as usual.
TEST_F(ClipTest, TriangleNeedingMoreThanTheReserveGoes)
{
    Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    ClipFeed feed = FeedOf({{4, 8, 4}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.25f, 0.5f}, {0, 0, 0},
                            {2, 1, 2}, {1, 2, 2}},
                           {0, 1, 2, 3, 4, 5}, CameraPerspective, 1, 8, 3);
    feed.camera[0].clipCode = ClipTop | ClipBottom;
    feed.camera[1].clipCode = ClipNear | ClipBottom | ClipRight;
    feed.camera[2].clipCode = ClipFar | ClipLeft;
    feed.mesh.clipOr = 63;
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    const ClipSeen &seen = Reached(false);
    EXPECT_EQ(seen.indices, (std::vector<uint32_t>{5, 6, 7, 5, 7, 4}));
    EXPECT_EQ(seen.mesh.vertexCount, 8);
    ASSERT_EQ(seen.interpolants.size(), 2u);
    EXPECT_EQ(seen.interpolants[0].newVertex, 6u);
    EXPECT_EQ(seen.interpolants[1].newVertex, 7u);
    EXPECT_EQ(seen.camera[6].position.x, 0.5f);
}

float Ulps(float value, int ulps)
{
    for (; ulps > 0; --ulps) {
        value = std::nextafter(value, INFINITY);
    }
    for (; ulps < 0; ++ulps) {
        value = std::nextafter(value, -INFINITY);
    }
    return value;
}

// In view coordinates (perspective: x / z, y / z, z; parallel: x, y, z) to camera space.
Vector CameraPoint(int32_t projection, float x, float y, float z)
{
    return projection == CameraParallel ? Vector{x, y, z} : Vector{x * z, y * z, z};
}

// Every drawn vertex lies in the view (to rounding), on screen, and is named by the list; the
// vertex clusters and the interpolants agree on what was made.
void ExpectDrawable(const ClipSeen &seen, int32_t projection, uint32_t received)
{
    ASSERT_EQ(seen.camera.size(), size_t(seen.mesh.vertexCount));
    ASSERT_EQ(seen.screen.size(), seen.camera.size());
    ASSERT_EQ(seen.interpolants.size(), seen.camera.size() - received);
    ASSERT_EQ(seen.indices.size(), size_t(3 * seen.mesh.primitiveCount));
    for (size_t k = 0; k < seen.interpolants.size(); ++k) {
        const ClipInterpolant &i = seen.interpolants[k];
        EXPECT_EQ(i.newVertex, received + k);
        EXPECT_LT(i.outside, i.newVertex);
        EXPECT_LT(i.inside, i.newVertex);
    }
    for (uint32_t index : seen.indices) {
        ASSERT_LT(index, seen.camera.size());
        const CamVertex &c = seen.camera[index];
        if (index < received) {
            EXPECT_EQ(c.clipCode, 0u) << "an original vertex outside is drawn";
            continue;
        }
        const Vector &p = c.position;
        const float limit = projection == CameraParallel ? 1.0f : p.z;
        const float slack = 1e-4f * std::max(1.0f, std::fabs(p.z));
        EXPECT_TRUE(p.x >= -slack && p.x <= limit + slack && p.y >= -slack &&
                    p.y <= limit + slack && p.z >= 1 - slack && p.z <= 8 + slack)
            << "vertex " << index << " at " << p.x << " " << p.y << " " << p.z;
        const Im2DVertex &s = seen.screen[index];
        EXPECT_TRUE(s.x >= OffsetX - 0.01f && s.x <= OffsetX + Width + 0.01f &&
                    s.y >= OffsetY - 0.01f && s.y <= OffsetY + Height + 0.01f &&
                    std::isfinite(s.z) && std::isfinite(s.recipW))
            << "vertex " << index << " on screen at " << s.x << " " << s.y;
    }
}

// One vertex on each plane and a few ulps either side of it, the others inside, across or
// outside; and for the perspective view triangles along its corner edge x = y = z, which lie
// on two planes at once. Nothing written out of range (under the sanitizers), nothing drawn
// outside.
TEST_F(ClipTest, VerticesOnAndAroundThePlanes)
{
    for (const int32_t projection : {CameraPerspective, CameraParallel}) {
        SCOPED_TRACE(projection == CameraParallel ? "parallel" : "perspective");
        SetCamera(projection, 1, 8);
        std::vector<Vector> positions;
        std::vector<uint32_t> indices;
        auto add = [&](Vector a, Vector b, Vector c) {
            const uint32_t first = uint32_t(positions.size());
            positions.insert(positions.end(), {a, b, c});
            indices.insert(indices.end(), {first, first + 1, first + 2});
        };
        // Per plane: the fixed view coordinate and the value on the plane, and which way out.
        struct Plane {
            int axis;   // 0 x, 1 y, 2 z
            float on;
            float out;  // a view coordinate beyond the plane
        };
        const Plane planes[] = {{0, 0, -0.5f}, {0, 1, 1.5f}, {1, 0, -0.5f},
                                {1, 1, 1.5f},  {2, 1, 0.5f}, {2, 8, 12}};
        for (const Plane &plane : planes) {
            // A point in view coordinates with the plane's coordinate set to `value`.
            auto with = [&](float x, float y, float z, float value) {
                float v[3] = {x, y, z};
                v[plane.axis] = value;
                return CameraPoint(projection, v[0], v[1], v[2]);
            };
            auto nudge = [&](Vector p, int ulps) {
                float *fixed = plane.axis == 0 ? &p.x : plane.axis == 1 ? &p.y : &p.z;
                *fixed = Ulps(*fixed, ulps);
                return p;
            };
            const Vector inside1 = CameraPoint(projection, 0.25f, 0.75f, 3);
            const Vector inside2 = CameraPoint(projection, 0.75f, 0.25f, 5);
            const Vector outside1 = with(0.25f, 0.75f, 3, plane.out);
            const Vector outside2 = with(0.75f, 0.25f, 5, plane.out);
            for (int ulps = -2; ulps <= 2; ++ulps) {
                const Vector a = nudge(with(0.5f, 0.5f, 4, plane.on), ulps);
                const Vector b = nudge(with(0.3f, 0.6f, 6, plane.on), -ulps);
                add(a, inside1, inside2);
                add(a, inside1, outside1);
                add(inside2, a, outside1);
                add(a, outside1, outside2);
                add(a, b, outside1);
                add(a, b, inside1);
            }
        }
        if (projection == CameraPerspective) {
            // Along the corner edge, from behind near to beyond far.
            for (int ulps = -2; ulps <= 2; ++ulps) {
                for (const float z : {0.5f, 2.0f, 3.0f, 7.0f, 12.0f}) {
                    const Vector a = {Ulps(0.5f, ulps), Ulps(0.5f, -ulps), 0.5f};
                    const Vector b = {Ulps(12, -ulps), 12, Ulps(12, ulps)};
                    const Vector c = {z, Ulps(z, ulps), Ulps(z, 1)};
                    add(a, b, c);
                    add(c, a, b);
                }
            }
        }
        Seen[0] = Seen[1] = ClipSeen{};
        Pipeline *pipeline = Build(ClipTriangleGetDescriptor());
        ASSERT_NE(pipeline, nullptr);
        ClipFeed feed = FeedOf(positions, indices, projection, 1, 8, 3);
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        const ClipSeen &seen = Reached(false);
        ExpectDrawable(seen, projection, uint32_t(positions.size()));
        EXPECT_GT(seen.mesh.primitiveCount, int32_t(indices.size() / 6)) << "most were drawn";
    }
}

}   // namespace
