// Tests of ResourceHeap: placement on the 32-byte grid, the split threshold, merging, best fit,
// the lowest-free hint and the chunk lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/heap.h"
#include "engine/core/tests/heap_walk.h"

namespace {

class HeapTest : public ::testing::Test {
protected:
    alignas(64) unsigned char region[4096];

    // A heap whose one free chunk holds `freeSize` bytes: the region is 64-byte aligned, so the
    // heap header takes the first 32 bytes and the chunk header the next 32.
    ResourceHeap *MakeHeap(size_t freeSize)
    {
        EXPECT_TRUE(HeapInit(region, freeSize + 64));
        return reinterpret_cast<ResourceHeap *>(region);
    }
};

TEST_F(HeapTest, InitPlacesOneFreeChunkOnThe32ByteGrid)
{
    struct Case {
        size_t start;    // region start, bytes past a 64-byte boundary
        size_t bytes;
        int32_t ok;
        size_t header;   // first chunk header, bytes past the same boundary
        uint32_t size;
    };
    const Case cases[] = {
        {0, 160, 1, 32, 96},    // the heap header needs 16 bytes; the next boundary is +32
        {8, 200, 1, 32, 128},
        {16, 200, 1, 32, 128},
        {24, 200, 1, 64, 128},  // +40 rounds up to +64
        {0, 96, 1, 32, 32},     // the smallest heap
        {0, 95, 0, 0, 0},       // the end rounds down to +64: no data left
        {24, 100, 0, 0, 0},
        {4, 200, 0, 0, 0},      // a misaligned heap header
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start +" << c.start << ", " << c.bytes << " bytes");
        unsigned char *start = region + c.start;
        ASSERT_EQ(HeapInit(start, c.bytes), c.ok);
        if (c.ok) {
            ResourceHeap *heap = reinterpret_cast<ResourceHeap *>(start);
            EXPECT_EQ(reinterpret_cast<unsigned char *>(heap->first), region + c.header);
            EXPECT_EQ(HeapWalk(heap), Chunks{FreeChunk(c.size)});
        }
    }
    EXPECT_FALSE(HeapInit(nullptr, 4096));
}

TEST_F(HeapTest, SplitsOnlyWhenTheRestKeepsMoreThan32Bytes)
{
    struct Case {
        uint32_t freeSize;
        size_t request;
        Chunks after;
    };
    const Case cases[] = {
        {256, 1, {UsedChunk(32), FreeChunk(192)}},   // 1 byte takes a 32-byte chunk
        {256, 0, {UsedChunk(32), FreeChunk(192)}},
        {96, 1, {UsedChunk(96)}},                    // n + 64: not split
        {128, 1, {UsedChunk(32), FreeChunk(64)}},    // n + 96: split
        {160, 96, {UsedChunk(160)}},
        {192, 96, {UsedChunk(96), FreeChunk(64)}},
        {192, 97, {UsedChunk(192)}},                 // 97 rounds to 128
        {64, 64, {UsedChunk(64)}},
        {64, 65, {FreeChunk(64)}},
        {256, 0xFFFFFFFFu, {FreeChunk(256)}},
        {256, SIZE_MAX, {FreeChunk(256)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << " from " << c.freeSize);
        ResourceHeap *heap = MakeHeap(c.freeSize);
        HeapChunk *first = heap->first;
        void *data = HeapAlloc(heap, c.request);
        EXPECT_EQ(HeapWalk(heap), c.after);
        EXPECT_EQ(data, c.after[0].used ? static_cast<void *>(first + 1) : nullptr);
    }
}

TEST_F(HeapTest, FreeingNeighboursInAnyOrderLeavesOneFreeChunk)
{
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (bool tailUsed : {true, false}) {
        for (const auto &order : orders) {
            SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]
                                            << (tailUsed ? ", tail used" : ", tail free"));
            ResourceHeap *heap = MakeHeap(1024);
            void *chunks[3];
            for (void *&chunk : chunks) {
                chunk = HeapAlloc(heap, 64);
            }
            void *tail = tailUsed ? HeapAlloc(heap, 736) : nullptr;
            for (int k : order) {
                HeapFree(chunks[k]);
                HeapWalk(heap);
            }
            if (tailUsed) {
                EXPECT_EQ(HeapWalk(heap), (Chunks{FreeChunk(3 * 64 + 2 * 32), UsedChunk(736)}));
                HeapFree(tail);
            }
            EXPECT_EQ(HeapWalk(heap), Chunks{FreeChunk(1024)});
        }
    }
}

TEST_F(HeapTest, BestFitTakesTheSmallestFreeChunkAndTheLowestOfEqualOnes)
{
    ResourceHeap *heap = MakeHeap(2048);
    const size_t sizes[] = {128, 32, 64, 32, 96, 32, 64, 32};
    void *chunk[8];
    for (int i = 0; i < 8; ++i) {
        chunk[i] = HeapAlloc(heap, sizes[i]);
    }
    for (int i : {0, 2, 4, 6}) {
        HeapFree(chunk[i]);
    }
    ASSERT_EQ(HeapWalk(heap), (Chunks{FreeChunk(128), UsedChunk(32), FreeChunk(64), UsedChunk(32),
                                      FreeChunk(96), UsedChunk(32), FreeChunk(64), UsedChunk(32),
                                      FreeChunk(1312)}));
    struct Case {
        size_t request;
        void *expected;
    };
    const Case cases[] = {
        {32, chunk[2]},    // the first of two equal fits, the 128 and the 96 left alone
        {32, chunk[6]},
        {1, chunk[4]},     // no 32-byte chunk is free; 96 is 32 + 64, so it goes whole
        {100, chunk[0]},
        {64, static_cast<char *>(chunk[7]) + 64},   // split off the rest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(HeapAlloc(heap, c.request), c.expected);
        HeapWalk(heap);
    }
    EXPECT_EQ(HeapWalk(heap), (Chunks{UsedChunk(128), UsedChunk(32), UsedChunk(64), UsedChunk(32),
                                      UsedChunk(96), UsedChunk(32), UsedChunk(64), UsedChunk(32),
                                      UsedChunk(64), FreeChunk(1216)}));
}

TEST_F(HeapTest, LowestFreeHintFollowsFreesAndAllocations)
{
    ResourceHeap *heap = MakeHeap(6 * 96 - 32);   // exactly six chunks of 64
    void *chunk[6];
    for (void *&c : chunk) {
        c = HeapAlloc(heap, 64);
        ASSERT_NE(c, nullptr);
    }
    EXPECT_EQ(heap->lowestFree, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 1), nullptr);
    struct Step {
        int free;       // chunk to free, or -1
        int allocate;   // chunk the next 64-byte request must return, or -1
        int hint;       // chunk the hint points at afterwards, or -1 for none
    };
    const Step steps[] = {
        {3, -1, 3}, {5, -1, 3}, {1, -1, 1},
        {-1, 1, 3}, {-1, 3, 5},
        {4, -1, 4},     // merges with 5
        {-1, 4, 5},     // splits: the rest starts where chunk 5 was
        {-1, 5, -1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "free " << step.free << ", allocate " << step.allocate);
        if (step.free >= 0) {
            HeapFree(chunk[step.free]);
        }
        if (step.allocate >= 0) {
            EXPECT_EQ(HeapAlloc(heap, 64), chunk[step.allocate]);
        }
        EXPECT_EQ(heap->lowestFree, step.hint >= 0 ? HeapChunkOfData(chunk[step.hint]) : nullptr);
        HeapWalk(heap);
    }
    HeapFree(nullptr);
    EXPECT_EQ(HeapAlloc(nullptr, 32), nullptr);
}

TEST_F(HeapTest, FindChunkKnowsOnlyTheStartOfADataArea)
{
    ResourceHeap *heap = MakeHeap(1024);
    unsigned char *used = static_cast<unsigned char *>(HeapAlloc(heap, 256));
    unsigned char *freed = static_cast<unsigned char *>(HeapAlloc(heap, 64));
    unsigned char *kept = static_cast<unsigned char *>(HeapAlloc(heap, 64));
    ASSERT_NE(kept, nullptr);
    HeapFree(freed);
    HeapChunk *tail = HeapChunkOfData(kept)->next;
    ASSERT_NE(tail, nullptr);
    unsigned char *tailData = reinterpret_cast<unsigned char *>(tail + 1);
    struct Case {
        const void *address;
        HeapChunk *chunk;
        const char *what;
    };
    const Case cases[] = {
        {used, HeapChunkOfData(used), "a used chunk's data"},
        {freed, HeapChunkOfData(freed), "a free chunk's data"},
        {tailData, tail, "the last chunk's data"},
        {used + 32, nullptr, "inside a data area, on the grid"},
        {used + 1, nullptr, "inside a data area"},
        {HeapChunkOfData(kept), nullptr, "a chunk header"},
        {heap, nullptr, "the heap header"},
        {tailData + 64, nullptr, "inside the last chunk"},
        {region + sizeof(region), nullptr, "past the region"},
        {nullptr, nullptr, "null"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HeapFindChunk(heap, c.address), c.chunk) << c.what;
    }
    EXPECT_EQ(HeapFindChunk(nullptr, used), nullptr);
}

}   // namespace
