// Surface evaluation: knot spans and bases, the derivative surfaces, grid positions and normals
// against independent double-precision references (Bezier by de Casteljau, B-splines by the
// recursive definition), the limit normal at poles and collapsed edges, the evaluator's scratch,
// and NormaliseModel. The engine runs on the null driver: no window, no platform layer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/surface/tests/surface_engine_test.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/vector.h"

namespace fs = std::filesystem;

namespace {

// A control point in Cartesian form with its weight.
struct Cp {
    double x, y, z, w;
};

// A patch record built directly: knots, and points row by row (U fastest).
NurbsSurface *MakePatch(int32_t kU, int32_t kV, const std::vector<float> &knotsU,
                        const std::vector<float> &knotsV, int32_t nU, int32_t nV,
                        const std::vector<Cp> &points)
{
    std::vector<float> homogeneous;
    std::vector<float> weights;
    for (const Cp &p : points) {
        homogeneous.insert(homogeneous.end(),
                           {float(p.x * p.w), float(p.y * p.w), float(p.z * p.w)});
        weights.push_back(float(p.w));
    }
    return MakeSurfaceRecord(kU, kV, knotsU, knotsV, nU, nV, homogeneous, weights);
}

NurbsSurface *LoadModel(const char *name)
{
    const std::string path = std::string(CORVEL_MODELS_DIR) + "/" + name;
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    EXPECT_NE(s, nullptr) << path << ": " << reason;
    return s;
}

struct Grid {
    int32_t resU = 0, resV = 0;
    std::vector<Vector> p, n;
    const Vector &P(int32_t i, int32_t j) const { return p[size_t(i * (resU + 1) + j)]; }
    const Vector &N(int32_t i, int32_t j) const { return n[size_t(i * (resU + 1) + j)]; }
};

Grid EvaluateWholeGrid(NurbsSurface *s, int32_t resU, int32_t resV)
{
    Grid g;
    g.resU = resU;
    g.resV = resV;
    g.p.resize(size_t(resU + 1) * size_t(resV + 1));
    g.n.resize(g.p.size());
    EXPECT_EQ(BuildDerivativeSurfaces(s), 1);
    const NurbsGridWindow window = NurbsWholeGrid(resU, resV);
    EXPECT_EQ(EvaluateSurfaceGrid(s, &window, g.p.data(), g.n.data()), 1);
    return g;
}

double Length(const double *a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Angle in degrees between a computed normal and a reference direction (any length).
double AngleDegrees(const Vector &n, const double *ref)
{
    const double nl = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    const double rl = Length(ref);
    if (nl == 0.0 || rl == 0.0) {
        return 180.0;
    }
    double c = (n.x * ref[0] + n.y * ref[1] + n.z * ref[2]) / (nl * rl);
    c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
    return std::acos(c) * 180.0 / M_PI;
}

double Distance(const Vector &p, const double *ref)
{
    const double d[3] = {p.x - ref[0], p.y - ref[1], p.z - ref[2]};
    return Length(d);
}

// ---------------------------------------------------------------------------------------------
// Reference B-spline: the recursive definition in double over the whole net. At the domain end
// the intervals are taken closed on the right, so the end value is the limit from inside.

double RefBasis(const float *t, int32_t i, int32_t k, double x, double end)
{
    if (k == 1) {
        if (x == end) {
            return (t[i] < x && x <= t[i + 1]) ? 1.0 : 0.0;
        }
        return (t[i] <= x && x < t[i + 1]) ? 1.0 : 0.0;
    }
    double value = 0.0;
    const double a = double(t[i + k - 1]) - t[i];
    const double b = double(t[i + k]) - t[i + 1];
    if (a > 0.0) {
        value += (x - t[i]) / a * RefBasis(t, i, k - 1, x, end);
    }
    if (b > 0.0) {
        value += (t[i + k] - x) / b * RefBasis(t, i + 1, k - 1, x, end);
    }
    return value;
}

double RefBasisDerivative(const float *t, int32_t i, int32_t k, double x, double end)
{
    double value = 0.0;
    const double a = double(t[i + k - 1]) - t[i];
    const double b = double(t[i + k]) - t[i + 1];
    if (a > 0.0) {
        value += RefBasis(t, i, k - 1, x, end) / a;
    }
    if (b > 0.0) {
        value -= RefBasis(t, i + 1, k - 1, x, end) / b;
    }
    return (k - 1) * value;
}

struct RefPoint {
    double p[3], du[3], dv[3], n[3];
};

RefPoint RefEvaluate(const NurbsSurface *s, double u, double v)
{
    double a[4] = {}, au[4] = {}, av[4] = {};
    for (int32_t r = 0; r < s->pointsV; ++r) {
        const double nv = RefBasis(s->knotsV, r, s->orderV, v, s->vMax);
        const double dnv = RefBasisDerivative(s->knotsV, r, s->orderV, v, s->vMax);
        for (int32_t c = 0; c < s->pointsU; ++c) {
            const double nu = RefBasis(s->knotsU, c, s->orderU, u, s->uMax);
            const double dnu = RefBasisDerivative(s->knotsU, c, s->orderU, u, s->uMax);
            const int32_t idx = r * s->pointsU + c;
            const double h[4] = {s->points[3 * idx], s->points[3 * idx + 1],
                                 s->points[3 * idx + 2], s->weights[idx]};
            for (int x = 0; x < 4; ++x) {
                a[x] += nu * nv * h[x];
                au[x] += dnu * nv * h[x];
                av[x] += nu * dnv * h[x];
            }
        }
    }
    RefPoint out;
    for (int x = 0; x < 3; ++x) {
        out.p[x] = a[x] / a[3];
        out.du[x] = (au[x] - au[3] * out.p[x]) / a[3];
        out.dv[x] = (av[x] - av[3] * out.p[x]) / a[3];
    }
    out.n[0] = out.du[1] * out.dv[2] - out.du[2] * out.dv[1];
    out.n[1] = out.du[2] * out.dv[0] - out.du[0] * out.dv[2];
    out.n[2] = out.du[0] * out.dv[1] - out.du[1] * out.dv[0];
    return out;
}

double GridU(const NurbsSurface *s, int32_t j, int32_t res)
{
    return s->uMin + j * (double(s->uMax) - s->uMin) / res;
}

double GridV(const NurbsSurface *s, int32_t i, int32_t res)
{
    return s->vMin + i * (double(s->vMax) - s->vMin) / res;
}

// The reference normal; where Du x Dv vanishes (or one derivative is lost next to the other,
// as at a collapsed edge whose float points coincide only to rounding), that of a point 1e-4
// of the domain inside, whose normal is within about 0.02 degree of the limit on the samples.
RefPoint RefEvaluateWithLimit(const NurbsSurface *s, double u, double v)
{
    RefPoint r = RefEvaluate(s, u, v);
    const double lu = Length(r.du), lv = Length(r.dv);
    if (Length(r.n) > 1e-4 * lu * lv && std::min(lu, lv) > 1e-5 * std::max(lu, lv)) {
        return r;
    }
    const double eu = 1e-4 * (double(s->uMax) - s->uMin);
    const double ev = 1e-4 * (double(s->vMax) - s->vMin);
    const RefPoint inside = RefEvaluate(s, u + (u < 0.5 * (s->uMin + s->uMax) ? eu : -eu),
                                        v + (v < 0.5 * (s->vMin + s->vMax) ? ev : -ev));
    for (int x = 0; x < 3; ++x) {
        r.n[x] = inside.n[x];
    }
    return r;
}

// Moves the knots (and the domain) by `offset`: the same surface over other parameters. Far
// from 0 the float parameters are coarse, so a domain shrunk by a few millionths is the
// domain itself.
void ShiftKnots(NurbsSurface *s, float offset)
{
    for (int32_t i = 0; i < s->knotCountU; ++i) {
        s->knotsU[i] += offset;
    }
    for (int32_t i = 0; i < s->knotCountV; ++i) {
        s->knotsV[i] += offset;
    }
    s->uMin += offset;
    s->uMax += offset;
    s->vMin += offset;
    s->vMax += offset;
}

}   // namespace

class EvalTest : public SurfaceEngineTest {
protected:
    void SetUp() override
    {
        SurfaceEngineTest::SetUp();
        ErrorTake();
    }
};

// ---------------------------------------------------------------------------------------------
// Spans and bases.

TEST_F(EvalTest, KnotSpanAtDomainEndsRepeatedKnotsAndOutside)
{
    // Quadratic, double interior knot at 0.5.
    const float quadratic[] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    // Linear with the end knot repeated once more than the order: span 2 is empty.
    const float overfull[] = {0, 0, 1, 1, 1};
    // Cubic with a fully repeated interior knot (a break in the curve).
    const float broken[] = {0, 0, 0, 0, 0.4f, 0.4f, 0.4f, 0.4f, 1, 1, 1, 1};
    // Linear with the start knot repeated once more than the order: span 1 is empty.
    const float overfullStart[] = {0, 0, 0, 1, 1};
    struct Case {
        const float *knots;
        int32_t n, k;
        float t;
        int32_t span;
    } cases[] = {
        {quadratic, 5, 3, 0.0f, 2},   {quadratic, 5, 3, 0.25f, 2}, {quadratic, 5, 3, 0.5f, 4},
        {quadratic, 5, 3, 0.75f, 4},  {quadratic, 5, 3, 1.0f, 4},  {quadratic, 5, 3, -3.0f, 2},
        {quadratic, 5, 3, 7.0f, 4},   {quadratic, 5, 3, NAN, 4},   {overfull, 3, 2, 0.0f, 1},
        {overfull, 3, 2, 1.0f, 1},    {broken, 8, 4, 0.0f, 3},     {broken, 8, 4, 0.39f, 3},
        {broken, 8, 4, 0.4f, 7},      {broken, 8, 4, 1.0f, 7},     {overfullStart, 3, 2, -1.0f, 2},
        {overfullStart, 3, 2, 0.0f, 2}, {overfullStart, 3, 2, 0.5f, 2},
    };
    for (const Case &c : cases) {
        const int32_t s = FindKnotSpan(c.n, c.k, c.t, c.knots);
        EXPECT_EQ(s, c.span) << "n " << c.n << " k " << c.k << " t " << c.t;
        EXPECT_LT(c.knots[s], c.knots[s + 1]);   // never an empty span
        // So the basis on it never divides by zero, even for a t outside the domain.
        float N[NurbsMaxOrder];
        EvaluateBasis(s, c.t, c.k, c.knots, N);
        for (int32_t i = 0; i < c.k && !std::isnan(c.t); ++i) {
            EXPECT_TRUE(std::isfinite(N[i])) << "t " << c.t << " N[" << i << "]";
        }
    }
}

TEST_F(EvalTest, BasisIsAPartitionOfUnityAndMatchesTheRecursiveDefinition)
{
    const std::vector<std::vector<float>> vectors = {
        {0, 1},                                            // order 1 needs n + 1 knots
        {0, 0, 1, 2, 2},                                   // order 2
        {0, 0, 0, 0.5f, 0.5f, 1, 1, 1},                    // order 3, double knot
        {0, 0, 0, 0, 0.12f, 0.3f, 0.38f, 0.7f, 1, 1, 1, 1},   // order 4, non-uniform
        {-2, -2, -2, -2, -2, -1, 0.5f, 3, 3, 3, 3, 3},     // order 5
        {0, 1, 2, 3, 4, 5, 6, 7},                          // order 4, unclamped
    };
    const int32_t orders[] = {1, 2, 3, 4, 5, 4};
    for (size_t v = 0; v < vectors.size(); ++v) {
        const float *knots = vectors[v].data();
        const int32_t k = orders[v];
        const int32_t n = int32_t(vectors[v].size()) - k;
        const double lo = knots[k - 1], hi = knots[n];
        for (int32_t step = 0; step <= 64; ++step) {
            const float t = float(lo + (hi - lo) * step / 64.0);
            const int32_t s = FindKnotSpan(n, k, t, knots);
            float N[NurbsMaxOrder];
            EvaluateBasis(s, t, k, knots, N);
            double sum = 0.0;
            for (int32_t r = 0; r < k; ++r) {
                EXPECT_GE(N[r], -1e-7f);
                EXPECT_NEAR(N[r], RefBasis(knots, s - k + 1 + r, k, t, hi), 2e-6)
                    << "vector " << v << " t " << t << " r " << r;
                sum += N[r];
            }
            EXPECT_NEAR(sum, 1.0, 1e-6) << "vector " << v << " t " << t;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Derivative surfaces.

TEST_F(EvalTest, OrderTwoPatchHasAnOrderOneDerivativeOfScaledDifferences)
{
    // Linear in U over non-uniform knots, quadratic in V, rational.
    std::vector<Cp> pts;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            pts.push_back({double(c * c), double(r), 0.1 * r * c, 1.0 + 0.25 * (r + c)});
        }
    }
    NurbsSurface *s = Keep(MakePatch(2, 3, {0, 0, 0.25f, 1, 1}, {0, 0, 0, 1, 1, 1}, 3, 3, pts));
    ASSERT_EQ(BuildDerivativeSurfaces(s), 1);
    const NurbsSurface *su = s->derivU;
    const NurbsSurface *sv = s->derivV;
    ASSERT_TRUE(su && sv);
    EXPECT_EQ(su->orderU, 1);
    EXPECT_EQ(su->orderV, 3);
    EXPECT_EQ(su->pointsU, 2);
    EXPECT_EQ(su->pointsV, 3);
    EXPECT_EQ(su->knotCountU, 3);
    EXPECT_EQ(su->knotsU[0], 0.0f);
    EXPECT_EQ(su->knotsU[1], 0.25f);
    EXPECT_EQ(su->knotsU[2], 1.0f);
    EXPECT_FLOAT_EQ(su->uMin, 0.0f + 5e-6f);
    EXPECT_FLOAT_EQ(su->uMax, 1.0f - 5e-6f);
    EXPECT_EQ(sv->orderV, 2);
    EXPECT_EQ(sv->pointsV, 2);
    EXPECT_EQ(sv->knotCountV, 4);
    EXPECT_FLOAT_EQ(sv->vMax, 1.0f - 5e-6f);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 2; ++c) {
            const float f = 1.0f / (s->knotsU[c + 2] - s->knotsU[c + 1]);
            const int32_t a = r * 3 + c;
            for (int x = 0; x < 3; ++x) {
                EXPECT_FLOAT_EQ(su->points[3 * (r * 2 + c) + x],
                                f * (s->points[3 * (a + 1) + x] - s->points[3 * a + x]));
            }
            EXPECT_FLOAT_EQ(su->weights[r * 2 + c], f * (s->weights[a + 1] - s->weights[a]));
        }
    }
    // Along U the patch is linear between columns, so Du is the difference of the Cartesian
    // boundary points of each piece divided by its knot interval (here at row 0 and row 2).
    const Grid g = EvaluateWholeGrid(s, 8, 4);
    for (int32_t j = 0; j <= 8; ++j) {
        const double u = GridU(s, j, 8);
        for (int32_t i = 0; i <= 4; i += 4) {
            const RefPoint ref = RefEvaluateWithLimit(s, u, GridV(s, i, 4));
            EXPECT_LT(Distance(g.P(i, j), ref.p), 1e-6);
            EXPECT_LT(AngleDegrees(g.N(i, j), ref.n), 0.01) << i << " " << j;
        }
    }
}

TEST_F(EvalTest, ZeroLengthKnotIntervalsGiveZeroDerivativePoints)
{
    // A linear patch with a double interior knot in U: its middle difference spans nothing.
    std::vector<Cp> pts;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            pts.push_back({double(c), double(r), double(c % 2), 1.0});
        }
    }
    NurbsSurface *s = Keep(MakePatch(2, 2, {0, 0, 0.5f, 0.5f, 1, 1}, {0, 0, 1, 1}, 4, 2, pts));
    ASSERT_EQ(BuildDerivativeSurfaces(s), 1);
    for (int32_t r = 0; r < 2; ++r) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(s->derivU->points[3 * (r * 3 + 1) + x], 0.0f);
        }
        EXPECT_EQ(s->derivU->weights[r * 3 + 1], 0.0f);
        EXPECT_FLOAT_EQ(s->derivU->points[3 * (r * 3 + 0)], 2.0f);   // (1 - 0) / 0.5
    }
    const Grid g = EvaluateWholeGrid(s, 4, 2);
    for (const Vector &v : g.p) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    for (const Vector &v : g.n) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

TEST_F(EvalTest, MovedPointUpdateMatchesARebuild)
{
    NurbsSurface *s = Keep(LoadModel("wave.nrb"));
    ASSERT_EQ(BuildDerivativeSurfaces(s), 1);
    const int32_t column = 3, row = 2, index = row * s->pointsU + column;
    s->points[3 * index + 2] += 0.5f;
    s->weights[index] *= 1.5f;
    ASSERT_EQ(UpdateDerivativeSurfaces(s, column, row), 1);
    NurbsSurface *fresh = Keep(LoadModel("wave.nrb"));
    fresh->points[3 * index + 2] = s->points[3 * index + 2];
    fresh->weights[index] = s->weights[index];
    ASSERT_EQ(BuildDerivativeSurfaces(fresh), 1);
    for (int32_t i = 0; i < s->derivU->pointsU * s->derivU->pointsV; ++i) {
        EXPECT_EQ(s->derivU->weights[i], fresh->derivU->weights[i]);
        EXPECT_EQ(s->derivU->points[3 * i + 2], fresh->derivU->points[3 * i + 2]);
    }
    for (int32_t i = 0; i < s->derivV->pointsU * s->derivV->pointsV; ++i) {
        EXPECT_EQ(s->derivV->weights[i], fresh->derivV->weights[i]);
        EXPECT_EQ(s->derivV->points[3 * i + 2], fresh->derivV->points[3 * i + 2]);
    }
    EXPECT_EQ(UpdateDerivativeSurfaces(s, s->pointsU, 0), 0);
    EXPECT_EQ(UpdateDerivativeSurfaces(s, 0, -1), 0);
}

// ---------------------------------------------------------------------------------------------
// Grid evaluation against references.

TEST_F(EvalTest, RationalBezierPatchMatchesDeCasteljau)
{
    // Bicubic by biquadratic, one span, uneven weights.
    const int32_t nU = 4, nV = 3;
    std::vector<Cp> pts;
    for (int r = 0; r < nV; ++r) {
        for (int c = 0; c < nU; ++c) {
            pts.push_back({c + 0.3 * r, r + 0.2 * c * c, std::sin(c + 2.0 * r),
                           0.5 + 0.37 * ((r * 7 + c * 3) % 5)});
        }
    }
    NurbsSurface *s =
        Keep(MakePatch(4, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {2, 2, 2, 5, 5, 5}, nU, nV, pts));
    const int32_t res = 12;
    const Grid g = EvaluateWholeGrid(s, res, res);

    // de Casteljau on homogeneous points; the last level's difference gives the derivative.
    auto casteljau = [](std::vector<std::array<double, 4>> b, double t, double *value,
                        double *derivative) {
        const size_t degree = b.size() - 1;
        for (size_t level = 1; level < degree; ++level) {
            for (size_t i = 0; i + level <= degree; ++i) {
                for (int x = 0; x < 4; ++x) {
                    b[i][x] = (1 - t) * b[i][x] + t * b[i + 1][x];
                }
            }
        }
        for (int x = 0; x < 4; ++x) {
            value[x] = (1 - t) * b[0][x] + t * b[1][x];
            derivative[x] = double(degree) * (b[1][x] - b[0][x]);
        }
    };
    for (int32_t i = 0; i <= res; ++i) {
        for (int32_t j = 0; j <= res; ++j) {
            const double u = double(j) / res, t = double(i) / res;
            // Curve in U for each row, then in V over the row results and their U derivatives.
            std::vector<std::array<double, 4>> rowsA, rowsAu;
            for (int r = 0; r < nV; ++r) {
                std::vector<std::array<double, 4>> b;
                for (int c = 0; c < nU; ++c) {
                    const Cp &q = pts[size_t(r * nU + c)];
                    const float w = float(q.w);
                    b.push_back({double(float(q.x * q.w)), double(float(q.y * q.w)),
                                 double(float(q.z * q.w)), double(w)});
                }
                std::array<double, 4> a, au;
                casteljau(b, u, a.data(), au.data());
                rowsA.push_back(a);
                rowsAu.push_back(au);
            }
            double a[4], av[4], au[4], unused[4];
            casteljau(rowsA, t, a, av);
            casteljau(rowsAu, t, au, unused);
            double p[3], du[3], dv[3];
            for (int x = 0; x < 3; ++x) {
                p[x] = a[x] / a[3];
                du[x] = (au[x] - au[3] * p[x]) / a[3];
                dv[x] = (av[x] - av[3] * p[x]) / a[3] / 3.0;   // v runs over [2, 5]
            }
            const double n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2],
                                 du[0] * dv[1] - du[1] * dv[0]};
            EXPECT_LT(Distance(g.P(i, j), p), 2e-6) << i << " " << j;
            EXPECT_LT(AngleDegrees(g.N(i, j), n), 0.01) << i << " " << j;
        }
    }
}

TEST_F(EvalTest, UniformWeightsGiveTheNonRationalSurface)
{
    // The same net with weight 1 and with weight 3.7 everywhere is the same surface; both match
    // the recursive non-rational reference.
    NurbsSurface *plain = Keep(LoadModel("wave.nrb"));
    NurbsSurface *heavy = Keep(LoadModel("wave.nrb"));
    for (int32_t i = 0; i < plain->pointsU * plain->pointsV; ++i) {
        ASSERT_EQ(plain->weights[i], 1.0f);
        for (int x = 0; x < 3; ++x) {
            heavy->points[3 * i + x] *= 3.7f;
        }
        heavy->weights[i] = 3.7f;
    }
    const int32_t res = 23;
    const Grid a = EvaluateWholeGrid(plain, res, res);
    const Grid b = EvaluateWholeGrid(heavy, res, res);
    for (int32_t i = 0; i <= res; ++i) {
        for (int32_t j = 0; j <= res; ++j) {
            const RefPoint ref = RefEvaluate(plain, GridU(plain, j, res), GridV(plain, i, res));
            EXPECT_LT(Distance(a.P(i, j), ref.p), 2e-6);
            EXPECT_LT(Distance(b.P(i, j), ref.p), 2e-6);
            EXPECT_LT(AngleDegrees(a.N(i, j), ref.n), 0.01);
            EXPECT_LT(AngleDegrees(b.N(i, j), ref.n), 0.01);
        }
    }
}

TEST_F(EvalTest, BundledSamplesMatchTheReference)
{
    int32_t checked = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(CORVEL_MODELS_DIR)) {
        if (entry.path().extension() != ".nrb") {
            continue;
        }
        NurbsSurface *s = Keep(LoadModel(entry.path().filename().c_str()));
        ASSERT_NE(s, nullptr);
        const int32_t resU = 16, resV = 13;
        const Grid g = EvaluateWholeGrid(s, resU, resV);
        double worstP = 0.0, worstN = 0.0;
        for (int32_t i = 0; i <= resV; ++i) {
            for (int32_t j = 0; j <= resU; ++j) {
                const RefPoint ref =
                    RefEvaluateWithLimit(s, GridU(s, j, resU), GridV(s, i, resV));
                worstP = std::max(worstP, Distance(g.P(i, j), ref.p));
                worstN = std::max(worstN, AngleDegrees(g.N(i, j), ref.n));
            }
        }
        EXPECT_LT(worstP, 1e-5) << entry.path();
        EXPECT_LT(worstN, 0.1) << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 5);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));   // no zero-length normal was ever normalised
}

TEST_F(EvalTest, LastColumnAndRowLandExactlyOnTheDomainEnd)
{
    // A domain of [-2, 1.1] x [-2, 0.3], clamped, over which u min + res ((u max - u min) / res)
    // in float falls short of u max for all these resolutions: the end rows and columns of
    // every resolution are the same parameter, so their results agree bit for bit, and the far
    // corner is the last control point.
    std::vector<Cp> pts;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            pts.push_back({c * 1.1, r * 0.7, 0.3 * std::cos(r * c), 1.0 + 0.1 * ((r + c) % 3)});
        }
    }
    NurbsSurface *s = Keep(MakePatch(3, 4, {-2, -2, -2, 0.4f, 1.1f, 1.1f, 1.1f},
                                     {-2, -2, -2, -2, -0.5f, 0.3f, 0.3f, 0.3f, 0.3f}, 4, 5, pts));
    ASSERT_EQ(BuildDerivativeSurfaces(s), 1);
    // The last column of grids resU x 4 and the last row of grids 4 x resV, each window stored
    // from its own first vertex, against the grid of one segment in that direction.
    auto edge = [&](bool lastRow, int32_t res, std::vector<Vector> *p, std::vector<Vector> *n) {
        const int32_t resU = lastRow ? 4 : res, resV = lastRow ? res : 4;
        const NurbsGridWindow w =
            lastRow ? NurbsGridWindow{resU, resV, res, res, 0, resU, res * (resU + 1)}
                    : NurbsGridWindow{resU, resV, 0, resV, res, res, res};
        // Vertices first..last of the window; a column's are resU + 1 apart.
        const size_t count = lastRow ? size_t(resU + 1) : size_t(4 * (resU + 1) + 1);
        p->assign(count, Vector{});
        n->assign(count, Vector{});
        EXPECT_EQ(EvaluateSurfaceGrid(s, &w, p->data(), n->data()), 1);
        std::vector<Vector> ends;
        for (int32_t k = 0; k <= 4; ++k) {
            ends.push_back((*p)[lastRow ? size_t(k) : size_t(k * (resU + 1))]);
            ends.push_back((*n)[lastRow ? size_t(k) : size_t(k * (resU + 1))]);
        }
        *p = ends;
    };
    auto same = [](const Vector &a, const Vector &b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    for (bool lastRow : {false, true}) {
        std::vector<Vector> one, scratch, ends;
        edge(lastRow, 1, &one, &scratch);
        for (int32_t res : {3, 7, 13, 49, 99991}) {
            edge(lastRow, res, &ends, &scratch);
            for (size_t k = 0; k < ends.size(); ++k) {
                EXPECT_TRUE(same(ends[k], one[k]))
                    << (lastRow ? "row" : "column") << " of " << res << ", entry " << k;
            }
        }
    }
    const Grid g = EvaluateWholeGrid(s, 37, 41);
    const Cp &last = pts.back();
    EXPECT_NEAR(g.P(41, 37).x, last.x, 1e-6);
    EXPECT_NEAR(g.P(41, 37).y, last.y, 1e-6);
    EXPECT_NEAR(g.P(41, 37).z, last.z, 1e-6);
    EXPECT_NEAR(g.P(0, 0).x, pts[0].x, 1e-6);
    EXPECT_NEAR(g.P(0, 0).y, pts[0].y, 1e-6);
}

TEST_F(EvalTest, WindowsWriteTheirVerticesOnlyAndAgreeWithTheWholeGrid)
{
    NurbsSurface *s = Keep(LoadModel("torus.nrb"));
    const int32_t resU = 20, resV = 11;
    const Grid whole = EvaluateWholeGrid(s, resU, resV);
    const Vector marker = {-7.0f, -7.0f, -7.0f};
    std::vector<Vector> p(whole.p.size(), marker), n(whole.p.size(), marker);
    const NurbsGridWindow w = {resU, resV, 3, 7, 5, 18, 0};
    ASSERT_EQ(EvaluateSurfaceGrid(s, &w, p.data(), n.data()), 1);
    for (int32_t i = 0; i <= resV; ++i) {
        for (int32_t j = 0; j <= resU; ++j) {
            const size_t k = size_t(i * (resU + 1) + j);
            const bool inside = i >= 3 && i <= 7 && j >= 5 && j <= 18;
            const Vector &want = inside ? whole.p[k] : marker;
            const Vector &wantN = inside ? whole.n[k] : marker;
            EXPECT_TRUE(p[k].x == want.x && p[k].y == want.y && p[k].z == want.z) << i << j;
            EXPECT_TRUE(n[k].x == wantN.x && n[k].y == wantN.y && n[k].z == wantN.z) << i << j;
        }
    }
    // Refused: no derivative surfaces, zero resolution, a window past the grid. Empty: nothing.
    NurbsSurface *bare = Keep(LoadModel("torus.nrb"));
    const NurbsGridWindow whole20 = NurbsWholeGrid(resU, resV);
    const NurbsGridWindow zero = NurbsWholeGrid(0, resV);
    const NurbsGridWindow past = {resU, resV, 0, resV + 1, 0, resU, 0};
    const NurbsGridWindow empty = {resU, resV, 4, 3, 0, resU, 0};
    EXPECT_EQ(EvaluateSurfaceGrid(bare, &whole20, p.data(), n.data()), 0);
    EXPECT_EQ(EvaluateSurfaceGrid(s, &zero, p.data(), n.data()), 0);
    EXPECT_EQ(EvaluateSurfaceGrid(s, &past, p.data(), n.data()), 0);
    EXPECT_EQ(EvaluateSurfaceGrid(s, &empty, nullptr, nullptr), 1);
}

TEST_F(EvalTest, LargeNetsUseTheSurfacesScratchAndKeepIt)
{
    // A bicubic 40 x 40 net: the whole grid reaches more points than fit on the stack.
    const int32_t n = 40, k = 4;
    std::vector<float> knots;
    for (int32_t i = 0; i < n + k; ++i) {
        knots.push_back(float(std::clamp(i - (k - 1), 0, n - k + 1)));
    }
    std::vector<Cp> points;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            points.push_back({double(c), double(r), std::sin(0.3 * c) * std::cos(0.2 * r),
                              1.0 + 0.25 * ((r + c) % 3)});
        }
    }
    NurbsSurface *s = Keep(MakePatch(k, k, knots, knots, n, n, points));
    ASSERT_EQ(BuildDerivativeSurfaces(s), 1);
    EXPECT_EQ(s->evaluationScratch, nullptr);
    const int32_t res = 60;
    const Grid first = EvaluateWholeGrid(s, res, res);
    ASSERT_NE(s->evaluationScratch, nullptr);
    EXPECT_GE(s->evaluationScratchBytes, size_t(n * n) * 4 * sizeof(float));
    void *scratch = s->evaluationScratch;

    // Again, and a small window packed on the stack: the same values, the scratch kept.
    const Grid second = EvaluateWholeGrid(s, res, res);
    EXPECT_EQ(s->evaluationScratch, scratch);
    std::vector<Vector> p(first.p.size()), nn(first.p.size());
    const NurbsGridWindow corner = {res, res, 0, 2, 0, 2, 0};
    ASSERT_EQ(EvaluateSurfaceGrid(s, &corner, p.data(), nn.data()), 1);
    EXPECT_EQ(s->evaluationScratch, scratch);
    for (size_t i = 0; i < first.p.size(); ++i) {
        ASSERT_TRUE(first.p[i].x == second.p[i].x && first.p[i].y == second.p[i].y &&
                    first.p[i].z == second.p[i].z)
            << i;
    }
    for (int32_t i = 0; i <= 2; ++i) {
        for (int32_t j = 0; j <= 2; ++j) {
            const size_t at = size_t(i * (res + 1) + j);
            EXPECT_TRUE(p[at].x == first.p[at].x && p[at].y == first.p[at].y &&
                        p[at].z == first.p[at].z)
                << i << " " << j;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Poles and collapsed edges: the limit normal.

TEST_F(EvalTest, SpherePointsAreOnTheUnitSphereAndNormalsRadialPolesIncluded)
{
    NurbsSurface *s = Keep(LoadModel("sphere.nrb"));
    NurbsSurface *shifted = Keep(LoadModel("sphere.nrb"));
    ShiftKnots(shifted, 1000.0f);
    const int32_t resolutions[][3] = {{15, 15, 0}, {49, 49, 0},  {8, 3, 0},   {3, 2, 0},
                                      {200, 100, 0}, {15, 15, 1}, {49, 49, 1}, {7, 4, 1}};
    for (const auto &res : resolutions) {
        SCOPED_TRACE(std::to_string(res[0]) + " x " + std::to_string(res[1]) +
                     (res[2] ? " shifted" : ""));
        const Grid g = EvaluateWholeGrid(res[2] ? shifted : s, res[0], res[1]);
        double worstRadius = 0.0, worstAngle = 0.0;
        double sign = 0.0;
        for (size_t k = 0; k < g.p.size(); ++k) {
            const double p[3] = {g.p[k].x, g.p[k].y, g.p[k].z};
            worstRadius = std::max(worstRadius, std::fabs(Length(p) - 1.0));
            const double outward = g.n[k].x * p[0] + g.n[k].y * p[1] + g.n[k].z * p[2];
            if (sign == 0.0) {
                sign = outward > 0 ? 1.0 : -1.0;
            }
            const double radial[3] = {sign * p[0], sign * p[1], sign * p[2]};
            worstAngle = std::max(worstAngle, AngleDegrees(g.n[k], radial));
        }
        EXPECT_LT(worstRadius, 1e-6);
        EXPECT_LT(worstAngle, 0.1);
        EXPECT_EQ(sign, 1.0);   // outward, the same way as everywhere else on the sphere
        // The poles themselves, and unit length within the table roots' accuracy.
        for (int32_t j = 0; j <= res[0]; ++j) {
            EXPECT_NEAR(g.N(0, j).y, -1.0f, 1e-3f);
            EXPECT_NEAR(g.N(res[1], j).y, 1.0f, 1e-3f);
        }
    }
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

TEST_F(EvalTest, CollapsedEdgesGetTheLimitNormal)
{
    // Each shape over its own knots and over knots moved to 1000, where the float parameters of
    // the derivative surfaces cannot step inside the domain at all.
    NurbsSurface *sphere = Keep(LoadModel("sphere.nrb"));   // borrow its circle (row 2, y = 0)
    for (float offset : {0.0f, 1000.0f}) {
        SCOPED_TRACE(offset);
        // A rational cone off the origin (so that its apex row cancels only to rounding): apex
        // row at c + (0, 0, 1), base circle of radius 1 about c (order 2 in V). Along each
        // ruling the normal is constant, (cos a, sin a, 1) / sqrt 2, so the apex vertices must
        // carry the normal of their own ruling.
        const double cx = 0.3, cy = -0.45, cz = 0.2;
        std::vector<Cp> cone;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 9; ++c) {
                const int32_t idx = 2 * 9 + c;
                const double w = sphere->weights[idx];
                const double x = sphere->points[3 * idx] / w, z = sphere->points[3 * idx + 2] / w;
                cone.push_back(r == 0 ? Cp{cx, cy, cz + 1, w} : Cp{cx + x, cy + z, cz, w});
            }
        }
        std::vector<float> circleKnots(sphere->knotsU, sphere->knotsU + sphere->knotCountU);
        NurbsSurface *s = Keep(MakePatch(3, 2, circleKnots, {0, 0, 1, 1}, 9, 2, cone));
        ShiftKnots(s, offset);
        const int32_t resU = 24, resV = 6;
        const Grid g = EvaluateWholeGrid(s, resU, resV);
        double worst = 0.0;
        for (int32_t j = 0; j <= resU; ++j) {
            const Vector &base = g.P(resV, j);
            const double a = std::atan2(base.y - cy, base.x - cx);
            const double sign = g.N(resV, 0).z > 0 ? 1.0 : -1.0;
            const double ruling[3] = {sign * std::cos(a), sign * std::sin(a), sign};
            for (int32_t i = 0; i <= resV; ++i) {
                worst = std::max(worst, AngleDegrees(g.N(i, j), ruling));
            }
        }
        EXPECT_LT(worst, 0.1) << "cone";

        // A smooth non-rational dome collapsed at one end of each direction in turn: the apex
        // tangent plane is z = 1, so every apex vertex has the normal (0, 0, +-1), the same
        // side as its neighbours.
        for (int transposed = 0; transposed < 2; ++transposed) {
            const int32_t n = 5;
            std::vector<Cp> pts(size_t(n * n));
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    const double ring = r / double(n - 1);
                    const double a = c * 2.0 * M_PI / (n - 1);
                    const double rho = ring * (1.0 + 0.2 * c);
                    const double z = r <= 1 ? 1.0 : 1.0 - ring * ring;
                    const int32_t idx = transposed ? c * n + (n - 1 - r) : r * n + c;
                    pts[size_t(idx)] = {rho * std::cos(a), rho * std::sin(a), z, 1.0};
                }
            }
            NurbsSurface *d = Keep(MakePatch(4, 4, {0, 0, 0, 0, 0.3f, 1, 1, 1, 1},
                                             {0, 0, 0, 0, 0.6f, 1, 1, 1, 1}, n, n, pts));
            ShiftKnots(d, offset);
            const int32_t res = 10;
            const Grid dg = EvaluateWholeGrid(d, res, res);
            double worstApex = 0.0;
            for (int32_t k = 0; k <= res; ++k) {
                // The apex is row 0 (plain) or column res (transposed); its neighbour one in.
                const Vector &apex = transposed ? dg.N(k, res) : dg.N(0, k);
                const Vector &next = transposed ? dg.N(k, res - 1) : dg.N(1, k);
                const double up[3] = {0, 0, next.z > 0 ? 1.0 : -1.0};
                worstApex = std::max(worstApex, AngleDegrees(apex, up));
            }
            EXPECT_LT(worstApex, 0.1) << "dome, transposed " << transposed;
        }

        // A flat quad whose corner (0, 0) lies on the segment between its two neighbours:
        // there Du and Dv are opposite, and the limit is the plane's normal (+z, as inside).
        const std::vector<Cp> corner = {{0, 0, 0, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}};
        NurbsSurface *q = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, corner));
        ShiftKnots(q, offset);
        const Grid qg = EvaluateWholeGrid(q, 4, 4);
        const double plus[3] = {0, 0, 1};
        double worstQuad = 0.0;
        for (const Vector &nq : qg.n) {
            worstQuad = std::max(worstQuad, AngleDegrees(nq, plus));
        }
        EXPECT_LT(worstQuad, 0.1) << "quad";
    }
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNone));
}

// ---------------------------------------------------------------------------------------------
// NormaliseModel.

TEST_F(EvalTest, NormaliseModelFitsThePatchesIntoTheUnitSphere)
{
    // x from 0 to 10 with equal y and z, uneven weights: x goes to -1 .. 1, y and z to 0.
    std::vector<Cp> pts;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            pts.push_back({5.0 * c, 3.0, -2.0, 0.5 + r + c});
        }
    }
    NurbsSurface *s = Keep(MakePatch(2, 2, {0, 0, 0.5f, 1, 1}, {0, 0, 1, 1}, 3, 2, pts));
    ASSERT_EQ(NormaliseModel(s), 1);
    for (int32_t i = 0; i < 6; ++i) {
        const float w = s->weights[i];
        EXPECT_FLOAT_EQ(w, float(pts[size_t(i)].w));
        EXPECT_NEAR(s->points[3 * i] / w, -1.0 + (i % 3), 1e-6) << i;
        EXPECT_NEAR(s->points[3 * i + 1] / w, 0.0, 1e-6);
        EXPECT_NEAR(s->points[3 * i + 2] / w, 0.0, 1e-6);
    }
    // Idempotent: a second run leaves the points where they are.
    std::vector<float> before(s->points, s->points + 18);
    ASSERT_EQ(NormaliseModel(s), 1);
    for (int32_t i = 0; i < 18; ++i) {
        EXPECT_NEAR(s->points[i], before[size_t(i)], 1e-6);
    }

    // Two patches are fitted together: their relative placement stays.
    NurbsSurface *list = nullptr;
    for (double offset : {0.0, 9.0}) {
        std::vector<Cp> q;
        for (int k = 0; k < 4; ++k) {
            q.push_back({offset + (k & 1), 0.0, 0.0, 1.0});
        }
        NurbsSurface *p = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, q));
        p->next = list;
        list = p;
    }
    ASSERT_EQ(NormaliseModel(list), 1);
    EXPECT_NEAR(list->points[0], 0.8f, 1e-6);         // the patch from 9 to 10
    EXPECT_NEAR(list->next->points[3], -0.8f, 1e-6);  // the patch from 0 to 1

    // Points that all coincide are only centred: no division by zero.
    std::vector<Cp> same(4, Cp{3, 4, 5, 2});
    NurbsSurface *c = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, same));
    ASSERT_EQ(NormaliseModel(c), 1);
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(c->points[i], 0.0f);
    }
    EXPECT_EQ(c->weights[0], 2.0f);
}

TEST_F(EvalTest, NormaliseModelWithoutPatchesChangesNothing)
{
    EXPECT_EQ(NormaliseModel(nullptr), 0);
}

// A box wider than the float dot product can measure (about 1e19) is still fitted: its scale
// used to come out as 0 and flatten the model onto the origin.
TEST_F(EvalTest, NormaliseModelFitsABoxBeyondTheFloatDotProduct)
{
    std::vector<Cp> pts;
    for (int k = 0; k < 4; ++k) {
        pts.push_back({(k & 1) ? 1e20 : -1e20, (k & 2) ? 1e20 : -1e20, 0.0, 1.0});
    }
    NurbsSurface *s = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, pts));
    ASSERT_EQ(NormaliseModel(s), 1);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::fabs(s->points[3 * i]), std::sqrt(0.5), 1e-6) << i;
        EXPECT_NEAR(std::fabs(s->points[3 * i + 1]), std::sqrt(0.5), 1e-6) << i;
    }
    EXPECT_GT(s->placementScale, 0.0f);
    EXPECT_NEAR(double(s->placementScale) * 1e20 * std::sqrt(2.0), 1.0, 1e-6);
}

// Each fit is recorded in the patch, composed with the fits before it, so that shown / scale +
// offset gives the source back however often the model was fitted.
TEST_F(EvalTest, NormaliseModelRecordsTheWayBackToTheSource)
{
    std::vector<Cp> a, b;
    for (int k = 0; k < 4; ++k) {
        a.push_back({100.0 + 3 * (k & 1), -20.0 + (k >> 1), 7.0, 0.5 + k});
        b.push_back({110.0 + (k & 1), -25.0, 7.0 + 2 * (k >> 1), 2.0});
    }
    NurbsSurface *pa = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, a));
    NurbsSurface *pb = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, b));
    pa->next = pb;
    ASSERT_EQ(NormaliseModel(pa), 1);
    ASSERT_EQ(NormaliseModel(pb), 1);   // b alone: a second step with its own centre and scale
    ASSERT_EQ(NormaliseModel(pa), 1);   // and both again
    for (NurbsSurface *s : {pa, pb}) {
        const std::vector<Cp> &source = s == pa ? a : b;
        for (int32_t i = 0; i < 4; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                const double shown = double(s->points[3 * i + axis]) / double(s->weights[i]);
                const double back = shown / double(s->placementScale) +
                                    double(s->placementOffset[axis]);
                const double expected = axis == 0 ? source[size_t(i)].x
                                        : axis == 1 ? source[size_t(i)].y
                                                    : source[size_t(i)].z;
                EXPECT_NEAR(back, expected, 1e-4) << i << " " << axis;
            }
        }
    }
}

// A patch that cannot take the fit (its placement scale would fall to 0) stops the whole fit
// before anything moves: the other patches keep their points too.
TEST_F(EvalTest, NormaliseModelThatCannotPlaceAPatchChangesNothing)
{
    std::vector<Cp> wide, small;
    for (int k = 0; k < 4; ++k) {
        wide.push_back({1000.0 * (k & 1), 1000.0 * (k >> 1), 0.0, 1.0});
        small.push_back({double(k & 1), double(k >> 1), 1.0, 1.0});
    }
    NurbsSurface *fine = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, small));
    NurbsSurface *worn = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, wide));
    worn->placementScale = 1e-44f;   // fitted down many times before
    fine->next = worn;
    const std::vector<float> finePoints(fine->points, fine->points + 12);
    const std::vector<float> wornPoints(worn->points, worn->points + 12);
    EXPECT_EQ(NormaliseModel(fine), 0);
    EXPECT_EQ(std::vector<float>(fine->points, fine->points + 12), finePoints);
    EXPECT_EQ(std::vector<float>(worn->points, worn->points + 12), wornPoints);
    EXPECT_EQ(fine->placementScale, 1.0f);
    EXPECT_EQ(worn->placementScale, 1e-44f);
}

// A file read again while the viewer runs is placed as the fit placed the record it replaces.
TEST_F(EvalTest, PlacedFreshRecordLinesUpWithTheFittedOne)
{
    NurbsSurface *fitted = Keep(LoadModel("vase_3.nrb"));
    NurbsSurface *other = Keep(LoadModel("torus.nrb"));
    ASSERT_TRUE(fitted && other);
    for (int32_t i = 0; i < other->pointsU * other->pointsV * 3; ++i) {
        other->points[i] = other->points[i] * 8.0f + 30.0f;   // a neighbour far off
    }
    fitted->next = other;
    ASSERT_EQ(NormaliseModel(fitted), 1);
    fitted->next = nullptr;

    NurbsSurface *fresh = Keep(LoadModel("vase_3.nrb"));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(NurbsPlaceSurface(fresh, fitted->placementOffset, fitted->placementScale), 1);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(fresh->placementOffset[axis], fitted->placementOffset[axis]);
    }
    EXPECT_EQ(fresh->placementScale, fitted->placementScale);
    for (int32_t i = 0; i < fresh->pointsU * fresh->pointsV * 3; ++i) {
        EXPECT_NEAR(fresh->points[i], fitted->points[i], 1e-6) << i;
    }
}

// A placement that is not a finite scale above 0 and a finite offset, or that would take the
// points beyond float range, is refused and changes nothing.
TEST_F(EvalTest, NurbsPlaceSurfaceRefusesWhatItCannotUndo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float offset[3];
        float scale;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0.0f},  {{0, 0, 0}, -1.0f}, {{0, 0, 0}, inf},    {{0, 0, 0}, nan},
        {{nan, 0, 0}, 1.0f}, {{0, -inf, 0}, 1.0f}, {{0, 0, 0}, 1e38f}, {{-3e38f, 0, 0}, 2.0f},
    };
    std::vector<Cp> pts;
    for (int k = 0; k < 4; ++k) {
        pts.push_back({10.0 * (k & 1), 5.0 * (k >> 1), -1.0, 0.5 + k});
    }
    NurbsSurface *s = Keep(MakePatch(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, pts));
    const std::vector<float> before(s->points, s->points + 12);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset[0] << " " << c.offset[1] << " " << c.scale);
        EXPECT_EQ(NurbsPlaceSurface(s, c.offset, c.scale), 0);
        EXPECT_EQ(std::vector<float>(s->points, s->points + 12), before);
        EXPECT_EQ(s->placementScale, 1.0f);
        EXPECT_EQ(s->placementOffset[0], 0.0f);
    }
    EXPECT_EQ(NurbsPlaceSurface(nullptr, cases[0].offset, 1.0f), 0);
}
