// The viewer's frame on the real OpenGL driver and the SDL platform layer, on a hidden window
// of the X display (Xvfb in the test run), the viewer's event handler answering the engine's
// start: a steady frame makes no heap allocation of the engine's or the viewer's (every one
// goes through the engine's memory-function table, which the test counts; Mesa's and SDL's own
// allocations are not counted), and the logo plugin places its logo at every frame's end.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/viewer.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/driver.h"
#include "engine/core/memory.h"
#include "engine/plugins/logo.h"

namespace fs = std::filesystem;

namespace {

// The table in use before counting started, and what went through the counting one.
MemoryFunctionTable Counted;
int32_t Allocations;

void *CountAlloc(size_t size)
{
    ++Allocations;
    return Counted.memAlloc(size);
}

void *CountResize(void *block, size_t size)
{
    ++Allocations;
    return Counted.memResize(block, size);
}

void *CountAllocZeroed(size_t count, size_t size)
{
    ++Allocations;
    return Counted.memAllocZeroed(count, size);
}

void CountStart()
{
    MemoryFunctionTable *table = EngineGetMemoryFunctions();
    Counted = *table;
    Allocations = 0;
    table->memAlloc = CountAlloc;
    table->memResize = CountResize;
    table->memAllocZeroed = CountAllocZeroed;
}

void CountStop()
{
    *EngineGetMemoryFunctions() = Counted;
}

}   // namespace

class ViewerFrameTest : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    fs::path dir, previous;
    bool started = false;

    void SetUp() override
    {
        ASSERT_NE(SDL_getenv("DISPLAY"), nullptr) << "these tests need an X display";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("viewer frame test", 0, 0, 640, 480,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        Platform.window = window;
        dir = fs::temp_directory_path() / ("viewer-frame-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
        std::ofstream("flat.nrb") << "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                                     "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 1 1\n";
        // The viewer reads its textures from models/textures/ below the current directory.
        fs::create_directories("models");
        fs::create_directory_symlink(fs::path(CORVEL_MODELS_DIR) / "textures", "models/textures");
        // The engine's start asks the application for its plugins, as the program's does.
        SkeletonSetEventHandler(ViewerEventHandler);
        ASSERT_TRUE(ViewerSetDefaults());
        ASSERT_TRUE(ViewerStart(window));
        started = true;
    }

    void TearDown() override
    {
        if (started) {
            ViewerStop();
        }
        fs::current_path(previous);
        fs::remove_all(dir);
        Platform.window = nullptr;
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST_F(ViewerFrameTest, ASteadyFrameAllocatesNothing)
{
    ASSERT_NE(ViewerScene.camera, nullptr);
    ASSERT_EQ(OpenSurfaceFile("flat.nrb"), 1);
    for (int32_t i = 0; i < 10; ++i) {
        ViewerFrame();   // the first rebuilds the scene
    }
    ASSERT_EQ(Patches.rebuildPending, 0);
    CountStart();
    for (int32_t i = 0; i < 100; ++i) {
        ViewerFrame();
    }
    CountStop();
    EXPECT_EQ(Allocations, 0);
}

// The viewer attaches the logo plugin: once the window's size reached the camera, every frame
// places the logo, 64 x 40 in the bottom-left corner of 640 x 480, with the flag on or off.
TEST_F(ViewerFrameTest, EveryFramePlacesTheLogo)
{
    ASSERT_NE(ViewerScene.camera, nullptr);
    ASSERT_NE(LogoGetRect(), nullptr);
    CameraSizeRect size = {0, 0, 640, 480};
    ASSERT_EQ(ViewerEventHandler(EventCameraSize, &size), EventHandled);
    for (int32_t flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag ? "flag on" : "flag off");
        EXPECT_EQ(LogoSetCameraFlag(ViewerScene.camera, flag), 0);
        ViewerFrame();
        const Rect *rect = LogoGetRect();
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->x, 5);
        EXPECT_EQ(rect->y, 435);
        EXPECT_EQ(rect->width, 64);
        EXPECT_EQ(rect->height, 40);
        EXPECT_EQ(LogoSetCameraFlag(ViewerScene.camera, 0), flag);
    }
}
