// The viewer on a desktop scaled by two: a real 1280 x 960 OpenGL window on the X display whose
// size in window units the test reports as 640 x 480, as such a desktop has it (the SDL event
// positions are in those units). Through the platform layer's own event translation the camera
// and the viewport take all 1280 x 960 pixels of the drawable, and a Control+click or a hover
// at a window point picks the patch that an unscaled 640 x 480 window picks at that point.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <fstream>

#include "App/nurbs/controls.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tests/viewer_gl_fixture.h"
#include "App/nurbs/viewer.h"
#include "App/skel/sdl/sdl_local.h"
#include "App/skel/sdl/sdlpixels.h"
#include "engine/core/camera.h"
#include "engine/image/raster.h"

namespace {

// Two bilinear patches facing the camera side by side; the viewer fits them together around
// the origin, so "flat" shows right of the centre and "beside" left of it.
const char *const FlatFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "1 0 0 1\n0 0 0 1\n1 1 0 1\n0 1 0 1\n";
const char *const BesideFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                               "3 0 0 1\n2 0 0 1\n3 1 0 1\n2 1 0 1\n";

// The window's size in units on a desktop scaled by two: half its pixels.
void HalfWindowSize(SDL_Window *window, int *width, int *height)
{
    SDL_GetWindowSize(window, width, height);
    *width /= 2;
    *height /= 2;
}

// A window point (in units of the 640 x 480 window) of a point of the unturned model, the
// camera's view window 0.5 by 0.375 at the model's distance of 3.
SDL_Point WindowPointOf(float x, float y)
{
    return {int(0.5f * 640.0f - 0.5f * x / (0.5f * 3.0f) * 640.0f),
            int(0.5f * 480.0f - 0.5f * y / (0.375f * 3.0f) * 480.0f)};
}

void Send(SDL_Event event)
{
    PlatformHandleEvent(&event);
}

void SendKey(uint32_t type, SDL_Scancode scancode)
{
    SDL_Event event = {};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    Send(event);
}

void SendButton(uint32_t type, SDL_Point at)
{
    SDL_Event event = {};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = at.x;
    event.button.y = at.y;
    Send(event);
}

void SendMotion(SDL_Point at)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = at.x;
    event.motion.y = at.y;
    Send(event);
}

}   // namespace

class ViewerHiDpiTest : public ViewerGlTest {
protected:
    SdlPixelFunctions savedPixels = {};

    void SetUp() override
    {
        ViewerGlTest::SetUp();
        savedPixels = SdlPixels;
        Sdl.engineRunning = 1;
        Sdl.active = 1;
        std::ofstream("flat.nrb") << FlatFile;
        std::ofstream("beside.nrb") << BesideFile;
        ASSERT_EQ(OpenSurfaceFile("flat.nrb"), 1);
        ASSERT_EQ(OpenSurfaceFile("beside.nrb"), 1);
    }

    void TearDown() override
    {
        SdlPixels = savedPixels;
        Sdl.engineRunning = 0;
        Sdl.haveLastMouse = 0;
        ViewerGlTest::TearDown();
    }

    // The window at `scale` pixels per unit (640 x 480 units either way), its size change
    // handed on by the platform layer as SDL reports it, and a frame that syncs the camera.
    void UseScale(int32_t scale)
    {
        SdlPixels.windowSize = scale == 2 ? HalfWindowSize : SDL_GetWindowSize;
        SDL_SetWindowSize(window, 640 * scale, 480 * scale);
        int pixelsWide = 0, pixelsHigh = 0;
        SDL_GL_GetDrawableSize(window, &pixelsWide, &pixelsHigh);
        ASSERT_EQ(pixelsWide, 640 * scale);
        ASSERT_EQ(pixelsHigh, 480 * scale);
        Sdl.rememberedWidth = 0;   // whatever came before, this is a change
        Sdl.rememberedHeight = 0;
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        Send(event);
        ViewerFrame();
        ASSERT_EQ(Patches.rebuildPending, 0);
    }

};

TEST_F(ViewerHiDpiTest, CameraViewportAndPicksUseTheDrawablesPixels)
{
    // The newest load is at the head of the list.
    NurbsSurface *beside = Patches.head;
    NurbsSurface *flat = beside ? beside->next : nullptr;
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(beside, nullptr);
    struct PickCase {
        SDL_Point at;            // in window units
        NurbsSurface *expected;  // null: the background
    };
    const PickCase cases[] = {
        {WindowPointOf(-0.63f, 0.0f), flat},
        {WindowPointOf(0.63f, 0.0f), beside},
        {WindowPointOf(-0.63f, 0.2f), flat},
        {WindowPointOf(0.0f, 0.0f), nullptr},   // the gap between them
        {{5, 5}, nullptr},
    };
    for (int32_t scale : {1, 2}) {
        SCOPED_TRACE(scale == 2 ? "scaled by two" : "unscaled");
        UseScale(scale);
        const Raster *frameBuffer = CameraGetRaster(ViewerScene.camera);
        ASSERT_NE(frameBuffer, nullptr);
        EXPECT_EQ(RasterGetWidth(frameBuffer), 640 * scale);
        EXPECT_EQ(RasterGetHeight(frameBuffer), 480 * scale);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], 640 * scale);
        EXPECT_EQ(viewport[3], 480 * scale);

        for (const PickCase &pick : cases) {
            SCOPED_TRACE(testing::Message() << "at " << pick.at.x << ", " << pick.at.y);
            // Control + click, through SDL's events as the window gets them.
            SDL_SetModState(KMOD_LCTRL);
            SendKey(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
            SendButton(SDL_MOUSEBUTTONDOWN, pick.at);
            SendButton(SDL_MOUSEBUTTONUP, pick.at);
            SendKey(SDL_KEYUP, SDL_SCANCODE_LCTRL);
            SDL_SetModState(KMOD_NONE);
            EXPECT_EQ(ViewerSelection.patch, pick.expected) << "Control+click";

            // The hover pick of Patch preview follows the pointer's moves.
            ViewerClearSelection();
            ViewerSettings.patchPreview = 1;
            Sdl.haveLastMouse = 0;
            SendMotion({pick.at.x + 1, pick.at.y});
            SendMotion(pick.at);
            EXPECT_EQ(ViewerSelection.patch, pick.expected) << "hover";
            ViewerSettings.patchPreview = 0;
            ViewerClearSelection();
        }
    }
}
