// 2D immediate mode on a real context, through the DeviceBlock the engine holds: where screen
// vertices land (the window's corners on the near and far planes, a camera texture turned
// over, no camera), which types and indices are refused, how many primitives a count makes,
// the colours flat shading takes, depth and alpha left out by the render states, textured
// variants, and the camera's matrices left as they were.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/im2d.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/glcamera.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_camera_fixture.h"

// What the GL made of one 2D call in feedback mode: the primitives and their window-space
// vertices (x, y from the bottom left, depth).
struct Feedback {
    int32_t lines = 0;
    int32_t polygons = 0;
    int32_t points = 0;
    std::vector<std::array<float, 3>> vertices;
};

static void TakeVertices(const std::vector<GLfloat> &data, size_t *at, int32_t count,
                         Feedback *feedback)
{
    for (int32_t i = 0; i < count && *at + 3 <= data.size(); ++i, *at += 3) {
        feedback->vertices.push_back({data[*at], data[*at + 1], data[*at + 2]});
    }
}

template <typename Draw>
static Feedback Capture(Draw draw)
{
    std::vector<GLfloat> data(8192);
    glFeedbackBuffer(GLsizei(data.size()), GL_3D, data.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    data.resize(used > 0 ? size_t(used) : 0);
    Feedback feedback;
    for (size_t at = 0; at < data.size();) {
        const GLenum token = GLenum(data[at++]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            ++feedback.lines;
            TakeVertices(data, &at, 2, &feedback);
        } else if (token == GL_POLYGON_TOKEN) {
            ++feedback.polygons;
            const int32_t count = int32_t(data[at++]);
            TakeVertices(data, &at, count, &feedback);
        } else if (token == GL_POINT_TOKEN) {
            ++feedback.points;
            TakeVertices(data, &at, 1, &feedback);
        } else {
            ADD_FAILURE() << "feedback token " << token;
            break;
        }
    }
    return feedback;
}

static Im2DVertex Vertex(float x, float y, float z, RGBA colour = {255, 255, 255, 255},
                         float s = 0.0f, float t = 0.0f)
{
    return Im2DVertex{x, y, z, colour, {s, t, 0.0f, 1.0f}, 1.0f};
}

class Gl2DTest : public GlCameraEngineTest {
protected:
    void SetUp() override
    {
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        // Screen-space triangles are drawn either way round.
        ASSERT_EQ(GlRenderStateSet(RsCullMode, RenderStateValue(CullNone)), 1);
        ClearWindow(0, 0, 0);
    }

    void TearDown() override
    {
        if (GlCameras.current) {
            CameraEndUpdate(GlCameras.current);
        }
        GlCameraEngineTest::TearDown();
    }

    static const DeviceBlock &Block() { return CurrentGlobals->deviceBlock; }
};

TEST_F(Gl2DTest, TheDeviceBlockCarriesTheDriversFunctions)
{
    EXPECT_NE(Block().im2DLine, nullptr);
    EXPECT_NE(Block().im2DTriangle, nullptr);
    EXPECT_EQ(Block().im2DPrimitive, Gl2D.primitive[Gl2DSmoothUntextured]);
    EXPECT_EQ(Block().im2DIndexedPrimitive, Gl2D.indexedPrimitive[Gl2DSmoothUntextured]);
    for (int32_t variant = 0; variant < 4; ++variant) {
        EXPECT_NE(Gl2D.primitive[variant], nullptr) << variant;
        EXPECT_NE(Gl2D.indexedPrimitive[variant], nullptr) << variant;
    }
    EXPECT_FLOAT_EQ(Im2DGetNearScreenZ(), 0.0f);
    EXPECT_FLOAT_EQ(Im2DGetFarScreenZ(), -65535.0f);
}

// (0, 0) at the near plane is the window's top-left corner and (640, 480) at the far plane its
// bottom-right one; a camera texture takes its picture upside down; without a camera the
// vertices are the GL's own coordinates.
TEST_F(Gl2DTest, ScreenVerticesLandOnTheCamerasCornersAndPlanes)
{
    Raster *texture = RasterCreate(64, 32, 0, RasterTypeCameraTexture);
    ASSERT_NE(texture, nullptr);
    const struct {
        const char *name;
        Raster *raster;   // null: no camera
        Im2DVertex from, to;
        std::array<float, 3> fromWindow, toWindow;
    } rows[] = {
        {"window", window, Vertex(0, 0, 0), Vertex(640, 480, -65535), {0, 480, 0}, {640, 0, 1}},
        {"window, middle depth", window, Vertex(320, 120, -32767.5f), Vertex(160, 360, -16383.75f),
         {320, 360, 0.5f}, {160, 120, 0.25f}},
        // The texture's viewport is the window's bottom-left 64 x 32 (rows 448 to 480).
        {"camera texture", texture, Vertex(0, 0, 0), Vertex(64, 32, -65535), {0, 448, 0},
         {64, 480, 1}},
        {"no camera", nullptr, Vertex(0.5f, 0.5f, 0), Vertex(-1, -1, 0), {480, 360, 0.5f},
         {0, 0, 0.5f}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CameraEndUpdate(camera);
        if (row.raster) {
            CameraSetRaster(camera, row.raster);
            ASSERT_EQ(CameraBeginUpdate(camera), camera);
        } else {
            glViewport(0, 0, WindowWidth, WindowHeight);
        }
        Im2DVertex line[2] = {row.from, row.to};
        const Feedback feedback =
            Capture([&] { EXPECT_EQ(Im2DRenderPrimitive(PrimitiveLineList, line, 2), 1); });
        ASSERT_EQ(feedback.lines, 1);
        ASSERT_EQ(feedback.vertices.size(), size_t(2));
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(feedback.vertices[0][i], row.fromWindow[i], i == 2 ? 1e-4 : 1e-3) << i;
            EXPECT_NEAR(feedback.vertices[1][i], row.toWindow[i], i == 2 ? 1e-4 : 1e-3) << i;
        }
    }
    CameraSetRaster(camera, window);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);

    // Rasterised, not only in feedback: a small triangle in the top-left corner.
    Im2DVertex corner[3] = {Vertex(0, 0, 0, {255, 0, 0, 255}), Vertex(8, 0, 0, {255, 0, 0, 255}),
                            Vertex(0, 8, 0, {255, 0, 0, 255})};
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriList, corner, 3), 1);
    EXPECT_EQ(WindowPixel(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(WindowPixel(0, 479), (Pixel{0, 0, 0, 255}));
    EXPECT_NEAR(DepthAt(0, 0), 0.0f, 1e-4);
    CameraEndUpdate(camera);
    RasterDestroy(texture);
}

// Drawn into a camera texture, the top of the 2D picture becomes the texture's row 0.
TEST_F(Gl2DTest, ACameraTexturesPictureIsTurnedOver)
{
    Raster *texture = RasterCreate(64, 32, 0, RasterTypeCameraTexture);
    ASSERT_NE(texture, nullptr);
    CameraEndUpdate(camera);
    CameraSetRaster(camera, texture);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    const RGBA blue = {0, 0, 255, 255};
    ASSERT_EQ(CameraClear(camera, &blue, CameraClearImage | CameraClearZ), camera);
    const RGBA red = {255, 0, 0, 255};
    Im2DVertex top[4] = {Vertex(0, 0, 0, red), Vertex(64, 0, 0, red), Vertex(0, 8, 0, red),
                         Vertex(64, 8, 0, red)};
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, top, 4), 1);
    ASSERT_EQ(CameraEndUpdate(camera), camera);
    const std::vector<uint8_t> texels = TextureTexels(GlRasterDataOf(texture)->texture, 0);
    ASSERT_EQ(texels.size(), size_t(64 * 32 * 4));
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[2], 0);
    EXPECT_EQ(texels[size_t(7 * 64 + 63) * 4], 255);
    EXPECT_EQ(texels[size_t(8 * 64) * 4 + 2], 255) << "row 8 is below the red band";
    EXPECT_EQ(texels[size_t(31 * 64) * 4 + 2], 255);
    CameraSetRaster(camera, window);
    RasterDestroy(texture);
}

// Every variant, plain and indexed, refuses types 0 and 6 (and any other outside 1 to 5),
// draws nothing for them and leaves both matrix stacks as they were.
TEST_F(Gl2DTest, TypesOutsideOneToFiveAreRefusedInEveryVariant)
{
    Im2DVertex vertices[6] = {Vertex(0, 0, 0),  Vertex(50, 0, 0),  Vertex(0, 50, 0),
                              Vertex(50, 50, 0), Vertex(90, 0, 0), Vertex(90, 90, 0)};
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    Raster *texture = SolidTexture(4, 4, RasterFormat888, {9, 9, 9, 255});
    ASSERT_NE(texture, nullptr);
    const struct {
        int32_t shade;
        Raster *raster;
    } variants[] = {{ShadeFlat, nullptr}, {ShadeFlat, texture}, {ShadeGouraud, nullptr},
                    {ShadeGouraud, texture}};
    for (const auto &variant : variants) {
        ASSERT_EQ(GlRenderStateSet(RsShadeMode, RenderStateValue(variant.shade)), 1);
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, variant.raster), 1);
        SCOPED_TRACE("variant " + std::to_string(Gl2D.variant));
        const GLint projectionDepth = Integer(GL_PROJECTION_STACK_DEPTH);
        const GLint modelViewDepth = Integer(GL_MODELVIEW_STACK_DEPTH);
        for (int32_t type : {0, 6, -1, 7}) {
            const Feedback feedback = Capture([&] {
                EXPECT_EQ(Im2DRenderPrimitive(type, vertices, 6), 0) << type;
                EXPECT_EQ(Im2DRenderIndexedPrimitive(type, vertices, 6, indices, 6), 0) << type;
            });
            EXPECT_EQ(feedback.lines + feedback.polygons + feedback.points, 0) << type;
        }
        EXPECT_EQ(Integer(GL_PROJECTION_STACK_DEPTH), projectionDepth);
        EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    }
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    RasterDestroy(texture);
}

// Lists draw whole primitives only; polylines, strips and fans use every vertex.
TEST_F(Gl2DTest, CountsMakeWholePrimitives)
{
    std::vector<Im2DVertex> vertices;
    for (int32_t i = 0; i < 8; ++i) {
        vertices.push_back(Vertex(float(20 + 40 * (i / 2)), float(20 + 60 * (i % 2)), 0));
    }
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 8; ++i) {
        indices.push_back(7 - i);
    }
    const struct {
        int32_t type;
        int32_t count;
        int32_t lines, polygons;
    } rows[] = {
        {PrimitiveLineList, 5, 2, 0}, {PrimitiveLineList, 1, 0, 0}, {PrimitivePolyLine, 4, 3, 0},
        {PrimitiveTriList, 7, 0, 2},  {PrimitiveTriList, 2, 0, 0},  {PrimitiveTriStrip, 5, 0, 3},
        {PrimitiveTriFan, 5, 0, 3},   {PrimitiveTriStrip, 0, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", count " + std::to_string(row.count));
        const Feedback plain = Capture(
            [&] { EXPECT_EQ(Im2DRenderPrimitive(row.type, vertices.data(), row.count), 1); });
        EXPECT_EQ(plain.lines, row.lines);
        EXPECT_EQ(plain.polygons, row.polygons);
        // Indexed: the index count decides, out of all eight vertices.
        const Feedback indexed = Capture([&] {
            EXPECT_EQ(Im2DRenderIndexedPrimitive(row.type, vertices.data(), 8, indices.data(),
                                                 row.count),
                      1);
        });
        EXPECT_EQ(indexed.lines, row.lines);
        EXPECT_EQ(indexed.polygons, row.polygons);
    }
}

// An index that would be read must name one of the vertices; the ignored rest of a list is not
// read at all.
TEST_F(Gl2DTest, IndicesAreCheckedAgainstTheVertexCount)
{
    Im2DVertex vertices[3] = {Vertex(10, 10, 0), Vertex(90, 10, 0), Vertex(10, 90, 0)};
    const uint32_t beyond[3] = {0, 1, 3};
    const uint32_t huge[3] = {0, 0xFFFFFFFFu, 2};
    const uint32_t restBeyond[4] = {0, 1, 2, 1000};
    const Feedback refused = Capture([&] {
        EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 3, beyond, 3), 0);
        EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriFan, vertices, 3, huge, 3), 0);
        EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 0, beyond, 3), 0);
        EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 3, nullptr, 3), 0);
        EXPECT_EQ(Block().im2DLine(vertices, 3, 0, 3), 0);
        EXPECT_EQ(Block().im2DLine(vertices, 3, -1, 0), 0);
        EXPECT_EQ(Block().im2DTriangle(vertices, 3, 0, 1, 5), 0);
        EXPECT_EQ(Im2DRenderPrimitive(PrimitiveTriList, nullptr, 3), 0);
        EXPECT_EQ(Im2DRenderPrimitive(PrimitiveTriList, vertices, -3), 0);
    });
    EXPECT_EQ(refused.lines + refused.polygons, 0);

    const Feedback drawn = Capture([&] {
        EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 3, restBeyond, 4), 1);
        EXPECT_EQ(Block().im2DLine(vertices, 3, 2, 1), 1);
        EXPECT_EQ(Block().im2DTriangle(vertices, 3, 2, 1, 0), 1);
    });
    EXPECT_EQ(drawn.polygons, 2);
    EXPECT_EQ(drawn.lines, 1);
    ASSERT_EQ(drawn.vertices.size(), size_t(3 + 2 + 3));
    // The line runs from vertex 2 to vertex 1: (10, 90) to (90, 10) in window rows from the
    // bottom.
    EXPECT_NEAR(drawn.vertices[3][0], 10.0f, 1e-3);
    EXPECT_NEAR(drawn.vertices[3][1], 390.0f, 1e-3);
    EXPECT_NEAR(drawn.vertices[4][0], 90.0f, 1e-3);
    EXPECT_NEAR(drawn.vertices[4][1], 470.0f, 1e-3);
}

// Flat shading takes each primitive's colour from its last vertex; the flat variants send no
// other, so the colours before it have no effect. Smooth shading blends them.
TEST_F(Gl2DTest, FlatShadingTakesTheColourOfEachPrimitivesLastVertex)
{
    const RGBA red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
               white = {255, 255, 255, 255}, grey = {128, 128, 128, 255};
    // A strip of two triangles: (v0, v1, v2) takes v2's blue, (v1, v2, v3) v3's white.
    Im2DVertex strip[4] = {Vertex(0, 0, 0, red), Vertex(0, 100, 0, green),
                           Vertex(100, 0, 0, blue), Vertex(100, 100, 0, white)};
    // A fan around (200, 50): (c, a, b) takes b's colour, (c, b, d) d's.
    Im2DVertex fan[4] = {Vertex(200, 50, 0, red), Vertex(150, 0, 0, green),
                         Vertex(250, 0, 0, blue), Vertex(250, 100, 0, grey)};
    // Two separate triangles, each its third vertex's colour.
    Im2DVertex list[6] = {Vertex(300, 0, 0, red),   Vertex(380, 0, 0, green),
                          Vertex(300, 80, 0, grey), Vertex(400, 0, 0, red),
                          Vertex(480, 0, 0, white), Vertex(400, 80, 0, blue)};
    const uint32_t order[4] = {0, 1, 2, 3};
    ASSERT_EQ(GlRenderStateSet(RsShadeMode, RenderStateValue(ShadeFlat)), 1);
    ASSERT_EQ(Gl2D.variant, Gl2DFlatUntextured);
    glColor3ub(7, 7, 7);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, strip, 4), 1);
    ASSERT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriFan, fan, 4, order, 4), 1);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriList, list, 6), 1);
    const struct {
        int32_t x, y;
        Pixel expected;
    } probes[] = {
        {20, 20, {0, 0, 255, 255}},    {80, 80, {255, 255, 255, 255}},
        {200, 10, {0, 0, 255, 255}},   {235, 50, {128, 128, 128, 255}},
        {310, 10, {128, 128, 128, 255}}, {410, 10, {0, 0, 255, 255}},
    };
    for (const auto &probe : probes) {
        EXPECT_EQ(WindowPixel(probe.x, probe.y), probe.expected) << probe.x << ", " << probe.y;
    }
    // Smooth: the strip's first triangle is no longer one colour.
    ClearWindow(0, 0, 0);
    ASSERT_EQ(GlRenderStateSet(RsShadeMode, RenderStateValue(ShadeGouraud)), 1);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, strip, 4), 1);
    const Pixel blended = WindowPixel(20, 20);
    EXPECT_GT(blended[0], 100);
    EXPECT_GT(blended[1], 0);
}

// Depth is sent only while it is tested or written; the alpha byte only with vertex alpha.
TEST_F(Gl2DTest, DepthAndAlphaAreLeftOutAsTheRenderStatesSay)
{
    Im2DVertex line[2] = {Vertex(10, 10, -32767.5f), Vertex(20, 10, -32767.5f)};
    const auto depthOf = [&] {
        const Feedback feedback =
            Capture([&] { EXPECT_EQ(Im2DRenderPrimitive(PrimitiveLineList, line, 2), 1); });
        return feedback.vertices.empty() ? -1.0f : feedback.vertices[0][2];
    };
    EXPECT_NEAR(depthOf(), 0.5f, 1e-4);
    ASSERT_EQ(GlRenderStateSet(RsZTest, RenderStateValue(0)), 1);
    EXPECT_NEAR(depthOf(), 0.5f, 1e-4);
    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(0)), 1);
    EXPECT_NEAR(depthOf(), 0.0f, 1e-4) << "no depth: the vertices lie on the near plane";
    ASSERT_EQ(GlRenderStateSet(RsZTest, RenderStateValue(1)), 1);
    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(1)), 1);

    // Half-transparent red over blue: blended only with vertex alpha.
    const RGBA halfRed = {255, 0, 0, 128};
    Im2DVertex quad[4] = {Vertex(0, 0, 0, halfRed), Vertex(40, 0, 0, halfRed),
                          Vertex(0, 40, 0, halfRed), Vertex(40, 40, 0, halfRed)};
    ClearWindow(0, 0, 255);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, quad, 4), 1);
    EXPECT_EQ(WindowPixel(10, 10), (Pixel{255, 0, 0, 255})) << "opaque without vertex alpha";
    ASSERT_EQ(GlRenderStateSet(RsVertexAlpha, RenderStateValue(1)), 1);
    ClearWindow(0, 0, 255);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, quad, 4), 1);
    const Pixel blended = WindowPixel(10, 10);
    EXPECT_NEAR(blended[0], 128, 2);
    EXPECT_NEAR(blended[2], 127, 2);
    ASSERT_EQ(GlRenderStateSet(RsVertexAlpha, RenderStateValue(0)), 1);
}

// The textured variants send the texture coordinate; the untextured ones draw the colour.
TEST_F(Gl2DTest, TexturedVariantsSampleTheTextureRaster)
{
    Raster *texture = SolidTexture(4, 4, RasterFormat888, {0, 255, 0, 255});
    ASSERT_NE(texture, nullptr);
    const RGBA white = {255, 255, 255, 255};
    Im2DVertex quad[4] = {Vertex(0, 0, 0, white, 0, 0), Vertex(40, 0, 0, white, 1, 0),
                          Vertex(0, 40, 0, white, 0, 1), Vertex(40, 40, 0, white, 1, 1)};
    const uint32_t order[4] = {0, 1, 2, 3};
    for (int32_t shade : {ShadeFlat, ShadeGouraud}) {
        SCOPED_TRACE("shade " + std::to_string(shade));
        ASSERT_EQ(GlRenderStateSet(RsShadeMode, RenderStateValue(shade)), 1);
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, texture), 1);
        ClearWindow(0, 0, 0);
        ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, quad, 4), 1);
        EXPECT_EQ(WindowPixel(20, 20), (Pixel{0, 255, 0, 255}));
        ClearWindow(0, 0, 0);
        ASSERT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriStrip, quad, 4, order, 4), 1);
        EXPECT_EQ(WindowPixel(20, 20), (Pixel{0, 255, 0, 255}));
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
        ClearWindow(0, 0, 0);
        ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriStrip, quad, 4), 1);
        EXPECT_EQ(WindowPixel(20, 20), (Pixel{255, 255, 255, 255}));
    }
    RasterDestroy(texture);
}

// The projection is the call's own: the camera's matrices are there again afterwards, and the
// model-view matrix is selected.
TEST_F(Gl2DTest, TheCamerasMatricesAreLeftAsTheyWere)
{
    const auto projection = Floats(GL_PROJECTION_MATRIX);
    const auto modelView = Floats(GL_MODELVIEW_MATRIX);
    Im2DVertex vertices[3] = {Vertex(10, 10, 0), Vertex(90, 10, 0), Vertex(10, 90, 0)};
    const uint32_t indices[3] = {0, 1, 2};
    glMatrixMode(GL_PROJECTION);
    ASSERT_EQ(Im2DRenderPrimitive(PrimitiveTriList, vertices, 3), 1);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    ASSERT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 3, indices, 3), 1);
    EXPECT_EQ(Floats(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX), modelView);
}
