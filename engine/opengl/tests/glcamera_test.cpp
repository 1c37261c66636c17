// Camera set-up and clear on a real context, through the engine's camera operations: viewport,
// projection and model-view matrices against hand values, the fog range and its cache, the
// scissored clear of a sub-raster, depth clears with depth writes off, and a camera texture
// taking its frame at end-update.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/core/frame.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/glcamera.h"
#include "engine/opengl/glraster.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_camera_fixture.h"

// Drives a camera through CameraBeginUpdate and CameraEndUpdate and compares the GL state and
// pixels that result with values worked out by hand. The tests share the fixture's camera, frame
// and window raster; PlaceFrame aims the frame and has to run before begin-update, where the
// matrices are loaded. To show that the driver skips a redundant call, a test plants a different
// value straight in GL and checks that it survives. GL counts rows from the bottom while
// WindowPixel counts from the top, so expected viewports are flipped. A test that makes its own
// raster points the camera back at the window before destroying it.
class GlCameraTest : public GlCameraEngineTest {
protected:
    // The vectors go straight into the modelling matrix, so MatrixUpdate has to follow the writes,
    // and FrameMarkDirty has to tell the frame that its placement changed.
    void PlaceFrame(Vector right, Vector up, Vector at, Vector position)
    {
        Matrix *modelling = FrameGetModelling(frame);
        modelling->right = right;
        modelling->up = up;
        modelling->at = at;
        modelling->pos = position;
        MatrixUpdate(modelling);
        FrameMarkDirty(frame);
    }
};

// Both sides are in OpenGL's column order, so elements 12 to 14 hold the translation. The loop
// reads 16 values, so the expected list must have that many.
static void ExpectMatrix(const std::array<GLfloat, 16> &actual, const std::vector<float> &expected)
{
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << "element " << i;
    }
}

TEST_F(GlCameraTest, BeginUpdateSetsViewportProjectionAndViewFromTheCamera)
{
    // View window (1, 0.5), offset (0.5, 0), near 1, far 3; the frame looks along +x from
    // (1, 2, 3), its right vector pointing along -z.
    Raster *texture = RasterCreate(64, 32, 0, RasterTypeCameraTexture);
    ASSERT_NE(texture, nullptr);
    // Eye x runs against the frame's right vector and eye z against its at vector: x = Z - 3 -
    // 0.5, y = Y - 2, z = 1 - X. The extra 0.5 is the view offset, so the camera's own position
    // (1, 2, 3) maps to (-0.5, 0, 0).
    const std::vector<float> view = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -3.5f, -2, 1, 1};
    const struct {
        const char *name;
        int32_t projection;
        Raster *raster;
        // Here y counts from the bottom: a 32-row texture drawn at the top of the 480-row window
        // starts at 480 - 32 = 448.
        std::array<GLint, 4> viewport;
        // Negating y mirrors the picture and reverses the winding, so the camera texture rows
        // expect GL_CW.
        GLint frontFace;
        // With near 1 and far 3, elements 10 and 14 are -4 / 2 = -2 and -6 / 2 = -3 in
        // perspective, and -2 / 2 = -1 and -4 / 2 = -2 in parallel. Element 8 cancels the view
        // matrix's offset at distance 1: -0.5 + 0.5 * 1 = 0.
        std::vector<float> projectionMatrix;
    } rows[] = {
        // glFrustum(-1.5, 0.5, -0.5, 0.5, 1, 3).
        {"perspective", CameraPerspective, window, {0, 0, 640, 480}, GL_CCW,
         {1, 0, 0, 0, 0, 2, 0, 0, -0.5f, 0, -2, -1, 0, 0, -3, 0}},
        {"parallel", CameraParallel, window, {0, 0, 640, 480}, GL_CCW,
         {1, 0, 0, 0, 0, 2, 0, 0, -0.5f, 0, -1, 0, 0, 0, -2, 1}},
        // A camera texture is rendered upside down, its row 0 at the top of the picture.
        {"perspective into a camera texture", CameraPerspective, texture, {0, 448, 64, 32}, GL_CW,
         {1, 0, 0, 0, 0, -2, 0, 0, -0.5f, 0, -2, -1, 0, 0, -3, 0}},
        {"parallel into a camera texture", CameraParallel, texture, {0, 448, 64, 32}, GL_CW,
         {1, 0, 0, 0, 0, -2, 0, 0, -0.5f, 0, -1, 0, 0, 0, -2, 1}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(CameraSetProjection(camera, row.projection), nullptr);
        ASSERT_NE(CameraSetViewWindow(camera, 1.0f, 0.5f), nullptr);
        ASSERT_NE(CameraSetViewOffset(camera, 0.5f, 0.0f), nullptr);
        ASSERT_NE(CameraSetNearClip(camera, 1.0f), nullptr);
        ASSERT_NE(CameraSetFarClip(camera, 3.0f), nullptr);
        PlaceFrame({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3});
        CameraSetRaster(camera, row.raster);
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        EXPECT_EQ(GlCameras.current, camera);
        std::array<GLint, 4> viewport = {};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, row.viewport);
        EXPECT_EQ(Integer(GL_FRONT_FACE), row.frontFace);
        ExpectMatrix(Floats(GL_PROJECTION_MATRIX), row.projectionMatrix);
        ExpectMatrix(Floats(GL_MODELVIEW_MATRIX), view);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        ASSERT_EQ(CameraEndUpdate(camera), camera);
        EXPECT_EQ(GlCameras.current, nullptr);
    }
    // The camera must let go of the texture first, or it would keep a pointer to a destroyed
    // raster.
    CameraSetRaster(camera, window);
    RasterDestroy(texture);
}

TEST_F(GlCameraTest, ASubRasterGetsItsOwnViewportAndClearsOnlyItsBox)
{
    // 320 x 240 at (10, 20) of the 640 x 480 window: GL rows counted from the bottom.
    Raster *sub = SubRaster(10, 20, 320, 240);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->parent, window);
    EXPECT_EQ(sub->stride, window->stride);
    EXPECT_EQ(sub->type, RasterTypeCamera);
    CameraSetRaster(camera, sub);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    std::array<GLint, 4> viewport = {};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    // The viewport's y is 480 - 20 - 240 = 220.
    EXPECT_EQ(viewport, (std::array<GLint, 4>{10, 220, 320, 240}));

    // ClearWindow puts the GL clear colour back, so it does not upset the driver's cached colour
    // before the red clear.
    ClearWindow(0, 0, 255);
    const RGBA red = {255, 0, 0, 255};
    ASSERT_EQ(CameraClear(camera, &red, CameraClearImage), camera);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    const Pixel inside = {255, 0, 0, 255};
    const Pixel outside = {0, 0, 255, 255};
    // The probes straddle the box's edges: its last column is 10 + 320 - 1 = 329 and its last row
    // 20 + 240 - 1 = 259.
    const struct {
        int32_t x, y;
        Pixel expected;
    } probes[] = {
        {10, 20, inside},  {329, 20, inside},  {10, 259, inside},  {329, 259, inside},
        {9, 20, outside},  {330, 20, outside}, {10, 19, outside},  {10, 260, outside},
        {0, 0, outside},   {639, 479, outside},
    };
    for (const auto &probe : probes) {
        EXPECT_EQ(WindowPixel(probe.x, probe.y), probe.expected) << probe.x << ", " << probe.y;
    }
    EXPECT_EQ(GlCameras.clearColour.red, 255);

    // The whole window raster clears everything, without a scissor box.
    CameraSetRaster(camera, window);
    // If the clear used this box, only the bottom left pixel would change and both corners probed
    // below would stay blue.
    glScissor(0, 0, 1, 1);
    const RGBA green = {0, 255, 0, 255};
    ASSERT_EQ(CameraClear(camera, &green, CameraClearImage), camera);
    EXPECT_EQ(WindowPixel(0, 0), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(WindowPixel(639, 479), (Pixel{0, 255, 0, 255}));

    // The colour is cached: the same colour again makes no call (a clear colour set behind
    // the driver's back stays).
    glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(CameraClear(camera, &green, CameraClearImage), camera);
    EXPECT_EQ(WindowPixel(5, 5), (Pixel{255, 255, 0, 255}));
    ASSERT_EQ(CameraEndUpdate(camera), camera);
    CameraSetRaster(camera, window);
    RasterDestroy(sub);
}

TEST_F(GlCameraTest, ADepthClearWorksWithDepthWritesOffAndLeavesThemOff)
{
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    // GL_ALWAYS lets the quad write its depth whatever the buffer holds, and with culling off its
    // winding does not matter.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // With both matrices at identity the vertices are clip coordinates, so z = 0 becomes depth (0
    // + 1) / 2 = 0.5. The pushes keep the camera's matrices for the pops below.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);   // depth 0.5 everywhere
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    EXPECT_NEAR(DepthAt(100, 100), 0.5f, 1e-3);

    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(0)), 1);
    // glClear obeys the depth mask, so the driver has to enable writes for the clear and disable
    // them again afterwards. No colour is needed when only depth is cleared.
    ASSERT_EQ(CameraClear(camera, nullptr, CameraClearZ), camera);
    EXPECT_EQ(DepthAt(100, 100), 1.0f);
    EXPECT_EQ(DepthAt(639, 0), 1.0f);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(1)), 1);

    // A colour clear needs its colour.
    EXPECT_EQ(CameraClear(camera, nullptr, CameraClearImage), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    ASSERT_EQ(CameraEndUpdate(camera), camera);
}

TEST_F(GlCameraTest, FogRunsFromTheFogDistanceToTheFarClipAndIsCached)
{
    ASSERT_NE(CameraSetFarClip(camera, 40.0f), nullptr);
    camera->fogPlane = 12.0f;
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(Floats(GL_FOG_START)[0], 12.0f);
    EXPECT_EQ(Floats(GL_FOG_END)[0], 40.0f);
    EXPECT_EQ(GlCameras.fogStart, 12.0f);
    EXPECT_EQ(GlCameras.fogEnd, 40.0f);
    ASSERT_EQ(CameraEndUpdate(camera), camera);

    // Unchanged distances make no call: values set behind the driver's back stay.
    glFogf(GL_FOG_START, 99.0f);
    glFogf(GL_FOG_END, 98.0f);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(Floats(GL_FOG_START)[0], 99.0f);
    EXPECT_EQ(Floats(GL_FOG_END)[0], 98.0f);
    ASSERT_EQ(CameraEndUpdate(camera), camera);
    camera->fogPlane = 7.0f;
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(Floats(GL_FOG_START)[0], 7.0f);
    // The far clip is still 40, yet GL keeps the planted 98: start and end are cached separately,
    // and only the changed start is sent.
    EXPECT_EQ(Floats(GL_FOG_END)[0], 98.0f);
    ASSERT_EQ(CameraEndUpdate(camera), camera);
}

// A camera texture takes its frame at end-update, upside down in the frame buffer so that its
// row 0 is the top of the picture.
TEST_F(GlCameraTest, ACameraTextureTakesItsFrameAtEndUpdate)
{
    Raster *texture = RasterCreate(64, 32, 0, RasterTypeCameraTexture);
    ASSERT_NE(texture, nullptr);
    // The raster stores its format shifted down by 8 bits; creation named no format, and 8888 was
    // chosen.
    EXPECT_EQ(texture->format, RasterFormat8888 >> 8);
    CameraSetRaster(camera, texture);
    PlaceFrame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    const RGBA red = {255, 0, 0, 255};
    ASSERT_EQ(CameraClear(camera, &red,
                          CameraClearImage | CameraClearZ),
              camera);
    // Green above the camera's axis: the upper half of the picture.
    ASSERT_EQ(GlRenderStateSet(RsCullMode, RenderStateValue(CullNone)), 1);
    glColor3ub(0, 255, 0);
    glBegin(GL_QUADS);
    // The lower edge at y = 0 lies on the camera's axis, so it falls on the picture's middle,
    // between rows 15 and 16.
    glVertex3f(-5, 0, 2);
    glVertex3f(5, 0, 2);
    glVertex3f(5, 5, 2);
    glVertex3f(-5, 5, 2);
    glEnd();
    ASSERT_EQ(CameraEndUpdate(camera), camera);
    EXPECT_EQ(GlCameras.current, nullptr);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "the copy's binding was given back";

    const std::vector<uint8_t> texels = TextureTexels(GlRasterDataOf(texture)->texture, 0);
    ASSERT_EQ(texels.size(), size_t(64 * 32 * 4));
    // Alpha is forced to 255, so only red, green and blue are compared.
    const auto texel = [&](int32_t x, int32_t y) {
        const uint8_t *t = &texels[size_t(y * 64 + x) * 4];
        return Pixel{t[0], t[1], t[2], 255};
    };
    EXPECT_EQ(texel(0, 0), (Pixel{0, 255, 0, 255}));
    // Rows 14 and 17 keep one row away from the green and red boundary, so edge rounding cannot
    // decide the result.
    EXPECT_EQ(texel(63, 14), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(texel(0, 17), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(texel(63, 31), (Pixel{255, 0, 0, 255}));
    CameraSetRaster(camera, window);
    RasterDestroy(texture);
}

TEST_F(GlCameraTest, ACameraWithoutAFrameOrARasterIsRefused)
{
    CameraSetRaster(camera, nullptr);
    EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    const RGBA black = {0, 0, 0, 255};
    EXPECT_EQ(CameraClear(camera, &black, CameraClearImage),
              nullptr);
    CameraSetRaster(camera, window);
    CameraSetFrame(camera, nullptr);
    EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    CameraSetFrame(camera, frame);
    // With raster and frame both back, the update opens normally, so the refused calls left
    // nothing that blocks it.
    EXPECT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(CameraEndUpdate(camera), camera);
}
