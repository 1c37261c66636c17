// Test helper for ResourceHeap and its users: HeapWalk lists a heap's chunks in address order
// and checks what every heap operation must keep. Depends on heap.h and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/core/heap.h"

struct ChunkState {
    uint32_t size;
    bool used;
    bool operator==(const ChunkState &) const = default;
};

inline void PrintTo(const ChunkState &chunk, std::ostream *out)
{
    *out << (chunk.used ? "used " : "free ") << chunk.size;
}

constexpr ChunkState UsedChunk(uint32_t size)
{
    return {size, true};
}

constexpr ChunkState FreeChunk(uint32_t size)
{
    return {size, false};
}

using Chunks = std::vector<ChunkState>;

// The chunks in address order, checking what every heap operation must keep: chunks tile the
// space without gaps, links agree, no two free chunks touch, the hint is the lowest free one.
inline Chunks HeapWalk(ResourceHeap *heap)
{
    Chunks chunks;
    HeapChunk *prev = nullptr;
    HeapChunk *lowestFree = nullptr;
    for (HeapChunk *chunk = heap->first; chunk; chunk = chunk->next) {
        EXPECT_EQ(chunk->heap, heap);
        EXPECT_EQ(chunk->prev, prev);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 32, 0u);
        EXPECT_EQ(chunk->size % 32, 0u);
        if (prev) {
            EXPECT_EQ(reinterpret_cast<char *>(prev + 1) + prev->size,
                      reinterpret_cast<char *>(chunk));
            EXPECT_TRUE(prev->used || chunk->used) << "two neighbouring free chunks";
        }
        if (!chunk->used && !lowestFree) {
            lowestFree = chunk;
        }
        chunks.push_back({chunk->size, chunk->used != 0});
        prev = chunk;
    }
    EXPECT_EQ(heap->lowestFree, lowestFree);
    return chunks;
}
