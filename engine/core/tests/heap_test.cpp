// Tests of ResourceHeap, the engine's one best-fit allocator: placement on the 32-byte grid, the
// split threshold, merging in every order, best fit, the lowest-free hint, the chunk lookup,
// never handing out more than the region, and a long random run checked against the invariants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "engine/core/heap.h"
#include "engine/core/tests/heap_walk.h"

namespace {

class HeapTest : public ::testing::Test {
protected:
    alignas(64) unsigned char region[4096];
    std::vector<unsigned char> large;

    // A heap whose one free chunk holds `freeSize` bytes: the region is 64-byte aligned, so the
    // heap header takes the first 32 bytes and the chunk header the next 32.
    ResourceHeap *MakeHeap(size_t freeSize)
    {
        EXPECT_TRUE(HeapInit(region, freeSize + 64));
        return reinterpret_cast<ResourceHeap *>(region);
    }

    // The same over `bytes` of fresh memory, for runs that need more room: one free chunk of
    // bytes - 64.
    ResourceHeap *MakeLargeHeap(size_t bytes)
    {
        large.assign(bytes + 64, 0);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(large.data());
        unsigned char *start = large.data() + (64 - raw % 64) % 64;
        EXPECT_TRUE(HeapInit(start, bytes));
        return reinterpret_cast<ResourceHeap *>(start);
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
        // Beyond 4 GiB the chunk stops at the largest size a header holds. Only the header is
        // written, so the small region stands in for the large one.
        {0, size_t(5) << 30, 1, 32, 0xFFFFFFE0u},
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

// Each case once on a lone free chunk and once with a used chunk after it, so that the split's
// new chunk is linked both to nothing and to a neighbour.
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
    for (bool follower : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.request << " from " << c.freeSize
                                            << (follower ? ", a used chunk after" : ""));
            ResourceHeap *heap;
            Chunks expected = c.after;
            if (follower) {
                // The chunk is cut from a larger one; 64 bytes after it stay in use.
                heap = MakeHeap(c.freeSize + 96);
                void *chunk = HeapAlloc(heap, c.freeSize);
                ASSERT_NE(HeapAlloc(heap, 64), nullptr);
                HeapFree(chunk);
                ASSERT_EQ(HeapWalk(heap), (Chunks{FreeChunk(c.freeSize), UsedChunk(64)}));
                expected.push_back(UsedChunk(64));
            } else {
                heap = MakeHeap(c.freeSize);
            }
            HeapChunk *first = heap->first;
            void *data = HeapAlloc(heap, c.request);
            EXPECT_EQ(HeapWalk(heap), expected);
            EXPECT_EQ(data, c.after[0].used ? static_cast<void *>(first + 1) : nullptr);
        }
    }
}

TEST_F(HeapTest, ZeroBytesTakeDistinct32ByteChunks)
{
    ResourceHeap *heap = MakeHeap(1024);
    unsigned char *a = static_cast<unsigned char *>(HeapAlloc(heap, 0));
    unsigned char *b = static_cast<unsigned char *>(HeapAlloc(heap, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, a + 64);   // 32 data bytes and the next header between them
    // Writing the whole area leaves the next header alone.
    std::memset(a, 0xA5, 32);
    EXPECT_EQ(HeapWalk(heap), (Chunks{UsedChunk(32), UsedChunk(32), FreeChunk(1024 - 128)}));
    HeapFree(a);
    HeapFree(b);
    EXPECT_EQ(HeapWalk(heap), Chunks{FreeChunk(1024)});
}

// Unequal sizes, so that a merge adding the wrong neighbour's size shows.
TEST_F(HeapTest, FreeingNeighboursInAnyOrderLeavesOneFreeChunk)
{
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const size_t sizes[3] = {64, 96, 128};
    for (bool tailUsed : {true, false}) {
        for (const auto &order : orders) {
            SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]
                                            << (tailUsed ? ", tail used" : ", tail free"));
            ResourceHeap *heap = MakeHeap(1024);
            void *chunks[3];
            for (int k = 0; k < 3; ++k) {
                chunks[k] = HeapAlloc(heap, sizes[k]);
            }
            void *tail = tailUsed ? HeapAlloc(heap, 640) : nullptr;
            for (int k : order) {
                HeapFree(chunks[k]);
                HeapWalk(heap);
            }
            if (tailUsed) {
                EXPECT_EQ(HeapWalk(heap),
                          (Chunks{FreeChunk(64 + 96 + 128 + 2 * 32), UsedChunk(640)}));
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

TEST_F(HeapTest, NeverHandsOutMoreThanTheRegion)
{
    constexpr size_t bytes = size_t(4) << 20;
    ResourceHeap *heap = MakeLargeHeap(bytes);
    const unsigned char *low = reinterpret_cast<unsigned char *>(heap);
    const unsigned char *high = low + bytes;
    const uint32_t whole = heap->first->size;
    ASSERT_EQ(whole, bytes - 64);
    for (size_t request : {bytes, size_t(whole) + 1, size_t(UINT32_MAX), SIZE_MAX}) {
        EXPECT_EQ(HeapAlloc(heap, request), nullptr) << request;
    }
    EXPECT_EQ(HeapWalk(heap), Chunks{FreeChunk(whole)});

    // The whole data area in one piece, then nothing more.
    void *all = HeapAlloc(heap, whole);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(heap->lowestFree, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0), nullptr);
    HeapFree(all);

    // Vertex-sized pieces until it refuses: every piece lies inside the region.
    size_t handedOut = 0;
    size_t pieces = 0;
    while (unsigned char *p = static_cast<unsigned char *>(HeapAlloc(heap, 36 * 100))) {
        const size_t size = HeapChunkOfData(p)->size;
        EXPECT_GE(p - 32, low);
        EXPECT_LE(p + size, high);
        handedOut += size + 32;
        ++pieces;
    }
    EXPECT_LE(handedOut, bytes);
    EXPECT_EQ(pieces, (whole + 32) / (3616 + 32));
    HeapWalk(heap);
}

TEST_F(HeapTest, RandomRunKeepsTheInvariantsAndNeverOverlaps)
{
    ResourceHeap *heap = MakeLargeHeap(size_t(4) << 20);
    const uint32_t whole = heap->first->size;
    std::mt19937 random(20240611);
    std::map<unsigned char *, size_t> live;   // data area -> bytes asked for
    for (int step = 0; step < 4000; ++step) {
        const bool allocate = live.empty() || random() % 3 != 0;
        if (allocate) {
            const size_t size = random() % 5 == 0 ? random() % 200000 : random() % 2000;
            unsigned char *p = static_cast<unsigned char *>(HeapAlloc(heap, size));
            if (!p) {
                continue;   // full for this size: allowed
            }
            const size_t granted = HeapChunkOfData(p)->size;
            ASSERT_GE(granted, size);
            // No overlap with the neighbours among the live chunks, headers included.
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + granted, next->first - 32);
            }
            if (next != live.begin()) {
                auto previous = std::prev(next);
                ASSERT_LE(previous->first + HeapChunkOfData(previous->first)->size, p - 32);
            }
            std::memset(p, step & 0xFF, size);
            live[p] = size;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_EQ(HeapFindChunk(heap, it->first), HeapChunkOfData(it->first));
            HeapFree(it->first);
            live.erase(it);
        }
        if (step % 97 == 0) {
            // Headers included, the chunks cover exactly what the first chunk did.
            size_t covered = 0;
            for (const ChunkState &chunk : HeapWalk(heap)) {
                covered += chunk.size + 32;
            }
            ASSERT_EQ(covered, size_t(whole) + 32);
        }
    }
    for (auto &entry : live) {
        HeapFree(entry.first);
    }
    EXPECT_EQ(HeapWalk(heap), Chunks{FreeChunk(whole)});
}

}   // namespace
