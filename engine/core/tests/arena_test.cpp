// Tests of the resource arena: eviction order across frame marks, owner notification, entries
// outside the arena, emptying, and the module's open and close. The heap under it is checked
// after each case with HeapWalk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/heap.h"
#include "engine/core/tests/engine_fixture.h"
#include "engine/core/tests/heap_walk.h"

namespace {

// Entries of 80 data bytes take one 128-byte chunk with their 48-byte header; 8 of them (160
// bytes each with the chunk header) fit an arena of this size wherever its region starts, a ninth
// does not.
constexpr size_t EntryData = 80;
constexpr int ArenaCapacity = 8;
constexpr size_t ArenaBytes = ArenaCapacity * 160 + 64;

std::vector<int> Destroyed;   // owner ids, in the order their entries went

void LogDestroy(ResourceEntry *entry)
{
    EXPECT_EQ(*entry->ownerRef, entry) << "the owner still holds its entry when told";
    Destroyed.push_back(*static_cast<int *>(entry->owner));
}

// The memory table with counted calls (and allocation failure on demand) while in scope.
struct CountingMemory {
    static inline int allocs;
    static inline int frees;
    static inline void *lastFreed;
    static inline bool failing;
    MemoryFunctionTable saved = CurrentGlobals->memoryFunctions;

    explicit CountingMemory(bool fail = false)
    {
        allocs = frees = 0;
        lastFreed = nullptr;
        failing = fail;
        CurrentGlobals->memoryFunctions.memAlloc = Alloc;
        CurrentGlobals->memoryFunctions.memFree = Free;
    }
    ~CountingMemory() { CurrentGlobals->memoryFunctions = saved; }

    static void *Alloc(size_t size)
    {
        ++allocs;
        return failing ? nullptr : std::malloc(size);
    }
    static void Free(void *block)
    {
        ++frees;
        lastFreed = block;
        std::free(block);
    }
};

class ArenaTest : public EngineFixture {
protected:
    int ids[32];
    ResourceEntry *refs[32] = {};   // the owners' fields

    ArenaTest()
    {
        modules = {&ErrorModule, &ResourceArenaModule};
        ResourceArenaSetSize(ArenaBytes);
        for (int i = 0; i < 32; ++i) {
            ids[i] = i;
        }
        Destroyed.clear();
    }
    ~ArenaTest() override { ResourceArenaSetSize(0); }

    ResourceArenaGlobals *Arena() { return ResourceArenaGetGlobals(); }

    // An entry owned by ids[id] through refs[id], its data filled so that an overlap shows.
    ResourceEntry *Alloc(int id, size_t size = EntryData, int32_t inArena = 1)
    {
        ResourceEntry *entry = ResourceAlloc(&ids[id], &refs[id], size, inArena, LogDestroy);
        if (entry) {
            EXPECT_EQ(refs[id], entry);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ResourceData(entry)) % 16, 0u);
            std::memset(ResourceData(entry), id, size);
        }
        return entry;
    }

    // Owner ids along a list, front first (-1 for an entry without owner).
    static std::vector<int> OwnersOf(ListLink *list)
    {
        std::vector<int> ids;
        for (ListLink *link = list->next; link != list; link = link->next) {
            const ResourceEntry *entry = reinterpret_cast<ResourceEntry *>(link);
            ids.push_back(entry->owner ? *static_cast<int *>(entry->owner) : -1);
        }
        return ids;
    }

    Chunks Heap() { return HeapWalk(static_cast<ResourceHeap *>(Arena()->region)); }
};

using Ids = std::vector<int>;

TEST_F(ArenaTest, EvictsWhatTheLastFrameDidNotUseFirst)
{
    for (int i = 0; i < ArenaCapacity; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    EXPECT_EQ(Destroyed, Ids{});
    EXPECT_EQ(Arena()->bytesInUse, ArenaCapacity * EntryData);

    ResourceFrameMark();
    ResourceTouch(refs[3]);
    ResourceTouch(refs[6]);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{6, 3}));
    EXPECT_EQ(OwnersOf(Arena()->older), (Ids{7, 5, 4, 2, 1, 0}));
    ResourceFrameMark();
    EXPECT_EQ(OwnersOf(Arena()->older), (Ids{6, 3, 7, 5, 4, 2, 1, 0}));
    EXPECT_TRUE(ListEmpty(Arena()->recent));

    // Each new entry takes the chunk of one victim: the entries the last frame used go last.
    for (int i = 8; i < 16; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    EXPECT_EQ(Destroyed, (Ids{0, 1, 2, 4, 5, 7, 3, 6}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(refs[i], nullptr) << i;
    }
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, 0u);

    // With nothing older left, this frame's least recent entry goes, and is counted.
    ASSERT_NE(Alloc(16), nullptr);
    EXPECT_EQ(Destroyed.back(), 8);
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, EntryData);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{16, 15, 14, 13, 12, 11, 10, 9}));
    EXPECT_EQ(Arena()->bytesInUse, ArenaCapacity * EntryData);
    ResourceFrameMark();
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, 0u);
    Heap();
}

TEST_F(ArenaTest, RequestLargerThanTheArenaEvictsEverythingThenFails)
{
    for (size_t request : {ArenaBytes, SIZE_MAX}) {
        SCOPED_TRACE(request);
        Destroyed.clear();
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(Alloc(i), nullptr);
        }
        refs[10] = refs[0];   // a stale value the failure must clear
        EXPECT_EQ(ResourceAlloc(&ids[10], &refs[10], request, 1, LogDestroy), nullptr);
        EXPECT_EQ(refs[10], nullptr);
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, ErrorModuleCore);
        EXPECT_EQ(error.code, ErrorArenaFull);
        EXPECT_EQ(Destroyed, (Ids{0, 1, 2}));
        EXPECT_EQ(refs[0], nullptr);
        EXPECT_EQ(refs[1], nullptr);
        EXPECT_EQ(refs[2], nullptr);
        EXPECT_EQ(Arena()->bytesInUse, 0u);
        EXPECT_EQ(Arena()->bytesEvictedThisFrame, 3 * EntryData);
        EXPECT_TRUE(ListEmpty(Arena()->older));
        EXPECT_TRUE(ListEmpty(Arena()->recent));
        const Chunks chunks = Heap();
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_FALSE(chunks[0].used);
        ResourceFrameMark();
    }
    EXPECT_NE(Alloc(0), nullptr);
}

// A cache for this frame evicts what earlier frames used, never what this frame used: then it
// lives outside the region (as does one larger than the region), and its owner frees it.
TEST_F(ArenaTest, ACacheThatWouldEvictThisFramesEntriesGoesOutside)
{
    for (int i = 0; i < ArenaCapacity; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    ResourceFrameMark();
    for (int i = 0; i < ArenaCapacity - 1; ++i) {
        ResourceTouch(refs[i]);   // all but the last are used in this frame
    }
    CountingMemory counting;
    ResourceEntry *inside = ResourceAllocCache(&ids[20], &refs[20], EntryData, LogDestroy);
    ASSERT_NE(inside, nullptr);
    EXPECT_NE(inside->link.next, nullptr);             // in the region, in place of entry 7
    EXPECT_EQ(Destroyed, Ids{ArenaCapacity - 1});
    ResourceEntry *outside = ResourceAllocCache(&ids[21], &refs[21], EntryData, LogDestroy);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->link.next, nullptr);            // a plain allocation
    EXPECT_EQ(refs[21], outside);
    EXPECT_EQ(Destroyed, Ids{ArenaCapacity - 1});      // nothing of this frame went
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, 0u);
    EXPECT_EQ(CountingMemory::allocs, 1);
    ResourceEntry *huge = ResourceAllocCache(&ids[22], &refs[22], ArenaBytes, LogDestroy);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->link.next, nullptr);
    EXPECT_EQ(Destroyed, Ids{ArenaCapacity - 1});
    // Emptying the arena leaves what is outside; the owners free it.
    ResourceEmpty();
    EXPECT_EQ(refs[21], outside);
    EXPECT_EQ(ResourceFree(outside), 1);
    EXPECT_EQ(ResourceFree(huge), 1);
    EXPECT_EQ(refs[21], nullptr);
    EXPECT_EQ(refs[22], nullptr);
    EXPECT_EQ(CountingMemory::allocs, 2);
    EXPECT_EQ(CountingMemory::frees, 2);
    Heap();
}

TEST_F(ArenaTest, TouchMovesToTheFrontAndFreeTellsTheOwner)
{
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{3, 2, 1, 0}));
    EXPECT_EQ(ResourceTouch(refs[1]), refs[1]);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{1, 3, 2, 0}));
    ResourceFrameMark();
    ResourceTouch(refs[2]);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{2}));
    EXPECT_EQ(OwnersOf(Arena()->older), (Ids{1, 3, 0}));

    EXPECT_TRUE(ResourceFree(refs[3]));
    EXPECT_EQ(Destroyed, (Ids{3}));
    EXPECT_EQ(refs[3], nullptr);
    EXPECT_EQ(OwnersOf(Arena()->older), (Ids{1, 0}));
    EXPECT_EQ(Arena()->bytesInUse, 3 * EntryData);
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, 0u);   // freeing is not evicting

    // No owner reference and no callback: nothing to tell.
    ResourceEntry *anonymous = ResourceAlloc(nullptr, nullptr, 16, 1, nullptr);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{-1, 2}));
    EXPECT_TRUE(ResourceFree(anonymous));
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{2}));
    EXPECT_EQ(Destroyed, (Ids{3}));

    EXPECT_FALSE(ResourceFree(nullptr));
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    Heap();
}

TEST_F(ArenaTest, EntriesOutsideTheArenaUseTheMemoryFunctions)
{
    CountingMemory memory;
    ASSERT_NE(Alloc(0), nullptr);
    EXPECT_EQ(CountingMemory::allocs, 0);   // the arena path never allocates

    ResourceEntry *outside = Alloc(1, 1000, 0);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(CountingMemory::allocs, 1);
    EXPECT_EQ(outside->link.next, nullptr);
    EXPECT_EQ(outside->link.prev, nullptr);
    EXPECT_EQ(outside->size, 1000u);
    EXPECT_EQ(Arena()->bytesInUse, EntryData);

    // Neither the frame calls nor emptying touch it: its owner frees it.
    EXPECT_EQ(ResourceTouch(outside), outside);
    EXPECT_EQ(OwnersOf(Arena()->recent), (Ids{0}));
    ResourceFrameMark();
    EXPECT_TRUE(ResourceEmpty());
    EXPECT_EQ(Destroyed, (Ids{0}));
    EXPECT_EQ(refs[1], outside);

    EXPECT_TRUE(ResourceFree(outside));
    EXPECT_EQ(Destroyed, (Ids{0, 1}));
    EXPECT_EQ(refs[1], nullptr);
    EXPECT_EQ(CountingMemory::frees, 1);
    EXPECT_EQ(CountingMemory::lastFreed, static_cast<void *>(outside));

    struct Case {
        size_t size;
        bool failing;
        int allocs;   // allocation calls made
    };
    const Case failures[] = {{100, true, 1}, {SIZE_MAX, false, 0}};
    for (const Case &c : failures) {
        SCOPED_TRACE(c.size);
        CountingMemory::allocs = 0;
        CountingMemory::failing = c.failing;
        refs[2] = refs[0];
        EXPECT_EQ(Alloc(2, c.size, 0), nullptr);
        EXPECT_EQ(refs[2], nullptr);
        EXPECT_EQ(CountingMemory::allocs, c.allocs);
        EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    }
}

TEST_F(ArenaTest, EmptyReleasesEveryEntry)
{
    const Chunks fresh = Heap();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    ResourceFrameMark();
    ASSERT_NE(Alloc(3), nullptr);
    ASSERT_NE(Alloc(4), nullptr);
    ResourceTouch(refs[0]);
    EXPECT_TRUE(ResourceEmpty());
    EXPECT_EQ(Destroyed, (Ids{2, 1, 0, 4, 3}));   // the older list, then the recent one
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(refs[i], nullptr) << i;
    }
    EXPECT_EQ(Arena()->bytesInUse, 0u);
    EXPECT_TRUE(ListEmpty(Arena()->older));
    EXPECT_TRUE(ListEmpty(Arena()->recent));
    EXPECT_EQ(Heap(), fresh);

    // It also forgets this frame's evictions.
    for (int i = 0; i <= ArenaCapacity; ++i) {
        ASSERT_NE(Alloc(i), nullptr);
    }
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, EntryData);
    EXPECT_TRUE(ResourceEmpty());
    EXPECT_EQ(Arena()->bytesEvictedThisFrame, 0u);
    EXPECT_EQ(Heap(), fresh);
    EXPECT_NE(Alloc(0), nullptr);
}

TEST_F(ArenaTest, OpenTakesTheConfiguredSizeAndFailsCleanly)
{
    const ExtensionEntry *slice = FindExtension(&GlobalsRegistry, ResourceArenaId);
    ASSERT_NE(slice, nullptr);
    struct Case {
        size_t configured;
        bool allocFails;
        size_t arenaSize;   // 0: the open fails
        ErrorRecord error;
    };
    const Case cases[] = {
        {0, false, ResourceArenaDefaultSize, {0, ErrorNone}},
        {4096, false, 4096, {0, ErrorNone}},
        {40, false, 0, {ErrorModuleCore, ErrorArenaFull}},   // no room for the heap
        {4096, true, 0, {0, ErrorOutOfMemory}},
    };
    size_t openSize = ArenaBytes;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << (c.allocFails ? ", no memory" : ""));
        ASSERT_NE(Alloc(0), nullptr);
        ResourceArenaSetSize(c.configured);
        EXPECT_EQ(Arena()->arenaSize, openSize);   // only the next open takes it
        const Ids held = OwnersOf(Arena()->recent);
        Destroyed.clear();
        ResourceArenaModule.close(block, slice->offset, slice->size);   // empties the arena
        EXPECT_EQ(Arena(), nullptr);
        EXPECT_EQ(Destroyed, held);
        EXPECT_EQ(refs[0], nullptr);

        void *opened;
        {
            CountingMemory memory(c.allocFails);
            opened = ResourceArenaModule.open(block, slice->offset, slice->size);
        }
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.error.module);
        EXPECT_EQ(error.code, c.error.code);
        if (c.arenaSize) {
            EXPECT_EQ(opened, block);
            ASSERT_NE(Arena(), nullptr);
            EXPECT_EQ(Arena()->arenaSize, c.arenaSize);
            EXPECT_NE(Alloc(1), nullptr);
            EXPECT_EQ(Arena()->bytesInUse, EntryData);
            openSize = c.arenaSize;
            continue;
        }
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(Arena(), nullptr);
        // Closed, the arena refuses in-arena requests and ignores the frame calls.
        refs[1] = refs[0];
        EXPECT_EQ(Alloc(1), nullptr);
        EXPECT_EQ(refs[1], nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorArenaFull);
        EXPECT_TRUE(ResourceFrameMark());
        EXPECT_TRUE(ResourceEmpty());
        ResourceArenaSetSize(ArenaBytes);
        ASSERT_EQ(ResourceArenaModule.open(block, slice->offset, slice->size), block);
        openSize = ArenaBytes;
    }
}

}   // namespace
