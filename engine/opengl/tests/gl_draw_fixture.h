// The camera fixture (gl_camera_fixture.h) inside a camera update of the whole window, with the
// window as the drawing raster, and rasters of given texels: what the raster-drawing and
// raster-clear tests stand on.
#pragma once

#include <vector>

#include "engine/opengl/glcamera.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/tests/gl_camera_fixture.h"

class GlDrawEngineTest : public GlCameraEngineTest {
protected:
    std::vector<Raster *> rasters;

    void SetUp() override
    {
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        ASSERT_EQ(Slot(DrvSetDrawingRaster)(nullptr, window, 0), 1);
        ClearWindow(0, 0, 0);
    }

    void TearDown() override
    {
        for (auto raster = rasters.rbegin(); raster != rasters.rend(); ++raster) {
            RasterDestroy(*raster);
        }
        if (GlCameras.current) {
            CameraEndUpdate(GlCameras.current);
        }
        GlCameraEngineTest::TearDown();
    }

    // A raster of type and layout `flags` whose pixels are `texels`, row after row (width x
    // height of them); destroyed at the end of the test.
    Raster *Pattern(int32_t width, int32_t height, int32_t flags, const std::vector<Pixel> &texels)
    {
        Raster *raster = RasterCreate(width, height, 0, flags);
        if (!raster) {
            ADD_FAILURE() << "no raster";
            return nullptr;
        }
        rasters.push_back(raster);
        uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
        if (!pixels) {
            ADD_FAILURE() << "no lock";
            return raster;
        }
        const int32_t bytes = (flags & RasterFormatLayoutMask) == RasterFormat888 ? 3 : 4;
        for (int32_t i = 0; i < width * height && i < int32_t(texels.size()); ++i) {
            std::memcpy(pixels + (i / width) * raster->stride + (i % width) * bytes,
                        texels[size_t(i)].data(), size_t(bytes));
        }
        RasterUnlock(raster);
        return raster;
    }

    Raster *Solid(int32_t width, int32_t height, int32_t flags, Pixel colour)
    {
        return Pattern(width, height, flags, std::vector<Pixel>(size_t(width * height), colour));
    }

    // A view of `parent` at (x, y) made as the engine's callers make sub-rasters.
    Raster *View(Raster *parent, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        Raster *view = RasterCreate(0, 0, 0, parent->type | (int32_t(parent->format) << 8));
        if (!view) {
            ADD_FAILURE() << "no raster";
            return nullptr;
        }
        rasters.push_back(view);
        view->width = width;
        view->height = height;
        view->offsetX = int16_t(x);
        view->offsetY = int16_t(y);
        EXPECT_EQ(Slot(DrvMakeSubRaster)(view, parent, 0), 1);
        return view;
    }

    // The texel of a raster's texture (level 0) at (x, y), R, G, B, A.
    static Pixel Texel(const Raster *raster, int32_t x, int32_t y)
    {
        const GLuint texture = GlRasterDataOf(raster)->texture;
        const GLint width = TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH);
        const std::vector<uint8_t> texels = TextureTexels(texture, 0);
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (at + 4 > texels.size()) {
            ADD_FAILURE() << "no texel " << x << ", " << y;
            return Pixel{};
        }
        return Pixel{texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
    }

    static int32_t Draw(int32_t slot, Raster *source, Rect rect)
    {
        return Slot(slot)(source, &rect, 0);
    }
};

// Channel by channel within `tolerance`.
inline ::testing::AssertionResult PixelNear(const Pixel &actual, const Pixel &expected,
                                            int32_t tolerance)
{
    for (size_t i = 0; i < 4; ++i) {
        if (std::abs(int32_t(actual[i]) - int32_t(expected[i])) > tolerance) {
            return ::testing::AssertionFailure()
                   << "(" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2])
                   << ", " << int(actual[3]) << ") is not within " << tolerance << " of ("
                   << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2])
                   << ", " << int(expected[3]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}
