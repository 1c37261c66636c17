// The Image record on a started engine: strides, palettes and the exact byte counts asked of the
// allocator, the sizes an Image may have, and extensions run with create and destroy.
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
    LastAllocation = size;
    return size > RefusedAbove ? nullptr : std::malloc(size);
}
void RecordingFree(void *block)
{
    std::free(block);
}
void *RecordingResize(void *block, size_t size)
{
    LastAllocation = size;
    return size > RefusedAbove ? nullptr : std::realloc(block, size);
}
void *RecordingAllocZeroed(size_t count, size_t size)
{
    LastAllocation = count * size;
    return std::calloc(count, size);
}
const MemoryFunctionTable RecordingMemory = {RecordingAlloc, RecordingFree, RecordingResize,
                                             RecordingAllocZeroed};

}   // namespace

class ImageMemoryTest : public ImageEngineTest {
protected:
    ImageMemoryTest() { memory = &RecordingMemory; }
};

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
        ASSERT_EQ(ImageAllocatePixels(image), image);
        EXPECT_EQ(ImageGetStride(image), c.stride);
        EXPECT_EQ(LastAllocation, size_t(c.stride * c.height) + c.paletteBytes);
        EXPECT_EQ(image->flags, ImageOwnsPixels);
        if (c.paletteBytes) {
            EXPECT_EQ(ImageGetPalette(image), image->pixels + c.stride * c.height);
        } else {
            EXPECT_EQ(ImageGetPalette(image), nullptr);
        }
        EXPECT_EQ(ImageDestroy(image), 1);
    }
}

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
        Image *image = ImageCreate(ImageMaxSize, ImageMaxSize, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ImageAllocatePixels(image), nullptr);   // refused by the allocator
        EXPECT_EQ(LastAllocation, c.bytes);
        EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->flags, 0);
        ImageDestroy(image);
    }
}

TEST_F(ImageMemoryTest, AllocationRefusesARecordWrittenPastTheLimits)
{
    Image *image = ImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);
    // 65536 x 65536 x 4 bytes is 2^34: 32 bits would ask for nothing at all.
    image->width = 65536;
    image->height = 65536;
    LastAllocation = 0;
    EXPECT_EQ(ImageAllocatePixels(image), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(LastAllocation, 0u);
    ImageDestroy(image);
}

TEST_F(ImageEngineTest, CreateTakesSizesOneTo16384AndDepths4To32Only)
{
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
    Image *largest = ImageCreate(ImageMaxSize, ImageMaxSize, 32);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(ImageGetWidth(largest), ImageMaxSize);
    EXPECT_EQ(ImageGetDepth(largest), 32);
    ImageDestroy(largest);
    EXPECT_EQ(ImageDestroy(nullptr), 0);
}

TEST_F(ImageEngineTest, FreeingPixelsTheImageDoesNotOwnOnlyForgetsThem)
{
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

int32_t ImageSliceOffset = -1;
int32_t LiveSlices;

void *MarkSlice(void *object, int32_t offset, int32_t)
{
    *reinterpret_cast<int32_t *>(static_cast<char *>(object) + offset) = 0x5A5A;
    ++LiveSlices;
    return object;
}
void *UnmarkSlice(void *object, int32_t, int32_t)
{
    --LiveSlices;
    return object;
}

}   // namespace

class ImageExtensionTest : public ImageEngineTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ImageSliceOffset = RegisterImageExtension(4, 0xFE06, MarkSlice, UnmarkSlice, nullptr);
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        LiveSlices = 0;
    }
};

TEST_F(ImageExtensionTest, ImagesCarryTheirExtensionsFromCreateToDestroy)
{
    EXPECT_EQ(ImageSliceOffset, int32_t(sizeof(Image)));
    Image *image = ImageCreate(2, 2, 8);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<char *>(image) + ImageSliceOffset),
              0x5A5A);
    EXPECT_EQ(LiveSlices, 1);
    ImageDestroy(image);
    EXPECT_EQ(LiveSlices, 0);
}
