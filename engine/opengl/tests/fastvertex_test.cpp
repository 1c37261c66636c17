// What the fast vertex arena adds to ResourceHeap (whose own tests cover best fit, splitting and
// merging): set-up on memory that starts on any byte, refusal of every pointer it did not hand
// out, and clearing. Each arena is checked with the heap's own walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/tests/heap_walk.h"
#include "engine/opengl/fastvertex.h"

namespace {

class FastVertexTest : public ::testing::Test {
protected:
    std::vector<char> memory = std::vector<char>(FastVertexBytes + 64, 0);
    FastVertexArena arena = {};

    // The first 32-byte boundary of the memory, moved off it by misalign bytes.
    char *Base(size_t misalign)
    {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.data());
        return memory.data() + (32 - raw % 32) % 32 + misalign;
    }

    char *Allocate(size_t size)
    {
        return static_cast<char *>(FastVertexArenaAllocate(&arena, size));
    }
};

TEST_F(FastVertexTest, SetUpPlacesTheHeapOnAnyBase)
{
    struct Case {
        size_t misalign;   // base, bytes past a 32-byte boundary
        size_t bytes;
        int32_t ok;
        size_t heap;       // heap header and first chunk header, past the same boundary
        size_t header;
        uint32_t size;     // the one free chunk's data bytes
    };
    const Case cases[] = {
        // An aligned block gives up 32 bytes to the heap header and 32 to the chunk header.
        {0, FastVertexBytes, 1, 0, 32, uint32_t(FastVertexBytes - 64)},
        {5, 1000, 1, 8, 32, 928},     // the heap starts at the next pointer boundary
        {8, 1000, 1, 8, 32, 928},
        {17, 1000, 1, 24, 64, 896},
        {27, 1000, 1, 32, 64, 928},
        {31, 97, 1, 32, 64, 32},      // the smallest arena
        {31, 96, 0, 0, 0, 0},
        {1, 3, 0, 0, 0, 0},           // not even up to the pointer boundary
        // Beyond 4 GiB the heap's cap applies. Only the header is written, so the small memory
        // stands in for the large one.
        {0, size_t(5) << 30, 1, 0, 32, 0xFFFFFFE0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "base +" << c.misalign << ", " << c.bytes << " bytes");
        char *base = Base(c.misalign);
        ASSERT_EQ(FastVertexArenaSetUp(&arena, base, c.bytes), c.ok);
        if (!c.ok) {
            // Whatever the arena had before is forgotten.
            EXPECT_EQ(arena.heap, nullptr);
            EXPECT_EQ(arena.base, nullptr);
            EXPECT_EQ(arena.bytes, 0u);
            EXPECT_EQ(Allocate(1), nullptr);
            continue;
        }
        EXPECT_EQ(reinterpret_cast<char *>(arena.heap), Base(c.heap));
        EXPECT_EQ(reinterpret_cast<char *>(arena.heap->first), Base(c.header));
        EXPECT_EQ(HeapWalk(arena.heap), Chunks{FreeChunk(c.size)});
        EXPECT_EQ(arena.base, base);
        EXPECT_EQ(arena.bytes, c.bytes);
    }
    ASSERT_TRUE(FastVertexArenaSetUp(&arena, Base(0), 4096));
    EXPECT_FALSE(FastVertexArenaSetUp(&arena, nullptr, 4096));
    EXPECT_EQ(arena.heap, nullptr);
}

TEST_F(FastVertexTest, ReleaseTakesBackOnlyWhatItHandedOut)
{
    ASSERT_TRUE(FastVertexArenaSetUp(&arena, Base(5), FastVertexBytes));
    const uint32_t whole = arena.heap->first->size;
    char *a = Allocate(256);
    char *b = Allocate(64);
    char *c = Allocate(64);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    ASSERT_EQ(FastVertexArenaRelease(&arena, b), 1);
    const Chunks before = HeapWalk(arena.heap);

    FastVertexArena other = {};
    char otherMemory[256];
    ASSERT_TRUE(FastVertexArenaSetUp(&other, otherMemory, sizeof(otherMemory)));
    void *foreign = FastVertexArenaAllocate(&other, 32);
    ASSERT_NE(foreign, nullptr);
    char outside[64];

    struct Case {
        const void *pointer;
        const char *what;
    };
    const Case cases[] = {
        {nullptr, "null"},
        {outside, "outside the memory"},
        {a + 32, "inside a data area, on the grid"},
        {a + 1, "inside a data area"},
        {HeapChunkOfData(a), "a chunk header"},
        {arena.heap, "the heap header"},
        {arena.base, "the memory's first byte"},
        {arena.base + arena.bytes - 32, "inside the free tail"},
        {b, "an area already released"},
        {foreign, "another arena's area"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(FastVertexArenaRelease(&arena, const_cast<void *>(k.pointer)), 0) << k.what;
        EXPECT_EQ(HeapWalk(arena.heap), before) << k.what;
    }
    EXPECT_EQ(FastVertexArenaRelease(&arena, a), 1);
    EXPECT_EQ(FastVertexArenaRelease(&arena, a), 0) << "released twice";
    EXPECT_EQ(FastVertexArenaRelease(&arena, c), 1);
    EXPECT_EQ(HeapWalk(arena.heap), Chunks{FreeChunk(whole)});
    EXPECT_EQ(FastVertexArenaRelease(&other, foreign), 1);
}

TEST_F(FastVertexTest, AnArenaWithoutMemoryRefusesEverything)
{
    ASSERT_TRUE(FastVertexArenaSetUp(&arena, Base(0), 4096));
    const uint32_t whole = arena.heap->first->size;
    char *kept = Allocate(64);
    ASSERT_NE(kept, nullptr);
    ResourceHeap *heap = arena.heap;
    const Chunks held = HeapWalk(heap);

    FastVertexArenaClear(&arena);
    FastVertexArena never = {};
    for (FastVertexArena *empty : {&arena, &never}) {
        SCOPED_TRACE(empty == &arena ? "cleared" : "never set up");
        EXPECT_EQ(empty->heap, nullptr);
        EXPECT_EQ(empty->base, nullptr);
        EXPECT_EQ(empty->bytes, 0u);
        EXPECT_EQ(FastVertexArenaAllocate(empty, 1), nullptr);
        EXPECT_EQ(FastVertexArenaAllocate(empty, 0), nullptr);
        EXPECT_EQ(FastVertexArenaRelease(empty, kept), 0);
        EXPECT_EQ(FastVertexArenaRelease(empty, nullptr), 0);
    }
    // Clearing writes nothing into the memory: it is the caller's again, as it was.
    EXPECT_EQ(HeapWalk(heap), held);

    // A new set-up on the same memory starts afresh.
    ASSERT_TRUE(FastVertexArenaSetUp(&arena, Base(0), 4096));
    EXPECT_EQ(HeapWalk(arena.heap), Chunks{FreeChunk(whole)});
    EXPECT_EQ(Allocate(64), kept);
}

}   // namespace
