// Raster drawing on a real context: sources of each kind put at their place in the window,
// nearest and linear scaling (edges clamped, not bled), blending by layout, the drawing state
// and the drawn texture's own addressing and filter given back, empty rectangles and sources,
// the raster path into rasters the driver holds (clipped, scaled and blended as the window is)
// and between views of the window, and the pairs that are refused.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/renderstate.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_draw_fixture.h"

class GlDrawTest : public GlDrawEngineTest {};

static const Pixel Red = {255, 0, 0, 255}, Green = {0, 255, 0, 255}, Blue = {0, 0, 255, 255},
                   White = {255, 255, 255, 255}, Black = {0, 0, 0, 255};

// Four texels of four colours: the source of the scaling and placing tests.
static const std::vector<Pixel> Quartet = {Red, Green, Blue, White};

// Each kind of source lands at the rectangle's x and y at its own size: a texture, a normal
// raster (whose texture is a power of two larger), a sub-raster of a texture (its part only).
TEST_F(GlDrawTest, SourcesLandAtTheirPlaceAtTheirSize)
{
    std::vector<Pixel> nine;
    for (int32_t i = 0; i < 9; ++i) {
        nine.push_back(Pixel{uint8_t(20 * i), uint8_t(200 - 20 * i), uint8_t(i), 255});
    }
    Raster *texture = Pattern(3, 3, RasterTypeTexture | RasterFormat888, nine);
    Raster *normal = Pattern(3, 3, RasterTypeNormal, nine);
    Raster *part = View(texture, 1, 1, 2, 2);
    const struct {
        const char *name;
        Raster *source;
        int32_t firstTexel;   // the texel at the rectangle's corner
        int32_t size;
    } rows[] = {
        {"texture", texture, 0, 3},
        {"normal raster", normal, 0, 3},
        {"sub-raster", part, 4, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ClearWindow(0, 0, 0);
        ASSERT_EQ(Draw(DrvDrawRaster, row.source, {10, 20, 99, 99}), 1);
        for (int32_t y = 0; y < row.size; ++y) {
            for (int32_t x = 0; x < row.size; ++x) {
                EXPECT_EQ(WindowPixel(10 + x, 20 + y), nine[size_t(row.firstTexel + 3 * y + x)])
                    << x << ", " << y;
            }
        }
        EXPECT_EQ(WindowPixel(9, 20), Black);
        EXPECT_EQ(WindowPixel(10, 19), Black);
        EXPECT_EQ(WindowPixel(10 + row.size, 20), Black);
        EXPECT_EQ(WindowPixel(10, 20 + row.size), Black);
    }
}

// As wide as the source but twice as high: the nearest texel, sharp. Twice in both directions:
// blended between texels, and at the edges the edge texels themselves (no border colour).
TEST_F(GlDrawTest, ScalingTakesTheNearestTexelOrBlendsWithClampedEdges)
{
    Raster *source = Pattern(2, 2, RasterTypeTexture | RasterFormat888, Quartet);
    ASSERT_EQ(Draw(DrvDrawRasterScaled, source, {0, 0, 2, 4}), 1);
    const Pixel column0[4] = {Red, Red, Blue, Blue};
    const Pixel column1[4] = {Green, Green, White, White};
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(WindowPixel(0, y), column0[y]) << y;
        EXPECT_EQ(WindowPixel(1, y), column1[y]) << y;
    }
    ClearWindow(0, 0, 0);
    ASSERT_EQ(Draw(DrvDrawRasterScaled, source, {0, 0, 4, 4}), 1);
    EXPECT_EQ(WindowPixel(0, 0), Red);
    EXPECT_EQ(WindowPixel(3, 0), Green);
    EXPECT_EQ(WindowPixel(0, 3), Blue);
    EXPECT_EQ(WindowPixel(3, 3), White);
    // A quarter of the way from red to green.
    EXPECT_TRUE(PixelNear(WindowPixel(1, 0), Pixel{191, 64, 0, 255}, 2));
    // Three quarters of that and a quarter of the same between blue and white.
    EXPECT_TRUE(PixelNear(WindowPixel(1, 1), Pixel{159, 64, 64, 255}, 3));
}

// 0x0500 blends by its alpha (but drawn fast); 0x0600 is opaque.
TEST_F(GlDrawTest, BlendingFollowsTheSourcesLayout)
{
    Raster *alpha = Solid(2, 2, RasterTypeTexture | RasterFormat8888, {255, 0, 0, 128});
    Raster *opaque = Solid(2, 2, RasterTypeTexture | RasterFormat888, Red);
    const Pixel blended = {128, 0, 127, 255};
    const struct {
        int32_t slot;
        Raster *source;
        Pixel expected;
    } rows[] = {
        {DrvDrawRaster, alpha, blended},     {DrvDrawRasterScaled, alpha, blended},
        {DrvDrawRasterFast, alpha, Red},     {DrvDrawRaster, opaque, Red},
        {DrvDrawRasterScaled, opaque, Red},  {DrvDrawRasterFast, opaque, Red},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        ClearWindow(0, 0, 255);
        ASSERT_EQ(Draw(row.slot, row.source, {5, 5, 2, 2}), 1);
        EXPECT_TRUE(PixelNear(WindowPixel(5, 5), row.expected, 1));
        EXPECT_TRUE(PixelNear(WindowPixel(6, 6), row.expected, 1));
    }
}

// What the quad changes for itself is given back: the drawing state and matrices, the
// binding, and the drawn texture's addressing and filter as its GlRasterData records them.
TEST_F(GlDrawTest, TheDrawingStateAndTheTexturesOwnParametersAreGivenBack)
{
    Raster *bound = Pattern(2, 2, RasterTypeTexture | RasterFormat8888, Quartet);
    Raster *drawn = Pattern(2, 2, RasterTypeTexture | RasterFormat888, Quartet);
    Raster *fresh = Pattern(2, 2, RasterTypeTexture | RasterFormat888, Quartet);
    ASSERT_EQ(GlRenderStateSet(RsTextureAddress, RenderStateValue(TextureAddressClamp)), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureFilter, RenderStateValue(TextureFilterLinear)), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, drawn), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureAddress, RenderStateValue(TextureAddressWrap)), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, bound), 1);
    ASSERT_EQ(GlRenderStateSet(RsTextureFilter, RenderStateValue(TextureFilterNearest)), 1);
    const GLuint boundTexture = GlRasterDataOf(bound)->texture;
    const auto projection = Floats(GL_PROJECTION_MATRIX);
    const auto modelView = Floats(GL_MODELVIEW_MATRIX);
    std::array<GLint, 4> viewport = {};
    glGetIntegerv(GL_VIEWPORT, viewport.data());

    const struct {
        Raster *source;
        GLint wrap, minification, magnification;   // afterwards
    } rows[] = {
        {drawn, GLint(GlClampToEdge), GL_LINEAR, GL_LINEAR},
        {bound, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {fresh, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},   // a new texture's own
    };
    for (const auto &row : rows) {
        for (int32_t slot : {DrvDrawRaster, DrvDrawRasterScaled, DrvDrawRasterFast}) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            ASSERT_EQ(Draw(slot, row.source, {0, 0, 2, 8}), 1);
            const GLuint texture = GlRasterDataOf(row.source)->texture;
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S), row.wrap);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T), row.wrap);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER), row.minification);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), row.magnification);
            EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(boundTexture));
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
            EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE) << "the bound texture has alpha";
            EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
            EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
            EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
            EXPECT_EQ(Floats(GL_PROJECTION_MATRIX), projection);
            EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX), modelView);
            std::array<GLint, 4> after = {};
            glGetIntegerv(GL_VIEWPORT, after.data());
            EXPECT_EQ(after, viewport);
        }
    }
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
}

// A rectangle without area, or a source without pixels, draws nothing and is no failure.
TEST_F(GlDrawTest, NothingIsDrawnForAnEmptyRectangleOrSource)
{
    Raster *source = Solid(2, 2, RasterTypeTexture | RasterFormat888, White);
    Raster *empty = RasterCreate(0, 0, 0, RasterTypeTexture);
    ASSERT_NE(empty, nullptr);
    rasters.push_back(empty);
    Raster *target = Solid(8, 8, RasterTypeTexture | RasterFormat888, Black);
    for (Raster *drawingRaster : {window, target}) {
        SCOPED_TRACE(drawingRaster == window ? "window" : "texture");
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, drawingRaster, 0), 1);
        const struct {
            Raster *source;
            Rect rect;
        } rows[] = {
            {source, {6, 0, 0, 4}},  {source, {6, 0, 4, 0}}, {source, {6, 0, -4, 4}},
            {empty, {0, 0, 8, 8}},
        };
        for (const auto &row : rows) {
            EXPECT_EQ(Draw(DrvDrawRasterScaled, row.source, row.rect), 1);
        }
        EXPECT_EQ(Draw(DrvDrawRaster, empty, {0, 0, 8, 8}), 1);
        EXPECT_EQ(Draw(DrvDrawRasterFast, empty, {0, 0, 8, 8}), 1);
    }
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(WindowPixel(x, y), Black) << x << ", " << y;
            EXPECT_EQ(Texel(target, x, y), Black) << x << ", " << y;
        }
    }
    // A negative width is no mirror image either.
    EXPECT_EQ(WindowPixel(3, 2), Black);
}

// Into a raster whose pixels the driver holds, the source is copied: clipped to the target,
// blended by its alpha, and scaled as in the window.
TEST_F(GlDrawTest, TheRasterPathCopiesClipsAndBlends)
{
    const Pixel grey = {100, 100, 100, 255};
    Raster *target = Solid(8, 8, RasterTypeTexture | RasterFormat8888, grey);
    Raster *source = Pattern(2, 2, RasterTypeTexture | RasterFormat8888,
                             {Red, {0, 255, 0, 0}, {0, 0, 255, 128}, White});
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, target, 0), 1);
    ASSERT_EQ(Draw(DrvDrawRaster, source, {3, 3, 0, 0}), 1);
    EXPECT_EQ(Texel(target, 3, 3), Red);
    EXPECT_EQ(Texel(target, 4, 3), grey) << "alpha 0 leaves the target";
    EXPECT_TRUE(PixelNear(Texel(target, 3, 4), Pixel{50, 50, 177, 191}, 1));
    EXPECT_EQ(Texel(target, 4, 4), White);
    EXPECT_EQ(Texel(target, 2, 3), grey);
    EXPECT_EQ(Texel(target, 5, 5), grey);
    // Hanging over the edges: only what lies on the target.
    ASSERT_EQ(Draw(DrvDrawRasterFast, source, {7, 7, 0, 0}), 1);
    ASSERT_EQ(Draw(DrvDrawRasterFast, source, {-1, -1, 0, 0}), 1);
    EXPECT_EQ(Texel(target, 7, 7), Red);
    EXPECT_EQ(Texel(target, 0, 0), White);
    EXPECT_EQ(Texel(target, 1, 0), grey);
    EXPECT_EQ(Texel(target, 0, 1), grey);
    ASSERT_EQ(Draw(DrvDrawRasterScaled, source, {-100, 50, 400, 400}), 1);
    ASSERT_EQ(Draw(DrvDrawRasterScaled, source, {8, 0, 4, 4}), 1);
    EXPECT_EQ(Texel(target, 7, 6), grey);

    // Scaled as the window is: nearest in one direction, blended in both.
    Raster *opaque = Pattern(2, 2, RasterTypeTexture | RasterFormat888, Quartet);
    Raster *copy = Solid(4, 4, RasterTypeTexture | RasterFormat888, Black);
    for (const Rect rect : {Rect{0, 0, 2, 4}, Rect{0, 0, 4, 4}, Rect{0, 0, 4, 3}}) {
        SCOPED_TRACE(std::to_string(rect.width) + " x " + std::to_string(rect.height));
        ClearWindow(0, 0, 0);
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, window, 0), 1);
        ASSERT_EQ(Draw(DrvDrawRasterScaled, opaque, rect), 1);
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, copy, 0), 1);
        ASSERT_EQ(Slot(DrvClearRaster)(nullptr, nullptr, 0x000000FF), 1);
        ASSERT_EQ(Draw(DrvDrawRasterScaled, opaque, rect), 1);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                EXPECT_TRUE(PixelNear(Texel(copy, x, y), WindowPixel(x, y), 2))
                    << x << ", " << y;
            }
        }
    }
}

// Between two views of the window the pixels go through the frame buffer's copy.
TEST_F(GlDrawTest, TheRasterPathCopiesBetweenViewsOfTheWindow)
{
    ClearWindow(0, 0, 255);
    Raster *source = Pattern(2, 2, RasterTypeTexture | RasterFormat888, Quartet);
    ASSERT_EQ(Draw(DrvDrawRaster, source, {100, 100, 0, 0}), 1);
    Raster *from = View(window, 100, 100, 2, 2);
    Raster *into = View(window, 300, 50, 20, 20);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, into, 0), 1);
    ASSERT_EQ(Draw(DrvDrawRaster, from, {1, 2, 0, 0}), 1);
    EXPECT_EQ(WindowPixel(301, 52), Red);
    EXPECT_EQ(WindowPixel(302, 52), Green);
    EXPECT_EQ(WindowPixel(301, 53), Blue);
    EXPECT_EQ(WindowPixel(302, 53), White);
    EXPECT_EQ(WindowPixel(300, 52), Blue);
    EXPECT_EQ(WindowPixel(101, 101), White) << "the source stays";
    EXPECT_EQ(into->pixels, nullptr);
    EXPECT_EQ(from->pixels, nullptr);
    EXPECT_EQ(GlRasterDataOf(window)->readBack, nullptr) << "the copy is gone";
}

// Pairs the driver cannot draw are refused, as are draws without a drawing raster.
TEST_F(GlDrawTest, PairsThatCannotBeDrawnAreRefused)
{
    Raster *texture = Solid(2, 2, RasterTypeTexture | RasterFormat888, White);
    Raster *palette = RasterCreate(2, 2, 0, RasterTypeTexture | RasterFormatPalette8);
    Raster *zBuffer = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeZBuffer);
    Raster *target = Solid(4, 4, RasterTypeTexture | RasterFormat888, Black);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(zBuffer, nullptr);
    rasters.push_back(palette);
    rasters.push_back(zBuffer);
    const struct {
        const char *name;
        Raster *target;
        Raster *source;
    } rows[] = {
        {"into a z buffer", zBuffer, texture},
        {"a z buffer into the window", window, zBuffer},
        {"the window into a z buffer", zBuffer, window},
        {"a palette into a texture", target, palette},
        {"a texture into a palette", palette, texture},
        {"a texture into itself", texture, texture},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, row.target, 0), 1);
        for (int32_t slot : {DrvDrawRaster, DrvDrawRasterScaled, DrvDrawRasterFast}) {
            EXPECT_EQ(Draw(slot, row.source, {0, 0, 2, 2}), 0) << slot;
        }
        EXPECT_EQ(row.target->pixels, nullptr);
        EXPECT_EQ(row.source->pixels, nullptr);
    }
    // A locked source shows a level's size, not its texture's.
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, window, 0), 1);
    ASSERT_NE(RasterLock(texture, 0, RasterLockRead), nullptr);
    EXPECT_EQ(Draw(DrvDrawRaster, texture, {0, 0, 2, 2}), 0);
    RasterUnlock(texture);

    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, nullptr, 0), 1);
    ErrorTake();
    EXPECT_EQ(Draw(DrvDrawRaster, texture, {0, 0, 2, 2}), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, window, 0), 1);
    EXPECT_EQ(Slot(DrvDrawRaster)(texture, nullptr, 0), 0);
    EXPECT_EQ(Slot(DrvDrawRaster)(nullptr, &texture, 0), 0);
}
