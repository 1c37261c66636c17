// A started engine (gl_engine_fixture.h) with a Camera on a Frame rendering into the whole
// 640 x 480 window, and sub-rasters of the window made as the engine's callers make them: what
// the camera, 2D and raster-drawing tests stand on.
#pragma once

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

class GlCameraEngineTest : public GlEngineTest {
protected:
    Camera *camera = nullptr;
    Frame *frame = nullptr;
    Raster *window = nullptr;

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        camera = CameraCreate();
        frame = FrameCreate();
        window = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeCamera);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(window, nullptr);
        CameraSetFrame(camera, frame);
        CameraSetRaster(camera, window);
    }

    void TearDown() override
    {
        if (camera) {
            CameraSetFrame(camera, nullptr);
            CameraDestroy(camera);
        }
        if (frame) {
            FrameDestroy(frame);
        }
        if (window) {
            RasterDestroy(window);
        }
        GlEngineTest::TearDown();
    }

    // A view of the window raster at (x, y).
    Raster *SubRaster(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        Raster *sub = RasterCreate(0, 0, 0, RasterTypeCamera);
        if (!sub) {
            return nullptr;
        }
        sub->width = width;
        sub->height = height;
        sub->offsetX = int16_t(x);
        sub->offsetY = int16_t(y);
        if (!Slot(DrvMakeSubRaster)(sub, window, 0)) {
            RasterDestroy(sub);
            return nullptr;
        }
        return sub;
    }
};
