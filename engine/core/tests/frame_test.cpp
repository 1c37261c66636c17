// Frames with the frames module open: dirty marks and the dirty list, the LTM pass and the sync
// (matrix products counted through the matrices module's multiply routine), re-parenting,
// attached objects, destruction of parents and of deep hierarchies, and marks made by sync
// callbacks while the sync runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/registry.h"
#include "engine/core/tests/engine_fixture.h"
#include "engine/core/vector.h"

// The multiply routine is the seam for processor-specific versions; the tests put a counting
// one there.
static MatrixMultiplyRoutine PortableMultiply;
static std::map<const Matrix *, int> Products;   // products computed into each matrix

static void CountingMultiply(Matrix *out, const Matrix *a, const Matrix *b)
{
    ++Products[out];
    PortableMultiply(out, a, b);
}

// An attached object that records its sync calls; `onSync` may act during the sync.
struct Probe {
    FramedObject object;
    int calls;
    void (*onSync)(Probe *probe);
};

static FramedObject *ProbeSync(FramedObject *object)
{
    Probe *probe = reinterpret_cast<Probe *>(object);
    ++probe->calls;
    if (probe->onSync) {
        probe->onSync(probe);
    }
    return object;
}

static Probe MakeProbe()
{
    Probe probe = {};
    probe.object.sync = ProbeSync;
    return probe;
}

class FrameTest : public EngineFixture {
protected:
    FrameTest() { modules = {&ErrorModule, &VectorModule, &MatrixModule, &FrameModule}; }

    void SetUp() override
    {
        EngineFixture::SetUp();
        PortableMultiply = MatrixSetMultiplyRoutine(CountingMultiply);
        ASSERT_NE(PortableMultiply, nullptr);
        Products.clear();
    }

    // A new Frame translated by t, added under `parent` when one is given.
    static Frame *Make(Vector t, Frame *parent = nullptr)
    {
        Frame *frame = FrameCreate();
        EXPECT_NE(frame, nullptr);
        FrameTranslate(frame, &t, CombineReplace);
        if (parent) {
            FrameAddChild(parent, frame);
        }
        return frame;
    }

    // Translates the Frame by t after its present transform.
    static void Move(Frame *frame, Vector t)
    {
        EXPECT_EQ(FrameTranslate(frame, &t, CombinePostConcat), frame);
    }

    static std::vector<Frame *> DirtyRoots()
    {
        std::vector<Frame *> roots;
        ListLink *head = &CurrentGlobals->frameDirtyList;
        for (ListLink *link = head->next; link != head; link = link->next) {
            roots.push_back(reinterpret_cast<Frame *>(reinterpret_cast<char *>(link) -
                                                      offsetof(Frame, dirtyLink)));
        }
        return roots;
    }

    static void ExpectPosition(Frame *frame, Vector want)
    {
        const Vector got = frame->ltm.pos;
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
    }
};

TEST_F(FrameTest, ChangesGoOnTheDirtyListOnceAndEachStaleLtmIsComputedOnce)
{
    Frame *fresh = FrameCreate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->root, fresh);
    EXPECT_EQ(fresh->modelling.flags, 0x20003u);
    EXPECT_EQ(fresh->ltm.flags, 3u);
    EXPECT_EQ(fresh->object.privateFlags, 0);
    EXPECT_FALSE(FrameIsDirty(fresh));
    FrameDestroy(fresh);

    Frame *root = Make({1, 0, 0});
    Frame *child = Make({0, 2, 0}, root);
    Frame *grandchild = Make({0, 0, 3}, child);
    Frame *sibling = Make({5, 0, 0}, root);
    EXPECT_EQ(grandchild->root, root);
    FrameSyncDirty();
    EXPECT_FALSE(FrameIsDirty(grandchild));
    ExpectPosition(grandchild, {1, 2, 3});

    Move(child, {0, 1, 0});
    Move(child, {0, 1, 0});
    EXPECT_EQ(DirtyRoots(), std::vector<Frame *>{root});
    EXPECT_TRUE(FrameIsDirty(grandchild));
    EXPECT_TRUE(FrameIsDirty(sibling));

    Products.clear();
    FrameSyncDirty();
    EXPECT_EQ(Products[&child->ltm], 1);
    EXPECT_EQ(Products[&grandchild->ltm], 1);
    EXPECT_EQ(Products[&sibling->ltm], 0);   // no changed ancestor: skipped
    EXPECT_EQ(Products[&root->ltm], 0);
    ExpectPosition(child, {1, 4, 0});
    ExpectPosition(grandchild, {1, 4, 3});
    ExpectPosition(sibling, {6, 0, 0});

    EXPECT_TRUE(DirtyRoots().empty());
    for (Frame *frame : {root, child, grandchild, sibling}) {
        EXPECT_EQ(frame->object.privateFlags, 0);
        EXPECT_FALSE(FrameIsDirty(frame));
    }
    FrameDestroyHierarchy(root);
}

TEST_F(FrameTest, GetLtmUpdatesWithoutTellingAndTheNextSyncTellsWithoutMultiplying)
{
    Frame *root = Make({1, 1, 1});
    Frame *child = Make({1, 0, 0}, root);
    Frame *grandchild = Make({0, 1, 0}, child);
    Probe onChild = MakeProbe(), onGrandchild = MakeProbe();
    FramedObjectSetFrame(&onChild.object, child);
    FramedObjectSetFrame(&onGrandchild.object, grandchild);
    FrameSyncDirty();
    onChild.calls = onGrandchild.calls = 0;

    Move(child, {0, 0, 4});
    Products.clear();
    const Matrix *ltm = FrameGetLTM(grandchild);
    EXPECT_EQ(ltm, &grandchild->ltm);
    ExpectPosition(grandchild, {2, 2, 5});
    EXPECT_EQ(Products[&child->ltm], 1);
    EXPECT_EQ(Products[&grandchild->ltm], 1);
    EXPECT_EQ(onChild.calls + onGrandchild.calls, 0);
    EXPECT_TRUE(FrameIsDirty(child));   // the objects are still to be told
    FrameGetLTM(child);
    EXPECT_EQ(Products[&child->ltm], 1);   // up to date: nothing computed again

    Products.clear();
    FrameSyncDirty();
    EXPECT_TRUE(Products.empty());
    EXPECT_EQ(onChild.calls, 1);
    EXPECT_EQ(onGrandchild.calls, 1);   // told because a Frame above it moved
    EXPECT_FALSE(FrameIsDirty(child));
    FrameDestroyHierarchy(root);
}

TEST_F(FrameTest, ReparentingMarksBothRootsAndRecomputesUnderTheNewParent)
{
    Frame *oldRoot = Make({10, 0, 0});
    Frame *moved = Make({1, 0, 0}, oldRoot);
    Frame *below = Make({0, 0, 1}, moved);
    Frame *newRoot = Make({0, 0, 7});
    const Vector z = {0, 0, 1};
    FrameRotate(newRoot, &z, 90.0f, CombinePreConcat);
    FrameSyncDirty();
    ExpectPosition(below, {11, 0, 1});

    EXPECT_EQ(FrameAddChild(newRoot, moved), newRoot);
    const std::vector<Frame *> roots = DirtyRoots();
    EXPECT_EQ(roots.size(), 2u);
    EXPECT_NE(std::find(roots.begin(), roots.end(), oldRoot), roots.end());
    EXPECT_NE(std::find(roots.begin(), roots.end(), newRoot), roots.end());
    EXPECT_EQ(moved->root, newRoot);
    EXPECT_EQ(below->root, newRoot);
    EXPECT_EQ(FrameGetParent(moved), newRoot);
    EXPECT_EQ(oldRoot->child, nullptr);
    FrameSyncDirty();
    // The new root is turned 90 degrees about z: the child's x offset lands on its y axis.
    ExpectPosition(moved, {0, 1, 7});
    ExpectPosition(below, {0, 1, 8});
    ExpectPosition(oldRoot, {10, 0, 0});

    // A root waiting on the dirty list leaves it when it becomes a child.
    Frame *loose = Make({0, 2, 0});
    EXPECT_EQ(DirtyRoots(), std::vector<Frame *>{loose});
    FrameAddChild(newRoot, loose);
    EXPECT_EQ(DirtyRoots(), std::vector<Frame *>{newRoot});

    EXPECT_EQ(FrameRemoveChild(moved), moved);
    EXPECT_EQ(moved->root, moved);
    EXPECT_EQ(below->root, moved);
    EXPECT_EQ(DirtyRoots().size(), 2u);
    FrameSyncDirty();
    ExpectPosition(moved, {1, 0, 0});
    ExpectPosition(below, {1, 0, 1});
    ExpectPosition(loose, {-2, 0, 7});
    EXPECT_EQ(FrameRemoveChild(moved), moved);   // a root is returned unchanged
    EXPECT_TRUE(DirtyRoots().empty());
    for (Frame *frame : {oldRoot, moved, newRoot}) {
        FrameDestroyHierarchy(frame);
    }
}

TEST_F(FrameTest, AHierarchyCannotBecomeACycle)
{
    Frame *root = Make({1, 0, 0});
    Frame *child = Make({1, 0, 0}, root);
    Frame *grandchild = Make({1, 0, 0}, child);
    FrameSyncDirty();
    const struct {
        Frame *parent, *child;
    } cases[] = {{grandchild, root}, {child, root}, {grandchild, child}, {child, child}};
    for (const auto &c : cases) {
        EXPECT_EQ(FrameAddChild(c.parent, c.child), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    }
    EXPECT_EQ(FrameGetParent(child), root);
    EXPECT_EQ(FrameGetParent(grandchild), child);
    EXPECT_EQ(FrameGetParent(root), nullptr);
    EXPECT_TRUE(DirtyRoots().empty());
    FrameDestroyHierarchy(root);
}

TEST_F(FrameTest, AttachedObjectsAreToldAtTheNextSync)
{
    Frame *root = Make({0, 0, 0});
    Frame *child = Make({0, 0, 0}, root);
    FrameSyncDirty();
    Probe first = MakeProbe(), second = MakeProbe();
    FramedObjectSetFrame(&first.object, child);
    FramedObjectSetFrame(&second.object, child);
    EXPECT_EQ(FramedObjectGetFrame(&first.object), child);
    EXPECT_TRUE(FrameIsDirty(root));
    FrameSyncDirty();
    EXPECT_EQ(first.calls, 1);   // told though nothing moved
    EXPECT_EQ(second.calls, 1);
    FrameSyncDirty();
    EXPECT_EQ(first.calls, 1);

    // Newest first, until the callback returns null.
    std::vector<FramedObject *> seen;
    FrameForAllObjects(child, [](FramedObject *object, void *data) -> FramedObject * {
        static_cast<std::vector<FramedObject *> *>(data)->push_back(object);
        return nullptr;
    }, &seen);
    EXPECT_EQ(seen, std::vector<FramedObject *>{&second.object});

    // Moving the root tells the objects below it; a detached object is not told.
    FramedObjectSetFrame(&second.object, nullptr);
    EXPECT_EQ(FramedObjectGetFrame(&second.object), nullptr);
    Move(root, {1, 0, 0});
    FrameSyncDirty();
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 1);
    FramedObjectRemoveFrame(&first.object);
    FrameDestroyHierarchy(root);
}

// Mended: the children of a destroyed Frame were left with LTMs made under the old parent and
// its objects pointed at freed memory.
TEST_F(FrameTest, DestroyingAParentLeavesValidRootsAndDetachedObjects)
{
    Frame *root = Make({100, 0, 0});
    Frame *parent = Make({10, 0, 0}, root);
    Frame *left = Make({1, 0, 0}, parent);
    Frame *right = Make({2, 0, 0}, parent);
    Frame *below = Make({0, 3, 0}, left);
    Probe onParent = MakeProbe(), onLeft = MakeProbe();
    FramedObjectSetFrame(&onParent.object, parent);
    FramedObjectSetFrame(&onLeft.object, left);
    FrameSyncDirty();
    ExpectPosition(below, {111, 3, 0});
    onParent.calls = onLeft.calls = 0;

    EXPECT_EQ(FrameDestroy(parent), 1);
    EXPECT_EQ(root->child, nullptr);
    EXPECT_EQ(FramedObjectGetFrame(&onParent.object), nullptr);
    EXPECT_EQ(onParent.object.frameLink.next, nullptr);
    for (Frame *orphan : {left, right}) {
        EXPECT_EQ(FrameGetParent(orphan), nullptr);
        EXPECT_EQ(orphan->root, orphan);
        EXPECT_EQ(orphan->next, nullptr);
        EXPECT_TRUE(FrameIsDirty(orphan));
    }
    EXPECT_EQ(below->root, left);

    FrameSyncDirty();
    ExpectPosition(left, {1, 0, 0});
    ExpectPosition(right, {2, 0, 0});
    ExpectPosition(below, {1, 3, 0});
    EXPECT_EQ(onLeft.calls, 1);
    EXPECT_EQ(onParent.calls, 0);
    EXPECT_TRUE(DirtyRoots().empty());

    // The detached object can be attached again.
    FramedObjectSetFrame(&onParent.object, right);
    FrameSyncDirty();
    EXPECT_EQ(onParent.calls, 1);
    FramedObjectSetFrame(&onParent.object, nullptr);
    FramedObjectSetFrame(&onLeft.object, nullptr);
    for (Frame *frame : {root, left, right}) {
        FrameDestroyHierarchy(frame);
    }
    EXPECT_TRUE(DirtyRoots().empty());
}

// Mended: the sync emptied the list after its walk, so a root that a sync callback marked again
// kept its flags without being on the list and was never synchronised again.
TEST_F(FrameTest, MarksMadeBySyncCallbacksAreSynchronisedNextTime)
{
    Frame *root = Make({0, 0, 0});
    Frame *child = Make({1, 0, 0}, root);
    Frame *other = Make({0, 0, 0});   // a second hierarchy, clean when the sync starts
    FrameSyncDirty();

    static Frame *OtherFrame;
    OtherFrame = other;
    Probe mover = MakeProbe();
    mover.onSync = [](Probe *probe) {
        if (probe->calls == 1) {
            Frame *frame = FramedObjectGetFrame(&probe->object);
            Move(frame, {1, 0, 0});
            Move(OtherFrame, {0, 5, 0});
        }
    };
    FramedObjectSetFrame(&mover.object, child);
    FrameSyncDirty();
    EXPECT_EQ(mover.calls, 1);
    const std::vector<Frame *> roots = DirtyRoots();
    EXPECT_EQ(roots.size(), 2u);
    EXPECT_NE(std::find(roots.begin(), roots.end(), root), roots.end());
    EXPECT_NE(std::find(roots.begin(), roots.end(), other), roots.end());

    FrameSyncDirty();
    EXPECT_EQ(mover.calls, 2);
    ExpectPosition(child, {2, 0, 0});
    ExpectPosition(other, {0, 5, 0});
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_FALSE(FrameIsDirty(child));

    // And later marks reach the list as usual.
    Move(root, {0, 0, 1});
    EXPECT_EQ(DirtyRoots(), std::vector<Frame *>{root});
    FrameSyncDirty();
    ExpectPosition(child, {2, 0, 1});
    FramedObjectSetFrame(&mover.object, nullptr);
    FrameDestroyHierarchy(root);
    FrameDestroy(other);
}

// The walks are iterative: a hierarchy far deeper than any stack would allow is updated,
// synchronised and destroyed.
TEST_F(FrameTest, DeepHierarchiesNeedNoStack)
{
    const int depth = 100000;
    Frame *root = Make({1, 0, 0});
    Frame *leaf = root;
    for (int i = 1; i < depth; ++i) {
        leaf = Make({1, 0, 0}, leaf);
    }
    EXPECT_EQ(leaf->root, root);
    EXPECT_FLOAT_EQ(FrameGetLTM(leaf)->pos.x, float(depth));
    Probe probe = MakeProbe();
    FramedObjectSetFrame(&probe.object, leaf);
    Move(root, {0, 1, 0});
    FrameSyncDirty();
    EXPECT_EQ(probe.calls, 1);
    ExpectPosition(leaf, {float(depth), 1, 0});
    FramedObjectSetFrame(&probe.object, nullptr);
    EXPECT_EQ(FrameDestroyHierarchy(root), 1);
    EXPECT_TRUE(DirtyRoots().empty());
}

TEST_F(FrameTest, AnInvalidCombineTypeChangesNothing)
{
    Frame *frame = Make({1, 2, 3});
    FrameSyncDirty();
    const Matrix before = frame->modelling;
    const Vector v = {1, 0, 0};
    EXPECT_EQ(FrameTranslate(frame, &v, 3), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorCombineType);
    EXPECT_EQ(FrameRotate(frame, &v, 10.0f, -1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorCombineType);
    EXPECT_EQ(std::memcmp(&before, &frame->modelling, sizeof(Matrix)), 0);
    EXPECT_FALSE(FrameIsDirty(frame));
    FrameDestroy(frame);
}
