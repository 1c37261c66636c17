// The collision queries on the null driver: the line and sphere tests on single triangles, the
// Intersection types, stopping, Atomics under Frames (and without one), at a morph state and
// against another Atomic, and a hand-written tree giving the triangles a test of all of them
// gives, on a Geometry and on a WorldSector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"
#include "engine/plugins/tests/collision_fixture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

// NaN and Infinity serve as sphere radii below, and a sphere test must report no hit for either.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// Compares each component on its own, so `within` bounds the error per axis and not the length of
// the difference. With `within` 0 the values must be equal.
void ExpectNear(const Vector &actual, const Vector &expected, float within)
{
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

// Distances and normals of two logs, hit for hit in index order.
void ExpectSameHits(HitLog a, HitLog b, float within)
{
    // Two queries may report the same triangles in different orders, so both logs are sorted by
    // index before they are paired. The logs are taken by value, which leaves the caller's order
    // alone.
    const auto byIndex = [](const ReportedHit &x, const ReportedHit &y) {
        return x.index < y.index;
    };
    std::sort(a.hits.begin(), a.hits.end(), byIndex);
    std::sort(b.hits.begin(), b.hits.end(), byIndex);
    // Equal index lists also mean equal lengths, which the loop needs before it reads `b.hits[h]`.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.Indices(), b.Indices());
    for (size_t h = 0; h < a.hits.size(); ++h) {
        EXPECT_NEAR(a.hits[h].distance, b.hits[h].distance, within) << "triangle "
                                                                     << a.hits[h].index;
        ExpectNear(a.hits[h].normal, b.hits[h].normal, within);
    }
}

// The line runs from start to end, and its hits are reported as a fraction of that length. An
// Atomic query takes the ends in world space, a Geometry query takes a bare PickLine in object
// space.
Intersection LineQuery(const PickLine &line)
{
    Intersection query = {};
    query.line = line;
    query.type = IntersectionTypeLine;
    return query;
}

Intersection SphereQuery(const BoundingSphere &sphere)
{
    Intersection query = {};
    query.sphere = sphere;
    query.type = IntersectionTypeSphere;
    return query;
}

}   // namespace

// Keeps whatever the helpers create and destroys it after each test, so a test body must not
// destroy these objects itself. Worlds are not kept here; a test that creates one destroys it.
class CollisionQueryTest : public CollisionEngineTest {
protected:
    std::vector<Geometry *> geometries;
    std::vector<Atomic *> atomics;
    std::vector<Frame *> frames;

    void TearDown() override
    {
        // Atomics go first because they were given the Geometries and Frames, which are then
        // released with nothing here still using them. The base TearDown comes last, after every
        // object the helpers kept is gone.
        for (Atomic *atomic : atomics) {
            AtomicDestroy(atomic);
        }
        for (Geometry *geometry : geometries) {
            GeometryDestroy(geometry);
        }
        for (Frame *frame : frames) {
            FrameDestroy(frame);
        }
        CollisionEngineTest::TearDown();
    }

    // Takes over the caller's reference and hands the pointer back, so creation can be wrapped in
    // place. It uses EXPECT because a gtest ASSERT can only be used in a function that returns
    // void.
    Geometry *Keep(Geometry *geometry)
    {
        EXPECT_NE(geometry, nullptr);
        geometries.push_back(geometry);
        return geometry;
    }

    // The triangle (-1, -1, 0), (1, -1, 0), (0, 1, 0), its front face towards +z.
    Geometry *FacingUp()
    {
        // The winding decides the front face: (b - a) x (c - a) = (2, 0, 0) x (1, 2, 0) = (0, 0,
        // 4), which points to +z.
        return Keep(GeometryOf({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    }

    // A null `frame` leaves the Atomic without one, and its object space is then world space. Only
    // the Atomic is recorded here; the Geometry and Frame must already be kept by Keep and
    // NewFrame.
    Atomic *AtomicOf(Geometry *geometry, Frame *frame)
    {
        Atomic *atomic = AtomicCreate();
        EXPECT_NE(atomic, nullptr);
        AtomicSetGeometry(atomic, geometry, 0);
        if (frame) {
            AtomicSetFrame(atomic, frame);
        }
        atomics.push_back(atomic);
        return atomic;
    }

    Frame *NewFrame()
    {
        Frame *frame = FrameCreate();
        EXPECT_NE(frame, nullptr);
        frames.push_back(frame);
        return frame;
    }

    // The grid with the hand-written tree read into it.
    Geometry *GridWithTree()
    {
        Geometry *geometry = Keep(CollisionGridGeometry());
        // The tree goes in through the extension reader, as it would from a stream.
        EXPECT_TRUE(ReadChunk(&GeometryRegistry, GridTreeChunk(), geometry));
        // Without this check a tree that was not attached could go unnoticed: the queries would
        // test every triangle and still find the right ones.
        EXPECT_NE(GeometryGetCollisionData(geometry), nullptr);
        return geometry;
    }
};

TEST_F(CollisionQueryTest, LinesMeetTheFrontFaceBetweenTheirEnds)
{
    Geometry *triangle = FacingUp();
    const struct {
        const char *name;
        PickLine line;
        bool hits;
        // The fraction of the way from start to end at which the plane is met. From z = 1 to z =
        // -1 the plane z = 0 lies at 1 / 2 = 0.5. The line that stops at z = 1e-4 would need about
        // 1.0001, past its end, so it misses.
        float distance;
    } cases[] = {
        {"down through the middle", {{0, 0, 1}, {0, 0, -1}}, true, 0.5f},
        {"up, against the back face", {{0, 0, -1}, {0, 0, 1}}, false, 0},
        {"ending on the plane", {{0, 0, 1}, {0, 0, 0}}, true, 1.0f},
        {"ending 1e-4 of its length short", {{0, 0, 1}, {0, 0, 1e-4f}}, false, 0},
        {"starting on the plane", {{0, 0, 0}, {0, 0, -1}}, true, 0.0f},
        {"beside the triangle", {{2, 0, 1}, {2, 0, -1}}, false, 0},
        {"parallel to the plane", {{-2, 0, 0.5f}, {2, 0, 0.5f}}, false, 0},
        {"slanting through", {{-1, 0, 1}, {1, 0, -1}}, true, 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HitLog log;
        // The return value says that the query ran to its end, not that something was hit: the
        // misses return the triangle as well.
        EXPECT_EQ(GeometryForAllLineIntersections(triangle, &c.line, LogHit, &log), triangle);
        ASSERT_EQ(log.hits.size(), size_t(c.hits ? 1 : 0));
        if (c.hits) {
            EXPECT_EQ(log.hits[0].index, 0);
            EXPECT_NEAR(log.hits[0].distance, c.distance, 1e-5f);
            // The normal belongs to the triangle, so the slanting line gets the same (0, 0, 1) as
            // the vertical one.
            ExpectNear(log.hits[0].normal, Vector{0, 0, 1}, 1e-6f);
        }
    }
}

TEST_F(CollisionQueryTest, ALineThroughASharedEdgeReportsBothTriangles)
{
    // A square split along its diagonal; the line passes through the diagonal's middle.
    Geometry *square =
        Keep(GeometryOf({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
    // It meets the square at (0, 0, 0), halfway along the edge from (-1, -1) to (1, 1). The edge
    // counts as inside for both triangles, so a line cannot slip between neighbours, but a caller
    // must expect two hits for one crossing.
    const PickLine line = {{0, 0, 1}, {0, 0, -1}};
    HitLog log;
    EXPECT_EQ(GeometryForAllLineIntersections(square, &line, LogHit, &log), square);
    EXPECT_EQ(log.Indices(), (std::vector<int32_t>{0, 1}));
    for (const ReportedHit &hit : log.hits) {
        EXPECT_NEAR(hit.distance, 0.5f, 1e-6f);
    }
}

TEST_F(CollisionQueryTest, AnUnknownTypeOrAMissingAtomicFailsAndCallsNothing)
{
    Atomic *atomic = AtomicOf(FacingUp(), nullptr);
    const struct {
        int32_t type;
        // An unknown type is reported under the plugin's own id, a missing Atomic as a general
        // argument error under module 0.
        int32_t module;
        uint32_t code;
    } cases[] = {
        {2, CollisionPluginId, ErrorCollisionIntersectionType},
        {0, CollisionPluginId, ErrorCollisionIntersectionType},
        {IntersectionTypeAtomic, 0, ErrorInvalidArgument},   // names no Atomic
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Zeroing the query leaves its `atomic` null, which is what makes the last case fail
        // although its type is a known one.
        Intersection query = {};
        query.type = c.type;
        HitLog log;
        EXPECT_EQ(AtomicForAllIntersections(atomic, &query, LogHit, &log), nullptr);
        // Taken once into a record, so that module and code are read from the same error.
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.module);
        EXPECT_EQ(error.code, c.code);
        EXPECT_TRUE(log.hits.empty());
    }
}

TEST_F(CollisionQueryTest, SphereTriangleTestCases)
{
    // Large enough that the spheres tested against it lie over its inside, away from the edges;
    // only the height of the centre matters.
    const Vector big[3] = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
    // Its long edge lies on x + y = 2. A centre at (1.2, 1.2) is 0.4 / sqrt(2) = 0.28 beyond it,
    // within the radius 0.5; one at (1.6, 1.6) is 0.85 beyond and misses.
    const Vector small[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    // All at x >= c.x + r, one vertex exactly on the sphere: only the box test rejects it.
    const Vector beyondX[3] = {{1, 0, 0}, {3, 1, 0}, {3, -1, 0}};
    // Corners on one line span no area and so give no normal. The test must answer 0 even though
    // the sphere's centre lies on them.
    const Vector collinear[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const struct {
        const char *name;
        const Vector *corners;
        bool reversed;
        BoundingSphere sphere;
        int32_t expected;
        // Signed, measured from the triangle's plane along its normal, and not divided by the
        // radius. It is not the distance to the nearest point: the sphere over the long edge
        // expects 0, as its centre lies in the plane, though the edge is 0.28 away.
        float distance;
        float normalZ;
    } cases[] = {
        {"r 1, 0.5 above a large triangle", big, false, {{0, 0, 0.5f}, 1}, 1, 0.5f, 1},
        {"the same, winding reversed", big, true, {{0, 0, 0.5f}, 1}, 1, -0.5f, -1},
        {"below, by more than the radius", big, false, {{0, 0, -1.5f}, 1}, 0, 0, 0},
        {"vertices at x >= c.x + r", beyondX, false, {{0, 0, 0}, 1}, 0, 0, 0},
        {"collinear, through the centre", collinear, false, {{1, 0, 0}, 1}, 0, 0, 0},
        {"overlapping the long edge", small, false, {{1.2f, 1.2f, 0}, 0.5f}, 1, 0, 1},
        {"beyond the long edge", small, false, {{1.6f, 1.6f, 0}, 0.5f}, 0, 0, 0},
        {"beyond the corner", small, false, {{-0.6f, -0.6f, 0}, 0.5f}, 0, 0, 0},
        {"holding a vertex", small, false, {{2.2f, 0, 0.1f}, 0.5f}, 1, 0.1f, 1},
        {"radius 0 on the triangle", small, false, {{0.5f, 0.5f, 0}, 0}, 0, 0, 0},
        {"radius -1", small, false, {{0.5f, 0.5f, 0}, -1}, 0, 0, 0},
        {"radius NaN", small, false, {{0.5f, 0.5f, 0}, NaN}, 0, 0, 0},
        {"radius infinite", small, false, {{0.5f, 0.5f, 0}, Infinity}, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Swapping the second and third corners turns the normal round. The centre 0.5 above the
        // plane is then behind it, so the distance changes from 0.5 to -0.5.
        const Vector &b = c.reversed ? c.corners[2] : c.corners[1];
        const Vector &cc = c.reversed ? c.corners[1] : c.corners[2];
        // The starting 9s match no expected result, so a hit that left an output unwritten would
        // fail the checks below. After a miss the outputs are not looked at.
        Vector normal = {9, 9, 9};
        float distance = 9;
        EXPECT_EQ(SphereTriangleTest(&c.sphere, &c.corners[0], &b, &cc, &normal, &distance),
                  c.expected);
        if (c.expected) {
            EXPECT_NEAR(distance, c.distance, 2e-3f);
            ExpectNear(normal, Vector{0, 0, c.normalZ}, 2e-3f);
        }
    }
}

TEST_F(CollisionQueryTest, SphereQueriesGiveTheDistanceOverTheRadius)
{
    Geometry *triangle = Keep(GeometryOf({{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}, {{0, 1, 2}}));
    const struct {
        BoundingSphere sphere;
        size_t hits;
        // The signed distance to the plane divided by the radius: 0.5 / 1 = 0.5, and 0.5 / 2 =
        // 0.25 for the sphere twice as large. A centre behind the front face gives a negative
        // value.
        float distance;
    } cases[] = {
        {{{0, 0, 0.5f}, 1}, 1, 0.5f},
        {{{0, 0, 0.5f}, 2}, 1, 0.25f},
        {{{0, 0, -0.5f}, 1}, 1, -0.5f},
        {{{0, 0, 0}, 0}, 0, 0},     // a radius that distances cannot be divided by
        {{{0, 0, 0}, NaN}, 0, 0},
        {{{0, 0, 0}, Infinity}, 0, 0},
        {{{0, 0, 0}, -2}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sphere.radius);
        HitLog log;
        // An unusable radius is not a failure: the query reports nothing and still returns the
        // triangle.
        EXPECT_EQ(GeometryForAllSphereIntersections(triangle, &c.sphere, LogHit, &log),
                  triangle);
        ASSERT_EQ(log.hits.size(), c.hits);
        if (c.hits) {
            EXPECT_NEAR(log.hits[0].distance, c.distance, 2e-3f);
        }
        // The same through an Atomic without a Frame.
        Intersection query = SphereQuery(c.sphere);
        HitLog atomicLog;
        EXPECT_NE(AtomicForAllIntersections(AtomicOf(triangle, nullptr), &query, LogHit,
                                            &atomicLog),
                  nullptr);
        EXPECT_EQ(atomicLog.hits.size(), c.hits);
    }
}

TEST_F(CollisionQueryTest, StoppingAfterTheFirstHitEndsTheQuery)
{
    Geometry *plain = Keep(CollisionGridGeometry());
    Geometry *withTree = GridWithTree();
    // Through the grid's vertex (1, 1): six triangles meet there.
    const PickLine line = {{1, 1, 1}, {1, 1, -1}};
    // Centred near the same vertex as the line, so that stopping is tried with both kinds of query
    // at one place.
    const BoundingSphere sphere = {{1, 1, 0.1f}, 0.3f};
    HitLog all;
    GeometryForAllLineIntersections(plain, &line, LogHit, &all);
    // Shows that there are more hits to come. If the line met a single triangle, a log of one hit
    // would not prove that the query had stopped.
    ASSERT_EQ(all.hits.size(), size_t(6));
    const struct {
        Geometry *geometry;
        // What a stopped Geometry query returns depends on the tree: null without one, the
        // Geometry with one. A caller that must know whether it was stopped has to keep track in
        // its own function, as HitLog can.
        bool objectReturned;
    } cases[] = {{plain, false}, {withTree, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.objectReturned ? "with a tree" : "without a tree");
        HitLog lineLog, sphereLog;
        // With a limit of 1, LogHit returns null at its first call. Any second hit would show in
        // the size of the log.
        lineLog.stopAfter = sphereLog.stopAfter = 1;
        Geometry *expected = c.objectReturned ? c.geometry : nullptr;
        EXPECT_EQ(GeometryForAllLineIntersections(c.geometry, &line, LogHit, &lineLog),
                  expected);
        EXPECT_EQ(GeometryForAllSphereIntersections(c.geometry, &sphere, LogHit, &sphereLog),
                  expected);
        EXPECT_EQ(lineLog.hits.size(), size_t(1));
        EXPECT_EQ(sphereLog.hits.size(), size_t(1));
        // An Atomic's query that was stopped gives null either way.
        Intersection query = LineQuery(line);
        // A fresh log is needed, because `lineLog` already holds a hit and the next one would make
        // two.
        HitLog atomicLog;
        atomicLog.stopAfter = 1;
        EXPECT_EQ(AtomicForAllIntersections(AtomicOf(c.geometry, nullptr), &query, LogHit,
                                            &atomicLog),
                  nullptr);
        EXPECT_EQ(atomicLog.hits.size(), size_t(1));
    }
}

TEST_F(CollisionQueryTest, AnAtomicUnderARotatedScaledFrameReportsWhatItsObjectSpaceGives)
{
    Geometry *grid = Keep(CollisionGridGeometry());
    Frame *frame = NewFrame();
    // The scale is the same on all axes, so a sphere stays a sphere under this Frame. The sphere
    // half of the test depends on that.
    const Vector axis = {1, 1, 0.5f}, scale = {2, 2, 2}, offset = {1, -2, 3};
    FrameRotate(frame, &axis, 35, CombineReplace);
    // This writes into the Frame's matrix directly and not through a Frame function, so the Frame
    // has to be told by hand that it changed.
    MatrixScale(FrameGetModelling(frame), &scale, CombinePostConcat);
    FrameMarkDirty(frame);
    FrameTranslate(frame, &offset, CombinePostConcat);
    Atomic *atomic = AtomicOf(grid, frame);
    Atomic *unframed = AtomicOf(grid, nullptr);
    // Fetched after the last change to the Frame, so it holds the rotation, the scale and the
    // offset together.
    const Matrix *ltm = FrameGetLTM(frame);
    const PickLine lines[] = {
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}}, {{2, 2, 1}, {2, 2, -1}},
        {{-1, -1, 1}, {5, 5, -1}},           {{3.5f, 0.2f, 3}, {0.5f, 3.9f, -2}},
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}},
    };
    for (const PickLine &object : lines) {
        HitLog expected, framed, bare;
        // The direct Geometry query gives the expected hits. The Atomic gets the same line moved
        // into world space and has to bring it back to object space to agree.
        GeometryForAllLineIntersections(grid, &object, LogHit, &expected);
        Intersection world = LineQuery(object);
        TransformPoints(&world.line.start, &object.start, 1, ltm);
        TransformPoints(&world.line.end, &object.end, 1, ltm);
        EXPECT_EQ(AtomicForAllIntersections(atomic, &world, LogHit, &framed), atomic);
        // `given` is set only when a hit is logged, so it stays null for a line that meets
        // nothing.
        if (!framed.hits.empty()) {
            EXPECT_EQ(framed.given, &world);   // the function sees the caller's Intersection
        }
        // Distances can be compared as they are, since a fraction of the line survives the
        // transform. The normals agree without being rotated, which shows that an Atomic query
        // reports them in object space.
        ExpectSameHits(framed, expected, 1e-4f);
        // Without a Frame, object space is world space.
        Intersection same = LineQuery(object);
        EXPECT_EQ(AtomicForAllIntersections(unframed, &same, LogHit, &bare), unframed);
        // The tolerance is 0: without a Frame the query must give exactly the same numbers, with
        // no rounding from a transform.
        ExpectSameHits(bare, expected, 0);
    }
    const BoundingSphere spheres[] = {
        {{1.5f, 1.5f, 0.2f}, 0.4f}, {{3, 1, -0.3f}, 1}, {{2, 2, 0.5f}, 0.55f}};
    for (const BoundingSphere &object : spheres) {
        HitLog expected, framed;
        GeometryForAllSphereIntersections(grid, &object, LogHit, &expected);
        // Two empty logs would compare equal, so each sphere must hit something for the comparison
        // to mean anything.
        ASSERT_FALSE(expected.hits.empty());
        Intersection world = SphereQuery(object);
        TransformPoints(&world.sphere.centre, &object.centre, 1, ltm);
        // The radius grows with the Frame's scale, for example from 0.4 to 0.8. The reported
        // distance is divided by the radius, so the factor 2 cancels and the values still match.
        world.sphere.radius = 2 * object.radius;
        EXPECT_EQ(AtomicForAllIntersections(atomic, &world, LogHit, &framed), atomic);
        ExpectSameHits(framed, expected, 2e-3f);
    }
}

TEST_F(CollisionQueryTest, ATwoKeyGeometryIsQueriedAtItsMorphState)
{
    // Key 0 on z = 0, key 1 on z = 2.
    Geometry *square =
        Keep(GeometryOf({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
    // The return value is the index of the new key, 1 here, since GeometryOf made only key 0.
    ASSERT_EQ(GeometryAddMorphKey(square), 1);
    MorphKey *raised = GeometryGetMorphKey(square, 1);
    const Vector *flat = GeometryGetMorphKey(square, 0)->vertices;
    for (int32_t v = 0; v < 4; ++v) {
        raised->vertices[v] = Vector{flat[v].x, flat[v].y, 2};
    }
    Atomic *atomic = AtomicOf(square, nullptr);
    const struct {
        const char *name;
        int16_t start, end;
        float position;
        // The blend of the two heights, 0 and 2: a quarter of the way gives 0.75 * 0 + 0.25 * 2 =
        // 0.5. When the end key does not exist, the query falls back to key 0, at height 0, even
        // though the start key is 1.
        float surface;   // the height queried
    } cases[] = {
        {"halfway", 0, 1, 0.5f, 1},
        {"a quarter", 0, 1, 0.25f, 0.5f},
        {"both keys 1", 1, 1, 0.5f, 2},
        {"a missing end key", 1, 7, 0.5f, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        atomic->interpolator.startKey = c.start;
        atomic->interpolator.endKey = c.end;
        atomic->interpolator.time = 1;
        // With a time of 1 its reciprocal is 1 too, so `position` is itself the blend factor.
        atomic->interpolator.reciprocalTime = 1;
        atomic->interpolator.position = c.position;
        // The point (0.5, 0.2) lies off the diagonal x = y, inside the first triangle, so the line
        // has one hit and not two.
        Intersection line = LineQuery(PickLine{{0.5f, 0.2f, 3}, {0.5f, 0.2f, -1}});
        HitLog lineLog;
        EXPECT_EQ(AtomicForAllIntersections(atomic, &line, LogHit, &lineLog), atomic);
        ASSERT_EQ(lineLog.hits.size(), size_t(1));
        // The line falls from z = 3 to z = -1, a length of 4. A surface at height 1 is met at (3 -
        // 1) / 4 = 0.5, one at 0.5 at 0.625.
        EXPECT_NEAR(lineLog.hits[0].distance, (3 - c.surface) / 4, 1e-5f);
        // The centre stays 0.5 above the expected surface, so with radius 1 each case gives 0.5.
        // At that height the sphere cuts a circle of radius 0.87 from the surface, and the
        // diagonal is only 0.21 away.
        Intersection sphere = SphereQuery(BoundingSphere{{0.5f, 0.2f, c.surface + 0.5f}, 1});
        HitLog sphereLog;
        EXPECT_EQ(AtomicForAllIntersections(atomic, &sphere, LogHit, &sphereLog), atomic);
        ASSERT_EQ(sphereLog.hits.size(), size_t(2));   // it reaches both halves
        for (const ReportedHit &hit : sphereLog.hits) {
            EXPECT_NEAR(hit.distance, 0.5f, 2e-3f);
        }
    }
}

TEST_F(CollisionQueryTest, AnAtomicQueryTakesTheOtherAtomicsWorldSphere)
{
    Geometry *grid = Keep(CollisionGridGeometry());
    Atomic *target = AtomicOf(grid, nullptr);
    // A small triangle whose sphere, once moved by its Frame, lies over the cell (2, 1).
    Geometry *probe = Keep(GeometryOf({{-0.2f, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}}, {{0, 1, 2}}));
    Frame *frame = NewFrame();
    const Vector place = {2.5f, 1.5f, 0.1f};
    FrameTranslate(frame, &place, CombineReplace);
    Atomic *other = AtomicOf(probe, frame);
    // Copied by value, so the sphere query below uses the very numbers that the Atomic had at this
    // point.
    const BoundingSphere world = *AtomicGetWorldBoundingSphere(other);
    // Confirms that the Frame's move has reached the world sphere. In its own space the probe lies
    // around x = 0.
    EXPECT_NEAR(world.centre.x, 2.5f, 0.2f);
    Intersection byAtomic = {};
    byAtomic.atomic = other;
    byAtomic.type = IntersectionTypeAtomic;
    Intersection bySphere = SphereQuery(world);
    HitLog atomicLog, sphereLog;
    EXPECT_EQ(AtomicForAllIntersections(target, &byAtomic, LogHit, &atomicLog), target);
    EXPECT_EQ(AtomicForAllIntersections(target, &bySphere, LogHit, &sphereLog), target);
    EXPECT_FALSE(atomicLog.hits.empty());
    // Naming an Atomic must amount to querying with its world sphere, so the results have to be
    // identical and no tolerance is allowed.
    ExpectSameHits(atomicLog, sphereLog, 0);
}

TEST_F(CollisionQueryTest, ATreeFindsTheTrianglesEveryTriangleFinds)
{
    Geometry *plain = Keep(CollisionGridGeometry());
    Geometry *withTree = GridWithTree();
    // The upper corner comes first, then the lower one.
    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    World *plainWorld = WorldCreate(&box);
    World *treeWorld = WorldCreate(&box);
    WorldSector *plainSector = CollisionGridSector(plainWorld);
    WorldSector *treeSector = CollisionGridSector(treeWorld);
    ASSERT_NE(plainSector, nullptr);
    ASSERT_NE(treeSector, nullptr);
    // The same tree chunk serves the sector, read this time through the sector's registry. This
    // works only while the sector has the grid's triangles in the same order as the Geometry,
    // since hits are compared by index.
    ASSERT_TRUE(ReadChunk(&SectorRegistry, GridTreeChunk(), treeSector));
    ASSERT_NE(SectorGetCollisionData(treeSector), nullptr);
    // Besides lines through the inside of cells, these pass through vertices and along edges, run
    // parallel above the grid and come from below. Where nothing is hit, the empty lists must
    // agree as well.
    const PickLine lines[] = {
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}},   {{2, 2, 1}, {2, 2, -1}},
        {{3, 3.5f, 1}, {3, 3.5f, -1}},         {{2.5f, 1, 1}, {2.5f, 1, -1}},
        {{-1, -1, 1}, {5, 5, -1}},             {{3.7f, 2.2f, 2}, {0.1f, 3.9f, -2}},
        {{0, 4, 1}, {4, 0, -1}},               {{3.5f, 3.5f, 1}, {2.5f, 2.5f, -1}},
        {{2, 0.5f, 1}, {2, 3.5f, -1}},         {{5, 3, 1}, {-1, 3, -1}},
        {{0, 0, 0.5f}, {4, 4, 0.5f}},          {{1, 1, -1}, {1, 1, 1}},
    };
    for (const PickLine &line : lines) {
        SCOPED_TRACE(testing::Message() << line.start.x << " " << line.start.y << " -> "
                                        << line.end.x << " " << line.end.y);
        HitLog all, tree, allSector, treeSectorLog;
        EXPECT_EQ(GeometryForAllLineIntersections(plain, &line, LogHit, &all), plain);
        EXPECT_EQ(GeometryForAllLineIntersections(withTree, &line, LogHit, &tree), withTree);
        EXPECT_EQ(SectorForAllLineIntersections(plainSector, &line, LogHit, &allSector),
                  plainSector);
        EXPECT_EQ(SectorForAllLineIntersections(treeSector, &line, LogHit, &treeSectorLog),
                  treeSector);
        // Only the set of triangles has to match, as a tree may visit them in another order.
        // Indices() sorts but keeps duplicates, so a triangle that the tree reports twice fails
        // just like one it leaves out.
        EXPECT_EQ(tree.Indices(), all.Indices());
        EXPECT_EQ(allSector.Indices(), all.Indices());
        EXPECT_EQ(treeSectorLog.Indices(), all.Indices());
    }
    // The radii go from 0.02 to 8. The smallest sphere spans x = 2.99 to 3.03 and so reaches
    // across the grid line x = 3, where a walk that took only one side would lose triangles.
    const BoundingSphere spheres[] = {
        {{0.5f, 0.5f, 0.1f}, 0.3f}, {{2, 2, 0}, 0.5f},       {{3, 2.5f, 0.2f}, 0.6f},
        {{1.9f, 3, -0.1f}, 0.25f},  {{2, 2, 0.5f}, 8},       {{4.2f, 4.2f, 0}, 0.5f},
        {{3.01f, 1, 0}, 0.02f},     {{2.5f, 2.5f, 3}, 1},
    };
    for (const BoundingSphere &sphere : spheres) {
        SCOPED_TRACE(testing::Message() << sphere.centre.x << " " << sphere.centre.y << " r "
                                        << sphere.radius);
        HitLog all, tree, treeSectorLog;
        // The Geometry without a tree is the reference for both the Geometry and the sector that
        // have one.
        GeometryForAllSphereIntersections(plain, &sphere, LogHit, &all);
        GeometryForAllSphereIntersections(withTree, &sphere, LogHit, &tree);
        SectorForAllSphereIntersections(treeSector, &sphere, LogHit, &treeSectorLog);
        EXPECT_EQ(tree.Indices(), all.Indices());
        EXPECT_EQ(treeSectorLog.Indices(), all.Indices());
    }
    // The fixture keeps no list of Worlds, so the test destroys its own.
    WorldDestroy(plainWorld);
    WorldDestroy(treeWorld);
}

TEST_F(CollisionQueryTest, NullArgumentsAreRefused)
{
    Geometry *triangle = FacingUp();
    const PickLine line = {{0, 0, 1}, {0, 0, -1}};
    const BoundingSphere sphere = {{0, 0, 0}, 1};
    HitLog log;
    // The object, the query shape and the function are left out in turn; each call must return
    // null without reaching LogHit.
    EXPECT_EQ(GeometryForAllLineIntersections(nullptr, &line, LogHit, &log), nullptr);
    EXPECT_EQ(GeometryForAllLineIntersections(triangle, nullptr, LogHit, &log), nullptr);
    EXPECT_EQ(GeometryForAllSphereIntersections(triangle, &sphere, nullptr, &log), nullptr);
    Intersection query = LineQuery(line);
    EXPECT_EQ(AtomicForAllIntersections(nullptr, &query, LogHit, &log), nullptr);
    // The error is read once, after the last of the refused calls.
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_TRUE(log.hits.empty());
}
