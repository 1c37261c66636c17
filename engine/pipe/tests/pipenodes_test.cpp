// The software triangle nodes on a started engine with the null driver, in real pipelines: a
// feeder node hands over caller arrays, Transform, CullTriangle and the submit nodes run, and
// sink nodes copy what reaches them. A hand-made camera with a hand-made frame buffer stands
// current; the submit nodes draw into 2D and render-state hooks put into the device block.
// Also the RenderState record: defaults, copies, reading back the driver's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/renderstate.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"
#include "engine/pipe/tests/pipe_fixture.h"

// ---------------------------------------------------------------------------------------------
// What the feeder hands over (through ExecutionParams::data) and what the sinks saw.

struct Feed {
    // The clusters are given this buffer's address, so a Feed must stay alive and its vectors
    // unresized until PipelineExecute has returned.
    std::vector<uint8_t> vertexBytes;     // object vertices at `stride`
    uint32_t stride = sizeof(InstanceVertex);
    uint32_t vertexCount = 0;             // elements of the vertex cluster
    std::vector<Im2DVertex> screen;       // the screen feeder's vertices
    MeshState mesh = {};
    std::vector<uint32_t> indices;
    // Kept apart from `indices` so that a case can leave the Indices cluster without data, which
    // is how a non-indexed mesh reaches the submit nodes.
    bool withIndices = false;
    RenderState *renderState = nullptr;   // a RenderState cluster, when given
};

// What one sink found on its last visit. The arrays are copies, so a test can look at them after
// the execution is over.
struct Seen {
    // Counts up on each run of the sink, while the arrays are replaced. A test that checks this
    // count over several cases has to reset the record before each one.
    int visits = 0;
    std::vector<CamVertex> camera;
    std::vector<Im2DVertex> screen;
    bool hasIndices = false;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
};

// Element 0 belongs to the sink at the end of the chain, element 1 to the sink on a node's second
// output. They are globals because the work functions are plain functions and get no pointer to
// the fixture. SetUp clears both.
static Seen SeenAt[2];

// Object vertices laid out at `stride`, the bytes between them filled so that a reader using
// sizeof instead of the stride picks up rubbish.
static void FeedVertices(Feed *feed, const std::vector<InstanceVertex> &vertices, uint32_t stride)
{
    // The stride must be at least sizeof(InstanceVertex). Whole vertices are copied below, so with
    // a smaller one the last copy would run past the end of the buffer.
    feed->stride = stride;
    feed->vertexCount = uint32_t(vertices.size());
    feed->vertexBytes.assign(vertices.size() * stride, 0xCD);
    for (size_t i = 0; i < vertices.size(); ++i) {
        std::memcpy(feed->vertexBytes.data() + i * stride, &vertices[i], sizeof(InstanceVertex));
    }
    // This writes into the mesh, so a test assigns `feed.mesh` first; assigning MeshWith()
    // afterwards would put the count back to 0. A test that wants a wrong count sets it after this
    // call.
    feed->mesh.vertexCount = int32_t(vertices.size());
}

// Points one cluster of the packet at caller memory. The ASSERTs leave just this helper: the
// feeder carries on with its next cluster, but the test is still marked as failed.
static void SetExternal(Packet *packet, uint32_t index, void *data, uint32_t stride,
                        uint32_t count)
{
    Cluster *cluster = ClusterLockWrite(packet, index);
    ASSERT_NE(cluster, nullptr);
    ASSERT_NE(ClusterSetExternalData(cluster, data, stride, count), nullptr);
}

// Feeder clusters: object vertices, MeshState, Indices, RenderState.
static void FeedObjectWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    // The pointer is the second argument the test gave to PipelineExecute, so that argument has to
    // be a Feed. The cluster numbers below follow the order in which SetUp declares this node's
    // clusters.
    Feed *feed = static_cast<Feed *>(params->data);
    SetExternal(packet, 0, feed->vertexBytes.data(), feed->stride, feed->vertexCount);
    SetExternal(packet, 1, &feed->mesh, sizeof(MeshState), 1);
    if (feed->withIndices) {
        SetExternal(packet, 2, feed->indices.data(), sizeof(uint32_t),
                    uint32_t(feed->indices.size()));
    }
    // Without a record the cluster stays without data, and SubmitTriangle then draws with the
    // default states, as its first case expects.
    if (feed->renderState) {
        SetExternal(packet, 3, feed->renderState, sizeof(RenderState), 1);
    }
}

// Screen feeder clusters: screen vertices, MeshState, Indices, RenderState.
static void FeedScreenWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    // The same layout as the object feeder but for cluster 0, so a submit node can be tested on
    // ready-made screen vertices without Transform in front of it.
    Feed *feed = static_cast<Feed *>(params->data);
    SetExternal(packet, 0, feed->screen.data(), sizeof(Im2DVertex),
                uint32_t(feed->screen.size()));
    SetExternal(packet, 1, &feed->mesh, sizeof(MeshState), 1);
    if (feed->withIndices) {
        SetExternal(packet, 2, feed->indices.data(), sizeof(uint32_t),
                    uint32_t(feed->indices.size()));
    }
    if (feed->renderState) {
        SetExternal(packet, 3, feed->renderState, sizeof(RenderState), 1);
    }
}

// Copies the `used` elements of a cluster, or gives an empty vector when it has no data. The range
// is walked as a plain array of T, so the elements must lie sizeof(T) apart; this does not serve
// the object vertices at a wider stride.
template <typename T>
static std::vector<T> Elements(const Cluster *cluster)
{
    if (!ClusterHasData(cluster)) {
        return {};
    }
    const T *first = ClusterElements<T>(cluster);
    return std::vector<T>(first, first + cluster->used);
}

// Sink clusters: camera vertices, screen vertices, Indices, MeshState (all optional).
template <int Which>
static void SinkWork(NodeInstance *, Packet *packet, const ExecutionParams *)
{
    // The slot is a template argument, so each sink gets a work function of its own and needs no
    // data on the node to know where to write.
    Seen &seen = SeenAt[Which];
    ++seen.visits;
    seen.camera = Elements<CamVertex>(ClusterLockRead(packet, 0));
    seen.screen = Elements<Im2DVertex>(ClusterLockRead(packet, 1));
    const Cluster *indices = ClusterLockRead(packet, 2);
    // Noted separately because an absent list and a list of no elements would both come out of
    // Elements() as an empty vector.
    seen.hasIndices = ClusterHasData(indices);
    seen.indices = Elements<uint32_t>(indices);
    const Cluster *mesh = ClusterLockRead(packet, 3);
    // Unlike the arrays, the mesh keeps its earlier value when the cluster has no data. A reset
    // Seen gives zeros in that case.
    if (ClusterHasData(mesh)) {
        seen.mesh = *ClusterElements<MeshState>(mesh);
    }
}

// ---------------------------------------------------------------------------------------------
// Device hooks: the calls the submit nodes make.

struct StateCall {
    int32_t state;
    // As handed to the hook: integers travel in the pointer itself, so 1 arrives as the address 1
    // and must not be dereferenced.
    void *value;
};

struct DrawCall {
    int32_t type;
    // The number of vertices, for indexed draws too; the number of indices is the size of
    // `indices`.
    int32_t count;
    bool indexed;
    std::vector<uint32_t> indices;
    Im2DVertex first;
};

// Both logs are globals since the device block holds plain functions. SetUp empties them, and a
// test that runs several cases empties them again before each case.
static std::vector<StateCall> StateCalls;
static std::vector<DrawCall> DrawCalls;

static int32_t HookSetState(int32_t state, void *value)
{
    StateCalls.push_back(StateCall{state, value});
    return 1;
}

static int32_t HookPrimitive(int32_t type, Im2DVertex *vertices, int32_t count)
{
    // An empty draw is logged with a zeroed vertex, so the vertex array is not read when the count
    // is 0.
    DrawCalls.push_back(DrawCall{type, count, false, {}, count > 0 ? vertices[0] : Im2DVertex{}});
    return 1;
}

static int32_t HookIndexed(int32_t type, Im2DVertex *vertices, int32_t count,
                           const uint32_t *indices, int32_t indexCount)
{
    // The list is copied during the call, because the node's array need not outlive it. An index
    // count of 0 gives an empty vector, which the negative-count case of SubmitLine relies on.
    DrawCalls.push_back(DrawCall{type, count, true,
                                 std::vector<uint32_t>(indices, indices + indexCount),
                                 count > 0 ? vertices[0] : Im2DVertex{}});
    return 1;
}

// What the driver answers when asked for a state; a state not in the table is not answered.
struct DriverAnswer {
    int32_t state;
    // Wide enough for either an integer state or the address of a raster.
    intptr_t value;
};

static std::vector<DriverAnswer> DriverAnswers;
// Every state asked for, in order and with repeats. It lets a test prove that a state was not read
// at all, which the resulting record alone could not show.
static std::vector<int32_t> StatesAsked;

static int32_t HookGetState(int32_t state, void *value)
{
    // Logged before the look-up, so a state without an answer counts as asked too.
    StatesAsked.push_back(state);
    for (const DriverAnswer &answer : DriverAnswers) {
        if (answer.state == state) {
            // The texture is written at pointer width and the other states as 32-bit integers.
            // Writing a pointer's width for those would run over whatever follows the caller's
            // integer.
            if (state == RsTextureRaster) {
                *static_cast<Raster **>(value) = reinterpret_cast<Raster *>(answer.value);
            } else {
                *static_cast<int32_t *>(value) = int32_t(answer.value);
            }
            return 1;
        }
    }
    // `*value` is left untouched, so whatever the caller had put there stays. The partly answered
    // cases of RenderStateCreate need this.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The fixture: the test nodes, a hand-made camera, and the device block as it was.

class PipeNodesTest : public PipelineEngineTest {
protected:
    TestNodes nodes;
    TestDescriptor *objectFeeder = nullptr;
    TestDescriptor *screenFeeder = nullptr;
    TestDescriptor *sinks[2] = {};
    Raster frameBuffer = {};
    Camera camera = {};
    // Taken in SetUp before a test can install hooks, and put back in TearDown, so that no hook
    // stays behind for the next test.
    DeviceBlock savedDevice = {};
    // Every pipeline that Build creates, including those it fails to finish. TearDown destroys
    // them all, so tests never do it themselves.
    std::vector<Pipeline *> pipelines;

    void SetUp() override
    {
        PipelineEngineTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function. Without this check the
        // lines below would go on to use an engine that may not be running.
        if (HasFatalFailure()) {
            return;
        }
        // The order of the clusters is a contract with FeedObjectWork, which addresses them by
        // number: 0 vertices, 1 mesh, 2 indices, 3 render state.
        objectFeeder = nodes.Add("ObjectFeeder",
                                 {{&ClusterObjSpace3DVertices, N, 0},
                                  {&ClusterMeshState, N, 0},
                                  {&ClusterIndices, N, 0},
                                  {&ClusterRenderState, N, 0}},
                                 {{V, V, V, V}}, true);
        objectFeeder->behaviour.work = FeedObjectWork;
        screenFeeder = nodes.Add("ScreenFeeder",
                                 {{&ClusterScrSpace2DVertices, N, 0},
                                  {&ClusterMeshState, N, 0},
                                  {&ClusterIndices, N, 0},
                                  {&ClusterRenderState, N, 0}},
                                 {{V, V, V, V}}, true);
        screenFeeder->behaviour.work = FeedScreenWork;
        const char *names[2] = {"Sink0", "Sink1"};
        for (int i = 0; i < 2; ++i) {
            // SinkWork reads clusters 0 to 3 in this order. The empty output list makes a sink the
            // end of its branch.
            sinks[i] = nodes.Add(names[i],
                                 {{&ClusterCamSpace3DVertices, O, 0},
                                  {&ClusterScrSpace2DVertices, O, 0},
                                  {&ClusterIndices, O, 0},
                                  {&ClusterMeshState, O, 0}},
                                 {});
            SeenAt[i] = Seen{};
        }
        sinks[0]->behaviour.work = SinkWork<0>;
        sinks[1]->behaviour.work = SinkWork<1>;

        frameBuffer.parent = &frameBuffer;
        // Width and height differ, and so do the two offsets, so swapped axes show up in the
        // results: x is scaled by 200 and moved by 10, y is scaled by 100 and moved by 20.
        frameBuffer.width = 200;
        frameBuffer.height = 100;
        frameBuffer.offsetX = 10;
        frameBuffer.offsetY = 20;
        frameBuffer.type = RasterTypeCamera;
        SetCamera(CameraPerspective);
        // Transform takes the camera from the globals when the pipeline runs, so a test may change
        // the camera after building.
        CurrentGlobals->currentCamera = &camera;

        savedDevice = CurrentGlobals->deviceBlock;
        StateCalls.clear();
        DrawCalls.clear();
        DriverAnswers.clear();
        StatesAsked.clear();
    }

    void TearDown() override
    {
        // Goes before the base TearDown, so that the pipelines are destroyed while the engine they
        // were made in is still there.
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        pipelines.clear();
        // The camera is a member of the fixture and goes away with it; the global must not keep
        // its address.
        CurrentGlobals->currentCamera = nullptr;
        // Restored before the base TearDown, so that anything it calls through the device block
        // reaches the driver and not the hooks.
        CurrentGlobals->deviceBlock = savedDevice;
        PipelineEngineTest::TearDown();
    }

    void SetCamera(int32_t projection)
    {
        camera.projection = projection;
        // Set again on each call, so a case starts from a complete camera whatever an earlier one
        // did to it.
        camera.frameBuffer = &frameBuffer;
        camera.nearPlane = 1.0f;
        camera.farPlane = 100.0f;
        // These give screen depth 3 - 2/z in perspective and 3 - 2z in parallel projection. At z =
        // 2 that is 2 and -1, so using the wrong formula cannot go unnoticed.
        camera.zScale = -2.0f;
        camera.zShift = 3.0f;
    }

    // Called by the tests that need it and not by SetUp: RenderStateDefaultsAndCopies depends on
    // the null driver, which answers no state.
    void HookDevice()
    {
        CurrentGlobals->deviceBlock.setRenderState = HookSetState;
        CurrentGlobals->deviceBlock.getRenderState = HookGetState;
        CurrentGlobals->deviceBlock.im2DPrimitive = HookPrimitive;
        CurrentGlobals->deviceBlock.im2DIndexedPrimitive = HookIndexed;
    }

    // The chain unlocked, with sink 1 on output `secondOutput` of chain node `from` when
    // given; null (a test failure) when building fails.
    Pipeline *Build(std::vector<NodeDescriptor *> chain, int32_t from = -1,
                    const char *secondOutput = nullptr)
    {
        Pipeline *pipeline = PipelineCreate();
        // Registered before any step can fail, so that TearDown also destroys a half-built
        // pipeline.
        pipelines.push_back(pipeline);
        // PipelineAddNodes reads the list up to a null entry. `chain` is passed by value, so the
        // caller's list does not change.
        chain.push_back(nullptr);
        int32_t first = -1;
        if (!PipelineAddNodes(PipelineLock(pipeline), &first, chain.data())) {
            ADD_FAILURE() << "adding the nodes failed";
            return nullptr;
        }
        // The second sink is added in a call of its own, so it is not chained behind sink 0. The
        // link from the wanted output is made by hand below.
        if (secondOutput) {
            NodeDescriptor *second[] = {&sinks[1]->descriptor, nullptr};
            int32_t sink = -1;
            if (!PipelineAddNodes(pipeline, &sink, second)) {
                ADD_FAILURE() << "adding the second sink failed";
                return nullptr;
            }
            // `from` counts within the chain, so it is added to the index of the chain's first
            // node: with the feeder at 0, Transform is 1 and CullTriangle 2. The node's address is
            // taken after both additions, so an addition that moves the node array cannot leave it
            // stale.
            int32_t *link = NodeFindOutputByName(&pipeline->nodes[first + from], secondOutput);
            if (!link || !PipelineConnect(pipeline, link, &pipeline->nodes[sink])) {
                ADD_FAILURE() << "connecting " << secondOutput << " failed";
                return nullptr;
            }
        }
        // Only after this succeeds may the pipeline be executed. The error code goes into the
        // failure text because the caller sees no more than a null pipeline.
        if (!PipelineUnlock(pipeline)) {
            const ErrorRecord error = ErrorTake();
            ADD_FAILURE() << "unlocking failed: error " << error.code;
            return nullptr;
        }
        return pipeline;
    }

    // Sink 0 sees the meshes that may be visible, sink 1 those that Transform sends to
    // TransformOut2 because all their vertices lie outside one plane.
    Pipeline *TransformPipeline()
    {
        return Build({&objectFeeder->descriptor, TransformGetDescriptor(),
                      &sinks[0]->descriptor},
                     1, "TransformOut2");
    }

    // Sink 1 hangs on CullTriangle here, and Transform's second output has no sink. A mesh meant
    // for culling must therefore not lie wholly outside one plane, or neither sink would see it.
    Pipeline *CullPipeline()
    {
        return Build({&objectFeeder->descriptor, TransformGetDescriptor(),
                      CullTriangleGetDescriptor(), &sinks[0]->descriptor},
                     2, "CullTriangleAllCulled");
    }
};

// The object position that the fixture meshes' objectToCamera takes to `c`: that matrix swaps x
// and y and moves z by 1, so a mix-up of its rows or a dropped translation shows.
static InstanceVertex VertexAt(Vector c, RGBA colour = {10, 20, 30, 40}, float u = 0.25f,
                               float v = 0.75f)
{
    // Worked through for c = (0.5, 0.25, 2): the stored position is (0.25, 0.5, 1). The matrix
    // gives 0.25 * right + 0.5 * up + 1 * at + pos = (0.5, 0.25, 2), which is c again.
    return InstanceVertex{Vector{c.y, c.x, c.z - 1.0f}, Vector{0, 0, 1}, colour, u, v};
}

// The material colour differs from VertexAt's default colour in every channel, so a result tells
// which of the two was used. Both counts start at 0: FeedVertices fills in the vertices, and the
// tests with triangles or lines set the primitives.
static MeshState MeshWith(int32_t flags)
{
    MeshState mesh = {};
    mesh.flags = flags;
    mesh.objectToCamera.right = Vector{0, 1, 0};
    mesh.objectToCamera.up = Vector{1, 0, 0};
    mesh.objectToCamera.at = Vector{0, 0, 1};
    mesh.objectToCamera.pos = Vector{0, 0, 1};
    mesh.colour = RGBA{200, 100, 50, 25};
    mesh.primitiveType = PrimitiveTriList;
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// Transform

struct ClipCase {
    const char *name;
    int32_t projection;
    Vector camera;
    // The expected clip code, the bits for all planes the position lies outside of; 0 means
    // inside. Positions exactly on a limit count as inside.
    uint32_t code;
};

TEST_F(PipeNodesTest, TransformClipCodesAndProjection)
{
    // In perspective x and y are held against 0 and z, in parallel projection against 0 and 1. So
    // y = 1.5 at z = 2 is inside for the first and below the view for the second.
    const ClipCase cases[] = {
        {"inside", CameraPerspective, {0.5f, 0.25f, 2.0f}, 0},
        {"on the far sides x = z, y = z", CameraPerspective, {2.0f, 2.0f, 2.0f}, 0},
        {"before near and left", CameraPerspective, {-0.1f, 0.2f, 0.5f}, ClipNear | ClipLeft},
        {"beyond far and right", CameraPerspective, {250.0f, 3.0f, 200.0f}, ClipFar | ClipRight},
        {"above", CameraPerspective, {0.5f, -0.5f, 2.0f}, ClipTop},
        {"below", CameraPerspective, {0.5f, 2.5f, 2.0f}, ClipBottom},
        {"parallel x = 1 inside", CameraParallel, {1.0f, 0.5f, 2.0f}, 0},
        {"parallel x just above 1", CameraParallel, {1.0001f, 0.5f, 2.0f}, ClipRight},
        {"parallel y above 1 though below z", CameraParallel, {0.5f, 1.5f, 2.0f}, ClipBottom},
        {"parallel before near", CameraParallel, {0.5f, 0.5f, 0.5f}, ClipNear},
    };
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetCamera(c.projection);
        // The visit counts add up over the cases, and the check for exactly one visit needs them
        // at 0.
        SeenAt[0] = SeenAt[1] = Seen{};
        Pipeline *pipeline = TransformPipeline();
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        // The textured flag is needed for u and v to come through; ColourCase shows them as 0
        // without it.
        feed.mesh = MeshWith(MeshPreLit | MeshTextured);
        // Two vertices: the case's, and one inside so that the mesh goes on through output 0.
        FeedVertices(&feed, {VertexAt(c.camera), VertexAt({0.5f, 0.5f, 4.0f})}, 44);
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        ASSERT_EQ(SeenAt[0].visits, 1);
        ASSERT_EQ(SeenAt[0].camera.size(), 2u);
        ASSERT_EQ(SeenAt[0].screen.size(), 2u);
        const CamVertex &cam = SeenAt[0].camera[0];
        const Im2DVertex &scr = SeenAt[0].screen[0];
        // Exact comparison works because the matrix holds only zeros and ones, and the z values
        // used here survive the subtraction and addition of 1 unrounded.
        EXPECT_EQ(cam.position.x, c.camera.x);
        EXPECT_EQ(cam.position.y, c.camera.y);
        EXPECT_EQ(cam.position.z, c.camera.z);
        EXPECT_EQ(cam.clipCode, c.code);
        // Read at the cluster's stride, not at sizeof.
        EXPECT_EQ(SeenAt[0].camera[1].position.z, 4.0f);
        EXPECT_EQ(cam.u, 0.25f);
        EXPECT_EQ(cam.v, 0.75f);
        // The second vertex has code 0. The OR over the mesh is therefore the case's own code and
        // the AND is 0, which sends the mesh to sink 0 even when the first vertex is clipped.
        EXPECT_EQ(SeenAt[0].mesh.clipOr, c.code);
        EXPECT_EQ(SeenAt[0].mesh.clipAnd, 0u);
        // A clipped vertex is not projected. Its depth and recipW read 0, and the remaining screen
        // fields are not checked.
        if (c.code) {
            EXPECT_EQ(scr.z, 0.0f);
            EXPECT_EQ(scr.recipW, 0.0f);
            continue;
        }
        const Vector &p = c.camera;
        if (c.projection == CameraPerspective) {
            // For (0.5, 0.25, 2) w is 0.5, so x = 0.5 * 0.5 * 200 + 10 = 60, y = 0.25 * 0.5 * 100
            // + 20 = 32.5 and z = 0.5 * -2 + 3 = 2. The texture coordinates are multiplied by w as
            // well, giving 0.125 and 0.375, with w itself in the fourth.
            const float w = 1.0f / p.z;
            EXPECT_FLOAT_EQ(scr.x, p.x * w * 200.0f + 10.0f);
            EXPECT_FLOAT_EQ(scr.y, p.y * w * 100.0f + 20.0f);
            EXPECT_FLOAT_EQ(scr.z, w * -2.0f + 3.0f);
            EXPECT_FLOAT_EQ(scr.recipW, w);
            EXPECT_FLOAT_EQ(scr.texCoord[0], 0.25f * w);
            EXPECT_FLOAT_EQ(scr.texCoord[1], 0.75f * w);
            EXPECT_EQ(scr.texCoord[2], 0.0f);
            EXPECT_FLOAT_EQ(scr.texCoord[3], w);
        } else {
            // No division by depth here. For (1, 0.5, 2) x = 10 + 200 = 210, y = 50 + 20 = 70 and
            // z = 2 * -2 + 3 = -1; recipW and the fourth texture coordinate are 1, and u and v
            // stay as they were.
            EXPECT_FLOAT_EQ(scr.x, 10.0f + p.x * 200.0f);
            EXPECT_FLOAT_EQ(scr.y, p.y * 100.0f + 20.0f);
            EXPECT_FLOAT_EQ(scr.z, p.z * -2.0f + 3.0f);
            EXPECT_EQ(scr.recipW, 1.0f);
            EXPECT_EQ(scr.texCoord[0], 0.25f);
            EXPECT_EQ(scr.texCoord[1], 0.75f);
            EXPECT_EQ(scr.texCoord[3], 1.0f);
        }
    }
}

struct ColourCase {
    const char *name;
    int32_t flags;
    RGBA screen;
    // The camera vertex need not carry the screen colour. With the material alone it holds black
    // with alpha 255, while the screen vertex holds the material's colour.
    float camera[4];
    bool textured;
};

TEST_F(PipeNodesTest, TransformTakesVertexOrMaterialColour)
{
    const RGBA vertex = {10, 20, 30, 40};
    // Either MeshPreLit or MeshModulate is enough for the vertex colour to be taken. Without both
    // the material's colour goes to the screen vertex.
    const ColourCase cases[] = {
        {"pre-lit, textured", MeshPreLit | MeshTextured, vertex, {10, 20, 30, 40}, true},
        {"modulated", MeshModulate, vertex, {10, 20, 30, 40}, false},
        {"material only", 0, {200, 100, 50, 25}, {0, 0, 0, 255}, false},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline *pipeline = TransformPipeline();
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        feed.mesh = MeshWith(c.flags);
        FeedVertices(&feed, {VertexAt({0.5f, 0.5f, 2.0f}, vertex)}, sizeof(InstanceVertex));
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        ASSERT_EQ(SeenAt[0].screen.size(), 1u);
        const Im2DVertex &scr = SeenAt[0].screen[0];
        const CamVertex &cam = SeenAt[0].camera[0];
        EXPECT_EQ(std::memcmp(&scr.colour, &c.screen, sizeof(RGBA)), 0);
        EXPECT_EQ(cam.red, c.camera[0]);
        EXPECT_EQ(cam.green, c.camera[1]);
        EXPECT_EQ(cam.blue, c.camera[2]);
        EXPECT_EQ(cam.alpha, c.camera[3]);
        // The vertex lies at z = 2, so the fourth coordinate is 1 / 2 when textured. Untextured
        // meshes get 0 there and in u.
        EXPECT_EQ(scr.texCoord[3], c.textured ? 0.5f : 0.0f);
        EXPECT_EQ(cam.u, c.textured ? 0.25f : 0.0f);
    }
}

TEST_F(PipeNodesTest, TransformTakesSecondOutputOnlyWhenAllShareAPlane)
{
    struct {
        const char *name;
        std::vector<Vector> positions;
        // 1 when the mesh goes to the second output, else 0. It doubles as the index of the sink
        // that should have been visited.
        int secondRuns;
        // The AND over all vertex codes. In the second case the codes are left plus top and left
        // alone, which leaves left. In the last they are left and right, which leaves 0, since
        // such a mesh may still cross the view.
        uint32_t clipAnd;
    } cases[] = {
        {"all left", {{-1, 0.5f, 2}, {-2, 0.1f, 3}, {-0.5f, 9, 4}}, 1, ClipLeft},
        {"all left, one also above", {{-1, -1, 2}, {-2, 0.1f, 3}}, 1, ClipLeft},
        {"one inside", {{-1, 0.5f, 2}, {0.5f, 0.5f, 2}, {-0.5f, 9, 4}}, 0, 0},
        {"outside different planes", {{-1, 0.5f, 2}, {5, 0.5f, 2}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SeenAt[0] = SeenAt[1] = Seen{};
        Pipeline *pipeline = TransformPipeline();
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        feed.mesh = MeshWith(0);
        std::vector<InstanceVertex> vertices;
        for (const Vector &p : c.positions) {
            vertices.push_back(VertexAt(p));
        }
        FeedVertices(&feed, vertices, sizeof(InstanceVertex));
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        EXPECT_EQ(SeenAt[1].visits, c.secondRuns);
        EXPECT_EQ(SeenAt[0].visits, 1 - c.secondRuns);
        const Seen &seen = SeenAt[c.secondRuns];
        EXPECT_EQ(seen.mesh.clipAnd, c.clipAnd);
        // The full set of vertices is passed on either way, also when the whole mesh is outside.
        EXPECT_EQ(seen.screen.size(), c.positions.size());
    }
}

TEST_F(PipeNodesTest, TransformOfNoVerticesSucceedsWithoutPassingOn)
{
    Pipeline *pipeline = TransformPipeline();
    ASSERT_NE(pipeline, nullptr);
    Feed feed;
    feed.mesh = MeshWith(0);
    FeedVertices(&feed, {}, sizeof(InstanceVertex));
    // An empty mesh is not an error: the execution returns the pipeline as usual, but neither
    // output runs.
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    EXPECT_EQ(SeenAt[0].visits + SeenAt[1].visits, 0);
}

TEST_F(PipeNodesTest, TransformRefusesWhatItCannotProject)
{
    struct {
        const char *name;
        bool camera;
        bool frameBuffer;
        int32_t vertexCount;   // of the mesh; the cluster holds 2
        uint32_t stride;
        ErrorRecord error;
    } cases[] = {
        {"no current camera", false, true, 2, 36, {ErrorModuleCore, ErrorNoCamera}},
        {"camera without a frame buffer", true, false, 2, 36, {ErrorModuleCore, ErrorNoCamera}},
        {"more vertices than the cluster", true, true, 3, 36,
         {0, ErrorInvalidArgument}},
        {"negative vertex count", true, true, -1, 36, {0, ErrorInvalidArgument}},
        {"stride too short for the last vertex", true, true, 2, 20,
         {0, ErrorInvalidArgument}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SeenAt[0] = SeenAt[1] = Seen{};
        Pipeline *pipeline = TransformPipeline();
        ASSERT_NE(pipeline, nullptr);
        // Set after building, since the camera is examined at execution. Both camera cases expect
        // the same error.
        camera.frameBuffer = c.frameBuffer ? &frameBuffer : nullptr;
        CurrentGlobals->currentCamera = c.camera ? &camera : nullptr;
        Feed feed;
        feed.mesh = MeshWith(0);
        FeedVertices(&feed, {VertexAt({0.5f, 0.5f, 2}), VertexAt({0.2f, 0.5f, 2})}, 36);
        // The shorter stride: the same two-element cluster over fewer bytes.
        feed.stride = c.stride;
        // With stride 20 the buffer has 40 bytes, but the last vertex starts at 20 and needs 36,
        // so it would end at 56. For the cases with stride 36 the size does not change.
        feed.vertexBytes.resize(size_t(c.stride) * 2);
        // Has to follow FeedVertices, which sets the count to the true number.
        feed.mesh.vertexCount = c.vertexCount;
        // Takes out any error left over from before, so that the one read after the execution is
        // its own.
        ErrorTake();
        EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.error.module);
        EXPECT_EQ(error.code, c.error.code);
        EXPECT_EQ(SeenAt[0].visits + SeenAt[1].visits, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// CullTriangle

struct CullCase {
    const char *name;
    int32_t projection;
    std::vector<Vector> positions;   // camera space
    std::vector<uint32_t> indices;
    // Independent of the length of `indices`, so that the two can disagree; the smaller of them
    // decides how many triangles are looked at.
    int32_t primitiveCount;
    std::vector<uint32_t> kept;      // in the order culling leaves them
};

// Front facing on screen (and in camera space): P, Q, R at (0.2, 0.2) (0.2, 0.8) (0.8, 0.2).
TEST_F(PipeNodesTest, CullTriangleKeepsFrontFacesOnly)
{
    const std::vector<Vector> triangle = {{0.2f, 0.2f, 2}, {0.2f, 0.8f, 2}, {0.8f, 0.2f, 2}};
    // Three points on one line have area 0 in either order. Perspective drops such triangles,
    // while parallel projection goes by the sign of the zero, so reversing the corners changes the
    // outcome there.
    const std::vector<Vector> collinear = {{0.2f, 0.5f, 2}, {0.4f, 0.5f, 2}, {0.6f, 0.5f, 2}};
    // 0-2 the front triangle; 3 before the near plane; 4-6 all left of the view, front facing.
    const std::vector<Vector> clipped = {{0.2f, 0.2f, 2},  {0.2f, 0.8f, 2}, {0.8f, 0.2f, 2},
                                         {0.5f, 0.5f, 0.5f}, {-1, 0.5f, 2}, {-1, 0.9f, 2},
                                         {-0.5f, 0.5f, 2}};
    // A culled triangle is overwritten by the last one, and that one is then tested in its place.
    // In the clipped case, call the triangles A to E: A stays, B faces away and E takes its place,
    // E faces away and D takes its place, D stays. C shares the left plane in all corners and
    // goes, leaving A and D: {0, 1, 3, 0, 1, 2}. An implementation that kept the original order
    // could fail these lists without culling wrongly.
    const CullCase cases[] = {
        {"perspective: back faces go, the last one moving into their place", CameraPerspective,
         triangle, {0, 2, 1, 0, 1, 2, 2, 1, 0}, 3, {0, 1, 2}},
        {"perspective: an edge-on triangle (area 0) goes", CameraPerspective, collinear,
         {0, 1, 2, 2, 1, 0, 0, 1, 2}, 3, {}},
        {"parallel: front stays, back goes", CameraParallel, triangle, {0, 1, 2, 0, 2, 1}, 2,
         {0, 1, 2}},
        {"parallel: area +0.0 stays, -0.0 goes", CameraParallel, collinear, {0, 1, 2, 2, 1, 0},
         2, {2, 1, 0}},
        {"perspective, some vertex clipped: shared plane, camera-space and screen tests",
         CameraPerspective, clipped, {0, 1, 3, 3, 1, 0, 4, 5, 6, 0, 1, 2, 0, 2, 1}, 5,
         {0, 1, 3, 0, 1, 2}},
        {"primitive count beyond the list: the list bounds it", CameraPerspective, triangle,
         {0, 1, 2, 0, 2, 1}, 5, {0, 1, 2}},
        {"list beyond the primitive count: the rest is dropped", CameraPerspective, triangle,
         {0, 2, 1, 0, 1, 2, 0, 1, 2}, 2, {0, 1, 2}},
    };
    for (const CullCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetCamera(c.projection);
        SeenAt[0] = SeenAt[1] = Seen{};
        Pipeline *pipeline = CullPipeline();
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        feed.mesh = MeshWith(0);
        std::vector<InstanceVertex> vertices;
        for (const Vector &p : c.positions) {
            vertices.push_back(VertexAt(p));
        }
        FeedVertices(&feed, vertices, sizeof(InstanceVertex));
        feed.indices = c.indices;
        feed.withIndices = true;
        feed.mesh.primitiveCount = c.primitiveCount;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        // The caller's array is only read: culling works on a copy.
        EXPECT_EQ(feed.indices, c.indices);
        // A mesh with no triangle left leaves by CullTriangleAllCulled to sink 1, so the expected
        // list alone decides which sink must have run.
        const bool allCulled = c.kept.empty();
        ASSERT_EQ(SeenAt[0].visits, allCulled ? 0 : 1);
        ASSERT_EQ(SeenAt[1].visits, allCulled ? 1 : 0);
        const Seen &seen = SeenAt[allCulled ? 1 : 0];
        // The node must rewrite the count along with the list, three indices to a triangle, since
        // the nodes behind it rely on the mesh state.
        EXPECT_EQ(seen.mesh.primitiveCount, int32_t(c.kept.size() / 3));
        if (allCulled) {
            EXPECT_FALSE(seen.hasIndices) << "the index list goes with the culled mesh";
        } else {
            EXPECT_EQ(seen.indices, c.kept);
        }
    }
}

TEST_F(PipeNodesTest, CullTriangleRefusesAnIndexBeyondTheVertices)
{
    Pipeline *pipeline = CullPipeline();
    ASSERT_NE(pipeline, nullptr);
    Feed feed;
    feed.mesh = MeshWith(0);
    FeedVertices(&feed, {VertexAt({0.2f, 0.2f, 2}), VertexAt({0.2f, 0.8f, 2}),
                         VertexAt({0.8f, 0.2f, 2})},
                 sizeof(InstanceVertex));
    // With three vertices the highest index allowed is 2. The 3 sits in the second triangle, so
    // the first is valid, and still the whole mesh is refused and nothing is passed on.
    feed.indices = {0, 1, 2, 0, 1, 3};
    feed.withIndices = true;
    feed.mesh.primitiveCount = 2;
    ErrorTake();
    EXPECT_EQ(PipelineExecute(pipeline, &feed, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(SeenAt[0].visits + SeenAt[1].visits, 0);
}

// ---------------------------------------------------------------------------------------------
// SubmitTriangle and SubmitLine, through the device hooks.

static Im2DVertex ScreenVertex(float x, float y)
{
    // Only the position varies between the vertices. The submit tests recognise the first vertex
    // by its x of 1.
    return Im2DVertex{x, y, -100.0f, RGBA{255, 0, 0, 255}, {0, 0, 0, 1}, 1};
}

// Builds the expected log in the form the hook records it, with integers and raster addresses
// alike cast to a pointer.
static std::vector<StateCall> States(std::vector<std::pair<int32_t, intptr_t>> list)
{
    std::vector<StateCall> calls;
    for (const auto &entry : list) {
        calls.push_back(StateCall{entry.first, reinterpret_cast<void *>(entry.second)});
    }
    return calls;
}

// The order of the calls counts as well as their values. The size is asserted first, because the
// loop would otherwise read past a shorter log.
static void ExpectStates(const std::vector<StateCall> &expected)
{
    ASSERT_EQ(StateCalls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(StateCalls[i].state, expected[i].state) << "call " << i;
        EXPECT_EQ(StateCalls[i].value, expected[i].value) << "call " << i;
    }
}

TEST_F(PipeNodesTest, SubmitTriangleDrawsWithTheRecordsStates)
{
    HookDevice();
    Raster texture = {};
    RenderState mixed = {};
    RenderStateFillDefaults(&mixed);
    // A texture makes the node set filter and addressing as well. Without one it sets just the
    // raster, to 0, and vertex alpha.
    mixed.textureRaster = &texture;
    mixed.addressU = TextureAddressWrap;
    mixed.addressV = TextureAddressClamp;
    mixed.filter = TextureFilterMipLinear;
    mixed.flags |= RenderFlagVertexAlpha;
    // Equal addressing in u and v is set by one call of RsTextureAddress, while different values
    // take one call each for u and v. This copy differs from `mixed` in that and in having vertex
    // alpha off.
    RenderState same = mixed;
    same.addressV = TextureAddressWrap;
    same.flags &= ~RenderFlagVertexAlpha;
    const intptr_t raster = reinterpret_cast<intptr_t>(&texture);
    struct {
        const char *name;
        RenderState *record;
        bool withIndices;
        int32_t vertexCount;   // the screen cluster holds 4
        std::vector<StateCall> states;
        DrawCall draw;
    } cases[] = {
        {"default record, indexed", nullptr, true, 4,
         States({{RsTextureRaster, 0}, {RsVertexAlpha, 0}}),
         {PrimitiveTriList, 4, true, {0, 1, 2, 2, 1, 3}, {}}},
        {"no indices: the vertices in order", nullptr, false, 3,
         States({{RsTextureRaster, 0}, {RsVertexAlpha, 0}}), {PrimitiveTriList, 3, false, {}, {}}},
        {"texture with u and v apart", &mixed, true, 4,
         States({{RsTextureRaster, raster},
                 {RsTextureFilter, TextureFilterMipLinear},
                 {RsTextureAddressU, TextureAddressWrap},
                 {RsTextureAddressV, TextureAddressClamp},
                 {RsVertexAlpha, 1}}),
         {PrimitiveTriList, 4, true, {0, 1, 2, 2, 1, 3}, {}}},
        {"texture with one addressing", &same, true, 4,
         States({{RsTextureRaster, raster},
                 {RsTextureFilter, TextureFilterMipLinear},
                 {RsTextureAddress, TextureAddressWrap},
                 {RsVertexAlpha, 0}}),
         {PrimitiveTriList, 4, true, {0, 1, 2, 2, 1, 3}, {}}},
        {"vertex count beyond the cluster: the cluster bounds it", nullptr, false, 9,
         States({{RsTextureRaster, 0}, {RsVertexAlpha, 0}}), {PrimitiveTriList, 4, false, {}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCalls.clear();
        DrawCalls.clear();
        Pipeline *pipeline = Build({&screenFeeder->descriptor, SubmitTriangleGetDescriptor()});
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        feed.screen = {ScreenVertex(1, 1), ScreenVertex(9, 1), ScreenVertex(1, 9),
                       ScreenVertex(9, 9)};
        feed.mesh = MeshWith(0);
        // The number drawn is the smaller of this count and the cluster's 4 vertices: 3 gives 3,
        // and 9 gives 4.
        feed.mesh.vertexCount = c.vertexCount;
        feed.mesh.primitiveCount = 2;
        feed.indices = {0, 1, 2, 2, 1, 3};
        feed.withIndices = c.withIndices;
        feed.renderState = c.record;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        ExpectStates(c.states);
        ASSERT_EQ(DrawCalls.size(), 1u);
        EXPECT_EQ(DrawCalls[0].type, c.draw.type);
        EXPECT_EQ(DrawCalls[0].count, c.draw.count);
        EXPECT_EQ(DrawCalls[0].indexed, c.draw.indexed);
        EXPECT_EQ(DrawCalls[0].indices, c.draw.indices);
        EXPECT_EQ(DrawCalls[0].first.x, 1.0f);
    }
}

TEST_F(PipeNodesTest, SubmitLineSetsItsStatesAndDrawsWholeSegments)
{
    HookDevice();
    RenderState record = {};
    RenderStateFillDefaults(&record);
    record.shadeMode = ShadeFlat;
    record.srcBlend = BlendOne;
    record.destBlend = BlendZero;
    // The flags are replaced, not added to, so the z test is off whatever the defaults say. That
    // gives the 0 for RsZTest in the list below.
    record.flags = RenderFlagZWrite | RenderFlagVertexAlpha;
    const std::vector<StateCall> states = States({{RsTextureRaster, 0},
                                                  {RsShadeMode, ShadeFlat},
                                                  {RsVertexAlpha, 1},
                                                  {RsSrcBlend, BlendOne},
                                                  {RsDestBlend, BlendZero},
                                                  {RsZTest, 0},
                                                  {RsZWrite, 1}});
    // The indices drawn are twice the primitive count, but at most the list cut to whole pairs.
    // Two segments take 4 of 6 indices; five segments on a list of 5 take 4, as the fifth has no
    // partner.
    struct {
        const char *name;
        std::vector<uint32_t> indices;
        bool withIndices;
        int32_t primitiveCount;
        bool indexed;
        std::vector<uint32_t> drawn;
    } cases[] = {
        {"primitive count bounds the list", {0, 1, 1, 2, 2, 3}, true, 2, true, {0, 1, 1, 2}},
        {"an odd list: never beyond its last pair", {0, 1, 1, 2, 2}, true, 5, true, {0, 1, 1, 2}},
        {"negative primitive count: nothing", {0, 1}, true, -1, true, {}},
        {"no indices: the vertices in pairs", {}, false, 2, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCalls.clear();
        DrawCalls.clear();
        Pipeline *pipeline = Build({&screenFeeder->descriptor, SubmitLineGetDescriptor()});
        ASSERT_NE(pipeline, nullptr);
        Feed feed;
        feed.screen = {ScreenVertex(1, 1), ScreenVertex(9, 1), ScreenVertex(1, 9),
                       ScreenVertex(9, 9)};
        feed.mesh = MeshWith(0);
        feed.mesh.vertexCount = 4;
        feed.mesh.primitiveCount = c.primitiveCount;
        feed.indices = c.indices;
        feed.withIndices = c.withIndices;
        feed.renderState = &record;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        ExpectStates(states);
        // A negative count still makes one draw call, with an empty index list; it is not skipped.
        ASSERT_EQ(DrawCalls.size(), 1u);
        EXPECT_EQ(DrawCalls[0].type, PrimitiveLineList);
        // All four screen vertices are handed over in every case; only the index list shrinks.
        EXPECT_EQ(DrawCalls[0].count, 4);
        EXPECT_EQ(DrawCalls[0].indexed, c.indexed);
        EXPECT_EQ(DrawCalls[0].indices, c.drawn);
    }
}

// Nothing after Transform reads camera vertices here, so that cluster has no slot: the screen
// vertices are made all the same.
TEST_F(PipeNodesTest, TransformThenSubmitWithoutCameraVertices)
{
    HookDevice();
    Pipeline *pipeline = Build({&objectFeeder->descriptor, TransformGetDescriptor(),
                                SubmitTriangleGetDescriptor()});
    ASSERT_NE(pipeline, nullptr);
    Feed feed;
    feed.mesh = MeshWith(0);
    FeedVertices(&feed, {VertexAt({0.2f, 0.2f, 2}), VertexAt({0.2f, 0.8f, 2}),
                         VertexAt({0.8f, 0.2f, 2})},
                 sizeof(InstanceVertex));
    feed.indices = {0, 1, 2};
    feed.withIndices = true;
    feed.mesh.primitiveCount = 1;
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    ASSERT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(DrawCalls[0].count, 3);
    EXPECT_EQ(DrawCalls[0].indices, feed.indices);
    // The first vertex is (0.2, 0.2, 2), so w is 0.5 and x = 0.1 * 200 + 10 = 30. In y it is 0.1 *
    // 100 + 20, also 30.
    EXPECT_FLOAT_EQ(DrawCalls[0].first.x, 0.2f * 0.5f * 200.0f + 10.0f);
    EXPECT_FLOAT_EQ(DrawCalls[0].first.y, 0.2f * 0.5f * 100.0f + 20.0f);
}

// ---------------------------------------------------------------------------------------------
// RenderState

static void ExpectRecord(const RenderState &r, const RenderState &e)
{
    // Compared field by field, so a failure names the word that is wrong and padding between the
    // fields plays no part.
    EXPECT_EQ(r.flags, e.flags);
    EXPECT_EQ(r.shadeMode, e.shadeMode);
    EXPECT_EQ(r.srcBlend, e.srcBlend);
    EXPECT_EQ(r.destBlend, e.destBlend);
    EXPECT_EQ(r.textureRaster, e.textureRaster);
    EXPECT_EQ(r.addressU, e.addressU);
    EXPECT_EQ(r.addressV, e.addressV);
    EXPECT_EQ(r.filter, e.filter);
    EXPECT_EQ(r.state13, e.state13);
    EXPECT_EQ(r.fogType, e.fogType);
    EXPECT_EQ(r.fogColour, e.fogColour);
    EXPECT_EQ(r.state18, e.state18);
}

// In the order of the fields: flags, shade mode, source and destination blend, texture, u and v
// addressing, filter, state13, fog type, fog colour, state18. Being plain numbers, they do not
// follow a change of the named constants.
static const RenderState BuiltInDefaults = {7, 2, 5, 6, nullptr, 1, 1, 2, -1, 0, -1, 0};

// Uses no fixture, so no engine is started for it. The null arguments give ErrorInvalidArgument
// and not ErrorNotReady, which fixes the order of the checks: the argument first, then the engine.
TEST(RenderStateIdle, RefusedBeforeTheEngineStarts)
{
    ErrorTake();
    RenderState record = {};
    EXPECT_EQ(RenderStateGetDefault(&record), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorNotReady);
    EXPECT_EQ(RenderStateCreate(0), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorNotReady);
    EXPECT_EQ(RenderStateGetDefault(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(RenderStateDestroy(nullptr), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

TEST_F(PipeNodesTest, RenderStateDefaultsAndCopies)
{
    ExpectRecord(PipelineGetGlobals()->defaultRenderState, BuiltInDefaults);
    // A copy follows the module's record as it is now.
    PipelineGetGlobals()->defaultRenderState.filter = TextureFilterNearest;
    RenderState copy = {};
    EXPECT_EQ(RenderStateGetDefault(&copy), &copy);
    EXPECT_EQ(copy.filter, TextureFilterNearest);
    // With 0 the new record is a plain copy of the module's defaults; with 1, as below, it is read
    // from the driver.
    RenderState *created = RenderStateCreate(0);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->filter, TextureFilterNearest);
    EXPECT_EQ(RenderStateDestroy(created), 1);

    // The null driver answers no state: every word keeps the default but the cleared flags.
    PipelineGetGlobals()->defaultRenderState.filter = TextureFilterLinear;
    created = RenderStateCreate(1);
    ASSERT_NE(created, nullptr);
    RenderState expected = BuiltInDefaults;
    // Reading from the driver builds the flag word from the answers, so a state that is not
    // answered leaves its bit off. The other words fall back to the defaults.
    expected.flags = 0;
    ExpectRecord(*created, expected);
    EXPECT_EQ(RenderStateDestroy(created), 1);

    // With the allocation refused, creation must give null and report the lack of memory.
    RefuseAllocation(1);
    ErrorTake();
    EXPECT_EQ(RenderStateCreate(0), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
}

TEST_F(PipeNodesTest, RenderStateCreateReadsTheDriver)
{
    HookDevice();
    Raster texture = {};
    const intptr_t raster = reinterpret_cast<intptr_t>(&texture);
    struct {
        const char *name;
        std::vector<DriverAnswer> answers;
        RenderState expected;
        // Whether the u state must have been asked for. That should happen only when the joint
        // addressing gives no usable value.
        bool asksSeparateAddressing;
    } cases[] = {
        {"every state answered, one addressing",
         {{RsTexturePerspective, 1}, {RsZTest, 0}, {RsZWrite, 1}, {19, 1}, {RsVertexAlpha, 1},
          {RsShadeMode, 1}, {RsSrcBlend, 2}, {RsDestBlend, 1}, {RsTextureRaster, raster},
          {RsTextureAddress, 3}, {RsTextureAddressU, 9}, {RsTextureAddressV, 9},
          {RsTextureFilter, 4}, {13, 7}, {RsFogType, 2}, {RsFogColour, 0x11223344}, {18, 5}},
         {RenderFlagPerspective | RenderFlagZWrite | RenderFlagState19 | RenderFlagVertexAlpha,
          1, 2, 1, &texture, 3, 3, 4, 7, 2, 0x11223344, 5},
         false},
        {"u and v apart: the joint state reads 0",
         {{RsTextureAddress, 0}, {RsTextureAddressU, 1}, {RsTextureAddressV, 3}, {RsZTest, 1}},
         {RenderFlagZTest, 2, 5, 6, nullptr, 1, 3, 2, -1, 0, -1, 0}, true},
        {"nothing answered but the z test",
         {{RsZTest, 7}},
         {RenderFlagZTest, 2, 5, 6, nullptr, 1, 1, 2, -1, 0, -1, 0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DriverAnswers = c.answers;
        // Without this the u state asked for in an earlier case would still be found in a later
        // one.
        StatesAsked.clear();
        RenderState *record = RenderStateCreate(1);
        ASSERT_NE(record, nullptr);
        ExpectRecord(*record, c.expected);
        const bool askedU =
            std::find(StatesAsked.begin(), StatesAsked.end(), RsTextureAddressU) !=
            StatesAsked.end();
        EXPECT_EQ(askedU, c.asksSeparateAddressing);
        EXPECT_EQ(RenderStateDestroy(record), 1);
    }
}
