// Reading textures from image files through the fake device: the file found by extension with
// its mask, the Raster the device chooses, gamma, the level names of a mip-mapped texture (each
// built from the base name, with room for suffix and extension), the device's own levels, the
// palette made by the quantizer where a palette cannot come from the files, the installed
// generator, and every failure taking down what was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image/tests/texture_fixture.h"
#include "engine/image/texture.h"

namespace {

// Palettes are flat bytes, four to an entry, so entry 2 is bytes 8 to 11. Widening to int gives
// the same type as LevelWrite's colour, which lets the two be compared directly. The index must
// lie inside the palette, as nothing here checks it.
std::array<int, 4> Entry(const std::vector<uint8_t> &palette, int32_t index)
{
    return {palette[size_t(4 * index)], palette[size_t(4 * index + 1)],
            palette[size_t(4 * index + 2)], palette[size_t(4 * index + 3)]};
}

// A made palette of `entries` whose first entries are the colours given, the rest zero.
std::vector<uint8_t> MadePalette(int32_t entries, const std::vector<std::array<uint8_t, 4>> &colours)
{
    // The size counts in comparisons too: 16 entries make 64 bytes and 256 make 1024, the same
    // lengths FakeWriteImage copies for depths 4 and 8. There must be no more colours than
    // entries.
    std::vector<uint8_t> palette(size_t(4 * entries), 0);
    for (size_t i = 0; i < colours.size(); ++i) {
        std::copy(colours[i].begin(), colours[i].end(), palette.begin() + 4 * ptrdiff_t(i));
    }
    return palette;
}

}   // namespace

// Device is one global that the fixture's SetUp resets, so each test starts with no writes, a
// 32-bit 8888 format and all mip requests granted. A test changes those choices in its body,
// before the read that should meet them.
class TextureReadTest : public TextureEngineTest {
protected:
    // Levels come in the order the writes arrived. A write made with no level locked is listed as
    // 0, so this alone doesn't tell it from a write under a lock of level 0.
    std::vector<int32_t> WrittenLevels() const
    {
        std::vector<int32_t> levels;
        for (const LevelWrite &write : Device.writes) {
            levels.push_back(write.level);
        }
        return levels;
    }

    // These are the widths of the Images handed to the device, not of the Raster, so they show
    // whether resampling happened before the write.
    std::vector<int32_t> WrittenWidths() const
    {
        std::vector<int32_t> widths;
        for (const LevelWrite &write : Device.writes) {
            widths.push_back(write.width);
        }
        return widths;
    }
};

TEST_F(TextureReadTest, AFileTextureIsTheGammaCorrectedImageOnTheRasterTheDeviceChose)
{
    WriteImageFile("wood", 4, 2, 32, {100, 150, 200, 128});
    // Gamma has to be set before the read, since the correction is applied to the pixels on their
    // way to the Raster. For red, the square root of 100 / 255 times 255 is 159.7, which rounds to
    // 160.
    ASSERT_TRUE(ImageSetGamma(2.0f));
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), std::vector<std::string>{"wood.tst"});
    EXPECT_STREQ(TextureGetName(texture), "wood");
    EXPECT_EQ(TextureGetDictionary(texture), TextureDictionaryGetCurrent());
    Raster *raster = TextureGetRaster(texture);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RasterGetWidth(raster), 4);
    EXPECT_EQ(RasterGetHeight(raster), 2);
    EXPECT_EQ(raster->type, RasterTypeTexture);
    EXPECT_EQ(RasterGetFormat(raster), RasterFormat8888);
    EXPECT_TRUE(raster->privateFlags & RasterGammaCorrected);
    ASSERT_EQ(Device.writes.size(), 1u);
    // (v / 255)^(1 / 2) x 255, alpha untouched.
    EXPECT_EQ(Device.writes[0].colour, (std::array<int, 4>{160, 196, 226, 128}));
    EXPECT_TRUE(Device.writes[0].imageFlags & ImageGammaCorrected);
    TextureDestroy(texture);
    // The Raster belongs to the texture: destroying the texture is enough to reach the device's
    // destroy slot, exactly once.
    EXPECT_EQ(Device.destroyed, 1);
}

TEST_F(TextureReadTest, TheMaskFilesBrightnessBecomesAlpha)
{
    WriteImageFile("wood", 2, 2, 32, {100, 150, 200, 255});
    // The three channels differ so that the expected alpha of 70 tells how brightness is measured:
    // it equals the largest of 50, 70 and 60, whereas their mean would be 60. The mask's own alpha
    // of 255 plays no part.
    WriteImageFile("woodmask", 2, 2, 32, {50, 70, 60, 255});
    Texture *texture = TextureRead("wood", "woodmask");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), (std::vector<std::string>{"wood.tst", "woodmask.tst"}));
    EXPECT_STREQ(TextureGetMaskName(texture), "woodmask");
    ASSERT_EQ(Device.writes.size(), 1u);
    EXPECT_EQ(Device.writes[0].colour, (std::array<int, 4>{100, 150, 200, 70}));
    TextureDestroy(texture);

    // A mask that is not there fails the texture.
    EXPECT_EQ(TextureRead("wood", "nomask"), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorTextureNotFound);
}

TEST_F(TextureReadTest, AMissingFileMakesNothing)
{
    EXPECT_EQ(TextureRead("nothing", nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorTextureNotFound);
    // The image is read before any Raster is asked for, so a missing base file leaves nothing to
    // take down. A missing level file is different, because by then the Raster exists.
    EXPECT_EQ(Device.created, 0);
}

TEST_F(TextureReadTest, TheImageIsResampledToTheSizeTheDeviceChose)
{
    // A single flat colour survives any averaging, so the result can be compared exactly although
    // both sides change, 3 to 4 and 5 to 8.
    WriteImageFile("wood", 3, 5, 32, {10, 20, 30, 255});
    Device.width = 4;
    Device.height = 8;
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Device.writes.size(), 1u);
    EXPECT_EQ(Device.writes[0].width, 4);
    EXPECT_EQ(Device.writes[0].height, 8);
    EXPECT_EQ(Device.writes[0].depth, 32);
    EXPECT_EQ(Device.writes[0].colour, (std::array<int, 4>{10, 20, 30, 255}));
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, AResampledPaletteLevelIsGivenAPaletteOfItsDepthAgain)
{
    // Without the quantizer, the resampled level would reach the palette Raster at depth 32.
    Device.width = 2;
    Device.height = 2;
    Device.depth = 8;
    // The palette bit in the format and the depth of 8 go together: the fake device copies both
    // into the Raster as they stand, and doesn't derive one from the other.
    Device.format = RasterFormat8888 | RasterFormatPalette8;
    WriteImageFile("wood", 4, 4, 8, {255, 0, 0, 255});
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Device.writes.size(), 1u);
    EXPECT_EQ(Device.writes[0].width, 2);
    EXPECT_EQ(Device.writes[0].depth, 8);
    // Every pixel of the file is entry 0: one colour, kept exactly.
    EXPECT_EQ(Device.writes[0].palette, MadePalette(256, {{255, 0, 0, 255}}));
    EXPECT_EQ(Device.writes[0].colour, (std::array<int, 4>{255, 0, 0, 255}));
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, APaletteRasterGetsItsImagesPaletteOrAMadeOneForA32BitImage)
{
    // A format of 0 stands for a Raster without a palette. `made` marks the cases where the file
    // has no palette to hand over, so one must be built from its pixels.
    const struct {
        const char *what;
        int32_t fileDepth;
        int32_t format;
        int32_t writtenDepth;
        std::array<int, 4> colour;
        bool made;
    } cases[] = {
        {"8-bit file, 8-bit raster", 8, RasterFormatPalette8, 8, {250, 5, 5, 255}, false},
        {"32-bit file, 8-bit raster", 32, RasterFormatPalette8, 8, {250, 5, 5, 255}, true},
        {"32-bit file, 4-bit raster", 32, RasterFormatPalette4, 4, {250, 5, 5, 255}, true},
        {"32-bit file, plain raster", 32, 0, 32, {250, 5, 5, 255}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Device lives through the whole loop, so the last case's write has to go before writes[0]
        // can mean this case's.
        Device.writes.clear();
        Device.depth = c.format ? c.writtenDepth : 32;
        Device.format = RasterFormat8888 | c.format;
        WriteImageFile("wood", 2, 2, c.fileDepth, {250, 5, 5, 255});
        Texture *texture = TextureRead("wood", nullptr);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(Device.writes.size(), 1u);
        EXPECT_EQ(Device.writes[0].depth, c.writtenDepth);
        EXPECT_EQ(Device.writes[0].colour, c.colour);
        // The 8-bit file keeps its own palette, whose entry 1 is the colour's complement, so it
        // would not equal a made one. The plain Raster has no palette to compare.
        if (c.made) {
            EXPECT_EQ(Device.writes[0].palette,
                      MadePalette(c.writtenDepth == 4 ? 16 : 256, {{250, 5, 5, 255}}));
        }
        TextureDestroy(texture);
    }
}

TEST_F(TextureReadTest, FourLevelsAreReadFromTheBaseNameAndMExtensionDigit)
{
    const std::array<uint8_t, 4> colours[] = {
        {10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}};
    const char *names[] = {"wood", "woodm1", "woodm2", "woodm3"};
    const char *masks[] = {"mask", "maskm1", "maskm2", "maskm3"};
    for (int32_t level = 0; level < 4; ++level) {
        // The sides are 8, 4, 2 and 1, the exact level sizes, so no resampling is needed. A
        // different red for each level shows which file ended up in which level.
        WriteImageFile(names[level], 8 >> level, 8 >> level, 32, colours[level]);
        WriteImageFile(masks[level], 8 >> level, 8 >> level, 32, {255, 255, 255, 255});
    }
    Device.levelCount = 4;
    ASSERT_TRUE(TextureSetMipmapping(1));
    Texture *texture = TextureRead("wood", "mask");
    ASSERT_NE(texture, nullptr);
    // Each level reads its image and then its mask before the next level starts. The suffix goes
    // on the base name each time: building on the previous name would ask for "woodm1m2".
    EXPECT_EQ(ReadNames(),
              (std::vector<std::string>{"wood.tst", "mask.tst", "woodm1.tst", "maskm1.tst",
                                        "woodm2.tst", "maskm2.tst", "woodm3.tst",
                                        "maskm3.tst"}));
    // The level suffixes are only for finding files. The texture must keep the plain base names,
    // not those of the last level read.
    EXPECT_STREQ(TextureGetName(texture), "wood");
    EXPECT_STREQ(TextureGetMaskName(texture), "mask");
    EXPECT_EQ(RasterGetFormat(TextureGetRaster(texture)), RasterFormat8888 | RasterFormatMipmap);
    ASSERT_EQ(WrittenLevels(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(WrittenWidths(), (std::vector<int32_t>{8, 4, 2, 1}));
    for (int32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(Device.writes[size_t(level)].colour[0], colours[level][0]);
        // No gamma is set in this test and the colours stay as they were in the files, yet every
        // level's Image must still carry the flag.
        EXPECT_TRUE(Device.writes[size_t(level)].imageFlags & ImageGammaCorrected);
    }
    // Each level's size was learnt under a write lock without fetching, then each was written.
    const std::vector<std::pair<int32_t, int32_t>> locks = {{1, 5}, {2, 5}, {3, 5},
                                                            {0, 5}, {1, 5}, {2, 5}, {3, 5}};
    // While a level is locked the fake device gives the Raster that level's width and height, 8 >>
    // 2 = 2 for level 2, which is how a lock tells a level's size. Level 0 needs no such lock, as
    // its size is the Raster's own.
    EXPECT_EQ(Device.locks, locks);
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, ALevelFileOfAnotherSizeIsResampledToTheLevel)
{
    WriteImageFile("wood", 4, 4, 32, {10, 0, 0, 255});
    // Level 1 of a 4 x 4 Raster is 2 x 2, so this 8 x 8 file is too large and has to be scaled
    // down to a width of 2 before its write.
    WriteImageFile("woodm1", 8, 8, 32, {20, 0, 0, 255});
    Device.levelCount = 2;
    TextureSetMipmapping(1);
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(WrittenWidths(), (std::vector<int32_t>{4, 2}));
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, LevelNamesHaveRoomForTheLongestNameSuffixAndExtension)
{
    // 255 characters in components the file system takes.
    const std::string base = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                             std::string(53, 'f');
    // The parts add up as 100 + 1 + 100 + 1 + 53. The assertion holds the name exactly at the
    // limit, since one character less would no longer test the longest name.
    ASSERT_EQ(base.size(), 255u);
    WriteImageFile(base, 2, 2, 32, {1, 2, 3, 255});
    WriteImageFile(base + "m1", 1, 1, 32, {4, 5, 6, 255});
    Device.levelCount = 2;
    TextureSetMipmapping(1);
    Texture *texture = TextureRead(base.c_str(), nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), (std::vector<std::string>{base + ".tst", base + "m1.tst"}));
    EXPECT_EQ(ErrorTake().code, ErrorNameCut);   // the texture keeps 31 characters
    TextureDestroy(texture);

    // A longer name is cut to 255 before its suffix, which is never lost.
    TestReads.clear();
    // The name is now 257 characters. Cutting the two added ones gives the base name back, so the
    // same two files are found and the read succeeds, with the cut reported.
    texture = TextureRead((base + "gg").c_str(), nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), (std::vector<std::string>{base + ".tst", base + "m1.tst"}));
    EXPECT_EQ(ErrorTake().code, ErrorNameCut);
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, TheNamingRuleAppendsMAndALowerCaseDigitForLevels1To15)
{
    const TextureMipNaming naming = TextureGetMipLevelNaming();
    // The digit is hexadecimal, so level 10 gives "ma" and level 15 "mf". Outside 1 to 15, as for
    // 0, 16 and -1, the names must come back unchanged.
    const struct {
        int32_t level;
        const char *suffix;
    } cases[] = {{0, ""}, {1, "m1"}, {9, "m9"}, {10, "ma"}, {15, "mf"}, {16, ""}, {-1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        // The hook edits the names in place, so every case needs fresh buffers.
        char name[16] = "wood";
        char mask[16] = "mask";
        char noMask[16] = "";
        naming(name, mask, sizeof name, c.level, RasterTypeTexture);
        EXPECT_EQ(std::string(name), std::string("wood") + c.suffix);
        EXPECT_EQ(std::string(mask), std::string("mask") + c.suffix);
        // An empty mask name means no mask and must stay empty, or a level would look for a file
        // called "m1". The call also adds a second suffix to `name`, which isn't checked again;
        // "woodm1m1" still fits in 16 bytes.
        naming(name, noMask, sizeof name, c.level, RasterTypeTexture);
        EXPECT_STREQ(noMask, "");
    }
    // The hook keeps to the room it is given.
    char full[6] = "wood";
    char mask[6] = "";
    // "woodm1" needs 7 bytes with its terminator and the buffer has 6, so the digit is dropped,
    // the string stays terminated and the cut is reported.
    naming(full, mask, sizeof full, 1, RasterTypeTexture);
    EXPECT_STREQ(full, "woodm");
    EXPECT_EQ(ErrorTake().code, ErrorNameCut);
}

TEST_F(TextureReadTest, WithoutGrantedMipLevelsOneGammaCorrectedLevelIsWritten)
{
    WriteImageFile("wood", 4, 4, 32, {100, 0, 0, 255});
    // Refusing mip levels clears the automatic bit as well, so the created Raster has neither. No
    // "woodm1" file exists here, so an attempt to read levels anyway would fail the texture.
    Device.grantMipmap = false;
    TextureSetMipmapping(1);
    ImageSetGamma(2.0f);
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), std::vector<std::string>{"wood.tst"});
    ASSERT_EQ(WrittenLevels(), std::vector<int32_t>{0});
    EXPECT_EQ(Device.writes[0].colour[0], 160);
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, WithAutomaticLevelsTheDeviceBuildsThemWithTheGenerator)
{
    WriteImageFile("wood", 4, 4, 32, {100, 0, 0, 255});
    TextureSetMipmapping(1);
    TextureSetAutoMipmapping(1);
    ImageSetGamma(2.0f);
    Texture *texture = TextureRead("wood", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadNames(), std::vector<std::string>{"wood.tst"});   // no level files
    Raster *raster = TextureGetRaster(texture);
    // Both bits must still be on the finished Raster, although the generator clears the automatic
    // one during its writes.
    EXPECT_EQ(RasterGetFormat(raster),
              RasterFormat8888 | RasterFormatMipmap | RasterFormatAutoMipmap);
    // Level 0 as read, then the generator's levels, each corrected once, written with the
    // automatic bit cleared.
    ASSERT_EQ(WrittenLevels(), (std::vector<int32_t>{0, 0, 1, 2}));
    // The fake device records the incoming level 0 before it calls the generator, which then
    // writes level 0 again and the smaller ones, hence the two 4s. With the automatic bit cleared,
    // those nested writes don't start the generator once more.
    EXPECT_EQ(WrittenWidths(), (std::vector<int32_t>{4, 4, 2, 1}));
    // Level 0 has to arrive uncorrected because the generator applies the gamma. Correcting it
    // here too would turn 100 into 160 and then 202.
    EXPECT_EQ(Device.writes[0].colour[0], 100);
    EXPECT_TRUE(Device.writes[0].autoBitSet);
    for (size_t i = 1; i < Device.writes.size(); ++i) {
        EXPECT_EQ(Device.writes[i].colour[0], 160);
        EXPECT_FALSE(Device.writes[i].autoBitSet);
    }
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, AnyFailingLevelTakesDownTheRasterAndEveryImage)
{
    WriteImageFile("wood", 4, 4, 32, {1, 0, 0, 255});
    WriteImageFile("woodm1", 2, 2, 32, {2, 0, 0, 255});
    WriteImageFile("woodm2", 1, 1, 32, {3, 0, 0, 255});
    TextureSetMipmapping(1);
    // Files exist for levels 0 to 2, so a count of 4 runs into the missing "woodm3", while a count
    // of 3 finds every file and fails only where the device refuses. -1 matches no level and so
    // refuses nothing.
    const struct {
        const char *what;
        int32_t levels;
        int32_t failLock;
        int32_t failWrite;
    } cases[] = {
        {"missing level file", 4, -1, -1},
        {"refused lock", 3, 1, -1},
        {"refused write", 3, -1, 2},
        {"more levels than a raster has", 40, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Device.levelCount = c.levels;
        Device.failLockLevel = c.failLock;
        Device.failWriteLevel = c.failWrite;
        Device.created = Device.destroyed = 0;
        EXPECT_EQ(TextureRead("wood", nullptr), nullptr);
        // The Raster is created before the levels are filled, so each failure must destroy it
        // again; equal counts show that it isn't leaked or destroyed twice.
        EXPECT_EQ(Device.created, 1);
        EXPECT_EQ(Device.destroyed, 1);
        // Only the case of 40 levels exceeds 4 and reports a bad argument. A refused lock or write
        // ends in the same code as a missing file.
        EXPECT_EQ(ErrorTake().code, c.levels > 4 ? ErrorInvalidArgument : ErrorTextureNotFound);
    }
    // A failed read must not leave a half-made texture linked into the current dictionary.
    EXPECT_TRUE(ListEmpty(&TextureDictionaryGetCurrent()->textures));
}

// Levels whose palettes differ are quantised onto one palette, level i weighed 4^i: a level of a
// quarter of the pixels counts as much as the one before it.
TEST_F(TextureReadTest, PaletteLevelsKeepAPaletteTheyShareOrAllTakeOneMadeForThem)
{
    Device.depth = 8;
    Device.format = RasterFormat8888 | RasterFormatPalette8;
    Device.levelCount = 2;
    TextureSetMipmapping(1);
    // A test file's palette follows from its colour alone, so equal colours give equal palettes
    // and different colours different ones. `made` tells whether a common palette had to be built.
    const struct {
        const char *what;
        std::array<uint8_t, 4> first, second;
        bool made;
        std::array<int, 4> firstWritten, secondWritten;
    } cases[] = {
        {"the same palette", {200, 100, 50, 255}, {200, 100, 50, 255}, false,
         {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"another palette, another cell", {200, 100, 50, 255}, {0, 0, 250, 255}, true,
         {200, 100, 50, 255}, {0, 0, 250, 255}},
        // 4 pixels of 8 at weight 1 and 1 pixel of 15 at weight 4: a mean of 11.5.
        {"another palette, one cell", {8, 8, 8, 255}, {15, 15, 15, 255}, true,
         {11, 11, 11, 255}, {11, 11, 11, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Device.writes.clear();
        // Four pixels at level 0 and one at level 1 are the counts behind the weights: 4 x 8 x 1 +
        // 1 x 15 x 4 = 92 over a total weight of 8 gives 11.5, which is stored as 11.
        WriteImageFile("wood", 2, 2, 8, c.first);
        WriteImageFile("woodm1", 1, 1, 8, c.second);
        Texture *texture = TextureRead("wood", nullptr);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(Device.writes.size(), 2u);
        // A Raster has a single palette for all its levels, so indices of both levels must refer
        // to the same entries.
        EXPECT_EQ(Device.writes[0].palette, Device.writes[1].palette);
        EXPECT_EQ(Device.writes[0].colour, c.firstWritten);
        EXPECT_EQ(Device.writes[1].colour, c.secondWritten);
        if (c.made) {
            // Only the colours the pixels use are counted, not the files' other entries.
            EXPECT_EQ(Entry(Device.writes[0].palette, 2), (std::array<int, 4>{0, 0, 0, 0}));
        } else {
            // The complement of {200, 100, 50, 255} in entry 1 is used by no pixel, so finding it
            // shows that the file's palette was kept whole.
            EXPECT_EQ(Entry(Device.writes[0].palette, 1), (std::array<int, 4>{55, 155, 205, 0}));
        }
        TextureDestroy(texture);
    }
}

TEST_F(TextureReadTest, TheGeneratorResamplesEachLevelFromTheOneBefore)
{
    Raster *raster = RasterCreate(4, 4, 32, RasterTypeTexture | RasterFormat8888 |
                                               RasterFormatMipmap | RasterFormatAutoMipmap);
    ASSERT_NE(raster, nullptr);

    // Without a source, level 0 is what the Raster holds.
    EXPECT_TRUE(TextureGenerateMipLevels(raster, nullptr));
    EXPECT_EQ(WrittenLevels(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(WrittenWidths(), (std::vector<int32_t>{4, 2, 1}));
    // {10, 20, 30, 40} is what the fake device returns for any read from a Raster, so it can reach
    // the levels only through reading the Raster back.
    for (const LevelWrite &write : Device.writes) {
        EXPECT_EQ(write.colour, (std::array<int, 4>{10, 20, 30, 40}));
        EXPECT_FALSE(write.autoBitSet);
    }
    EXPECT_TRUE(RasterGetFormat(raster) & RasterFormatAutoMipmap);   // restored

    // A palette source is the caller's: converted for the levels, not destroyed.
    Device.writes.clear();
    // All pixels use index 1 and entry 0 is zero, so the expected colour appears only if the
    // indices are really looked up in the palette.
    Image *source = MakeImage(4, 4, 8, std::vector<uint8_t>(16, 1),
                              {0, 0, 0, 0, 90, 80, 70, 255});
    EXPECT_TRUE(TextureGenerateMipLevels(raster, source));
    EXPECT_EQ(WrittenWidths(), (std::vector<int32_t>{4, 2, 1}));
    EXPECT_EQ(Device.writes[2].colour, (std::array<int, 4>{90, 80, 70, 255}));
    EXPECT_EQ(ImageGetDepth(source), 8);
    ImageDestroy(source);

    // A failure leaves the bit as it was and the source alive.
    Device.failLockLevel = 2;
    // The refusal comes at the last of the three levels, after levels 0 and 1 have been worked on,
    // so the cleanup is tested with the automatic bit already cleared.
    source = MakeImage(4, 4, 32, std::vector<uint8_t>(64, 7));
    EXPECT_FALSE(TextureGenerateMipLevels(raster, source));
    EXPECT_TRUE(RasterGetFormat(raster) & RasterFormatAutoMipmap);
    // Reading the last pixel shows that the caller's Image still exists and that its contents were
    // not altered by the failed run.
    EXPECT_EQ(PixelOf(source, 3, 3), (std::vector<int>{7, 7, 7, 7}));
    ImageDestroy(source);
    EXPECT_FALSE(TextureGenerateMipLevels(nullptr, nullptr));
    ErrorTake();
    // This Raster was never given to a texture, so the test has to destroy it itself.
    RasterDestroy(raster);
}
