// Camera utilities shared by the applications of the engine: a camera with its frame and
// rasters, its release, and resizing it to the window (or to a full-screen mode).
#include "App/skel/skeleton.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/image/raster.h"

// The frame-buffer size of the first camera resized, used again when rasters of a new size
// cannot be made.
static int32_t InitialWidth;
static int32_t InitialHeight;

// Destroys the camera's frame-buffer and z-buffer rasters and detaches them.
static void CameraReleaseRasters(Camera *camera)
{
    if (Raster *raster = CameraGetRaster(camera)) {
        RasterDestroy(raster);
        CameraSetRaster(camera, nullptr);
    }
    if (Raster *zRaster = CameraGetZRaster(camera)) {
        RasterDestroy(zRaster);
        CameraSetZRaster(camera, nullptr);
    }
}

Camera *CreateCameraWithRasters(int32_t width, int32_t height, int32_t withZBuffer)
{
    Camera *camera = CameraCreate();
    if (!camera) {
        return nullptr;
    }
    Frame *frame = FrameCreate();
    if (frame) {
        CameraSetFrame(camera, frame);
    }
    Raster *raster = RasterCreate(width, height, 0, RasterTypeCamera);
    if (raster) {
        CameraSetRaster(camera, raster);
    }
    if (withZBuffer) {
        Raster *zRaster = RasterCreate(width, height, 0, RasterTypeZBuffer);
        if (zRaster) {
            CameraSetZRaster(camera, zRaster);
        }
    }
    if (CameraGetFrame(camera) && CameraGetRaster(camera) &&
        (!withZBuffer || CameraGetZRaster(camera))) {
        return camera;
    }
    DestroyCameraWithRasters(camera);
    return nullptr;
}

void DestroyCameraWithRasters(Camera *camera)
{
    if (!camera) {
        return;
    }
    if (Frame *frame = CameraGetFrame(camera)) {
        CameraSetFrame(camera, nullptr);
        FrameDestroy(frame);
    }
    CameraReleaseRasters(camera);
    CameraDestroy(camera);
}

// Replaces both rasters of the camera by new ones of width x height. The new ones are made
// first, so that when either cannot be made the camera keeps the rasters it had (false).
static bool CameraReplaceRasters(Camera *camera, int32_t width, int32_t height)
{
    Raster *raster = RasterCreate(width, height, 0, RasterTypeCamera);
    Raster *zRaster = RasterCreate(width, height, 0, RasterTypeZBuffer);
    if (!raster || !zRaster) {
        if (raster) {
            RasterDestroy(raster);
        }
        if (zRaster) {
            RasterDestroy(zRaster);
        }
        return false;
    }
    CameraReleaseRasters(camera);
    CameraSetRaster(camera, raster);
    CameraSetZRaster(camera, zRaster);
    return true;
}

void ResizeCamera(Camera *camera, CameraSizeRect *rect, float viewWindow, float aspectRatio)
{
    if (!camera) {
        return;
    }
    Raster *frameBuffer = CameraGetRaster(camera);
    if ((InitialWidth == 0 || InitialHeight == 0) && frameBuffer) {
        InitialWidth = RasterGetWidth(frameBuffer);
        InitialHeight = RasterGetHeight(frameBuffer);
    }

    DisplayMode mode = {};
    const bool fullScreen = EngineGetModeInfo(&mode, EngineGetCurrentMode()) &&
                            (mode.flags & DisplayModeFullScreen);

    static CameraSizeRect defaultRect;
    if (!rect) {
        defaultRect = CameraSizeRect{0, 0, 0, 0};
        if (frameBuffer) {
            defaultRect.width = RasterGetWidth(frameBuffer);
            defaultRect.height = RasterGetHeight(frameBuffer);
        }
        rect = &defaultRect;
    }
    if (fullScreen) {
        *rect = CameraSizeRect{0, 0, mode.width, mode.height};
    }
    if (rect->width <= 0 || rect->height <= 0) {
        return;
    }

    if (!CameraReplaceRasters(camera, rect->width, rect->height)) {
        // Back to the first size if that can be made (else the rasters stay as they were); the
        // view window stays as it was, and the rectangle reports the size the camera has.
        CameraReplaceRasters(camera, InitialWidth, InitialHeight);
        if (Raster *kept = CameraGetRaster(camera)) {
            rect->width = RasterGetWidth(kept);
            rect->height = RasterGetHeight(kept);
        }
        return;
    }

    if (fullScreen) {
        CameraSetViewWindow(camera, viewWindow, viewWindow / aspectRatio);
        return;
    }
    const int32_t w = RasterGetWidth(CameraGetRaster(camera));
    const int32_t h = RasterGetHeight(CameraGetRaster(camera));
    rect->width = w;
    rect->height = h;
    if (w > h) {
        CameraSetViewWindow(camera, viewWindow, viewWindow * float(h) / float(w));
    } else {
        CameraSetViewWindow(camera, viewWindow * float(w) / float(h), viewWindow);
    }
}
