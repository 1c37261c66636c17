// The list form of immediate-mode primitives. Counts are 64-bit throughout: a caller's count
// near 2^32 times three must neither wrap nor go below zero.
#include "engine/pipe/im3dindices.h"

// Rewrites line, strip, fan and point primitives as plain lists. A caller takes a primitive count
// from Im3DPrimitiveCount, sizes its buffer with Im3DListIndexCount, and lets Im3DMakeList fetch
// the corners of each primitive and copy those that lie within the batch. Im3DIndicesWithin
// answers beforehand whether a list could be used as it stands. The functions share no state; they
// agree through the type numbers 1 to 6.
int64_t Im3DPrimitiveCount(int32_t type, int64_t n)
{
    int64_t count = 0;
    switch (type) {
    case 1:
        count = n / 2;
        break;
    case 2:
        count = n - 1;
        break;
    case 3:
        count = n / 3;
        break;
    case 4:
    case 5:
        count = n - 2;
        break;
    case 6:
        count = n;
        break;
    default:
        return -1;
    }
    // One strip vertex gives 1 - 2 = -1, which must become 0 because -1 is the answer for an
    // unknown type.
    return count > 0 ? count : 0;
}

int32_t Im3DListType(int32_t type)
{
    static const int32_t ListOf[] = {0, 1, 1, 3, 3, 3, 6};
    // The range test comes first, so the table is indexed with 1 to 6 only.
    return type >= 1 && type <= 6 ? ListOf[type] : 0;
}

uint64_t Im3DListIndexCount(int32_t type, int64_t primitives)
{
    static const uint64_t PerPrimitive[] = {0, 2, 0, 3, 0, 0, 1};
    // Going through the list type means only entries 0, 1, 3 and 6 are read: a strip of 5 indices
    // has 3 triangles and needs 9 entries.
    const int32_t list = Im3DListType(type);
    return primitives > 0 ? PerPrimitive[list] * uint64_t(primitives) : 0;
}

int32_t Im3DIndicesWithin(const uint32_t *indices, uint64_t count, uint32_t vertexCount)
{
    for (uint64_t k = 0; k < count; ++k) {
        if (indices[k] >= vertexCount) {
            return 0;
        }
    }
    return 1;
}

// Index k of the input: the caller's, or k itself for unindexed primitives.
static inline uint32_t Im3DIndexAt(const uint32_t *indices, uint64_t k)
{
    return indices ? indices[k] : uint32_t(k);
}

uint64_t Im3DMakeList(int32_t type, const uint32_t *indices, uint64_t count,
                      uint32_t vertexCount, uint32_t *out)
{
    // An unknown type gives -1, so the loop does not run and nothing is written.
    const int64_t primitives = Im3DPrimitiveCount(type, int64_t(count));
    uint64_t written = 0;
    for (int64_t p = 0; p < primitives; ++p) {
        const uint64_t t = uint64_t(p);
        uint32_t corner[3] = {0, 0, 0};
        int32_t corners = 3;
        switch (type) {
        case 1:
            corner[0] = Im3DIndexAt(indices, 2 * t);
            corner[1] = Im3DIndexAt(indices, 2 * t + 1);
            corners = 2;
            break;
        case 2:
            corner[0] = Im3DIndexAt(indices, t);
            corner[1] = Im3DIndexAt(indices, t + 1);
            corners = 2;
            break;
        case 3:
            corner[0] = Im3DIndexAt(indices, 3 * t);
            corner[1] = Im3DIndexAt(indices, 3 * t + 1);
            corner[2] = Im3DIndexAt(indices, 3 * t + 2);
            break;
        case 4:
            // Every other triangle of a strip turns the other way: swapping its first two
            // corners keeps all of them facing alike.
            corner[0] = Im3DIndexAt(indices, (t & 1) ? t + 1 : t);
            // Triangle 1 takes inputs 2, 1, 3 rather than 1, 2, 3.
            corner[1] = Im3DIndexAt(indices, (t & 1) ? t : t + 1);
            corner[2] = Im3DIndexAt(indices, t + 2);
            break;
        case 5:
            corner[0] = Im3DIndexAt(indices, 0);
            corner[1] = Im3DIndexAt(indices, t + 1);
            corner[2] = Im3DIndexAt(indices, t + 2);
            break;
        default:   // points
            corner[0] = Im3DIndexAt(indices, t);
            corners = 1;
            break;
        }
        bool inside = true;
        for (int32_t c = 0; c < corners; ++c) {
            inside = inside && corner[c] < vertexCount;
        }
        if (!inside) {
            // The whole primitive is dropped and the output stays dense, so the result can be
            // smaller than the room reserved.
            continue;
        }
        for (int32_t c = 0; c < corners; ++c) {
            out[written++] = corner[c];
        }
    }
    return written;
}
