// The triangle-strip builder (TriStripBuild): the builder's triangles sorted into Material
// groups, per group the edge adjacency, the degree buckets, the strips grown from the
// least-connected triangle both ways, and their join into one strip; then the MeshSet. Working
// records come from block pools made for the build and destroyed at its end. Depends on the
// core and on the meshes module's state and material order.
#include "engine/world/tristrip.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"

static TriStripCounters Counters;

TriStripCounters TriStripGetCounters()
{
    return Counters;
}

namespace {

// One directed edge, in the direction of the triangle that made it; a second triangle that
// walks it the other way joins it.
struct StripEdge {
    uint16_t start;
    uint16_t end;
    uint8_t triangleCount;   // at most 2
    uint8_t liveCount;       // of those, the ones not yet consumed
    uint32_t triangles[2];   // numbers within the group
    StripEdge *hashNext;     // in the chain of its (start, end) slot, newest first
};

struct StripTriangle {
    uint32_t number;
    StripEdge *edges[3];     // vertex 0->1, 1->2, 2->0; null for a triangle with a repeated index
    uint8_t degree;          // neighbours not yet consumed, 0 to 3
    uint8_t consumed;
    StripTriangle *previous;   // in the bucket of its degree
    StripTriangle *next;
};

// A finished strip of a group, in the group's index arena.
struct StripNode {
    uint16_t *indices;
    uint32_t count;
    StripNode *next;           // the strip built before it
};

// What one group's build works with; everything but the strip nodes is the group's own.
struct StripGroup {
    uint16_t *vertices;         // three per triangle, in group order
    uint32_t triangleCount;
    BlockPool *trianglePool;
    BlockPool *edgePool;
    BlockPool *nodePool;        // the build's
    StripTriangle **triangles;  // by number
    StripEdge **slots;          // the adjacency hash
    uint32_t slotShift;
    StripTriangle *buckets[4];  // by degree, the most recently moved first
    uint16_t *forward;          // the strips being grown: 2 x triangles + 2 indices each,
    uint16_t *backward;         // as a triangle adds at most two
    uint16_t *arena;            // finished strips: a strip of k triangles holds at most 2k + 1
    uint32_t arenaUsed;
    StripNode *strips;          // newest first
    uint32_t stripCount;
    uint32_t stripIndices;      // their lengths summed
};

// A group's joined strip, kept until the MeshSet is made.
struct StripResult {
    uint16_t *indices;
    uint32_t count;
    uint32_t strips;           // joined into it
    Material *material;
};

void *StripAlloc(size_t bytes)
{
    void *block = EngineAlloc(bytes);
    if (!block) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
    }
    return block;
}

// ---------------------------------------------------------------------------------------------
// Degree buckets.

void BucketRemove(StripGroup *group, StripTriangle *triangle)
{
    if (triangle->previous) {
        triangle->previous->next = triangle->next;
    } else {
        group->buckets[triangle->degree] = triangle->next;
    }
    if (triangle->next) {
        triangle->next->previous = triangle->previous;
    }
    triangle->previous = triangle->next = nullptr;
}

void BucketPushFront(StripGroup *group, StripTriangle *triangle)
{
    StripTriangle *&head = group->buckets[triangle->degree];
    triangle->previous = nullptr;
    triangle->next = head;
    if (head) {
        head->previous = triangle;
    }
    head = triangle;
}

// Marks the triangle used: out of its bucket, off the live counts of its edges, and every
// neighbour still waiting one degree lower (once per edge it shares).
void StripConsume(StripGroup *group, StripTriangle *triangle)
{
    triangle->consumed = 1;
    BucketRemove(group, triangle);
    for (StripEdge *edge : triangle->edges) {
        if (!edge) {
            continue;
        }
        --edge->liveCount;
        for (uint32_t k = 0; k < edge->triangleCount; ++k) {
            StripTriangle *neighbour = group->triangles[edge->triangles[k]];
            if (!neighbour->consumed) {
                BucketRemove(group, neighbour);
                --neighbour->degree;
                BucketPushFront(group, neighbour);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Adjacency.

uint32_t EdgeSlot(const StripGroup *group, uint16_t start, uint16_t end)
{
    const uint32_t key = (uint32_t(start) << 16) | end;
    return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> group->slotShift);
}

// The newest edge end -> start with room for a second triangle: the same edge walked the other
// way. Its chain holds only edges of its own slot, newest first, so the first match is the
// newest such edge of the whole group.
StripEdge *EdgeFindOpposite(const StripGroup *group, uint16_t start, uint16_t end)
{
    for (StripEdge *edge = group->slots[EdgeSlot(group, end, start)]; edge;
         edge = edge->hashNext) {
        if (edge->start == end && edge->end == start && edge->triangleCount < 2) {
            return edge;
        }
    }
    return nullptr;
}

// Every triangle on its edges, neighbours counted, and in its degree's bucket; false without
// memory.
bool StripBuildAdjacency(StripGroup *group)
{
    for (uint32_t t = 0; t < group->triangleCount; ++t) {
        StripTriangle *triangle = static_cast<StripTriangle *>(PoolAllocate(group->trianglePool));
        if (!triangle) {
            return false;
        }
        *triangle = StripTriangle{t, {nullptr, nullptr, nullptr}, 0, 0, nullptr, nullptr};
        group->triangles[t] = triangle;
        const uint16_t *v = group->vertices + 3 * size_t(t);
        // With a repeated index there is no third vertex to turn on, and the triangle would
        // meet its own edges: it stays alone.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
            continue;
        }
        for (int32_t i = 0; i < 3; ++i) {
            const uint16_t a = v[i], b = v[(i + 1) % 3];
            StripEdge *edge = EdgeFindOpposite(group, a, b);
            if (edge) {
                ++group->triangles[edge->triangles[0]]->degree;
                triangle->degree += edge->triangleCount;
                edge->triangles[edge->triangleCount++] = t;
                ++edge->liveCount;
            } else {
                edge = static_cast<StripEdge *>(PoolAllocate(group->edgePool));
                if (!edge) {
                    return false;
                }
                StripEdge *&slot = group->slots[EdgeSlot(group, a, b)];
                *edge = StripEdge{a, b, 1, 1, {t, 0}, slot};
                slot = edge;
            }
            triangle->edges[i] = edge;
        }
    }
    for (uint32_t t = 0; t < group->triangleCount; ++t) {
        BucketPushFront(group, group->triangles[t]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Growing strips.

bool EdgeJoins(const StripEdge *edge, uint16_t p, uint16_t q)
{
    return (edge->start == p && edge->end == q) || (edge->start == q && edge->end == p);
}

// Grows the strip (ending on the two vertices of `edge`) across the edge and on, one triangle
// at a time: straight on while the edge from the new vertex to the last one leads further,
// else turning with a swap vertex when the strip's parity allows it. The triangles consumed.
uint32_t StripExtend(StripGroup *group, uint16_t *strip, uint32_t *length, StripEdge *edge)
{
    uint32_t consumed = 0;
    for (;;) {
        const uint16_t x = strip[*length - 2], y = strip[*length - 1];
        StripEdge *entry = edge;
        StripTriangle *taken = nullptr;
        for (uint32_t k = 0; k < entry->triangleCount; ++k) {
            StripTriangle *candidate = group->triangles[entry->triangles[k]];
            if (!candidate->consumed && (!taken || candidate->degree >= taken->degree)) {
                taken = candidate;
            }
        }
        if (!taken) {
            return consumed;
        }
        StripConsume(group, taken);
        ++consumed;
        const uint16_t *v = group->vertices + 3 * size_t(taken->number);
        uint16_t f = v[0];
        for (int32_t i = 0; i < 3; ++i) {
            if (v[i] != x && v[i] != y) {
                f = v[i];
            }
        }
        StripEdge *along = nullptr;
        for (StripEdge *candidate : taken->edges) {
            if (EdgeJoins(candidate, f, y)) {
                along = candidate;
                break;
            }
        }
        if (along && along->liveCount > 0) {
            strip[(*length)++] = f;
            edge = along;
            continue;
        }
        StripEdge *turn = nullptr;
        for (StripEdge *candidate : taken->edges) {
            if (candidate != entry && candidate != along) {
                turn = candidate;
                break;
            }
        }
        if (!turn || turn->liveCount == 0 || *length % 2 == 1) {
            strip[(*length)++] = f;
            return consumed;
        }
        // The swap repeats the second-to-last vertex, so that f follows the other one.
        strip[*length] = strip[*length - 2];
        strip[*length + 1] = f;
        *length += 2;
        edge = turn;
    }
}

// The start rotation of a triangle with neighbours: towards the edges that still lead on.
int32_t StripStartRotation(const StripTriangle *triangle)
{
    const int32_t l01 = triangle->edges[0]->liveCount;
    const int32_t l12 = triangle->edges[1]->liveCount;
    const int32_t l20 = triangle->edges[2]->liveCount;
    if (l20 >= 2 && l12 >= 2) {
        return 1;
    }
    if (l01 >= 2 && l20 >= 2) {
        return 2;
    }
    if (l12 >= 2 && l01 >= 2) {
        return 0;
    }
    if (l01 > l12) {
        return l20 < l01 ? 2 : 1;
    }
    return l20 < l12 ? 0 : 1;
}

// Files the strip in the arena at the front of the group's list; false without memory for its
// node.
bool StripFinish(StripGroup *group, const uint16_t *backPart, uint32_t backCount,
                 const uint16_t *frontPart, uint32_t frontCount)
{
    StripNode *node = static_cast<StripNode *>(PoolAllocate(group->nodePool));
    if (!node) {
        return false;
    }
    uint16_t *out = group->arena + group->arenaUsed;
    // The backward part is read from its end: it was grown away from the start.
    for (uint32_t i = 0; i < backCount; ++i) {
        out[i] = backPart[-int64_t(i)];
    }
    std::memcpy(out + backCount, frontPart, frontCount * sizeof(uint16_t));
    const uint32_t count = backCount + frontCount;
    *node = StripNode{out, count, group->strips};
    group->strips = node;
    group->arenaUsed += count;
    ++group->stripCount;
    group->stripIndices += count;
    return true;
}

// One strip from the triangle with neighbours: forward across the edge after the start, then,
// if the edge before it still leads on, backward, reversed in front of the forward part.
bool StripGrowFrom(StripGroup *group, StripTriangle *start)
{
    const int32_t r = StripStartRotation(start);
    const uint16_t *v = group->vertices + 3 * size_t(start->number);
    const uint16_t first = v[r], second = v[(r + 1) % 3], third = v[(r + 2) % 3];
    StripEdge *forwardEdge = start->edges[(r + 1) % 3];
    StripEdge *backwardEdge = start->edges[r];
    StripConsume(group, start);
    uint16_t *forward = group->forward;
    forward[0] = first;
    forward[1] = second;
    forward[2] = third;
    uint32_t forwardCount = 3;
    StripExtend(group, forward, &forwardCount, forwardEdge);
    if (backwardEdge->liveCount == 0) {
        return StripFinish(group, nullptr, 0, forward, forwardCount);
    }
    uint16_t *backward = group->backward;
    backward[0] = second;
    backward[1] = first;
    uint32_t backwardCount = 2;
    StripExtend(group, backward, &backwardCount, backwardEdge);
    // An even backward part keeps the forward part's first triangle on an even position.
    if (backwardCount % 2 == 1) {
        backward[backwardCount] = backward[backwardCount - 2];
        ++backwardCount;
    }
    return StripFinish(group, backward + backwardCount - 1, backwardCount - 2, forward,
                       forwardCount);
}

// Strips until every triangle of the group is in one: lone triangles as they are, the others
// grown from the least connected; false without memory.
bool StripGrowAll(StripGroup *group)
{
    for (;;) {
        if (StripTriangle *alone = group->buckets[0]) {
            StripConsume(group, alone);
            if (!StripFinish(group, nullptr, 0, group->vertices + 3 * size_t(alone->number),
                             3)) {
                return false;
            }
            continue;
        }
        StripTriangle *start = group->buckets[1]   ? group->buckets[1]
                               : group->buckets[2] ? group->buckets[2]
                                                   : group->buckets[3];
        if (!start) {
            return true;
        }
        if (!StripGrowFrom(group, start)) {
            return false;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Joining.

// The group's strips, newest first, as one: each further strip is reached through degenerate
// triangles that bring its first real one to an even position, so that every triangle keeps
// its winding. At most 3 indices are added per further strip, beyond the strips themselves.
bool StripJoin(const StripGroup *group, StripResult *result)
{
    const size_t capacity = size_t(group->stripIndices) + 3 * (size_t(group->stripCount) - 1);
    uint16_t *joined = static_cast<uint16_t *>(StripAlloc(capacity * sizeof(uint16_t)));
    if (!joined) {
        return false;
    }
    const StripNode *strip = group->strips;
    std::memcpy(joined, strip->indices, strip->count * sizeof(uint16_t));
    size_t n = strip->count;
    for (strip = strip->next; strip; strip = strip->next) {
        const uint16_t *s = strip->indices;
        const uint16_t z = joined[n - 1];
        joined[n++] = z;
        joined[n++] = s[0];
        if (n % 2 == 1) {
            joined[n++] = s[0];
        }
        joined[n++] = s[0];
        joined[n++] = s[1];
        joined[n++] = s[2];
        std::memcpy(joined + n, s + 3, (strip->count - 3) * sizeof(uint16_t));
        n += strip->count - 3;
    }
    *result = StripResult{joined, uint32_t(n), group->stripCount, nullptr};
    return true;
}

// ---------------------------------------------------------------------------------------------
// One group.

void StripGroupRelease(StripGroup *group)
{
    if (group->edgePool) {
        PoolDestroy(group->edgePool);
    }
    if (group->trianglePool) {
        PoolDestroy(group->trianglePool);
    }
    // The arrays share one block, which starts with the triangle table.
    EngineFree(group->triangles);
}

// Lays out the group's arrays in one block (pointers first, for their alignment) and makes its
// pools; false without memory.
bool StripGroupAllocate(StripGroup *group, uint32_t triangles)
{
    // One slot per edge at most, rounded up to a power of two.
    const uint32_t slotBits = uint32_t(std::bit_width(3 * uint64_t(triangles)));
    const size_t slots = size_t(1) << slotBits;
    group->slotShift = 64 - slotBits;
    const size_t table = triangles * sizeof(StripTriangle *);
    const size_t hash = slots * sizeof(StripEdge *);
    const size_t vertices = 3 * size_t(triangles);
    const size_t strip = 2 * size_t(triangles) + 2;
    const size_t arena = 3 * size_t(triangles);
    const size_t bytes = table + hash + (vertices + 2 * strip + arena) * sizeof(uint16_t);
    char *block = static_cast<char *>(StripAlloc(bytes));
    if (!block) {
        return false;
    }
    group->triangles = reinterpret_cast<StripTriangle **>(block);
    group->slots = reinterpret_cast<StripEdge **>(block + table);
    std::memset(group->slots, 0, hash);
    uint16_t *shorts = reinterpret_cast<uint16_t *>(block + table + hash);
    group->vertices = shorts;
    group->forward = shorts + vertices;
    group->backward = group->forward + strip;
    group->arena = group->backward + strip;
    group->triangleCount = triangles;
    group->trianglePool =
        PoolCreate(sizeof(StripTriangle), int32_t(triangles), alignof(StripTriangle));
    group->edgePool =
        group->trianglePool
            ? PoolCreate(sizeof(StripEdge), int32_t(triangles / 2 + 1), alignof(StripEdge))
            : nullptr;
    return group->edgePool != nullptr;
}

// The joined strip of the triangles order[0 .. count) of the builder, all of one Material;
// false without memory, nothing of the group left.
bool StripBuildGroup(const MeshBuilder *builder, const uint32_t *order, uint32_t count,
                     BlockPool *nodePool, StripResult *result)
{
    StripGroup group = {};
    group.nodePool = nodePool;
    bool built = StripGroupAllocate(&group, count);
    if (built) {
        for (uint32_t t = 0; t < count; ++t) {
            std::memcpy(group.vertices + 3 * size_t(t), builder->triangles[order[t]].vertices,
                        3 * sizeof(uint16_t));
        }
        built = StripBuildAdjacency(&group) && StripGrowAll(&group) && StripJoin(&group, result);
    }
    // The nodes go back to the build's pool, for the next group.
    for (StripNode *node = group.strips; node;) {
        StripNode *next = node->next;
        PoolFree(nodePool, node);
        node = next;
    }
    StripGroupRelease(&group);
    return built;
}

// The MeshSet of the groups' joined strips, widened to 32 bits; null without memory.
MeshSet *StripMakeMeshSet(const StripResult *results, int32_t groups)
{
    size_t indexCount = 0;
    for (int32_t g = 0; g < groups; ++g) {
        indexCount += results[g].count;
    }
    if (indexCount > UINT32_MAX) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, indexCount);
        return nullptr;
    }
    const size_t bytes =
        sizeof(MeshSet) + size_t(groups) * sizeof(Mesh) + indexCount * sizeof(uint32_t);
    MeshSet *meshSet = static_cast<MeshSet *>(StripAlloc(bytes));
    if (!meshSet) {
        return nullptr;
    }
    *meshSet = MeshSet{MeshTriStrip, uint16_t(groups), 0, MeshTakeSerial(), uint32_t(indexCount),
                       0};
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    uint32_t *next = reinterpret_cast<uint32_t *>(meshes + groups);
    for (int32_t g = 0; g < groups; ++g) {
        meshes[g] = Mesh{next, results[g].count, results[g].material};
        for (uint32_t i = 0; i < results[g].count; ++i) {
            next[i] = results[g].indices[i];
        }
        next += results[g].count;
    }
    return meshSet;
}

}   // namespace

MeshSet *TriStripBuild(MeshBuilder *builder, int32_t)
{
    if (builder->count <= 0) {
        return &EmptyMeshSet;
    }
    int32_t groups = 0;
    uint32_t *order = MeshSortTriangles(builder, &groups);
    if (!order) {
        return nullptr;
    }
    if (groups > MeshSetMaxMeshes) {
        ErrorSet(ErrorModuleWorld, ErrorInvalidArgument);
        EngineFree(order);
        return nullptr;
    }
    const size_t resultBytes = size_t(groups) * sizeof(StripResult);
    StripResult *results = static_cast<StripResult *>(StripAlloc(resultBytes));
    BlockPool *nodePool =
        results ? PoolCreate(sizeof(StripNode), builder->count / 10 + 5, alignof(StripNode))
                : nullptr;
    int32_t built = 0;
    if (nodePool) {
        // Runs of one Material in the sorted order are the groups, in Mesh order.
        for (int32_t start = 0; start < builder->count; ++built) {
            Material *material = builder->triangles[order[start]].material;
            int32_t end = start + 1;
            while (end < builder->count && builder->triangles[order[end]].material == material) {
                ++end;
            }
            if (!StripBuildGroup(builder, order + start, uint32_t(end - start), nodePool,
                                 results + built)) {
                break;
            }
            results[built].material = material;
            start = end;
        }
    }
    MeshSet *meshSet = built == groups ? StripMakeMeshSet(results, groups) : nullptr;
    if (meshSet) {
        ++Counters.builds;
        Counters.indices += meshSet->totalIndexCount;
        for (int32_t g = 0; g < groups; ++g) {
            Counters.strips += results[g].strips;
        }
    }
    for (int32_t g = 0; g < built; ++g) {
        EngineFree(results[g].indices);
    }
    if (nodePool) {
        PoolDestroy(nodePool);
    }
    EngineFree(results);
    EngineFree(order);
    return meshSet;
}
