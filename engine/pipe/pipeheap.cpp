// PipelineHeap: superblocks from the engine's memory functions carved into 32-byte-granular
// blocks, a free list scanned from its newest entry, growth by whole superblocks and a reset
// that makes every superblock one free block again. No two free blocks are ever neighbours.
#include "engine/pipe/pipeheap.h"

#include <cstdio>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/pipe/pipeheap_local.h"

constexpr size_t SuperblockAlignment = 128;

static size_t RoundUp32(size_t value)
{
    return (value + PipeHeapGranularity - 1) & ~(PipeHeapGranularity - 1);
}

// The block size a request takes, or 0 when no block can hold it. Zero bytes still take a
// block of their own, so that every allocation has a distinct address.
static size_t RequestSize(size_t size)
{
    if (size > PipeHeapMaxBlock) {
        return 0;
    }
    return size == 0 ? PipeHeapGranularity : RoundUp32(size);
}

static PipeHeapBlock *BlockAt(unsigned char *address)
{
    return reinterpret_cast<PipeHeapBlock *>(address);
}

static unsigned char *DataOf(PipeHeapBlock *block)
{
    return reinterpret_cast<unsigned char *>(block + 1);
}

static PipeHeapBlock *LowerSentinel(const PipeHeapSuperblock *superblock)
{
    return BlockAt(superblock->area);
}

static PipeHeapBlock *UpperSentinel(const PipeHeapSuperblock *superblock)
{
    return BlockAt(superblock->area + superblock->size - sizeof(PipeHeapBlock));
}

// ---------------------------------------------------------------------------------------------
// The free list.

// Room for `wanted` entries, growing by runs of 32. The array may move as it grows, so every
// free block is then pointed at its entry's new place. Returns success.
static int32_t FreeListReserve(PipelineHeap *heap, size_t wanted)
{
    if (wanted <= heap->freeCapacity) {
        return 1;
    }
    const size_t capacity =
        (wanted + PipeHeapFreeListStep - 1) / PipeHeapFreeListStep * PipeHeapFreeListStep;
    PipeHeapFreeEntry *list = static_cast<PipeHeapFreeEntry *>(
        EngineResize(heap->freeList, capacity * sizeof(PipeHeapFreeEntry)));
    if (!list) {
        return 0;
    }
    if (list != heap->freeList) {
        for (size_t i = 0; i < heap->freeCount; ++i) {
            list[i].block->entry = &list[i];
        }
    }
    heap->freeList = list;
    heap->freeCapacity = capacity;
    return 1;
}

// Makes the block free under a new entry; false (the block untouched) when the list is full
// and cannot grow.
static bool FreeListAdd(PipelineHeap *heap, PipeHeapBlock *block)
{
    if (!FreeListReserve(heap, heap->freeCount + 1)) {
        return false;
    }
    PipeHeapFreeEntry *entry = &heap->freeList[heap->freeCount++];
    *entry = PipeHeapFreeEntry{block->size, block};
    block->entry = entry;
    return true;
}

// The block is no longer free; the last entry fills the hole.
static void FreeListRemove(PipelineHeap *heap, PipeHeapBlock *block)
{
    PipeHeapFreeEntry *entry = block->entry;
    PipeHeapFreeEntry *last = &heap->freeList[--heap->freeCount];
    if (entry != last) {
        *entry = *last;
        entry->block->entry = entry;
    }
    block->entry = nullptr;
}

static void SetFreeSize(PipeHeapBlock *block, size_t size)
{
    block->size = uint32_t(size);
    block->entry->size = size;
}

// ---------------------------------------------------------------------------------------------
// Superblocks.

// Lays the area out as [lower sentinel, one block, upper sentinel], the sentinels not yet
// linked to other superblocks; the block is returned with no entry.
static PipeHeapBlock *SuperblockLayOut(PipeHeapSuperblock *superblock)
{
    PipeHeapBlock *lower = LowerSentinel(superblock);
    PipeHeapBlock *block = lower + 1;
    PipeHeapBlock *upper = UpperSentinel(superblock);
    *lower = PipeHeapBlock{nullptr, block, 0, nullptr};
    *block = PipeHeapBlock{lower, upper,
                           uint32_t(superblock->size - PipeHeapSuperblockOverhead), nullptr};
    *upper = PipeHeapBlock{block, nullptr, 0, nullptr};
    return block;
}

// A superblock with `size` usable bytes (at least the overhead, at most a block's limit past
// it), or null when there is no memory.
static PipeHeapSuperblock *SuperblockCreate(size_t size)
{
    void *raw = EngineAlloc(size + sizeof(PipeHeapSuperblock) + SuperblockAlignment - 1);
    if (!raw) {
        return nullptr;
    }
    PipeHeapSuperblock *superblock = static_cast<PipeHeapSuperblock *>(raw);
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t after = start + sizeof(PipeHeapSuperblock);
    const uintptr_t area = (after + SuperblockAlignment - 1) & ~uintptr_t(SuperblockAlignment - 1);
    superblock->area = static_cast<unsigned char *>(raw) + (area - start);
    superblock->size = size;
    superblock->next = nullptr;
    return superblock;
}

static void LinkSentinels(PipeHeapSuperblock *older, PipeHeapSuperblock *newer)
{
    PipeHeapBlock *top = UpperSentinel(older);
    PipeHeapBlock *bottom = LowerSentinel(newer);
    top->upper = bottom;
    bottom->lower = top;
}

size_t PipelineHeapTotalSize(const PipelineHeap *heap)
{
    size_t total = 0;
    for (const PipeHeapSuperblock *s = heap ? heap->newest : nullptr; s; s = s->next) {
        total += s->size;
    }
    return total;
}

// A new newest superblock with room for a block of `need` bytes; its one free block is
// returned under the last free-list entry. Null when memory runs out (the heap unchanged).
static PipeHeapBlock *HeapGrow(PipelineHeap *heap, size_t need)
{
    size_t size = need + PipeHeapSuperblockOverhead;
    if (size < heap->minSuperblockSize) {
        size = heap->minSuperblockSize;
    }
    if (!FreeListReserve(heap, heap->freeCount + 1)) {
        return nullptr;
    }
    PipeHeapSuperblock *superblock = SuperblockCreate(size);
    if (!superblock) {
        return nullptr;
    }
    const size_t before = PipelineHeapTotalSize(heap);
    PipeHeapBlock *block = SuperblockLayOut(superblock);
    LinkSentinels(heap->newest, superblock);
    superblock->next = heap->newest;
    heap->newest = superblock;
    FreeListAdd(heap, block);   // the room was reserved above

    // Growth means the initial size is too small for the workload: the text is there for
    // whoever debugs it, not shown.
    char message[96];
    std::snprintf(message, sizeof(message), "Heap resized from %zu to %zu bytes", before,
                  before + size);
    return block;
}

// ---------------------------------------------------------------------------------------------
// The heap.

PipelineHeap *PipelineHeapCreate(size_t initialSize)
{
    if (initialSize > PipeHeapMaxBlock + PipeHeapSuperblockOverhead) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, initialSize);
        return nullptr;
    }
    size_t size = RoundUp32(initialSize);
    if (size < 4 * PipeHeapGranularity) {
        size = 4 * PipeHeapGranularity;
    }
    PipelineHeap *heap = static_cast<PipelineHeap *>(EngineAlloc(sizeof(PipelineHeap)));
    PipeHeapSuperblock *superblock = heap ? SuperblockCreate(size) : nullptr;
    PipeHeapFreeEntry *list = superblock ? static_cast<PipeHeapFreeEntry *>(EngineAlloc(
                                               PipeHeapFreeListStep * sizeof(PipeHeapFreeEntry)))
                                         : nullptr;
    if (!list) {
        EngineFree(superblock);
        EngineFree(heap);
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return nullptr;
    }
    *heap = PipelineHeap{size, superblock, superblock->area, list, PipeHeapFreeListStep, 0, 0};
    FreeListAdd(heap, SuperblockLayOut(superblock));
    return heap;
}

void PipelineHeapDestroy(PipelineHeap *heap)
{
    if (!heap) {
        return;
    }
    EngineFree(heap->freeList);
    PipeHeapSuperblock *superblock = heap->newest;
    while (superblock) {
        PipeHeapSuperblock *next = superblock->next;
        EngineFree(superblock);
        superblock = next;
    }
    EngineFree(heap);
}

uint32_t PipelineHeapGetResetCount(const PipelineHeap *heap)
{
    return heap ? heap->resetCount : 0;
}

void PipelineHeapReset(PipelineHeap *heap)
{
    if (!heap) {
        return;
    }
    ++heap->resetCount;
    size_t superblocks = 0;
    for (PipeHeapSuperblock *s = heap->newest; s; s = s->next) {
        ++superblocks;
    }
    // Entries in the order growth made them, the newest last so that it is scanned first. Should
    // the list not grow to one entry per superblock, the oldest ones without an entry stay in
    // use until a later reset finds room.
    FreeListReserve(heap, superblocks);
    const size_t entries = superblocks < heap->freeCapacity ? superblocks : heap->freeCapacity;
    heap->freeCount = entries;
    size_t index = entries;
    PipeHeapSuperblock *newer = nullptr;
    for (PipeHeapSuperblock *s = heap->newest; s; newer = s, s = s->next) {
        PipeHeapBlock *block = SuperblockLayOut(s);
        if (newer) {
            LinkSentinels(s, newer);
        }
        if (index > 0) {
            PipeHeapFreeEntry *entry = &heap->freeList[--index];
            *entry = PipeHeapFreeEntry{block->size, block};
            block->entry = entry;
        }
    }
}

// Hands out the first `size` bytes of the free block, the whole block when less than a split's
// worth would be left.
static void *TakeFromFree(PipelineHeap *heap, PipeHeapBlock *block, size_t size)
{
    if (block->size - size < PipeHeapSplitMin) {
        FreeListRemove(heap, block);
        return DataOf(block);
    }
    PipeHeapBlock *rest = BlockAt(DataOf(block) + size);
    PipeHeapFreeEntry *entry = block->entry;
    *rest = PipeHeapBlock{block, block->upper, uint32_t(block->size - size - sizeof(PipeHeapBlock)),
                          entry};
    rest->upper->lower = rest;
    entry->block = rest;
    entry->size = rest->size;
    block->upper = rest;
    block->size = uint32_t(size);
    block->entry = nullptr;
    return DataOf(block);
}

void *PipelineHeapAlloc(PipelineHeap *heap, size_t size)
{
    if (!heap) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const size_t need = RequestSize(size);
    if (!need) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return nullptr;
    }
    for (size_t i = heap->freeCount; i-- > 0;) {
        if (heap->freeList[i].size >= need) {
            return TakeFromFree(heap, heap->freeList[i].block, need);
        }
    }
    PipeHeapBlock *block = HeapGrow(heap, need);
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, need);
        return nullptr;
    }
    return TakeFromFree(heap, block, need);
}

// Joins the block above `block` (header and data) into it; a free upper block's entry goes.
static void AbsorbUpper(PipelineHeap *heap, PipeHeapBlock *block)
{
    PipeHeapBlock *upper = block->upper;
    if (upper->entry) {
        FreeListRemove(heap, upper);
    }
    block->size += uint32_t(sizeof(PipeHeapBlock)) + upper->size;
    block->upper = upper->upper;
    block->upper->lower = block;
}

// A block without an entry joins its free upper neighbour into itself and takes that entry
// over: the free list keeps its length, so nothing can fail.
static void AbsorbFreeUpper(PipelineHeap *heap, PipeHeapBlock *block)
{
    PipeHeapBlock *upper = block->upper;
    PipeHeapFreeEntry *entry = upper->entry;
    upper->entry = nullptr;
    AbsorbUpper(heap, block);
    block->entry = entry;
    entry->block = block;
    SetFreeSize(block, block->size);
}

void PipelineHeapFree(PipelineHeap *heap, void *data)
{
    if (!data) {
        return;
    }
    PipeHeapBlock *block = PipeHeapBlockOfData(data);
    if (!heap || block->entry) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);   // no heap, or freed twice
        return;
    }
    PipeHeapBlock *lower = block->lower;
    if (lower->entry) {
        AbsorbUpper(heap, lower);   // the block has no entry to drop
        if (lower->upper->entry) {
            AbsorbUpper(heap, lower);
        }
        SetFreeSize(lower, lower->size);
        return;
    }
    if (block->upper->entry) {
        AbsorbFreeUpper(heap, block);
        return;
    }
    FreeListAdd(heap, block);   // when the list cannot grow the block is lost until a reset
}

// Cuts the block after `size` data bytes; the rest becomes free, together with a free block
// above it. False (nothing changed) when the rest needs an entry and the list cannot grow.
static bool SplitTailOff(PipelineHeap *heap, PipeHeapBlock *block, size_t size)
{
    PipeHeapBlock *upper = block->upper;
    if (!upper->entry && !FreeListReserve(heap, heap->freeCount + 1)) {
        return false;
    }
    PipeHeapBlock *rest = BlockAt(DataOf(block) + size);
    *rest = PipeHeapBlock{block, upper, uint32_t(block->size - size - sizeof(PipeHeapBlock)),
                          nullptr};
    upper->lower = rest;
    block->upper = rest;
    block->size = uint32_t(size);
    if (upper->entry) {
        AbsorbFreeUpper(heap, rest);
    } else {
        FreeListAdd(heap, rest);   // reserved above
    }
    return true;
}

void *PipelineHeapRealloc(PipelineHeap *heap, void *data, size_t size)
{
    if (!data) {
        return PipelineHeapAlloc(heap, size);
    }
    PipeHeapBlock *block = PipeHeapBlockOfData(data);
    if (!heap || block->entry) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const size_t need = RequestSize(size);
    if (!need) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return nullptr;
    }
    const size_t old = block->size;
    if (need <= old) {
        if (old - need >= PipeHeapSplitMin) {
            SplitTailOff(heap, block, need);
        }
        return data;
    }
    const size_t growth = need - old;
    PipeHeapBlock *upper = block->upper;
    if (upper->entry && upper->size + sizeof(PipeHeapBlock) >= growth) {
        const size_t left = upper->size + sizeof(PipeHeapBlock) - growth;
        if (left < PipeHeapSplitMin) {
            AbsorbUpper(heap, block);
            return data;
        }
        // The free block's header moves up by the growth; its entry stays.
        const PipeHeapBlock moved = *upper;
        PipeHeapBlock *rest = BlockAt(DataOf(block) + need);
        *rest = PipeHeapBlock{block, moved.upper, uint32_t(left - sizeof(PipeHeapBlock)),
                              moved.entry};
        rest->upper->lower = rest;
        rest->entry->block = rest;
        rest->entry->size = rest->size;
        block->upper = rest;
        block->size = uint32_t(need);
        return data;
    }
    void *moved = PipelineHeapAlloc(heap, need);
    if (!moved) {
        return nullptr;
    }
    std::memcpy(moved, data, old);
    PipelineHeapFree(heap, data);
    return moved;
}
