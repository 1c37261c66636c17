// Index lists of immediate-mode primitives: how many primitives a count of indices makes, and the
// list form (line list or triangle list) of any line or triangle primitive with the primitives
// that name a vertex outside the batch left out. Shared by the index-mangling nodes and the
// driver's no-light submit node; pure functions on the caller's arrays.
#pragma once

#include <cstdint>

// Primitives that `n` indices (or vertices) make as the primitive type: n / 2 line-list
// segments, n - 1 polyline segments, n / 3 triangles of a list, n - 2 of a strip or fan, n
// points; never below 0. -1 for a type outside 1 to 6.
int64_t Im3DPrimitiveCount(int32_t type, int64_t n);
// The type whose list the type's primitives become: 1 for lines, 3 for triangles, 6 for points;
// 0 for another type.
int32_t Im3DListType(int32_t type);
// Indices of the list form of `primitives` primitives of the type: 2, 3 or 1 per primitive.
uint64_t Im3DListIndexCount(int32_t type, int64_t primitives);
// Writes the list form of `count` indices of the type (null indices: 0, 1, 2, ...) to `out`,
// which holds Im3DListIndexCount(type, Im3DPrimitiveCount(type, count)) entries, leaving out
// every primitive with an index at or past `vertexCount`; strips keep the winding of their
// even triangles. The entries written.
uint64_t Im3DMakeList(int32_t type, const uint32_t *indices, uint64_t count,
                      uint32_t vertexCount, uint32_t *out);
// 1 when the first `count` indices all lie below `vertexCount`.
int32_t Im3DIndicesWithin(const uint32_t *indices, uint64_t count, uint32_t vertexCount);
