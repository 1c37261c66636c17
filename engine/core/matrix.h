// Matrices: the 4x3 transform with its flag word (points are row vectors: p.x * right +
// p.y * up + p.z * at + position), the three ways of combining a new transform with an existing
// one, inversion, and the matrix pool. The matrices module (0x402) holds the pool.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct EngineModule;

struct Matrix {
    Vector right;
    uint32_t flags;
    Vector up;
    uint32_t pad1;
    Vector at;
    uint32_t pad2;
    Vector pos;
    uint32_t pad3;
};

enum MatrixFlags : uint32_t {
    MatrixOrthonormal = 0x3,       // bits 0 and 1 together: the rotation part is orthonormal
    MatrixIdentity = 0x20000,
};

// How a new transform combines with the one a matrix holds.
enum CombineType : int32_t {
    CombineReplace = 0,
    CombinePreConcat = 1,    // the new transform is applied before the existing one
    CombinePostConcat = 2,   // after it
};

Matrix *MatrixCreate();                 // the identity (flags 0x20003) from the pool, or null
int32_t MatrixDestroy(Matrix *matrix);
Matrix *MatrixUpdate(Matrix *matrix);   // after its rows were changed directly: flags cleared

// out = a x b (a first, then b); out must differ from a and b.
Matrix *MatrixMultiply(Matrix *out, const Matrix *a, const Matrix *b);

// Each returns the matrix, or null (error 0x80000003, matrix unchanged) for another combine type.
Matrix *MatrixRotate(Matrix *matrix, const Vector *axis, float degrees, int32_t combine);
Matrix *MatrixRotateCosSin(Matrix *matrix, const Vector *unitAxis, float oneMinusCos, float sin,
                           int32_t combine);
Matrix *MatrixScale(Matrix *matrix, const Vector *scale, int32_t combine);
Matrix *MatrixTranslate(Matrix *matrix, const Vector *translation, int32_t combine);
Matrix *MatrixTransform(Matrix *matrix, const Matrix *transform, int32_t combine);

// out = the inverse of in (a singular matrix gives its cofactor matrix, no error); out must
// differ from in.
Matrix *MatrixInvert(Matrix *out, const Matrix *in);

// The routine that multiplies two general matrices (the identity shortcuts are taken before
// it). Processor-specific versions can replace the portable one; returns the routine it
// replaced, or null while the matrices module is not open.
typedef void (*MatrixMultiplyRoutine)(Matrix *out, const Matrix *a, const Matrix *b);
MatrixMultiplyRoutine MatrixSetMultiplyRoutine(MatrixMultiplyRoutine routine);

// An identity matrix as MatrixCreate makes it, for records that embed a Matrix.
void MatrixSetIdentity(Matrix *matrix);

extern const EngineModule MatrixModule;
