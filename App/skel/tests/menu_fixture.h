// What the menu's tests share: a started engine on the OpenGL driver (a hidden window of the X
// display) with the logo plugin and the charset toolkit, a camera in its update whose view
// window has the window's aspect (the logo is 64 x 40 at 640 x 480), the platform stand-in's
// clock, and a directory of the test's own as the current one, where the help file is looked
// for. The menu is closed after every test and must then hold no memory of the engine's.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/skel/menu.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/plugins/logo.h"
#include "engine/toolkits/tests/charset_test.h"

class MenuEngineTest : public CharsetEngineTest {
protected:
    std::filesystem::path previousDirectory;
    std::filesystem::path directory;
    int64_t liveBefore = 0;

    void AttachPlugins() override { ASSERT_EQ(LogoPluginAttach(), 1); }

    void SetUp() override
    {
        CharsetEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StandinPlatformReset();
        StandinPlatform.now = 1000;
        Skeleton.quit = 0;
        ASSERT_EQ(CameraSetViewWindow(camera, 0.5f, 0.375f), camera);
        previousDirectory = std::filesystem::current_path();
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = std::filesystem::temp_directory_path() /
                    ("corvel_menu_" + std::to_string(getpid()) + "_" + test->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        liveBefore = TestMemory.live;
    }

    void TearDown() override
    {
        if (!directory.empty()) {
            MenuClose();
            EXPECT_EQ(TestMemory.live, liveBefore) << "blocks the menu did not give back";
            std::filesystem::current_path(previousDirectory);
            std::filesystem::remove_all(directory);
        }
        CharsetEngineTest::TearDown();
    }

    // A help file in the test's directory.
    void WriteFile(const char *name, const std::string &text)
    {
        std::ofstream file(directory / name, std::ios::binary);
        file << text;
    }

    // One frame: the menu drawn inside the camera's update, then the update ended (where the
    // logo is drawn and placed) and begun again. What MenuRender answered.
    int32_t Frame()
    {
        const int32_t laidOut = MenuRender(camera, nullptr);
        CameraEndUpdate(camera);
        CameraBeginUpdate(camera);
        return laidOut;
    }

    static MenuView View()
    {
        MenuView view;
        MenuGetView(&view);
        return view;
    }

    static EventResult Key(int32_t code, int32_t keyCode)
    {
        KeyEvent key = {0, keyCode};
        return MenuKeyHandler(code, &key);
    }

    static EventResult Press(int32_t keyCode) { return Key(EventKeyDown, keyCode); }

    static EventResult Wheel(int32_t forward)
    {
        return MenuMouseHandler(EventMouseWheel, &forward);
    }
};

// The viewer's fourteen entries as it registers them, bound to values of their own: every one
// but "FPS" waits for a loaded scene, and "Normals scale" also for "Normals".
struct ViewerSettings {
    int32_t uRes = 15, vRes = 15, uvRes = 15;
    int32_t wireFrame = 0, depthCue = 0, normals = 0, patchPreview = 0, fps = 0;
    float normalsScale = 0.02f;
    int32_t loaded = 0;
};

inline ViewerSettings Viewer;

inline int32_t ViewerWhenLoaded(int32_t query)
{
    return query == MenuQueryEnabled ? Viewer.loaded : 1;
}

inline int32_t ViewerUvResChanged(int32_t query)
{
    if (query == MenuQueryEnabled) {
        return Viewer.loaded;
    }
    Viewer.uRes = Viewer.vRes = Viewer.uvRes;
    return 1;
}

inline int32_t ViewerNormalsScale(int32_t query)
{
    return query == MenuQueryEnabled ? Viewer.loaded && Viewer.normals : 1;
}

inline void RegisterViewerEntries()
{
    Viewer = ViewerSettings{};
    ASSERT_EQ(MenuAddInt("U-res", &Viewer.uRes, ViewerWhenLoaded, 3, 49, 2, nullptr), 1);
    ASSERT_EQ(MenuAddInt("V-res", &Viewer.vRes, ViewerWhenLoaded, 3, 49, 2, nullptr), 1);
    ASSERT_EQ(MenuAddInt("UV-res", &Viewer.uvRes, ViewerUvResChanged, 3, 49, 2, nullptr), 1);
    ASSERT_EQ(MenuAddAction("Re-tessellate_R", ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddAction("Two-sided patch_T", ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddSeparator(), 1);
    ASSERT_EQ(MenuAddToggle("Wire-frame_W", &Viewer.wireFrame, ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddToggle("Depth cue_D", &Viewer.depthCue, ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddToggle("Normals_N", &Viewer.normals, ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddFloat("Normals scale", &Viewer.normalsScale, ViewerNormalsScale, 0.01f, 1.0f,
                           0.01f),
              1);
    ASSERT_EQ(MenuAddSeparator(), 1);
    ASSERT_EQ(MenuAddToggle("Patch preview_P", &Viewer.patchPreview, ViewerWhenLoaded), 1);
    ASSERT_EQ(MenuAddSeparator(), 1);
    ASSERT_EQ(MenuAddToggle("FPS_F", &Viewer.fps, nullptr), 1);
}
