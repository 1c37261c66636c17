// The viewer's patches on the real OpenGL driver, on a hidden window of the X display (Xvfb in
// the test run): the wave drawn lit, textured and highlighted against its golden picture (read
// back with glReadPixels, compared channel by channel with a small tolerance; written anew only
// by scripts/update-goldens.sh, which runs this with CORVEL_UPDATE_GOLDENS=1), and the instance
// caches a moved control point keeps: a steady frame builds and refreshes nothing, a frame after
// the move refreshes the one patch's positions and normals in place.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/nurbs/tests/viewer_gl_fixture.h"
#include "App/nurbs/viewer.h"
#include "App/skel/menu.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/camera.h"
#include "engine/world/nodes/instance.h"
#include "tools/xtest/golden_check.h"

class ViewerSceneTest : public ViewerGlTest {
protected:
    void SetUp() override
    {
        ViewerGlTest::SetUp();
        CameraSizeRect size = {0, 0, Width, Height};
        ASSERT_EQ(ViewerEventHandler(EventCameraSize, &size), EventHandled);
        // The menu's text stays out of the pictures.
        MenuSetMode(MenuHidden);
    }

    // The frame's drawing without its presentation, so that the back buffer can be read.
    static void DrawScene()
    {
        const RGBA grey = {64, 64, 64, 0};
        Camera *camera = ViewerScene.camera;
        CameraClear(camera, &grey, CameraClearImage | CameraClearZ);
        ASSERT_NE(CameraBeginUpdate(camera), nullptr);
        RenderScene();
        CameraEndUpdate(camera);
    }

    // The back buffer as RGB rows from the top.
    static PngPicture ReadBack()
    {
        PngPicture picture;
        picture.width = Width;
        picture.height = Height;
        std::vector<uint8_t> rgba(size_t(Width) * Height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        picture.rgb.resize(size_t(Width) * Height * 3);
        for (int32_t y = 0; y < Height; ++y) {
            for (int32_t x = 0; x < Width; ++x) {
                const uint8_t *from = &rgba[(size_t(Height - 1 - y) * Width + size_t(x)) * 4];
                uint8_t *to = &picture.rgb[(size_t(y) * Width + size_t(x)) * 3];
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
        return picture;
    }
};

TEST_F(ViewerSceneTest, TheWaveIsLitTexturedAndHighlighted)
{
    const std::string wave = std::string(CORVEL_MODELS_DIR) + "/wave.nrb";
    ASSERT_EQ(OpenSurfaceFile(wave.c_str()), 1);
    ViewerFrame();   // rebuilds the scene
    ASSERT_NE(Patches.head, nullptr);
    ASSERT_NE(Patches.head->atomic, nullptr);
    DrawScene();
    const PngPicture actual = ReadBack();

    // Something of the patch shows: the middle is not the background, and the picture is not
    // one colour.
    const uint8_t *middle = &actual.rgb[(size_t(Height / 2) * Width + Width / 2) * 3];
    EXPECT_FALSE(middle[0] == 64 && middle[1] == 64 && middle[2] == 64);

    ExpectMatchesGolden(actual, CORVEL_GOLDEN_DIR, CORVEL_ACTUAL_DIR, "wave_lit");
}

TEST_F(ViewerSceneTest, AMovedPointRefreshesOneCacheInPlace)
{
    for (const char *name : {"wave.nrb", "fold.nrb", "cushion.nrb"}) {
        const std::string path = std::string(CORVEL_MODELS_DIR) + "/" + name;
        ASSERT_EQ(OpenSurfaceFile(path.c_str()), 1);
    }
    ViewerFrame();
    ViewerFrame();
    InstanceClearCounters();
    ViewerFrame();
    InstanceCounters steady = InstanceGetCounters();
    EXPECT_EQ(steady.fullBuilds, 0u);
    EXPECT_EQ(steady.refreshes, 0u);

    NurbsSurface *patch = Patches.head->next;   // the fold
    patch->points[3 * 2 + 2] += 0.3f * patch->weights[2];
    patch->pickedColumn = 2;
    patch->pickedRow = 0;
    ASSERT_EQ(UpdateMovedPoint(patch), 1);
    InstanceClearCounters();
    ViewerFrame();
    const InstanceCounters moved = InstanceGetCounters();
    EXPECT_EQ(moved.fullBuilds, 0u);
    EXPECT_EQ(moved.refreshes, 1u);
    EXPECT_GT(moved.bytesCopied, 0u);
}
