// The viewer's frame on the real OpenGL driver and the SDL platform layer, on a hidden window
// of the X display (Xvfb in the test run), the viewer's event handler answering the engine's
// start: a steady frame makes no heap allocation of the engine's or the viewer's (every one
// goes through the engine's memory-function table, which the test counts; Mesa's and SDL's own
// allocations are not counted), and the logo plugin places its logo at every frame's end.
#include <gtest/gtest.h>

#include <fstream>

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/tests/viewer_gl_fixture.h"
#include "App/nurbs/viewer.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/driver.h"
#include "engine/core/memory.h"
#include "engine/core/tests/counting_memory.h"
#include "engine/plugins/logo.h"

class ViewerFrameTest : public ViewerGlTest {
protected:
    void SetUp() override
    {
        ViewerGlTest::SetUp();
        std::ofstream("flat.nrb") << "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                                     "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 1 1\n";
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
    CountingMemoryStart();
    for (int32_t i = 0; i < 100; ++i) {
        ViewerFrame();
    }
    CountingMemoryStop();
    EXPECT_EQ(CountingMemory.allocations, 0);
}

// The viewer attaches the logo plugin: once the window's size reached the camera, every frame
// places the logo, 64 x 40 in the bottom-left corner of 640 x 480, whatever the flag was; the
// menu's drawing turns it on in every frame.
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
        EXPECT_EQ(LogoSetCameraFlag(ViewerScene.camera, 0), 1);
    }
}
