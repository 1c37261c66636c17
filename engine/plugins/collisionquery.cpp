// The collision queries on objects: a Geometry's or a WorldSector's triangles against a line or
// a sphere in their own space (through the tree when the object has collision data, else every
// triangle), and an Atomic's against a world-space line, sphere or other Atomic's world sphere,
// brought into its object space and tested at its morph state. Entry points
// AtomicForAllIntersections, GeometryForAll*Intersections and SectorForAll*Intersections;
// depends on the records (collisiondata.cpp), the tree walks (collisiontree.cpp) and the
// triangle loops (collisiontriangle.cpp).
#include <cmath>
#include <type_traits>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

static void CollisionRefuse()
{
    ErrorSet(CollisionPluginId, ErrorInvalidArgument);
}

// ---------------------------------------------------------------------------------------------
// Views of the owners' triangles.

// MorphKey `key`'s positions; false when there is nothing to test.
static bool CollisionGeometryMesh(const Geometry *geometry, int32_t key, CollisionMesh *mesh)
{
    if (!geometry->triangles || geometry->triangleCount <= 0 || !geometry->morphKeys ||
        key < 0 || key >= geometry->morphKeyCount || !geometry->morphKeys[key].vertices) {
        return false;
    }
    *mesh = CollisionMesh{geometry->morphKeys[key].vertices, nullptr, 0.0f,
                          geometry->triangles[0].vertices,
                          int32_t(sizeof(GeometryTriangle) / sizeof(uint16_t)),
                          geometry->triangleCount};
    return true;
}

// The Atomic's morph state: the start key's positions moved towards the end key's by the
// interpolator's fraction when both keys exist and differ, the start key when they agree, and
// MorphKey 0 when either is missing.
static bool CollisionMorphMesh(const Atomic *atomic, const Geometry *geometry,
                               CollisionMesh *mesh)
{
    const int32_t keys = geometry->morphKeyCount;
    const int32_t start = atomic->interpolator.startKey, end = atomic->interpolator.endKey;
    const bool exist = start >= 0 && end >= 0 && start < keys && end < keys;
    if (!CollisionGeometryMesh(geometry, exist ? start : 0, mesh)) {
        return false;
    }
    if (exist && start != end) {
        if (!geometry->morphKeys[end].vertices) {
            return false;
        }
        mesh->endVertices = geometry->morphKeys[end].vertices;
        mesh->fraction = atomic->interpolator.position * atomic->interpolator.reciprocalTime;
    }
    return true;
}

static bool CollisionSectorMesh(const WorldSector *sector, CollisionMesh *mesh)
{
    if (!sector->polygons || sector->polygonCount == 0 || !sector->vertices) {
        return false;
    }
    *mesh = CollisionMesh{sector->vertices, nullptr, 0.0f, sector->polygons[0].vertices,
                          int32_t(sizeof(WorldPolygon) / sizeof(uint16_t)),
                          int32_t(sector->polygonCount)};
    return true;
}

// ---------------------------------------------------------------------------------------------
// One owner: through its tree when it has one. Whether the object is the result: not when the
// function stopped a test of all triangles, nor when a walk had no memory; a stopped walk is.

static int32_t CollisionOwnerLine(const CollisionData *data, const CollisionMesh *mesh,
                                  const PickLine *line, CollisionVisit *visit)
{
    return data ? CollisionTreeLineWalk(data, mesh, line, visit)
                : CollisionLineAllTriangles(mesh, line, visit);
}

static int32_t CollisionOwnerSphere(const CollisionData *data, const CollisionMesh *mesh,
                                    const BoundingSphere *sphere, CollisionVisit *visit)
{
    if (!CollisionRadiusValid(sphere->radius)) {
        return 1;   // distances are over the radius: such a sphere touches nothing
    }
    return data ? CollisionTreeSphereWalk(data, mesh, sphere, visit)
                : CollisionSphereAllTriangles(mesh, sphere, visit);
}

// The triangles and the tree of either owner.
static bool OwnerMesh(const Geometry *geometry, CollisionMesh *mesh)
{
    return CollisionGeometryMesh(geometry, 0, mesh);
}

static bool OwnerMesh(const WorldSector *sector, CollisionMesh *mesh)
{
    return CollisionSectorMesh(sector, mesh);
}

static const CollisionData *OwnerData(const Geometry *geometry)
{
    return GeometryGetCollisionData(geometry);
}

static const CollisionData *OwnerData(const WorldSector *sector)
{
    return SectorGetCollisionData(sector);
}

// What the four owner queries share: null arguments refused, the query described for the
// caller's function, the owner's triangles tested (through its tree when it has one). The owner,
// or null when the function stopped a test of all triangles.
template <typename Owner, typename Shape>
static Owner *OwnerQuery(Owner *owner, const Shape *shape, IntersectionCallback callback,
                         void *data)
{
    if (!owner || !shape || !callback) {
        CollisionRefuse();
        return nullptr;
    }
    Intersection query = {};
    CollisionVisit visit = {&query, callback, data, 0};
    CollisionMesh mesh;
    if (!OwnerMesh(owner, &mesh)) {
        return owner;
    }
    int32_t finished;
    if constexpr (std::is_same_v<Shape, PickLine>) {
        query.line = *shape;
        query.type = IntersectionTypeLine;
        finished = CollisionOwnerLine(OwnerData(owner), &mesh, shape, &visit);
    } else {
        query.sphere = *shape;
        query.type = IntersectionTypeSphere;
        finished = CollisionOwnerSphere(OwnerData(owner), &mesh, shape, &visit);
    }
    return finished ? owner : nullptr;
}

Geometry *GeometryForAllLineIntersections(Geometry *geometry, const PickLine *line,
                                          IntersectionCallback callback, void *data)
{
    return OwnerQuery(geometry, line, callback, data);
}

Geometry *GeometryForAllSphereIntersections(Geometry *geometry, const BoundingSphere *sphere,
                                            IntersectionCallback callback, void *data)
{
    return OwnerQuery(geometry, sphere, callback, data);
}

WorldSector *SectorForAllLineIntersections(WorldSector *sector, const PickLine *line,
                                           IntersectionCallback callback, void *data)
{
    return OwnerQuery(sector, line, callback, data);
}

WorldSector *SectorForAllSphereIntersections(WorldSector *sector, const BoundingSphere *sphere,
                                             IntersectionCallback callback, void *data)
{
    return OwnerQuery(sector, sphere, callback, data);
}

// ---------------------------------------------------------------------------------------------
// Atomics.

// World space to the Atomic's object space: the inverse of its Frame's world matrix, or the
// identity for an Atomic without a Frame (its object space is world space).
static void CollisionWorldToObject(Atomic *atomic, Matrix *inverse)
{
    Frame *frame = AtomicGetFrame(atomic);
    MatrixSetIdentity(inverse);
    if (frame) {
        const Matrix *ltm = FrameGetLTM(frame);
        if (ltm) {
            MatrixInvert(inverse, ltm);
        }
    }
}

// The query in object space on the Atomic's Geometry: through the Geometry's tree with a single
// MorphKey, over every triangle at the morph state with several. Whether the walk had memory.
static int32_t CollisionAtomicLine(Atomic *atomic, const Matrix *inverse, const PickLine *world,
                                   CollisionVisit *visit)
{
    PickLine line = *world;
    TransformPoints(&line.start, &world->start, 1, inverse);
    TransformPoints(&line.end, &world->end, 1, inverse);
    const Geometry *geometry = atomic->geometry;
    CollisionMesh mesh;
    if (geometry->morphKeyCount == 1) {
        return !CollisionGeometryMesh(geometry, 0, &mesh) ||
               CollisionOwnerLine(GeometryGetCollisionData(geometry), &mesh, &line, visit) ||
               visit->stopped;
    }
    return !CollisionMorphMesh(atomic, geometry, &mesh) ||
           CollisionLineAllTriangles(&mesh, &line, visit) || visit->stopped;
}

static int32_t CollisionAtomicSphere(Atomic *atomic, const Matrix *inverse,
                                     const BoundingSphere *world, CollisionVisit *visit)
{
    if (!CollisionRadiusValid(world->radius)) {
        return 1;
    }
    BoundingSphere sphere = *world;
    TransformPoints(&sphere.centre, &world->centre, 1, inverse);
    sphere.radius = world->radius * std::sqrt(VecDot(inverse->at, inverse->at));
    const Geometry *geometry = atomic->geometry;
    CollisionMesh mesh;
    if (geometry->morphKeyCount == 1) {
        return !CollisionGeometryMesh(geometry, 0, &mesh) ||
               CollisionOwnerSphere(GeometryGetCollisionData(geometry), &mesh, &sphere, visit) ||
               visit->stopped;
    }
    if (!CollisionRadiusValid(sphere.radius) || !CollisionMorphMesh(atomic, geometry, &mesh)) {
        return 1;
    }
    return CollisionSphereAllTriangles(&mesh, &sphere, visit) || visit->stopped;
}

Atomic *AtomicForAllIntersections(Atomic *atomic, Intersection *intersection,
                                  IntersectionCallback callback, void *data)
{
    if (!atomic || !intersection || !callback) {
        CollisionRefuse();
        return nullptr;
    }
    const int32_t type = intersection->type;
    if (type != IntersectionTypeLine && type != IntersectionTypeSphere &&
        type != IntersectionTypeAtomic) {
        ErrorSet(CollisionPluginId, ErrorCollisionIntersectionType);
        return nullptr;
    }
    if (type == IntersectionTypeAtomic && !intersection->atomic) {
        CollisionRefuse();
        return nullptr;
    }
    if (!atomic->geometry) {
        return atomic;
    }
    Matrix inverse;
    CollisionWorldToObject(atomic, &inverse);
    CollisionVisit visit = {intersection, callback, data, 0};
    int32_t walked = 1;
    if (type == IntersectionTypeLine) {
        walked = CollisionAtomicLine(atomic, &inverse, &intersection->line, &visit);
    } else {
        const BoundingSphere world = type == IntersectionTypeSphere
                                         ? intersection->sphere
                                         : *AtomicGetWorldBoundingSphere(intersection->atomic);
        walked = CollisionAtomicSphere(atomic, &inverse, &world, &visit);
    }
    return walked && !visit.stopped ? atomic : nullptr;
}
