// The menu and the help drawn on the real driver against golden pictures: the viewer's fourteen
// entries before a scene is loaded (all dim but "FPS") and after, a short frame buffer whose
// window shows "(more)" above and below, and a help page. Each frame is read back whole and
// compared channel by channel with a small tolerance. The pictures are kept beside this test;
// scripts/update-goldens.sh writes them anew (it runs this test with CORVEL_UPDATE_GOLDENS=1),
// nothing else does.
#include <cstdlib>
#include <string>

#include "App/skel/tests/menu_fixture.h"
#include "tools/xtest/golden_check.h"

// The viewer's colours: light grey letters in boxes of its backdrop's grey, left transparent.
constexpr RGBA ViewerInk = {200, 200, 200, 255};
constexpr RGBA ViewerPaper = {64, 64, 64, 0};

class MenuGoldenTest : public MenuEngineTest {
protected:
    // A scene's backdrop in a colour of its own, so that the transparent boxes show as such.
    static void Backdrop() { ClearWindow(40, 56, 80); }

    static int32_t OpenAsTheViewer() { return MenuOpen(1, &ViewerInk, &ViewerPaper); }

    // One frame of the menu over the backdrop, ended (the logo goes on there) and read back.
    PngPicture DrawnFrame()
    {
        Backdrop();
        EXPECT_EQ(MenuRender(camera, nullptr), 1);
        CameraEndUpdate(camera);
        const WindowPicture window = ReadWindow(WindowWidth, WindowHeight);
        CameraBeginUpdate(camera);
        PngPicture picture;
        picture.width = window.width;
        picture.height = window.height;
        picture.rgb.resize(size_t(window.width) * size_t(window.height) * 3);
        for (int32_t y = 0; y < window.height; ++y) {
            for (int32_t x = 0; x < window.width; ++x) {
                const Pixel pixel = window.At(x, y);
                for (int32_t c = 0; c < 3; ++c) {
                    picture.rgb[(size_t(y) * size_t(window.width) + size_t(x)) * 3 + size_t(c)] =
                        pixel[c];
                }
            }
        }
        return picture;
    }

    static void MatchGolden(const PngPicture &actual, const std::string &name)
    {
        ExpectMatchesGolden(actual, CORVEL_GOLDEN_DIR, CORVEL_ACTUAL_DIR, name);
    }
};

TEST_F(MenuGoldenTest, ViewerMenuBeforeAndAfterALoad)
{
    ASSERT_EQ(OpenAsTheViewer(), 1);
    RegisterViewerEntries();
    // The first frame places the logo and moves the highlight onto the one enabled entry.
    ASSERT_EQ(Frame(), 1);
    ASSERT_STREQ(View().currentLabel, "FPS");
    MatchGolden(DrawnFrame(), "menu_before_load");

    Viewer.loaded = 1;
    Viewer.normals = 1;
    Viewer.fps = 1;
    Press(KeyUp);
    Press(KeyUp);
    ASSERT_STREQ(View().currentLabel, "Normals scale");
    MatchGolden(DrawnFrame(), "menu_after_load");
}

TEST_F(MenuGoldenTest, ShortWindowShowsMoreAboveAndBelow)
{
    ASSERT_EQ(OpenAsTheViewer(), 1);
    RegisterViewerEntries();
    Viewer.loaded = 1;
    CameraEndUpdate(camera);
    Raster *view = SubRaster(0, 0, WindowWidth, 200);
    ASSERT_NE(view, nullptr);
    CameraSetRaster(camera, view);
    CameraBeginUpdate(camera);
    ASSERT_EQ(Frame(), 1);
    for (int32_t i = 0; i < 8; ++i) {
        Press(KeyDown);
    }
    ASSERT_EQ(Frame(), 1);
    const MenuView placed = View();
    EXPECT_GT(placed.firstVisible, 0);
    EXPECT_LT(placed.lastVisible, 13);
    MatchGolden(DrawnFrame(), "menu_more");
    CameraEndUpdate(camera);
    CameraSetRaster(camera, window);
    RasterDestroy(view);
    CameraBeginUpdate(camera);
}

TEST_F(MenuGoldenTest, HelpPage)
{
    WriteFile("readme.txt",
              "CV3 NURBS Demo - help\n"
              "\n"
              "Space\tmenu, help, hidden\n"
              "Escape\tquit\n"
              "\n" +
                  std::string(100, '=') + "\n" + "The end.");
    ASSERT_EQ(OpenAsTheViewer(), 1);
    ASSERT_EQ(MenuSetMode(MenuHelp), 1);
    ASSERT_EQ(Frame(), 1);
    MatchGolden(DrawnFrame(), "help_page");
}
