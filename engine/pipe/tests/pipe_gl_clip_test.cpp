// Clipping drawn through the OpenGL driver and read back: a textured quad that reaches past the
// left side of the view and back through the near plane goes from a feeder of object-space
// vertices through Transform, ClipTriangle and SubmitTriangle, with a real Camera on a turned
// and moved Frame; the same quad drawn by the GL itself (glBegin/glEnd under the matrices the
// camera's begin-update loaded, so clipped by the GL's own frustum) is the reference. A grid of
// sampled pixels must agree, a pixel on a colour edge within a small neighbourhood, and both
// must end where the near plane cuts the quad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

namespace {

struct ClipFeed {
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh;
    RenderState state;
};

const ClusterRef FeederClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterRenderState, 0, 0},
};
const int32_t FeederRequirements[] = {ClusterNotWanted, ClusterNotWanted, ClusterNotWanted,
                                      ClusterNotWanted};
const int32_t FeederValidity[] = {OutputValid, OutputValid, OutputValid, OutputValid};
const NodeOutputSpec FeederOutputs[] = {{"GlClipFeederOut", FeederValidity, OutputUnchanged}};

int32_t FeederBody(NodeInstance *node, const ExecutionParams *params)
{
    ClipFeed *feed = static_cast<ClipFeed *>(params->data);
    Packet *packet = PacketCreate(node);
    if (!packet ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 0), feed->vertices.data(),
                                sizeof(InstanceVertex), uint32_t(feed->vertices.size())) ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 1), &feed->mesh, sizeof(MeshState),
                                1) ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 2), feed->indices.data(),
                                sizeof(uint32_t), uint32_t(feed->indices.size())) ||
        !ClusterSetExternalData(ClusterLockWrite(packet, 3), &feed->state, sizeof(RenderState),
                                1)) {
        return 0;
    }
    return NodeDispatch(node, 0, params);
}

NodeDescriptor FeederDescriptor = NodeDescriptorOf("GlClipFeeder", FeederBody, FeederClusters,
                                                   FeederRequirements, FeederOutputs);

constexpr float NearClip = 1.0f;
constexpr float FarClip = 20.0f;
constexpr int32_t TextureSize = 64;
constexpr int32_t Cells = 4;

// A 4 x 4 checker of sixteen different colours: every texel says where on the quad it is.
Pixel CellColour(int32_t i, int32_t j)
{
    return Pixel{uint8_t(30 + 60 * i), uint8_t(30 + 60 * j), uint8_t(240 - 25 * (i + j)), 255};
}

Raster *CheckerTexture()
{
    Raster *raster = RasterCreate(TextureSize, TextureSize, 0,
                                  RasterTypeTexture | RasterFormat8888);
    if (!raster) {
        return nullptr;
    }
    uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
    if (!pixels) {
        RasterDestroy(raster);
        return nullptr;
    }
    const int32_t cell = TextureSize / Cells;
    for (int32_t y = 0; y < TextureSize; ++y) {
        for (int32_t x = 0; x < TextureSize; ++x) {
            const Pixel colour = CellColour(x / cell, y / cell);
            std::memcpy(pixels + y * raster->stride + x * 4, colour.data(), 4);
        }
    }
    RasterUnlock(raster);
    return raster;
}

// The quad where a camera with an identity Frame sees it, in its own frame: the plane
// Z = 1 + (X - 0.1 - 0.3 Y) / 2. Screen x = 0.5 - X / 2Z and y = 0.5 - Y / 2Z (perspective;
// parallel: 0.5 - X / 2 and 0.5 - Y / 2), so its two corners at X = 4 lie past the left side,
// the two at X = -1 behind the near plane Z = 1, which cuts it along screen x = 0.3 + 0.3 y in
// both projections.
struct QuadCorner {
    float x, y;
    float u, v;
};

const QuadCorner Corners[4] = {
    {4.0f, -1.5f, 0.0f, 1.0f},
    {4.0f, 1.5f, 0.0f, 0.0f},
    {-1.0f, 1.5f, 1.0f, 0.0f},
    {-1.0f, -1.5f, 1.0f, 1.0f},
};

Vector CornerInView(const QuadCorner &corner)
{
    return Vector{corner.x, corner.y, 1.0f + 0.5f * (corner.x - 0.1f - 0.3f * corner.y)};
}

float NearCutX(float screenY)
{
    return 0.3f + 0.3f * screenY;
}

Vector ThroughMatrix(const Matrix &m, const Vector &p)
{
    return Vector{p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                  p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                  p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

const Pixel ClearColour = {0, 0, 64, 255};

bool Alike(const Pixel &a, const Pixel &b)
{
    for (int k = 0; k < 3; ++k) {
        if (std::abs(int(a[k]) - int(b[k])) > 4) {
            return false;
        }
    }
    return true;
}

}   // namespace

class PipeGlClipTest : public GlCameraEngineTest {
protected:
    Pipeline *pipeline = nullptr;
    Raster *texture = nullptr;

    void SetUp() override
    {
        // Before EngineInit: the module takes its place in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A camera turned 12 degrees about its up axis and moved off the origin, so that the
        // object-to-camera matrix is the camera's whole view matrix.
        const Vector up = {0.0f, 1.0f, 0.0f};
        const Vector away = {0.4f, -0.3f, -2.0f};
        ASSERT_NE(FrameRotate(frame, &up, 12.0f, CombineReplace), nullptr);
        ASSERT_NE(FrameTranslate(frame, &away, CombinePostConcat), nullptr);
        ASSERT_NE(CameraSetNearClip(camera, NearClip), nullptr);
        ASSERT_NE(CameraSetFarClip(camera, FarClip), nullptr);
        texture = CheckerTexture();
        ASSERT_NE(texture, nullptr);
        NodeDescriptor *nodes[] = {&FeederDescriptor, TransformGetDescriptor(),
                                   ClipTriangleGetDescriptor(), SubmitTriangleGetDescriptor(),
                                   nullptr};
        pipeline = PipelineCreate();
        ASSERT_NE(PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes)),
                  nullptr)
            << "building failed: error " << ErrorTake().code;
    }

    void TearDown() override
    {
        PipelineDestroy(pipeline);
        // A set-up that stopped early may not have reached the engine's globals.
        if (engineStarted && CurrentGlobals->currentCamera) {
            CameraEndUpdate(CurrentGlobals->currentCamera);
        }
        if (texture) {
            RasterDestroy(texture);   // the driver forgets it as its texture state
        }
        GlCameraEngineTest::TearDown();
    }

    // The whole window, rows from the top.
    static std::vector<Pixel> ReadWindow()
    {
        std::vector<Pixel> rows(size_t(WindowWidth) * WindowHeight);
        std::vector<Pixel> bottomUp(rows.size());
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, WindowWidth, WindowHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                     bottomUp.data());
        glPopClientAttrib();
        for (int32_t y = 0; y < WindowHeight; ++y) {
            for (int32_t x = 0; x < WindowWidth; ++x) {
                Pixel pixel = bottomUp[size_t(WindowHeight - 1 - y) * WindowWidth + x];
                pixel[3] = 255;   // the window has no alpha channel
                rows[size_t(y) * WindowWidth + x] = pixel;
            }
        }
        return rows;
    }

    // The quad in world space through the camera's Frame, textured, white.
    ClipFeed Quad()
    {
        ClipFeed feed;
        const Matrix *ltm = FrameGetLTM(frame);
        for (const QuadCorner &corner : Corners) {
            InstanceVertex vertex = {};
            vertex.position = ThroughMatrix(*ltm, CornerInView(corner));
            vertex.normal = Vector{0.0f, 0.0f, -1.0f};
            vertex.colour = RGBA{255, 255, 255, 255};
            vertex.u = corner.u;
            vertex.v = corner.v;
            feed.vertices.push_back(vertex);
        }
        feed.indices = {0, 1, 2, 0, 2, 3};
        feed.mesh = MeshState{};
        feed.mesh.flags = MeshPreLit | MeshTextured;
        MatrixSetIdentity(&feed.mesh.objectToWorld);
        feed.mesh.objectToCamera = *CameraGetViewMatrix(camera);
        feed.mesh.colour = RGBA{255, 255, 255, 255};
        feed.mesh.primitiveType = PrimitiveTriList;
        feed.mesh.primitiveCount = 2;
        feed.mesh.vertexCount = 4;
        RenderStateFillDefaults(&feed.state);
        feed.state.textureRaster = texture;
        feed.state.filter = TextureFilterNearest;
        feed.state.addressU = feed.state.addressV = TextureAddressClamp;
        return feed;
    }

    // The same triangles straight to the GL, through the projection and model-view matrices
    // the camera's begin-update loaded, with the texture states the submit node sets.
    void DrawReference(const ClipFeed &feed)
    {
        ASSERT_EQ(RenderStateSet(RsTextureRaster, texture), 1);
        ASSERT_EQ(RenderStateSet(RsTextureFilter, RenderStateValue(TextureFilterNearest)), 1);
        ASSERT_EQ(RenderStateSet(RsTextureAddress, RenderStateValue(TextureAddressClamp)), 1);
        ASSERT_EQ(RenderStateSet(RsVertexAlpha, RenderStateValue(0)), 1);
        glBegin(GL_TRIANGLES);
        for (uint32_t index : feed.indices) {
            const InstanceVertex &vertex = feed.vertices[index];
            glColor4ub(255, 255, 255, 255);
            glTexCoord2f(vertex.u, vertex.v);
            glVertex3f(vertex.position.x, vertex.position.y, vertex.position.z);
        }
        glEnd();
    }
};

TEST_F(PipeGlClipTest, AQuadCutByTheLeftSideAndTheNearPlaneDrawsAsTheGLDrawsIt)
{
    const struct {
        const char *name;
        int32_t projection;
    } cases[] = {
        {"perspective", CameraPerspective},
        {"parallel", CameraParallel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(CameraSetProjection(camera, c.projection), nullptr);
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        ASSERT_EQ(RenderStateSet(RsCullMode, RenderStateValue(CullNone)), 1);
        ClipFeed feed = Quad();

        ClearWindow(ClearColour[0], ClearColour[1], ClearColour[2]);
        DrawReference(feed);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<Pixel> reference = ReadWindow();

        ClearWindow(ClearColour[0], ClearColour[1], ClearColour[2]);
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline)
            << "error " << ErrorTake().code;
        const std::vector<Pixel> drawn = ReadWindow();
        ASSERT_EQ(CameraEndUpdate(camera), camera);

        const auto at = [](const std::vector<Pixel> &image, int32_t x, int32_t y) {
            return image[size_t(y) * WindowWidth + x];
        };
        // Every eighth pixel each way. One that differs must find its colour within two pixels
        // in the reference: the two rasterise the same edges from differently rounded corners.
        int32_t samples = 0, textured = 0, differing = 0, unmatched = 0;
        for (int32_t y = 4; y < WindowHeight; y += 8) {
            for (int32_t x = 4; x < WindowWidth; x += 8) {
                ++samples;
                const Pixel mine = at(drawn, x, y);
                textured += !Alike(at(reference, x, y), ClearColour);
                if (Alike(mine, at(reference, x, y))) {
                    continue;
                }
                ++differing;
                bool found = false;
                for (int32_t dy = -2; dy <= 2 && !found; ++dy) {
                    for (int32_t dx = -2; dx <= 2 && !found; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        found = nx >= 0 && ny >= 0 && nx < WindowWidth && ny < WindowHeight &&
                                Alike(mine, at(reference, nx, ny));
                    }
                }
                if (!found) {
                    ++unmatched;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(mine[0]) << ","
                                  << int(mine[1]) << "," << int(mine[2]) << ", the GL's "
                                  << int(at(reference, x, y)[0]) << ","
                                  << int(at(reference, x, y)[1]) << ","
                                  << int(at(reference, x, y)[2]);
                    if (unmatched > 8) {
                        FAIL() << "more pixels differ";
                    }
                }
            }
        }
        // The quad covers about a fifth of the view: a sampling that finds it.
        EXPECT_GT(textured, samples / 8) << "the reference shows the quad";
        EXPECT_LT(differing, samples / 50) << "only pixels on edges differ";

        // Both end where the near plane cuts the quad, and reach the left side (on rows above
        // where the quad's lower edge leaves it in perspective).
        for (int32_t y : {60, 180, 300}) {
            SCOPED_TRACE(y);
            const float cut = NearCutX((float(y) + 0.5f) / float(WindowHeight)) * WindowWidth;
            for (const std::vector<Pixel> *image : {&reference, &drawn}) {
                int32_t end = 0;
                while (end < WindowWidth && !Alike(at(*image, end, y), ClearColour)) {
                    ++end;
                }
                EXPECT_NEAR(float(end), cut, 2.0f) << (image == &drawn ? "drawn" : "reference");
                EXPECT_FALSE(Alike(at(*image, 0, y), ClearColour)) << "the left side is covered";
            }
        }
    }
}
