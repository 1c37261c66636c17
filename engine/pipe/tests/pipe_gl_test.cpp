// The software nodes drawing through the OpenGL driver on a real window: a feeder node hands a
// mesh in camera space (objectToCamera the identity) to Transform, CullTriangle and
// SubmitTriangle, or to Transform and SubmitLine, inside a camera update of the window; the
// pixels are read back. The driver's own face culling is off, so what goes is CullTriangle's.
// Also a RenderState record read back from the driver's states.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

// What the feeder hands over, through ExecutionParams::data.
struct GlFeed {
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh;
};

static const ClusterRef FeederClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterIndices, 0, 0},
};
static const int32_t FeederRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                             ClusterNotWanted};
static const int32_t FeederValidity[] = {OutputValid, OutputValid, OutputValid};
static const NodeOutputSpec FeederOutputs[] = {{"FeederOut", FeederValidity, OutputUnchanged}};

static int32_t FeederBody(NodeInstance *node, const ExecutionParams *params)
{
    GlFeed *feed = static_cast<GlFeed *>(params->data);
    Packet *packet = PacketCreate(node);
    if (!packet ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 0), feed->vertices.data(),
                                sizeof(InstanceVertex), uint32_t(feed->vertices.size())) ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 1), &feed->mesh, sizeof(MeshState),
                                1) ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 2), feed->indices.data(),
                                sizeof(uint32_t), uint32_t(feed->indices.size()))) {
        return 0;
    }
    return NodeDispatch(node, 0, params);
}

static NodeDescriptor FeederDescriptor =
    NodeDescriptorOf("GlFeeder", FeederBody, FeederClusters, FeederRequirements, FeederOutputs);

// Camera space with the view's x / z and y / z over [0, 1]; at z = 1 a vertex lands on pixel
// (640 x, 480 y).
static InstanceVertex At(float x, float y, RGBA colour)
{
    return InstanceVertex{{x, y, 1.0f}, {0, 0, -1}, colour, 0, 0};
}

static GlFeed Mesh(std::vector<InstanceVertex> vertices, std::vector<uint32_t> indices,
                   int32_t primitiveType, int32_t primitiveCount)
{
    GlFeed feed{std::move(vertices), std::move(indices), MeshState{}};
    feed.mesh.flags = MeshPreLit;
    MatrixSetIdentity(&feed.mesh.objectToCamera);
    feed.mesh.colour = RGBA{255, 255, 255, 255};
    feed.mesh.primitiveType = primitiveType;
    feed.mesh.primitiveCount = primitiveCount;
    feed.mesh.vertexCount = int32_t(feed.vertices.size());
    return feed;
}

class PipeGlTest : public GlCameraEngineTest {
protected:
    std::vector<Pipeline *> pipelines;

    void SetUp() override
    {
        // Before EngineInit: the module takes its place in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        ASSERT_EQ(RenderStateSet(RsCullMode, RenderStateValue(CullNone)), 1);
        ClearWindow(0, 0, 64);
    }

    void TearDown() override
    {
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        if (CurrentGlobals->currentCamera) {
            CameraEndUpdate(CurrentGlobals->currentCamera);
        }
        GlCameraEngineTest::TearDown();
    }

    Pipeline *Chain(std::vector<NodeDescriptor *> nodes)
    {
        nodes.insert(nodes.begin(), &FeederDescriptor);
        nodes.push_back(nullptr);
        Pipeline *pipeline = PipelineCreate();
        pipelines.push_back(pipeline);
        if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes.data()))) {
            ADD_FAILURE() << "building failed: error " << ErrorTake().code;
            return nullptr;
        }
        return pipeline;
    }
};

static const Pixel Clear = {0, 0, 64, 255};
static const Pixel Red = {255, 0, 0, 255};
static const Pixel Green = {0, 255, 0, 255};
static const RGBA RedVertex = {255, 0, 0, 255};
static const RGBA GreenVertex = {0, 255, 0, 255};

// Corners (128, 96), (128, 384), (512, 96) in this order face the viewer; the mirror is the same
// triangle the other way round. Without CullTriangle the mirror draws too, so culling is the
// node's, not the driver's.
TEST_F(PipeGlTest, FrontFacingTrianglesDrawAndTheirMirrorsAreCulled)
{
    const struct {
        const char *name;
        bool cull;
        std::vector<uint32_t> indices;
        bool drawn;
    } cases[] = {
        {"front facing", true, {0, 1, 2}, true},
        {"mirror", true, {0, 2, 1}, false},
        {"mirror without CullTriangle", false, {0, 2, 1}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        std::vector<NodeDescriptor *> nodes = {TransformGetDescriptor()};
        if (c.cull) {
            nodes.push_back(CullTriangleGetDescriptor());
        }
        nodes.push_back(SubmitTriangleGetDescriptor());
        Pipeline *pipeline = Chain(nodes);
        ASSERT_NE(pipeline, nullptr);
        GlFeed feed = Mesh({At(0.2f, 0.2f, RedVertex), At(0.2f, 0.8f, RedVertex),
                            At(0.8f, 0.2f, RedVertex)},
                           c.indices, PrimitiveTriList, 1);
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        EXPECT_EQ(WindowPixel(256, 192), c.drawn ? Red : Clear) << "inside, near the centre";
        EXPECT_EQ(WindowPixel(130, 380), c.drawn ? Red : Clear) << "inside, by a corner";
        EXPECT_EQ(WindowPixel(400, 300), Clear) << "beyond the long edge";
        EXPECT_EQ(WindowPixel(600, 450), Clear);
        EXPECT_EQ(feed.indices, c.indices) << "the caller's indices are only read";
    }
}

// A mesh wholly left of the view leaves Transform by its second output, which nothing follows.
TEST_F(PipeGlTest, ATriangleOutsideTheViewDrawsNothing)
{
    Pipeline *pipeline =
        Chain({TransformGetDescriptor(), CullTriangleGetDescriptor(),
               SubmitTriangleGetDescriptor()});
    ASSERT_NE(pipeline, nullptr);
    // Every vertex left of the view: Transform leaves by its second output, nothing is drawn.
    GlFeed feed = Mesh({At(-0.5f, 0.2f, RedVertex), At(-0.5f, 0.8f, RedVertex),
                        At(-0.1f, 0.2f, RedVertex)},
                       {0, 1, 2}, PrimitiveTriList, 1);
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    for (int32_t x : {0, 100, 320, 639}) {
        EXPECT_EQ(WindowPixel(x, 240), Clear) << x;
    }
}

TEST_F(PipeGlTest, ALineDrawsAlongItsVertices)
{
    Pipeline *pipeline = Chain({TransformGetDescriptor(), SubmitLineGetDescriptor()});
    ASSERT_NE(pipeline, nullptr);
    // Row 240's pixel centres: y = 240.5 / 480.
    const float y = 240.5f / 480.0f;
    GlFeed feed =
        Mesh({At(0.1f, y, GreenVertex), At(0.9f, y, GreenVertex)}, {0, 1}, PrimitiveLineList, 1);
    ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
    for (int32_t x : {80, 200, 320, 440, 560}) {
        EXPECT_EQ(WindowPixel(x, 240), Green) << x;
        EXPECT_EQ(WindowPixel(x, 236), Clear) << x;
    }
    EXPECT_EQ(WindowPixel(20, 240), Clear) << "before the first vertex";
    EXPECT_EQ(WindowPixel(620, 240), Clear) << "after the last";
}

// With u and v addressed apart the driver reads 0 for the joint state: each is read alone.
TEST_F(PipeGlTest, RenderStateCreateReadsTheDriversStates)
{
    ASSERT_EQ(RenderStateSet(RsTextureAddressU, RenderStateValue(TextureAddressWrap)), 1);
    ASSERT_EQ(RenderStateSet(RsTextureAddressV, RenderStateValue(TextureAddressClamp)), 1);
    ASSERT_EQ(RenderStateSet(RsZWrite, RenderStateValue(0)), 1);
    ASSERT_EQ(RenderStateSet(RsShadeMode, RenderStateValue(ShadeFlat)), 1);
    ASSERT_EQ(RenderStateSet(RsSrcBlend, RenderStateValue(BlendOne)), 1);
    RenderState *record = RenderStateCreate(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->addressU, TextureAddressWrap);
    EXPECT_EQ(record->addressV, TextureAddressClamp);
    EXPECT_EQ(record->flags & RenderFlagZWrite, 0);
    EXPECT_EQ(record->flags & RenderFlagPerspective, RenderFlagPerspective);
    EXPECT_EQ(record->shadeMode, ShadeFlat);
    EXPECT_EQ(record->srcBlend, BlendOne);
    EXPECT_EQ(record->textureRaster, nullptr);
    EXPECT_EQ(RenderStateDestroy(record), 1);
}
