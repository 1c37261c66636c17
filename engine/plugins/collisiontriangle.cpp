// The collision queries on single triangles and on runs of them: the line test (back faces
// rejected by one determinant before any other product), SphereTriangleTest (far triangles
// rejected by sign bits before any product), and the loops over every triangle of an owner or
// over the triangles a leaf's map lists, at a morph state when the view has one. Entry points
// SphereTriangleTest and the Collision*Triangles loops; depends on the core's vectors alone.
#include <cmath>
#include <cstring>

#include "engine/core/vector.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"

bool CollisionRadiusValid(float radius)
{
    return radius > 0.0f && std::isfinite(radius);
}

// ---------------------------------------------------------------------------------------------
// Reporting.

static int32_t CollisionReport(CollisionVisit *visit, int32_t index, const Vector *const *corners,
                               const Vector &normal, float distance)
{
    TriangleHit hit = {normal, *corners[0], index, {corners[0], corners[1], corners[2]}};
    if (!visit->callback(visit->intersection, &hit, distance, visit->data)) {
        visit->stopped = 1;
        return 0;
    }
    return 1;
}

// The triangle's three corners: pointers into the positions, or, at a morph state, into
// `scratch` where they are interpolated.
static inline void CollisionCorners(const CollisionMesh *mesh, int32_t triangle, Vector *scratch,
                                    const Vector **corners)
{
    const uint16_t *index = mesh->indices + size_t(triangle) * size_t(mesh->stride);
    if (!mesh->endVertices) {
        for (int32_t k = 0; k < 3; ++k) {
            corners[k] = mesh->vertices + index[k];
        }
        return;
    }
    const float f = mesh->fraction;
    for (int32_t k = 0; k < 3; ++k) {
        const Vector &p = mesh->vertices[index[k]];
        const Vector &q = mesh->endVertices[index[k]];
        scratch[k] = Vector{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), p.z + f * (q.z - p.z)};
        corners[k] = scratch + k;
    }
}

// ---------------------------------------------------------------------------------------------
// Lines.

// Whether the line from `s` along `d` runs into the front face of abc (whose normal is
// (b - a) x (c - a)) between its ends, within a tolerance of 1e-5 of the determinant; the
// distance along it then. A NaN fails the first comparison.
static inline bool CollisionLineHits(const Vector &a, const Vector &b, const Vector &c,
                                     const Vector &s, const Vector &d, float *distance)
{
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const float px = d.y * e2z - d.z * e2y;
    const float py = d.z * e2x - d.x * e2z;
    const float pz = d.x * e2y - d.y * e2x;
    const float det = e1x * px + e1y * py + e1z * pz;
    if (!(det > 1e-8f)) {
        return false;
    }
    const float lo = -0.00001f * det, hi = det - lo;
    const float sx = s.x - a.x, sy = s.y - a.y, sz = s.z - a.z;
    const float u = sx * px + sy * py + sz * pz;
    if (u < lo || u > hi) {
        return false;
    }
    const float qx = sy * e1z - sz * e1y;
    const float qy = sz * e1x - sx * e1z;
    const float qz = sx * e1y - sy * e1x;
    const float v = d.x * qx + d.y * qy + d.z * qz;
    if (v < lo || u + v > hi) {
        return false;
    }
    const float t = e2x * qx + e2y * qy + e2z * qz;
    if (t < lo || t > hi) {
        return false;
    }
    *distance = t / det;
    return true;
}

static int32_t CollisionLineReport(CollisionVisit *visit, int32_t index,
                                   const Vector *const *corners, float distance)
{
    const Vector n = VecCross(VecSub(*corners[1], *corners[0]), VecSub(*corners[2], *corners[0]));
    const float length = std::sqrt(VecDot(n, n));
    const Vector normal = length > 0.0f ? VecScale(n, 1.0f / length) : n;
    return CollisionReport(visit, index, corners, normal, distance);
}

static inline int32_t CollisionLineOne(const CollisionMesh *mesh, int32_t triangle,
                                       const Vector &s, const Vector &d, CollisionVisit *visit)
{
    Vector scratch[3];
    const Vector *corners[3];
    CollisionCorners(mesh, triangle, scratch, corners);
    float distance = 0.0f;
    if (!CollisionLineHits(*corners[0], *corners[1], *corners[2], s, d, &distance)) {
        return 1;
    }
    return CollisionLineReport(visit, triangle, corners, distance);
}

int32_t CollisionLineAllTriangles(const CollisionMesh *mesh, const PickLine *line,
                                  CollisionVisit *visit)
{
    const Vector s = line->start, d = VecSub(line->end, line->start);
    if (mesh->endVertices) {
        for (int32_t t = 0; t < mesh->triangleCount; ++t) {
            if (!CollisionLineOne(mesh, t, s, d, visit)) {
                return 0;
            }
        }
        return 1;
    }
    // The loop every pick runs over every triangle: positions read straight from the indices.
    const Vector *vertices = mesh->vertices;
    const uint16_t *index = mesh->indices;
    const size_t stride = size_t(mesh->stride);
    for (int32_t t = 0; t < mesh->triangleCount; ++t, index += stride) {
        float distance = 0.0f;
        if (CollisionLineHits(vertices[index[0]], vertices[index[1]], vertices[index[2]], s, d,
                              &distance)) {
            const Vector *corners[3] = {vertices + index[0], vertices + index[1],
                                        vertices + index[2]};
            if (!CollisionLineReport(visit, t, corners, distance)) {
                return 0;
            }
        }
    }
    return 1;
}

int32_t CollisionLineListedTriangles(const CollisionMesh *mesh, const PickLine *line,
                                     const uint16_t *map, int32_t count, CollisionVisit *visit)
{
    const Vector s = line->start, d = VecSub(line->end, line->start);
    for (int32_t i = 0; i < count; ++i) {
        if (!CollisionLineOne(mesh, map[i], s, d, visit)) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Spheres.

static inline uint32_t CollisionSign(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 31;
}

// The test on a radius known to be valid; c is the centre, r the radius.
static inline int32_t CollisionSphereTouches(const BoundingSphere &sphere, const Vector &a,
                                             const Vector &b, const Vector &c, Vector *normal,
                                             float *distance)
{
    const float r = sphere.radius;
    const Vector p0 = VecSub(a, sphere.centre), p1 = VecSub(b, sphere.centre),
                 p2 = VecSub(c, sphere.centre);
    // 1. Wholly beyond one face of the sphere's box.
    const float *q0 = &p0.x, *q1 = &p1.x, *q2 = &p2.x;
    for (int32_t k = 0; k < 3; ++k) {
        if (!(CollisionSign(q0[k]) | CollisionSign(q1[k]) | CollisionSign(q2[k])) &&
            !(CollisionSign(q0[k] - r) | CollisionSign(q1[k] - r) | CollisionSign(q2[k] - r))) {
            return 0;
        }
        if ((CollisionSign(q0[k]) & CollisionSign(q1[k]) & CollisionSign(q2[k])) &&
            (CollisionSign(q0[k] + r) & CollisionSign(q1[k] + r) & CollisionSign(q2[k] + r))) {
            return 0;
        }
    }
    // 2. The plane's normal; a degenerate triangle has none.
    Vector n = VecCross(VecSub(b, a), VecSub(c, a));
    const float lengthSquared = VecDot(n, n);
    if (!(lengthSquared > 0.0f)) {
        return 0;
    }
    n = VecScale(n, FastInvSqrt(lengthSquared));
    *normal = n;
    // 3. Too far from the plane.
    const float s = VecDot(n, p0);
    if (s < -r || s > r) {
        return 0;
    }
    *distance = -s;
    // 4. A vertex inside.
    const float r2 = r * r;
    const float d0 = VecDot(p0, p0), d1 = VecDot(p1, p1), d2 = VecDot(p2, p2);
    if (d0 <= r2 || d1 <= r2 || d2 <= r2) {
        return 1;
    }
    // 5. Beyond the plane through the closest vertex that faces away from the centre.
    const Vector *p[3] = {&p0, &p1, &p2};
    const float dd[3] = {d0, d1, d2};
    const int32_t k = d0 < d1 ? (d2 < d0 ? 2 : 0) : (d1 > d2 ? 2 : 1);
    const Vector &pk = *p[k];
    if (VecDot(pk, *p[(k + 1) % 3]) > dd[k] && VecDot(pk, *p[(k + 2) % 3]) > dd[k]) {
        return 0;
    }
    // 6. Beyond an edge: the nearest point of its line is outside the sphere and the third
    // vertex lies beyond it.
    for (int32_t e = 0; e < 3; ++e) {
        const Vector &start = *p[e], &end = *p[(e + 1) % 3], &third = *p[(e + 2) % 3];
        const Vector edge = VecSub(end, start);
        const float edgeSquared = VecDot(edge, edge);
        if (!(edgeSquared > 0.0f)) {
            continue;
        }
        const Vector q = VecSub(start, VecScale(edge, VecDot(start, edge) / edgeSquared));
        const float qq = VecDot(q, q);
        if (qq > r2 && VecDot(third, q) > qq) {
            return 0;
        }
    }
    return 1;
}

int32_t SphereTriangleTest(const BoundingSphere *sphere, const Vector *a, const Vector *b,
                           const Vector *c, Vector *normal, float *distance)
{
    if (!sphere || !a || !b || !c || !normal || !distance ||
        !CollisionRadiusValid(sphere->radius)) {
        return 0;
    }
    return CollisionSphereTouches(*sphere, *a, *b, *c, normal, distance);
}

static inline int32_t CollisionSphereOne(const CollisionMesh *mesh, int32_t triangle,
                                         const BoundingSphere &sphere, CollisionVisit *visit)
{
    Vector scratch[3];
    const Vector *corners[3];
    CollisionCorners(mesh, triangle, scratch, corners);
    Vector normal;
    float distance = 0.0f;
    if (!CollisionSphereTouches(sphere, *corners[0], *corners[1], *corners[2], &normal,
                                &distance)) {
        return 1;
    }
    return CollisionReport(visit, triangle, corners, normal, distance / sphere.radius);
}

int32_t CollisionSphereAllTriangles(const CollisionMesh *mesh, const BoundingSphere *sphere,
                                    CollisionVisit *visit)
{
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        if (!CollisionSphereOne(mesh, t, *sphere, visit)) {
            return 0;
        }
    }
    return 1;
}

int32_t CollisionSphereListedTriangles(const CollisionMesh *mesh, const BoundingSphere *sphere,
                                       const uint16_t *map, int32_t count,
                                       CollisionVisit *visit)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!CollisionSphereOne(mesh, map[i], *sphere, visit)) {
            return 0;
        }
    }
    return 1;
}
