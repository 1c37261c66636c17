// The viewer's overlays and statistics on the real OpenGL driver, on a hidden 640 x 480 window
// of the X display (Xvfb in the test run), read back with glReadPixels: the start without files
// (grey, the menu, three totals at 0), the menu's entries before and after a load, Wire-frame
// drawing grids only, the depth cue's shades (white near, black far, clamped), the selected
// patch's net, picked point and statistics, a patch without an atomic, the grow-only arrays and
// their refused growth, the view window after a resize, the shutdown's release, and a steady
// frame with every overlay and read-out on that allocates nothing.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "App/nurbs/controls.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/overlays.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/statistics.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/nurbs/tests/viewer_gl_fixture.h"
#include "App/nurbs/viewer.h"
#include "App/skel/menu.h"
#include "App/skel/skeleton.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/tests/counting_memory.h"
#include "engine/image/raster.h"
#include "engine/pipe/im3d.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"

namespace {

// A bilinear patch facing the camera, and one beside it (the pair is fitted together).
const char *const FlatFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "1 0 0 1\n0 0 0 1\n1 1 0 1\n0 1 0 1\n";
const char *const BesideFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                               "3 0 0 1\n2 0 0 1\n3 1 0 1\n2 1 0 1\n";

struct Pixel {
    uint8_t r, g, b;
};

// The back buffer, rows from the top.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<Pixel> pixels;

    const Pixel &at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + size_t(x)]; }
};

Picture ReadBack()
{
    Raster *raster = CameraGetRaster(ViewerScene.camera);
    Picture picture;
    picture.width = RasterGetWidth(raster);
    picture.height = RasterGetHeight(raster);
    std::vector<uint8_t> rgba(size_t(picture.width) * picture.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t *p = &rgba[(size_t(picture.height - 1 - y) * picture.width + x) * 4];
            picture.pixels[size_t(y) * picture.width + x] = Pixel{p[0], p[1], p[2]};
        }
    }
    return picture;
}

bool Is(const Pixel &p, int32_t r, int32_t g, int32_t b)
{
    return p.r == r && p.g == g && p.b == b;
}

// Pixels of a region that satisfy `test`.
template <typename Test>
int32_t CountIn(const Picture &picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Test test)
{
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            n += test(picture.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}

// One line of text at a place, as the statistics should show it.
struct TextLine {
    std::string text;
    int32_t x, y;
};


}   // namespace

class ViewerOverlayTest : public ViewerGlTest {
protected:
    void SetUp() override
    {
        ViewerGlTest::SetUp();
        CameraSizeRect size = {0, 0, Width, Height};
        ASSERT_EQ(ViewerEventHandler(EventCameraSize, &size), EventHandled);
        std::ofstream("flat.nrb") << FlatFile;
        std::ofstream("beside.nrb") << BesideFile;
    }

    // The frame count is process-wide: the next test starts from none.
    void TearDown() override
    {
        ViewerFrames = ViewerFrameCount{};
        ViewerGlTest::TearDown();
    }

    static void Key(int32_t code)
    {
        KeyEvent key = {0, code};
        DispatchKeyEvent(EventKeyDown, &key);
        DispatchKeyEvent(EventKeyUp, &key);
    }

    // The labels the menu's current entry passes over from the bottom to the top (the arrows
    // skip disabled entries and separators).
    static std::set<std::string> SelectableLabels()
    {
        for (int32_t i = 0; i < 20; ++i) {
            Key(KeyDown);
        }
        std::set<std::string> labels;
        for (int32_t i = 0; i < 20; ++i) {
            MenuView view;
            MenuGetView(&view);
            if (view.currentLabel) {
                labels.insert(view.currentLabel);
            }
            Key(KeyUp);
        }
        return labels;
    }

    // Picks along the window's middle row until `patch` is the one selected.
    static bool Select(const NurbsSurface *patch)
    {
        for (int32_t x = 4; x < Width; x += 8) {
            if (PickPatch(float(x), Height / 2) && ViewerSelection.patch == patch) {
                return true;
            }
        }
        return false;
    }

    // The text printed with the statistics charset at the places given, on the background.
    static Picture Printed(const std::vector<TextLine> &lines)
    {
        Camera *camera = ViewerScene.camera;
        const RGBA grey = {64, 64, 64, 0};
        CameraClear(camera, &grey, CameraClearImage | CameraClearZ);
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        for (const TextLine &line : lines) {
            CharsetPrint(Statistics.charset, line.text.c_str(), line.x, line.y);
        }
        CameraEndUpdate(camera);
        return ReadBack();
    }

    // The statistics alone.
    static Picture StatisticsAlone()
    {
        Camera *camera = ViewerScene.camera;
        const RGBA grey = {64, 64, 64, 0};
        CameraClear(camera, &grey, CameraClearImage | CameraClearZ);
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        DrawStatistics(camera);
        CameraEndUpdate(camera);
        return ReadBack();
    }

    static void ExpectSame(const Picture &actual, const Picture &expected)
    {
        ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
        int32_t off = 0;
        for (size_t i = 0; i < actual.pixels.size(); ++i) {
            const Pixel &a = actual.pixels[i];
            const Pixel &e = expected.pixels[i];
            off += a.r != e.r || a.g != e.g || a.b != e.b;
        }
        EXPECT_EQ(off, 0) << "pixels differ";
    }
};

TEST_F(ViewerOverlayTest, AStartWithoutFilesShowsGreyTheMenuAndZeroTotals)
{
    ViewerFrame();
    ASSERT_EQ(Patches.head, nullptr);
    EXPECT_EQ(MenuGetMode(), MenuShown);
    ViewerDrawFrame();
    const Picture frame = ReadBack();
    EXPECT_TRUE(Is(frame.at(Width / 2, Height / 2), 64, 64, 64));
    // The menu's text in the top-left quarter.
    EXPECT_GT(CountIn(frame, 0, 0, Width / 2, Height / 2,
                      [](const Pixel &p) { return !Is(p, 64, 64, 64); }),
              0);

    const int32_t x = Width - 22 * 8;
    const Picture expected = Printed({{"    Patches: 0", x, 14},
                                      {"  Triangles: 0", x, 28},
                                      {"   Vertices: 0", x, 42}});
    // The right-hand side holds the statistics and nothing else (the menu is on the left).
    Picture right = frame, want = expected;
    for (int32_t y = 0; y < Height; ++y) {
        for (int32_t xx = 0; xx < x; ++xx) {
            right.pixels[size_t(y) * Width + xx] = want.pixels[size_t(y) * Width + xx] = Pixel{};
        }
    }
    ExpectSame(right, want);
}

// Each case: what is selected or picked and whether FPS display is on, and the lines shown.
TEST_F(ViewerOverlayTest, TheStatisticsShowTheSelectionOrTheTotalsAndOneReadout)
{
    Load({"flat.nrb"});
    NurbsSurface *patch = Patches.head;
    ASSERT_NE(patch, nullptr);
    ASSERT_NE(patch->atomic, nullptr);
    ViewerFrames.displayedRate = 7;
    const int32_t x = Width - 22 * 8;
    const std::vector<TextLine> totals = {
        {"    Patches: 1", x, 14}, {"  Triangles: 450", x, 28}, {"   Vertices: 256", x, 42}};
    const std::vector<TextLine> block = {
        {"      Patch: #1", x, 14},      {"      Order: 2 x 2", x, 28},
        {"Control net: 2 x 2", x, 42},   {" Resolution: 15 x 15", x, 56},
        {"  Triangles: 450", x, 84},     {"   Vertices: 256", x, 98},
        {"  Two-sided: No", x, 112}};
    const float *q = patch->points + 3 * 3;   // column 1, row 1
    char point[96];
    std::snprintf(point, sizeof point, "(1, 1) [%.3f, %.3f, %.3f: 1.000]", double(q[0]),
                  double(q[1]), double(q[2]));
    const std::string fps = "FPS: 007";
    auto readout = [&](const std::string &text) {
        return TextLine{text, Width - (int32_t(text.size()) + 2) * 8, Height - 28};
    };
    struct Case {
        const char *what;
        bool select, pick, fpsOn;
        std::vector<TextLine> lines;
    };
    std::vector<Case> cases = {
        {"nothing selected", false, false, false, totals},
        {"nothing selected, FPS on", false, false, true, totals},
        {"a patch selected", true, false, false, block},
        {"a patch selected, FPS on", true, false, true, block},
        {"a point picked: its read-out takes the place of FPS", true, true, true, block},
    };
    cases[1].lines.push_back(readout(fps));
    cases[3].lines.push_back(readout(fps));
    cases[4].lines.push_back(readout(point));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewerClearSelection();
        if (c.select) {
            ASSERT_EQ(PickPatch(Width / 2, Height / 2), 1);
            ASSERT_EQ(ViewerSelection.patch, patch);
        }
        if (c.pick) {
            patch->pickedColumn = 1;
            patch->pickedRow = 1;
            patch->pickedIndex = 3;
            ViewerSelection.pointPicked = 1;
        }
        ViewerSettings.fpsDisplay = c.fpsOn;
        ExpectSame(StatisticsAlone(), Printed(c.lines));
    }
    char text[96];
    EXPECT_STREQ(StatisticsReadout(text, sizeof text), point);
}

TEST_F(ViewerOverlayTest, TheMenuEntriesFollowTheSceneAndTheNormals)
{
    // Before a load only "FPS" answers: its key, and the current entry stays on it.
    for (int32_t key : {'w', 'd', 'n', 'p'}) {
        Key(key);
    }
    EXPECT_EQ(ViewerSettings.wireFrame + ViewerSettings.depthCue + ViewerSettings.normals +
                  ViewerSettings.patchPreview,
              0);
    EXPECT_EQ(SelectableLabels(), std::set<std::string>{"FPS"});
    Key('f');
    EXPECT_EQ(ViewerSettings.fpsDisplay, 1);

    Load({"flat.nrb"});
    const std::set<std::string> loaded = {"U-res", "V-res", "UV-res", "Re-tessellate",
                                          "Two-sided patch", "Wire-frame", "Depth cue",
                                          "Normals", "Patch preview", "FPS"};
    EXPECT_EQ(SelectableLabels(), loaded);
    Key('n');
    ASSERT_EQ(ViewerSettings.normals, 1);
    std::set<std::string> withScale = loaded;
    withScale.insert("Normals scale");
    EXPECT_EQ(SelectableLabels(), withScale);

    // UV-res 7 sets both resolutions; the patch changes only with "Re-tessellate".
    for (int32_t i = 0; i < 20; ++i) {
        Key(KeyUp);
    }
    Key(KeyDown);
    Key(KeyDown);
    MenuView view;
    MenuGetView(&view);
    ASSERT_STREQ(view.currentLabel, "UV-res");
    for (int32_t i = 0; i < 4; ++i) {
        Key(KeyLeft);
    }
    EXPECT_EQ(ViewerSettings.uvRes, 7);
    EXPECT_EQ(ViewerSettings.uRes, 7);
    EXPECT_EQ(ViewerSettings.vRes, 7);
    EXPECT_EQ(Patches.head->resU, 15);
    Key('r');
    EXPECT_EQ(Patches.head->resU, 7);
    EXPECT_EQ(Patches.head->resV, 7);

    // A new load shows the patches shaded again.
    Key('w');
    ASSERT_EQ(ViewerSettings.wireFrame, 1);
    Load({"beside.nrb"});
    EXPECT_EQ(ViewerSettings.wireFrame, 0);
    EXPECT_EQ(ViewerSettings.normals, 0);
}

// R and T act on the selected patch alone when one is selected, else on every patch.
TEST_F(ViewerOverlayTest, RetessellateAndTwoSidedActOnTheSelection)
{
    Load({"flat.nrb", "beside.nrb"});
    NurbsSurface *beside = Patches.head;
    NurbsSurface *flat = Patches.head->next;
    ViewerSettings.uRes = ViewerSettings.vRes = 5;
    Key('r');
    Key('t');
    EXPECT_EQ(flat->resU + beside->resU, 10);
    EXPECT_EQ(flat->twoSided + beside->twoSided, 2);

    ViewerDrawFrame();
    ASSERT_TRUE(Select(flat));
    ViewerSettings.uRes = ViewerSettings.vRes = 9;
    Key('r');
    Key('t');
    EXPECT_EQ(flat->resU, 9);
    EXPECT_EQ(flat->twoSided, 0);
    EXPECT_EQ(beside->resU, 5);
    EXPECT_EQ(beside->twoSided, 1);
}

TEST_F(ViewerOverlayTest, WireFrameShowsGridsOnly)
{
    Load({"flat.nrb"});
    MenuSetMode(MenuHidden);
    const int32_t x0 = 160, y0 = 100, x1 = 480, y1 = 380;
    ViewerDrawFrame();
    const Picture shaded = ReadBack();
    EXPECT_FALSE(Is(shaded.at(Width / 2, Height / 2), 64, 64, 64));

    Key('w');
    ASSERT_EQ(ViewerSettings.wireFrame, 1);
    OverlayBuffers.drawCalls = OverlayBuffers.verticesSubmitted = 0;
    ViewerDrawFrame();
    const Picture grid = ReadBack();
    // One line list of 15 x 16 + 16 x 15 segments.
    EXPECT_EQ(OverlayBuffers.drawCalls, 1u);
    EXPECT_EQ(OverlayBuffers.verticesSubmitted, 960u);
    EXPECT_GT(CountIn(grid, x0, y0, x1, y1, [](const Pixel &p) { return Is(p, 150, 150, 150); }),
              1000);
    EXPECT_EQ(CountIn(grid, x0, y0, x1, y1,
                      [](const Pixel &p) {
                          return !Is(p, 150, 150, 150) && !Is(p, 64, 64, 64);
                      }),
              0)
        << "something besides grey lines is drawn";
}

TEST_F(ViewerOverlayTest, TheDepthCueShadesNearWhiteAndFarBlack)
{
    Load({"flat.nrb"});
    ASSERT_NE(PatchScene.clump, nullptr);
    // Unturned, the camera is straight in front: along -z of the Clump.
    const Vector view = ViewerScene.viewDirection;
    EXPECT_NEAR(view.z, -1.0f, 1e-6f);
    struct Case {
        const char *what;
        Vector p;
        uint8_t shade;
    };
    const Case cases[] = {
        {"facing the camera at distance 1", {0, 0, -1}, 255},
        {"the far side at distance 1", {0, 0, 1}, 0},
        {"the origin", {0, 0, 0}, 63},
        {"halfway towards the camera", {0, 0, -0.5f}, 143},
        {"dragged beyond the sphere towards the camera", {0, 0, -2.5f}, 255},
        {"dragged beyond the sphere away", {0, 0, 3}, 0},
        {"not a number", {NAN, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RGBA colour = OverlayDepthCueColour(&c.p, &view);
        EXPECT_EQ(colour.red, c.shade);
        EXPECT_EQ(colour.green, c.shade);
        EXPECT_EQ(colour.blue, c.shade);
        EXPECT_EQ(colour.alpha, 255);
    }

    // Turned 60 degrees about the diagonal, one corner comes towards the camera, the other goes
    // away.
    Frame *frame = ClumpGetFrame(PatchScene.clump);
    const Vector diagonal = {0.70710678f, -0.70710678f, 0.0f};
    FrameRotate(frame, &diagonal, 60.0f, CombinePreConcat);
    UpdateViewDirection();
    MenuSetMode(MenuHidden);
    Key('w');
    Key('d');
    ViewerDrawFrame();
    const Picture picture = ReadBack();
    NurbsSurface *patch = Patches.head;
    const int32_t count = (patch->resU + 1) * (patch->resV + 1);
    const MorphKey *key = GeometryGetMorphKey(patch->atomic->geometry, 0);
    int32_t brightest = 0, darkest = 255;
    for (int32_t k = 0; k < count; ++k) {
        const RGBA want = OverlayDepthCueColour(&key->vertices[k], &ViewerScene.viewDirection);
        const RGBA got = OverlayBuffers.vertices[k].colour;
        ASSERT_EQ(got.red, want.red) << "vertex " << k;
        brightest = std::max<int32_t>(brightest, got.red);
        darkest = std::min<int32_t>(darkest, got.red);
    }
    EXPECT_GE(brightest, 220);
    EXPECT_LE(darkest, 2);
    const auto lit = [](int32_t low, int32_t high) {
        return [=](const Pixel &p) {
            return p.r == p.g && p.g == p.b && p.r >= low && p.r <= high && p.r != 64;
        };
    };
    EXPECT_GT(CountIn(picture, 0, 0, Width, Height, lit(200, 255)), 0) << "no near line is white";
    EXPECT_GT(CountIn(picture, 0, 0, Width, Height, lit(0, 20)), 0) << "no far line is black";
}

TEST_F(ViewerOverlayTest, TheSelectedPatchShowsItsNetAndPickedPointOverTheOthers)
{
    Load({"flat.nrb", "beside.nrb"});
    MenuSetMode(MenuHidden);
    NurbsSurface *flat = Patches.head->next;
    ASSERT_TRUE(Select(flat));
    flat->pickedColumn = 1;
    flat->pickedRow = 0;
    flat->pickedIndex = 1;
    ViewerSelection.pointPicked = 1;
    Key('w');
    Key('n');
    OverlayBuffers.drawCalls = 0;
    ViewerDrawFrame();
    const Picture picture = ReadBack();
    // The other patch's grid and normals, then the selected patch's grid, normals and net.
    EXPECT_EQ(OverlayBuffers.drawCalls, 5u);
    // The net was the last overlay: its yellow vertices and the red picked one.
    for (int32_t i = 0; i < 4; ++i) {
        const RGBA c = OverlayBuffers.vertices[i].colour;
        const RGBA want = i == 1 ? OverlayPickedPointColour : OverlayNetColour;
        EXPECT_TRUE(c.red == want.red && c.green == want.green && c.blue == want.blue) << i;
    }
    const int32_t cyan = CountIn(picture, 0, 0, Width, Height,
                                 [](const Pixel &p) { return Is(p, 0, 200, 200); });
    const int32_t yellow = CountIn(picture, 0, 0, Width, Height,
                                   [](const Pixel &p) { return Is(p, 200, 200, 0); });
    const int32_t red = CountIn(picture, 0, 0, Width, Height, [](const Pixel &p) {
        return p.r >= 240 && p.g <= 30 && p.b <= 30;
    });
    const int32_t grey = CountIn(picture, 0, 0, Width, Height,
                                 [](const Pixel &p) { return Is(p, 150, 150, 150); });
    EXPECT_GT(cyan, 100) << "the selected grid";
    EXPECT_GT(yellow, 10) << "the net";
    EXPECT_GT(red, 0) << "the picked point";
    EXPECT_GT(grey, 100) << "the other patch's grid";

    // With Patch preview and Wire-frame both on the net stays away.
    Key('p');
    OverlayBuffers.drawCalls = 0;
    ViewerDrawFrame();
    EXPECT_EQ(OverlayBuffers.drawCalls, 4u);
}

// Two-sided normals run through the surface; one-sided ones start on it.
TEST_F(ViewerOverlayTest, NormalsAreScaledAndTwoSidedOnesRunThroughTheSurface)
{
    Load({"flat.nrb"});
    NurbsSurface *patch = Patches.head;
    ViewerSettings.normalsScale = 0.5f;
    const MorphKey *key = GeometryGetMorphKey(patch->atomic->geometry, 0);
    const int32_t count = (patch->resU + 1) * (patch->resV + 1);
    for (int32_t twoSided = 0; twoSided < 2; ++twoSided) {
        SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
        if (patch->twoSided != twoSided) {
            ASSERT_EQ(ToggleTwoSided(patch), 1);
            key = GeometryGetMorphKey(patch->atomic->geometry, 0);
        }
        ASSERT_NE(CameraBeginUpdate(ViewerScene.camera), nullptr);
        EXPECT_EQ(DrawNormals(patch, &ViewerScene.viewDirection), 1);
        CameraEndUpdate(ViewerScene.camera);
        for (int32_t k = 0; k < count; k += 37) {
            const Vector p = key->vertices[k];
            const Vector n = key->normals[k];
            const Vector start = OverlayBuffers.vertices[2 * k].position;
            const Vector end = OverlayBuffers.vertices[2 * k + 1].position;
            const float back = twoSided ? -0.5f : 0.0f;
            EXPECT_NEAR(start.z, p.z + back * n.z, 1e-6f);
            EXPECT_NEAR(end.x, p.x + 0.5f * n.x, 1e-6f);
            EXPECT_NEAR(end.z, p.z + 0.5f * n.z, 1e-6f);
        }
    }
}

TEST_F(ViewerOverlayTest, APatchWithoutAnAtomicHasNoOverlays)
{
    Load({"flat.nrb", "beside.nrb"});
    NurbsSurface *beside = Patches.head;
    ASSERT_TRUE(Select(beside));
    // Its geometry lost (as a failed re-tessellation leaves it), it stays selected.
    ReleasePatchGeometry(beside);
    ASSERT_EQ(beside->atomic, nullptr);
    Key('w');
    Key('n');
    OverlayBuffers.drawCalls = 0;
    ViewerDrawFrame();
    EXPECT_EQ(OverlayBuffers.drawCalls, 2u) << "only the other patch's grid and normals";
    EXPECT_EQ(DrawWireFrame(beside, &ViewerScene.viewDirection), 0);
    EXPECT_EQ(DrawNormals(beside, &ViewerScene.viewDirection), 0);
    EXPECT_EQ(DrawControlNet(beside), 0);
}

TEST_F(ViewerOverlayTest, TheArraysOnlyGrowAndARefusedGrowthSkipsTheOverlay)
{
    Load({"flat.nrb"});
    FreeOverlayBuffers();
    ASSERT_EQ(EnsureOverlayBuffers(100, 200), 1);
    Im3DVertex *vertices = OverlayBuffers.vertices;
    uint32_t *indices = OverlayBuffers.indices;
    struct Case {
        const char *what;
        int32_t v, i, result, vertexCapacity, indexCapacity;
    };
    const Case cases[] = {
        {"smaller: kept", 10, 20, 1, 100, 200},
        {"a negative count", -1, 0, 0, 100, 200},
        {"more indices only", 50, 300, 1, 100, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EnsureOverlayBuffers(c.v, c.i), c.result);
        EXPECT_EQ(OverlayBuffers.vertexCapacity, c.vertexCapacity);
        EXPECT_EQ(OverlayBuffers.indexCapacity, c.indexCapacity);
        EXPECT_EQ(OverlayBuffers.vertices, vertices);
    }
    indices = OverlayBuffers.indices;

    // The grid needs 256 vertices: the growth is refused, the arrays stay, nothing is drawn.
    Key('w');
    OverlayBuffers.drawCalls = 0;
    CountingMemoryStart(true);
    ViewerDrawFrame();
    EXPECT_EQ(EnsureOverlayBuffers(1000, 10), 0);
    CountingMemoryStop();
    EXPECT_EQ(OverlayBuffers.drawCalls, 0u);
    EXPECT_EQ(OverlayBuffers.vertices, vertices);
    EXPECT_EQ(OverlayBuffers.indices, indices);
    EXPECT_EQ(OverlayBuffers.vertexCapacity, 100);
    EXPECT_EQ(OverlayBuffers.indexCapacity, 300);
    // Memory again: the next frame draws.
    ViewerDrawFrame();
    EXPECT_EQ(OverlayBuffers.drawCalls, 1u);
    EXPECT_EQ(OverlayBuffers.vertexCapacity, 256);
}

TEST_F(ViewerOverlayTest, A800By600WindowKeepsTheViewWindowWidth)
{
    CameraSizeRect size = {0, 0, 800, 600};
    ASSERT_EQ(ViewerEventHandler(EventCameraSize, &size), EventHandled);
    const Vector2 *window = CameraGetViewWindow(ViewerScene.camera);
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->x, 0.5f);
    EXPECT_FLOAT_EQ(window->y, 0.375f);
    EXPECT_EQ(RasterGetWidth(CameraGetRaster(ViewerScene.camera)), 800);
}

// With a patch selected and a point picked, normals and depth cue on, the statistics, the menu
// and FPS display: after ten frames, a hundred more allocate nothing of the engine's.
TEST_F(ViewerOverlayTest, ASteadyFrameWithEveryOverlayAllocatesNothing)
{
    Load({"flat.nrb", "beside.nrb"});
    ASSERT_TRUE(Select(Patches.head));
    Patches.head->pickedColumn = 0;
    Patches.head->pickedRow = 0;
    ViewerSelection.pointPicked = 1;
    Key('n');
    Key('d');
    Key('f');
    ASSERT_EQ(ViewerSettings.normals + ViewerSettings.depthCue + ViewerSettings.fpsDisplay, 3);
    ASSERT_EQ(MenuGetMode(), MenuShown);
    for (int32_t i = 0; i < 10; ++i) {
        ViewerFrame();
    }
    OverlayBuffers.drawCalls = 0;
    CountingMemoryStart();
    for (int32_t i = 0; i < 100; ++i) {
        ViewerFrame();
    }
    CountingMemoryStop();
    EXPECT_EQ(CountingMemory.allocations, 0);
    EXPECT_EQ(OverlayBuffers.drawCalls, 300u) << "normals of both, the selected one's net";
}

TEST_F(ViewerOverlayTest, TheShutdownReleasesTheArraysAndTheCharset)
{
    Load({"flat.nrb"});
    Key('w');
    ViewerDrawFrame();
    ASSERT_NE(OverlayBuffers.vertices, nullptr);
    ASSERT_NE(Statistics.charset, nullptr);
    ViewerStop();
    started = false;
    EXPECT_EQ(OverlayBuffers.vertices, nullptr);
    EXPECT_EQ(OverlayBuffers.indices, nullptr);
    EXPECT_EQ(OverlayBuffers.vertexCapacity, 0);
    EXPECT_EQ(Statistics.charset, nullptr);
    EXPECT_EQ(ViewerScene.camera, nullptr);
}
