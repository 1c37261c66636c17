// Vectors: the square-root tables and their lookups, normalisation, the point and vector
// transform routines, and bounding boxes. Entry points: FastSqrt, FastInvSqrt, Vec*,
// TransformPoints/Vectors, BBox*, and VectorModule (0x401), which owns the tables.
#include "engine/core/vector.h"

#include <bit>
#include <cmath>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"

// ---------------------------------------------------------------------------------------------
// The vectors module: its slice of the engine globals. The open writes every field, the close
// frees the tables; nothing else writes them.

typedef Vector *(*TransformRoutine)(Vector *out, const Vector *in, int32_t count,
                                    const Matrix *matrix);

struct VectorGlobals {
    uint32_t *sqrtTable;                 // 4096 words
    uint32_t *invSqrtTable;              // 4096 words
    TransformRoutine transformPoints;    // replaceable by processor-specific versions
    TransformRoutine transformVectors;
};

constexpr int32_t SqrtTableEntries = 4096;
constexpr size_t SqrtTableBytes = SqrtTableEntries * sizeof(uint32_t);

static int32_t VectorGlobalsOffset;
static int32_t VectorModuleInstances;

// The slice, or null (error recorded) while the module is not open.
static VectorGlobals *VectorGetGlobals()
{
    if (VectorModuleInstances <= 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    return EngineModuleGlobals<VectorGlobals>(VectorGlobalsOffset);
}

// ---------------------------------------------------------------------------------------------
// Square-root tables. The index is the lowest exponent bit and the top 11 mantissa bits, so one
// half of each table covers mantissas in [1, 2) (odd exponents) and the other [2, 4) (even
// exponents, folded into the mantissa); the rest of the exponent is halved by the lookup.

static void SqrtTablesFill(uint32_t *sqrtTable, uint32_t *invSqrtTable)
{
    for (uint32_t i = 0; i < 2048; ++i) {
        const float x = std::bit_cast<float>(0x3F800000u + i * 0x1000u);   // [1, 2)
        const float y = std::bit_cast<float>(0x40000000u + i * 0x1000u);   // [2, 4)
        sqrtTable[2048 + i] = std::bit_cast<uint32_t>(std::sqrt(x)) - 0x1FC00000u;
        sqrtTable[i] = std::bit_cast<uint32_t>(std::sqrt(y)) - 0x20000000u;
        const float invX = float(1.0 / std::sqrt(double(x)));
        const float invY = float(1.0 / std::sqrt(double(y)));
        invSqrtTable[2048 + i] = std::bit_cast<uint32_t>(invX) - 0x20000000u;
        invSqrtTable[i] = std::bit_cast<uint32_t>(invY) - 0x1FC00000u;
    }
}

// The lookup both roots share: the table entry for the top mantissa bits plus the halved
// exponent (negated for the reciprocal). 0 gives 0, also while the module is closed.
static float SqrtTableLookup(float value, bool reciprocal)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == 0) {
        return 0.0f;
    }
    const VectorGlobals *vectors = VectorGetGlobals();
    if (!vectors) {
        return 0.0f;
    }
    const uint32_t rounded = bits + 0x800u;
    const uint32_t index = (rounded >> 12) & 0xFFFu;
    if (reciprocal) {
        return std::bit_cast<float>(vectors->invSqrtTable[index] +
                                    ((~rounded >> 1) & 0x3FC00000u));
    }
    return std::bit_cast<float>(vectors->sqrtTable[index] + ((rounded >> 1) & 0x3FC00000u));
}

float FastSqrt(float value)
{
    return SqrtTableLookup(value, false);
}

float FastInvSqrt(float value)
{
    return SqrtTableLookup(value, true);
}

// ---------------------------------------------------------------------------------------------
// Lengths and normalisation.

float VecLength(const Vector *v)
{
    return FastSqrt(VecDot(*v, *v));
}

float VecNormalize(Vector *out, const Vector *in)
{
    const float lengthSquared = VecDot(*in, *in);
    const float length = FastSqrt(lengthSquared);
    const float factor = FastInvSqrt(lengthSquared);
    if (length == 0.0f) {
        ErrorSet(ErrorModuleCore, ErrorZeroVector);
        *out = Vector{0.0f, 0.0f, 0.0f};
        return length;
    }
    *out = VecScale(*in, factor);
    return length;
}

float VecNormalizeFast(Vector *out, const Vector *in)
{
    const float factor = FastInvSqrt(VecDot(*in, *in));
    *out = VecScale(*in, factor);
    return factor;
}

// ---------------------------------------------------------------------------------------------
// Transforms. Each point is read whole before its slot is written, so in and out may coincide.

static Vector *TransformPointsPortable(Vector *out, const Vector *in, int32_t count,
                                       const Matrix *m)
{
    for (int32_t i = 0; i < count; ++i) {
        const Vector p = in[i];
        out[i] = Vector{p.x * m->right.x + p.y * m->up.x + p.z * m->at.x + m->pos.x,
                        p.x * m->right.y + p.y * m->up.y + p.z * m->at.y + m->pos.y,
                        p.x * m->right.z + p.y * m->up.z + p.z * m->at.z + m->pos.z};
    }
    return out;
}

static Vector *TransformVectorsPortable(Vector *out, const Vector *in, int32_t count,
                                        const Matrix *m)
{
    for (int32_t i = 0; i < count; ++i) {
        const Vector v = in[i];
        out[i] = Vector{v.x * m->right.x + v.y * m->up.x + v.z * m->at.x,
                        v.x * m->right.y + v.y * m->up.y + v.z * m->at.y,
                        v.x * m->right.z + v.y * m->up.z + v.z * m->at.z};
    }
    return out;
}

Vector *TransformPoints(Vector *out, const Vector *in, int32_t count, const Matrix *matrix)
{
    const VectorGlobals *vectors = VectorGetGlobals();
    return vectors ? vectors->transformPoints(out, in, count, matrix) : nullptr;
}

Vector *TransformVectors(Vector *out, const Vector *in, int32_t count, const Matrix *matrix)
{
    const VectorGlobals *vectors = VectorGetGlobals();
    return vectors ? vectors->transformVectors(out, in, count, matrix) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bounding boxes.

BBox *BBoxAddPoint(BBox *box, const Vector *point)
{
    box->inf.x = point->x < box->inf.x ? point->x : box->inf.x;
    box->inf.y = point->y < box->inf.y ? point->y : box->inf.y;
    box->inf.z = point->z < box->inf.z ? point->z : box->inf.z;
    box->sup.x = point->x > box->sup.x ? point->x : box->sup.x;
    box->sup.y = point->y > box->sup.y ? point->y : box->sup.y;
    box->sup.z = point->z > box->sup.z ? point->z : box->sup.z;
    return box;
}

// A box needs a first point to start from: no points is an invalid argument.
BBox *BBoxCalculate(BBox *box, const Vector *points, int32_t count)
{
    if (count < 1 || !points) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    box->sup = points[0];
    box->inf = points[0];
    for (int32_t i = 1; i < count; ++i) {
        BBoxAddPoint(box, &points[i]);
    }
    return box;
}

// ---------------------------------------------------------------------------------------------
// Module open and close: they work on the block being opened, which need not be current yet.

static VectorGlobals *VectorGlobalsIn(void *globals, int32_t offset)
{
    return reinterpret_cast<VectorGlobals *>(static_cast<char *>(globals) + offset);
}

static void *VectorModuleOpen(void *globals, int32_t offset, int32_t)
{
    VectorGlobalsOffset = offset;
    VectorGlobals *vectors = VectorGlobalsIn(globals, offset);
    vectors->transformPoints = TransformPointsPortable;
    vectors->transformVectors = TransformVectorsPortable;
    vectors->sqrtTable = static_cast<uint32_t *>(EngineAlloc(SqrtTableBytes));
    if (!vectors->sqrtTable) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, SqrtTableBytes);
        return nullptr;
    }
    vectors->invSqrtTable = static_cast<uint32_t *>(EngineAlloc(SqrtTableBytes));
    if (!vectors->invSqrtTable) {
        // A failed open is not closed, so the first table goes now.
        EngineFree(vectors->sqrtTable);
        vectors->sqrtTable = nullptr;
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, SqrtTableBytes);
        return nullptr;
    }
    SqrtTablesFill(vectors->sqrtTable, vectors->invSqrtTable);
    ++VectorModuleInstances;
    return globals;
}

static void *VectorModuleClose(void *globals, int32_t offset, int32_t)
{
    VectorGlobals *vectors = VectorGlobalsIn(globals, offset);
    if (vectors->sqrtTable) {
        EngineFree(vectors->sqrtTable);
        vectors->sqrtTable = nullptr;
    }
    if (vectors->invSqrtTable) {
        EngineFree(vectors->invSqrtTable);
        vectors->invSqrtTable = nullptr;
    }
    if (VectorModuleInstances > 0) {
        --VectorModuleInstances;
    }
    return globals;
}

const EngineModule VectorModule = {0x401, int32_t(sizeof(VectorGlobals)), VectorModuleOpen,
                                   VectorModuleClose};
