// Materials and material lists: defaults, references (a release at 0 leaves the record alone),
// textures held and given back, the pipeline accessors' null check, and list growth, search and
// destruction.
#include <gtest/gtest.h>

#include <vector>

#include "engine/image/texture.h"
#include "engine/world/tests/world_fixture.h"

using MaterialTest = WorldEngineTest;

TEST_F(MaterialTest, CreationGivesAWhiteOpaqueMaterialWithUnitCoefficients)
{
    Material *material = MaterialCreate();
    ASSERT_NE(material, nullptr);
    // The creation itself counts as the first reference, which the MaterialDestroy at the end of
    // the test gives back.
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(MaterialGetTexture(material), nullptr);
    const RGBA *colour = MaterialGetColour(material);
    // One sum stands for four checks: with channels of at most 255, 1020 is reached only when red,
    // green, blue and alpha are each 255.
    EXPECT_EQ(colour->red + colour->green + colour->blue + colour->alpha, 4 * 255);
    const SurfaceProperties *properties = MaterialGetSurfaceProperties(material);
    EXPECT_EQ(properties->ambient, 1.0f);
    EXPECT_EQ(properties->specular, 1.0f);
    EXPECT_EQ(properties->diffuse, 1.0f);
    // The pointer starts as a non-null dummy, so the null found below proves that the getter wrote
    // its output. It is compared but not dereferenced.
    Pipeline *pipeline = reinterpret_cast<Pipeline *>(1);
    EXPECT_EQ(MaterialGetPipeline(material, &pipeline), material);
    EXPECT_EQ(pipeline, nullptr);

    const SurfaceProperties dull = {0.2f, 0.0f, 0.7f};
    MaterialSetSurfaceProperties(material, &dull);
    EXPECT_EQ(MaterialGetSurfaceProperties(material)->diffuse, 0.7f);
    MaterialGetColour(material)->alpha = 128;   // written through the pointer
    EXPECT_EQ(material->colour.alpha, 128);
    EXPECT_EQ(MaterialDestroy(material), 1);
}

TEST_F(MaterialTest, ReleasesCountDownAndOneAtZeroChangesNothing)
{
    Material *material = MaterialCreate();
    MaterialAddRef(material);
    EXPECT_EQ(MaterialDestroy(material), 1);
    // The count went from 2 to 1, so the record still exists and may be read here. The return
    // value 1 does not tell this case from the last release.
    EXPECT_EQ(material->refCount, 1);

    // A record whose count already reached 0 (as an owner's destruction may leave it) must not
    // be given back a second time.
    material->refCount = 0;
    EXPECT_EQ(MaterialDestroy(material), 1);
    EXPECT_EQ(material->refCount, 0);
    // The count is put back by hand so that the last call is an ordinary final release. Left at 0,
    // the record would stay allocated.
    material->refCount = 1;
    EXPECT_EQ(MaterialDestroy(material), 1);
}

TEST_F(MaterialTest, HoldsOneReferenceOnItsTexture)
{
    Texture *first = TextureCreate(nullptr);
    Texture *second = TextureCreate(nullptr);
    Material *material = MaterialCreate();

    MaterialSetTexture(material, first);
    // One reference is the test's own from TextureCreate, the other is the material's.
    EXPECT_EQ(first->refCount, 2);
    MaterialSetTexture(material, first);   // the same one again: referenced before released
    EXPECT_EQ(first->refCount, 2);
    MaterialSetTexture(material, second);
    // Replacing the texture moves the material's reference: first falls from 2 to 1 and second
    // rises from 1 to 2.
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);
    EXPECT_EQ(MaterialGetTexture(material), second);

    MaterialDestroy(material);
    // Destroying the material gives back its texture reference, which leaves the test's own one on
    // each texture for the two calls below.
    EXPECT_EQ(second->refCount, 1);
    TextureDestroy(first);
    TextureDestroy(second);
}

TEST_F(MaterialTest, PipelineAccessorsRefuseANullMaterial)
{
    Pipeline *pipeline = nullptr;
    // Success returns the material, so a null result marks the refusal. The null pipeline is no
    // reason for it, since a new material has one too.
    EXPECT_EQ(MaterialSetPipeline(nullptr, nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(MaterialGetPipeline(nullptr, &pipeline), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);

    Material *material = MaterialCreate();
    Pipeline *own = PipelineCreate();
    EXPECT_EQ(MaterialSetPipeline(material, own), material);
    EXPECT_EQ(MaterialGetPipeline(material, &pipeline), material);
    EXPECT_EQ(pipeline, own);
    // The pipeline stays with the test, which destroys it after the material that points at it.
    MaterialDestroy(material);
    PipelineDestroy(own);
}

TEST_F(MaterialTest, ListsGrowTwentyAtATimeAndReferenceWhatTheyHold)
{
    std::vector<Material *> materials;
    // 41 is the smallest count that reaches a third block: 20 entries, then 40, then 60.
    for (int32_t i = 0; i < 41; ++i) {
        materials.push_back(MaterialCreate());
    }
    MaterialList list;
    MaterialListInit(&list);
    EXPECT_EQ(list.materials, nullptr);
    std::vector<int32_t> spaces;
    for (Material *material : materials) {
        // Taken before the append, because the append returns the position of the new entry, which
        // is the old count.
        const int32_t index = list.count;
        EXPECT_EQ(MaterialListAppend(&list, material), index);
        spaces.push_back(list.space);
    }
    EXPECT_EQ(list.count, 41);
    // spaces[i] is the capacity after append i + 1, so spaces[19] shows that the 20th entry still
    // fits in the first block.
    EXPECT_EQ(spaces[0], 20);
    EXPECT_EQ(spaces[19], 20);
    EXPECT_EQ(spaces[20], 40);   // the 21st append grows the storage
    EXPECT_EQ(spaces[40], 60);
    EXPECT_EQ(materials[7]->refCount, 2);
    EXPECT_EQ(MaterialListGet(&list, 7), materials[7]);
    EXPECT_EQ(MaterialListFind(&list, materials[40]), 40);

    // The entries' references and the storage go, but the list record is a local of the test and
    // can still be read.
    MaterialListDestroy(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.space, 0);
    EXPECT_EQ(list.materials, nullptr);
    EXPECT_EQ(materials[7]->refCount, 1);
    for (Material *material : materials) {
        MaterialDestroy(material);
    }
}

TEST_F(MaterialTest, FindSearchesFromTheBack)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MaterialList list;
    MaterialListInit(&list);
    MaterialListAppend(&list, a);
    MaterialListAppend(&list, b);
    MaterialListAppend(&list, a);   // only owners keep entries unique
    // The list is a, b, a. A search from the front would give 0 for a, while one from the back
    // meets index 2 first.
    EXPECT_EQ(MaterialListFind(&list, a), 2);
    EXPECT_EQ(MaterialListFind(&list, b), 1);
    EXPECT_EQ(MaterialListFind(&list, nullptr), -1);
    MaterialListDestroy(&list);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

TEST_F(MaterialTest, AFailedGrowthLeavesTheListAndTheMaterialAsTheyWere)
{
    std::vector<Material *> materials;
    MaterialList list;
    MaterialListInit(&list);
    for (int32_t i = 0; i < 21; ++i) {
        materials.push_back(MaterialCreate());
    }
    // Twenty entries fill the first block exactly, so the next append must allocate. The 21
    // materials were made earlier, which leaves the growth as the allocation that is refused.
    for (int32_t i = 0; i < 20; ++i) {
        MaterialListAppend(&list, materials[i]);
    }
    Material **storage = list.materials;
    RefuseAllocation(1);
    EXPECT_EQ(MaterialListAppend(&list, materials[20]), -1);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    EXPECT_EQ(list.count, 20);
    EXPECT_EQ(list.space, 20);
    EXPECT_EQ(list.materials, storage);
    // Still the creation's reference alone: a failed append must not keep one, or the material
    // would outlive its destruction below.
    EXPECT_EQ(materials[20]->refCount, 1);
    MaterialListDestroy(&list);
    for (Material *material : materials) {
        MaterialDestroy(material);
    }
}
