// The collision tree walks, on an explicit stack of pending children (a tree read from a file
// may be deep, and a recursion's depth would be the file's to choose): a line's walk steers by
// the sub-segments it cuts at the nodes' values, a sphere's by its box; both test the
// triangles of every leaf reached, in map order. The stack lives on the C stack and moves to
// a block of twice the leaf count (more than a walk of a tree read here ever holds) when a deep
// tree needs it. Entry points CollisionTreeLineWalk and CollisionTreeSphereWalk; depends on the
// triangle loops of collisiontriangle.cpp.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"

constexpr int32_t CollisionLocalDepth = 64;

// A child still to visit: its kind and index, and for a line the part of it that reaches it.
struct CollisionPending {
    Vector start;
    Vector end;
    uint16_t index;
    uint8_t kind;
};

struct CollisionStack {
    CollisionPending local[CollisionLocalDepth];
    CollisionPending *entries;
    int32_t count;
    int32_t capacity;
};

static void CollisionStackInit(CollisionStack *stack)
{
    stack->entries = stack->local;
    stack->count = 0;
    stack->capacity = CollisionLocalDepth;
}

static void CollisionStackRelease(CollisionStack *stack)
{
    if (stack->entries != stack->local) {
        EngineFree(stack->entries);
    }
    stack->entries = stack->local;
}

// 0 (0x80000013 under the plugin) when a deep tree needs a block it cannot have, or the
// stack would outgrow what any tree of `leaves` leaves can need.
static int32_t CollisionStackPush(CollisionStack *stack, const CollisionPending &entry,
                                  int32_t leaves)
{
    if (stack->count == stack->capacity) {
        const int32_t capacity = 2 * leaves;
        if (stack->entries != stack->local || capacity <= stack->capacity) {
            ErrorSet(CollisionPluginId, ErrorOutOfMemory);
            return 0;
        }
        CollisionPending *entries =
            static_cast<CollisionPending *>(EngineAlloc(size_t(capacity) * sizeof entry));
        if (!entries) {
            ErrorSet(CollisionPluginId, ErrorOutOfMemory);
            return 0;
        }
        std::memcpy(entries, stack->local, sizeof stack->local);
        stack->entries = entries;
        stack->capacity = capacity;
    }
    stack->entries[stack->count++] = entry;
    return 1;
}

static CollisionPending CollisionRoot(const CollisionData *data)
{
    CollisionPending root = {};
    root.kind = data->tree->leafCount > 1 ? CollisionChildNode : CollisionChildLeaf;
    root.index = 0;
    return root;
}

// ---------------------------------------------------------------------------------------------
// Lines.

static float CollisionAxisOf(const Vector &v, int32_t axis)
{
    return (&v.x)[axis];
}

// The point where the segment meets value c on the axis.
static Vector CollisionCut(const Vector &start, const Vector &end, int32_t axis, float c)
{
    const Vector d = VecSub(end, start);
    const float extent = CollisionAxisOf(d, axis);
    const float along = c - CollisionAxisOf(start, axis);
    Vector cut = start;
    float *at = &cut.x;
    const float *step = &d.x;
    for (int32_t k = 0; k < 3; ++k) {
        at[k] = k == axis ? c : at[k] + along * (extent != 0.0f ? step[k] / extent : 0.0f);
    }
    return cut;
}

static CollisionPending CollisionChild(uint8_t kind, uint16_t index, const Vector &start,
                                       const Vector &end)
{
    CollisionPending child = {start, end, index, kind};
    return child;
}

int32_t CollisionTreeLineWalk(const CollisionData *data, const CollisionMesh *mesh,
                              const PickLine *line, CollisionVisit *visit)
{
    const CollisionTree *tree = data->tree;
    CollisionStack stack;
    CollisionStackInit(&stack);
    CollisionPending at = CollisionRoot(data);
    at.start = line->start;
    at.end = line->end;
    int32_t result = CollisionWalkDone;
    for (;;) {
        if (at.kind == CollisionChildLeaf) {
            const CollisionLeaf &leaf = tree->leaves[at.index];
            if (!CollisionLineListedTriangles(mesh, line, data->triangleMap + leaf.start,
                                              leaf.triangleCount, visit) ||
                stack.count == 0) {
                break;
            }
            at = stack.entries[--stack.count];
            continue;
        }
        const CollisionNode &node = tree->nodes[at.index];
        const int32_t axis = node.axis / 4;
        const float a = CollisionAxisOf(at.start, axis), b = CollisionAxisOf(at.end, axis);
        const float low = node.leftValue, high = node.rightValue;
        if (a < high && b < high) {
            at = CollisionChild(node.leftKind, node.leftIndex, at.start, at.end);
        } else if (a < low || b < low) {
            // The left child keeps the part below its value, the right the part from its own.
            Vector leftStart = at.start, leftEnd = at.end, rightStart = at.start,
                   rightEnd = at.end;
            if ((a < low) != (b < low)) {
                const Vector cut = CollisionCut(at.start, at.end, axis, low);
                (a < low ? leftEnd : leftStart) = cut;
            }
            if ((a < high) != (b < high)) {
                const Vector cut = CollisionCut(at.start, at.end, axis, high);
                (a < high ? rightStart : rightEnd) = cut;
            }
            const CollisionPending left =
                CollisionChild(node.leftKind, node.leftIndex, leftStart, leftEnd);
            const CollisionPending right =
                CollisionChild(node.rightKind, node.rightIndex, rightStart, rightEnd);
            // The side of the segment's start first.
            if (!CollisionStackPush(&stack, a < b ? right : left, tree->leafCount)) {
                result = CollisionWalkFailed;
                break;
            }
            at = a < b ? left : right;
        } else {
            at = CollisionChild(node.rightKind, node.rightIndex, at.start, at.end);
        }
    }
    CollisionStackRelease(&stack);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Spheres, by their box.

int32_t CollisionTreeSphereWalk(const CollisionData *data, const CollisionMesh *mesh,
                                const BoundingSphere *sphere, CollisionVisit *visit)
{
    const CollisionTree *tree = data->tree;
    const float r = sphere->radius;
    const Vector inf = {sphere->centre.x - r, sphere->centre.y - r, sphere->centre.z - r};
    const Vector sup = {sphere->centre.x + r, sphere->centre.y + r, sphere->centre.z + r};
    CollisionStack stack;
    CollisionStackInit(&stack);
    CollisionPending at = CollisionRoot(data);
    int32_t result = CollisionWalkDone;
    for (;;) {
        if (at.kind == CollisionChildLeaf) {
            const CollisionLeaf &leaf = tree->leaves[at.index];
            if (!CollisionSphereListedTriangles(mesh, sphere, data->triangleMap + leaf.start,
                                                leaf.triangleCount, visit) ||
                stack.count == 0) {
                break;
            }
            at = stack.entries[--stack.count];
            continue;
        }
        const CollisionNode &node = tree->nodes[at.index];
        const int32_t axis = node.axis / 4;
        if (CollisionAxisOf(inf, axis) < node.leftValue) {
            if (CollisionAxisOf(sup, axis) >= node.rightValue &&
                !CollisionStackPush(&stack,
                                    CollisionChild(node.rightKind, node.rightIndex, inf, sup),
                                    tree->leafCount)) {
                result = CollisionWalkFailed;
                break;
            }
            at = CollisionChild(node.leftKind, node.leftIndex, inf, sup);
        } else {
            at = CollisionChild(node.rightKind, node.rightIndex, inf, sup);
        }
    }
    CollisionStackRelease(&stack);
    return result;
}
