// Vectors, matrices and boxes with the vectors and matrices modules open: the square-root
// tables against correctly rounded roots, normalisation, transforms, multiplication and its
// identity shortcuts, every combine type, inversion, boxes, and a failing module open.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "engine_fixture.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/vector.h"

// Expected values come from outside the code under test: long double midpoints, double-precision
// roots, or matrices worked out by hand. Tests on this fixture run with the listed modules open,
// while the two MathModules tests install the services themselves to reach a module that failed to
// open or was not opened. Calls report trouble through a return value plus an error record, and
// taking that record clears it, so each expected failure is taken before the next check. Matrix
// flags are checked along with the rows, because they decide which shortcut a later multiplication
// or inversion takes.
class MathTest : public EngineFixture {
protected:
    // Filled in the constructor because gtest builds the fixture before it calls SetUp, which is
    // where the listed modules are opened.
    MathTest() { modules = {&ErrorModule, &VectorModule, &MatrixModule}; }
};

// Several tests compare whole matrices with memcmp, so all 64 bytes count: the flags and the words
// beside each row's three floats as well as the rows.
static_assert(sizeof(Matrix) == 64, "four 16-byte rows");
// A midpoint of two floats needs 25 bits, its square 50, and a grid value 12 more, which makes 62
// and fits in 64.
static_assert(std::numeric_limits<long double>::digits >= 64, "exact midpoint products");

// The empty initialiser zeroes the members that are not set here, so memcmp between two matrices
// does not depend on leftover stack contents.
static Matrix MakeMatrix(Vector right, Vector up, Vector at, Vector pos, uint32_t flags)
{
    Matrix m{};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    m.flags = flags;
    return m;
}

// A tolerance of 0 demands equal values but still accepts -0 for 0. A NaN in any component fails
// at every tolerance.
static void ExpectVectorNear(const Vector &got, const Vector &want, float tolerance,
                             const char *what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Looks at the rows alone. A product can pass here without carrying the identity flag, so flags
// need their own check.
static void ExpectIdentityNear(const Matrix &m, float tolerance)
{
    ExpectVectorNear(m.right, {1, 0, 0}, tolerance, "right");
    ExpectVectorNear(m.up, {0, 1, 0}, tolerance, "up");
    ExpectVectorNear(m.at, {0, 0, 1}, tolerance, "at");
    ExpectVectorNear(m.pos, {0, 0, 0}, tolerance, "pos");
}

// r is the correctly rounded square root of v (or of 1/v): the midpoints between r and its
// neighbours bracket the exact root. The products are exact in long double.
static bool IsRoundedRoot(float r, float v, bool reciprocal)
{
    const long double lo = (static_cast<long double>(r) + std::nextafter(r, 0.0f)) / 2;
    const long double hi = (static_cast<long double>(r) + std::nextafter(r, FLT_MAX)) / 2;
    if (reciprocal) {
        // Tests r * r * v against 1 instead of dividing by v, since a quotient would be rounded
        // and could no longer decide a close case.
        return lo * lo * v < 1.0L && hi * hi * v > 1.0L;
    }
    return lo * lo < v && hi * hi > v;
}

TEST_F(MathTest, TablesGiveCorrectlyRoundedRootsOnTheirGridAtEveryExponent)
{
    int failures = 0;
    // Two ranges are needed because halving an exponent leaves a remainder for odd ones: the roots
    // of [2, 4) are not those of [1, 2) times a power of two.
    for (uint32_t half : {0x3F800000u, 0x40000000u}) {   // [1, 2) and [2, 4)
        // A step of 0x1000 changes the top 11 mantissa bits, giving 2048 grid values per range.
        // The failure limit keeps a broken table from flooding the log, and once reached it ends
        // the second range too.
        for (uint32_t i = 0; i < 2048 && failures < 10; ++i) {
            const float v = std::bit_cast<float>(half + i * 0x1000u);
            const float root = FastSqrt(v);
            const float inverse = FastInvSqrt(v);
            if (!IsRoundedRoot(root, v, false) || !IsRoundedRoot(inverse, v, true)) {
                ADD_FAILURE() << "grid value " << v << ": " << root << ", " << inverse;
                ++failures;
            }
            // Scaling by 4^k scales the roots by exactly 2^k, down to the smallest normal
            // and up to the largest exponent.
            for (int k : {-63, -31, -1, 1, 17, 63}) {
                // With k = -63 the value 1.0 becomes 2^-126, the smallest normal float. With k =
                // 63 a value in [2, 4) gets exponent 127, the largest finite one.
                const float scaled = std::ldexp(v, 2 * k);
                // Exact comparison is right here: ldexp by a power of two does not round while the
                // result stays normal.
                if (FastSqrt(scaled) != std::ldexp(root, k) ||
                    FastInvSqrt(scaled) != std::ldexp(inverse, -k)) {
                    ADD_FAILURE() << "grid value " << v << " times 4^" << k;
                    ++failures;
                }
            }
        }
    }
}

TEST_F(MathTest, TableLookupRoundsToTheNearestGridPoint)
{
    // 1.0 and 2.0 are the first grid points of their exponents, so rounding up to them has to
    // carry from the mantissa into the exponent.
    for (uint32_t grid : {0x3F800000u, 0x3FA34000u, 0x40000000u, 0x407FF000u, 0x42C81000u}) {
        const float at = std::bit_cast<float>(grid);
        const float below = std::bit_cast<float>(grid - 0x1000u);
        // Half a step is 0x800. For grid 0x40000000 this is 0x3FFFF800; adding 0x800 and dropping
        // the low 12 bits gives 0x40000000 again.
        const float nearlyHalfBelow = std::bit_cast<float>(grid - 0x800u);   // rounds up
        // One unit lower, 0x3FFFF7FF plus 0x800 is 0x3FFFFFFF, which drops to 0x3FFFF000, the grid
        // point below.
        const float pastHalfBelow = std::bit_cast<float>(grid - 0x801u);     // rounds down
        EXPECT_EQ(FastSqrt(nearlyHalfBelow), FastSqrt(at)) << std::hex << grid;
        EXPECT_EQ(FastInvSqrt(nearlyHalfBelow), FastInvSqrt(at)) << std::hex << grid;
        EXPECT_EQ(FastSqrt(pastHalfBelow), FastSqrt(below)) << std::hex << grid;
        EXPECT_EQ(FastInvSqrt(pastHalfBelow), FastInvSqrt(below)) << std::hex << grid;
    }
}

TEST_F(MathTest, RootsAreExactAtPowersOfFourAndWithinElevenBitsElsewhere)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastInvSqrt(0.25f), 2.0f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastInvSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    // The inverse root of zero is defined as 0, not infinity, and is not an error: the check at
    // the end of the test expects no record.
    EXPECT_EQ(FastInvSqrt(0.0f), 0.0f);

    // The nearest grid point is at most 2^-12 away in relative terms, and a root halves that to
    // about 2^-13, so 2^-11 leaves room for rounding.
    const float bound = std::ldexp(1.0f, -11);
    // FLT_MIN and FLT_MAX are the ends of the normal range. FLT_MAX rounds up to 2^128, which is
    // not a finite float, yet its root 2^64 is.
    for (float v : {2.0f, 3.0f, 0.1f, 0.5f, 8.0f, 1.9999f, 12345.678f, 1e-30f, 1e30f, FLT_MIN,
                    FLT_MAX, 3.999f, 1.0001f}) {
        const double exact = std::sqrt(double(v));
        EXPECT_LE(std::fabs(FastSqrt(v) - exact) / exact, bound) << v;
        // Multiplying by the exact root is dividing by the exact inverse, so this is a relative
        // error like the one above.
        EXPECT_LE(std::fabs(FastInvSqrt(v) - 1.0 / exact) * exact, bound) << v;
    }
    EXPECT_EQ(ErrorTake().code, ErrorNone);
}

TEST_F(MathTest, NormalizeGivesTheLengthAndAUnitVector)
{
    // The extreme cases keep their squares within float range: 1e-10 squares to 1e-20, and the
    // last vector's squares add up to about 5.25e30.
    const Vector cases[] = {{3, 4, 0}, {0, 0, -2}, {1, 1, 1}, {-2, 3, 6}, {1e-10f, 0, 0},
                            {1e15f, -2e15f, 5e14f}};
    for (const Vector &in : cases) {
        const double exact = std::sqrt(double(in.x) * in.x + double(in.y) * in.y +
                                       double(in.z) * in.z);
        Vector out{};
        const float length = VecNormalize(&out, &in);
        // Dividing by the exact length makes the tolerance relative, so one bound serves lengths
        // from 1e-10 to above 1e15.
        EXPECT_NEAR(length / exact, 1.0, 1e-3) << in.x << " " << in.y << " " << in.z;
        EXPECT_NEAR(VecLength(&in) / exact, 1.0, 1e-3);
        EXPECT_NEAR(std::sqrt(VecDot(out, out)), 1.0, 1e-3);
        ExpectVectorNear(out, VecScale(in, float(1.0 / exact)), 1e-3f, "direction");

        Vector fast{};
        // The fast form returns the factor it multiplied by, 1 / length, where VecNormalize
        // returns the length. Callers cannot swap one for the other without changing how they use
        // the result.
        const float factor = VecNormalizeFast(&fast, &in);
        EXPECT_NEAR(factor * exact, 1.0, 1e-3);
        EXPECT_EQ(std::memcmp(&fast, &out, sizeof(Vector)), 0);
    }
    EXPECT_EQ(ErrorTake().code, ErrorNone);

    const Vector zero{0, 0, 0};
    // Nonzero contents show that normalising a zero vector writes zeros to the output and does not
    // leave it untouched.
    Vector out{7, 8, 9};
    EXPECT_EQ(VecNormalize(&out, &zero), 0.0f);
    ExpectVectorNear(out, zero, 0.0f, "zero vector");
    const ErrorRecord error = ErrorTake();
    EXPECT_EQ(error.code, uint32_t(ErrorZeroVector));
    EXPECT_EQ(error.module, ErrorModuleCore);

    out = Vector{7, 8, 9};
    // The fast form gives the same zero result but records no error, so the caller has to test the
    // returned factor.
    EXPECT_EQ(VecNormalizeFast(&out, &zero), 0.0f);
    ExpectVectorNear(out, zero, 0.0f, "zero vector, fast");
    EXPECT_EQ(ErrorTake().code, ErrorNone);
}

TEST_F(MathTest, TransformPointsAndVectorsInPlace)
{
    const Matrix m = MakeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {100, 200, 300}, 0);
    Vector points[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, -1, 0.5f}};
    Vector vectors[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, -1, 0.5f}};
    // Source and destination are the same array, so all three components of an element must be
    // read before its result is stored.
    EXPECT_EQ(TransformPoints(points, points, 4, &m), points);
    EXPECT_EQ(TransformVectors(vectors, vectors, 4, &m), vectors);
    // Each result is x * right + y * up + z * at. For (2, -1, 0.5) the first component is 2 - 4 +
    // 3.5 = 1.5.
    const Vector want[] = {{1, 2, 3}, {4, 5, 6}, {12, 15, 19}, {1.5f, 3, 5}};
    for (int i = 0; i < 4; ++i) {
        ExpectVectorNear(vectors[i], want[i], 1e-5f, "vector");
        // Points also add the position. Neighbouring floats near 300 are about 3e-5 apart, so the
        // tolerance of 1e-5 used for vectors would be tighter than one step.
        ExpectVectorNear(points[i], VecAdd(want[i], m.pos), 1e-4f, "point");
    }
}

TEST_F(MathTest, CreatedMatricesAreIdentitiesFromThePool)
{
    // All 120 stay alive together, so the pool cannot satisfy the loop by handing back a matrix
    // that was just released.
    Matrix *created[120];
    for (Matrix *&m : created) {
        m = MatrixCreate();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags, 0x20003u);
        ExpectIdentityNear(*m, 0.0f);
    }
    EXPECT_NE(created[0], created[119]);
    for (Matrix *m : created) {
        EXPECT_TRUE(MatrixDestroy(m));
    }
    Matrix direct{};
    // Starts with other bits set to show that MatrixSetIdentity overwrites the flags and does not
    // merge into them.
    direct.flags = 7;
    MatrixSetIdentity(&direct);
    EXPECT_EQ(direct.flags, 0x20003u);
    EXPECT_EQ(MatrixUpdate(&direct), &direct);
    // MatrixUpdate drops every flag, even though the rows still form an identity.
    EXPECT_EQ(direct.flags, 0u);
}

TEST_F(MathTest, MultiplyByAnIdentityCopiesTheOtherOperandWithItsFlags)
{
    Matrix *identity = MatrixCreate();
    ASSERT_NE(identity, nullptr);
    // The flag 0x40 shows that the shortcut copies the operand's flags as they are and does not
    // compute new ones.
    const Matrix other = MakeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {1, 1, 1}, 0x40);
    Matrix out = MakeMatrix({9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, 0x20003);
    EXPECT_EQ(MatrixMultiply(&out, identity, &other), &out);
    EXPECT_EQ(std::memcmp(&out, &other, sizeof(Matrix)), 0);
    // After the first product the output already equals the other operand. Changing its flags
    // makes the next comparison fail if the second call writes nothing.
    out.flags = 0x20003;
    MatrixMultiply(&out, &other, identity);
    EXPECT_EQ(std::memcmp(&out, &other, sizeof(Matrix)), 0);
    MatrixDestroy(identity);
}

TEST_F(MathTest, MultiplyComputesAThenBAndKeepsOrthonormalOnlyForTwoOrthonormals)
{
    const Matrix general = MakeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {1, 1, 1}, 0);
    const Matrix scale = MakeMatrix({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {10, 20, 30}, 0);
    Matrix out{};
    // The output starts out marked as an identity. If the product kept that mark, later
    // multiplications would take the shortcut and ignore its rows.
    out.flags = 0x20003;
    MatrixMultiply(&out, &general, &scale);
    ExpectVectorNear(out.right, {2, 6, 12}, 0, "right");
    ExpectVectorNear(out.up, {8, 15, 24}, 0, "up");
    ExpectVectorNear(out.at, {14, 24, 40}, 0, "at");
    // The position passes through the second matrix as a point: (1 * 2 + 10, 1 * 3 + 20, 1 * 4 +
    // 30) = (12, 23, 34).
    ExpectVectorNear(out.pos, {12, 23, 34}, 0, "pos");
    EXPECT_EQ(out.flags, 0u);

    // Move by (1, 2, 3), then turn 90 degrees about z.
    const Matrix move = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, 3);
    const Matrix turn = MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}, 3);
    struct Case {
        uint32_t outFlags, want;
    };
    // The output's own earlier flags take part: the result is the low two bits that the output and
    // both operands share. 0x20001 therefore ends as 1, and an output with cleared bits stays at 0
    // even for two orthonormal operands.
    for (Case c : {Case{0x20003, 3}, Case{0x20000, 0}, Case{0x20001, 1}}) {
        out.flags = c.outFlags;
        MatrixMultiply(&out, &move, &turn);
        ExpectVectorNear(out.right, turn.right, 0, "right");
        ExpectVectorNear(out.up, turn.up, 0, "up");
        ExpectVectorNear(out.at, turn.at, 0, "at");
        ExpectVectorNear(out.pos, {-2, 1, 3}, 0, "pos");
        EXPECT_EQ(out.flags, c.want) << c.outFlags;
    }
}

// One combining call on a copy of `start`, and the matrix it must leave.
struct CombineCase {
    const char *name;
    // A std::function lets lambdas with different captures share one table. They capture by
    // reference, so the table must not outlive the locals it uses.
    std::function<Matrix *(Matrix *, int32_t)> operation;
    // 0 replaces the matrix, 1 applies the new operation before it, and 2 applies it after.
    int32_t combine;
    Vector right, up, at, pos;
    uint32_t flags;
};

TEST_F(MathTest, EveryCombineTypeOfEveryOperation)
{
    // A quarter turn about z, then a move by (1, 2, 3).
    const Matrix start = MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, 3);
    const Vector xAxis{2, 0, 0};   // not unit: MatrixRotate normalises it
    const Vector scale{2, 3, 4};
    const Vector move{10, 20, 30};
    // A quarter turn about x (y goes to z), then a move by (5, 6, 7).
    const Matrix turnX = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {5, 6, 7}, 3);

    auto rotate = [&](Matrix *m, int32_t t) { return MatrixRotate(m, &xAxis, 90.0f, t); };
    auto scaleBy = [&](Matrix *m, int32_t t) { return MatrixScale(m, &scale, t); };
    auto translate = [&](Matrix *m, int32_t t) { return MatrixTranslate(m, &move, t); };
    auto transform = [&](Matrix *m, int32_t t) { return MatrixTransform(m, &turnX, t); };

    // For "translate pre", the move (10, 20, 30) goes through the start matrix first: turned it is
    // (-20, 10, 30), and adding (1, 2, 3) gives (-19, 12, 33). Rotations and translations keep
    // flags 3 and scales clear them. A transform keeps the flags of its argument on replace, but
    // pre and post end with 0 although both operands carry 3.
    const CombineCase cases[] = {
        {"rotate replace", rotate, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}, 3},
        {"rotate pre", rotate, 1, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 2, 3}, 3},
        {"rotate post", rotate, 2, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {1, -3, 2}, 3},
        {"scale replace", scaleBy, 0, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0}, 0},
        {"scale pre", scaleBy, 1, {0, 2, 0}, {-3, 0, 0}, {0, 0, 4}, {1, 2, 3}, 0},
        {"scale post", scaleBy, 2, {0, 3, 0}, {-2, 0, 0}, {0, 0, 4}, {2, 6, 12}, 0},
        {"translate replace", translate, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}, 3},
        {"translate pre", translate, 1, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {-19, 12, 33}, 3},
        {"translate post", translate, 2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {11, 22, 33}, 3},
        {"transform replace", transform, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {5, 6, 7}, 3},
        {"transform pre", transform, 1, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {-5, 7, 10}, 0},
        {"transform post", transform, 2, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {6, 3, 9}, 0},
    };
    for (const CombineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The operations work in place, so each case needs its own copy.
        Matrix m = start;
        EXPECT_EQ(c.operation(&m, c.combine), &m);
        ExpectVectorNear(m.right, c.right, 1e-6f, "right");
        ExpectVectorNear(m.up, c.up, 1e-6f, "up");
        ExpectVectorNear(m.at, c.at, 1e-6f, "at");
        // Looser than for the other rows because positions reach 33, where neighbouring floats are
        // already about 4e-6 apart.
        ExpectVectorNear(m.pos, c.pos, 1e-5f, "pos");
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_EQ(ErrorTake().code, ErrorNone);
    }
}

TEST_F(MathTest, CombiningAFreshMatrixSetsItsFlags)
{
    const Vector v{1, 2, 3};
    const Vector zAxis{0, 0, 1};
    struct Case {
        const char *name;
        std::function<Matrix *(Matrix *, int32_t)> operation;
        int32_t combine;
        uint32_t flags;
    };
    // A fresh matrix carries 0x20003. The identity bit has to go in each case, or a later
    // multiplication would skip the matrix.
    const Case cases[] = {
        {"translate replace", [&](Matrix *m, int32_t t) { return MatrixTranslate(m, &v, t); },
         0, 3},
        {"translate post", [&](Matrix *m, int32_t t) { return MatrixTranslate(m, &v, t); }, 2,
         3},
        {"scale replace", [&](Matrix *m, int32_t t) { return MatrixScale(m, &v, t); }, 0, 0},
        {"rotate pre", [&](Matrix *m, int32_t t) { return MatrixRotate(m, &zAxis, 30, t); }, 1,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix *m = MatrixCreate();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(c.operation(m, c.combine), m);
        EXPECT_EQ(m->flags, c.flags);
        MatrixDestroy(m);
    }

    // Pre-concatenating a rotation onto the identity takes the shortcut: the rotation itself.
    Matrix *m = MatrixCreate();
    ASSERT_NE(m, nullptr);
    MatrixRotate(m, &zAxis, 90, CombinePreConcat);
    ExpectVectorNear(m->right, {0, 1, 0}, 1e-6f, "right");
    ExpectVectorNear(m->up, {-1, 0, 0}, 1e-6f, "up");
    ExpectVectorNear(m->at, {0, 0, 1}, 1e-6f, "at");
    MatrixDestroy(m);
}

TEST_F(MathTest, AnInvalidCombineTypeFailsAndLeavesTheMatrixAlone)
{
    const Vector v{1, 2, 3};
    const Matrix other = MakeMatrix({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {4, 5, 6}, 0);
    const std::function<Matrix *(Matrix *, int32_t)> operations[] = {
        [&](Matrix *m, int32_t t) { return MatrixRotate(m, &v, 45, t); },
        [&](Matrix *m, int32_t t) { return MatrixRotateCosSin(m, &v, 0.5f, 0.5f, t); },
        [&](Matrix *m, int32_t t) { return MatrixScale(m, &v, t); },
        [&](Matrix *m, int32_t t) { return MatrixTranslate(m, &v, t); },
        [&](Matrix *m, int32_t t) { return MatrixTransform(m, &other, t); },
    };
    // The rows are distinct and flags are set, so a write made before the combine type is rejected
    // shows up in the memcmp.
    const Matrix start = MakeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 0x20003);
    // 3 and -1 lie just outside the valid range of 0 to 2 on either side.
    for (int32_t combine : {3, -1, 1000}) {
        for (const auto &operation : operations) {
            Matrix m = start;
            EXPECT_EQ(operation(&m, combine), nullptr);
            EXPECT_EQ(std::memcmp(&m, &start, sizeof(Matrix)), 0);
            const ErrorRecord error = ErrorTake();
            EXPECT_EQ(error.code, uint32_t(ErrorCombineType));
            // A bad combine type is recorded under module 0, unlike the zero-vector error, which
            // is recorded under ErrorModuleCore.
            EXPECT_EQ(error.module, 0);
        }
    }
}

TEST_F(MathTest, InverseTimesOriginalIsTheIdentity)
{
    Matrix *orthonormal = MatrixCreate();
    ASSERT_NE(orthonormal, nullptr);
    const Vector axis{1, 2, 3};
    const Vector move{4, -5, 6};
    MatrixRotate(orthonormal, &axis, 37, CombineReplace);
    // Moving after the rotation leaves the rotation rows alone, so the matrix stays orthonormal
    // with the move as its position.
    MatrixTranslate(orthonormal, &move, CombinePostConcat);
    // Stops the test here if the flags differ, since the loop relies on having one orthonormal and
    // one general source.
    ASSERT_EQ(orthonormal->flags, 3u);

    // The determinant is 2 * 12 + 1 * 1 = 25, well away from zero, so the general inverse is well
    // conditioned.
    const Matrix general = MakeMatrix({2, 0, 1}, {1, 3, 0}, {0, 1, 4}, {1, 2, 3}, 0);
    for (const Matrix *m : {static_cast<const Matrix *>(orthonormal), &general}) {
        Matrix *inverse = MatrixCreate();
        ASSERT_NE(inverse, nullptr);
        EXPECT_EQ(MatrixInvert(inverse, m), inverse);
        // Never identity; orthonormal only when the source is.
        EXPECT_EQ(inverse->flags, m->flags & 3u);
        Matrix product{};
        MatrixMultiply(&product, m, inverse);
        ExpectIdentityNear(product, 1e-5f);
        // Both orders are checked, because an error in the inverse's position could be hidden in
        // one of them by the tolerance.
        MatrixMultiply(&product, inverse, m);
        ExpectIdentityNear(product, 1e-5f);
        MatrixDestroy(inverse);
    }
    MatrixDestroy(orthonormal);

    // By hand: a scale by (2, 4, 8) and a move by (2, 4, 8).
    const Matrix scaled = MakeMatrix({2, 0, 0}, {0, 4, 0}, {0, 0, 8}, {2, 4, 8}, 0);
    Matrix inverse{};
    MatrixInvert(&inverse, &scaled);
    ExpectVectorNear(inverse.right, {0.5f, 0, 0}, 0, "right");
    ExpectVectorNear(inverse.up, {0, 0.25f, 0}, 0, "up");
    ExpectVectorNear(inverse.at, {0, 0, 0.125f}, 0, "at");
    // The position is the negated move divided by the scale: -(2/2, 4/4, 8/8). Powers of two keep
    // every step exact, hence the zero tolerances.
    ExpectVectorNear(inverse.pos, {-1, -1, -1}, 0, "pos");

    // The identity is copied.
    Matrix identity{};
    MatrixSetIdentity(&identity);
    // Starts as a different matrix, so the comparison fails if nothing is copied.
    Matrix copy = scaled;
    MatrixInvert(&copy, &identity);
    EXPECT_EQ(std::memcmp(&copy, &identity, sizeof(Matrix)), 0);
    EXPECT_EQ(ErrorTake().code, ErrorNone);
}

TEST_F(MathTest, InvertingASingularMatrixIsFiniteWithoutError)
{
    // Three ways to reach determinant 0: one zero row, all rows zero, and a second row that is
    // twice the first.
    const Matrix singular[] = {
        MakeMatrix({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 2, 3}, 0),
        MakeMatrix({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, 0),
        MakeMatrix({1, 2, 3}, {2, 4, 6}, {0, 1, 1}, {5, 5, 5}, 0),
    };
    for (const Matrix &m : singular) {
        Matrix out{};
        EXPECT_EQ(MatrixInvert(&out, &m), &out);
        for (const Vector &row : {out.right, out.up, out.at, out.pos}) {
            EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z));
        }
        EXPECT_EQ(ErrorTake().code, ErrorNone);
    }
    // Determinant 0 counts as 1: the cofactor matrix of rows (1,0,0), (0,0,0), (0,0,1).
    Matrix out{};
    MatrixInvert(&out, &singular[0]);
    ExpectVectorNear(out.right, {0, 0, 0}, 0, "right");
    ExpectVectorNear(out.up, {0, 1, 0}, 0, "up");
    ExpectVectorNear(out.at, {0, 0, 0}, 0, "at");
    // The position still follows from the substituted inverse: (1, 2, 3) through these rows is (0,
    // 2, 0), then negated.
    ExpectVectorNear(out.pos, {0, -2, 0}, 0, "pos");
}

TEST_F(MathTest, BoundingBoxes)
{
    const Vector points[] = {{1, 2, 3}, {-1, 5, 0}, {4, -2, 3}, {0, 0, 7}};
    BBox box{};
    EXPECT_EQ(BBoxCalculate(&box, points, 4), &box);
    // Each component is taken separately, so the corner need not be an input point: 4, 5 and 7
    // come from three different points.
    ExpectVectorNear(box.sup, {4, 5, 7}, 0, "sup");
    ExpectVectorNear(box.inf, {-1, -2, 0}, 0, "inf");

    // The box still holds the larger result, so this shows that calculating starts afresh and does
    // not extend the old box.
    EXPECT_EQ(BBoxCalculate(&box, points, 1), &box);
    ExpectVectorNear(box.sup, points[0], 0, "single sup");
    ExpectVectorNear(box.inf, points[0], 0, "single inf");

    const Vector inside{0.5f, 2, 3};
    // Below the box in x, above it in y and within it in z, so one point moves both corners and
    // leaves z alone.
    const Vector outside{-3, 9, 3};
    BBoxCalculate(&box, points, 4);
    EXPECT_EQ(BBoxAddPoint(&box, &inside), &box);
    ExpectVectorNear(box.sup, {4, 5, 7}, 0, "sup after inside");
    ExpectVectorNear(box.inf, {-1, -2, 0}, 0, "inf after inside");
    BBoxAddPoint(&box, &outside);
    ExpectVectorNear(box.sup, {4, 9, 7}, 0, "sup after outside");
    ExpectVectorNear(box.inf, {-3, -2, 0}, 0, "inf after outside");
    EXPECT_EQ(ErrorTake().code, ErrorNone);

    // No points means no box: the call returns null and records an error instead of producing an
    // empty box.
    EXPECT_EQ(BBoxCalculate(&box, points, 0), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
}

// ---------------------------------------------------------------------------------------------
// The modules' own lifecycle.

// Fails the nth allocation of a square-root table (16 KiB); counts from 1.
static int TableAllocationToFail;
// Kept at file scope because the allocation callback receives nothing but a size. It must be reset
// before each run.
static int TableAllocations;

static void *FailingAlloc(size_t size)
{
    // The size test comes first, so other allocations are neither counted nor failed. 16384 bytes
    // hold 4096 floats, one for each of the 2 * 2048 grid values.
    if (size == 16384 && ++TableAllocations == TableAllocationToFail) {
        return nullptr;
    }
    return DefaultMemoryFunctions.memAlloc(size);
}

TEST(MathModules, AFailedTableAllocationFailsTheOpenWithoutLeaking)
{
    // Failing the first table leaves nothing to undo; failing the second leaves a finished first
    // table that the open must give back.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        MemoryFunctionTable memory = DefaultMemoryFunctions;
        memory.memAlloc = FailingAlloc;
        TableAllocationToFail = failing;
        TableAllocations = 0;
        ASSERT_TRUE(EngineInstallServices(&memory, 0));
        // Registration has to come before the block is allocated, because it enlarges currentSize,
        // which sets the block's size.
        ASSERT_GE(RegisterGlobalsExtension(VectorModule.globalsSize, VectorModule.extensionId,
                                           VectorModule.open, VectorModule.close),
                  0);
        EngineGlobals *block = static_cast<EngineGlobals *>(
            EngineAllocZeroed(1, size_t(GlobalsRegistry.currentSize)));
        ASSERT_NE(block, nullptr);
        // Copies the installed services into the block. The extension area behind them stays
        // zeroed.
        std::memcpy(block, &StaticGlobals, sizeof(EngineGlobals));
        CurrentGlobals = block;
        ErrorTake();

        EXPECT_EQ(ConstructExtensions(&GlobalsRegistry, block), nullptr);
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.code, uint32_t(ErrorOutOfMemory));
        // The count stops at the failing request, so no further table is asked for after a
        // failure.
        EXPECT_EQ(TableAllocations, failing);
        // The module stays closed: lookups report it instead of reading a missing table.
        EXPECT_EQ(FastSqrt(4.0f), 0.0f);
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorEngineState));

        // The current block is switched back before this one is freed, so the service removal does
        // not work on released memory.
        CurrentGlobals = &StaticGlobals;
        DefaultMemoryFunctions.memFree(block);
        EngineRemoveServices();
    }
}

TEST(MathModules, OperationsNeedTheirModulesOpen)
{
    ASSERT_TRUE(EngineInstallServices(nullptr, 0));
    // Clears whatever record is left, so the codes below come from the calls they follow.
    ErrorTake();
    EXPECT_EQ(FastInvSqrt(4.0f), 0.0f);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorEngineState));
    EXPECT_EQ(MatrixCreate(), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorEngineState));
    // Zeroed matrices carry no identity flag, and the multiplication still refuses to run while
    // its module is closed.
    Matrix a{}, b{}, out{};
    EXPECT_EQ(MatrixMultiply(&out, &a, &b), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorEngineState));
    Vector p{1, 2, 3};
    EXPECT_EQ(TransformPoints(&p, &p, 1, &a), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorEngineState));
    EngineRemoveServices();
}
