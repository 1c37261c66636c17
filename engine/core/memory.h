// Memory services: the memory-function table every allocation goes through, and BlockPool, the
// fixed-size entry allocator behind every engine object type. Entries are aligned for any
// record (16 bytes) at least.
#pragma once

#include <cstddef>
#include <cstdint>

// Installed by EngineInit (the caller's table or the platform's) and copied with the engine
// globals; the engine, its driver and the application allocate through it only.
struct MemoryFunctionTable {
    // A block of at least `size` bytes aligned for any record, or null when there is no memory.
    void *(*memAlloc)(size_t size);
    // Gives a block of this table back; null is ignored.
    void (*memFree)(void *block);
    // The block grown or shrunk to `size` (moved if need be, contents kept up to the smaller
    // size), or null with the old block untouched; a null block allocates.
    void *(*memResize)(void *block, size_t size);
    // count * size zeroed bytes, or null when there is no memory or count * size overflows. A
    // caller's table may leave it null: the engine then allocates and zeroes through memAlloc.
    void *(*memAllocZeroed)(size_t count, size_t size);
};

// The platform runtime's allocator, installed when the engine is given no table of its own.
extern const MemoryFunctionTable DefaultMemoryFunctions;

// The table in use (that of the current engine globals).
MemoryFunctionTable *EngineGetMemoryFunctions();

inline void *EngineAlloc(size_t size)
{
    return EngineGetMemoryFunctions()->memAlloc(size);
}

inline void *EngineAllocZeroed(size_t count, size_t size)
{
    return EngineGetMemoryFunctions()->memAllocZeroed(count, size);
}

inline void *EngineResize(void *block, size_t size)
{
    return EngineGetMemoryFunctions()->memResize(block, size);
}

inline void EngineFree(void *block)
{
    EngineGetMemoryFunctions()->memFree(block);
}

// Fixed-size entries carved from blocks of `entriesPerBlock`, with a stack of the free ones.
// Written only by the pool functions.
struct BlockPool {
    void **freeStack;         // room for totalEntries pointers
    int32_t freeCount;        // entries on the stack; the top is freeStack[freeCount - 1]
    void *firstBlock;         // newest block; each block's first word links to the previous
    size_t blockSize;         // bytes of one block allocation
    size_t entrySize;         // requested size rounded up to the alignment
    size_t alignment;
    int32_t entriesPerBlock;
    int32_t totalEntries;     // entries in all blocks
    BlockPool *next;          // the process-wide list of pools
    BlockPool *prev;
};

BlockPool *PoolCreate(size_t entrySize, int32_t entriesPerBlock, size_t alignment);
void *PoolAllocate(BlockPool *pool);
void PoolFree(BlockPool *pool, void *entry);
BlockPool *PoolForEachUsed(BlockPool *pool, void (*callback)(void *entry, void *data),
                           void *data);
void PoolDestroy(BlockPool *pool);

// Empties the process-wide list of pools (the engine does it when it initialises).
void PoolListReset();

// The pool functions in use: the real pools, or plain allocations when pooling is off.
void *EnginePoolAllocate(BlockPool *pool);
void EnginePoolFree(BlockPool *pool, void *entry);
