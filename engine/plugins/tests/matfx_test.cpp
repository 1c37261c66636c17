// The material-effect records on a started engine with the null driver (which hands over no
// submit node, so there is no MatFxPipeline): the slots each type sets up, types refused, a
// change of type starting from nothing, the map, bump and dual setters with the Textures they
// keep and release, the Material extension's copy and destructor, and the Atomic and
// WorldSector flags with their copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/registry.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipeline.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/plugins/tests/fuzz/matfx_fuzz.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

// These accessors hand out the shared Textures without taking a reference. The indices are also
// used directly elsewhere: the last-reference test reads references[3] as the count of Specular(),
// so a reordered array has to be followed in both places.
Texture *BaseB() { return MatFxFuzzTextures[1]; }
Texture *Height() { return MatFxFuzzTextures[2]; }
Texture *Specular() { return MatFxFuzzTextures[3]; }
Texture *Second() { return MatFxFuzzTextures[4]; }

// Compares the whole record bytewise, so a slot field left over from an earlier effect makes it
// fail even if the type and the kinds already read as none.
bool IsZero(const MaterialEffect *effect)
{
    static const MaterialEffect zero = {};
    return std::memcmp(effect, &zero, sizeof zero) == 0;
}

}   // namespace

class MatFxRecordTest : public ::testing::Test {
protected:
    // One reference each, released in TearDown. A Material that a test destroys itself must not be
    // put in here, or it would be destroyed twice.
    std::vector<Material *> materials;

    void SetUp() override
    {
        MatFxFuzzStartEngine();
        // Drops whatever error the start left pending, so that a later ErrorTake() reports only
        // what the test itself caused.
        ErrorTake();
    }

    // The Materials go before the engine stops, because destroying one runs the extension's
    // destructor, which releases the Textures its record holds.
    void TearDown() override
    {
        for (Material *material : materials) {
            MaterialDestroy(material);
        }
        MatFxFuzzStopEngine();
    }

    // The default argument is evaluated at each call, so it reads the array as it is after SetUp
    // has started the engine. With nullptr the Material is left without a Texture, which the bump
    // refusal test needs. The result belongs to the fixture.
    Material *NewMaterial(Texture *texture = MatFxFuzzTextures[0])
    {
        Material *material = MaterialCreate();
        materials.push_back(material);
        if (texture) {
            MaterialSetTexture(material, texture);
        }
        return material;
    }
};

TEST_F(MatFxRecordTest, EachTypeSetsUpItsSlots)
{
    // The environment map sits in slot 0 when alone but in slot 1 behind the bump map, so code
    // looking for it has to go by the slot's kind and not by a fixed index.
    const struct {
        int32_t type;
        int32_t kinds[2];
    } cases[] = {
        {EffectNone, {EffectSlotNone, EffectSlotNone}},
        {EffectBumpMap, {EffectSlotBumpMap, EffectSlotNone}},
        {EffectEnvMap, {EffectSlotEnvMap, EffectSlotNone}},
        {EffectBumpEnvMap, {EffectSlotBumpMap, EffectSlotEnvMap}},
        {EffectDualTexture, {EffectSlotDualTexture, EffectSlotNone}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Material *material = NewMaterial();
        ASSERT_EQ(MatFxSetEffect(material, c.type), material);
        const MaterialEffect *effect = MatFxGetMaterialEffect(material);
        // This holds for EffectNone too: setting it on a new Material still creates a record,
        // whereas a refused type leaves none.
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->type, c.type);
        EXPECT_EQ(MatFxGetEffect(material), c.type);
        EXPECT_EQ(effect->slots[0].kind, c.kinds[0]);
        EXPECT_EQ(effect->slots[1].kind, c.kinds[1]);
        if (c.type == EffectDualTexture) {
            EXPECT_EQ(effect->slots[0].dual.srcBlend, 5);
            EXPECT_EQ(effect->slots[0].dual.destBlend, 6);
        }
    }
}

TEST_F(MatFxRecordTest, TypesOutsideNoneToDualTextureAreRefused)
{
    Material *material = NewMaterial();
    // The accepted types run from 0 to 4, so -1 and 5 are the nearest values on either side, and
    // the last one is the largest int32_t.
    for (int32_t type : {-1, 5, 0x7FFFFFFF}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(MatFxSetEffect(material, type), nullptr);
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
        // The same Material serves all three values, so a record left behind by one refusal would
        // show here.
        EXPECT_EQ(MatFxGetMaterialEffect(material), nullptr);
    }
    // The type is a valid one, so the refusal can only come from the null Material.
    EXPECT_EQ(MatFxSetEffect(nullptr, EffectEnvMap), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
}

// Without a submit node from the driver there is no pipeline to give: the Material keeps its own.
TEST_F(MatFxRecordTest, WithoutADriverPipelineTheMaterialKeepsItsOwn)
{
    EXPECT_EQ(MatFxGetPipeline(), nullptr);
    Material *material = NewMaterial();
    Pipeline *own = PipelineCreate();
    MaterialSetPipeline(material, own);
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    // Starts as null so that a getter that wrote nothing would fail the comparison with own.
    Pipeline *now = nullptr;
    MaterialGetPipeline(material, &now);
    EXPECT_EQ(now, own);
    // The Material lives until TearDown, so it has to let go of the Pipeline before that is
    // destroyed.
    MaterialSetPipeline(material, nullptr);
    PipelineDestroy(own);
}

TEST_F(MatFxRecordTest, AnotherTypeStartsFromAZeroedRecordAndTheSameTypeKeepsIt)
{
    Material *material = NewMaterial();
    Frame *frame = FrameCreate();
    // Counts are compared with a starting value and not with fixed numbers, since the Textures are
    // shared and others hold references to them as well.
    const int32_t references = Specular()->refCount;
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    ASSERT_EQ(MatFxSetEnvMap(material, Specular(), frame, 1, 0.5f), material);
    EXPECT_EQ(Specular()->refCount, references + 1);

    // The same type again keeps the map.
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    // This pointer is read again after both changes of type below, so the test also relies on a
    // Material keeping its record at the same address: a change clears the record in place and
    // does not allocate another.
    const MaterialEffect *effect = MatFxGetMaterialEffect(material);
    EXPECT_EQ(effect->slots[0].envMap.texture, Specular());
    EXPECT_EQ(effect->slots[0].envMap.frame, frame);

    // Env map to dual texture: the map is released, the slot starts at blends 5 and 6.
    ASSERT_EQ(MatFxSetEffect(material, EffectDualTexture), material);
    EXPECT_EQ(Specular()->refCount, references);
    EXPECT_EQ(effect->slots[0].kind, EffectSlotDualTexture);
    EXPECT_EQ(effect->slots[0].dual.texture, nullptr);
    EXPECT_EQ(effect->slots[0].dual.srcBlend, 5);
    EXPECT_EQ(effect->slots[0].dual.destBlend, 6);
    EXPECT_EQ(effect->slots[1].kind, EffectSlotNone);

    // None clears everything.
    ASSERT_EQ(MatFxSetDualTexture(material, Second()), material);
    // Taken after the setter, so it already includes the record's reference. Clearing the effect
    // must therefore end one below it.
    const int32_t secondReferences = Second()->refCount;
    ASSERT_EQ(MatFxSetEffect(material, EffectNone), material);
    EXPECT_TRUE(IsZero(effect));
    EXPECT_EQ(Second()->refCount, secondReferences - 1);
    // The record was zeroed just above, so nothing in the Material refers to the Frame any more
    // when it goes.
    FrameDestroy(frame);
}

TEST_F(MatFxRecordTest, TheEnvironmentMapKeepsOneReferenceOfTheTextureItHolds)
{
    Material *material = NewMaterial();
    ASSERT_EQ(MatFxSetEffect(material, EffectBumpEnvMap), material);   // the map in slot 1
    const int32_t specular = Specular()->refCount, second = Second()->refCount;
    // Each step gives the references held beyond the two starting counts. Specular() goes to +1,
    // then Second() takes over at +1 while Specular() returns to 0. Setting Second() again must
    // stay at +1 and not reach +2, and nullptr brings both back to 0.
    const struct {
        Texture *texture;
        int32_t specularHeld, secondHeld;
    } steps[] = {
        {Specular(), 1, 0}, {Second(), 0, 1}, {Second(), 0, 1}, {nullptr, 0, 0},
    };
    for (const auto &step : steps) {
        ASSERT_EQ(MatFxSetEnvMap(material, step.texture, nullptr, 0, 1.0f), material);
        EXPECT_EQ(Specular()->refCount, specular + step.specularHeld);
        EXPECT_EQ(Second()->refCount, second + step.secondHeld);
        EXPECT_EQ(MatFxGetMaterialEffect(material)->slots[1].envMap.texture, step.texture);
    }
}

TEST_F(MatFxRecordTest, SettersRefuseAMaterialWithoutTheirSlot)
{
    Material *material = NewMaterial();
    // Type 3, bump and env map together, is left out because it would accept the setters of both
    // slots. The Material is reused, so each pass also changes the type left by the one before.
    for (int32_t type : {-1, 0, 1, 2, 4}) {   // no record, then each type with one slot
        SCOPED_TRACE(type);
        // -1 only stands for a Material that has had no effect set; it is not passed on as a type.
        if (type >= 0) {
            ASSERT_EQ(MatFxSetEffect(material, type), material);
        }
        if (type != EffectEnvMap) {
            EXPECT_EQ(MatFxSetEnvMap(material, Specular(), nullptr, 0, 0.5f), nullptr);
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
        }
        if (type != EffectBumpMap) {
            EXPECT_EQ(MatFxSetBumpTexture(material, Height()), nullptr);
            // Each error is taken straight after its call, so that the next check cannot pass on
            // an error left by the previous setter.
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
            EXPECT_EQ(MatFxSetBumpParameters(material, nullptr, 1.0f), nullptr);
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
        }
        if (type != EffectDualTexture) {
            EXPECT_EQ(MatFxSetDualTexture(material, Second()), nullptr);
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
        }
    }
}

TEST_F(MatFxRecordTest, ABumpTextureNeedsTheMaterialsTextureWithAWidth)
{
    // A Texture whose raster has no width: nothing to measure the shift in.
    Raster *empty = RasterCreate(0, 0, 0, RasterTypeCamera);
    Texture *widthless = TextureCreate(empty);
    ASSERT_NE(widthless, nullptr);
    // The casts give both list elements the type Texture *, without which the element type of the
    // braced list could not be deduced.
    for (Texture *own : {static_cast<Texture *>(nullptr), widthless}) {
        SCOPED_TRACE(own ? "width 0" : "no Texture");
        Material *material = NewMaterial(own);
        ASSERT_EQ(MatFxSetEffect(material, EffectBumpMap), material);
        const int32_t height = Height()->refCount;
        // Removing the height Texture is refused as well, because the setter measures the inverse
        // width on the Material's Texture in that case too.
        for (Texture *heightTexture : {Height(), static_cast<Texture *>(nullptr)}) {
            EXPECT_EQ(MatFxSetBumpTexture(material, heightTexture), nullptr);
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
        }
        EXPECT_EQ(Height()->refCount, height);
        // The inverse width keeps its initial 0, so no division by a zero width has reached the
        // record.
        EXPECT_EQ(MatFxGetMaterialEffect(material)->slots[0].bump.inverseWidth, 0.0f);
    }
    TextureDestroy(widthless);
}

TEST_F(MatFxRecordTest, ABumpTextureThatCannotBeCombinedLeavesTheSlotAsItWas)
{
    Material *material = NewMaterial();
    // The example effect fills the slot with BaseB() as the combined Texture and Height() as the
    // height Texture, one reference each. That is why both counts drop by one when the slot is
    // cleared further down.
    MatFxFuzzExampleEffect(material, EffectBumpMap);
    // Copied by value, since a reference into the record would change along with it and the
    // comparison would prove nothing.
    const EffectBumpSlot before = MatFxGetMaterialEffect(material)->slots[0].bump;
    const int32_t references[2] = {BaseB()->refCount, Height()->refCount};
    // The null driver converts no raster into an Image.
    EXPECT_EQ(MatFxSetBumpTexture(material, Height()), nullptr);
    ErrorTake();
    const EffectBumpSlot after = MatFxGetMaterialEffect(material)->slots[0].bump;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(BaseB()->refCount, references[0]);
    EXPECT_EQ(Height()->refCount, references[1]);

    // Without a height Texture both go, and the shift is measured on the Material's Texture.
    ASSERT_EQ(MatFxSetBumpTexture(material, nullptr), material);
    const EffectBumpSlot cleared = MatFxGetMaterialEffect(material)->slots[0].bump;
    EXPECT_EQ(cleared.bumpTexture, nullptr);
    EXPECT_EQ(cleared.heightTexture, nullptr);
    // The Material's Texture is 4 wide, and 1 / 4 is 0.25.
    EXPECT_EQ(cleared.inverseWidth, 0.25f);
    // The setter takes no coefficient, so this value is the one from the example effect: clearing
    // the Textures leaves it alone.
    EXPECT_EQ(cleared.negatedCoefficient, -0.75f);
    EXPECT_EQ(BaseB()->refCount, references[0] - 1);
    EXPECT_EQ(Height()->refCount, references[1] - 1);
}

namespace {

// A snapshot of the counts in the order of MatFxFuzzTextures, so that entry t of two snapshots can
// be subtracted.
std::vector<int32_t> References()
{
    std::vector<int32_t> references;
    for (const Texture *texture : MatFxFuzzTextures) {
        references.push_back(texture->refCount);
    }
    return references;
}

}   // namespace

// The copy holds every Texture of the source once more: as many references as the source's
// record took.
TEST_F(MatFxRecordTest, ACopyHasItsOwnRecordSharingTheTextures)
{
    // The copy callback is called directly through the registry entry, with the offset and size
    // registered for it, so nothing but this extension is copied.
    const ExtensionEntry *entry = FindExtension(&MaterialRegistry, uint32_t(MatFxPluginId));
    ASSERT_NE(entry, nullptr);
    for (int32_t type : {EffectBumpMap, EffectEnvMap, EffectBumpEnvMap, EffectDualTexture}) {
        SCOPED_TRACE(type);
        // Taken anew in each pass, because the Materials of earlier passes stay alive until
        // TearDown and keep their references.
        const std::vector<int32_t> before = References();
        Material *source = NewMaterial();
        MatFxFuzzExampleEffect(source, type);
        const std::vector<int32_t> withSource = References();
        // Made with the same Texture as the source, so what that adds to Texture 0 is equal in
        // both differences. For the dual texture the count of Second() goes n, n + 1, n + 2,
        // giving 1 on each side.
        Material *copy = NewMaterial();
        ASSERT_EQ(entry->copy(copy, source, entry->offset, entry->size), copy);
        const std::vector<int32_t> withCopy = References();
        const MaterialEffect *a = MatFxGetMaterialEffect(source);
        const MaterialEffect *b = MatFxGetMaterialEffect(copy);
        ASSERT_NE(b, nullptr);
        // With one record shared by two Materials, destroying both would release its Textures
        // twice.
        ASSERT_NE(b, a);
        // Equal bytes include the Texture pointers, so the copy refers to the same Textures and
        // not to duplicates.
        EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
        for (int32_t t = 0; t < MatFxFuzzTextureCount; ++t) {
            EXPECT_EQ(withCopy[t] - withSource[t], withSource[t] - before[t]) << "texture " << t;
        }
    }
}

TEST_F(MatFxRecordTest, ACopyReplacesTheRecordTheDestinationHad)
{
    const ExtensionEntry *entry = FindExtension(&MaterialRegistry, uint32_t(MatFxPluginId));
    Material *source = NewMaterial();
    MatFxFuzzExampleEffect(source, EffectBumpMap);
    Material *copy = NewMaterial();
    MatFxFuzzExampleEffect(copy, EffectDualTexture);
    // Includes the reference held by the destination's dual slot. The bump effect copied over it
    // does not use Second(), so the count must fall by exactly one.
    const int32_t second = Second()->refCount;
    ASSERT_EQ(entry->copy(copy, source, entry->offset, entry->size), copy);
    EXPECT_EQ(Second()->refCount, second - 1);
    EXPECT_EQ(MatFxGetEffect(copy), EffectBumpMap);

    // A Material without a record copies none.
    Material *plain = NewMaterial();
    Material *other = NewMaterial();
    ASSERT_EQ(entry->copy(other, plain, entry->offset, entry->size), other);
    EXPECT_EQ(MatFxGetMaterialEffect(other), nullptr);
}

TEST_F(MatFxRecordTest, TheLastReferenceOfAMaterialReleasesItsRecordsTextures)
{
    const std::vector<int32_t> references = References();
    // Created without NewMaterial, because the test destroys it itself and TearDown must not do so
    // again.
    Material *material = MaterialCreate();
    MaterialSetTexture(material, MatFxFuzzTextures[0]);
    MatFxFuzzExampleEffect(material, EffectBumpEnvMap);
    // Shows that the record really took a reference; otherwise the equal counts at the end would
    // also hold for an effect that never held anything.
    EXPECT_GT(Specular()->refCount, references[3]);
    MaterialDestroy(material);
    for (int32_t t = 0; t < MatFxFuzzTextureCount; ++t) {
        EXPECT_EQ(MatFxFuzzTextures[t]->refCount, references[t]) << "texture " << t;
    }
}

TEST_F(MatFxRecordTest, AtomicAndSectorFlagsStartOffAndCopyOnlyWhenSet)
{
    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    World *worlds[2] = {WorldCreate(&box), WorldCreate(&box)};
    Atomic *atomics[2] = {AtomicCreate(), AtomicCreate()};
    ASSERT_TRUE(worlds[0] && worlds[1] && atomics[0] && atomics[1]);
    // The casts rely on the root of a World newly made from a box being a WorldSector. The sectors
    // belong to their Worlds and are not destroyed separately.
    WorldSector *sectors[2] = {reinterpret_cast<WorldSector *>(worlds[0]->rootSector),
                               reinterpret_cast<WorldSector *>(worlds[1]->rootSector)};
    const ExtensionEntry *atomicEntry = FindExtension(&AtomicRegistry, uint32_t(MatFxPluginId));
    const ExtensionEntry *sectorEntry = FindExtension(&SectorRegistry, uint32_t(MatFxPluginId));
    ASSERT_TRUE(atomicEntry && sectorEntry);
    // The result is source or destination: a copy can switch the flag on but does not switch it
    // off, so 0 onto 1 stays 1.
    const struct {
        int32_t source, destination, after;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " onto " << c.destination);
        // Both flags are written in every pass, since the destination still has the result of the
        // previous case.
        EXPECT_EQ(MatFxAtomicSetEffectsEnabled(atomics[0], c.source), atomics[0]);
        EXPECT_EQ(MatFxAtomicSetEffectsEnabled(atomics[1], c.destination), atomics[1]);
        atomicEntry->copy(atomics[1], atomics[0], atomicEntry->offset, atomicEntry->size);
        EXPECT_EQ(MatFxAtomicGetEffectsEnabled(atomics[1]), c.after);
        EXPECT_EQ(MatFxSectorSetEffectsEnabled(sectors[0], c.source), sectors[0]);
        EXPECT_EQ(MatFxSectorSetEffectsEnabled(sectors[1], c.destination), sectors[1]);
        sectorEntry->copy(sectors[1], sectors[0], sectorEntry->offset, sectorEntry->size);
        EXPECT_EQ(MatFxSectorGetEffectsEnabled(sectors[1]), c.after);
    }
    // New objects start with the flag off; any non-zero value reads as 1.
    Atomic *fresh = AtomicCreate();
    EXPECT_EQ(MatFxAtomicGetEffectsEnabled(fresh), 0);
    MatFxAtomicSetEffectsEnabled(fresh, 42);
    EXPECT_EQ(MatFxAtomicGetEffectsEnabled(fresh), 1);
    EXPECT_EQ(MatFxAtomicSetEffectsEnabled(nullptr, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
    AtomicDestroy(fresh);
    for (int32_t k = 0; k < 2; ++k) {
        AtomicDestroy(atomics[k]);
        WorldDestroy(worlds[k]);
    }
}
