// ImageResample against averages worked out by hand: 4 x 4 to 2 x 2 (the first row and column
// of each block weigh 1, the last 65535/65536), 3 x 1 to 2 x 1, the widest step, a palette
// source, the gamma flag, and the sizes it refuses.
#include <gtest/gtest.h>

#include "engine/image/tests/image_fixture.h"

TEST_F(ImageEngineTest, FourByFourToTwoByTwoWeighsEachBlocksLastRowAndColumn65535Of65536)
{
    // R: a single 2 in one corner of each block. With equal weights every block would be 0.5
    // and round to 1; here only the first pixel weighs enough: 2 / (1 + w)^2 = 0.500004 while
    // 2w / (1 + w)^2 and 2w^2 / (1 + w)^2 fall just short of 0.5 (w = 65535/65536).
    // G: the first block 10, 20 / 30, 250 gives (10 + 20w + 30w + 250w^2) / (1 + w)^2 = 77.4991
    // where equal weights give 77.5. B and A: a flat 100 and 255.
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int32_t i = 0; i < 16; ++i) {
        pixels[4 * i + 2] = 100;
        pixels[4 * i + 3] = 255;
    }
    auto r = [&](int32_t x, int32_t y) -> uint8_t & { return pixels[4 * (y * 4 + x)]; };
    auto g = [&](int32_t x, int32_t y) -> uint8_t & { return pixels[4 * (y * 4 + x) + 1]; };
    r(0, 0) = 2;   // first row and column of block (0, 0)
    r(3, 0) = 2;   // last column of block (1, 0)
    r(0, 3) = 2;   // last row of block (0, 1)
    r(3, 3) = 2;   // last row and column of block (1, 1)
    g(0, 0) = 10;
    g(1, 0) = 20;
    g(0, 1) = 30;
    g(1, 1) = 250;
    Image *source = MakeImage(4, 4, 32, pixels);
    ASSERT_NE(source, nullptr);
    Image *result = ImageResample(source, 2, 2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ImageGetWidth(result), 2);
    EXPECT_EQ(ImageGetHeight(result), 2);
    EXPECT_EQ(ImageGetDepth(result), 32);
    EXPECT_EQ(PixelOf(result, 0, 0), (std::vector<int>{1, 77, 100, 255}));
    EXPECT_EQ(PixelOf(result, 1, 0), (std::vector<int>{0, 0, 100, 255}));
    EXPECT_EQ(PixelOf(result, 0, 1), (std::vector<int>{0, 0, 100, 255}));
    EXPECT_EQ(PixelOf(result, 1, 1), (std::vector<int>{0, 0, 100, 255}));
    ImageDestroy(source);
    ImageDestroy(result);
}

TEST_F(ImageEngineTest, ThreeByOneToTwoByOneSplitsTheMiddlePixel)
{
    // Step 3/2 in 16.16 is 98304. Column 0 covers [0, 98303]: pixel 0 weighs 65536, pixel 1
    // 32767; column 1 covers [98304, 196607]: pixel 1 weighs 32768, pixel 2 65535; both are
    // divided by 98303. R: 32767 * 255 / 98303 = 84.998 and (32768 * 255 + 65535 * 100) / 98303
    // = 151.667, and so on per channel.
    Image *source = MakeImage(3, 1, 32, {0, 30, 255, 255, 255, 90, 0, 255, 100, 200, 51, 0});
    ASSERT_NE(source, nullptr);
    Image *result = ImageResample(source, 2, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PixelOf(result, 0, 0), (std::vector<int>{85, 50, 170, 255}));
    EXPECT_EQ(PixelOf(result, 1, 0), (std::vector<int>{152, 163, 34, 85}));
    ImageDestroy(source);
    ImageDestroy(result);
}

TEST_F(ImageEngineTest, TheWidestStepAveragesAWholeRowOfTheLargestWidth)
{
    // 16384 << 16 is 2^30: a row of 16384 pixels into one. The first pixel weighs 1, the last
    // 65535/65536 and the rest 1, so a row of 200 with one 0 at the end is still 199.99 -> 200,
    // and a flat row gives itself.
    std::vector<uint8_t> pixels(size_t(4) * ImageMaxSize, 200);
    pixels[pixels.size() - 4] = 0;
    Image *source = MakeImage(ImageMaxSize, 1, 32, pixels);
    ASSERT_NE(source, nullptr);
    Image *result = ImageResample(source, 1, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PixelOf(result, 0, 0), (std::vector<int>{200, 200, 200, 200}));
    ImageDestroy(result);
    // And back out: each of the 16384 columns lies inside the one source pixel.
    Image *tiny = MakeImage(1, 1, 32, {9, 8, 7, 6});
    ASSERT_NE(tiny, nullptr);
    result = ImageResample(tiny, ImageMaxSize, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PixelOf(result, ImageMaxSize - 1, 0), (std::vector<int>{9, 8, 7, 6}));
    ImageDestroy(result);
    ImageDestroy(tiny);
    ImageDestroy(source);
}

TEST_F(ImageEngineTest, APaletteSourceIsResampledInItsColoursAndKeepsItsGammaFlag)
{
    Image *source = MakeImage(2, 1, 8, {1, 1}, {0, 0, 0, 0, 40, 50, 60, 70});
    ASSERT_NE(source, nullptr);
    source->flags |= ImageGammaCorrected;
    Image *result = ImageResample(source, 1, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(PixelOf(result, 0, 0), (std::vector<int>{40, 50, 60, 70}));
    EXPECT_EQ(result->flags, ImageOwnsPixels | ImageGammaCorrected);
    ImageDestroy(result);
    source->flags &= ~ImageGammaCorrected;
    result = ImageResample(source, 1, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->flags, ImageOwnsPixels);
    ImageDestroy(result);
    ImageDestroy(source);
}

TEST_F(ImageEngineTest, ResampleRefusesSizesBelowOneAndAbove16384)
{
    Image *source = MakeImage(2, 2, 32, std::vector<uint8_t>(16, 1));
    ASSERT_NE(source, nullptr);
    const struct {
        int32_t width, height;
    } refused[] = {{0, 1}, {1, 0}, {-2, 2}, {2, -1}, {16385, 1}, {1, 16385}};
    for (const auto &size : refused) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        EXPECT_EQ(ImageResample(source, size.width, size.height), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    }
    Image *bare = ImageCreate(2, 2, 32);   // no pixels to resample
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(ImageResample(bare, 1, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    ImageDestroy(bare);
    ImageDestroy(source);
}
