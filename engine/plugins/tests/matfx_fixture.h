// The world fixture (gl_world_fixture.h, without its Lights) with the material-effects plugin
// attached too: its square Atomic renders with AtomicDefaultRender through the driver's default
// pipelines, instancing (which makes "PxUVs.csl" from a Geometry's second coordinate set), the
// atomic light enumeration and the material scatter, which runs the Material's pipeline
// (MatFxPipeline once the Material has an effect). Also a Frame for the maps and Textures of
// given texels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/frame.h"
#include "engine/image/texture.h"
#include "engine/opengl/tests/gl_world_fixture.h"
#include "engine/plugins/matfx.h"

class MatFxEngineTest : public GlWorldEngineTest {
protected:
    Frame *mapFrame = nullptr;
    std::vector<Texture *> textures;   // one reference each, the fixture's

    // No Lights: a test that wants one makes its own.
    MatFxEngineTest() : GlWorldEngineTest(false) {}

    void AttachPlugins() override
    {
        GlWorldEngineTest::AttachPlugins();
        ASSERT_TRUE(MatFxPluginAttach());
    }

    void SetUp() override
    {
        GlWorldEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        mapFrame = NewFrame();
    }

    void TearDown() override
    {
        DropAtomic();
        for (Texture *texture : textures) {
            TextureDestroy(texture);
        }
        GlWorldEngineTest::TearDown();
    }

    // A width x height texture of the texels (R, G, B, A by column and row from the top), its
    // reference kept by the fixture.
    Texture *MakeTexture(const char *name, int32_t width, int32_t height,
                         const std::function<Pixel(int32_t, int32_t)> &texel)
    {
        Raster *raster = RasterCreate(width, height, 0, RasterTypeTexture | RasterFormat8888);
        if (!raster) {
            return nullptr;
        }
        uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
        if (!pixels) {
            RasterDestroy(raster);
            return nullptr;
        }
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const Pixel p = texel(x, y);
                std::memcpy(pixels + y * raster->stride + x * 4, p.data(), 4);
            }
        }
        RasterUnlock(raster);
        Texture *texture = TextureCreate(raster);
        if (texture) {
            TextureSetName(texture, name);
            textures.push_back(texture);
        }
        return texture;
    }

    Texture *SolidTexture(const char *name, int32_t size, Pixel colour)
    {
        return MakeTexture(name, size, size, [colour](int32_t, int32_t) { return colour; });
    }
};

// Each channel within `tolerance` of the expected one (alpha not compared: the window has none).
inline void ExpectNear(const Pixel &got, const Pixel &want, int32_t tolerance)
{
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(int32_t(got[c]), int32_t(want[c]), tolerance) << "channel " << c;
    }
}
