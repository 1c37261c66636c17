// Tests of the PipelineHeap: the layout a create makes, whole-block takes and splits, the order
// the free list is scanned in, growth by superblocks, reset, merging, reallocation in place and
// by moving, the free list growing and moving, memory failing at any call, and bad requests.
// Every layout is read by walking the blocks, which checks the links and the free list too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeheap_local.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A memory table that counts its calls and blocks, refuses the call numbered `failAt` (or every
// call while `refuseAll`), and moves every block it resizes, so that a grown free list always
// lands somewhere new.

struct TestMemoryState {
    int64_t live;
    int64_t calls;     // allocations and resizes
    int64_t failAt;    // 0: none
    bool refuseAll;
};

TestMemoryState Memory;

constexpr size_t SizePrefix = 16;   // keeps the records' alignment

bool Refused()
{
    ++Memory.calls;
    return Memory.refuseAll || Memory.calls == Memory.failAt;
}

void *TestAlloc(size_t size)
{
    if (Refused()) {
        return nullptr;
    }
    unsigned char *raw = static_cast<unsigned char *>(std::malloc(size + SizePrefix));
    if (!raw) {
        return nullptr;
    }
    std::memcpy(raw, &size, sizeof(size));
    ++Memory.live;
    return raw + SizePrefix;
}

void TestFree(void *block)
{
    if (block) {
        --Memory.live;
        std::free(static_cast<unsigned char *>(block) - SizePrefix);
    }
}

void *TestResize(void *block, size_t size)
{
    if (!block) {
        return TestAlloc(size);
    }
    size_t old;
    std::memcpy(&old, static_cast<unsigned char *>(block) - SizePrefix, sizeof(old));
    void *moved = TestAlloc(size);
    if (moved) {
        std::memcpy(moved, block, std::min(old, size));
        TestFree(block);
    }
    return moved;
}

const MemoryFunctionTable TestMemoryFunctions = {TestAlloc, TestFree, TestResize, nullptr};

// ---------------------------------------------------------------------------------------------
// Walking the blocks.

enum class Kind { Sentinel, Used, Free };

struct BlockState {
    Kind kind;
    uint32_t size;
    bool operator==(const BlockState &) const = default;
};

void PrintTo(const BlockState &block, std::ostream *out)
{
    switch (block.kind) {
    case Kind::Sentinel: *out << "|"; break;
    case Kind::Used: *out << "used " << block.size; break;
    case Kind::Free: *out << "free " << block.size; break;
    }
}

constexpr BlockState S = {Kind::Sentinel, 0};

constexpr BlockState U(uint32_t size)
{
    return {Kind::Used, size};
}

constexpr BlockState F(uint32_t size)
{
    return {Kind::Free, size};
}

using Blocks = std::vector<BlockState>;

// Every block from the oldest superblock's lower sentinel to the newest one's upper sentinel,
// checking on the way what every operation must keep: each superblock's area on a 128-byte
// boundary just past its header and bounded by sentinels, the blocks tiling it, the links
// agreeing across superblocks, no two free neighbours, and the free list holding exactly the
// free blocks with their sizes and back pointers. The data addresses of used blocks go to
// `used` when given.
Blocks Walk(const PipelineHeap *heap, std::vector<void *> *used = nullptr)
{
    Blocks blocks;
    std::vector<const PipeHeapSuperblock *> superblocks;
    for (const PipeHeapSuperblock *s = heap->newest; s; s = s->next) {
        superblocks.push_back(s);
    }
    std::reverse(superblocks.begin(), superblocks.end());
    if (superblocks.empty()) {
        ADD_FAILURE() << "a heap without superblocks";
        return blocks;
    }
    EXPECT_EQ(heap->firstArea, superblocks[0]->area);
    EXPECT_LE(heap->freeCount, heap->freeCapacity);
    size_t freeBlocks = 0;
    PipeHeapBlock *previous = nullptr;
    PipeHeapBlock *block = reinterpret_cast<PipeHeapBlock *>(heap->firstArea);
    for (const PipeHeapSuperblock *s : superblocks) {
        const unsigned char *afterHeader = reinterpret_cast<const unsigned char *>(s + 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->area) % 128, 0u);
        EXPECT_GE(s->area, afterHeader);
        EXPECT_LT(s->area, afterHeader + 128);
        if (block != reinterpret_cast<PipeHeapBlock *>(s->area)) {
            ADD_FAILURE() << "the block list leaves a superblock elsewhere than the next one";
            return blocks;
        }
        PipeHeapBlock *top = reinterpret_cast<PipeHeapBlock *>(s->area + s->size) - 1;
        EXPECT_EQ(block->lower, previous);
        EXPECT_EQ(block->size, 0u);
        EXPECT_EQ(block->entry, nullptr);
        blocks.push_back(S);
        previous = block;
        block = block + 1;
        bool lastFree = false;
        while (block != top) {
            if (block > top) {
                ADD_FAILURE() << "a block runs past its superblock";
                return blocks;
            }
            EXPECT_EQ(previous->upper, block);
            EXPECT_EQ(block->lower, previous);
            EXPECT_EQ(block->size % 32, 0u);
            const bool free = block->entry != nullptr;
            if (free) {
                EXPECT_FALSE(lastFree) << "two neighbouring free blocks";
                const PipeHeapFreeEntry *entry = block->entry;
                EXPECT_TRUE(entry >= heap->freeList && entry < heap->freeList + heap->freeCount)
                    << "a free block whose entry is not in the list";
                if (entry >= heap->freeList && entry < heap->freeList + heap->freeCount) {
                    EXPECT_EQ(entry->block, block);
                    EXPECT_EQ(entry->size, block->size);
                }
                ++freeBlocks;
            } else if (used) {
                used->push_back(block + 1);
            }
            lastFree = free;
            blocks.push_back({free ? Kind::Free : Kind::Used, block->size});
            previous = block;
            block = reinterpret_cast<PipeHeapBlock *>(reinterpret_cast<unsigned char *>(block + 1) +
                                                      block->size);
        }
        EXPECT_EQ(previous->upper, top);
        EXPECT_EQ(top->lower, previous);
        EXPECT_EQ(top->size, 0u);
        EXPECT_EQ(top->entry, nullptr);
        blocks.push_back(S);
        previous = top;
        block = top->upper;
    }
    EXPECT_EQ(block, nullptr) << "the newest superblock's upper sentinel links on";
    EXPECT_EQ(freeBlocks, heap->freeCount);
    return blocks;
}

class PipeHeapTest : public ::testing::Test {
protected:
    PipelineHeap *heap = nullptr;
    int64_t baseline = 0;

    void SetUp() override
    {
        Memory = TestMemoryState{0, 0, 0, false};
        ASSERT_TRUE(EngineInstallServices(&TestMemoryFunctions, 0));
        baseline = Memory.live;
        ErrorTake();
    }

    void TearDown() override
    {
        Memory.failAt = 0;
        Memory.refuseAll = false;
        PipelineHeapDestroy(heap);
        EXPECT_EQ(Memory.live, baseline) << "blocks of the memory table left over";
        EngineRemoveServices();
        ErrorTake();
    }

    // A fresh heap in place of the current one.
    PipelineHeap *Make(size_t size)
    {
        PipelineHeapDestroy(heap);
        heap = PipelineHeapCreate(size);
        EXPECT_NE(heap, nullptr);
        return heap;
    }

    // The next memory call fails when `calls` from now is reached (1: the very next one).
    static void FailIn(int64_t calls) { Memory.failAt = Memory.calls + calls; }
};

unsigned char *Bytes(void *data)
{
    return static_cast<unsigned char *>(data);
}

// An address as gtest prints it: a pointer, not the characters there.
void *At(void *data, size_t offset)
{
    return Bytes(data) + offset;
}

void Fill(void *data, size_t size, unsigned char seed)
{
    for (size_t i = 0; i < size; ++i) {
        Bytes(data)[i] = static_cast<unsigned char>(seed + i * 7);
    }
}

bool Holds(const void *data, size_t size, unsigned char seed)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

TEST_F(PipeHeapTest, CreateLaysOutOneFreeBlockBetweenSentinels)
{
    struct Case {
        size_t requested;
        size_t size;   // the superblock's, also the smallest one growth adds
    };
    const Case cases[] = {{0, 128}, {1, 128}, {128, 128}, {129, 160}, {1000, 1024}, {4096, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        ASSERT_NE(Make(c.requested), nullptr);
        EXPECT_EQ(PipelineHeapTotalSize(heap), c.size);
        EXPECT_EQ(heap->minSuperblockSize, c.size);
        EXPECT_EQ(Walk(heap), (Blocks{S, F(uint32_t(c.size - 96)), S}));
    }
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

TEST_F(PipeHeapTest, ATakeUsesTheWholeBlockUnlessAtLeast256BytesAreLeft)
{
    struct Case {
        uint32_t freeSize;
        size_t request;
        Blocks after;
    };
    const Case cases[] = {
        {992, 1, {S, U(32), F(928), S}},   // 1 byte takes a 32-byte block
        {992, 0, {S, U(32), F(928), S}},
        {288, 64, {S, U(288), S}},         // 224 left: the whole block
        {288, 33, {S, U(288), S}},
        {288, 288, {S, U(288), S}},
        {320, 64, {S, U(64), F(224), S}},  // 256 left: split
        {992, 737, {S, U(992), S}},        // rounds to 768, 224 left
        {992, 736, {S, U(736), F(224), S}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << " from " << c.freeSize);
        ASSERT_NE(Make(c.freeSize + 96), nullptr);
        void *expected = At(heap->firstArea, 64);
        void *data = PipelineHeapAlloc(heap, c.request);
        EXPECT_EQ(data, expected);
        EXPECT_EQ(Walk(heap), c.after);
        EXPECT_EQ(PipelineHeapTotalSize(heap), c.freeSize + 96u);
    }
}

// The scan runs from the newest entry and takes the first that fits, not the best one; a
// whole-block take from the middle of the list moves the last entry into the hole.
TEST_F(PipeHeapTest, TheScanTakesTheNewestFreeBlockThatFits)
{
    struct Step {
        size_t request;
        int block;        // index into the blocks below
        size_t offset;    // bytes past that block's data
        Blocks after;
    };
    struct Case {
        int freeFirst, freeSecond;   // freed in this order after the tail's entry
        std::vector<Step> steps;
    };
    // [a 256, x 32, b 512, y 32, tail 992]; x and y stay in use.
    const Case cases[] = {
        {0, 2,
         {{1, 2, 0, {S, F(256), U(32), U(32), F(448), U(32), F(992), S}},   // b, not a
          {300, 2, 64, {S, F(256), U(32), U(32), U(448), U(32), F(992), S}},
          {1, 0, 0, {S, U(256), U(32), U(32), U(448), U(32), F(992), S}},
          {1, 3, 64, {S, U(256), U(32), U(32), U(448), U(32), U(32), F(928), S}}}},
        {2, 0,
         {{300, 2, 0, {S, F(256), U(32), U(512), U(32), F(992), S}},   // a is too small
          {1, 0, 0, {S, U(256), U(32), U(512), U(32), F(992), S}},
          {1, 3, 64, {S, U(256), U(32), U(512), U(32), U(32), F(928), S}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "freed " << c.freeFirst << ", " << c.freeSecond);
        ASSERT_NE(Make(2048), nullptr);
        void *blocks[4];
        const size_t sizes[4] = {256, 32, 512, 32};
        for (int i = 0; i < 4; ++i) {
            blocks[i] = PipelineHeapAlloc(heap, sizes[i]);
            ASSERT_NE(blocks[i], nullptr);
        }
        PipelineHeapFree(heap, blocks[c.freeFirst]);
        PipelineHeapFree(heap, blocks[c.freeSecond]);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.request);
            EXPECT_EQ(PipelineHeapAlloc(heap, step.request), At(blocks[step.block], step.offset));
            EXPECT_EQ(Walk(heap), step.after);
        }
    }
}

TEST_F(PipeHeapTest, GrowthAddsASuperblockOfTheRequestAndItsOverheadOrTheMinimum)
{
    struct Case {
        size_t create;
        size_t before;    // taken first, 0 for nothing
        size_t request;
        size_t added;     // the new superblock's size
        Blocks after;
    };
    const Case cases[] = {
        {1024, 0, 2000, 2112, {S, F(928), S, S, U(2016), S}},
        {1024, 0, 929, 1056, {S, F(928), S, S, U(960), S}},
        {4096, 3000, 1000, 4096, {S, U(3008), F(960), S, S, U(1024), F(2944), S}},
        {1024, 928, 1, 1024, {S, U(928), S, S, U(32), F(864), S}},   // an empty free list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << " with " << c.before << " of " << c.create
                                        << " taken");
        ASSERT_NE(Make(c.create), nullptr);
        if (c.before) {
            ASSERT_NE(PipelineHeapAlloc(heap, c.before), nullptr);
        }
        const PipeHeapSuperblock *first = heap->newest;
        void *data = PipelineHeapAlloc(heap, c.request);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(PipelineHeapTotalSize(heap), c.create + c.added);
        ASSERT_NE(heap->newest, first);
        EXPECT_EQ(heap->newest->next, first);
        EXPECT_EQ(heap->newest->size, c.added);
        EXPECT_EQ(data, At(heap->newest->area, 64));
        EXPECT_EQ(Walk(heap), c.after);
        // The new superblock's free block is scanned first from now on.
        if (c.after[c.after.size() - 2].kind == Kind::Free) {
            const size_t taken = (c.request + 31) / 32 * 32;
            EXPECT_EQ(PipelineHeapAlloc(heap, 1), At(heap->newest->area, 64 + taken + 32));
        }
    }
}

// A steady workload allocates nothing from the engine once the heap has grown to it: after a
// reset the same requests get the same blocks.
TEST_F(PipeHeapTest, ResetFreesEverySuperblockAndTheSameRequestsGetTheSameBlocks)
{
    ASSERT_NE(Make(1024), nullptr);
    const size_t requests[] = {512, 2000, 2000, 100, 3000};
    std::vector<void *> first;
    for (size_t request : requests) {
        first.push_back(PipelineHeapAlloc(heap, request));
        ASSERT_NE(first.back(), nullptr);
    }
    const Blocks full = {S, U(512), U(128), F(224), S, S, U(2016), S,
                         S, U(2016), S, S, U(3008), S};
    ASSERT_EQ(Walk(heap), full);
    const size_t total = PipelineHeapTotalSize(heap);
    EXPECT_EQ(total, 1024u + 2112 + 2112 + 3104);
    const int64_t calls = Memory.calls;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PipelineHeapReset(heap);
        EXPECT_EQ(Walk(heap), (Blocks{S, F(928), S, S, F(2016), S, S, F(2016), S, S, F(3008), S}));
        EXPECT_EQ(PipelineHeapTotalSize(heap), total);
        // Newest superblock first: 3000 and the 2000s take theirs, 512 and 100 share the first.
        std::vector<void *> again;
        for (size_t request : {3000u, 2000u, 2000u, 512u, 100u}) {
            again.push_back(PipelineHeapAlloc(heap, request));
        }
        EXPECT_EQ(again, (std::vector<void *>{first[4], first[2], first[1], first[0], first[3]}));
        EXPECT_EQ(Walk(heap), full);
    }
    EXPECT_EQ(Memory.calls, calls);
    EXPECT_EQ(PipelineHeapTotalSize(heap), total);
}

// Unequal sizes, so that adding the wrong neighbour's size shows.
TEST_F(PipeHeapTest, FreeMergesWithAFreeLowerUpperOrBothNeighbours)
{
    struct Step {
        int block;   // a, b, c, g
        Blocks after;
    };
    // [a 64, b 96, c 128, g 64, tail 1472]
    const std::vector<Step> cases[] = {
        {{0, {S, F(64), U(96), U(128), U(64), F(1472), S}},
         {1, {S, F(192), U(128), U(64), F(1472), S}}},   // lower
        {{1, {S, U(64), F(96), U(128), U(64), F(1472), S}},
         {0, {S, F(192), U(128), U(64), F(1472), S}}},   // upper
        {{0, {S, F(64), U(96), U(128), U(64), F(1472), S}},
         {2, {S, F(64), U(96), F(128), U(64), F(1472), S}},
         {1, {S, F(352), U(64), F(1472), S}}},           // both
        {{2, {S, U(64), U(96), F(128), U(64), F(1472), S}},
         {0, {S, F(64), U(96), F(128), U(64), F(1472), S}},
         {1, {S, F(352), U(64), F(1472), S}}},           // both, the entries the other way round
        {{3, {S, U(64), U(96), U(128), F(1568), S}},
         {2, {S, U(64), U(96), F(1728), S}},
         {0, {S, F(64), U(96), F(1728), S}},
         {1, {S, F(1952), S}}},                          // into the superblock's tail
    };
    for (const std::vector<Step> &steps : cases) {
        SCOPED_TRACE(testing::Message() << "first freed " << steps[0].block << ", "
                                        << steps.size() << " frees");
        ASSERT_NE(Make(2048), nullptr);
        void *blocks[4];
        const size_t sizes[4] = {64, 96, 128, 64};
        for (int i = 0; i < 4; ++i) {
            blocks[i] = PipelineHeapAlloc(heap, sizes[i]);
        }
        for (const Step &step : steps) {
            PipelineHeapFree(heap, blocks[step.block]);
            EXPECT_EQ(Walk(heap), step.after) << "after freeing " << step.block;
        }
    }
}

// The block (64 bytes, filled) sits below a block of `upper` bytes that is freed (none when 0)
// and a used guard of 64.
TEST_F(PipeHeapTest, ReallocGrowsIntoAFreeUpperNeighbourOrMovesWithTheContents)
{
    struct Case {
        uint32_t upper;
        size_t request;
        bool inPlace;
        Blocks after;
    };
    const Case cases[] = {
        {64, 128, true, {S, U(160), U(64), F(3712), S}},              // 32 left: absorbed
        {512, 128, true, {S, U(128), F(448), U(64), F(3264), S}},     // 480 left: split
        {512, 352, true, {S, U(352), F(224), U(64), F(3264), S}},     // 256 left: split
        {512, 384, true, {S, U(608), U(64), F(3264), S}},             // 224 left: absorbed
        {512, 608, true, {S, U(608), U(64), F(3264), S}},             // exactly all of it
        {512, 609, false, {S, F(608), U(64), U(640), F(2592), S}},    // too little
        {32, 256, false, {S, F(128), U(64), U(256), F(3456), S}},
        {0, 65, false, {S, F(64), U(64), U(96), F(3680), S}},         // the guard above
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "64 to " << c.request << " below " << c.upper);
        ASSERT_NE(Make(4096), nullptr);
        void *data = PipelineHeapAlloc(heap, 64);
        Fill(data, 64, 11);
        void *upper = c.upper ? PipelineHeapAlloc(heap, c.upper) : nullptr;
        ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
        PipelineHeapFree(heap, upper);
        void *result = PipelineHeapRealloc(heap, data, c.request);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result == data, c.inPlace);
        EXPECT_TRUE(Holds(result, 64, 11));
        EXPECT_EQ(Walk(heap), c.after);
    }
    // No block yet: a plain allocation.
    ASSERT_NE(Make(1024), nullptr);
    EXPECT_EQ(PipelineHeapRealloc(heap, nullptr, 40), At(heap->firstArea, 64));
    EXPECT_EQ(Walk(heap), (Blocks{S, U(64), F(832), S}));
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

// The block (1024 bytes, filled) sits below a free block of `upper` bytes (none when 0) and a
// used guard of 64.
TEST_F(PipeHeapTest, ReallocShrinksOnlyBy256BytesOrMore)
{
    struct Case {
        uint32_t upper;
        size_t request;
        Blocks after;
    };
    const Case cases[] = {
        {0, 800, {S, U(1024), U(64), F(2848), S}},            // 224 less: nothing changes
        {0, 1024, {S, U(1024), U(64), F(2848), S}},
        {0, 768, {S, U(768), F(224), U(64), F(2848), S}},     // 256 less: the tail goes
        {0, 1, {S, U(32), F(960), U(64), F(2848), S}},
        {64, 512, {S, U(512), F(576), U(64), F(2752), S}},    // the tail joins the free block
        {64, 800, {S, U(1024), F(64), U(64), F(2752), S}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "1024 to " << c.request << " below " << c.upper);
        ASSERT_NE(Make(4096), nullptr);
        void *data = PipelineHeapAlloc(heap, 1024);
        Fill(data, 1024, 5);
        void *upper = c.upper ? PipelineHeapAlloc(heap, c.upper) : nullptr;
        ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
        PipelineHeapFree(heap, upper);
        EXPECT_EQ(PipelineHeapRealloc(heap, data, c.request), data);
        EXPECT_TRUE(Holds(data, std::min<size_t>(c.request, 1024), 5));
        EXPECT_EQ(Walk(heap), c.after);
    }
}

// 40 separated free blocks need a second run of 32 entries; the test table moves every block
// it resizes, so each free block must follow its entry. Allocated again, they come back newest
// entry first.
TEST_F(PipeHeapTest, TheFreeListGrowsPast32EntriesAndFreeBlocksFollowIt)
{
    ASSERT_NE(Make(16384), nullptr);
    std::vector<void *> freed;
    for (int i = 0; i < 40; ++i) {
        freed.push_back(PipelineHeapAlloc(heap, 64));
        ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);   // keeps the freed ones apart
    }
    const Blocks allUsed = Walk(heap);
    const PipeHeapFreeEntry *list = heap->freeList;
    for (void *data : freed) {
        PipelineHeapFree(heap, data);
    }
    EXPECT_NE(heap->freeList, list);
    EXPECT_EQ(heap->freeCount, 41u);
    EXPECT_GE(heap->freeCapacity, 41u);
    Walk(heap);
    std::vector<void *> again;
    for (int i = 0; i < 40; ++i) {
        again.push_back(PipelineHeapAlloc(heap, 64));
    }
    std::reverse(again.begin(), again.end());
    EXPECT_EQ(again, freed);
    EXPECT_EQ(Walk(heap), allUsed);
    EXPECT_EQ(PipelineHeapTotalSize(heap), 16384u);
}

TEST_F(PipeHeapTest, ACreateFailingAtAnyOfItsAllocationsLeavesNothingBehind)
{
    int64_t failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE(failing);
        Memory.calls = 0;
        Memory.failAt = failing;
        heap = PipelineHeapCreate(1000);
        if (heap) {
            break;
        }
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
        EXPECT_EQ(Memory.live, baseline);
        ASSERT_LT(failing, 10) << "the create never succeeds";
    }
    EXPECT_GT(failing, 1);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
    EXPECT_EQ(Walk(heap), (Blocks{S, F(928), S}));
}

// A growth fails at each of its memory calls in turn (the free list's, when it is full, and
// the superblock's): the heap is left as it was and goes on serving what fits.
TEST_F(PipeHeapTest, AGrowthFailingAtAnyOfItsAllocationsLeavesTheHeapUsable)
{
    for (bool fullList : {false, true}) {
        int64_t failing = 1;
        for (;; ++failing) {
            SCOPED_TRACE(testing::Message() << (fullList ? "full list, " : "") << "call "
                                            << failing);
            Memory.failAt = 0;   // a refusal the last growth did not reach
            ASSERT_NE(Make(8192), nullptr);
            void *small = nullptr;
            if (fullList) {
                // The tail and 31 separated 64-byte blocks.
                std::vector<void *> freed;
                for (int i = 0; i < 31; ++i) {
                    freed.push_back(PipelineHeapAlloc(heap, 64));
                    ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
                }
                for (void *data : freed) {
                    PipelineHeapFree(heap, data);
                }
                ASSERT_EQ(heap->freeCount, heap->freeCapacity);
                small = freed.back();
            }
            const Blocks before = Walk(heap);
            const size_t total = PipelineHeapTotalSize(heap);
            FailIn(failing);
            void *large = PipelineHeapAlloc(heap, 10000);
            if (large) {
                EXPECT_EQ(PipelineHeapTotalSize(heap), total + 10016 + 96);
                Walk(heap);
                break;
            }
            EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
            EXPECT_EQ(Walk(heap), before);
            EXPECT_EQ(PipelineHeapTotalSize(heap), total);
            void *data = PipelineHeapAlloc(heap, 1);
            EXPECT_NE(data, nullptr);
            if (small) {
                EXPECT_EQ(data, small);
            }
            ASSERT_LT(failing, 10) << "the growth never succeeds";
        }
        EXPECT_EQ(failing, fullList ? 3 : 2) << "the growth's calls were not all failed once";
    }
}

// With the free list full and every memory call refused: a block that needs an entry to become
// free stays in use (until the reset), a shrink leaves its block alone, a move fails with its
// block untouched, and merges, which need no entry, go on.
TEST_F(PipeHeapTest, WithoutMemoryForTheFreeListBlocksStayInUseUntilTheReset)
{
    ASSERT_NE(Make(8192), nullptr);
    std::vector<void *> freed, kept;
    for (int i = 0; i < 31; ++i) {
        freed.push_back(PipelineHeapAlloc(heap, 64));
        kept.push_back(PipelineHeapAlloc(heap, 64));
    }
    void *lone = PipelineHeapAlloc(heap, 64);
    ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
    void *big = PipelineHeapAlloc(heap, 1024);
    Fill(big, 1024, 3);
    ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
    for (void *data : freed) {
        PipelineHeapFree(heap, data);
    }
    ASSERT_EQ(heap->freeCount, heap->freeCapacity);
    const Blocks before = Walk(heap);
    Memory.refuseAll = true;

    PipelineHeapFree(heap, lone);
    EXPECT_EQ(Walk(heap), before);
    EXPECT_EQ(PipelineHeapRealloc(heap, big, 32), big);
    EXPECT_EQ(Walk(heap), before);
    EXPECT_EQ(PipelineHeapRealloc(heap, big, 20000), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
    EXPECT_TRUE(Holds(big, 1024, 3));
    EXPECT_EQ(Walk(heap), before);

    // Between two free blocks: all three become one, and an entry comes free.
    const size_t count = heap->freeCount;
    PipelineHeapFree(heap, kept[0]);
    EXPECT_EQ(heap->freeCount, count - 1);
    Blocks merged = Walk(heap);
    EXPECT_EQ(merged[1], F(64 * 3 + 64));
    PipelineHeapFree(heap, lone);
    EXPECT_EQ(heap->freeCount, count);
    Walk(heap);

    PipelineHeapReset(heap);
    EXPECT_EQ(Walk(heap), (Blocks{S, F(8096), S}));
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

TEST_F(PipeHeapTest, BadRequestsFailWithTheirErrorAndChangeNothing)
{
    ASSERT_NE(Make(4096), nullptr);
    void *data = PipelineHeapAlloc(heap, 100);
    Fill(data, 100, 9);
    void *freed = PipelineHeapAlloc(heap, 64);
    ASSERT_NE(PipelineHeapAlloc(heap, 64), nullptr);
    PipelineHeapFree(heap, freed);
    const Blocks before = Walk(heap);
    struct Case {
        const char *what;
        std::function<void *()> call;
        uint32_t code;
    };
    const Case cases[] = {
        {"one past the largest block",
         [&] { return PipelineHeapAlloc(heap, PipeHeapMaxBlock + 1); }, ErrorOutOfMemory},
        {"4 GiB", [&] { return PipelineHeapAlloc(heap, size_t(1) << 32); }, ErrorOutOfMemory},
        {"SIZE_MAX", [&] { return PipelineHeapAlloc(heap, SIZE_MAX); }, ErrorOutOfMemory},
        {"a reallocation to SIZE_MAX", [&] { return PipelineHeapRealloc(heap, data, SIZE_MAX); },
         ErrorOutOfMemory},
        {"a reallocation to 4 GiB",
         [&] { return PipelineHeapRealloc(heap, data, size_t(1) << 32); }, ErrorOutOfMemory},
        {"a heap of 4 GiB and more",
         [&] { return static_cast<void *>(PipelineHeapCreate(PipeHeapMaxBlock + 97)); },
         ErrorOutOfMemory},
        {"a heap of SIZE_MAX", [&] { return static_cast<void *>(PipelineHeapCreate(SIZE_MAX)); },
         ErrorOutOfMemory},
        {"no heap to allocate from", [&] { return PipelineHeapAlloc(nullptr, 32); },
         ErrorInvalidArgument},
        {"no heap to reallocate in", [&] { return PipelineHeapRealloc(nullptr, data, 32); },
         ErrorInvalidArgument},
        {"no heap, no block", [&] { return PipelineHeapRealloc(nullptr, nullptr, 32); },
         ErrorInvalidArgument},
        {"reallocating a free block", [&] { return PipelineHeapRealloc(heap, freed, 32); },
         ErrorInvalidArgument},
        {"no heap to free into",
         [&] { return PipelineHeapFree(nullptr, data), static_cast<void *>(nullptr); },
         ErrorInvalidArgument},
        {"a second free",
         [&] { return PipelineHeapFree(heap, freed), static_cast<void *>(nullptr); },
         ErrorInvalidArgument},
        {"freeing null",
         [&] { return PipelineHeapFree(heap, nullptr), static_cast<void *>(nullptr); },
         ErrorNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(ErrorTake().code, c.code);
        EXPECT_EQ(Walk(heap), before);
        EXPECT_TRUE(Holds(data, 100, 9));
    }
    PipelineHeapDestroy(nullptr);
    PipelineHeapReset(nullptr);
    EXPECT_EQ(PipelineHeapTotalSize(nullptr), 0u);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

// Random allocations, frees, reallocations and resets on a heap that starts small: every live
// block keeps its contents, lies in the heap as a used block of at least its size, and the used
// blocks are exactly the live ones.
TEST_F(PipeHeapTest, RandomRunKeepsContentsAndTheInvariants)
{
    ASSERT_NE(Make(4096), nullptr);
    std::mt19937 random(20240611);
    struct Live {
        size_t size;
        unsigned char seed;
    };
    std::map<void *, Live> live;
    for (int step = 0; step < 6000; ++step) {
        const unsigned op = random() % 10;
        const size_t size = random() % 8 == 0 ? random() % 20000 : random() % 600;
        const unsigned char seed = static_cast<unsigned char>(step);
        if (step % 1500 == 1499) {
            PipelineHeapReset(heap);
            live.clear();
        } else if (op < 5 || live.empty()) {
            void *data = PipelineHeapAlloc(heap, size);
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
            ASSERT_GE(PipeHeapBlockOfData(data)->size, size);
            Fill(data, size, seed);
            live[data] = {size, seed};
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_TRUE(Holds(it->first, it->second.size, it->second.seed)) << "step " << step;
            if (op < 8) {
                PipelineHeapFree(heap, it->first);
                live.erase(it);
            } else {
                const Live old = it->second;
                void *data = PipelineHeapRealloc(heap, it->first, size);
                ASSERT_NE(data, nullptr);
                live.erase(it);
                ASSERT_TRUE(Holds(data, std::min(size, old.size), old.seed)) << "step " << step;
                ASSERT_GE(PipeHeapBlockOfData(data)->size, size);
                Fill(data, size, seed);
                live[data] = {size, seed};
            }
        }
        ASSERT_EQ(ErrorTake().code, uint32_t(ErrorNone));
        if (step % 50 == 0) {
            std::vector<void *> used;
            Walk(heap, &used);
            std::set<void *> expected;
            for (const auto &entry : live) {
                expected.insert(entry.first);
            }
            ASSERT_EQ(std::set<void *>(used.begin(), used.end()), expected) << "step " << step;
            ASSERT_EQ(used.size(), expected.size());
        }
    }
    EXPECT_GT(PipelineHeapTotalSize(heap), 4096u);
}

}   // namespace
