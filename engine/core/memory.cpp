// Memory services: the default memory-function table, BlockPool and the list of pools, and the
// pool functions the engine calls through its globals (real pools, or plain allocations).
#include "engine/core/memory.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/core_local.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"

void *MemoryAllocZeroedThroughTable(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = CurrentGlobals->memoryFunctions.memAlloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

const MemoryFunctionTable DefaultMemoryFunctions = {
    std::malloc,
    std::free,
    std::realloc,
    MemoryAllocZeroedThroughTable,
};

MemoryFunctionTable *EngineGetMemoryFunctions()
{
    return &CurrentGlobals->memoryFunctions;
}

// ---------------------------------------------------------------------------------------------
// BlockPool. A block is one allocation: a header holding the link to the previous block, then
// the entries, each aligned for any record.

constexpr size_t PoolMinAlignment = 16;
constexpr size_t PoolBlockHeader = 16;   // the link, padded so that entries stay aligned

// Head of the circular list of pools (a pool record standing for the list itself).
static BlockPool PoolList = {nullptr, 0, nullptr, 0, 0, 0, 0, 0, &PoolList, &PoolList};

void PoolListReset()
{
    PoolList.next = &PoolList;
    PoolList.prev = &PoolList;
}

static size_t RoundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

static char *PoolFirstEntry(void *block, size_t alignment)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) + PoolBlockHeader;
    return reinterpret_cast<char *>(RoundUp(start, alignment));
}

BlockPool *PoolCreate(size_t entrySize, int32_t entriesPerBlock, size_t alignment)
{
    if (alignment < PoolMinAlignment) {
        alignment = PoolMinAlignment;
    }
    // Larger alignments would not survive the no-pooling path, which allocates entries plainly.
    if (alignment > PoolMinAlignment || entriesPerBlock < 1 || entrySize == 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    BlockPool *pool = static_cast<BlockPool *>(EngineAlloc(sizeof(BlockPool)));
    if (!pool) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(BlockPool));
        return nullptr;
    }
    pool->freeStack = static_cast<void **>(EngineAlloc(sizeof(void *)));
    if (!pool->freeStack) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(void *));
        EngineFree(pool);
        return nullptr;
    }
    pool->freeCount = 0;
    pool->firstBlock = nullptr;
    pool->entrySize = RoundUp(entrySize, alignment);
    pool->alignment = alignment;
    pool->entriesPerBlock = entriesPerBlock;
    pool->blockSize = PoolBlockHeader + pool->entrySize * size_t(entriesPerBlock) + alignment -
                      PoolMinAlignment;
    pool->totalEntries = 0;
    pool->next = PoolList.next;
    pool->prev = &PoolList;
    PoolList.next->prev = pool;
    PoolList.next = pool;
    return pool;
}

// Adds a block and puts its entries on a new free stack, the lowest-addressed one on top.
static bool PoolGrow(BlockPool *pool)
{
    void *block = EngineAlloc(pool->blockSize);
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, pool->blockSize);
        return false;
    }
    const size_t stackBytes = sizeof(void *) * size_t(pool->entriesPerBlock + pool->totalEntries);
    void **stack = static_cast<void **>(EngineAlloc(stackBytes));
    if (!stack) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, stackBytes);
        EngineFree(block);
        return false;
    }
    // The stack is empty whenever the pool grows, so nothing moves over.
    EngineFree(pool->freeStack);
    pool->freeStack = stack;
    pool->totalEntries += pool->entriesPerBlock;
    *static_cast<void **>(block) = pool->firstBlock;
    pool->firstBlock = block;

    char *first = PoolFirstEntry(block, pool->alignment);
    for (int32_t i = 0; i < pool->entriesPerBlock; ++i) {
        stack[i] = first + pool->entrySize * size_t(pool->entriesPerBlock - 1 - i);
    }
    pool->freeCount = pool->entriesPerBlock;
    return true;
}

void *PoolAllocate(BlockPool *pool)
{
    if (pool->freeCount == 0 && !PoolGrow(pool)) {
        return nullptr;
    }
    return pool->freeStack[--pool->freeCount];
}

void PoolFree(BlockPool *pool, void *entry)
{
    pool->freeStack[pool->freeCount++] = entry;
}

static bool PoolEntryIsFree(const BlockPool *pool, const void *entry)
{
    for (int32_t i = 0; i < pool->freeCount; ++i) {
        if (pool->freeStack[i] == entry) {
            return true;
        }
    }
    return false;
}

BlockPool *PoolForEachUsed(BlockPool *pool, void (*callback)(void *entry, void *data), void *data)
{
    for (void *block = pool->firstBlock; block; block = *static_cast<void **>(block)) {
        char *entry = PoolFirstEntry(block, pool->alignment);
        for (int32_t k = 0; k < pool->entriesPerBlock; ++k, entry += pool->entrySize) {
            if (!PoolEntryIsFree(pool, entry)) {
                callback(entry, data);
            }
        }
    }
    return pool;
}

void PoolDestroy(BlockPool *pool)
{
    EngineFree(pool->freeStack);
    void *block = pool->firstBlock;
    while (block) {
        void *previous = *static_cast<void **>(block);
        EngineFree(block);
        block = previous;
    }
    pool->prev->next = pool->next;
    pool->next->prev = pool->prev;
    EngineFree(pool);
}

// With pooling off, every entry is an allocation of its own of the pool's entry size.
void *PoolAllocateDirect(BlockPool *pool)
{
    void *entry = EngineAlloc(pool->entrySize);
    if (!entry) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, pool->entrySize);
    }
    return entry;
}

void PoolFreeDirect(BlockPool *, void *entry)
{
    EngineFree(entry);
}

void *EnginePoolAllocate(BlockPool *pool)
{
    return CurrentGlobals->poolAllocate(pool);
}

void EnginePoolFree(BlockPool *pool, void *entry)
{
    CurrentGlobals->poolFree(pool, entry);
}
