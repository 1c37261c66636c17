// Raster clears on a real context: a rectangle of a view of the window cleared at the view's
// place and only within it, the camera clear's colour left as it was, depth rectangles of a z
// buffer, a texture's bytes and their upload, rectangles hanging over a raster's edges, the
// rasters that cannot be cleared, and a destroyed drawing raster forgotten.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/renderstate.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_draw_fixture.h"

class GlClearTest : public GlDrawEngineTest {
protected:
    static int32_t ClearRect(Rect rect, uint32_t colour)
    {
        return Slot(DrvClearRasterRect)(nullptr, &rect, int32_t(colour));
    }
};

static const Pixel Blue = {0, 0, 255, 255}, Red = {255, 0, 0, 255};

// The rectangle is the view's: at the view's offset in the window, and cut at the view's edges
// so that the window beside the view keeps its pixels.
TEST_F(GlClearTest, AViewOfTheWindowIsClearedAtItsPlaceAndOnlyWithinIt)
{
    Raster *view = View(window, 10, 20, 320, 240);
    ClearWindow(0, 0, 255);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, view, 0), 1);
    std::array<GLfloat, 16> clearColour = Floats(GL_COLOR_CLEAR_VALUE);
    glScissor(1, 2, 3, 4);
    ASSERT_EQ(ClearRect({5, 5, 10, 10}, 0xFF0000FFu), 1);
    ASSERT_EQ(ClearRect({300, 200, 100, 100}, 0xFF0000FFu), 1);
    ASSERT_EQ(ClearRect({-5, -5, 7, 7}, 0xFF0000FFu), 1);
    const struct {
        int32_t x, y;
        Pixel expected;
    } probes[] = {
        {15, 25, Red},   {24, 34, Red},    {14, 25, Blue},  {25, 25, Blue},  {15, 35, Blue},
        {5, 5, Blue},    {310, 220, Red},  {329, 259, Red}, {330, 259, Blue}, {329, 260, Blue},
        {10, 20, Red},   {11, 21, Red},    {12, 22, Blue},  {9, 20, Blue},   {10, 19, Blue},
    };
    for (const auto &probe : probes) {
        EXPECT_EQ(WindowPixel(probe.x, probe.y), probe.expected) << probe.x << ", " << probe.y;
    }
    // The camera clear's colour and the scissor state are as they were.
    EXPECT_EQ(Floats(GL_COLOR_CLEAR_VALUE), clearColour);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    std::array<GLint, 4> box = {};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    EXPECT_EQ(box, (std::array<GLint, 4>{1, 2, 3, 4}));
    const RGBA green = {0, 255, 0, 255};
    ASSERT_EQ(CameraClear(camera, &green, CameraClearImage), camera);
    EXPECT_EQ(WindowPixel(15, 25), (Pixel{0, 255, 0, 255}));

    // The whole view, and nothing beside it.
    ASSERT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, int32_t(0x0000FFFFu)), 1);
    EXPECT_EQ(WindowPixel(10, 20), Blue);
    EXPECT_EQ(WindowPixel(329, 259), Blue);
    EXPECT_EQ(WindowPixel(330, 259), (Pixel{0, 255, 0, 255}));
    // A rectangle beside the view clears nothing.
    ASSERT_EQ(ClearRect({320, 0, 10, 10}, 0xFF0000FFu), 1);
    ASSERT_EQ(ClearRect({0, 0, 0, 10}, 0xFF0000FFu), 1);
    EXPECT_EQ(WindowPixel(330, 20), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(WindowPixel(10, 20), Blue);
}

// A z buffer's rectangle gets the far depth whatever the depth mask, which stays as it was.
TEST_F(GlClearTest, AZBufferRectangleIsClearedWithDepthWritesOff)
{
    Raster *zBuffer = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeZBuffer);
    ASSERT_NE(zBuffer, nullptr);
    rasters.push_back(zBuffer);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(0)), 1);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, zBuffer, 0), 1);
    ASSERT_EQ(ClearRect({100, 50, 20, 10}, 0), 1);
    EXPECT_EQ(DepthAt(100, 50), 1.0f);
    EXPECT_EQ(DepthAt(119, 59), 1.0f);
    EXPECT_NEAR(DepthAt(120, 59), 0.25f, 1e-6);
    EXPECT_NEAR(DepthAt(100, 60), 0.25f, 1e-6);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    ASSERT_EQ(GlRenderStateSet(RsZWrite, RenderStateValue(1)), 1);
}

// Rasters the driver holds get the colour's bytes - red, green, blue and, with alpha, alpha -
// in the rectangle's part that lies on them, and upload them.
TEST_F(GlClearTest, ATexturesPixelsTakeTheColoursBytes)
{
    Raster *opaque = Solid(4, 2, RasterTypeTexture | RasterFormat888, {9, 9, 9, 255});
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, opaque, 0), 1);
    ASSERT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, 0x11223344), 1);
    EXPECT_EQ(opaque->pixels, nullptr);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Texel(opaque, x, y), (Pixel{0x11, 0x22, 0x33, 0xFF})) << x << ", " << y;
        }
    }
    // Through a lock the bytes themselves.
    const uint8_t *pixels = RasterLock(opaque, 0, RasterLockRead);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x11, 0x22, 0x33}));
    RasterUnlock(opaque);

    const Pixel grey = {9, 9, 9, 9};
    Raster *alpha = Solid(4, 4, RasterTypeTexture | RasterFormat8888, grey);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, alpha, 0), 1);
    ASSERT_EQ(ClearRect({-2, -2, 3, 3}, 0x11223344u), 1);
    ASSERT_EQ(ClearRect({3, 3, 100, 100}, 0x55667788u), 1);
    ASSERT_EQ(ClearRect({1, 2, 2, 1}, 0xAABBCCDDu), 1);
    const Pixel first = {0x11, 0x22, 0x33, 0x44}, last = {0x55, 0x66, 0x77, 0x88},
                middle = {0xAA, 0xBB, 0xCC, 0xDD};
    const Pixel expected[4][4] = {
        {first, grey, grey, grey},
        {grey, grey, grey, grey},
        {grey, middle, middle, grey},
        {grey, grey, grey, last},
    };
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Texel(alpha, x, y), expected[y][x]) << x << ", " << y;
        }
    }
    // A view of a texture is cleared in its parent, at its place.
    Raster *view = View(alpha, 2, 0, 2, 2);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, view, 0), 1);
    ASSERT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, 0x010203FF), 1);
    EXPECT_EQ(Texel(alpha, 2, 0), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(Texel(alpha, 3, 1), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(Texel(alpha, 1, 0), grey);
    EXPECT_EQ(Texel(alpha, 2, 2), middle);
}

// Palette rasters, locked views of the window and rasters of no kind the driver clears are
// refused; so is a clear without a drawing raster or rectangle.
TEST_F(GlClearTest, RastersThatCannotBeClearedAreRefused)
{
    Raster *palette = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormatPalette8);
    Raster *other = RasterCreate(4, 4, 0, 3);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(other, nullptr);
    rasters.push_back(palette);
    rasters.push_back(other);
    for (Raster *raster : {palette, other}) {
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, raster, 0), 1);
        EXPECT_EQ(ClearRect({0, 0, 2, 2}, 0xFFFFFFFFu), 0);
        EXPECT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, -1), 0);
        EXPECT_EQ(raster->pixels, nullptr);
    }
    ClearWindow(0, 0, 255);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, window, 0), 1);
    ASSERT_NE(RasterLock(window, 0, RasterLockRead), nullptr);
    EXPECT_EQ(ClearRect({0, 0, 2, 2}, 0xFF0000FFu), 0);
    RasterUnlock(window);
    EXPECT_EQ(WindowPixel(0, 0), Blue);

    EXPECT_EQ(Slot(DrvClearRasterRect)(nullptr, nullptr, 0), 0);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, nullptr, 0), 1);
    ErrorTake();
    EXPECT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

// A destroyed drawing raster is forgotten: the next Raster at its address is not cleared or
// drawn into in its place.
TEST_F(GlClearTest, ADestroyedDrawingRasterIsForgotten)
{
    Raster *first = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormat888);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, first, 0), 1);
    ASSERT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, int32_t(0xFF0000FFu)), 1);
    RasterDestroy(first);
    EXPECT_EQ(GlDrawing.target, nullptr);

    Raster *second = Solid(4, 4, RasterTypeTexture | RasterFormat888, Blue);
    EXPECT_EQ(second, first) << "the pool hands the same record out again";
    EXPECT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, int32_t(0xFF0000FFu)), 0);
    Raster *source = Solid(2, 2, RasterTypeTexture | RasterFormat888, Red);
    Rect rect = {0, 0, 2, 2};
    EXPECT_EQ(Slot(DrvDrawRaster)(source, &rect, 0), 0);
    EXPECT_EQ(Texel(second, 0, 0), Blue);
}
