// Lights and Worlds without a display: Light defaults, colour, cone and the hardware-light
// query with its clamps; a World's one sector and its empty MeshSet, the ties of Atomics and
// local Lights (one sector, a split World, plane boundaries, moving Frames), Clumps in Worlds
// (errors 3 and 4), leaving a World when added again or destroyed, the World's destruction with
// everything still in it, the Camera's visible sectors, current World and render tag, the
// sector's World and render, and the engine's stop taking Worlds left alive.
//
// Ownership cases run with pooling off, so that a record left behind shows in the leak check
// and a freed one touched again shows under the sanitizers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/world/light.h"
#include "engine/world/tests/world_fixture.h"
#include "engine/world/world.h"

namespace {

using LightTest = WorldEngineTest;
using WorldTest = WorldEngineTest;

class WorldOwnershipTest : public WorldEngineTest {
protected:
    // This replaces the base fixture's flags outright and does not call the base, so a flag the
    // base returned would have to be or-ed in here.
    int32_t EngineFlags() override
    {
        return EngineFlagNoPooling;
    }
};

// A Frame at the position.
Frame *FrameAt(float x, float y, float z)
{
    // The Frame belongs to the caller, which destroys it or gives it to a Clump. CombineReplace
    // makes the translation the Frame's whole transform, so the position is exactly the one asked
    // for.
    Frame *frame = FrameCreate();
    const Vector at = {x, y, z};
    FrameTranslate(frame, &at, CombineReplace);
    return frame;
}

// An Atomic of a Geometry whose sphere has the radius, on a Frame at the position.
Atomic *AtomicAt(float x, float y, float z, float radius)
{
    // With no vertices or triangles there is nothing to compute a sphere from, so it is written by
    // hand into morph key 0. That sphere, moved by the Frame, is what decides which sectors the
    // Atomic is tied to.
    Geometry *geometry = GeometryCreate(0, 0, 0);
    const BoundingSphere sphere = {{0, 0, 0}, radius};
    MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 0), &sphere);
    Atomic *atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryDestroy(geometry);   // the Atomic holds it
    AtomicSetFrame(atomic, FrameAt(x, y, z));
    return atomic;
}

// The Frame has to be read while the Atomic is still alive. Destroying the Atomic does not destroy
// its Frame, so leaving out the second step would show in the fixture's leak check.
void DestroyAtomicAndFrame(Atomic *atomic)
{
    Frame *frame = AtomicGetFrame(atomic);
    AtomicDestroy(atomic);
    FrameDestroy(frame);
}

// The sectors an object's ties name, in tie order.
std::vector<WorldSector *> SectorsOf(Atomic *atomic)
{
    std::vector<WorldSector *> sectors;
    // The callback captures nothing, so the vector reaches it through the untyped data pointer. An
    // Atomic without ties leaves the vector empty, which several tests use as the sign that no
    // sync has tied it or that it has left its World.
    AtomicForAllSectors(
        atomic,
        [](WorldSector *sector, void *data) {
            static_cast<std::vector<WorldSector *> *>(data)->push_back(sector);
            return sector;
        },
        &sectors);
    return sectors;
}

// The walk takes no World argument and goes by CurrentGlobals->currentWorld, so a caller sets that
// first and puts it back to null afterwards.
int32_t GlobalLightsOfCurrentWorld()
{
    int32_t count = 0;
    WorldForAllGlobalLights(
        [](Light *light, void *data) {
            ++*static_cast<int32_t *>(data);
            return light;
        },
        &count);
    return count;
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Lights.

TEST_F(LightTest, AFreshLightIsWhiteGreyWithoutReachAndAFullCone)
{
    Light *light = LightCreate(LightPoint);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->framed.object.type, ObjectTypeLight);
    EXPECT_EQ(LightGetType(light), LightPoint);
    EXPECT_EQ(light->framed.object.flags, LightAffectsAtomics | LightAffectsSectors);
    // Only the grey bit is compared, since other private flags may be set beside it.
    EXPECT_EQ(light->framed.object.privateFlags & LightGrey, LightGrey);
    EXPECT_EQ(LightGetColour(light)->alpha, 1.0f);
    EXPECT_EQ(LightGetRadius(light), 0.0f);
    EXPECT_FLOAT_EQ(LightGetConeAngle(light), std::numbers::pi_v<float>);
    // The Light holds the value one below the global counter, so creation is expected to hand out
    // the present tag and move the counter on: with the counter at 7 the Light gets 7 and the
    // counter becomes 8.
    EXPECT_EQ(light->lightTag, CurrentGlobals->lightTag - 1);
    LightDestroy(light);
}

// Grey means that red, green and blue are equal. The second colour differs in blue alone (0.7,
// 0.7, 0.5), so a test of just red against green would miss it, and the flag has to be cleared as
// well as set.
TEST_F(LightTest, TheGreyFlagFollowsTheColour)
{
    Light *light = LightCreate(LightDirectional);
    const LightColour grey = {0.3f, 0.3f, 0.3f, 1.0f};
    LightSetColour(light, &grey);
    EXPECT_EQ(light->framed.object.privateFlags & LightGrey, LightGrey);
    const LightColour warm = {0.7f, 0.7f, 0.5f, 1.0f};
    LightSetColour(light, &warm);
    EXPECT_EQ(light->framed.object.privateFlags & LightGrey, 0);
    EXPECT_EQ(LightGetColour(light)->blue, 0.5f);
    LightDestroy(light);
}

// The angle is the arc cosine of minus the stored value. Stored -0.5 gives acos(0.5), which is
// pi/3, and stored 0 gives pi/2. Values outside -1 to 1 are clamped first, so -2 counts as -1 and
// gives 0, and 3 counts as 1 and gives pi; without the clamp the arc cosine would be NaN.
TEST_F(LightTest, ConeAnglesComeFromTheStoredMinusCosine)
{
    const float pi = std::numbers::pi_v<float>;
    const std::pair<float, float> table[] = {{0.0f, pi / 2}, {-1.0f, 0.0f}, {1.0f, pi},
                                             {-2.0f, 0.0f}, {3.0f, pi}, {-0.5f, pi / 3}};
    Light *light = LightCreate(LightSpot);
    for (const auto &[stored, angle] : table) {
        // The field is written directly because the setter stores a cosine and could not produce
        // the out-of-range rows.
        light->minusCosCone = stored;
        EXPECT_NEAR(LightGetConeAngle(light), angle, 1e-6f) << stored;
    }
    // The setter is the inverse of the table's last row: pi/3 has cosine 0.5, stored as -0.5. A
    // tolerance is needed because the cosine is rounded.
    LightSetConeAngle(light, pi / 3);
    EXPECT_NEAR(light->minusCosCone, -0.5f, 1e-6f);
    LightSetRadius(light, 10.0f);
    EXPECT_EQ(LightGetRadius(light), 10.0f);
    LightDestroy(light);
}

TEST_F(LightTest, HardwareParametersDefaultAndAreClampedToWhatOpenGlAccepts)
{
    Light *light = LightCreate(LightHardwareSpot);
    // No query is installed yet, so these are the defaults: constant attenuation 1 and everything
    // else 0.
    LightHardwareParameters plain = LightGetHardwareParameters(light);
    EXPECT_EQ(plain.constant, 1.0f);
    EXPECT_EQ(plain.linear, 0.0f);
    EXPECT_EQ(plain.quadratic, 0.0f);
    EXPECT_EQ(plain.exponent, 0.0f);

    struct Case {
        LightHardwareParameters given, expected;
    };
    // Each row is constant, linear, quadratic and exponent, given and then expected. Negative
    // factors become 0 and the exponent is held to 0 to 128. The check for no attenuation comes
    // after the clamping: (-1, -0.5, 2) keeps its constant at 0 because the quadratic term is
    // left, while (-1, -0.5, -2) clamps to three zeros and so gets the constant 1.
    static const Case cases[] = {
        {{0.5f, 0.25f, 0.125f, 64.0f}, {0.5f, 0.25f, 0.125f, 64.0f}},
        {{-1.0f, -0.5f, 2.0f, -3.0f}, {0.0f, 0.0f, 2.0f, 0.0f}},
        {{2.0f, NAN, 1.0f, 200.0f}, {2.0f, 0.0f, 1.0f, 128.0f}},
        {{1.0f, 0.0f, 0.0f, NAN}, {1.0f, 0.0f, 0.0f, 0.0f}},
        // Not finite: the default; no attenuation at all would divide by zero.
        {{NAN, INFINITY, -INFINITY, INFINITY}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {{INFINITY, 0.5f, 0.0f, 10.0f}, {1.0f, 0.5f, 0.0f, 10.0f}},
        {{-1.0f, -0.5f, -2.0f, -3.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 0.0f, 5.0f}},
    };
    // The query below is a lambda without captures, so the case under test reaches it through this
    // static pointer. It has to be set before each call that reads the parameters.
    static const Case *current = nullptr;
    // The query is installed without naming a Light, so it outlives this one. The setter returns
    // the query it displaced, which is put back at the end so that later tests see the defaults
    // again.
    const LightHardwareQuery previous =
        LightSetHardwareQuery([](const Light *, LightHardwareParameters *parameters) {
            *parameters = current->given;
        });
    for (const Case &c : cases) {
        current = &c;
        const LightHardwareParameters got = LightGetHardwareParameters(light);
        // Exact comparison is right here because the values are passed through or replaced, not
        // computed. A NaN that slipped through would fail too, as it equals nothing.
        EXPECT_EQ(got.constant, c.expected.constant);
        EXPECT_EQ(got.linear, c.expected.linear);
        EXPECT_EQ(got.quadratic, c.expected.quadratic);
        EXPECT_EQ(got.exponent, c.expected.exponent);
    }
    LightSetHardwareQuery(previous);
    LightDestroy(light);
}

// ---------------------------------------------------------------------------------------------
// Worlds and ties.

TEST_F(WorldTest, AFreshWorldIsOneEmptySectorOverTheBox)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->object.type, ObjectTypeWorld);
    EXPECT_EQ(world->renderOrder, WorldRenderBackToFront);
    // The root may be a plane or a leaf, both behind the same SectorNode pointer. The type is
    // asserted first because the cast below is valid only for a leaf.
    ASSERT_EQ(world->rootSector->type, SectorTypeLeaf);
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    EXPECT_EQ(sector->boundingBox.sup.x, 100.0f);
    EXPECT_EQ(sector->boundingBox.inf.z, -100.0f);
    EXPECT_EQ(sector->meshSet, &EmptyMeshSet);
    EXPECT_EQ(SectorGetWorld(sector), world);
    EXPECT_EQ(world->renderSector, WorldSectorRender);
    WorldDestroy(world);
    EXPECT_EQ(SectorGetWorld(sector), nullptr);
}

// AtomicCollisionTest chooses the list: an Atomic with the flag is tied in collisionAtomics, one
// without it in otherAtomics. Joining the World records only the membership, and the ties are made
// when FrameSyncDirty works through the dirty Frames.
TEST_F(WorldTest, AnAtomicGetsOneCollisionTieOrAnOtherTieAfterTheSync)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    Atomic *tested = AtomicAt(1, 2, 3, 1);
    Atomic *other = AtomicAt(-5, 0, 0, 1);
    other->framed.object.flags &= uint8_t(~AtomicCollisionTest);
    WorldAddAtomic(world, tested);
    WorldAddAtomic(world, other);
    EXPECT_EQ(AtomicGetWorld(tested), world);
    EXPECT_TRUE(SectorsOf(tested).empty());   // ties follow at the sync
    FrameSyncDirty();
    EXPECT_EQ(SectorsOf(tested), std::vector<WorldSector *>{sector});
    EXPECT_EQ(TiesIn(&sector->collisionAtomics), 1);
    EXPECT_EQ(TiesIn(&sector->otherAtomics), 1);

    // Syncing again builds the ties anew rather than adding to them.
    FrameMarkDirty(AtomicGetFrame(tested));
    FrameSyncDirty();
    EXPECT_EQ(TiesIn(&sector->collisionAtomics), 1);

    // Removal drops the ties at once, without a sync in between; otherwise the sector would go on
    // naming an Atomic that is about to be destroyed.
    WorldRemoveAtomic(world, tested);
    EXPECT_EQ(TiesIn(&sector->collisionAtomics), 0);
    EXPECT_EQ(AtomicGetWorld(tested), nullptr);
    DestroyAtomicAndFrame(tested);
    DestroyAtomicAndFrame(other);   // still in the World: it leaves it
    EXPECT_EQ(TiesIn(&sector->otherAtomics), 0);
    WorldDestroy(world);
}

TEST_F(WorldTest, TiesInASplitWorldFollowTheBoxAndThePlaneValues)
{
    // The Atomic's extent runs from x - radius to x + radius. It is tied left when its low end is
    // below the left value and right when its high end is above the right value, both strictly. At
    // x = 0.5 it spans -0.5 to 1.5 and gets both; at x = 1 it spans 0 to 2, and 0 is not below 0,
    // so it gets only the right.
    struct Case {
        const char *name;
        float x, radius;
        int32_t left, right;
    };
    // Split at x = 0 with the left side reaching 0 and the right starting at 0.
    const Case cases[] = {
        {"left only", -5.0f, 1.0f, 1, 0},
        {"right only", 5.0f, 1.0f, 0, 1},
        {"across", 0.5f, 1.0f, 1, 1},
        {"starting exactly at the left value", 1.0f, 1.0f, 0, 1},
        {"ending exactly at the right value", -1.0f, 1.0f, 1, 0},
    };
    // Each case builds its own World, so ties from one row cannot be counted in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BBox box = BoxOf(100.0f);
        World *world = WorldCreate(&box);
        WorldSector *left = reinterpret_cast<WorldSector *>(world->rootSector);
        WorldSector *right = SplitWorld(world, SectorTypePlaneX, 0.0f);
        ASSERT_NE(right, nullptr);
        Atomic *atomic = AtomicAt(c.x, 0, 0, c.radius);
        WorldAddAtomic(world, atomic);
        FrameSyncDirty();
        EXPECT_EQ(TiesIn(&left->collisionAtomics), c.left);
        EXPECT_EQ(TiesIn(&right->collisionAtomics), c.right);
        // The new sector hangs below a plane and is not the root, so finding its World has to work
        // for sectors deeper in the tree as well.
        EXPECT_EQ(SectorGetWorld(right), world);
        DestroyAtomicAndFrame(atomic);
        WorldDestroy(world);
    }
}

TEST_F(WorldTest, MovingAFrameRetiesAtTheNextSync)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *left = reinterpret_cast<WorldSector *>(world->rootSector);
    // The split is at y = 10. The Atomic first spans -1 to 1 and lies wholly on the smaller side;
    // moved up by 20 it spans 19 to 21 and lies wholly on the larger.
    WorldSector *right = SplitWorld(world, SectorTypePlaneY, 10.0f);
    Atomic *atomic = AtomicAt(0, 0, 0, 1);
    WorldAddAtomic(world, atomic);
    FrameSyncDirty();
    EXPECT_EQ(SectorsOf(atomic), std::vector<WorldSector *>{left});
    const Vector up = {0, 20, 0};
    // CombinePostConcat adds to the present transform instead of replacing it. The move itself
    // marks the Frame dirty, so no FrameMarkDirty is needed before the sync.
    FrameTranslate(AtomicGetFrame(atomic), &up, CombinePostConcat);
    FrameSyncDirty();
    EXPECT_EQ(SectorsOf(atomic), std::vector<WorldSector *>{right});
    EXPECT_EQ(TiesIn(&left->collisionAtomics), 0);
    DestroyAtomicAndFrame(atomic);
    WorldDestroy(world);
}

TEST_F(WorldTest, APointLightIsTiedToEverySectorItsRadiusReaches)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *left = reinterpret_cast<WorldSector *>(world->rootSector);
    WorldSector *right = SplitWorld(world, SectorTypePlaneZ, 0.0f);
    Light *point = LightCreate(LightPoint);
    // At z = 1 a radius of 3 reaches from -2 to 4, across the split at 0, so one Light has a tie
    // in both sectors.
    LightSetRadius(point, 3.0f);
    Frame *frame = FrameAt(0, 0, 1);
    LightSetFrame(point, frame);
    Light *ambient = LightCreate(LightAmbient);
    WorldAddLight(world, point);
    WorldAddLight(world, ambient);
    FrameSyncDirty();
    EXPECT_EQ(TiesIn(&left->lights), 1);
    EXPECT_EQ(TiesIn(&right->lights), 1);
    std::vector<Light *> seen;
    SectorForAllLights(
        right,
        [](Light *light, void *data) {
            static_cast<std::vector<Light *> *>(data)->push_back(light);
            return light;
        },
        &seen);
    // The ambient Light is in the same World but must not turn up here, since a sector's list
    // holds just the Lights tied to it.
    EXPECT_EQ(seen, std::vector<Light *>{point});
    EXPECT_EQ(LightGetWorld(ambient), world);
    EXPECT_TRUE(ListEmpty(&ambient->sectorTies));   // global Lights are never tied

    // Out of reach of the left side once it moves.
    const Vector away = {0, 0, 10};
    // The Light goes from z = 1 to z = 11 and reaches from 8 to 14. The sync has to remove the
    // left tie and leave a single right one, not add a second.
    FrameTranslate(frame, &away, CombinePostConcat);
    FrameSyncDirty();
    EXPECT_EQ(TiesIn(&left->lights), 0);
    EXPECT_EQ(TiesIn(&right->lights), 1);
    WorldRemoveLight(world, point);
    EXPECT_EQ(TiesIn(&right->lights), 0);
    LightDestroy(point);
    LightDestroy(ambient);
    FrameDestroy(frame);
    WorldDestroy(world);
}

TEST_F(WorldTest, ClumpsJoinOneWorldAtATime)
{
    const BBox box = BoxOf(100.0f);
    World *first = WorldCreate(&box);
    World *second = WorldCreate(&box);
    Clump *clump = ClumpCreate();
    Atomic *atomic = AtomicAt(0, 0, 0, 1);
    ClumpAddAtomic(clump, atomic);
    // The Atomic's Frame is hung under the Clump's root Frame, so the whole hierarchy goes with
    // the Clump at the end and the test destroys no Frame itself.
    Frame *root = FrameCreate();
    ClumpSetFrame(clump, root);
    FrameAddChild(root, AtomicGetFrame(atomic));

    EXPECT_EQ(WorldAddClump(first, clump), first);
    EXPECT_EQ(first->clumpCount, 1);
    EXPECT_EQ(AtomicGetWorld(atomic), first);
    // The refused call must leave the Clump where it was. The single tie after the sync and the
    // successful removal from the first World show that it did.
    EXPECT_EQ(WorldAddClump(second, clump), nullptr);
    const ErrorRecord twice = ErrorTake();
    EXPECT_EQ(twice.module, ErrorModuleWorld);
    EXPECT_EQ(twice.code, ErrorClumpInWorld);
    FrameSyncDirty();
    EXPECT_EQ(SectorsOf(atomic).size(), 1u);

    EXPECT_EQ(WorldRemoveClump(first, clump), first);
    EXPECT_EQ(first->clumpCount, 0);
    EXPECT_EQ(AtomicGetWorld(atomic), nullptr);
    EXPECT_TRUE(SectorsOf(atomic).empty());
    EXPECT_EQ(WorldRemoveClump(first, clump), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorClumpNotInWorld);
    ClumpDestroy(clump);
    WorldDestroy(first);
    WorldDestroy(second);
}

// A Clump and its Atomics each record their own World, so the two can differ. Taking the Clump out
// of the first World must therefore leave alone an Atomic that belongs to another.
TEST_F(WorldTest, AClumpsAtomicMovedToAnotherWorldStaysThereWhenTheClumpLeaves)
{
    const BBox box = BoxOf(100.0f);
    World *first = WorldCreate(&box);
    World *second = WorldCreate(&box);
    Clump *clump = ClumpCreate();
    Atomic *atomic = AtomicAt(0, 0, 0, 1);
    ClumpAddAtomic(clump, atomic);
    WorldAddClump(first, clump);
    WorldAddAtomic(second, atomic);
    WorldRemoveClump(first, clump);
    EXPECT_EQ(AtomicGetWorld(atomic), second);
    // TiesIn counts the links of a circular list whatever they stand for; here they are the
    // World's Atomics and not sector ties.
    EXPECT_EQ(TiesIn(&second->atomics), 1);
    // This Clump has no Frame of its own, so the Atomic's Frame is not part of its hierarchy and
    // has to be destroyed separately. It is fetched now because destroying the Clump destroys the
    // Atomic.
    Frame *frame = AtomicGetFrame(atomic);
    ClumpDestroy(clump);
    FrameDestroy(frame);
    EXPECT_TRUE(ListEmpty(&second->atomics));
    WorldDestroy(first);
    WorldDestroy(second);
}

// No Frame moves between the two syncs, so LightSetRadius itself must cause the new ties. At x =
// -2 a radius of 1 reaches from -3 to -1, on the left only, and a radius of 5 reaches from -7 to
// 3, across the split.
TEST_F(WorldTest, ALocalLightGivenAnotherRadiusIsTiedAnewAtTheNextSync)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *left = reinterpret_cast<WorldSector *>(world->rootSector);
    WorldSector *right = SplitWorld(world, SectorTypePlaneX, 0.0f);
    Light *light = LightCreate(LightPoint);
    Frame *frame = FrameAt(-2, 0, 0);
    LightSetFrame(light, frame);
    LightSetRadius(light, 1.0f);
    WorldAddLight(world, light);
    FrameSyncDirty();
    EXPECT_EQ(TiesIn(&left->lights) + TiesIn(&right->lights), 1);
    LightSetRadius(light, 5.0f);
    FrameSyncDirty();
    EXPECT_EQ(TiesIn(&right->lights), 1);
    LightDestroy(light);
    FrameDestroy(frame);
    WorldDestroy(world);
}

// Extensions whose constructors fail while the switch is on, on every kind of scene object.
class FailingConstructorTest : public WorldEngineTest {
protected:
    // The switch is static because the constructor callback is a static function without access to
    // the fixture. It is off while the engine starts, so whatever the start creates is not
    // refused.
    static inline bool Refuse = false;

    static void *Construct(void *object, int32_t, int32_t)
    {
        return Refuse ? nullptr : object;
    }

    bool AttachPlugins() override
    {
        constexpr uint32_t id = 0xFE40;
        // The world plugin is attached first, and the chain stops at the first failure. A
        // registration reports failure with a negative result, which is why each is compared with
        // 0.
        return WorldPluginAttachModules() &&
               MaterialRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               GeometryRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               AtomicRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               ClumpRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               LightRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               WorldRegisterExtension(4, id, Construct, nullptr, nullptr) >= 0 &&
               SectorRegisterExtension(4, id + 1, Construct, nullptr, nullptr) >= 0;
    }

    void TearDown() override
    {
        // The switch outlives the fixture object, so it is reset here even when a test ends early;
        // left on, it would make the next test's creations fail.
        Refuse = false;
        WorldEngineTest::TearDown();
    }
};

TEST_F(FailingConstructorTest, AnObjectWhoseExtensionCannotBeMadeIsNotMade)
{
    Refuse = true;
    const BBox box = BoxOf(10.0f);
    EXPECT_EQ(MaterialCreate(), nullptr);
    // This Geometry asks for vertices, triangles, normals and texture coordinates, so anything
    // already made for them must be given back along with the record.
    EXPECT_EQ(GeometryCreate(4, 2, GeomNormals | GeomTextured), nullptr);
    EXPECT_EQ(AtomicCreate(), nullptr);
    EXPECT_EQ(ClumpCreate(), nullptr);
    EXPECT_EQ(LightCreate(LightPoint), nullptr);
    // Both the World's own extension and its first sector's refuse, and whichever is constructed
    // first ends the creation.
    EXPECT_EQ(WorldCreate(&box), nullptr);
    Refuse = false;
    World *world = WorldCreate(&box);   // and afterwards all is as before
    ASSERT_NE(world, nullptr);
    WorldDestroy(world);
    // The fixture's count of live blocks shows that nothing half made stayed.
}

TEST_F(WorldTest, RemovingAnAtomicFreesItsInstanceCache)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    Atomic *atomic = AtomicAt(0, 0, 0, 1);
    WorldAddAtomic(world, atomic);
    // Nothing is rendered here, so the cache is made by hand. The call is given the address of
    // instanceCache, the field that removal from the World must leave null.
    ASSERT_NE(ResourceAlloc(atomic, &atomic->instanceCache, 64, 0, nullptr), nullptr);
    WorldRemoveAtomic(world, atomic);
    EXPECT_EQ(atomic->instanceCache, nullptr);
    DestroyAtomicAndFrame(atomic);
    WorldDestroy(world);
}

TEST_F(WorldTest, TheSectorRendersThroughItsOwnPipelineOrNone)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    // The default (generic) pipeline: a sector without vertices sends nothing.
    EXPECT_EQ(WorldSectorRender(sector), sector);
    PipelineGlobals *pipelines = PipelineGetGlobals();
    // The default is shared by everything that renders in this engine, so it is kept and put back
    // before the test ends. Without it, a pipeline that is ignored shows up as a failed render and
    // is not hidden by the default.
    Pipeline *generic = pipelines->defaultPipelines[DefaultPipelineSector];
    pipelines->defaultPipelines[DefaultPipelineSector] = nullptr;
    EXPECT_EQ(WorldSectorRender(sector), nullptr);   // no default sector pipeline
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);

    TestNodes nodes;
    TestDescriptor *node = nodes.Add("SectorProbe", {}, {}, true);
    // The probe's work function captures nothing, so what it saw is kept in a static. It records
    // the data the pipeline ran on, which must be the sector itself.
    static void *seen = nullptr;
    node->behaviour.work = [](NodeInstance *, Packet *, const ExecutionParams *params) {
        seen = params->data;
    };
    Pipeline *pipeline = PipelineUnlock(ChainOf({node}));
    ASSERT_NE(pipeline, nullptr);
    world->pipeline = pipeline;
    EXPECT_EQ(WorldSectorRender(sector), nullptr);   // the World's is used only while current
    CurrentGlobals->currentWorld = world;
    EXPECT_EQ(WorldSectorRender(sector), sector);
    EXPECT_EQ(seen, sector);
    CurrentGlobals->currentWorld = nullptr;
    world->pipeline = nullptr;
    // The World's pipeline and the current World have been cleared, so a successful render can
    // come only from the sector's own pipeline. The two are not set together, so the test does not
    // settle which of them would win.
    sector->pipeline = pipeline;
    // Cleared so that the sector recorded by the render before cannot satisfy the check below.
    seen = nullptr;
    EXPECT_EQ(WorldSectorRender(sector), sector);
    EXPECT_EQ(seen, sector);
    sector->pipeline = nullptr;
    // The refused render above left its error behind, and it is taken here so that it does not
    // outlast the test.
    ErrorTake();
    pipelines->defaultPipelines[DefaultPipelineSector] = generic;
    PipelineDestroy(pipeline);
    WorldDestroy(world);
}

TEST_F(WorldTest, TheSectorsMeshSetTravelsInItsExtensionChunk)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    MemoryWriter writer;
    ASSERT_NE(WriteExtensions(&SectorRegistry, writer.stream, sector), nullptr);
    const std::vector<uint8_t> bytes = writer.Take();
    EXPECT_EQ(bytes.size(), 12u + 12u + 12u);   // the empty MeshSet: its header alone

    // Read back into the sector, which then owns a MeshSet block of its own.
    MemoryReader reader(bytes);
    // The sector starts with the shared EmptyMeshSet, which belongs to no sector. Reading must put
    // another block in its place without freeing the shared one.
    ASSERT_NE(ReadExtensions(&SectorRegistry, reader.stream, sector), nullptr);
    ASSERT_NE(sector->meshSet, nullptr);
    EXPECT_NE(sector->meshSet, &EmptyMeshSet);
    EXPECT_EQ(sector->meshSet->meshCount, 0);

    // A sector of no World has no Materials to read Meshes against.
    WorldSector stray = {};
    stray.type = SectorTypeLeaf;
    // The first reader has already used up its stream, so the same bytes are read again from a
    // fresh one.
    MemoryReader again(bytes);
    EXPECT_EQ(ReadExtensions(&SectorRegistry, again.stream, &stray), nullptr);
    EXPECT_EQ(stray.meshSet, nullptr);
    WorldDestroy(world);
}

// ---------------------------------------------------------------------------------------------
// Cameras.

TEST_F(WorldTest, ACameraInAWorldMakesItCurrentAndSeesTheSectorsInItsFrustum)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    WorldSector *near = reinterpret_cast<WorldSector *>(world->rootSector);
    // The far side begins behind the camera's far clip (10), so the camera sees only one.
    WorldSector *far = SplitWorld(world, SectorTypePlaneZ, 50.0f);
    Camera *camera = CameraCreate();
    Frame *frame = FrameCreate();
    CameraSetFrame(camera, frame);
    WorldAddCamera(world, camera);
    EXPECT_EQ(CameraGetWorld(camera), world);

    // The tag is kept before the update because beginning one moves it on. It wraps within 16
    // bits: after 0xFFFF comes 0, hence the mask in the comparison.
    const int32_t tag = CurrentGlobals->worldRenderTag;
    // The null driver's camera update fails, which must still leave the World current inside.
    CameraBeginUpdate(camera);
    EXPECT_EQ(CurrentGlobals->currentWorld, world);
    EXPECT_EQ(CurrentGlobals->worldRenderTag, (tag + 1) & 0xFFFF);
    int32_t count = 0;
    WorldSector **sectors = CameraGetVisibleSectors(camera, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sectors[0], near);
    EXPECT_NE(sectors[0], far);
    // Ending the update clears the current World even though beginning it reported failure, so the
    // two calls still have to be paired.
    CameraEndUpdate(camera);
    EXPECT_EQ(CurrentGlobals->currentWorld, nullptr);

    // Leaving the World also gives up the list of visible sectors, so the query returns null
    // afterwards. A second removal is refused with null because the Camera is no longer in this
    // World.
    EXPECT_EQ(WorldRemoveCamera(world, camera), camera);
    EXPECT_EQ(CameraGetVisibleSectors(camera, &count), nullptr);
    EXPECT_EQ(WorldRemoveCamera(world, camera), nullptr);
    CameraDestroy(camera);
    FrameDestroy(frame);
    WorldDestroy(world);
}

// ---------------------------------------------------------------------------------------------
// Links that must not dangle.

TEST_F(WorldOwnershipTest, AddingAgainLeavesTheOldWorldFirst)
{
    const BBox box = BoxOf(100.0f);
    World *first = WorldCreate(&box);
    World *second = WorldCreate(&box);
    Light *light = LightCreate(LightDirectional);
    Atomic *atomic = AtomicCreate();   // no Frame: adding must not need one
    Camera *camera = CameraCreate();
    // The list covers both ways of adding again: to the World the object is already in, which must
    // not link it twice, and to another World, which must first unlink it from the old one.
    for (World *world : {first, first, second}) {
        WorldAddLight(world, light);
        WorldAddAtomic(world, atomic);
        WorldAddCamera(world, camera);
    }
    CurrentGlobals->currentWorld = first;
    EXPECT_EQ(GlobalLightsOfCurrentWorld(), 0);
    CurrentGlobals->currentWorld = second;
    EXPECT_EQ(GlobalLightsOfCurrentWorld(), 1);
    CurrentGlobals->currentWorld = nullptr;
    EXPECT_EQ(LightGetWorld(light), second);
    EXPECT_EQ(TiesIn(&first->atomics), 0);
    EXPECT_EQ(TiesIn(&second->atomics), 1);
    EXPECT_EQ(TiesIn(&second->cameras), 1);
    LightDestroy(light);
    AtomicDestroy(atomic);
    CameraDestroy(camera);
    // Destroying the three objects must unlink them from the World by itself, since the test does
    // not remove them first.
    EXPECT_TRUE(ListEmpty(&second->globalLights));
    EXPECT_TRUE(ListEmpty(&second->atomics));
    EXPECT_TRUE(ListEmpty(&second->cameras));
    WorldDestroy(first);
    WorldDestroy(second);
}

TEST_F(WorldOwnershipTest, ADestroyedLightLeavesItsWorldBeforeAnyoneLooks)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    Light *kept = LightCreate(LightAmbient);
    Light *gone = LightCreate(LightDirectional);
    Light *local = LightCreate(LightPoint);
    LightSetRadius(local, 5.0f);
    Frame *frame = FrameAt(0, 0, 0);
    LightSetFrame(local, frame);
    for (Light *light : {kept, gone, local}) {
        WorldAddLight(world, light);
    }
    // The sync gives the point Light its sector tie. Without it the check for zero ties below
    // would pass even if destruction left ties behind.
    FrameSyncDirty();
    LightDestroy(gone);
    LightDestroy(local);
    CurrentGlobals->currentWorld = world;
    EXPECT_EQ(GlobalLightsOfCurrentWorld(), 1);
    CurrentGlobals->currentWorld = nullptr;
    EXPECT_EQ(TiesIn(&reinterpret_cast<WorldSector *>(world->rootSector)->lights), 0);
    LightDestroy(kept);
    FrameDestroy(frame);
    WorldDestroy(world);
}

TEST_F(WorldOwnershipTest, DestroyingAWorldTakesOutEverythingStillInIt)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    // The overlap of 1 makes the left side reach x = 1 and the right side start at x = -1. The
    // clumped Atomic spans -2 to 2 and the Light reaches 50 each way, so both are tied to two
    // sectors; the lone Atomic spans 2 to 4 and is tied only to the right.
    SplitWorld(world, SectorTypePlaneX, 0.0f, 1.0f);
    Clump *clump = ClumpCreate();
    Atomic *inClump = AtomicAt(0, 0, 0, 2);
    ClumpAddAtomic(clump, inClump);
    Atomic *alone = AtomicAt(3, 0, 0, 1);
    Light *light = LightCreate(LightSpot);
    LightSetRadius(light, 50.0f);
    Frame *lightFrame = FrameAt(0, 0, 0);
    LightSetFrame(light, lightFrame);
    Camera *camera = CameraCreate();
    WorldAddClump(world, clump);
    WorldAddAtomic(world, alone);
    WorldAddLight(world, light);
    WorldAddCamera(world, camera);
    FrameSyncDirty();
    // This makes sure that there are ties to take out, so that the empty lists after the
    // destruction mean something.
    ASSERT_FALSE(ListEmpty(&inClump->sectorTies));

    WorldDestroy(world);
    EXPECT_EQ(ClumpGetWorld(clump), nullptr);
    EXPECT_EQ(AtomicGetWorld(inClump), nullptr);
    EXPECT_EQ(AtomicGetWorld(alone), nullptr);
    EXPECT_EQ(LightGetWorld(light), nullptr);
    EXPECT_EQ(CameraGetWorld(camera), nullptr);
    EXPECT_TRUE(ListEmpty(&inClump->sectorTies));
    EXPECT_TRUE(ListEmpty(&light->sectorTies));
    // Each goes on its own afterwards without touching the World.
    Frame *clumpAtomicFrame = AtomicGetFrame(inClump);
    // The Clump has no Frame, so destroying it takes the Atomic but leaves the Atomic's Frame,
    // which was fetched beforehand and is destroyed next.
    ClumpDestroy(clump);
    FrameDestroy(clumpAtomicFrame);
    DestroyAtomicAndFrame(alone);
    LightDestroy(light);
    FrameDestroy(lightFrame);
    CameraDestroy(camera);
}

TEST_F(WorldOwnershipTest, TheEngineStopTakesWorldsLeftAliveWithWhatIsInThem)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    SplitWorld(world, SectorTypePlaneZ, 0.0f);
    Atomic *atomic = AtomicAt(0, 0, 0, 1);
    Light *light = LightCreate(LightPoint);
    LightSetRadius(light, 5.0f);
    // The Light shares the Atomic's Frame, and the Clump takes the same one below. The stop
    // therefore meets one Frame used by three objects and must free it exactly once.
    LightSetFrame(light, AtomicGetFrame(atomic));
    Clump *clump = ClumpCreate();
    ClumpAddAtomic(clump, atomic);
    ClumpSetFrame(clump, AtomicGetFrame(atomic));   // the Clump owns the Frame
    WorldAddClump(world, clump);
    WorldAddLight(world, light);
    FrameSyncDirty();
    // The fixture's stop and its count of live blocks show the rest.
}
