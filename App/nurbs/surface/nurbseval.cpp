// NURBS surface evaluation: FindKnotSpan, EvaluateBasis, the derivative surfaces
// (BuildDerivativeSurfaces, UpdateDerivativeSurfaces), EvaluateSurfaceGrid over a grid window
// with the limit normal at poles and collapsed edges, NormaliseModel over a list of patches and
// NurbsPlaceSurface for one more, both keeping each patch's placement (the way back to its
// source). Depends on the engine's math (vectors) and memory.
#include "App/nurbs/surface/nurbseval.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/core/vector.h"

// The table roots (the square-root tables among them) exist only while the engine is started.
static bool NurbsMathReady()
{
    return EngineGetState() == EngineStarted;
}

// ---------------------------------------------------------------------------------------------
// Knot spans and basis functions.

// A bisection that keeps knots[low] <= t < knots[high] (as far as t allows), so it ends after
// log2(n) steps whatever t is, NaN included.
template <typename Real>
static int32_t FindKnotSpan(int32_t n, int32_t k, Real t, const float *knots)
{
    if (!(t < Real(knots[n]))) {
        int32_t s = n - 1;
        while (s > k - 1 && !(knots[s] < knots[s + 1])) {
            --s;
        }
        return s;
    }
    int32_t low = k - 1;
    int32_t high = n;
    while (high - low > 1) {
        const int32_t mid = (low + high) / 2;
        if (t < Real(knots[mid])) {
            high = mid;
        } else {
            low = mid;
        }
    }
    // Before the domain start the search stays at k - 1, which is empty when the first knot
    // repeats more often than the order: the first non-empty span is the one to use.
    while (low < n - 1 && !(knots[low] < knots[low + 1])) {
        ++low;
    }
    return low;
}

int32_t FindKnotSpan(int32_t n, int32_t k, float t, const float *knots)
{
    return FindKnotSpan<float>(n, k, t, knots);
}

// The triangular Cox-de Boor recursion; every denominator spans the non-empty span s.
template <typename Real>
static void EvaluateBasis(int32_t s, Real t, int32_t k, const float *knots, Real *N)
{
    Real left[NurbsMaxOrder];
    Real right[NurbsMaxOrder];
    N[0] = Real(1);
    for (int32_t j = 1; j < k; ++j) {
        left[j] = t - Real(knots[s + 1 - j]);
        right[j] = Real(knots[s + j]) - t;
        Real saved = Real(0);
        for (int32_t r = 0; r < j; ++r) {
            const Real temp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

void EvaluateBasis(int32_t s, float t, int32_t k, const float *knots, float *N)
{
    EvaluateBasis<float>(s, t, k, knots, N);
}

// ---------------------------------------------------------------------------------------------
// Derivative surfaces: the hodograph of the homogeneous surface in U and in V.

// (k - 1) / (knots[hi] - knots[lo]); a zero-length interval contributes nothing.
static float DerivativeFactor(int32_t k, const float *knots, int32_t lo, int32_t hi)
{
    const float interval = knots[hi] - knots[lo];
    return interval > 0.0f ? float(k - 1) / interval : 0.0f;
}

// target[to] = f * (source[from1] - source[from0]) for the triple and the weight.
static void HomogeneousDifference(NurbsSurface *target, int32_t to, const NurbsSurface *source,
                                  int32_t from0, int32_t from1, float f)
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        target->points[to * 3 + axis] =
            f * (source->points[from1 * 3 + axis] - source->points[from0 * 3 + axis]);
    }
    target->weights[to] = f * (source->weights[from1] - source->weights[from0]);
}

static void DerivativeURow(NurbsSurface *su, const NurbsSurface *s, int32_t row)
{
    for (int32_t c = 0; c < s->pointsU - 1; ++c) {
        const float f = DerivativeFactor(s->orderU, s->knotsU, c + 1, c + s->orderU);
        const int32_t from = row * s->pointsU + c;
        HomogeneousDifference(su, row * su->pointsU + c, s, from, from + 1, f);
    }
}

static void DerivativeVColumn(NurbsSurface *sv, const NurbsSurface *s, int32_t column)
{
    for (int32_t r = 0; r < s->pointsV - 1; ++r) {
        const float g = DerivativeFactor(s->orderV, s->knotsV, r + 1, r + s->orderV);
        const int32_t from = r * s->pointsU + column;
        HomogeneousDifference(sv, r * sv->pointsU + column, s, from, from + s->pointsU, g);
    }
}

static float *FloatsCopy(const float *source, int32_t count)
{
    float *copy = static_cast<float *>(EngineAlloc(size_t(count) * sizeof(float)));
    if (copy) {
        std::memcpy(copy, source, size_t(count) * sizeof(float));
    }
    return copy;
}

// A derivative surface of the given orders and net with the knots of `s` less `dropU` / `dropV`
// knots at each end; its domain is its knot domain shrunk by 5e-6 at both ends.
static NurbsSurface *DerivativeCreate(const NurbsSurface *s, int32_t dropU, int32_t dropV)
{
    NurbsSurface *d = CreateSurfaceRecord();
    if (!d) {
        return nullptr;
    }
    d->orderU = s->orderU - dropU;
    d->orderV = s->orderV - dropV;
    d->knotCountU = s->knotCountU - 2 * dropU;
    d->knotCountV = s->knotCountV - 2 * dropV;
    d->pointsU = s->pointsU - dropU;
    d->pointsV = s->pointsV - dropV;
    d->knotsU = FloatsCopy(s->knotsU + dropU, d->knotCountU);
    d->knotsV = FloatsCopy(s->knotsV + dropV, d->knotCountV);
    const int32_t count = d->pointsU * d->pointsV;
    d->points = static_cast<float *>(EngineAllocZeroed(size_t(count) * 3, sizeof(float)));
    d->weights = static_cast<float *>(EngineAllocZeroed(size_t(count), sizeof(float)));
    if (!d->knotsU || !d->knotsV || !d->points || !d->weights) {
        DestroySurface(d);
        return nullptr;
    }
    const float shrink = 5e-6f;
    d->uMin = d->knotsU[d->orderU - 1] + shrink;
    d->uMax = d->knotsU[d->pointsU] - shrink;
    d->vMin = d->knotsV[d->orderV - 1] + shrink;
    d->vMax = d->knotsV[d->pointsV] - shrink;
    return d;
}

int32_t BuildDerivativeSurfaces(NurbsSurface *surface)
{
    DestroySurface(surface->derivU);
    DestroySurface(surface->derivV);
    surface->derivU = DerivativeCreate(surface, 1, 0);
    surface->derivV = DerivativeCreate(surface, 0, 1);
    if (!surface->derivU || !surface->derivV) {
        DestroySurface(surface->derivU);
        DestroySurface(surface->derivV);
        surface->derivU = surface->derivV = nullptr;
        return 0;
    }
    for (int32_t r = 0; r < surface->pointsV; ++r) {
        DerivativeURow(surface->derivU, surface, r);
    }
    for (int32_t c = 0; c < surface->pointsU; ++c) {
        DerivativeVColumn(surface->derivV, surface, c);
    }
    return 1;
}

int32_t UpdateDerivativeSurfaces(NurbsSurface *surface, int32_t column, int32_t row)
{
    if (!surface->derivU || !surface->derivV || column < 0 || column >= surface->pointsU ||
        row < 0 || row >= surface->pointsV) {
        return 0;
    }
    DerivativeURow(surface->derivU, surface, row);
    DerivativeVColumn(surface->derivV, surface, column);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Grid evaluation. A grid row shares its V spans and bases (of the patch and both derivative
// surfaces), a grid column its U ones; the U ones are computed once per call for a block of
// columns. The part of each net that the window touches is first packed as (x w, y w, z w, w)
// quadruples, so that per vertex only the sums over the k x k windows remain, four components at
// a time in loops unrolled for each pair of orders. Small nets are packed on the stack, larger
// ones in the surface's scratch; nothing is allocated inside the loops.

// Columns whose U bases are held at once; a wider window is done in blocks of this many.
constexpr int32_t GridColumnBlock = 256;
// Packed control points that fit on the stack; larger windows use the surface's scratch.
constexpr int32_t GridStackPoints = 1024;

// One homogeneous control point, or a sum of them.
typedef float Float4 __attribute__((vector_size(16)));

// Spans and bases of one parameter value for the patch [0] and its U- [1] and V-derivative [2]
// surfaces: the first control-point index (column or row) of each window and its weights.
struct GridBasis {
    int32_t first[3];
    float N[3][NurbsMaxOrder];
    float t;            // the patch's parameter (u or v)
    float spanLength;   // length of the patch's knot span that holds it
};

// The rows and columns of one surface's net that the window reaches, packed row by row.
struct GridNet {
    const Float4 *points;
    int32_t firstRow, firstColumn, columns;
};

// The patch [0] and its U- [1] and V-derivative [2] surfaces with their packed nets.
struct GridSurfaces {
    const NurbsSurface *surface[3];
    GridNet net[3];
};

// The parameter of grid line `index` of `res` over [lo, hi], formed in double so that the last
// line lands exactly on hi; clamped to the knot domain [knots[k-1], knots[n]].
static float GridParameter(int32_t index, int32_t res, float lo, float hi, const float *knots,
                           int32_t k, int32_t n)
{
    double t = double(lo) + (double(index) * (double(hi) - double(lo))) / double(res);
    const double start = knots[k - 1];
    const double end = knots[n];
    t = t < start ? start : t;
    t = t > end ? end : t;
    return float(t);
}

// One direction of a surface: U (along a row) or V.
struct GridAxis {
    const float *knots;
    float lo, hi;
    int32_t order, count;
};

static GridAxis GridAxisU(const NurbsSurface *s)
{
    return GridAxis{s->knotsU, s->uMin, s->uMax, s->orderU, s->pointsU};
}

static GridAxis GridAxisV(const NurbsSurface *s)
{
    return GridAxis{s->knotsV, s->vMin, s->vMax, s->orderV, s->pointsV};
}

static int32_t GridSpan(const GridAxis &axis, int32_t index, int32_t res, float *t)
{
    *t = GridParameter(index, res, axis.lo, axis.hi, axis.knots, axis.order, axis.count);
    return FindKnotSpan(axis.count, axis.order, *t, axis.knots);
}

static void GridBasisFill(const GridSurfaces *g, GridAxis (*axisOf)(const NurbsSurface *),
                          int32_t index, int32_t res, GridBasis *out)
{
    for (int32_t x = 0; x < 3; ++x) {
        const GridAxis axis = axisOf(g->surface[x]);
        float t;
        const int32_t span = GridSpan(axis, index, res, &t);
        EvaluateBasis(span, t, axis.order, axis.knots, out->N[x]);
        out->first[x] = span - axis.order + 1;
        if (x == 0) {
            out->t = t;
            out->spanLength = axis.knots[span + 1] - axis.knots[span];
        }
    }
}

// The first and one-past-last net index the grid lines first..last reach (spans grow with the
// parameter, so the end lines bound them).
static void GridNetRange(const GridAxis &axis, int32_t first, int32_t last, int32_t res,
                         int32_t *begin, int32_t *end)
{
    float t;
    *begin = GridSpan(axis, first, res, &t) - axis.order + 1;
    *end = GridSpan(axis, last, res, &t) + 1;
}

// Control points [rows r0..r1) x [columns c0..c1) of s, as quadruples.
static void GridNetPack(const NurbsSurface *s, int32_t r0, int32_t r1, int32_t c0, int32_t c1,
                        Float4 *out)
{
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) {
            const int32_t i = r * s->pointsU + c;
            *out++ = Float4{s->points[3 * i], s->points[3 * i + 1], s->points[3 * i + 2],
                            s->weights[i]};
        }
    }
}

// The homogeneous sum over a KU x KV window whose first point is (row, column): each row summed
// over its columns with the U weights, then the row sums with the V weights.
template <int KU, int KV>
static inline Float4 WindowSum(const GridNet *net, int32_t row, int32_t column, const float *NU,
                               const float *NV)
{
    const Float4 *p =
        net->points + (row - net->firstRow) * net->columns + (column - net->firstColumn);
    Float4 total = {0.0f, 0.0f, 0.0f, 0.0f};
#pragma GCC unroll 5
    for (int a = 0; a < KV; ++a) {
        Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
#pragma GCC unroll 5
        for (int b = 0; b < KU; ++b) {
            sum += NU[b] * p[b];
        }
        total += NV[a] * sum;
        p += net->columns;
    }
    return total;
}

static void LimitNormal(const NurbsSurface *s, float u, float v, Vector *normal);

// Du x Dv "vanishes" when the sine of the angle between Du and Dv is below this.
constexpr float DegenerateSine = 1e-3f;
// A derivative whose step across its knot span moves the point by less than this fraction of
// the point's distance from the origin is too close to the rounding of the control points (and
// of the quotient rule's subtraction, whose terms scale with that distance) to give a direction.
constexpr float VanishedStep = 1.0f / 128.0f;

// Position and normal of one vertex from its three homogeneous sums.
__attribute__((always_inline)) static inline void VertexFinish(
    Float4 a, Float4 au, Float4 av, const NurbsSurface *s, const GridBasis *column,
    const GridBasis *row, Vector *position, Vector *normal)
{
    const float inverseW = 1.0f / a[3];
    const Float4 p = a * inverseW;
    const Float4 du = (au - au[3] * p) * inverseW;
    const Float4 dv = (av - av[3] * p) * inverseW;
    const Vector pv = {p[0], p[1], p[2]};
    const Vector duv = {du[0], du[1], du[2]};
    const Vector dvv = {dv[0], dv[1], dv[2]};
    const Vector n = VecCross(duv, dvv);
    *position = pv;

    const float nn = VecDot(n, n);
    const float uu = VecDot(duv, duv);
    const float vv = VecDot(dvv, dvv);
    const float lu = column->spanLength;
    const float lv = row->spanLength;
    const float floor = VanishedStep * VanishedStep * VecDot(pv, pv);
    if (!(nn > DegenerateSine * DegenerateSine * uu * vv) || !(uu * lu * lu > floor) ||
        !(vv * lv * lv > floor)) {
        LimitNormal(s, column->t, row->t, normal);
        return;
    }
    // The unit vector VecNormalize gives (the same table reciprocal root), without the length
    // and the zero-length error, which cannot arise here.
    VecNormalizeFast(normal, &n);
}

// One grid row over a block of columns, for patch orders KU x KV.
template <int KU, int KV>
static void GridRowEvaluate(const GridSurfaces *g, const GridBasis *row, const GridBasis *columns,
                            int32_t count, Vector *positions, Vector *normals)
{
    for (int32_t j = 0; j < count; ++j) {
        const GridBasis *c = &columns[j];
        const Float4 a = WindowSum<KU, KV>(&g->net[0], row->first[0], c->first[0], c->N[0],
                                           row->N[0]);
        const Float4 au = WindowSum<KU - 1, KV>(&g->net[1], row->first[1], c->first[1],
                                                c->N[1], row->N[1]);
        const Float4 av = WindowSum<KU, KV - 1>(&g->net[2], row->first[2], c->first[2],
                                                c->N[2], row->N[2]);
        VertexFinish(a, au, av, g->surface[0], c, row, &positions[j], &normals[j]);
    }
}

typedef void (*GridRowFunction)(const GridSurfaces *g, const GridBasis *row,
                                const GridBasis *columns, int32_t count, Vector *positions,
                                Vector *normals);

// By patch order U - 2, V - 2.
static const GridRowFunction GridRowFunctions[4][4] = {
    {GridRowEvaluate<2, 2>, GridRowEvaluate<2, 3>, GridRowEvaluate<2, 4>, GridRowEvaluate<2, 5>},
    {GridRowEvaluate<3, 2>, GridRowEvaluate<3, 3>, GridRowEvaluate<3, 4>, GridRowEvaluate<3, 5>},
    {GridRowEvaluate<4, 2>, GridRowEvaluate<4, 3>, GridRowEvaluate<4, 4>, GridRowEvaluate<4, 5>},
    {GridRowEvaluate<5, 2>, GridRowEvaluate<5, 3>, GridRowEvaluate<5, 4>, GridRowEvaluate<5, 5>},
};

// Room for `count` packed points in the surface's own scratch, grown as needed and kept, so a
// patch evaluated again and again (a control-point drag) allocates once.
static Float4 *GridScratch(NurbsSurface *surface, size_t count)
{
    const size_t bytes = count * sizeof(Float4) + alignof(Float4);
    if (surface->evaluationScratchBytes < bytes) {
        void *grown = EngineAlloc(bytes);
        if (!grown) {
            return nullptr;
        }
        EngineFree(surface->evaluationScratch);
        surface->evaluationScratch = grown;
        surface->evaluationScratchBytes = bytes;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(surface->evaluationScratch);
    return reinterpret_cast<Float4 *>((address + alignof(Float4) - 1) &
                                      ~uintptr_t(alignof(Float4) - 1));
}

NurbsGridWindow NurbsWholeGrid(int32_t resU, int32_t resV)
{
    return NurbsGridWindow{resU, resV, 0, resV, 0, resU, 0};
}

// The derivative surfaces must match the patch's net as BuildDerivativeSurfaces makes them.
static bool GridSurfacesUsable(const NurbsSurface *s)
{
    const NurbsSurface *su = s->derivU;
    const NurbsSurface *sv = s->derivV;
    return su && sv && s->orderU >= 2 && s->orderU <= NurbsMaxOrder && s->orderV >= 2 &&
           s->orderV <= NurbsMaxOrder && su->orderU == s->orderU - 1 &&
           su->orderV == s->orderV && su->pointsU == s->pointsU - 1 &&
           su->pointsV == s->pointsV && sv->orderU == s->orderU &&
           sv->orderV == s->orderV - 1 && sv->pointsU == s->pointsU &&
           sv->pointsV == s->pointsV - 1;
}

static bool GridWindowValid(const NurbsGridWindow &w)
{
    if (w.resU < 1 || w.resV < 1 || int64_t(w.resU + 1ll) * (w.resV + 1ll) > INT32_MAX) {
        return false;
    }
    const int64_t firstVertex = int64_t(w.firstRow) * (w.resU + 1) + w.firstColumn;
    return w.firstRow >= 0 && w.lastRow <= w.resV && w.firstColumn >= 0 &&
           w.lastColumn <= w.resU && w.firstIndex >= 0 && w.firstIndex <= firstVertex;
}

int32_t EvaluateSurfaceGrid(NurbsSurface *surface, const NurbsGridWindow *window,
                            Vector *positions, Vector *normals)
{
    const NurbsGridWindow w = *window;
    if (!surface || !GridSurfacesUsable(surface) || !NurbsMathReady() || w.resU < 1 ||
        w.resV < 1) {
        return 0;
    }
    if (w.firstRow > w.lastRow || w.firstColumn > w.lastColumn) {
        return 1;
    }
    if (!GridWindowValid(w)) {
        return 0;
    }
    GridSurfaces g = {{surface, surface->derivU, surface->derivV}, {}};

    // The part of each net the window reaches, and room for it packed.
    int32_t rows[3][2], cols[3][2];
    int64_t packed = 0;
    for (int32_t x = 0; x < 3; ++x) {
        const NurbsSurface *s = g.surface[x];
        GridNetRange(GridAxisV(s), w.firstRow, w.lastRow, w.resV, &rows[x][0], &rows[x][1]);
        GridNetRange(GridAxisU(s), w.firstColumn, w.lastColumn, w.resU, &cols[x][0],
                     &cols[x][1]);
        packed += int64_t(rows[x][1] - rows[x][0]) * (cols[x][1] - cols[x][0]);
    }
    Float4 local[GridStackPoints];
    Float4 *points = packed > GridStackPoints ? GridScratch(surface, size_t(packed)) : local;
    if (!points) {
        return 0;
    }
    for (int32_t x = 0, used = 0; x < 3; ++x) {
        GridNetPack(g.surface[x], rows[x][0], rows[x][1], cols[x][0], cols[x][1], points + used);
        g.net[x] = GridNet{points + used, rows[x][0], cols[x][0], cols[x][1] - cols[x][0]};
        used += (rows[x][1] - rows[x][0]) * (cols[x][1] - cols[x][0]);
    }

    const int32_t stride = w.resU + 1;
    const GridRowFunction rowFunction =
        GridRowFunctions[surface->orderU - 2][surface->orderV - 2];
    GridBasis columns[GridColumnBlock];
    for (int32_t first = w.firstColumn; first <= w.lastColumn; first += GridColumnBlock) {
        const int32_t count = w.lastColumn - first + 1 < GridColumnBlock
                                  ? w.lastColumn - first + 1
                                  : GridColumnBlock;
        for (int32_t j = 0; j < count; ++j) {
            GridBasisFill(&g, GridAxisU, first + j, w.resU, &columns[j]);
        }
        for (int32_t i = w.firstRow; i <= w.lastRow; ++i) {
            GridBasis row;
            GridBasisFill(&g, GridAxisV, i, w.resV, &row);
            const int32_t index = i * stride + first - w.firstIndex;
            rowFunction(&g, &row, columns, count, positions + index, normals + index);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The limit normal: where Du x Dv vanishes, the normal the surface approaches at the vertex
// from inside the vertex's knot spans. Worked out in double from the patch's own net. Where
// one derivative is gone (it is no larger than the rounding of the float control points leaves
// in it) the mixed derivative takes its place: Du vanishing along an edge v = const means
// Du(v + h) ~ h Duv, so the normal tends to +-(Duv x Dv), the sign that of the step into the
// span. Where both are gone or they line up, normals a small step inside are extrapolated to the
// vertex.

// N and its first derivative dN on span s at t, order k, in double.
static void BasisWithDerivative(int32_t s, double t, int32_t k, const float *knots, double *N,
                                double *dN)
{
    EvaluateBasis<double>(s, t, k, knots, N);
    double lower[NurbsMaxOrder] = {};
    if (k > 1) {
        EvaluateBasis<double>(s, t, k - 1, knots, lower);
    }
    // N'(i, k) = (k-1) (N(i, k-1) / (t[i+k-1] - t[i]) - N(i+1, k-1) / (t[i+k] - t[i+1])) with the
    // order k-1 functions of the span at lower[0..k-2] and zero-length intervals giving 0.
    for (int32_t r = 0; r < k; ++r) {
        const int32_t i = s - k + 1 + r;
        double value = 0.0;
        if (r > 0) {
            const double interval = double(knots[i + k - 1]) - double(knots[i]);
            value += interval > 0.0 ? lower[r - 1] / interval : 0.0;
        }
        if (r < k - 1) {
            const double interval = double(knots[i + k]) - double(knots[i + 1]);
            value -= interval > 0.0 ? lower[r] / interval : 0.0;
        }
        dN[r] = double(k - 1) * value;
    }
}

// Position, first and mixed derivatives at one point, with the size of what rounding the float
// net leaves in each first derivative.
struct SurfaceJet {
    double p[3], du[3], dv[3], duv[3];
    double floorU, floorV;
};

static double Dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void Cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void SurfaceJetEvaluate(const NurbsSurface *s, double u, double v, SurfaceJet *jet)
{
    const int32_t spanU = FindKnotSpan<double>(s->pointsU, s->orderU, u, s->knotsU);
    const int32_t spanV = FindKnotSpan<double>(s->pointsV, s->orderV, v, s->knotsV);
    double NU[NurbsMaxOrder], dNU[NurbsMaxOrder], NV[NurbsMaxOrder], dNV[NurbsMaxOrder];
    BasisWithDerivative(spanU, u, s->orderU, s->knotsU, NU, dNU);
    BasisWithDerivative(spanV, v, s->orderV, s->knotsV, NV, dNV);
    double a[4] = {}, au[4] = {}, av[4] = {}, auv[4] = {};
    double sizeU = 0.0, sizeV = 0.0, weightU = 0.0, weightV = 0.0;
    for (int32_t r = 0; r < s->orderV; ++r) {
        const int32_t row = spanV - s->orderV + 1 + r;
        for (int32_t c = 0; c < s->orderU; ++c) {
            const int32_t index = row * s->pointsU + spanU - s->orderU + 1 + c;
            const double h[4] = {s->points[3 * index], s->points[3 * index + 1],
                                 s->points[3 * index + 2], s->weights[index]};
            const double f[4] = {NV[r] * NU[c], NV[r] * dNU[c], dNV[r] * NU[c], dNV[r] * dNU[c]};
            for (int32_t x = 0; x < 4; ++x) {
                a[x] += f[0] * h[x];
                au[x] += f[1] * h[x];
                av[x] += f[2] * h[x];
                auv[x] += f[3] * h[x];
            }
            const double size = std::sqrt(Dot3(h, h));
            sizeU += std::fabs(f[1]) * size;
            sizeV += std::fabs(f[2]) * size;
            weightU += std::fabs(f[1]) * h[3];
            weightV += std::fabs(f[2]) * h[3];
        }
    }
    for (int32_t x = 0; x < 3; ++x) {
        jet->p[x] = a[x] / a[3];
        jet->du[x] = (au[x] - au[3] * jet->p[x]) / a[3];
        jet->dv[x] = (av[x] - av[3] * jet->p[x]) / a[3];
    }
    for (int32_t x = 0; x < 3; ++x) {
        jet->duv[x] = (auv[x] - auv[3] * jet->p[x] - au[3] * jet->dv[x] - av[3] * jet->du[x]) /
                      a[3];
    }
    const double distance = std::sqrt(Dot3(jet->p, jet->p));
    jet->floorU = double(FLT_EPSILON) * (sizeU + weightU * distance) / a[3];
    jet->floorV = double(FLT_EPSILON) * (sizeV + weightV * distance) / a[3];
}

// A normal n = a x b that has a direction.
static bool NormalUsable(const double *n, const double *a, const double *b)
{
    const double nn = Dot3(n, n);
    const double sine = double(DegenerateSine);
    return nn > 0.0 && nn > sine * sine * Dot3(a, a) * Dot3(b, b);
}

// +1 when the surface goes on from t towards larger parameters in t's knot span, -1 when t ends
// the span; *spanLength is that span's length.
static double InwardSign(int32_t n, int32_t k, double t, const float *knots, double *spanLength)
{
    const int32_t span = FindKnotSpan<double>(n, k, t, knots);
    const double lo = knots[span];
    const double hi = knots[span + 1];
    *spanLength = hi - lo;
    return t - lo <= hi - t ? 1.0 : -1.0;
}

// A first derivative no larger than this many times its rounding floor has no direction.
constexpr double VanishedRounding = 256.0;

// Unit normals at two small steps inside, h and 2h, extrapolated to the vertex (2 n(h) - n(2h)
// cancels the first-order change); larger steps where a small one is still degenerate.
static bool LimitNormalFromSteps(const NurbsSurface *s, double u, double v, double stepU,
                                 double stepV, double *n)
{
    for (double fraction = 1e-3; fraction < 0.2; fraction *= 10.0) {
        double unit[2][3];
        bool usable = true;
        for (int32_t m = 0; m < 2 && usable; ++m) {
            SurfaceJet jet;
            const double scale = fraction * (m + 1);
            SurfaceJetEvaluate(s, u + scale * stepU, v + scale * stepV, &jet);
            Cross3(jet.du, jet.dv, unit[m]);
            usable = NormalUsable(unit[m], jet.du, jet.dv);
            const double length = std::sqrt(Dot3(unit[m], unit[m]));
            for (int32_t x = 0; usable && x < 3; ++x) {
                unit[m][x] /= length;
            }
        }
        if (usable) {
            for (int32_t x = 0; x < 3; ++x) {
                n[x] = 2.0 * unit[0][x] - unit[1][x];
            }
            return Dot3(n, n) > 0.0;
        }
    }
    return false;
}

static void LimitNormal(const NurbsSurface *s, float u, float v, Vector *normal)
{
    SurfaceJet jet;
    SurfaceJetEvaluate(s, u, v, &jet);
    double spanU, spanV;
    const double signU = InwardSign(s->pointsU, s->orderU, u, s->knotsU, &spanU);
    const double signV = InwardSign(s->pointsV, s->orderV, v, s->knotsV, &spanV);
    const bool uGone = std::sqrt(Dot3(jet.du, jet.du)) <= VanishedRounding * jet.floorU;
    const bool vGone = std::sqrt(Dot3(jet.dv, jet.dv)) <= VanishedRounding * jet.floorV;
    double n[3] = {};
    bool found = false;
    if (!uGone && !vGone) {
        // Only the float sums lost the normal; in double it is there.
        Cross3(jet.du, jet.dv, n);
        found = NormalUsable(n, jet.du, jet.dv);
    } else if (uGone && !vGone) {
        Cross3(jet.duv, jet.dv, n);
        found = NormalUsable(n, jet.duv, jet.dv);
        for (int32_t x = 0; x < 3; ++x) {
            n[x] *= signV;
        }
    } else if (vGone && !uGone) {
        Cross3(jet.du, jet.duv, n);
        found = NormalUsable(n, jet.du, jet.duv);
        for (int32_t x = 0; x < 3; ++x) {
            n[x] *= signU;
        }
    }
    if (!found) {
        found = LimitNormalFromSteps(s, u, v, signU * spanU, signV * spanV, n);
    }
    if (!found) {
        // A patch that collapses to a curve or a point has no normal there.
        *normal = Vector{0.0f, 0.0f, 0.0f};
        return;
    }
    const double scale = 1.0 / std::sqrt(Dot3(n, n));
    const Vector limit = {float(n[0] * scale), float(n[1] * scale), float(n[2] * scale)};
    VecNormalize(normal, &limit);
}

// ---------------------------------------------------------------------------------------------
// Placement: NurbsPlaceSurface and NormaliseModel.

// One move of a patch's points, shown' = (shown - centre) * scale, composed onto the placement
// the patch already records.
struct PlacementStep {
    float centre[3];
    float scale;
};

static bool PlacementStepIsIdentity(const PlacementStep &step)
{
    return step.centre[0] == 0.0f && step.centre[1] == 0.0f && step.centre[2] == 0.0f &&
           step.scale == 1.0f;
}

// Where the patch's placement goes with the step: offset' = offset + c / scale, scale' = scale
// * s, so that source = shown' / scale' + offset' still holds. False when it leaves float range
// or the scale falls to 0 (the way back to the source would be lost).
static bool PlacementStepCompose(const NurbsSurface *s, const PlacementStep &step,
                                 float offset[3], float *scale)
{
    for (int axis = 0; axis < 3; ++axis) {
        offset[axis] = float(double(s->placementOffset[axis]) +
                             double(step.centre[axis]) / double(s->placementScale));
        if (!std::isfinite(offset[axis])) {
            return false;
        }
    }
    *scale = float(double(s->placementScale) * double(step.scale));
    return std::isfinite(*scale) && *scale > 0.0f;
}

// The moved coordinate, in float in the order the fit has always used (the Cartesian point x / w
// scaled, the scaled centre taken off, times w again), so that a fitted model is drawn to the
// pixel as before.
static float PlacementStepValue(const PlacementStep &step, int axis, float stored, float w)
{
    const float cartesian = stored / w;
    return w * (cartesian * step.scale + -step.centre[axis] * step.scale);
}

// True when the step keeps every point of the patch, and its placement, in float range.
static bool PlacementStepFits(const NurbsSurface *s, const PlacementStep &step)
{
    float offset[3], scale;
    if (!PlacementStepCompose(s, step, offset, &scale)) {
        return false;
    }
    const int64_t count = int64_t(s->pointsU) * int64_t(s->pointsV);
    if (count > 0 && (!s->points || !s->weights)) {
        return false;
    }
    if (PlacementStepIsIdentity(step)) {
        return true;
    }
    for (int64_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(PlacementStepValue(step, axis, s->points[3 * i + axis],
                                                  s->weights[i]))) {
                return false;
            }
        }
    }
    return true;
}

// Moves the points and records the placement, once PlacementStepFits has said the step fits. A
// step by centre 0 and scale 1 leaves the points alone: the round trip through x / w and back
// could change their last bit, and a record placed so must write back as it was read.
static void PlacementStepApply(NurbsSurface *s, const PlacementStep &step)
{
    float offset[3], scale;
    PlacementStepCompose(s, step, offset, &scale);
    const int64_t count = PlacementStepIsIdentity(step) ? 0 : int64_t(s->pointsU) * s->pointsV;
    for (int64_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            float *value = &s->points[3 * i + axis];
            *value = PlacementStepValue(step, axis, *value, s->weights[i]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        s->placementOffset[axis] = offset[axis];
    }
    s->placementScale = scale;
}

float NurbsPlacedCoordinate(const float offset[3], float scale, int32_t axis, float source,
                            float w)
{
    const PlacementStep step = {{offset[0], offset[1], offset[2]}, scale};
    return PlacementStepIsIdentity(step) ? source : PlacementStepValue(step, axis, source, w);
}

int32_t NurbsPlaceSurface(NurbsSurface *surface, const float offset[3], float scale)
{
    if (!surface || !offset || !std::isfinite(scale) || !(scale > 0.0f)) {
        return 0;
    }
    PlacementStep step;
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(offset[axis])) {
            return 0;
        }
        step.centre[axis] = offset[axis];
    }
    step.scale = scale;
    if (!PlacementStepFits(surface, step)) {
        return 0;
    }
    PlacementStepApply(surface, step);
    return 1;
}

// The scale that takes a box of half-diagonal `half` to one of half-diagonal 1.
static float NormaliseScale(const Vector &half)
{
    if (!std::isfinite(VecDot(half, half))) {
        // A box wider than about 1e19 overflows the float dot product (and the table square
        // root of infinity is no length), but its size exists in double and so does its tiny
        // reciprocal, above 0.
        const double h[3] = {half.x, half.y, half.z};
        return float(1.0 / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
    }
    const float r = VecLength(&half);
    // Coinciding points (r = 0), or a size whose reciprocal does not exist, are only centred.
    return r > 0.0f && std::isfinite(1.0f / r) ? 1.0f / r : 1.0f;
}

int32_t NormaliseModel(NurbsSurface *patches)
{
    if (!patches || !NurbsMathReady()) {
        return 0;
    }
    BBox box;
    box.sup = Vector{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    box.inf = Vector{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    for (NurbsSurface *s = patches; s; s = s->next) {
        for (int32_t i = 0; i < s->pointsU * s->pointsV; ++i) {
            const float w = s->weights[i];
            const Vector c = {s->points[3 * i] / w, s->points[3 * i + 1] / w,
                              s->points[3 * i + 2] / w};
            BBoxAddPoint(&box, &c);
        }
    }
    const Vector centre = VecScale(VecAdd(box.sup, box.inf), 0.5f);
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        return 0;   // points beyond float range: nothing sensible to fit
    }
    const PlacementStep step = {{centre.x, centre.y, centre.z},
                                NormaliseScale(VecSub(box.sup, centre))};
    // Every patch is checked before any moves, so a refusal leaves the model as it was.
    for (NurbsSurface *s = patches; s; s = s->next) {
        if (!PlacementStepFits(s, step)) {
            return 0;
        }
    }
    for (NurbsSurface *s = patches; s; s = s->next) {
        PlacementStepApply(s, step);
    }
    return 1;
}
