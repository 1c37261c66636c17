// The viewer's frame on the real OpenGL driver and the SDL platform layer, on a hidden window
// of the X display (Xvfb in the test run): a steady frame makes no heap allocation of the
// engine's or the viewer's (every one goes through the engine's memory-function table, which
// the test counts; Mesa's and SDL's own allocations are not counted).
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
#include "engine/core/memory.h"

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
