// STAND-IN for engine modules that are not built yet: cameras, frames, rasters, the
// image-format registry and the raster charset. It only keeps the records the application
// shell reads back, so that the shell runs and its camera utilities can be tested. Each piece
// is deleted when the real module lands; nothing here renders.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/toolkits/charset.h"

struct Camera {
    Frame *frame;
    Raster *raster;
    Raster *zRaster;
    float viewWindowX, viewWindowY;
};

struct Frame {
    int unused;
};

struct Raster {
    int32_t width, height, depth, flags;
};

static void *StandinAlloc(size_t size)
{
    return EngineGetMemoryFunctions()->memAllocZeroed(1, size);
}

static void StandinFree(void *block)
{
    EngineGetMemoryFunctions()->memFree(block);
}

int CharsetOpen() { return 1; }
void CharsetClose() {}

int ImageRegisterFormat(const char *, ImageReader, ImageWriter) { return 1; }
Image *ImageReadBmp(const char *) { return nullptr; }
Image *ImageReadPng(const char *) { return nullptr; }

Frame *FrameCreate() { return static_cast<Frame *>(StandinAlloc(sizeof(Frame))); }

int FrameDestroy(Frame *frame)
{
    StandinFree(frame);
    return 1;
}

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags)
{
    // The largest raster a device offers; beyond it creation fails, as with a real driver.
    const int32_t largest = 16384;
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        return nullptr;
    }
    Raster *raster = static_cast<Raster *>(StandinAlloc(sizeof(Raster)));
    if (raster) {
        *raster = Raster{width, height, depth, flags};
    }
    return raster;
}

int RasterDestroy(Raster *raster)
{
    StandinFree(raster);
    return 1;
}

int32_t RasterGetWidth(const Raster *raster) { return raster->width; }
int32_t RasterGetHeight(const Raster *raster) { return raster->height; }

Camera *CameraCreate()
{
    Camera *camera = static_cast<Camera *>(StandinAlloc(sizeof(Camera)));
    if (camera) {
        camera->viewWindowX = 1.0f;
        camera->viewWindowY = 1.0f;
    }
    return camera;
}

int CameraDestroy(Camera *camera)
{
    StandinFree(camera);
    return 1;
}

Camera *CameraSetFrame(Camera *camera, Frame *frame)
{
    camera->frame = frame;
    return camera;
}

Frame *CameraGetFrame(const Camera *camera) { return camera->frame; }

Camera *CameraSetRaster(Camera *camera, Raster *raster)
{
    camera->raster = raster;
    return camera;
}

Raster *CameraGetRaster(const Camera *camera) { return camera->raster; }

Camera *CameraSetZRaster(Camera *camera, Raster *raster)
{
    camera->zRaster = raster;
    return camera;
}

Raster *CameraGetZRaster(const Camera *camera) { return camera->zRaster; }

Camera *CameraSetViewWindow(Camera *camera, float x, float y)
{
    camera->viewWindowX = x;
    camera->viewWindowY = y;
    return camera;
}

void CameraGetViewWindow(const Camera *camera, float *x, float *y)
{
    *x = camera->viewWindowX;
    *y = camera->viewWindowY;
}
