// Software lighting of one vertex by one Light: the Mesh's object space (the inverse of its
// object-to-world matrix), a Light brought into it once per Mesh, and the factor of that Light
// at a vertex. Shared by the generic light node and the OpenGL submit node. Depends on the
// core's matrices and Frames and on Lights; allocates nothing.
#include "engine/world/nodes/lighteval.h"

#include <cmath>

#include "engine/core/frame.h"

// Points are row vectors: p.x * right + p.y * up + p.z * at (+ pos).
static Vector LightTransformDirection(const Matrix &m, const Vector &v)
{
    return Vector{v.x * m.right.x + v.y * m.up.x + v.z * m.at.x,
                  v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
                  v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}

static Vector LightTransformPoint(const Matrix &m, const Vector &p)
{
    return VecAdd(LightTransformDirection(m, p), m.pos);
}

// The unit vector along v; false for a zero (or non-finite) vector, which gives no direction.
// An accurate root: the cone and fall-off tests are strict, and a table root's 11 bits would
// move their edges.
static bool LightUnit(Vector *out, const Vector &v)
{
    const float length = std::sqrt(VecDot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return false;
    }
    *out = VecScale(v, 1.0f / length);
    return true;
}

void LightMeshSpaceOf(LightMeshSpace *space, const Matrix *objectToWorld)
{
    *space = LightMeshSpace{};
    space->scale = 1.0f;
    space->identity = (objectToWorld->flags & MatrixIdentity) != 0;
    // Without the matrices module there is no inverse to take: the Mesh is lit as if it were
    // in world space, which is right for the identity and harmless otherwise.
    if (!space->identity && !MatrixInvert(&space->inverse, objectToWorld)) {
        space->identity = true;
    }
    if (space->identity) {
        MatrixSetIdentity(&space->inverse);
        return;
    }
    space->scale = std::sqrt(VecDot(space->inverse.at, space->inverse.at));
}

// The Light's world position and at-vector, from its Frame's LTM (brought up to date).
static bool LightWorldPlacement(const Light *light, Vector *position, Vector *at)
{
    Frame *frame = LightGetFrame(light);
    if (!frame) {
        return false;
    }
    const Matrix *ltm = FrameGetLTM(frame);
    *position = ltm->pos;
    *at = ltm->at;
    return true;
}

bool LightToObjectSpace(const Light *light, const LightMeshSpace *space, LightInObjectSpace *out)
{
    const uint8_t type = light->framed.object.subType;
    *out = LightInObjectSpace{};
    out->type = type;
    out->grey = (light->framed.object.privateFlags & LightGrey) != 0;
    out->radius = light->radius * space->scale;
    out->minusCosCone = light->minusCosCone;
    if (type != LightDirectional && type != LightPoint && type != LightSpot &&
        type != LightSoftSpot) {
        return false;   // ambient is a constant; the hardware types are OpenGL's to light
    }
    Vector position, at;
    if (!LightWorldPlacement(light, &position, &at)) {
        return false;   // no Frame: nowhere to shine from or along
    }
    if (!space->identity) {
        position = LightTransformPoint(space->inverse, position);
        at = LightTransformDirection(space->inverse, at);
    }
    out->position = position;
    if (type == LightDirectional) {
        if (!LightUnit(&out->direction, at)) {
            return false;
        }
        out->direction = VecScale(out->direction, -1.0f);
        return true;
    }
    if (type == LightPoint) {
        return true;
    }
    return LightUnit(&out->direction, at);
}

// Point, spot and soft spot: the linear fall-off to the radius times n . e, inside the cone.
static float LightLocalFactor(const LightInObjectSpace *light, const Vector &position,
                              const Vector &normal)
{
    const float r = light->radius;
    if (!(r > 0.0f)) {
        return 0.0f;   // reaches nothing (and 1 / r below stays finite)
    }
    const Vector e = VecSub(light->position, position);
    const float d = VecDot(e, normal);
    if (!(d > 0.0f)) {
        return 0.0f;   // faces away, or edge on
    }
    const float q = VecDot(e, e);
    if (!(q < r * r)) {
        return 0.0f;
    }
    const float t = std::sqrt(q);
    float c = ((t > 0.0f ? 1.0f / t : 0.0f) - 1.0f / r) * d;
    if (light->type == LightPoint) {
        return c;
    }
    // Inside the cone when the angle from the at-vector to the vertex is below the cone's:
    // a . (-e) / t > cos(cone), that is a . e < t * (-cos(cone)).
    const float ae = VecDot(light->direction, e);
    const float edge = t * light->minusCosCone;
    if (!(ae < edge)) {
        return 0.0f;
    }
    if (light->type == LightSoftSpot) {
        const float span = edge + t;   // t * (1 - cos(cone))
        if (span > 0.0f) {
            const float u = (ae + t) / span;
            c *= 1.0f - u * u;
        }
    }
    return c;
}

float LightVertexFactor(const LightInObjectSpace *light, const Vector &position,
                        const Vector &normal)
{
    switch (light->type) {
    case LightDirectional: {
        const float d = VecDot(normal, light->direction);
        return d > 0.0f ? d : 0.0f;
    }
    case LightPoint:
    case LightSpot:
    case LightSoftSpot:
        return LightLocalFactor(light, position, normal);
    default:
        return 0.0f;
    }
}
