// Counts the allocations that go through the engine's memory-function table (every allocation
// of the engine and of what is built on it does) while the counting table is installed, for the
// tests and benchmarks that show a steady frame allocates nothing. Growth can be refused, to
// show what a failed resize leaves. Header-only; one counter per program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"

struct CountingMemoryState {
    MemoryFunctionTable saved;   // the table in use before counting started
    int64_t allocations;         // allocations and resizes since the start
    bool refuseResize;
};

inline CountingMemoryState CountingMemory;

inline void *CountingAlloc(size_t size)
{
    ++CountingMemory.allocations;
    return CountingMemory.saved.memAlloc(size);
}

inline void *CountingResize(void *block, size_t size)
{
    ++CountingMemory.allocations;
    return CountingMemory.refuseResize ? nullptr : CountingMemory.saved.memResize(block, size);
}

inline void *CountingAllocZeroed(size_t count, size_t size)
{
    ++CountingMemory.allocations;
    return CountingMemory.saved.memAllocZeroed(count, size);
}

// Installs the counting table over the engine's current one, with the count at 0.
inline void CountingMemoryStart(bool refuseResize = false)
{
    MemoryFunctionTable *table = EngineGetMemoryFunctions();
    CountingMemory.saved = *table;
    CountingMemory.allocations = 0;
    CountingMemory.refuseResize = refuseResize;
    table->memAlloc = CountingAlloc;
    table->memResize = CountingResize;
    table->memAllocZeroed = CountingAllocZeroed;
}

// Puts the engine's table back; the count stays readable.
inline void CountingMemoryStop()
{
    *EngineGetMemoryFunctions() = CountingMemory.saved;
    CountingMemory.refuseResize = false;
}
