// The viewer's controls on the real OpenGL driver, on a hidden 640 x 480 window of the X display
// (Xvfb in the test run), driven through the skeleton's dispatchers as the platform layer
// drives them: the held keys (also through the help pages and an error box's release), the
// mouse table, the quarter turn and the zoom, the patch pick (nearest hit, background, hover),
// the control-point pick (the 4-pixel box, the first in row order), the point and weight drags,
// the selection that follows the patch list and the gestures that end with it or with the
// focus, a steady frame during a point drag that allocates nothing, undo and redo of the drags
// from the keys, a followed file read anew in its patch's place, and F12's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <initializer_list>

#include "App/nurbs/controls.h"
#include "App/nurbs/history.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/statistics.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/nurbs/tests/viewer_gl_fixture.h"
#include "App/nurbs/viewer.h"
#include "App/skel/menu.h"
#include "App/skel/skeleton.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/tests/counting_memory.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"

namespace {

// A bilinear patch facing the camera, and one beside it (the pair is fitted together).
const char *const FlatFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "1 0 0 1\n0 0 0 1\n1 1 0 1\n0 1 0 1\n";
const char *const BesideFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                               "3 0 0 1\n2 0 0 1\n3 1 0 1\n2 1 0 1\n";
// The flat patch with its first corner at weight 0.5 (the file holds x*w y*w z*w w).
const char *const LightCornerFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                                    "0.5 0 0 0.5\n0 0 0 1\n1 1 0 1\n0 1 0 1\n";
// Flat patches one behind the other: the front one at z 0, the back one larger at z 2.
const char *const FrontFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                              "1 -1 0 1\n-1 -1 0 1\n1 1 0 1\n-1 1 0 1\n";
const char *const BackFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "2 -2 2 1\n-2 -2 2 1\n2 2 2 1\n-2 2 2 1\n";
// A 3 x 2 net whose points crowd at two places: (row 0, column 2) beside (row 1, column 0),
// and (row 1, column 1) beside (row 1, column 2).
const char *const CrowdedFile = "2 2\n5\n0\n0\n1\n2\n2\n4\n0\n0\n1\n1\n3 2\n"
                                "0 0 0 1\n2 0 0 1\n4 0 0 1\n"
                                "4.01 0.01 0 1\n0 2 0 1\n0.01 2.01 0 1\n";

// The camera as the viewer sets it up: at the origin looking along +Z, view window 0.5 by
// 0.375 at 640 x 480. A point along +X lands left of the centre, one along +Y above it.
constexpr float ViewWindowX = 0.5f;
// Where every load puts the model.
const Vector ViewerClumpStart = {0.0f, 0.0f, 3.0f};
constexpr float ViewWindowY = 0.375f;

struct ScreenPoint {
    float x, y;
};

ScreenPoint ScreenOf(const Vector &world)
{
    return {(0.5f - 0.5f * world.x / (ViewWindowX * world.z)) * 640.0f,
            (0.5f - 0.5f * world.y / (ViewWindowY * world.z)) * 480.0f};
}

Vector Cartesian(const NurbsSurface *patch, int32_t index)
{
    const float w = patch->weights[index];
    const float *p = patch->points + 3 * index;
    return {p[0] / w, p[1] / w, p[2] / w};
}

// Where a control point of a patch of the unturned model at (0, 0, 3) shows.
ScreenPoint ScreenOfPoint(const NurbsSurface *patch, int32_t index)
{
    Vector p = Cartesian(patch, index);
    p.z += 3.0f;
    return ScreenOf(p);
}

}   // namespace

class ControlsTest : public ViewerGlTest {
protected:
    void SetUp() override
    {
        ViewerGlTest::SetUp();
        CameraSizeRect size = {0, 0, Width, Height};
        ASSERT_EQ(ViewerEventHandler(EventCameraSize, &size), EventHandled);
        std::ofstream("flat.nrb") << FlatFile;
        std::ofstream("beside.nrb") << BesideFile;
        std::ofstream("light.nrb") << LightCornerFile;
        std::ofstream("front.nrb") << FrontFile;
        std::ofstream("back.nrb") << BackFile;
        std::ofstream("crowded.nrb") << CrowdedFile;
    }

    static EventResult Key(int32_t code, int32_t keyCode)
    {
        KeyEvent key = {0, keyCode};
        return DispatchKeyEvent(code, &key);
    }

    static void Press(int32_t keyCode)
    {
        Key(EventKeyDown, keyCode);
        Key(EventKeyUp, keyCode);
    }

    static EventResult Button(int32_t code, float x, float y)
    {
        MouseEvent mouse = {x, y, 0.0f, 0.0f, 0, 0};
        return DispatchMouseEvent(code, &mouse);
    }

    // Button-ups carry no position, as the platform layer sends them.
    static EventResult Release(int32_t code) { return DispatchMouseEvent(code, nullptr); }

    // A straight move from (x, y) by (dx, dy) in `steps` equal moves.
    static void Move(float x, float y, float dx, float dy, int32_t steps = 1)
    {
        for (int32_t i = 1; i <= steps; ++i) {
            MouseEvent mouse = {x + dx * float(i) / float(steps), y + dy * float(i) / float(steps),
                                dx / float(steps), dy / float(steps), 0, 0};
            DispatchMouseEvent(EventMouseMove, &mouse);
        }
    }

    // Control held, left click.
    static void ControlClick(float x, float y)
    {
        Key(EventKeyDown, KeyLeftControl);
        Button(EventLeftButtonDown, x, y);
        Release(EventLeftButtonUp);
        Key(EventKeyUp, KeyLeftControl);
    }

    static NurbsSurface *Nth(int32_t n)
    {
        NurbsSurface *patch = Patches.head;
        while (patch && n-- > 0) {
            patch = patch->next;
        }
        return patch;
    }

    // Picks over the window until `patch` is the one selected.
    static bool Select(const NurbsSurface *patch)
    {
        for (int32_t y = 4; y < Height; y += 8) {
            for (int32_t x = 4; x < Width; x += 8) {
                if (PickPatch(float(x), float(y)) && ViewerSelection.patch == patch) {
                    return true;
                }
            }
        }
        return false;
    }

    static Matrix *ClumpModelling() { return FrameGetModelling(ClumpGetFrame(PatchScene.clump)); }
};

// ---------------------------------------------------------------------------------------------
// The held keys.

TEST_F(ControlsTest, ShiftAndControlAreHeldFromTheirKeyDownToTheirKeyUp)
{
    struct Case {
        int32_t keyCode;
        int32_t ViewerSettingsRecord::*flag;
    };
    const Case cases[] = {{KeyLeftShift, &ViewerSettingsRecord::shiftHeld},
                          {KeyRightShift, &ViewerSettingsRecord::shiftHeld},
                          {KeyLeftControl, &ViewerSettingsRecord::controlHeld},
                          {KeyRightControl, &ViewerSettingsRecord::controlHeld}};
    for (int32_t mode : {MenuShown, MenuHidden, MenuHelp}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << c.keyCode);
            MenuSetMode(mode);
            EXPECT_EQ(Key(EventKeyDown, c.keyCode), EventHandled);
            EXPECT_EQ(ViewerSettings.*c.flag, 1);
            EXPECT_EQ(Key(EventKeyUp, c.keyCode), EventHandled);
            EXPECT_EQ(ViewerSettings.*c.flag, 0);
        }
    }
    MenuSetMode(MenuHidden);
    EXPECT_EQ(Key(EventKeyDown, 'q'), EventNotHandled);
}

// The help pages answer every key: a Shift let go while they show is still let go, and the
// left drag after them turns the model instead of picking points.
TEST_F(ControlsTest, AShiftLetGoOverTheHelpPagesIsLetGo)
{
    Load({"flat.nrb"});
    ControlClick(320, 240);
    ASSERT_NE(ViewerSelection.patch, nullptr);
    Key(EventKeyDown, KeyLeftShift);
    Press(' ');   // menu to help
    ASSERT_EQ(MenuGetMode(), MenuHelp);
    Key(EventKeyUp, KeyLeftShift);
    EXPECT_EQ(ViewerSettings.shiftHeld, 0);
    Press(' ');   // help to hidden
    const ScreenPoint corner = ScreenOfPoint(Patches.head, 0);
    Button(EventLeftButtonDown, corner.x, corner.y);
    EXPECT_EQ(ViewerSelection.rotating, 1);
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    Release(EventLeftButtonUp);
}

// An error box takes the keyboard; the release it sends first (key index and code 0xff) lets
// go of both.
TEST_F(ControlsTest, TheReleaseBeforeAnErrorBoxLetsGoOfShiftAndControl)
{
    Key(EventKeyDown, KeyLeftShift);
    Key(EventKeyDown, KeyRightControl);
    KeyEvent release = {0xff, 0xff};
    DispatchKeyEvent(EventKeyUp, &release);
    EXPECT_EQ(ViewerSettings.shiftHeld, 0);
    EXPECT_EQ(ViewerSettings.controlHeld, 0);
}

// ---------------------------------------------------------------------------------------------
// Turning and moving the model.

// One degree per pixel: 90 pixels right turn the model a quarter about the screen's vertical,
// 90 down a quarter about its horizontal (the top towards the viewer), about the model's own
// origin; 10 pixels of a right drag down bring it 1 towards the camera.
TEST_F(ControlsTest, LeftDragsTurnAndRightDragsMoveTheModel)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    struct Case {
        const char *what;
        int32_t down, up;
        float dx, dy;
        Vector right, at, pos;
    };
    const Case cases[] = {
        {"90 pixels right", EventLeftButtonDown, EventLeftButtonUp, 90, 0,
         {0, 0, -1}, {1, 0, 0}, {0, 0, 3}},
        {"90 pixels down", EventLeftButtonDown, EventLeftButtonUp, 0, 90,
         {1, 0, 0}, {0, 1, 0}, {0, 0, 3}},
        {"10 pixels down, right button", EventRightButtonDown, EventRightButtonUp, 0, 10,
         {1, 0, 0}, {0, 0, 1}, {0, 0, 2}},
        {"10 pixels up, right button", EventRightButtonDown, EventRightButtonUp, 0, -10,
         {1, 0, 0}, {0, 0, 1}, {0, 0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameTranslate(ClumpGetFrame(PatchScene.clump), &ViewerClumpStart, CombineReplace);
        EXPECT_EQ(Button(c.down, 320, 240), EventHandled);
        Move(320, 240, c.dx, c.dy, 9);
        EXPECT_EQ(Release(c.up), EventHandled);
        Move(320 + c.dx, 240 + c.dy, 30, 30, 3);   // after the button-up nothing moves
        const Matrix *m = ClumpModelling();
        EXPECT_NEAR(m->right.x, c.right.x, 1e-4f);
        EXPECT_NEAR(m->right.y, c.right.y, 1e-4f);
        EXPECT_NEAR(m->right.z, c.right.z, 1e-4f);
        EXPECT_NEAR(m->at.x, c.at.x, 1e-4f);
        EXPECT_NEAR(m->at.y, c.at.y, 1e-4f);
        EXPECT_NEAR(m->at.z, c.at.z, 1e-4f);
        EXPECT_NEAR(m->pos.x, c.pos.x, 1e-4f);
        EXPECT_NEAR(m->pos.y, c.pos.y, 1e-4f);
        EXPECT_NEAR(m->pos.z, c.pos.z, 1e-4f);
        // The view direction follows: from the model's origin to the camera, in its frame.
        Matrix inverse;
        MatrixSetIdentity(&inverse);
        MatrixInvert(&inverse, FrameGetLTM(ClumpGetFrame(PatchScene.clump)));
        const Vector eye = {0, 0, 0};
        Vector expected;
        TransformPoints(&expected, &eye, 1, &inverse);
        VecNormalize(&expected, &expected);
        EXPECT_NEAR(ViewerScene.viewDirection.x, expected.x, 1e-4f);
        EXPECT_NEAR(ViewerScene.viewDirection.z, expected.z, 1e-4f);
    }
    // The wheel is not the viewer's.
    int32_t forward = 1;
    EXPECT_EQ(ViewerMouseHandler(EventMouseWheel, &forward), EventNotHandled);
}

TEST_F(ControlsTest, ALoadAfterATurnShowsTheModelUnturnedAtItsStart)
{
    Load({"flat.nrb"});
    Button(EventLeftButtonDown, 320, 240);
    Move(320, 240, 40, 25, 5);
    Release(EventLeftButtonUp);
    Button(EventRightButtonDown, 320, 240);
    Move(320, 240, 0, 7);
    Release(EventRightButtonUp);
    ASSERT_GT(std::fabs(ClumpModelling()->right.z), 0.1f);
    Load({"beside.nrb"});
    const Matrix *m = ClumpModelling();
    EXPECT_FLOAT_EQ(m->right.x, 1.0f);
    EXPECT_FLOAT_EQ(m->up.y, 1.0f);
    EXPECT_FLOAT_EQ(m->at.z, 1.0f);
    EXPECT_FLOAT_EQ(m->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(m->pos.y, 0.0f);
    EXPECT_FLOAT_EQ(m->pos.z, 3.0f);
}

// Focus gone to another window: no button-up need come, and the turn ends with the focus.
// Likewise a button-up over the help pages, which take every mouse event.
TEST_F(ControlsTest, AGestureEndsWithTheFocusAndWithAButtonUpOverTheHelp)
{
    Load({"flat.nrb"});
    for (int32_t viaHelp = 0; viaHelp < 2; ++viaHelp) {
        SCOPED_TRACE(viaHelp ? "button-up over the help" : "focus lost");
        MenuSetMode(MenuHidden);
        FrameTranslate(ClumpGetFrame(PatchScene.clump), &ViewerClumpStart, CombineReplace);
        Button(EventLeftButtonDown, 320, 240);
        Button(EventRightButtonDown, 320, 240);
        ASSERT_EQ(ViewerSelection.rotating, 1);
        if (viaHelp) {
            MenuSetMode(MenuHelp);
            Release(EventLeftButtonUp);
            Release(EventRightButtonUp);
            MenuSetMode(MenuHidden);
        } else {
            int32_t active = 0;
            DispatchEvent(EventActivate, &active);
        }
        EXPECT_EQ(ViewerSelection.rotating, 0);
        EXPECT_EQ(ViewerSelection.zooming, 0);
        Move(320, 240, 30, 30, 3);
        EXPECT_FLOAT_EQ(ClumpModelling()->right.x, 1.0f);
        EXPECT_FLOAT_EQ(ClumpModelling()->pos.z, 3.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Picking a patch.

TEST_F(ControlsTest, ControlClickSelectsThePatchUnderTheCursorOrNone)
{
    Load({"flat.nrb", "beside.nrb"});
    NurbsSurface *beside = Nth(0);
    NurbsSurface *flat = Nth(1);
    // The pair is fitted together around the origin: flat (x 0 .. 1) goes to -x and shows
    // right of the centre, beside (x 2 .. 3) left of it.
    const ScreenPoint onFlat = ScreenOf({-0.63f, 0.0f, 3.0f});
    const ScreenPoint onBeside = ScreenOf({0.63f, 0.0f, 3.0f});
    ControlClick(onFlat.x, onFlat.y);
    EXPECT_EQ(ViewerSelection.patch, flat);
    ControlClick(onBeside.x, onBeside.y);
    EXPECT_EQ(ViewerSelection.patch, beside);
    // Control and Shift together, and Control with the right button, do nothing.
    Key(EventKeyDown, KeyLeftControl);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, onFlat.x, onFlat.y);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
    Button(EventRightButtonDown, onFlat.x, onFlat.y);
    Release(EventRightButtonUp);
    Key(EventKeyUp, KeyLeftControl);
    EXPECT_EQ(ViewerSelection.patch, beside);
    EXPECT_EQ(ViewerSelection.zooming, 0);
    // The empty background between and around them.
    for (const ScreenPoint &empty : {ScreenOf({0, 0, 3}), ScreenPoint{5, 5}}) {
        ControlClick(onBeside.x, onBeside.y);
        ASSERT_EQ(ViewerSelection.patch, beside);
        ControlClick(empty.x, empty.y);
        EXPECT_EQ(ViewerSelection.patch, nullptr);
    }
}

// The nearest hit wins whichever atomic is tested first (the clump visits the newest first).
TEST_F(ControlsTest, PickPatchTakesTheNearestHit)
{
    for (int32_t frontFirst = 0; frontFirst < 2; ++frontFirst) {
        SCOPED_TRACE(frontFirst ? "front loaded first" : "back loaded first");
        if (frontFirst) {
            Load({"front.nrb", "back.nrb"});
        } else {
            Load({"back.nrb", "front.nrb"});
        }
        NurbsSurface *front = frontFirst ? Nth(1) : Nth(0);
        NurbsSurface *back = frontFirst ? Nth(0) : Nth(1);
        EXPECT_EQ(PickPatch(320, 240), 1);
        EXPECT_EQ(ViewerSelection.patch, front);
        // Beside the front patch only the back one is hit.
        const Vector edge = Cartesian(back, 0);
        const ScreenPoint outer = ScreenOf({edge.x * 0.9f, 0.0f, edge.z + 3.0f});
        EXPECT_EQ(PickPatch(outer.x, outer.y), 1);
        EXPECT_EQ(ViewerSelection.patch, back);
    }
}

// With Patch preview on, moving over a patch selects it, moving off clears it, and
// Shift+click picks no control point.
TEST_F(ControlsTest, PatchPreviewSelectsWhatTheCursorIsOver)
{
    Load({"flat.nrb", "beside.nrb"});
    MenuSetMode(MenuHidden);
    Press('p');
    ASSERT_EQ(ViewerSettings.patchPreview, 1);
    const ScreenPoint onFlat = ScreenOf({-0.63f, 0.0f, 3.0f});
    Move(onFlat.x - 1, onFlat.y, 1, 0);
    EXPECT_EQ(ViewerSelection.patch, Nth(1));
    Move(5, 5, 1, 0);
    EXPECT_EQ(ViewerSelection.patch, nullptr);
    Move(onFlat.x - 1, onFlat.y, 1, 0);
    const ScreenPoint corner = ScreenOfPoint(Nth(1), 0);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    EXPECT_EQ(ViewerSelection.pointPicked, 0);
    Release(EventLeftButtonUp);
    Button(EventRightButtonDown, corner.x, corner.y);
    EXPECT_EQ(ViewerSelection.draggingWeight, 0);
    Release(EventRightButtonUp);
    Key(EventKeyUp, KeyLeftShift);
}

// ---------------------------------------------------------------------------------------------
// Picking and editing a control point.

TEST_F(ControlsTest, ShiftLeftDragMovesThePickedPointUnderTheCursor)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *patch = Patches.head;
    ControlClick(320, 240);
    ASSERT_EQ(ViewerSelection.patch, patch);
    // Not in the box (4 pixels and more away), then just inside it.
    const ScreenPoint corner = ScreenOfPoint(patch, 3);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x + 4.01f, corner.y);
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    Release(EventLeftButtonUp);
    Button(EventLeftButtonDown, corner.x + 3.99f, corner.y - 3.99f);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    EXPECT_EQ(ViewerSelection.pointPicked, 1);
    EXPECT_EQ(patch->pickedColumn, 1);
    EXPECT_EQ(patch->pickedRow, 1);
    EXPECT_EQ(patch->pickedIndex, 3);
    EXPECT_NEAR(ViewerSelection.pickedDepth, 3.0f, 1e-4f);

    const Vector before = Cartesian(patch, 3);
    const float weight = patch->weights[3];
    Move(corner.x, corner.y, 40, -30, 10);
    const Vector after = Cartesian(patch, 3);
    const ScreenPoint shown = ScreenOfPoint(patch, 3);
    EXPECT_NEAR(shown.x, corner.x + 40, 0.01f);
    EXPECT_NEAR(shown.y, corner.y - 30, 0.01f);
    EXPECT_NEAR(after.z, before.z, 1e-5f);   // at its picked depth
    EXPECT_FLOAT_EQ(patch->weights[3], weight);
    // The grid follows: its corner vertex is the corner point of a bilinear patch.
    Geometry *geometry = patch->atomic->geometry;
    const Vector *vertices = GeometryGetMorphKey(geometry, 0)->vertices;
    const int32_t last = (patch->resU + 1) * (patch->resV + 1) - 1;
    EXPECT_NEAR(vertices[last].x, after.x, 1e-5f);
    EXPECT_NEAR(vertices[last].y, after.y, 1e-5f);

    Release(EventLeftButtonUp);
    EXPECT_EQ(ViewerSelection.pointPicked, 0);
    Move(corner.x + 40, corner.y - 30, 10, 10);
    EXPECT_FLOAT_EQ(Cartesian(patch, 3).x, after.x);
    Key(EventKeyUp, KeyLeftShift);
}

// Picking skips atomics whose bounding sphere the line misses; the sphere follows a dragged
// point, so a click on the part of a patch moved far outside its old sphere still selects it.
// The wave's corner point moves only a corner window of its grid, where the sphere grows.
TEST_F(ControlsTest, ACornerDraggedFarOutIsStillPicked)
{
    const std::string wave = std::string(CORVEL_MODELS_DIR) + "/wave.nrb";
    Load({wave.c_str()});
    MenuSetMode(MenuHidden);
    NurbsSurface *patch = Patches.head;
    const ScreenPoint corner = ScreenOfPoint(patch, 0);
    ControlClick(0.9f * corner.x + 0.1f * 320, 0.9f * corner.y + 0.1f * 240);
    ASSERT_EQ(ViewerSelection.patch, patch);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    const float dx = corner.x < 320 ? -150.0f : 150.0f;
    const float dy = corner.y < 240 ? -120.0f : 120.0f;
    Move(corner.x, corner.y, dx, dy, 20);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
    ASSERT_LT(patch->windowLastColumn - patch->windowFirstColumn, patch->resU);   // a window
    ViewerFrame();
    const ScreenPoint moved = ScreenOfPoint(patch, 0);
    ASSERT_NEAR(moved.x, corner.x + dx, 0.01f);
    // Beyond the corner: nothing; just inside it, far from where it was: the patch.
    ControlClick(moved.x + 0.05f * dx, moved.y + 0.05f * dy);
    EXPECT_EQ(ViewerSelection.patch, nullptr);
    ControlClick(moved.x - 0.02f * dx, moved.y - 0.02f * dy);
    EXPECT_EQ(ViewerSelection.patch, patch);
}

// Within the box the first point in row order wins: a lower row over a lower column, then the
// lower column of one row.
TEST_F(ControlsTest, OfPointsInTheBoxTheLowerRowThenTheLowerColumnIsPicked)
{
    Load({"crowded.nrb"});
    NurbsSurface *patch = Patches.head;
    ASSERT_EQ(patch->pointsU, 3);
    ASSERT_TRUE(Select(patch));
    struct Case {
        int32_t at;             // the point whose pixel is clicked
        int32_t row, column;    // the one picked
    };
    const Case cases[] = {{3, 0, 2}, {2, 0, 2}, {5, 1, 1}, {4, 1, 1}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "at point " << c.at);
        const ScreenPoint p = ScreenOfPoint(patch, c.at);
        ASSERT_EQ(PickControlPoint(p.x, p.y), 1);
        EXPECT_EQ(patch->pickedRow, c.row);
        EXPECT_EQ(patch->pickedColumn, c.column);
        EXPECT_EQ(patch->pickedIndex, c.row * 3 + c.column);
    }
    EXPECT_EQ(PickControlPoint(5, 5), 0);
}

// 0.01 per pixel up; a result at or below 0 keeps 0.001, and the point stays where it was.
TEST_F(ControlsTest, ShiftRightDragChangesTheWeightAndKeepsItAboveZero)
{
    struct Case {
        const char *what;
        const char *file;
        float dy;
        int32_t steps;
        float weight;
    };
    const Case cases[] = {
        {"10 pixels up", "flat.nrb", -10, 10, 1.1f},
        {"20 pixels down", "flat.nrb", 20, 4, 0.8f},
        {"exactly to 0", "light.nrb", 50, 1, 0.001f},
        {"below 0", "flat.nrb", 150, 5, 0.001f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load({c.file});
        MenuSetMode(MenuHidden);
        NurbsSurface *patch = Patches.head;
        ControlClick(320, 240);
        ASSERT_EQ(ViewerSelection.patch, patch);
        const ScreenPoint corner = ScreenOfPoint(patch, 0);
        const Vector before = Cartesian(patch, 0);
        Key(EventKeyDown, KeyRightShift);
        Button(EventRightButtonDown, corner.x, corner.y);
        ASSERT_EQ(ViewerSelection.draggingWeight, 1);
        EXPECT_EQ(ViewerSelection.zooming, 0);
        Move(corner.x, corner.y, 0, c.dy, c.steps);
        EXPECT_NEAR(patch->weights[0], c.weight, 1e-5f);
        const Vector after = Cartesian(patch, 0);
        EXPECT_NEAR(after.x, before.x, 1e-4f);
        EXPECT_NEAR(after.y, before.y, 1e-4f);
        EXPECT_NEAR(after.z, before.z, 1e-4f);
        // Every grid vertex stays a number.
        const MorphKey *key = GeometryGetMorphKey(patch->atomic->geometry, 0);
        for (int32_t k = 0; k < (patch->resU + 1) * (patch->resV + 1); ++k) {
            ASSERT_TRUE(std::isfinite(key->vertices[k].x) && std::isfinite(key->normals[k].z))
                << "vertex " << k;
        }
        Release(EventRightButtonUp);
        Key(EventKeyUp, KeyRightShift);
        EXPECT_EQ(ViewerSelection.pointPicked, 0);
        EXPECT_FLOAT_EQ(ClumpModelling()->pos.z, 3.0f);   // no zoom went with it
    }
}

// A patch without an atomic (its geometry lost) is skipped by the point pick and the edits.
TEST_F(ControlsTest, APatchWithoutAnAtomicHasNoPointToPickOrEdit)
{
    Load({"flat.nrb"});
    NurbsSurface *patch = Patches.head;
    ControlClick(320, 240);
    const ScreenPoint corner = ScreenOfPoint(patch, 0);
    ASSERT_EQ(PickControlPoint(corner.x, corner.y), 1);
    const Vector before = Cartesian(patch, 0);
    ReleasePatchGeometry(patch);
    ASSERT_EQ(patch->atomic, nullptr);
    DragControlPoint(corner.x + 30, corner.y);
    ChangeWeight(0.5f);
    EXPECT_FLOAT_EQ(Cartesian(patch, 0).x, before.x);
    EXPECT_FLOAT_EQ(patch->weights[0], 1.0f);
    EXPECT_EQ(PickControlPoint(corner.x, corner.y), 0);
    // Nor without a picked point or a selection.
    ViewerClearSelection();
    DragControlPoint(corner.x, corner.y);
    ChangeWeight(0.5f);
    EXPECT_EQ(PickControlPoint(corner.x, corner.y), 0);
}

// ---------------------------------------------------------------------------------------------
// The selection and what ends its gestures.

// The list emptied by a load that then fails brings no rebuild: the selection and its gesture
// go with the list, and the frame, the handlers, R and T read no freed record (the sanitizer
// build would see it).
TEST_F(ControlsTest, ASelectionDoesNotOutliveItsPatchList)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    ControlClick(320, 240);
    const ScreenPoint corner = ScreenOfPoint(Patches.head, 0);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    DestroyAllSurfaces();   // what a load does before it reads its file
    ViewerFrame();
    EXPECT_EQ(ViewerSelection.patch, nullptr);
    EXPECT_EQ(ViewerSelection.pointPicked, 0);
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    EXPECT_EQ(ViewerTotals.patchCount, 0);
    Move(corner.x, corner.y, 20, 20, 2);
    Release(EventLeftButtonUp);
    Button(EventLeftButtonDown, corner.x, corner.y);
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
    Press('r');
    Press('t');
    ViewerFrame();

    // The same without a frame between: the next event already finds the selection gone.
    Load({"flat.nrb"});
    ControlClick(320, 240);
    ASSERT_NE(ViewerSelection.patch, nullptr);
    DestroyAllSurfaces();
    Press('t');
    EXPECT_EQ(ViewerSelection.patch, nullptr);

    // A rebuild clears it too.
    Load({"flat.nrb"});
    ControlClick(320, 240);
    ASSERT_NE(ViewerSelection.patch, nullptr);
    Load({"flat.nrb"});
    EXPECT_EQ(ViewerSelection.patch, nullptr);
}

// A point or weight gesture belongs to the patch whose point was picked: a pick of another
// patch (Ctrl+click) or of none ends it; Patch preview switched on during it picks nothing
// until it ends.
TEST_F(ControlsTest, ANewSelectionEndsThePointGesture)
{
    Load({"flat.nrb", "beside.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *flat = Nth(1);
    const ScreenPoint onFlat = ScreenOf({-0.63f, 0.0f, 3.0f});
    const ScreenPoint onBeside = ScreenOf({0.63f, 0.0f, 3.0f});
    const ScreenPoint corner = ScreenOfPoint(flat, 0);
    for (const ScreenPoint &other : {onBeside, ScreenPoint{5, 5}}) {
        ControlClick(onFlat.x, onFlat.y);
        ASSERT_EQ(ViewerSelection.patch, flat);
        Key(EventKeyDown, KeyLeftShift);
        Button(EventRightButtonDown, corner.x, corner.y);
        Key(EventKeyUp, KeyLeftShift);
        ASSERT_EQ(ViewerSelection.draggingWeight, 1);
        Key(EventKeyDown, KeyLeftControl);
        Button(EventLeftButtonDown, other.x, other.y);
        Release(EventLeftButtonUp);
        Key(EventKeyUp, KeyLeftControl);
        EXPECT_NE(ViewerSelection.patch, flat);
        EXPECT_EQ(ViewerSelection.draggingWeight, 0);
        EXPECT_EQ(ViewerSelection.pointPicked, 0);
        const float weight = flat->weights[0];
        Move(corner.x, corner.y, 0, -20, 2);
        EXPECT_FLOAT_EQ(flat->weights[0], weight);
        Release(EventRightButtonUp);
    }

    // P during a point drag: the drag goes on over the other patch, which is not selected.
    ControlClick(onFlat.x, onFlat.y);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    Press('p');
    ASSERT_EQ(ViewerSettings.patchPreview, 1);
    Move(corner.x, corner.y, onBeside.x - corner.x, onBeside.y - corner.y, 10);
    EXPECT_EQ(ViewerSelection.patch, flat);
    EXPECT_EQ(ViewerSelection.draggingPoint, 1);
    EXPECT_NEAR(ScreenOfPoint(flat, 0).x, onBeside.x, 0.01f);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
    Move(4, 4, 1, 0);
    EXPECT_EQ(ViewerSelection.patch, nullptr);   // hovering picks again once the drag is over
}

// A steady frame while a point is dragged allocates nothing through the engine: the patch's
// window is evaluated into kept room and its geometry instanced into the arena.
TEST_F(ControlsTest, ASteadyFrameDuringAPointDragAllocatesNothing)
{
    Load({"flat.nrb"});
    ControlClick(320, 240);
    const ScreenPoint corner = ScreenOfPoint(Patches.head, 0);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    // A pixel to the left in every frame.
    float x = corner.x;
    auto frame = [&x, &corner]() {
        Move(x, corner.y, -1, 0);
        x -= 1;
        ViewerFrame();
    };
    for (int32_t i = 0; i < 10; ++i) {
        frame();
    }
    CountingMemoryStart();
    for (int32_t i = 0; i < 100; ++i) {
        frame();
    }
    CountingMemoryStop();
    EXPECT_EQ(CountingMemory.allocations, 0);
    EXPECT_NEAR(ScreenOfPoint(Patches.head, 0).x, corner.x - 110, 0.01f);   // dragged throughout
    EXPECT_EQ(ViewerSelection.draggingPoint, 1);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
}

// ---------------------------------------------------------------------------------------------
// Undo, redo and the reload of a followed file.

// Control+Z puts the dragged point and the grid it moved back where they were, Control+Y and
// Control+Shift+Z bring the drag again; the step's patch becomes the selection.
TEST_F(ControlsTest, ControlZAndControlYUndoAndRedoADragWithItsGrid)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *patch = Patches.head;
    Geometry *geometry = patch->atomic->geometry;
    const int32_t last = (patch->resU + 1) * (patch->resV + 1) - 1;
    const Vector *vertices = GeometryGetMorphKey(geometry, 0)->vertices;
    const Vector cornerBefore = Cartesian(patch, 3);
    const Vector vertexBefore = vertices[last];
    ControlClick(320, 240);
    const ScreenPoint corner = ScreenOfPoint(patch, 3);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventLeftButtonDown, corner.x, corner.y);
    ASSERT_EQ(ViewerSelection.draggingPoint, 1);
    Move(corner.x, corner.y, 30, 20, 3);
    Release(EventLeftButtonUp);
    Key(EventKeyUp, KeyLeftShift);
    const Vector cornerAfter = Cartesian(patch, 3);
    const Vector vertexAfter = vertices[last];
    ASSERT_GT(std::fabs(vertexAfter.x - vertexBefore.x), 0.01f);
    ControlClick(5, 5);   // nothing selected
    ASSERT_EQ(ViewerSelection.patch, nullptr);

    auto controlKey = [](int32_t keyCode, bool shift) {
        Key(EventKeyDown, KeyLeftControl);
        if (shift) {
            Key(EventKeyDown, KeyLeftShift);
        }
        EXPECT_EQ(Key(EventKeyDown, keyCode), EventHandled);
        Key(EventKeyUp, keyCode);
        if (shift) {
            Key(EventKeyUp, KeyLeftShift);
        }
        Key(EventKeyUp, KeyLeftControl);
    };
    struct Step {
        int32_t keyCode;
        bool shift;
        const Vector &corner;
        const Vector &vertex;
    };
    const Step steps[] = {
        {'z', false, cornerBefore, vertexBefore},
        {'z', false, cornerBefore, vertexBefore},   // nothing more to undo
        {'y', false, cornerAfter, vertexAfter},
        {'z', false, cornerBefore, vertexBefore},
        {'z', true, cornerAfter, vertexAfter},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(1, char(step.keyCode)) + (step.shift ? " with Shift" : ""));
        controlKey(step.keyCode, step.shift);
        EXPECT_EQ(ViewerSelection.patch, patch);
        EXPECT_EQ(ViewerSelection.pointPicked, 0);
        EXPECT_FLOAT_EQ(Cartesian(patch, 3).x, step.corner.x);
        EXPECT_FLOAT_EQ(Cartesian(patch, 3).y, step.corner.y);
        EXPECT_NEAR(vertices[last].x, step.vertex.x, 1e-6f);
        EXPECT_NEAR(vertices[last].y, step.vertex.y, 1e-6f);
    }
    // Z, Y and S alone are no commands.
    EXPECT_EQ(Key(EventKeyDown, 'z'), EventNotHandled);
    Key(EventKeyUp, 'z');
    EXPECT_FLOAT_EQ(Cartesian(patch, 3).x, cornerAfter.x);
}

// A drag under way when Control+Z comes is finished as a step and undone; a weight gesture is
// a step as well; a load forgets them all.
TEST_F(ControlsTest, UndoFinishesADragUnderWayAndALoadForgetsEveryStep)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *patch = Patches.head;
    ControlClick(320, 240);
    const ScreenPoint corner = ScreenOfPoint(patch, 0);
    Key(EventKeyDown, KeyLeftShift);
    Button(EventRightButtonDown, corner.x, corner.y);
    Move(corner.x, corner.y, 0, -20, 2);
    Release(EventRightButtonUp);
    EXPECT_NEAR(patch->weights[0], 1.2f, 1e-5f);
    const Vector before = Cartesian(patch, 0);
    Button(EventLeftButtonDown, corner.x, corner.y);
    Move(corner.x, corner.y, 25, 0, 5);
    // Shift is let go (the drag goes on while the button is down): with it, Z would redo.
    Key(EventKeyUp, KeyLeftShift);
    Key(EventKeyDown, KeyLeftControl);
    Key(EventKeyDown, 'z');
    Key(EventKeyUp, 'z');
    EXPECT_EQ(ViewerSelection.draggingPoint, 0);
    EXPECT_FLOAT_EQ(Cartesian(patch, 0).x, before.x);
    Move(corner.x + 25, corner.y, 10, 0);   // the button is still down: no drag any more
    EXPECT_FLOAT_EQ(Cartesian(patch, 0).x, before.x);
    Release(EventLeftButtonUp);
    Key(EventKeyDown, 'z');
    Key(EventKeyUp, 'z');
    Key(EventKeyUp, KeyLeftControl);
    EXPECT_FLOAT_EQ(patch->weights[0], 1.0f);

    Key(EventKeyDown, KeyLeftControl);
    Key(EventKeyDown, 'y');
    Key(EventKeyUp, 'y');
    Key(EventKeyUp, KeyLeftControl);
    EXPECT_NEAR(patch->weights[0], 1.2f, 1e-5f);
    EXPECT_EQ(HistoryUndoCount(), 1);
    EXPECT_EQ(HistoryRedoCount(), 1);
    Load({"flat.nrb"});
    EXPECT_EQ(HistoryUndoCount(), 0);
    EXPECT_EQ(HistoryRedoCount(), 0);
    Key(EventKeyDown, KeyLeftControl);
    Key(EventKeyDown, 'z');
    Key(EventKeyUp, 'z');
    Key(EventKeyUp, KeyLeftControl);
    EXPECT_FLOAT_EQ(Patches.head->weights[0], 1.0f);
}

// A followed file read anew takes its patch's place, number, resolution and fit; the selection
// moves to the new record, and only that patch's steps are forgotten. A file that is no patch
// now leaves everything as it was.
TEST_F(ControlsTest, AChangedFileIsReadAnewInItsPatchsPlace)
{
    ViewerSettings.uRes = 9;
    ViewerSettings.vRes = 7;
    Load({"flat.nrb", "beside.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *beside = Nth(0);
    NurbsSurface *flat = Nth(1);
    ASSERT_EQ(std::string(flat->sourcePath), "flat.nrb");
    ASSERT_TRUE(RetessellatePatch(flat, 5, 4));
    const ScreenPoint onFlat = ScreenOf({-0.63f, 0.0f, 3.0f});
    ControlClick(onFlat.x, onFlat.y);
    ASSERT_EQ(ViewerSelection.patch, flat);
    // A step on each patch.
    for (NurbsSurface *patch : {flat, beside}) {
        HistoryBeginEdit(patch, 0);
        patch->weights[0] = 2.0f;
        ASSERT_EQ(HistoryEndEdit(), 1);
    }
    const int32_t number = flat->patchNumber;
    const Vector shownBefore = Cartesian(flat, 1);

    // The second point 0.5 further along x in the file.
    std::ofstream("flat.nrb") << "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                                 "1 0 0 1\n0.5 0 0 1\n1 1 0 1\n0 1 0 1\n";
    ViewerFollowChangedFile("flat.nrb");
    NurbsSurface *fresh = Nth(1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Nth(0), beside);
    EXPECT_EQ(fresh->patchNumber, number);
    EXPECT_EQ(fresh->resU, 5);
    EXPECT_EQ(fresh->resV, 4);
    EXPECT_NE(fresh->atomic, nullptr);
    EXPECT_EQ(ViewerSelection.patch, fresh);
    EXPECT_FALSE(fresh->edited);
    EXPECT_FLOAT_EQ(fresh->weights[0], 1.0f);
    // Under the fit of the pair: the shown step is the file's times the fit's scale.
    EXPECT_NEAR(Cartesian(fresh, 1).x - shownBefore.x, 0.5f * fresh->placementScale, 1e-5f);
    EXPECT_NEAR(Cartesian(fresh, 1).y, shownBefore.y, 1e-6f);
    EXPECT_EQ(ViewerTotals.patchCount, 2);
    EXPECT_EQ(ViewerTotals.triangleCount, 2 * 5 * 4 + 2 * 9 * 7);
    // The replaced record's step is gone (ASan sees any touch of it); beside's stays.
    EXPECT_EQ(HistoryUndoCount(), 1);
    EXPECT_EQ(HistoryUndo(), beside);
    EXPECT_FLOAT_EQ(beside->weights[0], 1.0f);
    ViewerFrame();

    // Half a file: the patch stays, and a change of no patch's file is nothing.
    std::ofstream("flat.nrb") << "2 2\n4\n0\n";
    ViewerFollowChangedFile("flat.nrb");
    ViewerFollowChangedFile("other.nrb");
    EXPECT_EQ(Nth(1), fresh);
    EXPECT_EQ(ViewerSelection.patch, fresh);
    EXPECT_NEAR(Cartesian(fresh, 1).x - shownBefore.x, 0.5f * fresh->placementScale, 1e-5f);
    ViewerFrame();
}

// F12 asks for the next frame as it shows, over the help pages as well: the frame writes it
// into the pictures folder once drawn, and the statistics tell where.
TEST_F(ControlsTest, F12WritesTheNextFrameIntoThePicturesFolder)
{
    Load({"flat.nrb"});
    std::filesystem::create_directory("pictures");
    const std::string folder = (std::filesystem::current_path() / "pictures").string();
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    auto pictures = [] {
        int32_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("pictures")) {
            ++count;
        }
        return count;
    };
    const MenuModeValue modes[] = {MenuHidden, MenuHelp};
    for (int32_t i = 0; i < 2; ++i) {
        MenuSetMode(modes[i]);
        EXPECT_EQ(Key(EventKeyDown, KeyF12), EventHandled);
        Key(EventKeyUp, KeyF12);
        EXPECT_EQ(pictures(), i);   // nothing before the frame
        ViewerFrame();
        EXPECT_EQ(pictures(), i + 1);
        EXPECT_EQ(std::string(StatisticsCurrentNotice()).rfind("Screenshot saved as " + folder, 0),
                  0u)
            << StatisticsCurrentNotice();
        ViewerFrame();
        EXPECT_EQ(pictures(), i + 1);   // one picture a press
    }
    unsetenv("XDG_PICTURES_DIR");
    MenuSetMode(MenuHidden);
}
