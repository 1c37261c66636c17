// The PipelineHeap's records, for its implementation and for tests that walk its blocks.
// Nobody else reads them: the rest of the engine goes through pipeheap.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pipe/pipeheap.h"

struct PipeHeapFreeEntry;

// Before every block's data. Blocks of all superblocks form one list through lower and upper;
// each superblock's area starts and ends with a sentinel (size 0, never free).
struct PipeHeapBlock {
    PipeHeapBlock *lower;        // null only for the lowest sentinel of the oldest superblock
    PipeHeapBlock *upper;        // null only for the highest sentinel of the newest superblock
    uint32_t size;               // data bytes, a multiple of 32
    PipeHeapFreeEntry *entry;    // the block's free-list entry; non-null exactly when it is free
};
static_assert(sizeof(PipeHeapBlock) == 32, "a block header keeps its data 32-byte aligned");

// The free list holds the size next to the block so that a scan touches only the array.
struct PipeHeapFreeEntry {
    size_t size;             // the block's data bytes
    PipeHeapBlock *block;
};

// At the start of each allocation from the engine; the area is the first 128-byte boundary
// after this header and holds `size` bytes.
struct PipeHeapSuperblock {
    unsigned char *area;
    size_t size;
    PipeHeapSuperblock *next;   // the next older superblock
};

struct PipelineHeap {
    size_t minSuperblockSize;       // the rounded size it was created with
    PipeHeapSuperblock *newest;     // the chain runs from the newest to the oldest
    unsigned char *firstArea;       // the oldest superblock's area: where the block list begins
    PipeHeapFreeEntry *freeList;
    size_t freeCapacity;
    size_t freeCount;
    uint32_t resetCount;            // resets so far: data taken before one may be gone
};

constexpr size_t PipeHeapGranularity = 32;
// Lower sentinel, the header of the one free block and upper sentinel.
constexpr size_t PipeHeapSuperblockOverhead = 3 * sizeof(PipeHeapBlock);
// A take or a shrink leaves a free remainder only when at least this much would be left over.
constexpr size_t PipeHeapSplitMin = 256;
// The largest block the 32-bit size field describes.
constexpr size_t PipeHeapMaxBlock = 0xFFFFFFE0u;
constexpr size_t PipeHeapFreeListStep = 32;

inline PipeHeapBlock *PipeHeapBlockOfData(void *data)
{
    return static_cast<PipeHeapBlock *>(data) - 1;
}
