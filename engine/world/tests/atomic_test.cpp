// Atomics and Clumps: the records at creation (recycled ones too), the Geometry attachment and
// its reference, the world sphere under scaled, rotated and moving Frames, the morph state's
// object sphere, the Clump's walk, moves between Clumps and destruction with shared Geometries
// and Frame hierarchies, the faults around destroying and detaching, the default render through
// a real one-node pipeline, and the module's close taking what the application left.
//
// Ownership tests run with pooling off, so that every record is a block of its own: a record
// left behind shows in the leak check and a freed one touched again shows under the sanitizers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/tests/world_fixture.h"

namespace {

using AtomicTest = WorldEngineTest;

class AtomicOwnershipTest : public WorldEngineTest {
protected:
    int32_t EngineFlags() override
    {
        return EngineFlagNoPooling;
    }
};

// A Geometry without vertices whose MorphKey 0 has the sphere.
Geometry *GeometryWithSphere(const BoundingSphere &sphere)
{
    Geometry *geometry = GeometryCreate(0, 0, 0);
    if (geometry) {
        MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 0), &sphere);
    }
    return geometry;
}

void ExpectSphere(const BoundingSphere &actual, const BoundingSphere &expected)
{
    EXPECT_NEAR(actual.centre.x, expected.centre.x, 1e-5f);
    EXPECT_NEAR(actual.centre.y, expected.centre.y, 1e-5f);
    EXPECT_NEAR(actual.centre.z, expected.centre.z, 1e-5f);
    EXPECT_NEAR(actual.radius, expected.radius, 1e-5f);
}

int32_t ObjectsOn(Frame *frame)
{
    int32_t count = 0;
    FrameForAllObjects(
        frame,
        [](FramedObject *object, void *data) {
            ++*static_cast<int32_t *>(data);
            return object;
        },
        &count);
    return count;
}

// The Atomics the walk visits, in its order.
std::vector<Atomic *> Visited(Clump *clump)
{
    std::vector<Atomic *> seen;
    EXPECT_EQ(ClumpForAllAtomics(
                  clump,
                  [](Atomic *atomic, void *data) {
                      static_cast<std::vector<Atomic *> *>(data)->push_back(atomic);
                      return atomic;
                  },
                  &seen),
              clump);
    return seen;
}

// ---------------------------------------------------------------------------------------------
// Records.

void ExpectFreshAtomic(const Atomic *atomic)
{
    EXPECT_EQ(atomic->framed.object.type, ObjectTypeAtomic);
    EXPECT_EQ(atomic->framed.object.subType, 0);
    EXPECT_EQ(atomic->framed.object.flags, 0x05);
    EXPECT_EQ(atomic->framed.object.privateFlags, 0x01);
    EXPECT_EQ(AtomicGetFrame(atomic), nullptr);
    EXPECT_NE(atomic->framed.sync, nullptr);
    EXPECT_EQ(atomic->instanceCache, nullptr);
    EXPECT_EQ(atomic->geometry, nullptr);
    EXPECT_EQ(atomic->boundingSphere.radius, 0.0f);
    EXPECT_EQ(atomic->boundingSphere.centre.x, 0.0f);
    EXPECT_EQ(atomic->worldBoundingSphere.radius, 0.0f);
    EXPECT_EQ(atomic->clump, nullptr);
    EXPECT_EQ(atomic->render, AtomicDefaultRender);
    EXPECT_EQ(atomic->interpolator.flags, 0x03u);
    EXPECT_EQ(atomic->interpolator.startKey, 0);
    EXPECT_EQ(atomic->interpolator.endKey, 0);
    EXPECT_EQ(atomic->interpolator.time, 1.0f);
    EXPECT_EQ(atomic->interpolator.reciprocalTime, 1.0f);
    EXPECT_EQ(atomic->interpolator.position, 0.0f);
    EXPECT_TRUE(ListEmpty(&atomic->sectorTies));
    EXPECT_EQ(atomic->pipeline, nullptr);
}

// Pooled records come back from the free list: a reused one must not carry the previous
// Atomic's Clump, Geometry or morph state.
TEST_F(AtomicTest, CreationSetsTheRecordEvenWhenItIsRecycled)
{
    Atomic *first = AtomicCreate();
    ASSERT_NE(first, nullptr);
    {
        SCOPED_TRACE("new");
        ExpectFreshAtomic(first);
    }

    Geometry *geometry = GeometryWithSphere({{1, 2, 3}, 4});
    Clump *clump = ClumpCreate();
    Frame *frame = FrameCreate();
    AtomicSetGeometry(first, geometry, 0);
    AtomicSetFrame(first, frame);
    ClumpAddAtomic(clump, first);
    AtomicGetWorldBoundingSphere(first);
    first->interpolator = MorphInterpolator{0, 2, 3, 4.0f, 0.25f, 1.0f};
    first->framed.object.flags = 0;
    AtomicDestroy(first);

    Atomic *second = AtomicCreate();
    ASSERT_NE(second, nullptr);
    {
        SCOPED_TRACE("recycled");
        ExpectFreshAtomic(second);
    }
    EXPECT_TRUE(Visited(clump).empty());
    EXPECT_EQ(ObjectsOn(frame), 0);

    Clump *fresh = ClumpCreate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->object.type, ObjectTypeClump);
    EXPECT_EQ(fresh->object.subType, 0);
    EXPECT_EQ(fresh->object.flags, 0);
    EXPECT_EQ(fresh->object.privateFlags, 0);
    EXPECT_EQ(ClumpGetFrame(fresh), nullptr);
    EXPECT_TRUE(ListEmpty(&fresh->atomics));
    EXPECT_EQ(fresh->worldLink.next, nullptr);
    EXPECT_EQ(fresh->worldLink.prev, nullptr);
    ASSERT_NE(fresh->callback, nullptr);
    EXPECT_EQ(fresh->callback(fresh), fresh);

    AtomicDestroy(second);
    ClumpDestroy(fresh);
    ClumpDestroy(clump);
    FrameDestroy(frame);
    GeometryDestroy(geometry);
}

TEST_F(AtomicOwnershipTest, CreationFailsCleanlyWithoutMemory)
{
    RefuseAllocation(1);
    EXPECT_EQ(AtomicCreate(), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    RefuseAllocation(1);
    EXPECT_EQ(ClumpCreate(), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    // Nothing half-made joined the live lists: the close below walks them.
    Atomic *atomic = AtomicCreate();
    Clump *clump = ClumpCreate();
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(clump, nullptr);
    ClumpAddAtomic(clump, atomic);
}

// ---------------------------------------------------------------------------------------------
// The Geometry.

TEST_F(AtomicTest, SetGeometryCopiesKeyZeroSphereAndHoldsOneReference)
{
    Geometry *geometry = GeometryWithSphere({{1, 2, 3}, 4});
    Geometry *other = GeometryWithSphere({{-5, 0, 0}, 0.5f});
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(other, nullptr);
    Atomic *atomic = AtomicCreate();
    Frame *frame = FrameCreate();
    AtomicSetFrame(atomic, frame);
    FrameSyncDirty();
    ASSERT_FALSE(FrameIsDirty(frame));

    EXPECT_EQ(AtomicSetGeometry(atomic, geometry, 0), atomic);
    EXPECT_EQ(atomic->geometry, geometry);
    ExpectSphere(atomic->boundingSphere, {{1, 2, 3}, 4});
    EXPECT_EQ(geometry->refCount, 2);
    // The Frame is marked so that world ties and the world sphere follow the new Geometry.
    EXPECT_TRUE(FrameIsDirty(frame));

    // Attaching it again is not a new attachment: no second reference, no fresh copy of the
    // sphere (the key has moved on since), no mark.
    FrameSyncDirty();
    const BoundingSphere moved = {{7, 7, 7}, 7};
    MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 0), &moved);
    EXPECT_EQ(AtomicSetGeometry(atomic, geometry, 0), atomic);
    EXPECT_EQ(geometry->refCount, 2);
    ExpectSphere(atomic->boundingSphere, {{1, 2, 3}, 4});
    EXPECT_FALSE(FrameIsDirty(frame));

    // Replacing it takes the new one and gives the old reference back.
    AtomicSetGeometry(atomic, other, 0);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(other->refCount, 2);
    ExpectSphere(atomic->boundingSphere, {{-5, 0, 0}, 0.5f});

    // None releases it and keeps the last sphere.
    FrameSyncDirty();
    AtomicSetGeometry(atomic, nullptr, 0);
    EXPECT_EQ(atomic->geometry, nullptr);
    EXPECT_EQ(other->refCount, 1);
    ExpectSphere(atomic->boundingSphere, {{-5, 0, 0}, 0.5f});
    EXPECT_TRUE(FrameIsDirty(frame));

    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryDestroy(geometry);
    GeometryDestroy(other);
}

TEST_F(AtomicTest, KeepSphereFlagLeavesTheSphereAndTheFrameAlone)
{
    Geometry *geometry = GeometryWithSphere({{1, 2, 3}, 4});
    Atomic *atomic = AtomicCreate();
    Frame *frame = FrameCreate();
    AtomicSetFrame(atomic, frame);
    atomic->boundingSphere = {{9, 8, 7}, 6};
    FrameSyncDirty();
    ASSERT_FALSE(FrameIsDirty(frame));

    EXPECT_EQ(AtomicSetGeometry(atomic, geometry, AtomicSetGeometryKeepSphere), atomic);
    EXPECT_EQ(atomic->geometry, geometry);
    EXPECT_EQ(geometry->refCount, 2);   // the reference is taken all the same
    ExpectSphere(atomic->boundingSphere, {{9, 8, 7}, 6});
    EXPECT_FALSE(FrameIsDirty(frame));

    AtomicSetGeometry(atomic, nullptr, AtomicSetGeometryKeepSphere);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_FALSE(FrameIsDirty(frame));

    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryDestroy(geometry);
}

// ---------------------------------------------------------------------------------------------
// The world sphere.

TEST_F(AtomicTest, WorldSphereFollowsTheFrameTransform)
{
    const Vector zAxis = {0, 0, 1};
    struct Case {
        const char *name;
        Vector scale;
        float degreesAboutZ;
        Vector move;
        BoundingSphere object, world;
    };
    const Case cases[] = {
        {"uniform scale then move", {2, 2, 2}, 0, {10, 0, 0}, {{1, 0, 0}, 1}, {{12, 0, 0}, 2}},
        {"non-uniform scale", {1, 3, 2}, 0, {0, 0, 0}, {{1, 0, 0}, 1}, {{1, 0, 0}, 3}},
        // The largest axis length, not the largest diagonal element: rotated, the diagonal
        // holds no 3 at all.
        {"scaled then turned", {1, 3, 2}, 90, {0, 0, 0}, {{0, 1, 0}, 1}, {{-3, 0, 0}, 3}},
        {"largest along at", {2, 1, 5}, 0, {0, 0, 0}, {{0, 0, 1}, 0.5f}, {{0, 0, 5}, 2.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geometry *geometry = GeometryWithSphere(c.object);
        Atomic *atomic = AtomicCreate();
        Frame *frame = FrameCreate();
        AtomicSetFrame(atomic, frame);
        AtomicSetGeometry(atomic, geometry, 0);
        Matrix *modelling = FrameGetModelling(frame);
        MatrixScale(modelling, &c.scale, CombineReplace);
        if (c.degreesAboutZ != 0) {
            MatrixRotate(modelling, &zAxis, c.degreesAboutZ, CombinePostConcat);
        }
        MatrixTranslate(modelling, &c.move, CombinePostConcat);
        FrameMarkDirty(frame);

        const BoundingSphere *world = AtomicGetWorldBoundingSphere(atomic);
        EXPECT_EQ(world, &atomic->worldBoundingSphere);
        ExpectSphere(*world, c.world);
        ExpectSphere(atomic->boundingSphere, c.object);   // object space is left as it was
        EXPECT_EQ(atomic->framed.object.privateFlags & AtomicWorldSphereStale, 0);

        AtomicDestroy(atomic);
        FrameDestroy(frame);
        GeometryDestroy(geometry);
    }
}

// However the change arrives (the Frame, its parent, a sync in between, a new Geometry), the
// next read sees it; without a Frame the world sphere is the object sphere.
TEST_F(AtomicTest, WorldSphereIsRecomputedAfterEveryChange)
{
    Geometry *geometry = GeometryWithSphere({{1, 0, 0}, 1});
    Geometry *other = GeometryWithSphere({{0, 1, 0}, 2});
    Atomic *atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{1, 0, 0}, 1});

    Frame *parent = FrameCreate();
    Frame *frame = FrameCreate();
    FrameAddChild(parent, frame);
    const Vector two = {2, 2, 2};
    const Vector up5 = {0, 5, 0};
    MatrixScale(FrameGetModelling(frame), &two, CombineReplace);
    MatrixTranslate(FrameGetModelling(parent), &up5, CombineReplace);
    FrameMarkDirty(frame);
    FrameMarkDirty(parent);
    AtomicSetFrame(atomic, frame);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{2, 5, 0}, 2});

    FrameSyncDirty();
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{2, 5, 0}, 2});

    // Its own Frame moved, not yet synchronised.
    const Vector right3 = {3, 0, 0};
    FrameTranslate(frame, &right3, CombinePostConcat);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{5, 5, 0}, 2});

    // The parent moved: the hierarchy is dirty through its root.
    FrameSyncDirty();
    const Vector forward7 = {0, 0, 7};
    FrameTranslate(parent, &forward7, CombinePostConcat);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{5, 5, 7}, 2});

    // Moved and synchronised before the read: the Frame is clean again, the sync told the
    // Atomic its sphere is stale.
    FrameSyncDirty();
    FrameTranslate(frame, &right3, CombinePostConcat);
    FrameSyncDirty();
    ASSERT_FALSE(FrameIsDirty(frame));
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{8, 5, 7}, 2});

    AtomicSetGeometry(atomic, other, 0);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{6, 7, 7}, 4});

    AtomicSetFrame(atomic, nullptr);
    ExpectSphere(*AtomicGetWorldBoundingSphere(atomic), {{0, 1, 0}, 2});

    AtomicDestroy(atomic);
    FrameDestroyHierarchy(parent);
    GeometryDestroy(geometry);
    GeometryDestroy(other);
}

// ---------------------------------------------------------------------------------------------
// Morphing.

TEST_F(AtomicTest, MorphStateChoosesOrBlendsTheKeySpheres)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    ASSERT_EQ(GeometryAddMorphKey(geometry), 1);
    ASSERT_EQ(GeometryAddMorphKey(geometry), 2);
    const BoundingSphere key1 = {{10, 0, 0}, 3};
    const BoundingSphere key2 = {{0, 20, 0}, 5};
    MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 1), &key1);
    MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 2), &key2);

    // On a moved Frame that is clean before each read: only the re-interpolation can tell the
    // world sphere to follow.
    Atomic *atomic = AtomicCreate();
    Frame *frame = FrameCreate();
    const Vector away = {100, 0, 0};
    FrameTranslate(frame, &away, CombineReplace);
    AtomicSetFrame(atomic, frame);
    AtomicSetGeometry(atomic, geometry, 0);

    struct Case {
        const char *name;
        int16_t start, end;
        float position, reciprocalTime;
        BoundingSphere expected;
    };
    const Case cases[] = {
        {"both key 0", 0, 0, 0.5f, 1, {{0, 0, 0}, 1}},
        {"0 to 1 midway", 0, 1, 0.5f, 1, {{5, 0, 0}, 2}},
        {"1 to 2 a quarter", 1, 2, 0.25f, 1, {{7.5f, 5, 0}, 3.5f}},
        {"fraction through the reciprocal time", 0, 1, 1.0f, 0.5f, {{5, 0, 0}, 2}},
        {"start equals end", 2, 2, 0.5f, 1, {{0, 20, 0}, 5}},
        {"end at the count", 1, 3, 0.5f, 1, {{0, 0, 0}, 1}},
        {"end far beyond", 2, 300, 0.5f, 1, {{0, 0, 0}, 1}},
        {"start beyond", 3, 1, 0.5f, 1, {{0, 0, 0}, 1}},
        {"negative start", -1, 1, 0.5f, 1, {{0, 0, 0}, 1}},
        {"negative end", 1, -1, 0.5f, 1, {{0, 0, 0}, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        atomic->boundingSphere = {{-1, -1, -1}, -1};
        AtomicGetWorldBoundingSphere(atomic);
        FrameSyncDirty();
        atomic->interpolator.startKey = c.start;
        atomic->interpolator.endKey = c.end;
        atomic->interpolator.position = c.position;
        atomic->interpolator.reciprocalTime = c.reciprocalTime;
        atomic->interpolator.flags |= MorphReinterpolateSphere;

        const BoundingSphere *world = AtomicGetWorldBoundingSphere(atomic);
        ExpectSphere(atomic->boundingSphere, c.expected);
        ExpectSphere(*world, {{c.expected.centre.x + 100, c.expected.centre.y,
                               c.expected.centre.z},
                              c.expected.radius});
        EXPECT_EQ(atomic->interpolator.flags & MorphReinterpolateSphere, 0u);
    }

    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryDestroy(geometry);
}

// The Frame system's sync re-interpolates as well, before anyone asks for the world sphere; an
// Atomic without a Geometry keeps the request until it has one.
TEST_F(AtomicTest, SyncReinterpolatesAndNoGeometryKeepsTheRequest)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    GeometryAddMorphKey(geometry);
    const BoundingSphere key1 = {{4, 0, 0}, 3};
    MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 1), &key1);

    Atomic *atomic = AtomicCreate();
    Frame *frame = FrameCreate();
    AtomicSetFrame(atomic, frame);
    atomic->boundingSphere = {{1, 1, 1}, 1};
    AtomicGetWorldBoundingSphere(atomic);
    EXPECT_NE(atomic->interpolator.flags & MorphReinterpolateSphere, 0u);
    ExpectSphere(atomic->boundingSphere, {{1, 1, 1}, 1});

    AtomicSetGeometry(atomic, geometry, 0);
    atomic->interpolator = MorphInterpolator{MorphReinterpolateSphere, 0, 1, 1, 1, 0.5f};
    FrameMarkDirty(frame);
    FrameSyncDirty();
    ExpectSphere(atomic->boundingSphere, {{2, 0, 0}, 2});
    EXPECT_EQ(atomic->interpolator.flags & MorphReinterpolateSphere, 0u);
    EXPECT_NE(atomic->framed.object.privateFlags & AtomicWorldSphereStale, 0);

    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryDestroy(geometry);
}

// ---------------------------------------------------------------------------------------------
// Frames.

TEST_F(AtomicOwnershipTest, SetFrameMovesOrDetachesAndTheFrameOutlivesTheAtomic)
{
    Atomic *atomic = AtomicCreate();
    Frame *first = FrameCreate();
    Frame *second = FrameCreate();
    EXPECT_EQ(AtomicSetFrame(atomic, first), atomic);
    EXPECT_EQ(ObjectsOn(first), 1);

    // A new Frame makes the world sphere stale.
    AtomicGetWorldBoundingSphere(atomic);
    ASSERT_EQ(atomic->framed.object.privateFlags & AtomicWorldSphereStale, 0);
    EXPECT_EQ(AtomicSetFrame(atomic, second), atomic);
    EXPECT_EQ(AtomicGetFrame(atomic), second);
    EXPECT_EQ(ObjectsOn(first), 0);
    EXPECT_EQ(ObjectsOn(second), 1);
    EXPECT_NE(atomic->framed.object.privateFlags & AtomicWorldSphereStale, 0);
    AtomicGetWorldBoundingSphere(atomic);

    EXPECT_EQ(AtomicSetFrame(atomic, nullptr), atomic);
    EXPECT_EQ(AtomicGetFrame(atomic), nullptr);
    EXPECT_EQ(ObjectsOn(second), 0);
    EXPECT_NE(atomic->framed.object.privateFlags & AtomicWorldSphereStale, 0);

    // The Frame no longer knows the Atomic and the Atomic no longer names the Frame: either
    // can go first.
    FrameDestroy(second);
    AtomicGetWorldBoundingSphere(atomic);

    // An Atomic destroyed alone leaves its Frame, which no longer lists it.
    AtomicSetFrame(atomic, first);
    AtomicDestroy(atomic);
    EXPECT_EQ(ObjectsOn(first), 0);
    FrameSyncDirty();
    FrameDestroy(first);
}

// ---------------------------------------------------------------------------------------------
// Clumps.

TEST_F(AtomicOwnershipTest, WalkVisitsNewestFirstAndSurvivesRemovingTheCurrentAtomic)
{
    Clump *clump = ClumpCreate();
    std::vector<Atomic *> atomics;
    for (int i = 0; i < 4; ++i) {
        atomics.push_back(AtomicCreate());
        EXPECT_EQ(ClumpAddAtomic(clump, atomics.back()), clump);
        EXPECT_EQ(atomics.back()->clump, clump);
    }
    const std::vector<Atomic *> newestFirst = {atomics[3], atomics[2], atomics[1], atomics[0]};
    EXPECT_EQ(Visited(clump), newestFirst);

    // Each visit takes the current Atomic out of the Clump (the even ones, by position).
    struct Walk {
        std::vector<Atomic *> seen, removed;
    } walk;
    ClumpForAllAtomics(
        clump,
        [](Atomic *atomic, void *data) {
            Walk *w = static_cast<Walk *>(data);
            if (w->seen.size() % 2 == 0) {
                ClumpRemoveAtomic(atomic->clump, atomic);
                w->removed.push_back(atomic);
            }
            w->seen.push_back(atomic);
            return atomic;
        },
        &walk);
    EXPECT_EQ(walk.seen, newestFirst);
    const std::vector<Atomic *> removed = {atomics[3], atomics[1]};
    ASSERT_EQ(walk.removed, removed);
    const std::vector<Atomic *> kept = {atomics[2], atomics[0]};
    EXPECT_EQ(Visited(clump), kept);
    for (Atomic *atomic : walk.removed) {
        EXPECT_EQ(atomic->clump, nullptr);
        AtomicDestroy(atomic);
    }

    // Removing every one as it is visited empties the list.
    walk = Walk{};
    ClumpForAllAtomics(
        clump,
        [](Atomic *atomic, void *data) {
            ClumpRemoveAtomic(atomic->clump, atomic);
            static_cast<Walk *>(data)->removed.push_back(atomic);
            return atomic;
        },
        &walk);
    EXPECT_EQ(walk.removed, kept);
    EXPECT_TRUE(ListEmpty(&clump->atomics));
    for (Atomic *atomic : walk.removed) {
        AtomicDestroy(atomic);
    }
    ClumpDestroy(clump);
}

TEST_F(AtomicOwnershipTest, WalkStopsWhenTheFunctionReturnsNull)
{
    Clump *clump = ClumpCreate();
    for (int i = 0; i < 3; ++i) {
        ClumpAddAtomic(clump, AtomicCreate());
    }
    int32_t visits = 0;
    EXPECT_EQ(ClumpForAllAtomics(
                  clump,
                  [](Atomic *atomic, void *data) -> Atomic * {
                      return ++*static_cast<int32_t *>(data) == 2 ? nullptr : atomic;
                  },
                  &visits),
              clump);
    EXPECT_EQ(visits, 2);

    // An empty Clump calls nothing.
    Clump *empty = ClumpCreate();
    EXPECT_TRUE(Visited(empty).empty());
    ClumpDestroy(empty);
    ClumpDestroy(clump);
}

TEST_F(AtomicOwnershipTest, AddingAnAtomicOfAnotherClumpMovesIt)
{
    Clump *from = ClumpCreate();
    Clump *to = ClumpCreate();
    Atomic *moved = AtomicCreate();
    Atomic *stays = AtomicCreate();
    ClumpAddAtomic(from, stays);
    ClumpAddAtomic(from, moved);

    EXPECT_EQ(ClumpAddAtomic(to, moved), to);
    EXPECT_EQ(moved->clump, to);
    EXPECT_EQ(Visited(from), std::vector<Atomic *>{stays});
    EXPECT_EQ(Visited(to), std::vector<Atomic *>{moved});

    // Again into the Clump it is in: still one entry, now at the front.
    Atomic *newer = AtomicCreate();
    ClumpAddAtomic(to, newer);
    ClumpAddAtomic(to, moved);
    EXPECT_EQ(Visited(to), (std::vector<Atomic *>{moved, newer}));

    // Removing it through a Clump it is not in leaves its own Clump's list alone.
    EXPECT_EQ(ClumpRemoveAtomic(from, moved), from);
    EXPECT_EQ(moved->clump, to);
    EXPECT_EQ(Visited(to), (std::vector<Atomic *>{moved, newer}));

    // Destroying the old Clump takes only what is still its own.
    ClumpDestroy(from);
    EXPECT_EQ(Visited(to), (std::vector<Atomic *>{moved, newer}));
    ClumpDestroy(to);
}

TEST_F(AtomicOwnershipTest, DestroyReleasesASharedGeometryOncePerAtomic)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    GeometryAddRef(geometry);   // a margin, so that one release too many is still readable
    Clump *clump = ClumpCreate();
    Frame *root = FrameCreate();
    ClumpSetFrame(clump, root);
    for (int i = 0; i < 3; ++i) {
        Atomic *atomic = AtomicCreate();
        Frame *frame = FrameCreate();
        FrameAddChild(root, frame);
        AtomicSetFrame(atomic, frame);
        AtomicSetGeometry(atomic, geometry, 0);
        ClumpAddAtomic(clump, atomic);
    }
    ASSERT_EQ(geometry->refCount, 5);
    EXPECT_EQ(ClumpDestroy(clump), 1);
    EXPECT_EQ(geometry->refCount, 2);
    GeometryDestroy(geometry);
    EXPECT_EQ(geometry->refCount, 1);
    GeometryDestroy(geometry);
}

// The Clump owns its Frame hierarchy, grandchildren included; an object of no Clump hanging in
// it is only detached. The dirty list must not keep a destroyed Frame.
TEST_F(AtomicOwnershipTest, DestroyTakesTheClumpFrameHierarchy)
{
    Clump *clump = ClumpCreate();
    Frame *root = FrameCreate();
    ClumpSetFrame(clump, root);
    Frame *grandchild = FrameCreate();
    for (int i = 0; i < 2; ++i) {
        Atomic *atomic = AtomicCreate();
        Frame *frame = FrameCreate();
        FrameAddChild(root, frame);
        AtomicSetFrame(atomic, frame);
        ClumpAddAtomic(clump, atomic);
        if (i == 0) {
            FrameAddChild(frame, grandchild);
        }
    }
    Atomic *outsider = AtomicCreate();
    AtomicSetFrame(outsider, grandchild);
    // The Frame of an Atomic of the Clump can also be the root itself.
    Atomic *onRoot = AtomicCreate();
    AtomicSetFrame(onRoot, root);
    ClumpAddAtomic(clump, onRoot);

    EXPECT_EQ(ClumpDestroy(clump), 1);
    EXPECT_EQ(AtomicGetFrame(outsider), nullptr);
    FrameSyncDirty();
    AtomicDestroy(outsider);
    // The leak check at the end shows that every Frame went.
}

TEST_F(AtomicOwnershipTest, DestroyWithoutAnyFrame)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    Clump *clump = ClumpCreate();
    for (int i = 0; i < 3; ++i) {
        Atomic *atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        ClumpAddAtomic(clump, atomic);
    }
    EXPECT_EQ(ClumpDestroy(clump), 1);
    EXPECT_EQ(geometry->refCount, 1);
    GeometryDestroy(geometry);
}

// Destroying an Atomic that is still in a Clump must take it out, or the Clump's list keeps a
// freed record that the next walk or the Clump's destruction touches.
TEST_F(AtomicOwnershipTest, DestroyingAnAtomicInAClumpTakesItOut)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    Clump *clump = ClumpCreate();
    Frame *root = FrameCreate();
    ClumpSetFrame(clump, root);
    std::vector<Atomic *> atomics;
    for (int i = 0; i < 3; ++i) {
        atomics.push_back(AtomicCreate());
        Frame *frame = FrameCreate();
        FrameAddChild(root, frame);
        AtomicSetFrame(atomics.back(), frame);
        AtomicSetGeometry(atomics.back(), geometry, 0);
        ClumpAddAtomic(clump, atomics.back());
    }
    EXPECT_EQ(AtomicDestroy(atomics[1]), 1);
    EXPECT_EQ(geometry->refCount, 3);
    EXPECT_EQ(Visited(clump), (std::vector<Atomic *>{atomics[2], atomics[0]}));

    // The newest and the oldest too: the list's ends are relinked.
    AtomicDestroy(atomics[2]);
    AtomicDestroy(atomics[0]);
    EXPECT_TRUE(Visited(clump).empty());
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(ClumpDestroy(clump), 1);
    GeometryDestroy(geometry);
}

// ---------------------------------------------------------------------------------------------
// Rendering.

// What the render node saw.
Atomic *RenderedData;

void CaptureData(NodeInstance *, Packet *, const ExecutionParams *params)
{
    RenderedData = static_cast<Atomic *>(params->data);
}

TEST_F(AtomicTest, DefaultRenderRunsTheAtomicsPipelineOrTheDefaultOne)
{
    PipelineGlobals *pipelines = PipelineGetGlobals();
    ASSERT_NE(pipelines, nullptr);
    // Without a platform driver the generic pipelines are current.
    ASSERT_NE(pipelines->defaultPipelines[DefaultPipelineGenericAtomic], nullptr);
    ASSERT_EQ(pipelines->defaultPipelines[DefaultPipelineAtomic],
              pipelines->defaultPipelines[DefaultPipelineGenericAtomic]);
    ASSERT_EQ(pipelines->defaultPipelines[DefaultPipelinePlatformAtomic], nullptr);

    TestNodes nodes;
    TestDescriptor *own = nodes.Add("OwnAtomicNode", {}, {{}}, true);
    TestDescriptor *fallback = nodes.Add("DefaultAtomicNode", {}, {{}}, true);
    own->behaviour.work = CaptureData;
    fallback->behaviour.work = CaptureData;
    Pipeline *ownPipeline = PipelineUnlock(ChainOf({own}));
    Pipeline *defaultPipeline = PipelineUnlock(ChainOf({fallback}));
    ASSERT_NE(ownPipeline, nullptr);
    ASSERT_NE(defaultPipeline, nullptr);

    Atomic *atomic = AtomicCreate();

    // No Geometry: the generic pipeline sends nothing, which is no failure.
    EXPECT_EQ(atomic->render(atomic), atomic);

    // Neither its own nor a default one: nothing to run.
    pipelines->defaultPipelines[DefaultPipelineAtomic] = nullptr;
    EXPECT_EQ(atomic->render(atomic), nullptr);
    ErrorTake();

    RenderedData = nullptr;
    EXPECT_EQ(SetDefaultAtomicPipeline(defaultPipeline), defaultPipeline);
    EXPECT_EQ(atomic->render(atomic), atomic);
    EXPECT_EQ(fallback->behaviour.visits, 1);
    EXPECT_EQ(RenderedData, atomic);

    // Its own wins over the default.
    RenderedData = nullptr;
    atomic->pipeline = ownPipeline;
    EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
    EXPECT_EQ(own->behaviour.visits, 1);
    EXPECT_EQ(fallback->behaviour.visits, 1);
    EXPECT_EQ(RenderedData, atomic);

    // A failed execution is a failed render.
    own->behaviour.result = 0;
    EXPECT_EQ(AtomicDefaultRender(atomic), nullptr);
    EXPECT_EQ(own->behaviour.visits, 2);
    ErrorTake();

    EXPECT_EQ(SetDefaultAtomicPipeline(nullptr),
              pipelines->defaultPipelines[DefaultPipelineGenericAtomic]);
    AtomicDestroy(atomic);
    PipelineDestroy(ownPipeline);
    PipelineDestroy(defaultPipeline);
}

// ---------------------------------------------------------------------------------------------
// The module.

// What the application leaves is destroyed at the stop: the Clump with its Atomics and Frames,
// then the Atomic of no Clump, whose Frame is in that Clump's hierarchy (gone by then). The
// leak check after the stop shows it; while stopped nothing can be made.
TEST_F(AtomicOwnershipTest, StopDestroysWhatIsLeft)
{
    Geometry *geometry = GeometryWithSphere({{0, 0, 0}, 1});
    Clump *clump = ClumpCreate();
    Frame *root = FrameCreate();
    ClumpSetFrame(clump, root);
    for (int i = 0; i < 3; ++i) {
        Atomic *atomic = AtomicCreate();
        Frame *frame = FrameCreate();
        FrameAddChild(root, frame);
        AtomicSetFrame(atomic, frame);
        AtomicSetGeometry(atomic, geometry, 0);
        ClumpAddAtomic(clump, atomic);
    }
    Atomic *lone = AtomicCreate();
    AtomicSetFrame(lone, root);
    AtomicSetGeometry(lone, geometry, 0);
    Atomic *bare = AtomicCreate();
    ASSERT_NE(bare, nullptr);
    GeometryDestroy(geometry);   // the Atomics hold it now

    ASSERT_TRUE(EngineStop());
    EXPECT_EQ(AtomicCreate(), nullptr);
    EXPECT_EQ(ClumpCreate(), nullptr);
    ErrorTake();
    ASSERT_TRUE(EngineStart());
}

}  // namespace
