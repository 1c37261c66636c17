// The fast vertex arena on memory of the test's own: block sizes and headers, best fit, the
// split threshold, merging both ways, the rover, refusal of stray pointers, and a long random
// run checked against the arena's invariants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "engine/opengl/fastvertex.h"

class FastVertexTest : public ::testing::Test {
protected:
    std::vector<char> memory;
    FastVertexArena arena = {};
    size_t initialData = 0;

    void SetUpArena(size_t bytes, size_t misalign = 0)
    {
        memory.assign(bytes + 64, 0);
        // Start from a known 32-byte boundary, then move off it by misalign bytes.
        const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.data());
        char *base = memory.data() + ((32 - raw % 32) % 32) + misalign;
        ASSERT_TRUE(FastVertexArenaSetUp(&arena, base, bytes));
        initialData = arena.first->dataSize;
    }

    void SetUp() override { SetUpArena(FastVertexBytes); }

    static ArenaBlock *Header(void *data) { return static_cast<ArenaBlock *>(data) - 1; }

    // Walks the list and checks what must always hold; returns the number of blocks.
    size_t CheckInvariants()
    {
        size_t blocks = 0;
        size_t total = 0;
        ArenaBlock *firstFree = nullptr;
        ArenaBlock *previous = nullptr;
        for (ArenaBlock *b = arena.first; b; b = b->next) {
            ++blocks;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
            EXPECT_EQ(b->dataSize % 32, 0u);
            EXPECT_EQ(b->previous, previous);
            if (b->next) {
                EXPECT_EQ(reinterpret_cast<char *>(b->next),
                          reinterpret_cast<char *>(b + 1) + b->dataSize)
                    << "blocks must tile the arena";
                EXPECT_FALSE(!(b->inUse & 1) && !(b->next->inUse & 1)) << "two free blocks touch";
            }
            if (!(b->inUse & 1) && !firstFree) {
                firstFree = b;
            }
            total += sizeof(ArenaBlock) + b->dataSize;
            previous = b;
        }
        EXPECT_EQ(total, initialData + sizeof(ArenaBlock)) << "blocks must cover the arena";
        EXPECT_EQ(arena.rover, firstFree) << "the rover is the first free block";
        return blocks;
    }
};

TEST_F(FastVertexTest, SetUpMakesOneFreeBlockInsideTheGivenMemory)
{
    EXPECT_EQ(arena.first->next, nullptr);
    EXPECT_EQ(arena.rover, arena.first);
    EXPECT_EQ(initialData, FastVertexBytes - 32);   // aligned block: only the header is lost

    FastVertexArena other = {};
    SetUpArena(1000, 5);   // base off a 32-byte boundary by 5
    const uintptr_t base = reinterpret_cast<uintptr_t>(arena.base);
    const uintptr_t header = reinterpret_cast<uintptr_t>(arena.first);
    EXPECT_EQ(header, base + 27);
    EXPECT_EQ(header + 32 + arena.first->dataSize, (base + 1000) & ~uintptr_t(31));

    char small[80];
    EXPECT_FALSE(FastVertexArenaSetUp(&other, nullptr, 4096));
    EXPECT_FALSE(FastVertexArenaSetUp(&other, small, 31));
    EXPECT_EQ(other.first, nullptr);
    EXPECT_EQ(FastVertexArenaAllocate(&other, 1), nullptr);
    EXPECT_EQ(FastVertexArenaRelease(&other, small), 0);
}

TEST_F(FastVertexTest, OneByteTakesA32ByteAreaAndItsHeader)
{
    void *a = FastVertexArenaAllocate(&arena, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    EXPECT_EQ(Header(a), arena.first);
    EXPECT_EQ(arena.first->dataSize, 32u);
    EXPECT_EQ(arena.first->inUse, 1u);
    ArenaBlock *rest = arena.first->next;
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(rest), static_cast<char *>(a) + 32);
    EXPECT_EQ(rest->dataSize, initialData - 32 - 32);
    EXPECT_EQ(arena.rover, rest);
    EXPECT_EQ(CheckInvariants(), 2u);

    // Sizes are rounded up to whole 32-byte units.
    void *b = FastVertexArenaAllocate(&arena, 33);
    EXPECT_EQ(Header(b)->dataSize, 64u);
    void *c = FastVertexArenaAllocate(&arena, 64);
    EXPECT_EQ(Header(c)->dataSize, 64u);
    CheckInvariants();
}

TEST_F(FastVertexTest, ZeroBytesStillGiveDistinctBlocks)
{
    void *a = FastVertexArenaAllocate(&arena, 0);
    void *b = FastVertexArenaAllocate(&arena, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Header(a)->dataSize, 0u);
    EXPECT_EQ(static_cast<char *>(b), static_cast<char *>(a) + 32);
    EXPECT_EQ(FastVertexArenaRelease(&arena, a), 1);
    EXPECT_EQ(FastVertexArenaRelease(&arena, b), 1);
    EXPECT_EQ(CheckInvariants(), 1u);
    EXPECT_EQ(arena.first->dataSize, initialData);
}

TEST_F(FastVertexTest, NeverHandsOutMoreThanTheBlock)
{
    EXPECT_EQ(FastVertexArenaAllocate(&arena, FastVertexBytes), nullptr);
    EXPECT_EQ(FastVertexArenaAllocate(&arena, SIZE_MAX), nullptr);
    EXPECT_EQ(FastVertexArenaAllocate(&arena, size_t(UINT32_MAX)), nullptr);
    EXPECT_EQ(CheckInvariants(), 1u);

    // The whole data area in one piece, then nothing more.
    void *all = FastVertexArenaAllocate(&arena, initialData);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(arena.rover, nullptr);
    EXPECT_EQ(FastVertexArenaAllocate(&arena, 0), nullptr);
    ASSERT_EQ(FastVertexArenaRelease(&arena, all), 1);

    // Fill with vertex-sized pieces until it refuses; every piece lies inside the memory.
    const char *low = arena.base;
    const char *high = arena.base + arena.bytes;
    size_t handedOut = 0;
    size_t pieces = 0;
    while (char *p = static_cast<char *>(FastVertexArenaAllocate(&arena, 36 * 100))) {
        const size_t size = Header(p)->dataSize;
        EXPECT_GE(p - 32, low);
        EXPECT_LE(p + size, high);
        handedOut += size + 32;
        ++pieces;
    }
    EXPECT_LE(handedOut, FastVertexBytes);
    EXPECT_EQ(pieces, (initialData + 32) / (3616 + 32));
    CheckInvariants();
}

TEST_F(FastVertexTest, BestFitTakesTheSmallestFreeBlockThatIsLargeEnough)
{
    // Holes of 256, 128 and 128 bytes between kept blocks.
    void *hole256 = FastVertexArenaAllocate(&arena, 256);
    void *keep1 = FastVertexArenaAllocate(&arena, 32);
    void *hole128a = FastVertexArenaAllocate(&arena, 128);
    void *keep2 = FastVertexArenaAllocate(&arena, 32);
    void *hole128b = FastVertexArenaAllocate(&arena, 128);
    void *keep3 = FastVertexArenaAllocate(&arena, 32);
    ASSERT_NE(keep3, nullptr);
    FastVertexArenaRelease(&arena, hole256);
    FastVertexArenaRelease(&arena, hole128a);
    FastVertexArenaRelease(&arena, hole128b);
    CheckInvariants();
    EXPECT_EQ(arena.rover, Header(hole256));

    // 100 bytes need 128: the first of the two 128-byte holes, not the larger one before it.
    EXPECT_EQ(FastVertexArenaAllocate(&arena, 100), hole128a);
    EXPECT_EQ(FastVertexArenaAllocate(&arena, 128), hole128b);
    // 129 bytes need 160: the 256-byte hole, split; its 64-byte rest is the first free block.
    EXPECT_EQ(FastVertexArenaAllocate(&arena, 129), hole256);
    EXPECT_EQ(arena.rover, Header(hole256)->next);
    EXPECT_EQ(arena.rover->dataSize, 256u - 160u - 32u);
    EXPECT_EQ(arena.rover->next, Header(keep1));
    CheckInvariants();
    (void)keep2;
}

TEST_F(FastVertexTest, SplitsOnlyWhenMoreThan64BytesWouldRemain)
{
    void *hole = FastVertexArenaAllocate(&arena, 128);
    void *keep = FastVertexArenaAllocate(&arena, 32);
    ASSERT_NE(keep, nullptr);
    FastVertexArenaRelease(&arena, hole);

    // 128 is not more than 64 + 64: the whole block is handed out.
    void *whole = FastVertexArenaAllocate(&arena, 64);
    EXPECT_EQ(whole, hole);
    EXPECT_EQ(Header(whole)->dataSize, 128u);
    EXPECT_EQ(Header(whole)->next, Header(keep));
    FastVertexArenaRelease(&arena, whole);

    // 128 is more than 32 + 64: split into 32 bytes and a free block of 128 - 32 - 32.
    void *part = FastVertexArenaAllocate(&arena, 32);
    EXPECT_EQ(part, hole);
    EXPECT_EQ(Header(part)->dataSize, 32u);
    ArenaBlock *rest = Header(part)->next;
    EXPECT_EQ(rest->dataSize, 64u);
    EXPECT_EQ(rest->inUse, 0u);
    EXPECT_EQ(rest->next, Header(keep));
    EXPECT_EQ(arena.rover, rest);
    CheckInvariants();
}

TEST_F(FastVertexTest, ReleaseMergesWithBothNeighbours)
{
    void *a = FastVertexArenaAllocate(&arena, 64);
    void *b = FastVertexArenaAllocate(&arena, 96);
    void *c = FastVertexArenaAllocate(&arena, 128);
    void *d = FastVertexArenaAllocate(&arena, 32);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CheckInvariants(), 5u);

    FastVertexArenaRelease(&arena, a);
    FastVertexArenaRelease(&arena, c);
    EXPECT_EQ(CheckInvariants(), 5u);
    // b joins a before it and c after it: one block of 64 + 96 + 128 and two freed headers.
    FastVertexArenaRelease(&arena, b);
    EXPECT_EQ(CheckInvariants(), 3u);
    EXPECT_EQ(arena.first->dataSize, 64u + 96u + 128u + 64u);
    EXPECT_EQ(arena.first->next, Header(d));
    EXPECT_EQ(arena.rover, arena.first);

    // d joins the front block and the tail: the arena is whole again.
    FastVertexArenaRelease(&arena, d);
    EXPECT_EQ(CheckInvariants(), 1u);
    EXPECT_EQ(arena.first->dataSize, initialData);
}

TEST_F(FastVertexTest, TheRoverFollowsTheFirstFreeBlock)
{
    void *a = FastVertexArenaAllocate(&arena, 32);
    void *b = FastVertexArenaAllocate(&arena, 32);
    void *c = FastVertexArenaAllocate(&arena, 32);
    ArenaBlock *tail = Header(c)->next;
    EXPECT_EQ(arena.rover, tail);
    FastVertexArenaRelease(&arena, b);   // before the rover: becomes the rover
    EXPECT_EQ(arena.rover, Header(b));
    FastVertexArenaRelease(&arena, a);   // earlier still, and merges with b
    EXPECT_EQ(arena.rover, Header(a));
    EXPECT_EQ(Header(a)->dataSize, 96u);
    // Taking the rover's block moves the rover on to the next free block, the tail.
    EXPECT_EQ(FastVertexArenaAllocate(&arena, 96), a);
    EXPECT_EQ(arena.rover, tail);
    CheckInvariants();
}

TEST_F(FastVertexTest, StrayPointersAndDoubleReleasesAreRefused)
{
    char *a = static_cast<char *>(FastVertexArenaAllocate(&arena, 256));
    void *b = FastVertexArenaAllocate(&arena, 64);
    ASSERT_NE(b, nullptr);
    const size_t blocks = CheckInvariants();
    char outside[64];
    EXPECT_EQ(FastVertexArenaRelease(&arena, nullptr), 0);
    EXPECT_EQ(FastVertexArenaRelease(&arena, outside), 0);
    EXPECT_EQ(FastVertexArenaRelease(&arena, a + 32), 0);    // inside a data area, aligned
    EXPECT_EQ(FastVertexArenaRelease(&arena, a + 1), 0);
    EXPECT_EQ(FastVertexArenaRelease(&arena, arena.first), 0);   // a header
    EXPECT_EQ(FastVertexArenaRelease(&arena, arena.base + arena.bytes - 32), 0);   // in the tail
    EXPECT_EQ(CheckInvariants(), blocks);
    EXPECT_EQ(FastVertexArenaRelease(&arena, a), 1);
    EXPECT_EQ(FastVertexArenaRelease(&arena, a), 0);
    CheckInvariants();
}

TEST_F(FastVertexTest, RandomRunKeepsTheInvariantsAndNeverOverlaps)
{
    std::mt19937 random(20240611);
    std::map<char *, size_t> live;   // data area -> bytes asked for
    for (int step = 0; step < 4000; ++step) {
        const bool allocate = live.empty() || random() % 3 != 0;
        if (allocate) {
            const size_t size = random() % 5 == 0 ? random() % 200000 : random() % 2000;
            char *p = static_cast<char *>(FastVertexArenaAllocate(&arena, size));
            if (!p) {
                continue;   // full for this size: allowed
            }
            ASSERT_GE(Header(p)->dataSize, size);
            // No overlap with the neighbours among the live blocks.
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + Header(p)->dataSize, next->first - 32);
            }
            if (next != live.begin()) {
                auto previous = std::prev(next);
                ASSERT_LE(previous->first + Header(previous->first)->dataSize, p - 32);
            }
            std::memset(p, step & 0xFF, size);
            live[p] = size;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_EQ(FastVertexArenaRelease(&arena, it->first), 1);
            live.erase(it);
        }
        if (step % 97 == 0) {
            CheckInvariants();
        }
    }
    for (auto &entry : live) {
        ASSERT_EQ(FastVertexArenaRelease(&arena, entry.first), 1);
    }
    EXPECT_EQ(CheckInvariants(), 1u);
    EXPECT_EQ(arena.first->dataSize, initialData);
}
