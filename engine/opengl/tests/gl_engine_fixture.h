// A started engine on the OpenGL driver, on a hidden 640 x 480 SDL window of a real X display
// (Xvfb in the test run), with a memory table that counts live blocks and can refuse large ones:
// what the render-state, camera and raster tests stand on. Also small GL read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"
#include "engine/opengl/gl_local.h"

// The engine's allocations: live blocks counted; blocks of RefuseFrom bytes or more refused
// while RefuseFrom is not 0.
struct TestMemoryState {
    int64_t live;
    size_t refuseFrom;
    int64_t calls;   // allocations, resizes and frees
};

inline TestMemoryState TestMemory;

inline void *TestAlloc(size_t size)
{
    ++TestMemory.calls;
    if (TestMemory.refuseFrom && size >= TestMemory.refuseFrom) {
        return nullptr;
    }
    void *block = std::malloc(size ? size : 1);
    TestMemory.live += block != nullptr;
    return block;
}

inline void TestFree(void *block)
{
    ++TestMemory.calls;
    TestMemory.live -= block != nullptr;
    std::free(block);
}

inline void *TestResize(void *block, size_t size)
{
    ++TestMemory.calls;
    if (TestMemory.refuseFrom && size >= TestMemory.refuseFrom) {
        return nullptr;
    }
    void *resized = std::realloc(block, size ? size : 1);
    TestMemory.live += resized && !block;
    return resized;
}

inline void *TestAllocZeroed(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = TestAlloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

inline const MemoryFunctionTable TestMemoryFunctions = {TestAlloc, TestFree, TestResize,
                                                        TestAllocZeroed};

typedef std::array<uint8_t, 4> Pixel;

class GlEngineTest : public ::testing::Test {
protected:
    static constexpr int32_t WindowWidth = 640;
    static constexpr int32_t WindowHeight = 480;

    SDL_Window *window = nullptr;
    bool videoUp = false;
    bool engineInitialised = false;
    bool engineOpened = false;
    bool engineStarted = false;

    void SetUp() override
    {
        ASSERT_NE(SDL_getenv("DISPLAY"), nullptr)
            << "these tests need an X display: set DISPLAY (for example to an Xvfb server)";
        // The X11 driver, not a silent fall-back to an off-screen one.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        int video = -1;
        for (int attempt = 0; attempt < 10 && video != 0; ++attempt) {
            video = SDL_InitSubSystem(SDL_INIT_VIDEO);
            if (video != 0) {
                SDL_Delay(50);
            }
        }
        ASSERT_EQ(video, 0) << SDL_GetError();
        videoUp = true;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        window = SDL_CreateWindow("gl engine test", 0, 0, WindowWidth, WindowHeight,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        TestMemory = TestMemoryState{0, 0, 0};
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(&TestMemoryFunctions, 0));
        engineInitialised = true;
        AttachPlugins();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(EngineOpen(&window));
        engineOpened = true;
        ASSERT_TRUE(EngineStart());
        engineStarted = true;
        ASSERT_EQ(GlClientHeight(), WindowHeight);
        ErrorTake();
    }

    void TearDown() override
    {
        TestMemory.refuseFrom = 0;
        if (engineStarted) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            EngineStop();
        }
        if (engineOpened) {
            EngineClose();
        }
        if (engineInitialised) {
            EngineTerm();
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        if (videoUp) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // Between EngineInit and EngineOpen: where a test of a plugin attaches it.
    virtual void AttachPlugins() {}

    static DriverFunction Slot(int32_t slot)
    {
        return CurrentGlobals->driverFunctions.slots[slot];
    }

    // The whole back buffer in one colour (and depth 1), whatever the drawing state.
    static void ClearWindow(uint8_t red, uint8_t green, uint8_t blue)
    {
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPopAttrib();
    }

    // The back buffer's pixel at column x, row y counted from the top.
    static Pixel WindowPixel(int32_t x, int32_t y)
    {
        Pixel pixel = {};
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(x, WindowHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        glPopClientAttrib();
        pixel[3] = 255;   // the window has no alpha channel
        return pixel;
    }

    static float DepthAt(int32_t x, int32_t y)
    {
        float depth = -1.0f;
        glReadPixels(x, WindowHeight - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }

    static GLint Integer(GLenum name)
    {
        GLint value = -12345;
        glGetIntegerv(name, &value);
        return value;
    }

    static std::array<GLfloat, 16> Floats(GLenum name)
    {
        std::array<GLfloat, 16> values;
        values.fill(-12345.0f);
        glGetFloatv(name, values.data());
        return values;
    }

    // A parameter of a texture object, the binding given back afterwards.
    static GLint TextureParameter(GLuint texture, GLenum name)
    {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        return value;
    }

    static GLint TextureLevelParameter(GLuint texture, GLint level, GLenum name)
    {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        return value;
    }

    // A texture level's texels as R, G, B, A rows, tightly packed.
    static std::vector<uint8_t> TextureTexels(GLuint texture, GLint level)
    {
        const GLint width = TextureLevelParameter(texture, level, GL_TEXTURE_WIDTH);
        const GLint height = TextureLevelParameter(texture, level, GL_TEXTURE_HEIGHT);
        const size_t count = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
        std::vector<uint8_t> texels(count * 4);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!texels.empty()) {
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        glPopClientAttrib();
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        return texels;
    }

    // A texture raster of one colour (layout 0x0500 or 0x0600), written through lock and
    // unlock.
    static Raster *SolidTexture(int32_t width, int32_t height, int32_t format, Pixel colour)
    {
        Raster *raster = RasterCreate(width, height, 0, RasterTypeTexture | format);
        if (!raster) {
            return nullptr;
        }
        uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
        if (!pixels) {
            RasterDestroy(raster);
            return nullptr;
        }
        const int32_t bytes = (format & RasterFormatLayoutMask) == RasterFormat888 ? 3 : 4;
        for (int32_t y = 0; y < raster->height; ++y) {
            for (int32_t x = 0; x < raster->width; ++x) {
                std::memcpy(pixels + y * raster->stride + x * bytes, colour.data(), size_t(bytes));
            }
        }
        RasterUnlock(raster);
        return raster;
    }
};
