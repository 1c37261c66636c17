// The viewer on the real OpenGL driver, started on a hidden 640 x 480 window of the X display
// (Xvfb in the test run) in a temporary directory that holds the viewer's textures where it
// looks for them (models/textures/), with the viewer's event handler answering the engine's
// start as the program's does; the settings and the selection are put back after each test.
// Tests that need an X display derive from it.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "App/nurbs/controls.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/viewer.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

class ViewerGlTest : public ::testing::Test {
protected:
    static constexpr int32_t Width = 640;
    static constexpr int32_t Height = 480;
    SDL_Window *window = nullptr;
    std::filesystem::path dir, previous;
    bool started = false;
    ViewerSettingsRecord savedSettings = {};

    void SetUp() override
    {
        namespace fs = std::filesystem;
        ASSERT_NE(SDL_getenv("DISPLAY"), nullptr) << "these tests need an X display";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("viewer test", 0, 0, Width, Height,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        Platform.window = window;
        dir = fs::temp_directory_path() / ("viewer-gl-" + std::to_string(::getpid()));
        fs::create_directories(dir / "models");
        previous = fs::current_path();
        fs::current_path(dir);
        fs::create_directory_symlink(fs::path(CORVEL_MODELS_DIR) / "textures", "models/textures");
        SkeletonSetEventHandler(ViewerEventHandler);
        ASSERT_TRUE(ViewerSetDefaults());
        ASSERT_TRUE(ViewerStart(window));
        started = true;
        savedSettings = ViewerSettings;
    }

    // The settings and the selection are process-wide: the next test starts from the defaults.
    void TearDown() override
    {
        if (started) {
            ViewerClearSelection();
            ViewerSettings = savedSettings;
            ViewerStop();
        }
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        Platform.window = nullptr;
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The files as one scene, rebuilt and drawn by a frame (which also syncs the camera the
    // picks read).
    static void Load(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            ASSERT_EQ(OpenSurfaceFile(name), 1) << name;
        }
        ViewerFrame();
        ASSERT_EQ(Patches.rebuildPending, 0);
    }
};
