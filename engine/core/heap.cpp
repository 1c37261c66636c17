// ResourceHeap: best-fit allocation with 32-byte granularity over a caller's region (HeapInit,
// HeapAlloc, HeapFree, HeapFindChunk). Chunks tile the region in address order; a freed chunk
// merges with its free neighbours, so no two free chunks are ever adjacent.
#include "engine/core/heap.h"

// The largest chunk the 32-bit size field describes.
constexpr size_t HeapMaxChunk = 0xFFFFFFE0u;

// A free chunk is split only when the rest would keep more than a header and 32 data bytes;
// smaller slack stays with the allocation.
constexpr size_t HeapSplitSlack = 64;

static uintptr_t RoundDown32(uintptr_t value)
{
    return value & ~uintptr_t(HeapGranularity - 1);
}

static size_t RoundUp32(size_t value)
{
    return (value + HeapGranularity - 1) & ~(HeapGranularity - 1);
}

int32_t HeapInit(void *region, size_t bytes)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(region);
    if (!region || start % alignof(ResourceHeap) != 0 ||
        bytes < sizeof(ResourceHeap) + 2 * HeapGranularity || bytes > UINTPTR_MAX - start) {
        return 0;
    }
    // The first 32-byte boundary at least one heap header after the region start.
    const uintptr_t header = RoundDown32(start + sizeof(ResourceHeap) + HeapGranularity - 1);
    const uintptr_t end = RoundDown32(start + bytes);
    if (end < header + sizeof(HeapChunk) + HeapGranularity) {
        return 0;
    }
    size_t size = end - header - sizeof(HeapChunk);
    if (size > HeapMaxChunk) {
        size = HeapMaxChunk;
    }
    ResourceHeap *heap = static_cast<ResourceHeap *>(region);
    HeapChunk *chunk = reinterpret_cast<HeapChunk *>(header);
    *chunk = HeapChunk{heap, nullptr, nullptr, uint32_t(size), 0};
    heap->first = chunk;
    heap->lowestFree = chunk;
    return 1;
}

// Cuts a free chunk after its first n data bytes; the rest becomes a free chunk, which takes in
// the following chunk too if that one is free.
static void HeapChunkSplit(HeapChunk *chunk, size_t n)
{
    HeapChunk *rest = reinterpret_cast<HeapChunk *>(reinterpret_cast<char *>(chunk + 1) + n);
    HeapChunk *following = chunk->next;
    size_t restSize = chunk->size - n - sizeof(HeapChunk);
    if (following && !following->used) {
        restSize += sizeof(HeapChunk) + following->size;
        following = following->next;
    }
    *rest = HeapChunk{chunk->heap, following, chunk, uint32_t(restSize), 0};
    if (following) {
        following->prev = rest;
    }
    chunk->next = rest;
    chunk->size = uint32_t(n);
}

void *HeapAlloc(ResourceHeap *heap, size_t bytes)
{
    if (!heap || bytes > HeapMaxChunk) {
        return nullptr;
    }
    const size_t n = bytes == 0 ? HeapGranularity : RoundUp32(bytes);
    // Smallest free chunk that fits; on equal sizes the lowest stays.
    HeapChunk *best = nullptr;
    for (HeapChunk *chunk = heap->lowestFree; chunk; chunk = chunk->next) {
        if (!chunk->used && chunk->size >= n && (!best || chunk->size < best->size)) {
            best = chunk;
            if (chunk->size == n) {
                break;   // nothing fits better
            }
        }
    }
    if (!best) {
        return nullptr;
    }
    if (best->size > n + HeapSplitSlack) {
        HeapChunkSplit(best, n);
    }
    if (best == heap->lowestFree) {
        HeapChunk *chunk = best->next;
        while (chunk && chunk->used) {
            chunk = chunk->next;
        }
        heap->lowestFree = chunk;
    }
    best->used = 1;
    return best + 1;
}

// Joins the chunk after `chunk` (header and data) into it.
static void HeapChunkAbsorbNext(HeapChunk *chunk)
{
    HeapChunk *next = chunk->next;
    chunk->size += uint32_t(sizeof(HeapChunk)) + next->size;
    chunk->next = next->next;
    if (next->next) {
        next->next->prev = chunk;
    }
}

void HeapFree(void *data)
{
    if (!data) {
        return;
    }
    HeapChunk *chunk = HeapChunkOfData(data);
    ResourceHeap *heap = chunk->heap;
    chunk->used = 0;
    if (!heap->lowestFree || heap->lowestFree > chunk) {
        heap->lowestFree = chunk;
    }
    if (chunk->prev && !chunk->prev->used) {
        chunk = chunk->prev;
        HeapChunkAbsorbNext(chunk);
    }
    if (chunk->next && !chunk->next->used) {
        HeapChunkAbsorbNext(chunk);
    }
}

HeapChunk *HeapFindChunk(ResourceHeap *heap, const void *data)
{
    if (!heap || !data) {
        return nullptr;
    }
    // Compared as integers: the address may lie in no object of the heap at all.
    const uintptr_t wanted = reinterpret_cast<uintptr_t>(data);
    for (HeapChunk *chunk = heap->first; chunk; chunk = chunk->next) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(chunk + 1);
        if (start == wanted) {
            return chunk;
        }
        if (start > wanted) {
            break;   // the chunks lie in address order: nothing later can match
        }
    }
    return nullptr;
}
