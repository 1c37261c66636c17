// The logo at the end of a camera update: its rectangle from the frame buffer's size and the
// view window (skipped for a frame where the rule has no answer), and its quad drawn through
// the 2D immediate mode under the states it needs, the caller's given back; then the
// end-update it stands in for.
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/renderstate.h"
#include "engine/image/raster.h"
#include "engine/plugins/logo_local.h"

// Width over height of the logo on screen when the view window has the frame buffer's aspect
// (the logo then keeps its shape in any window).
constexpr float LogoScreenAspect = 1.590361f;
// The logo takes a tenth of the frame buffer's width, keeps 5 pixels from its edges and, in a
// low frame buffer, 10 pixels of its height free.
constexpr float LogoWidthShare = 0.1f;
constexpr int32_t LogoMargin = 5;
constexpr int32_t LogoHeightKeptFree = 10;

// x truncated towards 0 into *out when it is a number an int32_t holds; else 0.
static int32_t LogoTruncate(double x, int32_t *out)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return 0;   // NaN fails both tests
    }
    *out = int32_t(x);
    return 1;
}

// The logo's rectangle in the camera's frame buffer: a tenth of its width wide, as high as the
// view window's shape makes that, no higher than the frame buffer less 10 pixels, in the
// bottom-left corner. 0, leaving *rect as it was, for a frame buffer or view window the rule
// cannot measure (no width, a view window of no height, a scale that is not a number).
static int32_t LogoPlace(const Raster *frameBuffer, const Vector2 *viewWindow, Rect *rect)
{
    const int32_t width = RasterGetWidth(frameBuffer);
    const int32_t height = RasterGetHeight(frameBuffer);
    const float divisor = float(width) * viewWindow->y * LogoScreenAspect;
    if (width == 0 || viewWindow->y == 0.0f || divisor == 0.0f) {
        return 0;
    }
    const float scale = float(height) * viewWindow->x / divisor;
    if (!std::isfinite(scale)) {
        return 0;
    }
    int32_t logoWidth = 0, logoHeight = 0;
    if (!LogoTruncate(float(width) * LogoWidthShare, &logoWidth)) {
        return 0;
    }
    const float scaledHeight = float(logoWidth) * scale;
    const int32_t fits = LogoTruncate(scaledHeight, &logoHeight);
    if (!fits && !(scaledHeight > 0.0f)) {
        return 0;
    }
    const int32_t highest = height - LogoHeightKeptFree;
    if (!fits || logoHeight > highest) {
        logoHeight = highest;
        if (!LogoTruncate(float(logoHeight) / scale, &logoWidth)) {
            return 0;
        }
    }
    int16_t offsetX = 0, offsetY = 0;
    RasterGetOffset(frameBuffer, &offsetX, &offsetY);
    int32_t x = 0, y = 0;
    if (!LogoTruncate(double(offsetX) + LogoMargin, &x) ||
        !LogoTruncate(double(offsetY) + height - double(logoHeight) - LogoMargin, &y)) {
        return 0;
    }
    *rect = Rect{x, y, logoWidth, logoHeight};
    return 1;
}

// The states the logo is drawn under, in the order they are set; and the order they are saved
// and given back in. The texture goes before its filter, which then applies to the logo alone.
struct LogoStateSetting {
    int32_t state;
    int32_t value;   // for RsTextureRaster: the logo's raster
};

static const LogoStateSetting LogoDrawStates[] = {
    {RsZTest, 0},
    {RsZWrite, 0},
    {RsVertexAlpha, 0},
    {RsSrcBlend, BlendSrcAlpha},
    {RsDestBlend, BlendInvSrcAlpha},
    {RsTextureRaster, 0},
    {RsTextureFilter, TextureFilterLinear},
    {RsCullMode, CullNone},
};

static const int32_t LogoSavedStates[] = {
    RsZTest,     RsZWrite,        RsVertexAlpha,   RsSrcBlend,
    RsDestBlend, RsTextureRaster, RsTextureFilter, RsCullMode,
};
constexpr int32_t LogoSavedCount = int32_t(sizeof(LogoSavedStates) / sizeof(int32_t));

// A state as it was: an integer, or the texture raster; given back only if it could be read.
struct LogoSavedState {
    int32_t read;
    int32_t value;
    Raster *raster;
};

static Im2DVertex LogoVertex(float x, float y, float u, float v, float screenZ, float recipW)
{
    return Im2DVertex{x, y, screenZ, RGBA{255, 255, 255, 255}, {u, v, 0.0f, 1.0f}, recipW};
}

// One triangle fan of the logo's texture over the rectangle, blended by its alpha.
static void LogoDraw(const Camera *camera, Raster *logoRaster, const Rect *rect)
{
    LogoSavedState saved[LogoSavedCount];
    for (int32_t i = 0; i < LogoSavedCount; ++i) {
        const int32_t state = LogoSavedStates[i];
        saved[i] = LogoSavedState{0, 0, nullptr};
        saved[i].read = state == RsTextureRaster ? RenderStateGet(state, &saved[i].raster)
                                                 : RenderStateGet(state, &saved[i].value);
    }
    for (const LogoStateSetting &setting : LogoDrawStates) {
        RenderStateSet(setting.state, setting.state == RsTextureRaster
                                          ? static_cast<void *>(logoRaster)
                                          : RenderStateValue(setting.value));
    }
    const float z = Im2DGetNearScreenZ();
    const float recipW = 1.0f / CameraGetNearClip(camera);
    const float left = float(rect->x);
    const float top = float(rect->y);
    const float right = float(rect->x) + float(rect->width);
    const float bottom = float(rect->y) + float(rect->height);
    Im2DVertex corners[4] = {
        LogoVertex(left, top, 0.0f, 0.0f, z, recipW),
        LogoVertex(left, bottom, 0.0f, 1.0f, z, recipW),
        LogoVertex(right, bottom, 1.0f, 1.0f, z, recipW),
        LogoVertex(right, top, 1.0f, 0.0f, z, recipW),
    };
    Im2DRenderPrimitive(PrimitiveTriFan, corners, 4);
    for (int32_t i = 0; i < LogoSavedCount; ++i) {
        const int32_t state = LogoSavedStates[i];
        if (saved[i].read) {
            RenderStateSet(state, state == RsTextureRaster ? static_cast<void *>(saved[i].raster)
                                                           : RenderStateValue(saved[i].value));
        }
    }
}

Camera *LogoEndUpdate(Camera *camera)
{
    LogoCameraData *data = LogoCameraDataOf(camera);
    LogoGlobals *logo = LogoPlugin.openInstances > 0 ? LogoGlobalsOf() : nullptr;
    const Raster *frameBuffer = CameraGetRaster(camera);
    if (logo && logo->logoRaster && frameBuffer &&
        LogoPlace(frameBuffer, CameraGetViewWindow(camera), &logo->rect)) {
        const Rect &rect = logo->rect;
        // Render states are there only while the camera's update is on.
        if (data->flag && rect.x > 0 && rect.y > 0 && rect.width > 0 && rect.height > 0 &&
            CurrentGlobals->currentCamera == camera) {
            LogoDraw(camera, logo->logoRaster, &rect);
        }
    }
    return data->previousEndUpdate ? data->previousEndUpdate(camera) : nullptr;
}
