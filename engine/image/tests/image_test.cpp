// The Image record on a started engine: strides, palettes and the exact byte counts asked of the
// allocator, the sizes an Image may have, extensions run with create and destroy, the depth
// pairs ImageCopy converts and those it refuses, and alpha masks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/image/tests/image_fixture.h"

namespace {

// An allocator that remembers the last size asked of it and refuses anything above 64 MiB, so
// that the largest Images can be asked for without being made.
size_t LastAllocation;
constexpr size_t RefusedAbove = size_t(64) << 20;

void *RecordingAlloc(size_t size)
{
    // The size is noted before the limit is applied, so a refused request can still be read back
    // by the test.
    LastAllocation = size;
    return size > RefusedAbove ? nullptr : std::malloc(size);
}
void RecordingFree(void *block)
{
    std::free(block);
}
void *RecordingResize(void *block, size_t size)
{
    // A refusal here leaves `block` allocated and unchanged, as a failing realloc does, so the
    // caller still owns it.
    LastAllocation = size;
    return size > RefusedAbove ? nullptr : std::realloc(block, size);
}
void *RecordingAllocZeroed(size_t count, size_t size)
{
    LastAllocation = count * size;
    return std::calloc(count, size);
}
// The entries are matched by position, so their order has to follow the members of
// MemoryFunctionTable. The table has static storage, so the pointer handed to the engine stays
// valid through every test.
const MemoryFunctionTable RecordingMemory = {RecordingAlloc, RecordingFree, RecordingResize,
                                             RecordingAllocZeroed};

}   // namespace

class ImageMemoryTest : public ImageEngineTest {
protected:
    // The pointer is set in the constructor because the base SetUp passes it to EngineInit. The
    // test body runs too late to choose the allocator.
    ImageMemoryTest() { memory = &RecordingMemory; }
};

// A row is width times bytes per pixel, rounded up to a multiple of 4. For 5 x 3 at depth 8, 5
// bytes become a stride of 8, the rows take 24 bytes, and with 256 palette entries of 4 bytes the
// request is 24 + 1024 = 1048.
TEST_F(ImageMemoryTest, RowsArePaddedToFourBytesAndThePaletteFollowsThePixels)
{
    const struct {
        int32_t width, height, depth;
        int32_t stride;
        size_t paletteBytes;
    } cases[] = {
        {3, 1, 32, 12, 0},   {3, 1, 8, 4, 1024}, {3, 2, 4, 4, 64},
        {1, 1, 32, 4, 0},    {5, 3, 8, 8, 1024}, {4, 1, 4, 4, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth);
        Image *image = ImageCreate(c.width, c.height, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->flags, 0);
        EXPECT_EQ(image->pixels, nullptr);
        // Success is reported by returning the Image itself. The test stops here on failure
        // because the checks below work from the pixel pointer.
        ASSERT_EQ(ImageAllocatePixels(image), image);
        EXPECT_EQ(ImageGetStride(image), c.stride);
        // LastAllocation remembers a single request, so this holds only when rows and palette are
        // asked for together as one block.
        EXPECT_EQ(LastAllocation, size_t(c.stride * c.height) + c.paletteBytes);
        EXPECT_EQ(image->flags, ImageOwnsPixels);
        if (c.paletteBytes) {
            // The palette starts right behind the last row, padding included: for 3 x 2 at depth 4
            // that is 8 bytes into the block. It has no allocation of its own and lives as long as
            // the pixels do.
            EXPECT_EQ(ImageGetPalette(image), image->pixels + c.stride * c.height);
        } else {
            EXPECT_EQ(ImageGetPalette(image), nullptr);
        }
        EXPECT_EQ(ImageDestroy(image), 1);
    }
}

// 16384 x 16384 is 2^28 pixels. Depth 32 takes 4 bytes for each, which gives 2^30; the palette
// depths take one byte each, plus 256 or 16 entries of 4 bytes. All three sizes lie above the
// recording allocator's limit.
TEST_F(ImageMemoryTest, TheLargestImagesAskForTheirWholeSize)
{
    const struct {
        int32_t depth;
        size_t bytes;
    } cases[] = {
        {32, size_t(1) << 30},
        {8, (size_t(1) << 28) + 1024},
        {4, (size_t(1) << 28) + 64},
    };
    for (const auto &c : cases) {
        // Creating the record reserves no pixels, so this succeeds even at the largest size, and
        // only the next step meets the refusal.
        Image *image = ImageCreate(ImageMaxSize, ImageMaxSize, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ImageAllocatePixels(image), nullptr);   // refused by the allocator
        EXPECT_EQ(LastAllocation, c.bytes);
        EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
        EXPECT_EQ(image->pixels, nullptr);
        // The ownership flag must not be set when the allocation fails, since the record then has
        // no block to give back.
        EXPECT_EQ(image->flags, 0);
        ImageDestroy(image);
    }
}

TEST_F(ImageMemoryTest, AllocationRefusesARecordWrittenPastTheLimits)
{
    // ImageCreate would refuse such a size, so a valid 1 x 1 record is made first and its fields
    // are overwritten. This shows that ImageAllocatePixels checks the limits again for itself.
    Image *image = ImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);
    // 65536 x 65536 x 4 bytes is 2^34: 32 bits would ask for nothing at all.
    image->width = 65536;
    image->height = 65536;
    // Earlier requests may have left a number here. Starting from 0 makes the check below prove
    // that the allocator was not asked at all.
    LastAllocation = 0;
    EXPECT_EQ(ImageAllocatePixels(image), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(LastAllocation, 0u);
    ImageDestroy(image);
}

TEST_F(ImageEngineTest, CreateTakesSizesOneTo16384AndDepths4To32Only)
{
    // Each row breaks one limit and keeps the other values valid, so a missing check cannot hide
    // behind another. 16385 is one past the largest size, tried once as width and once as height.
    const struct {
        int32_t width, height, depth;
    } refused[] = {
        {0, 1, 32}, {1, 0, 32}, {-1, 1, 8}, {16385, 1, 32}, {1, 16385, 4},
        {4, 4, 16}, {4, 4, 24}, {4, 4, 0},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth);
        EXPECT_EQ(ImageCreate(c.width, c.height, c.depth), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    }
    // The largest size itself is accepted. No pixels are allocated, so the test does not need the
    // 1 GiB they would take.
    Image *largest = ImageCreate(ImageMaxSize, ImageMaxSize, 32);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(ImageGetWidth(largest), ImageMaxSize);
    EXPECT_EQ(ImageGetDepth(largest), 32);
    ImageDestroy(largest);
    // Destroying nullptr is answered with 0, where a real Image gives 1.
    EXPECT_EQ(ImageDestroy(nullptr), 0);
}

TEST_F(ImageEngineTest, FreeingPixelsTheImageDoesNotOwnOnlyForgetsThem)
{
    // Four pixels of 4 bytes fill these 16 bytes exactly, in two rows of stride 8. The array is on
    // the stack, so passing it to the allocator's free would be an error; without ImageOwnsPixels
    // set, ImageFreePixels only clears the pointer.
    uint8_t outside[16] = {};
    Image *image = ImageCreate(2, 2, 32);
    ASSERT_NE(image, nullptr);
    ImageSetPixels(image, outside);
    ImageSetStride(image, 8);
    EXPECT_EQ(ImageGetPixels(image), outside);
    EXPECT_EQ(ImageFreePixels(image), image);
    EXPECT_EQ(ImageGetPixels(image), nullptr);
    EXPECT_EQ(ImageDestroy(image), 1);
}

namespace {

// Holds no usable offset until the fixture registers the extension. MarkSlice gets the offset as
// an argument, while the test body reads it from here.
int32_t ImageSliceOffset = -1;
int32_t LiveSlices;

// Runs for each Image created and writes a marker into the 4 bytes reserved at `offset`. An
// int32_t fills them exactly, so a larger marker would need a larger size at registration.
void *MarkSlice(void *object, int32_t offset, int32_t)
{
    *reinterpret_cast<int32_t *>(static_cast<char *>(object) + offset) = 0x5A5A;
    ++LiveSlices;
    return object;
}
// The counterpart run by ImageDestroy. Together the two counters show whether creates and destroys
// are paired.
void *UnmarkSlice(void *object, int32_t, int32_t)
{
    --LiveSlices;
    return object;
}

}   // namespace

// The extension has to be registered after EngineInit and before EngineOpen. The base SetUp leaves
// no gap between those calls, so this one repeats its steps instead of calling it; the inherited
// TearDown still shuts the engine down.
class ImageExtensionTest : public ImageEngineTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ImageSliceOffset = RegisterImageExtension(4, 0xFE06, MarkSlice, UnmarkSlice, nullptr);
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        // The counter is a global that outlives a test, so it is reset once the engine runs and
        // before the body creates anything.
        LiveSlices = 0;
    }
};

TEST_F(ImageExtensionTest, ImagesCarryTheirExtensionsFromCreateToDestroy)
{
    // No other extension comes before this one, so its slice begins directly behind the Image
    // record.
    EXPECT_EQ(ImageSliceOffset, int32_t(sizeof(Image)));
    Image *image = ImageCreate(2, 2, 8);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<char *>(image) + ImageSliceOffset),
              0x5A5A);
    EXPECT_EQ(LiveSlices, 1);
    ImageDestroy(image);
    EXPECT_EQ(LiveSlices, 0);
}

// ---------------------------------------------------------------------------------------------
// Copy and conversion, on 2 x 2 Images.

namespace {

// Depth 4 holds one index per byte; 0x1F has a stray high bit and stands for entry 15.
const std::vector<uint8_t> Indices4 = {0, 1, 2, 0x1F};
// 200 and 255 lie beyond a 16-entry palette, so treating these indices as depth 4 would give
// visibly wrong colours.
const std::vector<uint8_t> Indices8 = {0, 1, 200, 255};
// All sixteen bytes differ, so a swapped channel, pixel or row shows up in a comparison.
const std::vector<uint8_t> Pixels32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Entry i is (i, 255 - i, i / 2, 100 + i % 100).
std::vector<uint8_t> TestPalette(int32_t entries)
{
    std::vector<uint8_t> palette;
    // Entry 200, for example, is (200, 55, 100, 100). The alpha stays between 100 and 199, so it
    // always fits a byte.
    for (int32_t i = 0; i < entries; ++i) {
        palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2),
                                       uint8_t(100 + i % 100)});
    }
    return palette;
}

// The palettes have 16 and 256 entries, the full size for their depths; any other depth gives the
// depth-32 Image, which has none. The caller destroys the result.
Image *TestImageOfDepth(int32_t depth)
{
    switch (depth) {
    case 4:
        return MakeImage(2, 2, 4, Indices4, TestPalette(16));
    case 8:
        return MakeImage(2, 2, 8, Indices8, TestPalette(256));
    default:
        return MakeImage(2, 2, 32, Pixels32);
    }
}

// A destination whose every byte is 0xEE, so that what the copy leaves alone shows.
Image *BlankImageOfDepth(int32_t depth)
{
    // MakeImage takes only what the depth needs: all 16 pixel bytes at depth 32 but 4 at the
    // palette depths, and 64 of the 1024 palette bytes at depth 4.
    Image *image = MakeImage(2, 2, depth, std::vector<uint8_t>(16, 0xEE),
                             std::vector<uint8_t>(1024, 0xEE));
    return image;
}

}   // namespace

TEST_F(ImageEngineTest, CopyConvertsUpwardsAndRefusesEveryOtherPair)
{
    const struct {
        int32_t from, to;
        uint32_t error;   // 0: converted
    } cases[] = {
        {4, 4, 0},  {8, 8, 0},  {32, 32, 0}, {4, 8, 0},
        {4, 32, 0}, {8, 32, 0}, {8, 4, ErrorImageFormat},
        {32, 4, ErrorImageFormat}, {32, 8, ErrorImageFormat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        Image *source = TestImageOfDepth(c.from);
        Image *destination = BlankImageOfDepth(c.to);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(destination, nullptr);
        Image *result = ImageCopy(destination, source);
        if (c.error) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(ErrorTake().code, c.error);
            // No source starts with 0xEE (the first byte is 0 or 1), so a pixel written before the
            // refusal would show here.
            EXPECT_EQ(destination->pixels[0], 0xEE);
        } else {
            EXPECT_EQ(result, destination);
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t x = 0; x < 2; ++x) {
                    const uint8_t *from = source->pixels + y * source->stride;
                    const uint8_t *to = destination->pixels + y * destination->stride;
                    if (c.to == 32 && c.from != 32) {
                        // 0x1F & 0x0F is 15. Without the mask the index would be 31, and 4 * 31 =
                        // 124 lies outside the 64-byte palette of depth 4.
                        const int32_t index = c.from == 4 ? from[x] & 0x0F : from[x];
                        EXPECT_EQ(0, std::memcmp(to + 4 * x, source->palette + 4 * index, 4));
                    } else {
                        // Pixels are compared one at a time because a row of two one-byte pixels
                        // fills only half of its 4-byte stride, and the padding has no defined
                        // content.
                        const int32_t size = c.to == 32 ? 4 : 1;
                        EXPECT_EQ(0, std::memcmp(to + size * x, from + size * x, size));
                    }
                }
            }
            if (c.from != 32 && c.to != 32) {
                // Both palettes: the source's entries, then what the destination had.
                const size_t copied = size_t(4) << c.from;
                // The source's depth sets the length: 4 << 4 is 64 bytes and 4 << 8 is 1024.
                EXPECT_EQ(0, std::memcmp(destination->palette, source->palette, copied));
                if (c.to == 8 && c.from == 4) {
                    // Byte 64 belongs to entry 16, the first one a depth-4 source does not have,
                    // so the fill value must still be there.
                    EXPECT_EQ(destination->palette[copied], 0xEE);
                }
            }
        }
        ImageDestroy(source);
        ImageDestroy(destination);
    }
}

TEST_F(ImageEngineTest, CopyRefusesImagesOfAnotherSize)
{
    // Each size is off by one in a single direction. A larger destination is refused just like a
    // smaller one.
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 2}, {2, 1}, {3, 2}, {2, 3}};
    Image *source = TestImageOfDepth(32);
    ASSERT_NE(source, nullptr);
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Image *destination = MakeImage(size.width, size.height, 32, {});
        ASSERT_NE(destination, nullptr);
        // MakeImage was given no bytes and therefore copied none, so the fill is done here to make
        // any write visible.
        std::memset(destination->pixels, 0xEE, size_t(destination->stride * size.height));
        EXPECT_EQ(ImageCopy(destination, source), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_EQ(destination->pixels[0], 0xEE);
        ImageDestroy(destination);
    }
    ImageDestroy(source);
}

// ---------------------------------------------------------------------------------------------
// Masks.

TEST_F(ImageEngineTest, MakeMaskPutsTheBrightestChannelInAlpha)
{
    // The same 16 bytes serve as four palette entries and as four pixels, so one list of expected
    // alphas fits both. The entry (0, 0, 0, 99) must give 0: the old alpha does not count as a
    // channel.
    const std::vector<uint8_t> colours = {10, 200, 30, 0, 255, 0, 0, 7, 0, 0, 0, 99, 4, 5, 6, 1};
    Image *palette = MakeImage(2, 2, 8, {0, 1, 2, 3}, colours);
    Image *pixels = MakeImage(2, 2, 32, colours);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(ImageMakeMask(palette), palette);
    EXPECT_EQ(ImageMakeMask(pixels), pixels);
    const uint8_t alphas[] = {200, 255, 0, 6};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(palette->palette[4 * i + 3], alphas[i]);
        EXPECT_EQ(PixelOf(pixels, i % 2, i / 2)[3], alphas[i]);
    }
    EXPECT_EQ(palette->pixels[1], 1);   // the indices stay
    ImageDestroy(palette);
    ImageDestroy(pixels);
}

TEST_F(ImageEngineTest, ApplyMaskMakesThePaletteImageDepth32WithTheMasksAlpha)
{
    // At the palette depths the mask's alpha is found through its own palette. In the depth-8 case
    // pixel 0 has index 3, whose entry ends in 80; in the depth-4 case 0x13 is cut to 3, whose
    // entry ends in 8.
    const struct {
        int32_t maskDepth;
        std::vector<uint8_t> maskPixels;
        std::vector<uint8_t> maskPalette;
        int alphas[4];
    } cases[] = {
        {32, {0, 0, 0, 11, 0, 0, 0, 22, 0, 0, 0, 33, 0, 0, 0, 44}, {}, {11, 22, 33, 44}},
        {8, {3, 2, 1, 0}, {0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0, 70, 0, 0, 0, 80}, {80, 70, 60, 50}},
        // Depth 4: the stray high bit of 0x13 is not part of the index.
        {4, {0x13, 1, 0, 2}, {0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8}, {8, 6, 5, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask depth " << c.maskDepth);
        Image *image = TestImageOfDepth(8);
        Image *mask = MakeImage(2, 2, c.maskDepth, c.maskPixels, c.maskPalette);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(mask, nullptr);
        // Set by hand to show that the flag survives the change of depth, although the pixels are
        // replaced.
        image->flags |= ImageGammaCorrected;
        ASSERT_EQ(ImageApplyMask(image, mask), image);
        EXPECT_EQ(ImageGetDepth(image), 32);
        EXPECT_EQ(ImageGetStride(image), 8);
        EXPECT_EQ(ImageGetPalette(image), nullptr);
        EXPECT_EQ(image->flags, ImageOwnsPixels | ImageGammaCorrected);
        for (int32_t i = 0; i < 4; ++i) {
            const int index = Indices8[i];
            // The colours come from the Image's palette and the alpha from the mask. Index 200
            // gives (200, 55, 100), and its palette alpha of 100 is dropped for the mask's value.
            EXPECT_EQ(PixelOf(image, i % 2, i / 2),
                      (std::vector<int>{index, 255 - index, index / 2, c.alphas[i]}));
        }
        ImageDestroy(image);
        ImageDestroy(mask);
    }
}

TEST_F(ImageEngineTest, ApplyMaskRefusesAMaskSmallerThanTheImage)
{
    // Being short in one direction is enough for a refusal, while being larger in both is
    // accepted.
    const struct {
        int32_t width, height;
        bool accepted;
    } sizes[] = {{1, 2, false}, {2, 1, false}, {1, 1, false}, {3, 3, true}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Image *image = TestImageOfDepth(8);
        Image *mask = MakeImage(size.width, size.height, 32, {});
        ASSERT_NE(image, nullptr);
        ASSERT_NE(mask, nullptr);
        std::memset(mask->pixels, 0x77, size_t(mask->stride * size.height));
        Image *result = ImageApplyMask(image, mask);
        if (size.accepted) {
            // A larger mask is read at the Image's positions only.
            EXPECT_EQ(result, image);
            EXPECT_EQ(PixelOf(image, 1, 1)[3], 0x77);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
            EXPECT_EQ(ImageGetDepth(image), 8);   // left as it was
            // The start of the second row still holds index 200, so the one-byte pixels were not
            // expanded before the refusal.
            EXPECT_EQ(image->pixels[image->stride], 200);
        }
        ImageDestroy(image);
        ImageDestroy(mask);
    }
}
