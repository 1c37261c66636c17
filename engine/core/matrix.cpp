// Matrices: the matrix pool, multiplication with its identity shortcuts, the combining
// operations (rotate, scale, translate, transform) and inversion. Entry points: Matrix*, and
// MatrixModule (0x402), which owns the pool, the identity-shortcut mask and the multiply routine.
#include "engine/core/matrix.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"

// ---------------------------------------------------------------------------------------------
// The matrices module: its slice of the engine globals, written by the open only (the close
// destroys the pool).

struct MatrixGlobals {
    BlockPool *matrixPool;            // one Matrix per entry, 50 per block
    uint32_t identityMask;            // identity shortcuts need flags & mask to keep bit 17
    MatrixMultiplyRoutine multiply;   // replaceable by processor-specific versions
};

// Written by each successful open. Operations add it to CurrentGlobals, while open and close take
// the offset as an argument.
static int32_t MatrixGlobalsOffset;
// Successful opens not yet closed; the operations refuse to run while this is zero.
static int32_t MatrixModuleInstances;

// ANDed into a flag word, it clears bits 0, 1 and 17 (0x20003) and leaves the rest as they were.
constexpr uint32_t MatrixFlagsKept = ~uint32_t(MatrixIdentity | MatrixOrthonormal);

// The slice, or null (error recorded) while the module is not open.
static MatrixGlobals *MatrixGetGlobals()
{
    if (MatrixModuleInstances <= 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    // Resolved through CurrentGlobals on each call, so the opened block must be current before an
    // operation runs.
    return EngineModuleGlobals<MatrixGlobals>(MatrixGlobalsOffset);
}

// Tests bit 17 only while the mask holds it too. A mask without that bit would turn the shortcuts
// off and send every product to the multiply routine.
static bool MatrixIsIdentity(const MatrixGlobals *matrices, const Matrix *m)
{
    return (m->flags & matrices->identityMask & MatrixIdentity) != 0;
}

// Callers run this before their first write, which is what leaves the matrix unchanged after an
// invalid combine type.
static int32_t MatrixCombineValid(int32_t combine)
{
    if (combine < CombineReplace || combine > CombinePostConcat) {
        ErrorSet(ErrorModuleCore, ErrorCombineType, "Invalid combination type");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Creation and identity.

void MatrixSetIdentity(Matrix *matrix)
{
    *matrix = Matrix{};
    matrix->right.x = 1.0f;
    matrix->up.y = 1.0f;
    matrix->at.z = 1.0f;
    // Both marks matter: identity opens the copy shortcuts, and the orthonormal bits survive a
    // later translation or rotation, so MatrixInvert can still take the transpose route.
    matrix->flags = MatrixIdentity | MatrixOrthonormal;
}

// A null routine is refused and the current one stays. A replacement need only write the rows,
// because MatrixMultiplyWith stores the flag word after the call.
MatrixMultiplyRoutine MatrixSetMultiplyRoutine(MatrixMultiplyRoutine routine)
{
    MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices || !routine) {
        return nullptr;
    }
    const MatrixMultiplyRoutine previous = matrices->multiply;
    matrices->multiply = routine;
    return previous;
}

Matrix *MatrixCreate()
{
    MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices) {
        return nullptr;
    }
    Matrix *matrix = static_cast<Matrix *>(EnginePoolAllocate(matrices->matrixPool));
    if (!matrix) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(Matrix));
        return nullptr;
    }
    MatrixSetIdentity(matrix);
    return matrix;
}

// Returns 0 for a null matrix without recording an error; a module that is not open also returns
// 0, but with the error from MatrixGetGlobals.
int32_t MatrixDestroy(Matrix *matrix)
{
    MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices || !matrix) {
        return 0;
    }
    EnginePoolFree(matrices->matrixPool, matrix);
    return 1;
}

// Needed after direct edits: a changed matrix still marked identity would be skipped as an
// operand, and one still marked orthonormal would be inverted by transposing. With the marks gone,
// both take the general route.
Matrix *MatrixUpdate(Matrix *matrix)
{
    matrix->flags &= MatrixFlagsKept;
    return matrix;
}

// ---------------------------------------------------------------------------------------------
// Multiplication.

// The rows of a x b; the flag word is left to the caller. Reads both operands whole first, so
// out may alias either.
static void MatrixMultiplyPortable(Matrix *out, const Matrix *a, const Matrix *b)
{
    const Matrix l = *a;
    const Matrix r = *b;
    // Takes a row through the 3x3 part of b only. Directions need no more; the position row also
    // gets b's position added below.
    auto row = [&r](const Vector &v) {
        return Vector{v.x * r.right.x + v.y * r.up.x + v.z * r.at.x,
                      v.x * r.right.y + v.y * r.up.y + v.z * r.at.y,
                      v.x * r.right.z + v.y * r.up.z + v.z * r.at.z};
    };
    out->right = row(l.right);
    out->up = row(l.up);
    out->at = row(l.at);
    // With a position of (1, 0, 0) in a, and b scaling by 2 with position (5, 0, 0), the row gives
    // (2, 0, 0) and the sum (7, 0, 0).
    out->pos = VecAdd(row(l.pos), r.pos);
}

static void MatrixMultiplyWith(const MatrixGlobals *matrices, Matrix *out, const Matrix *a,
                               const Matrix *b)
{
    // The shortcuts copy the other operand whole, so out also takes over its flags and pad words.
    if (MatrixIsIdentity(matrices, a)) {
        *out = *b;
        return;
    }
    if (MatrixIsIdentity(matrices, b)) {
        *out = *a;
        return;
    }
    const bool orthonormal = (a->flags & MatrixOrthonormal) && (b->flags & MatrixOrthonormal);
    // Starts from the flags out already holds, read before the routine can write to out.
    // Orthonormal bits are thus kept or dropped here but never gained, and identity is dropped
    // even if the product happens to be one.
    uint32_t flags = out->flags & ~uint32_t(MatrixIdentity);
    if (!orthonormal) {
        flags &= ~uint32_t(MatrixOrthonormal);
    }
    matrices->multiply(out, a, b);
    out->flags = flags;
}

Matrix *MatrixMultiply(Matrix *out, const Matrix *a, const Matrix *b)
{
    const MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices) {
        return nullptr;
    }
    MatrixMultiplyWith(matrices, out, a, b);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Combining a new transform with the one a matrix holds. Pre and post concatenation go through
// a temporary, so the matrix is never an operand of its own product.

static void MatrixConcat(const MatrixGlobals *matrices, Matrix *matrix, const Matrix *other,
                         int32_t combine)
{
    // Starting from a copy gives MatrixMultiplyWith the matrix's own flags to work from, and keeps
    // its pad words when the routine writes only the rows.
    Matrix product = *matrix;
    // The left operand acts first on a row vector, so pre-concatenation puts the new transform on
    // the left.
    if (combine == CombinePreConcat) {
        MatrixMultiplyWith(matrices, &product, other, matrix);
    } else {
        MatrixMultiplyWith(matrices, &product, matrix, other);
    }
    *matrix = product;
}

Matrix *MatrixTransform(Matrix *matrix, const Matrix *transform, int32_t combine)
{
    const MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices || !MatrixCombineValid(combine)) {
        return nullptr;
    }
    // Replacing copies the flags as well, so an identity transform leaves a matrix that still
    // takes the shortcuts.
    if (combine == CombineReplace) {
        *matrix = *transform;
        return matrix;
    }
    const uint32_t flags = matrix->flags;
    MatrixConcat(matrices, matrix, transform, combine);
    // Concatenation drops both marks whatever the operands were, overriding the flags the product
    // came with; a later MatrixInvert therefore uses cofactors.
    matrix->flags = flags & MatrixFlagsKept;
    return matrix;
}

// Builds the rotation from an axis that must already have unit length; this is not checked. For
// the z axis and 90 degrees, oneMinusCos and sin are both 1, which gives right (0, 1, 0), up (-1,
// 0, 0) and at (0, 0, 1).
Matrix *MatrixRotateCosSin(Matrix *matrix, const Vector *unitAxis, float oneMinusCos, float sin,
                           int32_t combine)
{
    const MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices || !MatrixCombineValid(combine)) {
        return nullptr;
    }
    const float x = unitAxis->x, y = unitAxis->y, z = unitAxis->z;
    const float c = oneMinusCos, s = sin;
    Matrix rotation{};
    rotation.right = Vector{1.0f - c * (1.0f - x * x), c * x * y + s * z, c * x * z - s * y};
    rotation.up = Vector{c * x * y - s * z, 1.0f - c * (1.0f - y * y), c * y * z + s * x};
    rotation.at = Vector{c * x * z + s * y, c * y * z - s * x, 1.0f - c * (1.0f - z * z)};
    rotation.flags = MatrixOrthonormal;

    const uint32_t flags = matrix->flags;
    // Replacing also resets the position to zero; only the pad words of the old matrix are carried
    // over.
    if (combine == CombineReplace) {
        rotation.pad1 = matrix->pad1;
        rotation.pad2 = matrix->pad2;
        rotation.pad3 = matrix->pad3;
        *matrix = rotation;
    } else {
        MatrixConcat(matrices, matrix, &rotation, combine);
    }
    // The matrix keeps its earlier orthonormal bits: a rotation cannot spoil them, but replacing a
    // scaled matrix does not bring them back either.
    matrix->flags = flags & ~uint32_t(MatrixIdentity);
    return matrix;
}

Matrix *MatrixRotate(Matrix *matrix, const Vector *axis, float degrees, int32_t combine)
{
    if (!MatrixCombineValid(combine)) {
        return nullptr;
    }
    // Scales the axis to unit length, so callers may pass any non-zero length: (0, 0, 2) has
    // squared length 4 and is scaled by about 0.5.
    const Vector unit = VecScale(*axis, FastInvSqrt(VecDot(*axis, *axis)));
    const float radians = degrees * 0.017453292f;
    return MatrixRotateCosSin(matrix, &unit, 1.0f - std::cos(radians), std::sin(radians),
                              combine);
}

// Works on the rows directly instead of forming a product; the globals are fetched only to check
// that the module is open.
Matrix *MatrixScale(Matrix *matrix, const Vector *scale, int32_t combine)
{
    if (!MatrixGetGlobals() || !MatrixCombineValid(combine)) {
        return nullptr;
    }
    const Vector s = *scale;
    Matrix m = *matrix;
    if (combine == CombineReplace) {
        m.right = Vector{s.x, 0.0f, 0.0f};
        m.up = Vector{0.0f, s.y, 0.0f};
        m.at = Vector{0.0f, 0.0f, s.z};
        m.pos = Vector{0.0f, 0.0f, 0.0f};
    } else if (combine == CombinePreConcat) {
        m.right = VecScale(m.right, s.x);
        m.up = VecScale(m.up, s.y);
        m.at = VecScale(m.at, s.z);
    } else {
        // Scaling afterwards multiplies components, position included: with a factor of 2,
        // position (1, 2, 3) becomes (2, 4, 6), where pre-concatenation would keep it.
        for (Vector *row : {&m.right, &m.up, &m.at, &m.pos}) {
            *row = Vector{row->x * s.x, row->y * s.y, row->z * s.z};
        }
    }
    m.flags &= MatrixFlagsKept;
    *matrix = m;
    return matrix;
}

Matrix *MatrixTranslate(Matrix *matrix, const Vector *translation, int32_t combine)
{
    if (!MatrixGetGlobals() || !MatrixCombineValid(combine)) {
        return nullptr;
    }
    const Vector v = *translation;
    Matrix m = *matrix;
    if (combine == CombineReplace) {
        m.right = Vector{1.0f, 0.0f, 0.0f};
        m.up = Vector{0.0f, 1.0f, 0.0f};
        m.at = Vector{0.0f, 0.0f, 1.0f};
        m.pos = v;
    } else if (combine == CombinePreConcat) {
        // The offset is in the matrix's own axes, so it passes through the rows first. With right
        // at (0, 1, 0), a translation of (1, 0, 0) moves the position by (0, 1, 0);
        // post-concatenation would add (1, 0, 0) unchanged.
        m.pos = VecAdd(m.pos, VecAdd(VecAdd(VecScale(m.right, v.x), VecScale(m.up, v.y)),
                                     VecScale(m.at, v.z)));
    } else {
        m.pos = VecAdd(m.pos, v);
    }
    // Only identity is lost: moving the position does not affect whether the rows are orthonormal.
    m.flags &= ~uint32_t(MatrixIdentity);
    *matrix = m;
    return matrix;
}

// ---------------------------------------------------------------------------------------------
// Inversion.

// The transpose of the rotation and the position brought back through it.
static void MatrixInvertOrthonormal(Matrix *out, const Matrix *in)
{
    const Vector p = in->pos;
    out->right = Vector{in->right.x, in->up.x, in->at.x};
    out->up = Vector{in->right.y, in->up.y, in->at.y};
    out->at = Vector{in->right.z, in->up.z, in->at.z};
    // With right (0, 1, 0), up (-1, 0, 0) and position (5, 0, 0), this gives (0, 5, 0), the point
    // the original matrix takes to the origin.
    out->pos = Vector{-VecDot(p, in->right), -VecDot(p, in->up), -VecDot(p, in->at)};
}

// Cofactors over the determinant; a zero determinant counts as 1, which leaves the cofactor
// matrix of a singular matrix: finite, and no error.
static void MatrixInvertGeneral(Matrix *out, const Matrix *in)
{
    const Vector c0 = VecCross(in->up, in->at);
    const Vector c1 = VecCross(in->at, in->right);
    const Vector c2 = VecCross(in->right, in->up);
    // The cross products are the cofactor rows, and right dotted with the first is the
    // determinant. Scales 2, 4 and 8 give c0 = (32, 0, 0) and determinant 64, so the inverse's
    // right.x is 0.5.
    float determinant = VecDot(in->right, c0);
    if (determinant == 0.0f) {
        determinant = 1.0f;
    }
    const float f = 1.0f / determinant;
    const Vector right{c0.x * f, c1.x * f, c2.x * f};
    const Vector up{c0.y * f, c1.y * f, c2.y * f};
    const Vector at{c0.z * f, c1.z * f, c2.z * f};
    const Vector p = in->pos;
    out->right = right;
    out->up = up;
    out->at = at;
    // Uses the new rows, since the position must go back through the inverted 3x3 part before it
    // is negated.
    out->pos = Vector{-(p.x * right.x + p.y * up.x + p.z * at.x),
                      -(p.x * right.y + p.y * up.y + p.z * at.y),
                      -(p.x * right.z + p.y * up.z + p.z * at.z)};
}

Matrix *MatrixInvert(Matrix *out, const Matrix *in)
{
    const MatrixGlobals *matrices = MatrixGetGlobals();
    if (!matrices) {
        return nullptr;
    }
    if (MatrixIsIdentity(matrices, in)) {
        *out = *in;
        return out;
    }
    const Matrix source = *in;   // out may alias in
    // Both bits must be set; a single one sends the matrix through the general inversion.
    if ((source.flags & MatrixOrthonormal) == MatrixOrthonormal) {
        MatrixInvertOrthonormal(out, &source);
        // The inverse of an orthonormal matrix is orthonormal too, so the bits are set even if out
        // lacked them; out's unrelated flags stay.
        out->flags = (out->flags & ~uint32_t(MatrixIdentity)) | MatrixOrthonormal;
    } else {
        // The result is no more orthonormal than its source, whatever out held before.
        const uint32_t flags = out->flags & MatrixFlagsKept;
        MatrixInvertGeneral(out, &source);
        out->flags = flags;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Module open and close: they work on the block being opened, which need not be current yet.

static MatrixGlobals *MatrixGlobalsIn(void *globals, int32_t offset)
{
    return reinterpret_cast<MatrixGlobals *>(static_cast<char *>(globals) + offset);
}

static void *MatrixModuleOpen(void *globals, int32_t offset, int32_t)
{
    MatrixGlobals *matrices = MatrixGlobalsIn(globals, offset);
    matrices->matrixPool = PoolCreate(sizeof(Matrix), 50, 4);
    if (!matrices->matrixPool) {
        // Failing here leaves the offset and the count untouched, so operations keep refusing.
        return nullptr;
    }
    matrices->identityMask = MatrixIdentity;
    matrices->multiply = MatrixMultiplyPortable;
    MatrixGlobalsOffset = offset;
    ++MatrixModuleInstances;
    return globals;
}

static void *MatrixModuleClose(void *globals, int32_t offset, int32_t)
{
    MatrixGlobals *matrices = MatrixGlobalsIn(globals, offset);
    if (matrices->matrixPool) {
        PoolDestroy(matrices->matrixPool);
        matrices->matrixPool = nullptr;
    }
    // Stops at zero so that a close without a successful open cannot make the count negative; from
    // -1, the next open would only reach 0 and every operation would still be refused.
    if (MatrixModuleInstances > 0) {
        --MatrixModuleInstances;
    }
    return globals;
}

const EngineModule MatrixModule = {0x402, int32_t(sizeof(MatrixGlobals)), MatrixModuleOpen,
                                   MatrixModuleClose};
