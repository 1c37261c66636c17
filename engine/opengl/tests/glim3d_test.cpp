// Immediate-mode 3D drawn on a real window and read back: batches transformed once and rendered
// through the OpenGL driver's pipelines ("SubmitNoLight.csl") and through the generic ones
// (Transform, the mangling nodes, CullTriangle, the clipping nodes and the 2D submit nodes),
// made current in turn. A Camera on an identity Frame looks along +z; a world point (X, Y, Z)
// lands on pixel (640 (0.5 - X / 2Z), 480 (0.5 - Y / 2Z)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/glsubmitnolight.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipemodule.h"

namespace {

// Selects which set of pipelines UsePath makes current; tests loop over both values to hold the
// two paths to the same results.
enum class Path { Platform, Generic };

const char *NameOf(Path path)
{
    return path == Path::Platform ? "platform" : "generic";
}

// At this depth X and Y from -4 to 4 fill the window, so one world unit is 80 pixels across and 60
// down. The sample points in the tests are laid out on that scale.
constexpr float Depth = 4.0f;
const Pixel Background = {0, 0, 255, 255};

struct Point2 {
    float x, y;
};

// The initialiser zeroes every field not set below. The normal points along -z, back towards a
// camera that looks along +z.
Im3DVertex Vertex(float x, float y, RGBA colour, float z = Depth)
{
    Im3DVertex vertex = {};
    vertex.position = Vector{x, y, z};
    vertex.normal = Vector{0, 0, -1};
    vertex.colour = colour;
    return vertex;
}

const RGBA Red = {255, 0, 0, 255};

// Compares red, green and blue and ignores alpha. The tolerance is inclusive: with 2, a channel of
// 253 still matches 255, while 0 asks for an exact match.
bool Near(const Pixel &a, const Pixel &b, int tolerance)
{
    for (int k = 0; k < 3; ++k) {
        if (std::abs(int(a[k]) - int(b[k])) > tolerance) {
            return false;
        }
    }
    return true;
}

// The window's pixels, rows from the bottom.
std::vector<Pixel> ReadWindow(int32_t width, int32_t height)
{
    // Widening to size_t before the multiplication keeps the product out of 32-bit arithmetic.
    // glReadPixels fills this block directly, so Pixel has to stay four contiguous bytes.
    std::vector<Pixel> pixels(size_t(width) * height);
    // The push and pop bracket the pack alignment, so later readers find their own pixel-store
    // settings. The read buffer chosen below is not client state, so GL_BACK stays selected after
    // the pop.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopClientAttrib();
    for (Pixel &p : pixels) {
        // Alpha is forced to one value, so comparing two images does not depend on what the window
        // stores there.
        p[3] = 255;
    }
    return pixels;
}

}   // namespace

// Each test starts inside an open camera update on a cleared window. Tests may leave a batch open
// or the generic pipelines current, because TearDown undoes both.
class GlIm3DTest : public GlCameraEngineTest {
protected:
    void SetUp() override
    {
        // Before EngineInit: the pipeline modules take their places in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this check is
        // what stops the lines below from using a camera that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        // Geometry at Depth 4 lies well inside the 1 to 50 range. The near plane at 1 also matters
        // to the test that places its batch at z 0.5 and expects nothing drawn.
        ASSERT_NE(CameraSetNearClip(camera, 1.0f), nullptr);
        ASSERT_NE(CameraSetFarClip(camera, 50.0f), nullptr);
        ASSERT_NE(CameraBeginUpdate(camera), nullptr);
        Clear();
    }

    void TearDown() override
    {
        // The result is ignored because many tests have already ended their batch, and Im3DEnd
        // then returns false.
        Im3DEnd();
        UsePath(Path::Platform);
        // Reached even when SetUp stopped early, hence the guard: engineStarted is tested first,
        // so the globals are not read without a running engine. The update has to end before the
        // base class tears down.
        if (engineStarted && CurrentGlobals->currentCamera) {
            CameraEndUpdate(CurrentGlobals->currentCamera);
        }
        GlCameraEngineTest::TearDown();
    }

    static void Clear()
    {
        ClearWindow(Background[0], Background[1], Background[2]);
    }

    // The current immediate-mode pipelines of the path: null restores the platform ones.
    static void UsePath(Path path)
    {
        // TearDown calls this whatever state SetUp reached, so missing globals mean there is
        // nothing to restore.
        Im3DGlobals *g = Im3DGetGlobals();
        if (!g) {
            return;
        }
        const bool generic = path == Path::Generic;
        Im3DSetTransformPipeline(generic ? g->generic[Im3DSlotTransform] : nullptr);
        // Types 1 to 5 are line list, polyline, triangle list, strip and fan, each with a slot of
        // its own. The transform and all five render pipelines switch together, since a generic
        // render cannot use a batch transformed by the platform pipeline.
        for (int32_t type = 1; type <= 5; ++type) {
            const int32_t slot = type == 1 ? Im3DSlotLineList
                                 : type == 2 ? Im3DSlotPolyLine
                                 : type == 3 ? Im3DSlotTriList
                                 : type == 4 ? Im3DSlotTriStrip
                                             : Im3DSlotTriFan;
            Im3DSetRenderPipeline(generic ? g->generic[slot] : nullptr, type);
        }
    }

    // Applies the projection given at the top and rounds to the nearest pixel. For (2, 2) at depth
    // 4 the result is 640 * 0.25 = 160 and 480 * 0.25 = 120: positive X lies left of the centre
    // and positive Y above it.
    static void ScreenOf(float x, float y, int32_t *px, int32_t *py, float z = Depth)
    {
        *px = int32_t(std::lround(WindowWidth * (0.5f - x / (2.0f * z))));
        *py = int32_t(std::lround(WindowHeight * (0.5f - y / (2.0f * z))));
    }

    // Samples a single pixel and assumes the point lies at Depth, so batches at another depth need
    // other means of checking.
    static Pixel At(Point2 p)
    {
        int32_t px, py;
        ScreenOf(p.x, p.y, &px, &py);
        return WindowPixel(px, py);
    }

    // Whether a pixel within two of the point's has the colour (lines are a pixel wide).
    static bool LineNear(Point2 p, const Pixel &colour)
    {
        int32_t px, py;
        ScreenOf(p.x, p.y, &px, &py);
        // Searches a 5 x 5 block. Neighbouring lines from Segments are 60 pixels apart at Depth,
        // so one line cannot be mistaken for the next.
        for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
                if (Near(WindowPixel(px + dx, py + dy), colour, 2)) {
                    return true;
                }
            }
        }
        return false;
    }

    // A failed ASSERT leaves this helper but not the calling test, which goes on with the old
    // state and a recorded failure.
    static void SetVertexAlpha(int32_t on)
    {
        ASSERT_TRUE(RenderStateSet(RsVertexAlpha, RenderStateValue(on)));
    }
};

// ---------------------------------------------------------------------------------------------
// Primitives: what each render draws, on both paths.

namespace {

// One render of one batch, with points to sample afterwards. An empty drawn list also tells the
// test to expect no draw call.
struct PrimitiveCase {
    const char *name;
    std::vector<Point2> vertices;
    int32_t type;
    // When false, indices is ignored and the render takes the batch's vertices in order.
    bool indexed;
    std::vector<uint32_t> indices;
    std::vector<Point2> drawn;      // points inside what must be drawn
    std::vector<Point2> undrawn;    // points where nothing may be
    // Selects the check: LineNear's small search for lines, a single exact pixel for filled
    // triangles.
    bool lines;
};

// Four horizontal segments, one above the other; segment k runs from vertex 2k to 2k + 1.
std::vector<Point2> Segments()
{
    std::vector<Point2> points;
    // Puts the segments at y 2, 1, 0 and -1, eight vertices in all, so index 8 is the first one
    // past the end.
    for (int k = 0; k < 4; ++k) {
        points.push_back({-2.0f, 2.0f - k});
        points.push_back({2.0f, 2.0f - k});
    }
    return points;
}

// Three triangles side by side, each pointing up.
std::vector<Point2> Triangles()
{
    std::vector<Point2> points;
    for (int k = 0; k < 3; ++k) {
        // Left corners fall at x -3, -0.8 and 1.4. Each triangle is 1.5 wide, which leaves a gap
        // of 0.7, so a sample in one cannot hit another.
        const float x = -3.0f + 2.2f * k;
        // The order right, left, top makes the triangle face the camera. Swapping two corners
        // would have the generic path cull it.
        points.push_back({x + 1.5f, -1.0f});
        points.push_back({x, -1.0f});
        points.push_back({x + 0.75f, 1.0f});
    }
    return points;
}

// A zigzag: the strip (0, 1, 2) (2, 1, 3) (2, 3, 4) covers the band between y -1 and 1. All
// primitives of the cases face the camera (the generic path culls back faces).
const std::vector<Point2> Zigzag = {{-2.0f, -1.0f}, {-1.5f, 1.0f}, {0.0f, -1.0f},
                                    {0.5f, 1.0f}, {2.0f, -1.0f}};
// A fan about the origin: (0, 1, 2) and (0, 2, 3).
const std::vector<Point2> Fan = {{0.0f, 0.0f}, {-2.0f, -2.0f}, {-2.0f, 2.0f}, {2.0f, 2.0f}};

// The centroid is strictly inside its triangle, well away from edges where rasterisation rules
// decide a pixel.
Point2 Centroid(const std::vector<Point2> &v, int a, int b, int c)
{
    return {(v[a].x + v[b].x + v[c].x) / 3.0f, (v[a].y + v[b].y + v[c].y) / 3.0f};
}

// Besides plain shapes, the cases cover leftovers and bad indices. Seven line indices make three
// segments with one index over, and eight triangle indices make two triangles with two over. A bad
// index removes just the primitives that use it: in the strip 0, 1, 2, 3, 1000 that is the last
// triangle, (2, 3, 4).
std::vector<PrimitiveCase> PrimitiveCases()
{
    const std::vector<Point2> s = Segments(), t = Triangles();
    return {
        {"line list of 7 indices: 3 segments", s, 1, true, {0, 1, 2, 3, 4, 5, 6},
         {{0.0f, 2.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}}, {{0.0f, -1.0f}}, true},
        {"unindexed line list", s, 1, false, {},
         {{0.0f, 2.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, -1.0f}}, {}, true},
        {"polyline", {{-2.0f, 2.0f}, {2.0f, 2.0f}, {2.0f, -2.0f}}, 2, false, {},
         {{0.0f, 2.0f}, {2.0f, 0.0f}}, {{0.0f, 0.0f}}, true},
        {"polyline of 1 index: nothing", s, 2, true, {0}, {}, {{-2.0f, 2.0f}, {0.0f, 2.0f}},
         true},
        {"triangle list of 8 indices: 2 triangles", t, 3, true, {0, 1, 2, 3, 4, 5, 6, 7},
         {Centroid(t, 0, 1, 2), Centroid(t, 3, 4, 5)}, {Centroid(t, 6, 7, 8)}, false},
        {"unindexed triangle list", t, 3, false, {},
         {Centroid(t, 0, 1, 2), Centroid(t, 3, 4, 5), Centroid(t, 6, 7, 8)}, {}, false},
        {"indexed strip 0-4", Zigzag, 4, true, {0, 1, 2, 3, 4},
         {Centroid(Zigzag, 0, 1, 2), Centroid(Zigzag, 2, 1, 3), Centroid(Zigzag, 2, 3, 4)},
         {{-2.5f, 0.0f}}, false},
        {"unindexed strip", Zigzag, 4, false, {},
         {Centroid(Zigzag, 0, 1, 2), Centroid(Zigzag, 2, 1, 3), Centroid(Zigzag, 2, 3, 4)},
         {{-2.5f, 0.0f}}, false},
        {"strip of 2 indices: nothing", Zigzag, 4, true, {0, 1}, {},
         {Centroid(Zigzag, 0, 1, 2)}, false},
        {"indexed fan 0-3", Fan, 5, true, {0, 1, 2, 3},
         {Centroid(Fan, 0, 1, 2), Centroid(Fan, 0, 2, 3)}, {{0.0f, -1.5f}}, false},
        {"unindexed fan", Fan, 5, false, {},
         {Centroid(Fan, 0, 1, 2), Centroid(Fan, 0, 2, 3)}, {{0.0f, -1.5f}}, false},
        {"fan of 2 vertices: nothing", {Fan[0], Fan[1]}, 5, false, {}, {},
         {Centroid(Fan, 0, 1, 2)}, false},
        // Indices at or past the vertex count: their primitives go, the rest is drawn.
        {"triangle list naming vertex 9 of 9", t, 3, true, {0, 1, 2, 3, 4, 9, 6, 7, 8},
         {Centroid(t, 0, 1, 2), Centroid(t, 6, 7, 8)}, {Centroid(t, 3, 4, 5)}, false},
        {"strip with index 1000 at its end", Zigzag, 4, true, {0, 1, 2, 3, 1000},
         {Centroid(Zigzag, 0, 1, 2), Centroid(Zigzag, 2, 1, 3)}, {Centroid(Zigzag, 2, 3, 4)},
         false},
        {"line list naming vertex 8", s, 1, true, {0, 1, 2, 8, 4, 5},
         {{0.0f, 2.0f}, {0.0f, 0.0f}}, {{0.0f, 1.0f}}, true},
    };
}

}   // namespace

TEST_F(GlIm3DTest, EachPrimitiveDrawsWhatItsIndicesMakeOnBothPaths)
{
    const Pixel red = {255, 0, 0, 255};
    for (Path path : {Path::Platform, Path::Generic}) {
        UsePath(path);
        for (const PrimitiveCase &c : PrimitiveCases()) {
            SCOPED_TRACE(std::string(NameOf(path)) + ": " + c.name);
            Clear();
            std::vector<Im3DVertex> vertices;
            for (const Point2 &p : c.vertices) {
                vertices.push_back(Vertex(p.x, p.y, Red));
            }
            // The counter keeps running across renders, so each case measures the difference from
            // this point.
            const uint64_t drawsBefore = GlSubmitNoLightGetCounts().drawCalls;
            ASSERT_NE(Im3DTransform(vertices.data(), int32_t(vertices.size()), nullptr,
                                    Im3DOpaque),
                      nullptr);
            const int32_t rendered =
                c.indexed ? Im3DRenderIndexedPrimitive(c.type, c.indices.data(),
                                                       int32_t(c.indices.size()))
                          : Im3DRenderPrimitive(c.type);
            // Expected to succeed for the cases that draw nothing as well: too few vertices, or
            // indices out of range, is not an error.
            EXPECT_TRUE(rendered) << "error " << ErrorTake().code;
            EXPECT_TRUE(Im3DEnd());
            for (const Point2 &p : c.drawn) {
                EXPECT_TRUE(c.lines ? LineNear(p, red) : Near(At(p), red, 2))
                    << "nothing drawn at " << p.x << ", " << p.y;
            }
            for (const Point2 &p : c.undrawn) {
                // Undrawn points must match the background exactly. For lines the whole 5 x 5
                // block has to be free of red.
                EXPECT_TRUE(c.lines ? !LineNear(p, red) : Near(At(p), Background, 0))
                    << "drawn at " << p.x << ", " << p.y;
            }
            // The driver's node draws each render with one call at most; the generic path
            // never reaches it.
            const uint64_t draws = GlSubmitNoLightGetCounts().drawCalls - drawsBefore;
            // One call is expected on the platform path even when bad indices drop some
            // primitives, and none when no complete primitive remains.
            EXPECT_EQ(draws, path == Path::Platform && !c.drawn.empty() ? 1u : 0u);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

// Transforms once and renders four times without ending the batch, alternating an unindexed list
// with an indexed strip, so a render must not use up the batch or change what the next one
// submits.
TEST_F(GlIm3DTest, OneDrawCallPerRenderOfOneBatch)
{
    const std::vector<Point2> t = Triangles();
    std::vector<Im3DVertex> vertices;
    for (const Point2 &p : t) {
        vertices.push_back(Vertex(p.x, p.y, Red));
    }
    const uint32_t strip[] = {0, 1, 2, 3, 4, 5};
    ASSERT_NE(Im3DTransform(vertices.data(), int32_t(vertices.size()), nullptr, 0), nullptr);
    for (int32_t render = 1; render <= 4; ++render) {
        const GlSubmitNoLightCounts before = GlSubmitNoLightGetCounts();
        EXPECT_TRUE(render % 2 ? Im3DRenderPrimitive(3)
                               : Im3DRenderIndexedPrimitive(4, strip, 6));
        const GlSubmitNoLightCounts after = GlSubmitNoLightGetCounts();
        EXPECT_EQ(after.renders - before.renders, 1u);
        EXPECT_EQ(after.drawCalls - before.drawCalls, 1u);
    }
}

// ---------------------------------------------------------------------------------------------
// Batches: size, order of calls, types, arguments.

TEST_F(GlIm3DTest, ABatchOf65536VerticesDrawsAndOneMoreIsRefusedLeavingTheFirst)
{
    // Vertices 0-2 make a visible triangle; the rest repeat vertex 0 (degenerate triangles).
    std::vector<Im3DVertex> vertices(65537, Vertex(1.0f, -1.0f, Red));
    // With vertices 0 and 2 this forms the single visible triangle. 65536 vertices make 21845
    // triangles with one vertex left over.
    vertices[1] = Vertex(-1.0f, -1.0f, Red);
    vertices[2] = Vertex(0.0f, 1.0f, Red);
    const Pixel red = {255, 0, 0, 255};
    // Success returns the caller's own vertex pointer, which is compared here rather than merely
    // tested for null.
    ASSERT_EQ(Im3DTransform(vertices.data(), 65536, nullptr, Im3DOpaque), vertices.data());
    // The array really holds 65537 vertices, so the refusal comes from the count and not from a
    // short buffer.
    EXPECT_EQ(Im3DTransform(vertices.data(), 65537, nullptr, Im3DOpaque), nullptr);
    const ErrorRecord error = ErrorTake();
    EXPECT_EQ(error.module, ErrorModuleCore);
    EXPECT_EQ(error.code, uint32_t(ErrorIm3DTooManyVertices));
    // The first batch is still open and draws.
    EXPECT_TRUE(Im3DRenderPrimitive(3));
    // This point is inside the triangle, at pixel (320, 258). Red here shows that the refused
    // transform did not disturb the open batch.
    EXPECT_TRUE(Near(At({0.0f, -0.3f}), red, 2));
}

TEST_F(GlIm3DTest, CallsOutOfOrderOrOfAnotherTypeFailWithTheirCodes)
{
    Im3DVertex vertices[3] = {Vertex(1, -1, Red), Vertex(-1, -1, Red), Vertex(0, 1, Red)};
    const uint32_t indices[3] = {0, 1, 2};
    struct Case {
        const char *name;
        bool openBatch;
        // A plain function pointer, so the lambdas below cannot capture. They receive the indices
        // as an argument, and those that do not need them leave the parameter unnamed.
        int32_t (*call)(const uint32_t *indices);
        uint32_t code;
    };
    const Case cases[] = {
        {"render before any transform", false,
         [](const uint32_t *) { return Im3DRenderPrimitive(3); }, ErrorIm3DNoBatch},
        {"indexed render before any transform", false,
         [](const uint32_t *i) { return Im3DRenderIndexedPrimitive(1, i, 2); },
         ErrorIm3DNoBatch},
        {"point list", true, [](const uint32_t *) { return Im3DRenderPrimitive(6); },
         ErrorIm3DPrimitiveType},
        {"type 0", true, [](const uint32_t *i) { return Im3DRenderIndexedPrimitive(0, i, 3); },
         ErrorIm3DPrimitiveType},
        {"type 7", true, [](const uint32_t *) { return Im3DRenderPrimitive(7); },
         ErrorIm3DPrimitiveType},
        {"negative index count", true,
         [](const uint32_t *i) { return Im3DRenderIndexedPrimitive(3, i, -3); },
         ErrorInvalidArgument},
        {"null indices with a count", true,
         [](const uint32_t *) { return Im3DRenderIndexedPrimitive(3, nullptr, 3); },
         ErrorInvalidArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closes whatever the previous case left open, so the cases without a batch really start
        // without one. The result does not matter here.
        Im3DEnd();
        if (c.openBatch) {
            ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
        }
        const GlSubmitNoLightCounts before = GlSubmitNoLightGetCounts();
        EXPECT_FALSE(c.call(indices));
        EXPECT_EQ(ErrorTake().code, c.code);
        // An unchanged render count shows that the call was refused before the driver's submit
        // node ran, not merely that it returned false.
        EXPECT_EQ(GlSubmitNoLightGetCounts().renders, before.renders) << "something executed";
    }
    // After end.
    ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
    EXPECT_TRUE(Im3DRenderPrimitive(3));
    EXPECT_TRUE(Im3DEnd());
    // A second end has no batch to close and returns false; the render after it fails just as one
    // before any transform does.
    EXPECT_FALSE(Im3DEnd());
    EXPECT_FALSE(Im3DRenderPrimitive(3));
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorIm3DNoBatch));
    // Setting a pipeline for a type without a slot.
    EXPECT_EQ(Im3DSetRenderPipeline(nullptr, 7), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorIm3DPrimitiveType));
    // Transform arguments.
    EXPECT_EQ(Im3DTransform(vertices, -1, nullptr, 0), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
    EXPECT_EQ(Im3DTransform(nullptr, 3, nullptr, 0), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
}

TEST_F(GlIm3DTest, AHeapResetBetweenTransformAndRenderFailsTheRender)
{
    Im3DVertex vertices[3] = {Vertex(1, -1, Red), Vertex(-1, -1, Red), Vertex(0, 1, Red)};
    for (Path path : {Path::Platform, Path::Generic}) {
        SCOPED_TRACE(NameOf(path));
        UsePath(path);
        ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
        // This render has to succeed first, so that the failure below can be put down to the heap
        // reset alone.
        EXPECT_TRUE(Im3DRenderPrimitive(3));
        // What every top-level renderer (an Atomic, a WorldSector) does first.
        PipelineHeapReset(PipelineGetHeap());
        // Removes the triangle that was just drawn; otherwise the background check after the
        // failed render would find its red.
        Clear();
        EXPECT_FALSE(Im3DRenderPrimitive(3));
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorIm3DNoBatch));
        EXPECT_TRUE(Near(At({0.0f, -0.3f}), Background, 0));
        // A new transform makes the batch drawable again.
        ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
        EXPECT_TRUE(Im3DRenderPrimitive(3));
        // Ends the batch before the loop switches pipelines, so each path transforms and renders
        // with its own set.
        Im3DEnd();
    }
}

TEST_F(GlIm3DTest, AGenericRenderOfAPlatformTransformFailsAtSetup)
{
    Im3DVertex vertices[3] = {Vertex(1, -1, Red), Vertex(-1, -1, Red), Vertex(0, 1, Red)};
    Im3DGlobals *g = Im3DGetGlobals();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->platform[Im3DSlotTransform], nullptr);
    // Transformed by the platform pipeline, which is current by default. The loop then replaces
    // render pipelines alone, producing the mismatch under test.
    ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
    for (int32_t type : {3, 1}) {
        SCOPED_TRACE(type);
        const int32_t slot = type == 3 ? Im3DSlotTriList : Im3DSlotLineList;
        Im3DSetRenderPipeline(g->generic[slot], type);
        EXPECT_FALSE(Im3DRenderPrimitive(type));
        // The code is the invalid-argument one and not ErrorIm3DNoBatch: the batch is open, but
        // the generic nodes cannot work from what the platform transform left.
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
    }
}

TEST_F(GlIm3DTest, AGenericBatchOutsideOnePlaneDrawsNothingAndRendersSucceed)
{
    UsePath(Path::Generic);
    // Everything behind the near plane.
    Im3DVertex vertices[3] = {Vertex(1, -1, Red, 0.5f), Vertex(-1, -1, Red, 0.5f),
                              Vertex(0, 1, Red, 0.5f)};
    const uint32_t indices[] = {0, 1, 2};
    ASSERT_NE(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
    // Three vertices are enough for each of these types; the line list simply has one over. Both
    // the indexed and unindexed entry points must report success with everything clipped away.
    for (int32_t type : {3, 4, 5, 1, 2}) {
        EXPECT_TRUE(Im3DRenderPrimitive(type)) << type;
        EXPECT_TRUE(Im3DRenderIndexedPrimitive(type, indices, 3)) << type;
    }
    // The whole window is checked because a missed clip would spread widely: at z 0.5 these
    // corners project to (-320, 720), (960, 720) and (320, -240), covering the centre of the
    // window.
    const std::vector<Pixel> pixels = ReadWindow(WindowWidth, WindowHeight);
    for (const Pixel &p : pixels) {
        // ASSERT stops at the first wrong pixel instead of reporting a failure for each one.
        ASSERT_TRUE(Near(p, Background, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Vertex alpha, decided at every render from the batch and the current states.

TEST_F(GlIm3DTest, VertexAlphaBlendsOnlyWithoutTheOpaqueFlagAtEveryRender)
{
    const RGBA halfRed = {255, 0, 0, 128};
    const Pixel opaque = {255, 0, 0, 255};
    // Alpha 128 of 255 is about 0.502, so red gives 255 * 0.502 = 128 and the blue background
    // keeps 255 * 0.498 = 127.
    const Pixel blended = {128, 0, 127, 255};
    struct Case {
        const char *name;
        uint32_t flags;
        std::vector<int32_t> vertexAlpha;   // the current state before each render
        // Runs parallel to vertexAlpha and is read with the same index, so both lists need the
        // same length.
        std::vector<bool> blends;
    };
    const Case cases[] = {
        {"no flag: off, on, on", 0, {0, 1, 1}, {false, true, true}},
        {"no flag: on, off, on", 0, {1, 0, 1}, {true, false, true}},
        {"opaque: on, on", Im3DOpaque, {1, 1}, {false, false}},
    };
    for (Path path : {Path::Platform, Path::Generic}) {
        UsePath(path);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(NameOf(path)) + ": " + c.name);
            Im3DVertex vertices[3] = {Vertex(2, -2, halfRed), Vertex(-2, -2, halfRed),
                                      Vertex(0, 2, halfRed)};
            // Transformed once, before the state changes below. The later renders therefore show
            // whether blending follows the state at render time rather than at transform time.
            ASSERT_NE(Im3DTransform(vertices, 3, nullptr, c.flags), nullptr);
            for (size_t r = 0; r < c.vertexAlpha.size(); ++r) {
                SCOPED_TRACE(r);
                // Cleared before each render because blending accumulates: a second half-red layer
                // over the first would give about (192, 0, 63) instead of the expected (128, 0,
                // 127).
                Clear();
                SetVertexAlpha(c.vertexAlpha[r]);
                EXPECT_TRUE(Im3DRenderPrimitive(3));
                EXPECT_TRUE(Near(At({0.0f, -0.5f}), c.blends[r] ? blended : opaque, 2));
            }
            if (c.flags & Im3DOpaque) {
                // The batch's record went to the driver: vertex alpha is off after it.
                int32_t state = -1;
                ASSERT_TRUE(RenderStateGet(RsVertexAlpha, &state));
                // The loop had set the state to 1 before the last render, so reading 0 shows that
                // the opaque render itself changed it.
                EXPECT_EQ(state, 0);
            }
            Im3DEnd();
        }
    }
    SetVertexAlpha(0);
}

// ---------------------------------------------------------------------------------------------
// Both paths, and the world matrix.

TEST_F(GlIm3DTest, PlatformAndGenericPathsGiveTheSamePixels)
{
    // A gouraud fan and a line list on a turned and moved world matrix, and the same batch
    // without a matrix given in world coordinates.
    Matrix turned;
    MatrixSetIdentity(&turned);
    const Vector axis = {0, 0, 1};
    const Vector move = {0.5f, -0.25f, 1.0f};
    MatrixRotate(&turned, &axis, 20.0f, CombineReplace);
    // Post-concatenation moves after the rotation, so the offset is not turned and ends up
    // unchanged in turned.pos.
    MatrixTranslate(&turned, &move, CombinePostConcat);
    const RGBA colours[4] = {{250, 250, 250, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
                             {250, 200, 0, 255}};
    std::vector<Im3DVertex> local;
    for (int32_t k = 0; k < 4; ++k) {
        // Local z is 3; the matrix adds 1, which puts the fan at Depth.
        local.push_back(Vertex(Fan[k].x, Fan[k].y, colours[k], Depth - 1.0f));
    }
    std::vector<Im3DVertex> world = local;
    for (Im3DVertex &v : world) {
        const Vector p = v.position;
        // Repeats the matrix by hand. The terms that p.z would add to x and y are left out because
        // a rotation about z makes them zero, so another axis would need them.
        v.position = Vector{p.x * turned.right.x + p.y * turned.up.x + turned.pos.x,
                            p.x * turned.right.y + p.y * turned.up.y + turned.pos.y,
                            p.z + turned.pos.z};
    }
    // These two segments follow the outer edges of the fan, 1 to 2 and 2 to 3.
    const uint32_t lines[] = {1, 2, 2, 3};

    std::vector<std::vector<Pixel>> images;
    for (Path path : {Path::Platform, Path::Generic}) {
        UsePath(path);
        for (bool withMatrix : {true, false}) {
            Clear();
            std::vector<Im3DVertex> &batch = withMatrix ? local : world;
            ASSERT_NE(Im3DTransform(batch.data(), 4, withMatrix ? &turned : nullptr, Im3DOpaque),
                      nullptr);
            EXPECT_TRUE(Im3DRenderPrimitive(5));
            EXPECT_TRUE(Im3DRenderIndexedPrimitive(1, lines, 4));
            Im3DEnd();
            // The images end up in this order: platform with matrix, platform in world
            // coordinates, generic with matrix, generic in world coordinates. The first one is the
            // reference.
            images.push_back(ReadWindow(WindowWidth, WindowHeight));
        }
    }
    // Pixels on an edge of the reference (a neighbour differs) may differ by rasterisation.
    const std::vector<Pixel> &reference = images[0];
    // A threshold of 8 separates real edges from shading: the fan's colours change by at most 255
    // levels over more than 100 pixels, so neighbours inside it stay much closer. Pixels on the
    // window's border count as edges, and that bounds test comes first so the index after it stays
    // valid.
    auto onEdge = [&](int32_t x, int32_t y) {
        const Pixel &p = reference[size_t(y) * WindowWidth + x];
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= WindowWidth || ny >= WindowHeight ||
                    !Near(reference[size_t(ny) * WindowWidth + nx], p, 8)) {
                    return true;
                }
            }
        }
        return false;
    };
    int64_t covered = 0;
    for (size_t image = 1; image < images.size(); ++image) {
        SCOPED_TRACE(image);
        int64_t differing = 0;
        for (int32_t y = 0; y < WindowHeight; ++y) {
            for (int32_t x = 0; x < WindowWidth; ++x) {
                const Pixel &a = reference[size_t(y) * WindowWidth + x];
                if (image == 1) {
                    // Counted during the first comparison alone, as the reference is the same in
                    // each and its pixels would otherwise be added three times.
                    covered += !Near(a, Background, 0);
                }
                // A pixel counts as different when it is off by more than 2 and is not on an edge.
                // The neighbourhood search runs last, for mismatches alone.
                if (!Near(a, images[image][size_t(y) * WindowWidth + x], 2) && !onEdge(x, y)) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
    // Guards against four equally empty images passing the comparison. The fan covers 8 square
    // units, about 38400 pixels, so the limit leaves ample room.
    EXPECT_GT(covered, 10000) << "the fan was not drawn";
}
