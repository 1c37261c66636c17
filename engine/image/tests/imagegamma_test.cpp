// Gamma: the tables for 1.0 and for 2.2 against values worked out by hand, the gammas that have
// no table, the driver's gamma applied when the engine starts, ImageGammaCorrect of palettes and
// pixels and what it refuses, and the module refusing work while it is closed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/driver.h"
#include "engine/image/tests/image_fixture.h"

TEST_F(ImageEngineTest, TheNullDriversGammaOfOneLeavesBothTablesTheIdentity)
{
    EXPECT_EQ(ImageGetGamma(), 1.0f);
    // The tables are the identity from the start, so a different gamma is set in between. Going
    // back to 1.0 then has to rebuild them.
    ASSERT_TRUE(ImageSetGamma(2.0f));
    ASSERT_TRUE(ImageSetGamma(1.0f));
    for (int32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(ImageGetGammaTable()[i], i);
        EXPECT_EQ(ImageGetInverseGammaTable()[i], i);
    }
}

TEST_F(ImageEngineTest, GammaTablesOf2Point2)
{
    ASSERT_TRUE(ImageSetGamma(2.2f));
    // The comparison is exact because the gamma is expected back just as it was given, not worked
    // out again from a table.
    EXPECT_EQ(ImageGetGamma(), 2.2f);
    // table[i] = floor((i/255)^(1/2.2) * 255 + 0.5), inverse with ^2.2:
    // 1: 20.54 and 0.0013; 64: 136.03 and 12.18; 128: 186.42 and 55.98; 200: 228.34 and 149.42;
    // 254: 254.54 and 252.81.
    const struct {
        // Rounding to whole levels loses information: 254 and 255 both become 255, so taking a
        // level through one table and back through the other need not return it. The ends 0 and
        // 255 stay fixed.
        int32_t level;
        int table, inverse;
    } cases[] = {{0, 0, 0},       {1, 21, 0},       {64, 136, 12},   {128, 186, 56},
                 {200, 228, 149}, {254, 255, 253},  {255, 255, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ImageGetGammaTable()[c.level], c.table);
        EXPECT_EQ(ImageGetInverseGammaTable()[c.level], c.inverse);
    }
}

TEST_F(ImageEngineTest, GammasWithoutATableAreRefused)
{
    // A gamma other than 1.0 is set first, so that a refused call which fell back to the identity
    // would be noticed below.
    ASSERT_TRUE(ImageSetGamma(2.2f));
    // NaN is listed separately because every ordered comparison with it is false, so a test such
    // as gamma <= 0 would not catch it.
    const float refused[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (float gamma : refused) {
        SCOPED_TRACE(gamma);
        EXPECT_EQ(ImageSetGamma(gamma), 0);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_EQ(ImageGetGamma(), 2.2f);
        EXPECT_EQ(ImageGetGammaTable()[64], 136);
    }
}

// A driver whose device states a gamma of 2.2.
class ImageDeviceGammaTest : public ImageEngineTest {
protected:
    void SetUp() override
    {
        // The value has to be in the device block before the base SetUp, because the tables are
        // built from it while the engine starts.
        DriverGetDeviceBlock()->gamma = 2.2f;
        ImageEngineTest::SetUp();
    }
    void TearDown() override
    {
        ImageEngineTest::TearDown();
        // The device block keeps its value after the engine ends, so 1.0 is put back for later
        // tests that expect the null driver's gamma.
        DriverGetDeviceBlock()->gamma = 1.0f;
    }
};

TEST_F(ImageDeviceGammaTest, TheStartBuildsTheTablesForTheDevicesGamma)
{
    // Nothing in this test calls ImageSetGamma, so the 2.2 can only have come from the device
    // block.
    EXPECT_EQ(ImageGetGamma(), 2.2f);
    EXPECT_EQ(ImageGetGammaTable()[64], 136);
    EXPECT_EQ(ImageGetInverseGammaTable()[128], 56);
}

TEST_F(ImageEngineTest, GammaCorrectTakesColoursThroughTheTableAndLeavesAlpha)
{
    ASSERT_TRUE(ImageSetGamma(2.2f));
    // Eight bytes make two palette entries or two pixels, so both Images share one expected
    // result.
    const std::vector<uint8_t> entries = {1, 64, 128, 200, 0, 255, 254, 64};
    Image *palette = MakeImage(1, 1, 4, {1}, entries);
    Image *pixels = MakeImage(2, 1, 32, entries);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(ImageGammaCorrect(palette), palette);
    EXPECT_EQ(ImageGammaCorrect(pixels), pixels);
    // Every fourth byte is alpha and stays: 200 and 64 are kept there, whereas as colours the
    // table would make them 228 and 136.
    const uint8_t corrected[] = {21, 136, 186, 200, 0, 255, 255, 64};
    EXPECT_EQ(0, std::memcmp(palette->palette, corrected, sizeof(corrected)));
    EXPECT_EQ(0, std::memcmp(pixels->pixels, corrected, sizeof(corrected)));
    EXPECT_EQ(palette->pixels[0], 1);   // indices are not colours
    EXPECT_EQ(palette->flags, ImageOwnsPixels | ImageGammaCorrected);
    EXPECT_EQ(pixels->flags, ImageOwnsPixels | ImageGammaCorrected);
    ImageDestroy(palette);
    ImageDestroy(pixels);
}

TEST_F(ImageEngineTest, GammaCorrectRefusesImagesWithoutTheirArraysOrOfAnotherDepth)
{
    // The first three rows have a valid depth but no arrays. The last two lack pixels as well, yet
    // report the depth, so the depth is checked before the arrays.
    const struct {
        int32_t depth;
        int32_t writtenDepth;   // what the record is made to say afterwards
        uint32_t error;
    } cases[] = {
        {8, 8, ErrorInvalidArgument},
        {4, 4, ErrorInvalidArgument},
        {32, 32, ErrorInvalidArgument},
        {32, 16, ErrorImageDepth},
        {32, 24, ErrorImageDepth},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " as " << c.writtenDepth);
        Image *image = ImageCreate(2, 2, c.depth);   // no pixels, no palette
        ASSERT_NE(image, nullptr);
        // ImageCreate refuses depths 16 and 24, so they can only be written into a finished
        // record. The real depth is put back before the Image is destroyed.
        image->depth = c.writtenDepth;
        EXPECT_EQ(ImageGammaCorrect(image), nullptr);
        EXPECT_EQ(ErrorTake().code, c.error);
        EXPECT_EQ(image->flags, 0);
        image->depth = c.depth;
        ImageDestroy(image);
    }
}

// The engine has to be stopped in the middle of this test, so it does without the fixture, whose
// TearDown would stop it a second time.
TEST(ImageModule, RefusesWorkWhileClosed)
{
    int32_t window = 0;
    ASSERT_TRUE(ImageProvideModules());
    ASSERT_TRUE(EngineInit(nullptr, 0));
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    // The same kind of call succeeds while the engine runs, so the later refusal of "bmp" is due
    // to the stop and not to the null callbacks.
    ASSERT_TRUE(ImageRegisterFormat("png", nullptr, nullptr));
    EngineStop();
    // Discards whatever error the start or stop may have left, so the first check below sees only
    // its own.
    ErrorTake();
    EXPECT_EQ(ImageCreate(2, 2, 32), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(ImageSetGamma(2.2f), 0);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(ImageGetGammaTable(), nullptr);
    EXPECT_EQ(ImageSetPath("a/"), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(ImageRegisterFormat("bmp", nullptr, nullptr), 0);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(ImageRead("x.png"), nullptr);
    EngineClose();
    EngineTerm();
}
