// Vectors and bounding boxes: three-float vectors with table-driven square roots (accurate to
// about 11 bits; the only roots on the engine's paths), point and vector transforms through
// replaceable routines, and axis-aligned boxes. The vectors module (0x401) holds the tables.
#pragma once

#include <cstdint>

struct EngineModule;
struct Matrix;

struct Vector {
    float x, y, z;
};

// sup is the maximum corner, inf the minimum.
struct BBox {
    Vector sup;
    Vector inf;
};

// The length; the out vector is the unit vector (0, 0, 0 and error 25 for a zero length).
float VecNormalize(Vector *out, const Vector *in);
// The reciprocal of the length; no error.
float VecNormalizeFast(Vector *out, const Vector *in);
float VecLength(const Vector *v);

float FastSqrt(float value);
float FastInvSqrt(float value);   // 0 for 0

// out[i] = in[i].x * right + in[i].y * up + in[i].z * at (+ position for points); in and out
// may be the same array.
Vector *TransformPoints(Vector *out, const Vector *in, int32_t count, const Matrix *matrix);
Vector *TransformVectors(Vector *out, const Vector *in, int32_t count, const Matrix *matrix);

BBox *BBoxCalculate(BBox *box, const Vector *points, int32_t count);
BBox *BBoxAddPoint(BBox *box, const Vector *point);

inline Vector VecAdd(const Vector &a, const Vector &b)
{
    return Vector{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector VecSub(const Vector &a, const Vector &b)
{
    return Vector{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector VecScale(const Vector &a, float s)
{
    return Vector{a.x * s, a.y * s, a.z * s};
}

inline float VecDot(const Vector &a, const Vector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector VecCross(const Vector &a, const Vector &b)
{
    return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

extern const EngineModule VectorModule;
