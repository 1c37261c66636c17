// The Texture record and dictionaries on a started engine: creation defaults, references and
// what the last one destroys, names cut at 31 characters, addressing, moving textures between
// dictionaries, lookups by name in the current dictionary (or in all of them without one), the
// read callback, and the module's close taking every texture with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/image/tests/texture_fixture.h"
#include "engine/image/texture.h"

namespace {

// Exercises textures and dictionaries on the fake device, where Device.destroyed counts destroyed
// rasters and so shows when a texture really went away. CountingReader takes the place of the file
// reader in the tests that install it, and CallbackReads then tells a texture found in a
// dictionary from one that had to be read. A texture starts with one reference, TextureRead adds
// one to a texture it finds, and TextureDestroy takes one away; being in a dictionary adds none.
// The variables here outlive a test, so SetUp resets those of the callback, while the extension
// test resets Constructed itself.
std::vector<std::string> CallbackReads;
int32_t CallbackAnswers = 1;

// A texture on a fresh Raster, named as asked; none when CallbackAnswers is 0.
Texture *CountingReader(const char *name, const char *maskName)
{
    // Logged before the answer is decided, so refused reads are recorded too. The concatenation
    // needs a non-null maskName, which holds because TextureRead hands a null mask on as an empty
    // string.
    CallbackReads.push_back(std::string(name) + "|" + maskName);
    if (!CallbackAnswers) {
        return nullptr;
    }
    Texture *texture = TextureCreate(RasterCreate(4, 4, 32, RasterTypeTexture));
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    return texture;
}

// Shared by the texture and the dictionary extension, so it gives the number of live objects of
// both types together.
int32_t Constructed;
void *CountConstruct(void *object, int32_t, int32_t)
{
    ++Constructed;
    return object;
}
void *CountDestruct(void *object, int32_t, int32_t)
{
    --Constructed;
    return object;
}

}   // namespace

class TextureTest : public TextureEngineTest {
protected:
    void SetUp() override
    {
        TextureEngineTest::SetUp();
        CallbackReads.clear();
        CallbackAnswers = 1;
    }

    // The caller gets the texture's single reference. Adding it to a dictionary leaves the count
    // at 1, so one TextureDestroy is enough to remove it from there and destroy its raster.
    Texture *Named(const char *name, TextureDictionary *dictionary = nullptr)
    {
        Texture *texture = TextureCreate(RasterCreate(4, 4, 32, RasterTypeTexture));
        TextureSetName(texture, name);
        if (dictionary) {
            TextureDictionaryAddTexture(dictionary, texture);
        }
        return texture;
    }

    static std::vector<std::string> Names(TextureDictionary *dictionary)
    {
        std::vector<std::string> names;
        // The callback is a lambda without captures so that it converts to a plain function
        // pointer; the vector therefore travels through the data argument. Returning the texture
        // keeps the walk going, since null would end it early.
        TextureDictionaryForAllTextures(
            dictionary,
            [](Texture *texture, void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(texture->name);
                return texture;
            },
            &names);
        return names;
    }
};

TEST_F(TextureTest, CreateGivesOneReferenceFilterAndAddressingOneAndNoNames)
{
    Raster *raster = RasterCreate(8, 8, 32, RasterTypeTexture);
    Texture *texture = TextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(TextureGetRaster(texture), raster);
    EXPECT_EQ(TextureGetDictionary(texture), nullptr);
    EXPECT_STREQ(TextureGetName(texture), "");
    EXPECT_STREQ(TextureGetMaskName(texture), "");
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(TextureGetFilterMode(texture), 1);
    EXPECT_EQ(TextureGetAddressingU(texture), 1);
    EXPECT_EQ(TextureGetAddressingV(texture), 1);
    EXPECT_EQ(TextureDestroy(texture), 1);
    EXPECT_EQ(Device.destroyed, 1);   // the Raster went with it
}

TEST_F(TextureTest, OnlyTheLastReferenceDestroysAndTakesTheTextureOutOfItsDictionary)
{
    TextureDictionary *dictionary = TextureDictionaryGetCurrent();
    Texture *texture = Named("wood", dictionary);
    // The count goes 1, 2, 1 and then to destruction. TextureDestroy returns 1 both times, so its
    // result does not tell whether the texture is gone; the raster count and the lookup do.
    EXPECT_EQ(TextureAddRef(texture), texture);
    EXPECT_EQ(texture->refCount, 2);
    EXPECT_EQ(TextureDestroy(texture), 1);
    EXPECT_EQ(Device.destroyed, 0);
    EXPECT_EQ(TextureDictionaryFindNamedTexture(dictionary, "wood"), texture);
    EXPECT_EQ(TextureDestroy(texture), 1);
    EXPECT_EQ(Device.destroyed, 1);
    EXPECT_EQ(TextureDictionaryFindNamedTexture(dictionary, "wood"), nullptr);
    EXPECT_EQ(TextureDestroy(nullptr), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

TEST_F(TextureTest, NamesLongerThan31CharactersAreCut)
{
    Texture *texture = TextureCreate(nullptr);
    const struct {
        std::string name;
        std::string stored;
        bool cut;
    } cases[] = {
        {"", "", false},
        {std::string(31, 'a'), std::string(31, 'a'), false},
        {std::string(32, 'b'), std::string(31, 'b'), true},
        {std::string(300, 'c'), std::string(31, 'c'), true},
    };
    // Lengths 31 and 32 lie on either side of the limit. A cut name is still stored and the setter
    // still returns the texture, so the recorded error is the only sign of the cut. It is taken
    // after each setter, so that name and mask are checked separately.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(TextureSetName(texture, c.name.c_str()), texture);
        EXPECT_EQ(TextureGetName(texture), c.stored);
        EXPECT_EQ(ErrorTake().code, c.cut ? ErrorNameCut : ErrorNone);
        EXPECT_EQ(TextureSetMaskName(texture, c.name.c_str()), texture);
        EXPECT_EQ(TextureGetMaskName(texture), c.stored);
        EXPECT_EQ(ErrorTake().code, c.cut ? ErrorNameCut : ErrorNone);
    }
    TextureSetMaskName(texture, nullptr);
    EXPECT_STREQ(TextureGetMaskName(texture), "");
    TextureDestroy(texture);   // no Raster: nothing for the driver
    EXPECT_EQ(Device.destroyed, 0);
}

TEST_F(TextureTest, AddressingSetsBothOrOneDirection)
{
    Texture *texture = TextureCreate(nullptr);
    TextureSetAddressing(texture, 3);
    EXPECT_EQ(TextureGetAddressingU(texture), 3);
    EXPECT_EQ(TextureGetAddressingV(texture), 3);
    // The directions are kept apart: after both are 3, setting U to 2 leaves V at 3, and V then
    // moves to 4 by its own setter.
    TextureSetAddressingU(texture, 2);
    EXPECT_EQ(TextureGetAddressingU(texture), 2);
    EXPECT_EQ(TextureGetAddressingV(texture), 3);
    TextureSetAddressingV(texture, 4);
    EXPECT_EQ(TextureGetAddressingV(texture), 4);
    TextureSetFilterMode(texture, 6);
    EXPECT_EQ(TextureGetFilterMode(texture), 6);
    TextureDestroy(texture);
}

TEST_F(TextureTest, SetRasterGoesThroughTheDriver)
{
    Raster *raster = RasterCreate(4, 4, 32, RasterTypeTexture);
    Texture *texture = TextureCreate(nullptr);
    // The null driver does not attach rasters.
    EXPECT_EQ(TextureSetRaster(texture, raster), nullptr);
    EXPECT_EQ(TextureGetRaster(texture), nullptr);
    // FakeDeviceInstall does not fill this slot, so the test supplies it. The function stores the
    // raster through out, and the cast on the return value makes the lambda's type match the
    // slot's function type.
    CurrentGlobals->driverFunctions.slots[DrvAttachTextureRaster] = [](void *out, void *in,
                                                                       int32_t) {
        *static_cast<void **>(out) = in;
        return int32_t(1);
    };
    EXPECT_EQ(TextureSetRaster(texture, raster), texture);
    EXPECT_EQ(TextureGetRaster(texture), raster);
    TextureDestroy(texture);
    // Once attached, the raster belongs to the texture and is destroyed with it, just like one
    // given to TextureCreate.
    EXPECT_EQ(Device.destroyed, 1);
}

TEST_F(TextureTest, ExtensionsAreConstructedAndDestructedWithEachTexture)
{
    // Registration needs a closed engine: start again with the extension on both types.
    EngineStop();
    EngineClose();
    EngineTerm();
    ASSERT_TRUE(ImageProvideModules());
    ASSERT_TRUE(EngineInit(nullptr, 0));
    const int32_t offset = RegisterTextureExtension(4, 0xFE10, CountConstruct, CountDestruct);
    // Extension data lies behind the record itself, so a valid offset is at least the size of the
    // record. A failed registration would give a smaller number and stop the test here.
    ASSERT_GE(offset, int32_t(sizeof(Texture)));
    ASSERT_GE(RegisterTextureDictionaryExtension(4, 0xFE11, CountConstruct, CountDestruct),
              int32_t(sizeof(TextureDictionary)));
    ASSERT_TRUE(EngineOpen(&window));
    // Cleared before the start and not after it, because the start already constructs the default
    // dictionary, which has to be counted.
    Constructed = 0;
    ASSERT_TRUE(EngineStart());
    FakeDeviceInstall();
    EXPECT_EQ(Constructed, 1);   // the default dictionary
    Texture *texture = TextureCreate(nullptr);
    TextureDictionary *dictionary = TextureDictionaryCreate();
    // The default dictionary, the texture and the new dictionary make 3. Destroying the last two
    // brings the count back to 1, and the stop removes the default dictionary and leaves 0.
    EXPECT_EQ(Constructed, 3);
    TextureDestroy(texture);
    TextureDictionaryDestroy(dictionary);
    EXPECT_EQ(Constructed, 1);
    EngineStop();
    EXPECT_EQ(Constructed, 0);
    // TearDown stops the engine once more, so it is started again first.
    ASSERT_TRUE(EngineStart());
}

TEST_F(TextureTest, TexturesMoveBetweenDictionariesNewestFirst)
{
    TextureDictionary *first = TextureDictionaryCreate();
    TextureDictionary *second = TextureDictionaryCreate();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->object.type, ObjectTypeTextureDictionary);
    Texture *a = Named("a", first);
    Named("b", first);
    Named("c", first);
    // Each addition goes to the front of the list, so adding a, b, c is walked as c, b, a.
    EXPECT_EQ(Names(first), (std::vector<std::string>{"c", "b", "a"}));
    // No removal is needed before the move: adding to second also unlinks the texture from first,
    // which keeps a texture in one dictionary at a time.
    EXPECT_EQ(TextureDictionaryAddTexture(second, a), a);
    EXPECT_EQ(TextureGetDictionary(a), second);
    EXPECT_EQ(Names(first), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(Names(second), (std::vector<std::string>{"a"}));
    EXPECT_EQ(TextureDictionaryRemoveTexture(a), a);
    EXPECT_EQ(TextureGetDictionary(a), nullptr);
    EXPECT_TRUE(Names(second).empty());
    TextureDestroy(a);

    // Destroying a dictionary leaves its textures to whoever holds them.
    Texture *kept = TextureDictionaryFindNamedTexture(first, "b");
    EXPECT_EQ(TextureDictionaryDestroy(first), 1);
    EXPECT_EQ(TextureGetDictionary(kept), nullptr);
    // The one destroyed raster is that of texture a, released above. Destroying first added none,
    // so kept is still valid and can go into another dictionary.
    EXPECT_EQ(Device.destroyed, 1);
    TextureDictionaryAddTexture(second, kept);
    EXPECT_EQ(TextureDictionaryDestroy(nullptr), 0);
    ErrorTake();
}

TEST_F(TextureTest, ACallbackMayDestroyTheTextureItIsGiven)
{
    TextureDictionary *dictionary = TextureDictionaryCreate();
    for (const char *name : {"a", "b", "c"}) {
        Named(name, dictionary);
    }
    // Each texture has a single reference, so releasing destroys all three and empties the list
    // while it is being worked through. The dictionary itself stays usable and is filled again
    // below.
    TextureDictionaryReleaseTextures(dictionary);
    EXPECT_TRUE(Names(dictionary).empty());
    EXPECT_EQ(Device.destroyed, 3);

    // A null result stops the walk.
    for (const char *name : {"a", "b", "c"}) {
        Named(name, dictionary);
    }
    int32_t visited = 0;
    TextureDictionaryForAllTextures(
        dictionary,
        [](Texture *, void *data) -> Texture * {
            ++*static_cast<int32_t *>(data);
            return nullptr;
        },
        &visited);
    // Going on after the null result would have counted 3.
    EXPECT_EQ(visited, 1);
}

TEST_F(TextureTest, NamesCompareWithoutCaseAndWithEitherSlash)
{
    TextureDictionary *dictionary = TextureDictionaryGetCurrent();
    Texture *wood = Named("wood", dictionary);
    Texture *sub = Named("sub/Stone_1", dictionary);
    // The near misses matter as much as the matches: "woo" and "woods" show that a common
    // beginning is not enough in either direction, and "sub/stone-1" that folding case and slashes
    // does not blur other punctuation.
    const struct {
        const char *name;
        Texture *found;
    } cases[] = {
        {"wood", wood},      {"WOOD", wood},         {"Wood", wood},
        {"woo", nullptr},    {"woods", nullptr},     {"sub/stone_1", sub},
        {"SUB\\STONE_1", sub}, {"sub/stone-1", nullptr}, {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextureDictionaryFindNamedTexture(dictionary, c.name), c.found);
    }
}

TEST_F(TextureTest, ReadFindsTheCurrentDictionarysTextureAndCountsAReference)
{
    ASSERT_TRUE(TextureSetReadCallback(CountingReader));
    Texture *wood = Named("wood", TextureDictionaryGetCurrent());
    Texture *read = TextureRead("Wood", nullptr);
    EXPECT_EQ(read, wood);
    EXPECT_EQ(wood->refCount, 2);
    // An empty log shows that the texture came from the dictionary although a reader was
    // installed. The reference gained by the read is the caller's, so the destroy below takes the
    // count from 2 back to 1.
    EXPECT_TRUE(CallbackReads.empty());
    TextureDestroy(read);
    EXPECT_EQ(wood->refCount, 1);   // alive, still in the dictionary
    EXPECT_EQ(TextureDictionaryFindNamedTexture(TextureDictionaryGetCurrent(), "wood"), wood);

    // Other dictionaries are not searched while one is current.
    TextureDictionary *other = TextureDictionaryCreate();
    Texture *stone = Named("stone", other);
    // The name exists only in other, so the callback runs and makes a second texture called
    // "stone". It is put into the current dictionary and keeps the count of 1 from its creation,
    // so a single destroy ends it.
    Texture *fresh = TextureRead("stone", "mask");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stone);
    EXPECT_EQ(CallbackReads, std::vector<std::string>{"stone|mask"});
    EXPECT_EQ(TextureGetDictionary(fresh), TextureDictionaryGetCurrent());
    EXPECT_EQ(fresh->refCount, 1);
    TextureDestroy(fresh);
}

TEST_F(TextureTest, WithoutACurrentDictionaryEveryDictionaryIsSearchedAndNoneTakesNewOnes)
{
    ASSERT_TRUE(TextureSetReadCallback(CountingReader));
    TextureDictionary *other = TextureDictionaryCreate();
    Texture *stone = Named("stone", other);
    Named("wood", TextureDictionaryGetCurrent());
    // The setter returns its argument, hence null here. The default dictionary is no longer
    // current but still exists, which is why "wood" is found in it below.
    EXPECT_EQ(TextureDictionarySetCurrent(nullptr), nullptr);
    EXPECT_EQ(TextureDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(TextureRead("STONE", nullptr), stone);
    EXPECT_EQ(stone->refCount, 2);
    EXPECT_NE(TextureRead("wood", nullptr), nullptr);
    Texture *fresh = TextureRead("brick", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(TextureGetDictionary(fresh), nullptr);
    // Only "brick" reached the callback, so both "STONE" and "wood" were found by searching the
    // dictionaries.
    EXPECT_EQ(CallbackReads, std::vector<std::string>{"brick|"});   // a null mask is ""
    TextureDestroy(fresh);

    // Destroying the current dictionary leaves none current.
    TextureDictionarySetCurrent(other);
    TextureDictionaryDestroy(other);
    EXPECT_EQ(TextureDictionaryGetCurrent(), nullptr);
    // Two references are left, one from creation and one from the read. With its dictionary
    // destroyed the texture is in no list, so the test has to release both.
    TextureDestroy(stone);
    TextureDestroy(stone);
}

TEST_F(TextureTest, AReadNobodyCanAnswerRecordsError22)
{
    ASSERT_TRUE(TextureSetReadCallback(CountingReader));
    CallbackAnswers = 0;
    EXPECT_EQ(TextureRead("nothing", nullptr), nullptr);
    // The callback is installed but returns null, which ends in ErrorTextureNotFound. A null name
    // is a different failure and is reported as an invalid argument.
    const ErrorRecord error = ErrorTake();
    EXPECT_EQ(error.code, ErrorTextureNotFound);
    EXPECT_EQ(TextureRead(nullptr, nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

TEST_F(TextureTest, CallbacksAndSwitchesCanBeReplacedButNotByNull)
{
    const TextureReadCallback installed = TextureGetReadCallback();
    ASSERT_NE(installed, nullptr);
    EXPECT_TRUE(TextureSetReadCallback(CountingReader));
    EXPECT_EQ(TextureGetReadCallback(), CountingReader);
    EXPECT_FALSE(TextureSetReadCallback(nullptr));
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    // A refused null leaves the previous callback in place, so a read still has something to call.
    EXPECT_EQ(TextureGetReadCallback(), CountingReader);
    EXPECT_TRUE(TextureSetReadCallback(installed));

    EXPECT_NE(TextureGetMipLevelGenerator(), nullptr);
    EXPECT_NE(TextureGetMipLevelNaming(), nullptr);
    EXPECT_FALSE(TextureSetMipLevelGenerator(nullptr));
    EXPECT_FALSE(TextureSetMipLevelNaming(nullptr));
    ErrorTake();

    EXPECT_EQ(TextureGetMipmapping(), 0);
    EXPECT_EQ(TextureGetAutoMipmapping(), 0);
    // The switches keep only on or off: 5 is accepted and reads back as 1.
    EXPECT_TRUE(TextureSetMipmapping(5));
    EXPECT_TRUE(TextureSetAutoMipmapping(1));
    EXPECT_EQ(TextureGetMipmapping(), 1);
    EXPECT_EQ(TextureGetAutoMipmapping(), 1);
}

TEST_F(TextureTest, StopDestroysEveryDictionaryWithItsTexturesWhateverTheirCounts)
{
    TextureDictionary *other = TextureDictionaryCreate();
    Texture *shared = Named("shared", other);
    // Two more references bring shared to 3, which would outlast a single TextureDestroy; the stop
    // must destroy it all the same.
    TextureAddRef(shared);
    TextureAddRef(shared);
    Named("plain", TextureDictionaryGetCurrent());
    Named("loose");   // in no dictionary: its holder's to release
    EngineStop();
    // The two are shared and plain. The raster of loose is not among them, because the stop
    // reaches textures through their dictionaries.
    EXPECT_EQ(Device.destroyed, 2);
    ASSERT_TRUE(EngineStart());

    // A new start has its default dictionary and the installed callbacks again.
    EXPECT_NE(TextureDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(TextureGetMipmapping(), 0);
}

// Uses no fixture, so no engine is started here. Creation and reading give null, and the getter
// gives 0, the same as a switch that is off; only the setter's false result tells the two apart.
TEST(TextureModule, IsClosedOutsideAStartedEngine)
{
    EXPECT_EQ(TextureCreate(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(TextureDictionaryCreate(), nullptr);
    EXPECT_EQ(TextureRead("x", nullptr), nullptr);
    EXPECT_EQ(TextureGetMipmapping(), 0);
    EXPECT_FALSE(TextureSetMipmapping(1));
    ErrorTake();
}
