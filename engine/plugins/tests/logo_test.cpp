// The logo plugin on the real driver: the picture as its texture, the rectangle for frame
// buffers of several sizes and places (computed with the flag off too, kept as it was where the
// rule has no answer), the one fan drawn only inside it with the caller's states given back,
// the end-update handed on, the flag, copying refused, and a start without its texture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/renderstate.h"
#include "engine/image/image.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/plugins/logo.h"
#include "engine/plugins/logo_local.h"
#include "engine/toolkits/tests/charset_test.h"

static const Pixel Grey = {64, 64, 64, 255};

class LogoTest : public CharsetEngineTest {
protected:
    void AttachPlugins() override { ASSERT_EQ(LogoPluginAttach(), 1); }

    void SetUp() override
    {
        CharsetEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CameraEndUpdate(camera), camera);   // the fixture's update, flag off
        DrawCalls.clear();
    }

    // One update of the camera into `frameBuffer` with view window (vx, vy) and the window
    // cleared to grey; the view window is written straight into the camera after the update
    // began, so that values the setter refuses reach the logo too. The end-update's result.
    Camera *Update(Raster *frameBuffer, float vx, float vy)
    {
        CameraSetRaster(camera, frameBuffer);
        if (!CameraBeginUpdate(camera)) {
            ADD_FAILURE() << "the update did not begin";
            return nullptr;
        }
        ClearWindow(64, 64, 64);
        const Vector2 kept = camera->viewWindow;
        camera->viewWindow = Vector2{vx, vy};
        DrawCalls.clear();
        Camera *ended = CameraEndUpdate(camera);
        camera->viewWindow = kept;
        CameraSetRaster(camera, window);
        return ended;
    }

    static Rect RectNow()
    {
        const Rect *rect = LogoGetRect();
        return rect ? *rect : Rect{-1, -1, -1, -1};
    }
};

static void ExpectRect(const Rect &got, const Rect &want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

// The built-in picture reaches the GL as it is, through the device's gamma.
TEST_F(LogoTest, TheTextureHoldsThePicture)
{
    const LogoGlobals *logo = LogoGlobalsOf();
    ASSERT_NE(logo->logoRaster, nullptr);
    EXPECT_EQ(logo->position, LogoPositionBottomLeft);
    EXPECT_EQ(RasterGetWidth(logo->logoRaster), 128);
    EXPECT_EQ(RasterGetHeight(logo->logoRaster), 64);
    EXPECT_EQ(RasterGetFormat(logo->logoRaster) & RasterFormatLayoutMask, RasterFormat8888);
    const std::vector<uint8_t> texels =
        TextureTexels(GlRasterDataOf(logo->logoRaster)->texture, 0);
    ASSERT_EQ(texels.size(), sizeof(LogoImagePixels));
    const uint8_t *gamma = ImageGetGammaTable();
    ASSERT_NE(gamma, nullptr);
    int32_t differ = 0;
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint8_t want = i % 4 == 3 ? LogoImagePixels[i] : gamma[LogoImagePixels[i]];
        differ += texels[i] != want;
    }
    EXPECT_EQ(differ, 0);
    // Its surroundings are transparent, its shape is not.
    EXPECT_EQ(LogoImagePixels[3], 0);
    EXPECT_EQ(LogoImagePixels[sizeof(LogoImagePixels) - 1], 0);
}

// The rectangle follows the frame buffer: 64 x 40 at (5, 435) in 640 x 480 with the raster's
// aspect in the view window; 47 x 30 in a 640 x 40 one (its height kept 10 below the frame
// buffer's); a view of the window adds its offset; a frame buffer too low leaves no room.
TEST_F(LogoTest, TheRectangleFollowsTheFrameBuffer)
{
    Raster *strip = RasterCreate(640, 40, 0, RasterTypeCamera);
    Raster *view = SubRaster(100, 50, 320, 240);
    Raster *tiny = RasterCreate(8, 8, 0, RasterTypeCamera);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(tiny, nullptr);
    const struct {
        const char *name;
        Raster *frameBuffer;
        float vx, vy;
        Rect want;
        bool drawn;
    } cases[] = {
        {"the window", window, 0.5f, 0.375f, {5, 435, 64, 40}, true},
        {"a 640 x 40 strip", strip, 0.5f, 0.5f / 16.0f, {5, 5, 47, 30}, true},
        {"a view at (100, 50)", view, 0.5f, 0.375f, {105, 265, 32, 20}, true},
        {"the window with a square view window", window, 0.5f, 0.5f, {5, 445, 64, 30}, true},
        {"an 8 x 8 frame buffer", tiny, 0.5f, 0.5f, {5, 5, -3, -2}, false},
    };
    for (const auto &c : cases) {
        for (int32_t flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(std::string(c.name) + (flag ? ", flag on" : ", flag off"));
            LogoSetCameraFlag(camera, flag);
            EXPECT_EQ(Update(c.frameBuffer, c.vx, c.vy), camera);
            ExpectRect(RectNow(), c.want);
            const bool drawn = flag && c.drawn;
            ASSERT_EQ(DrawCalls.size(), drawn ? 1u : 0u);
            if (drawn) {
                EXPECT_EQ(DrawCalls[0].type, PrimitiveTriFan);
                EXPECT_EQ(DrawCalls[0].vertexCount, 4);
                EXPECT_EQ(DrawCalls[0].indexCount, -1);
            }
        }
    }
    EXPECT_EQ(RasterDestroy(tiny), 1);
    EXPECT_EQ(RasterDestroy(view), 1);
    EXPECT_EQ(RasterDestroy(strip), 1);
}

// Drawn, the logo covers its rectangle and nothing else; with the flag off the window stays
// as it was cleared.
TEST_F(LogoTest, TheLogoIsDrawnInsideItsRectangleOnly)
{
    for (int32_t flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag ? "flag on" : "flag off");
        LogoSetCameraFlag(camera, flag);
        ASSERT_EQ(Update(window, 0.5f, 0.375f), camera);
        const Rect rect = RectNow();
        ExpectRect(rect, Rect{5, 435, 64, 40});
        const WindowPicture picture = ReadWindow(WindowWidth, WindowHeight);
        int32_t outside = 0, inside = 0;
        for (int32_t y = 0; y < WindowHeight; ++y) {
            for (int32_t x = 0; x < WindowWidth; ++x) {
                const bool in = x >= rect.x && x < rect.x + rect.width && y >= rect.y &&
                                y < rect.y + rect.height;
                const bool changed = picture.At(x, y) != Grey;
                outside += !in && changed;
                inside += in && changed;
            }
        }
        EXPECT_EQ(outside, 0);
        if (flag) {
            // The curve and the name take about a third of the picture.
            EXPECT_GT(inside, rect.width * rect.height / 5);
            EXPECT_LT(inside, rect.width * rect.height);
        } else {
            EXPECT_EQ(inside, 0);
        }
    }
}

// Where the scale divides by nothing, or comes out as no number, the frame has no logo: the
// rectangle stays as the last frame left it and nothing is drawn, and the update still ends.
TEST_F(LogoTest, AFrameWhoseScaleIsNoNumberKeepsTheRectangle)
{
    Raster *empty = RasterCreate(0, 0, 0, RasterTypeCamera);
    Raster *narrow = RasterCreate(0, 480, 0, RasterTypeCamera);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(narrow, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    const struct {
        const char *name;
        Raster *frameBuffer;
        float vx, vy;
    } cases[] = {
        {"a 0 x 0 frame buffer", empty, 0.5f, 0.375f},
        {"a 0 x 480 frame buffer", narrow, 0.5f, 0.375f},
        {"a view window of no height", window, 0.5f, 0.0f},
        {"a view window of no number", window, nan, 0.375f},
        {"a scale beyond every float", window, huge, 1e-30f},
    };
    LogoSetCameraFlag(camera, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Update(window, 0.5f, 0.375f), camera);
        ExpectRect(RectNow(), Rect{5, 435, 64, 40});
        EXPECT_EQ(Update(c.frameBuffer, c.vx, c.vy), camera);
        ExpectRect(RectNow(), Rect{5, 435, 64, 40});
        EXPECT_TRUE(DrawCalls.empty());
        EXPECT_EQ(CurrentGlobals->currentCamera, nullptr);
    }
    EXPECT_EQ(RasterDestroy(narrow), 1);
    EXPECT_EQ(RasterDestroy(empty), 1);
}

// A view window far higher than the frame buffer's shape meets the height limit: the logo is
// as high as the limit lets it be and as wide as its shape then allows, which may be nothing.
TEST_F(LogoTest, AHighLogoMeetsTheHeightLimit)
{
    LogoSetCameraFlag(camera, 1);
    EXPECT_EQ(Update(window, 0.5f, 0.01f), camera);
    ExpectRect(RectNow(), Rect{5, 5, 19, 470});
    EXPECT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(Update(window, 5.0f, 0.005f), camera);
    ExpectRect(RectNow(), Rect{5, 5, 0, 470});
    EXPECT_TRUE(DrawCalls.empty());   // no width
}

// The logo is drawn under its own states; the caller's come back before the update ends.
TEST_F(LogoTest, TheCallersRenderStatesAreGivenBack)
{
    Raster *other = SolidTexture(4, 4, RasterFormat888, {1, 2, 3, 255});
    ASSERT_NE(other, nullptr);
    const struct {
        int32_t state;
        int32_t value;
    } callers[] = {
        {RsZTest, 1},
        {RsZWrite, 1},
        {RsVertexAlpha, 1},
        {RsSrcBlend, BlendOne},
        {RsDestBlend, BlendZero},
        {RsTextureFilter, TextureFilterNearest},
        {RsCullMode, CullFront},
    };
    LogoSetCameraFlag(camera, 1);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    ASSERT_EQ(RenderStateSet(RsTextureRaster, other), 1);
    for (const auto &c : callers) {
        ASSERT_EQ(RenderStateSet(c.state, RenderStateValue(c.value)), 1) << c.state;
    }
    DrawCalls.clear();
    EXPECT_EQ(CameraEndUpdate(camera), camera);
    EXPECT_EQ(DrawCalls.size(), 1u);
    Raster *bound = nullptr;
    EXPECT_EQ(RenderStateGet(RsTextureRaster, &bound), 1);
    EXPECT_EQ(bound, other);
    for (const auto &c : callers) {
        int32_t value = -1;
        EXPECT_EQ(RenderStateGet(c.state, &value), 1);
        EXPECT_EQ(value, c.value) << c.state;
    }
    EXPECT_EQ(GlRasterDataOf(other)->filter, TextureFilterNearest);
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(RenderStateSet(RsTextureRaster, nullptr), 1);
    LogoSetCameraFlag(camera, 0);
    EXPECT_EQ(CameraEndUpdate(camera), camera);
    EXPECT_EQ(RasterDestroy(other), 1);
}

// The flag is per camera and starts off; a new camera ends its updates through the logo too,
// and the end-update it replaced still runs; copying a camera's part is refused.
TEST_F(LogoTest, TheFlagAndTheCameraExtension)
{
    EXPECT_EQ(LogoSetCameraFlag(camera, 1), 0);
    EXPECT_EQ(LogoSetCameraFlag(camera, 7), 1);
    EXPECT_EQ(LogoSetCameraFlag(camera, 0), 7);
    ErrorTake();
    EXPECT_EQ(LogoSetCameraFlag(nullptr, 1), 0);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));

    Camera *second = CameraCreate();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->endUpdate, &LogoEndUpdate);
    EXPECT_NE(LogoCameraDataOf(second)->previousEndUpdate, nullptr);
    EXPECT_EQ(LogoSetCameraFlag(second, 1), 0);
    EXPECT_EQ(LogoCameraDataOf(camera)->flag, 0);
    EXPECT_EQ(CameraDestroy(second), 1);

    const ExtensionEntry *entry = FindExtension(&CameraRegistry, LogoPluginId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->copy(camera, camera, entry->offset, entry->size), nullptr);
    EXPECT_NE(FindExtension(&GlobalsRegistry, LogoPluginId), nullptr);
}

// Without a texture for the picture the plugin's open fails and so does the start; the next
// start makes it.
static int32_t RefuseFormat(void *, void *, int32_t)
{
    return 0;
}

TEST_F(LogoTest, AStartWithoutTheLogosTextureFails)
{
    // The fixture's objects do not outlive the engine's stop.
    DrawCountStop();
    CameraSetFrame(camera, nullptr);
    EXPECT_EQ(CameraDestroy(camera), 1);
    camera = nullptr;
    EXPECT_EQ(FrameDestroy(frame), 1);
    frame = nullptr;
    EXPECT_EQ(RasterDestroy(window), 1);
    window = nullptr;
    ASSERT_EQ(EngineStop(), 1);
    EXPECT_EQ(LogoGetRect(), nullptr);

    DriverFunction &choose = CurrentGlobals->driverFunctions.slots[DrvChooseRasterFormat];
    const DriverFunction kept = choose;
    choose = RefuseFormat;
    EXPECT_EQ(EngineStart(), 0);
    choose = kept;
    EXPECT_EQ(LogoGetRect(), nullptr);
    ErrorTake();
    ASSERT_EQ(EngineStart(), 1);
    ASSERT_NE(LogoGetRect(), nullptr);
    ExpectRect(*LogoGetRect(), Rect{0, 0, 0, 0});
}
