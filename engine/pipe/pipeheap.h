// PipelineHeap: where the pipeline's cluster data lives during an execution. Superblocks from
// the engine's memory functions, carved into 32-byte-granular blocks between never-free
// sentinels, with a free list scanned newest first. Every top-level execution resets it
// wholesale instead of freeing piecemeal, so a steady workload allocates nothing from the
// engine after its first execution. Its rules (whole-block takes below 256 bytes of remainder,
// growth by superblocks, reset) differ from the shared best-fit allocator, so it is its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct PipelineHeap;

// A heap of at least 128 bytes (rounded up to 32): one superblock of that usable size, which
// is also the smallest superblock later growth adds. Null (error 0x80000013) without memory.
PipelineHeap *PipelineHeapCreate(size_t initialSize);
// Frees the free list, every superblock and the header; null is ignored.
void PipelineHeapDestroy(PipelineHeap *heap);

// `size` bytes rounded up to 32, aligned to 32; the heap grows when no free block fits. Null
// with error 0x80000013 when memory runs out or the size is beyond what a block can hold, and
// 0x80000016 for a null heap.
void *PipelineHeapAlloc(PipelineHeap *heap, size_t size);
// Merges the block with free neighbours; null is ignored.
void PipelineHeapFree(PipelineHeap *heap, void *data);
// The block grown or shrunk to `size`, in place when it can be, else moved with its contents;
// null with error 0x80000013 (the old block untouched) when that fails. A null block allocates.
void *PipelineHeapRealloc(PipelineHeap *heap, void *data, size_t size);
// Every block handed out since the last reset becomes free; the superblocks stay.
void PipelineHeapReset(PipelineHeap *heap);
// How many resets the heap has had (wrapping): a holder of heap data compares it with the count
// it took the data at to know whether the data is still its own. 0 for a null heap.
uint32_t PipelineHeapGetResetCount(const PipelineHeap *heap);

// Usable bytes of all superblocks together (growth shows here).
size_t PipelineHeapTotalSize(const PipelineHeap *heap);
