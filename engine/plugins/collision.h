// Collision: an engine plugin that finds the triangles of an object a line, a sphere or another
// Atomic's bounding sphere touches and reports each to a caller's function with its normal,
// index, vertices and a distance normalised to the query's size. Geometries and WorldSectors
// may carry a CollisionTree read from their extension chunk, which restricts the triangles
// tested to the leaves a query reaches; without one every triangle is tested. Trees are only
// read, never built here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/vector.h"
#include "engine/world/scenetypes.h"

struct Atomic;
struct Geometry;
struct WorldSector;

// The plugin's id: of its engine module, of its three extensions and their chunks, and its
// errors' module.
constexpr int32_t CollisionPluginId = 0x11D;

// The plugin's own error codes (module CollisionPluginId).
enum CollisionError : uint32_t {
    ErrorCollisionIntersectionType = 0,   // an Intersection of a type no query knows
};

// ---------------------------------------------------------------------------------------------
// Queries.

enum IntersectionType : int32_t {
    IntersectionTypeLine = 1,
    IntersectionTypeSphere = 3,
    IntersectionTypeAtomic = 5,
};

// The query's shape; the type says which member holds.
struct Intersection {
    union {
        PickLine line;           // start and end
        BoundingSphere sphere;   // centre and radius
        Atomic *atomic;          // its world bounding sphere is the sphere
    };
    int32_t type;                // IntersectionType
};
static_assert(offsetof(Intersection, type) == 24, "24 bytes of shape data, then the type");

// One triangle a query touched, in the space the triangles are in (an Atomic's object space).
struct TriangleHit {
    Vector normal;              // unit length
    Vector point;               // the triangle's first vertex
    int32_t index;              // in the owner's triangles
    const Vector *vertices[3];  // valid during the call only
};

// Called once per triangle touched, with the query, the triangle and the distance: along a line
// 0 at its start and 1 at its end; for a sphere the centre's signed distance from the
// triangle's plane (positive on the side the normal points to) over the radius. Non-null to go
// on, null to stop the query.
typedef Intersection *(*IntersectionCallback)(Intersection *intersection, TriangleHit *hit,
                                              float distance, void *data);

// The Intersection is in world space; it is brought into the Atomic's object space (an Atomic
// without a Frame has world space as object space) and its Geometry is tested at the Atomic's
// morph state. The function is given the caller's Intersection. The Atomic; null when the type
// is not 1, 3 or 5 (plugin error 0, nothing called), for an atomic query naming no Atomic or a
// null Atomic or function (0x80000016), when a tree walk needs memory it cannot have
// (0x80000013), or when the function stopped the query.
Atomic *AtomicForAllIntersections(Atomic *atomic, Intersection *intersection,
                                  IntersectionCallback callback, void *data);

// In the Geometry's object space, at MorphKey 0. The Geometry; null when the function stopped
// a test of all its triangles (a stopped tree walk still gives the Geometry), for a null
// Geometry, line or function (0x80000016), or when a tree walk needs memory it cannot have
// (0x80000013). A sphere whose radius is not above 0 or not finite touches nothing.
Geometry *GeometryForAllLineIntersections(Geometry *geometry, const PickLine *line,
                                          IntersectionCallback callback, void *data);
Geometry *GeometryForAllSphereIntersections(Geometry *geometry, const BoundingSphere *sphere,
                                            IntersectionCallback callback, void *data);

// Whether the sphere and the triangle ABC intersect (1) or not (0); on 1 the triangle's unit
// normal (B - A) x (C - A) and the centre's signed distance from its plane are stored. A
// degenerate triangle, or a radius not above 0 or not finite, never intersects.
int32_t SphereTriangleTest(const BoundingSphere *sphere, const Vector *a, const Vector *b,
                           const Vector *c, Vector *normal, float *distance);

// ---------------------------------------------------------------------------------------------
// Collision data: a tree over the owner's triangles, read from a stream.

enum CollisionDataFlags : uint32_t {
    CollisionDataOneBlock = 0x01,   // the record, the tree and the triangle map are one block
};

enum CollisionChildKind : uint8_t {
    CollisionChildLeaf = 1,
    CollisionChildNode = 2,
};

enum CollisionAxis : uint16_t {
    CollisionAxisX = 0,
    CollisionAxisY = 4,
    CollisionAxisZ = 8,
};

struct CollisionNode {
    uint16_t axis;        // CollisionAxis
    uint8_t leftKind;     // CollisionChildKind
    uint8_t rightKind;
    uint16_t leftIndex;   // into the leaves or the nodes, by kind
    uint16_t rightIndex;
    float leftValue;      // the largest coordinate on the axis the left child reaches
    float rightValue;     // the smallest the right child reaches
};

struct CollisionLeaf {
    uint16_t triangleCount;
    uint16_t start;       // in the triangle map
};

// Node 0 is the root when there are several leaves; otherwise leaf 0 is.
struct CollisionTree {
    int32_t leafCount;          // N, at least 1
    CollisionNode *nodes;       // N - 1, null when N is 1
    CollisionLeaf *leaves;      // N
};

struct CollisionData {
    uint32_t flags;             // CollisionDataFlags
    CollisionTree *tree;
    int32_t triangleMapCount;
    uint16_t *triangleMap;      // triangle indices of the owner, leaf by leaf
};

// The most leaves and map entries a stream may give: 16-bit child indices, and 16-bit leaf
// starts and counts.
constexpr int32_t CollisionMaxLeaves = 65536;
constexpr int32_t CollisionMaxMapEntries = 2 * 65535;

// Registers the engine module, the Geometry and WorldSector extensions (a CollisionData
// pointer each, streamed as chunk 0x11D) and the Atomic extension; between EngineInit and
// EngineOpen. 1, or 0 when a registration fails.
int32_t CollisionPluginAttach();

// The object's collision data, or null (none, or the plugin not attached).
CollisionData *GeometryGetCollisionData(const Geometry *geometry);
CollisionData *SectorGetCollisionData(const WorldSector *sector);
