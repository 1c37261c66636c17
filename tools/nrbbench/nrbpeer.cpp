// nrbpeer on OpenCASCADE: a patch as a Geom_BSplineSurface, whole grids through its uncached
// Geom_BSplineSurface::D1, the cached GeomAdaptor_Surface::D1 and its span cache BSplSLib_Cache
// used directly, and ours compared with its positions and its estimated normals. Reads the
// patch record only; built when CMake finds OpenCASCADE's development packages.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <BSplCLib.hxx>
#include <BSplSLib_Cache.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomLib.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Standard_Failure.hxx>
#include <Standard_Version.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec.hxx>

#include "App/nurbs/surface/nurbssurface.h"
#include "tools/nrbbench/nrbpeer.h"

// Below this size OpenCASCADE's normal estimate takes a derivative for vanished and estimates
// the normal from the neighbourhood. Much smaller, and at a collapsed edge whose points coincide
// only to float rounding (the vases' inner bottom) it takes the rounding noise for a derivative
// and returns a tangent.
constexpr double PeerEstimateTolerance = 1e-7;

// A grid laid out for the peer: the parameters of its columns and rows, and where the columns
// (rows) cross into another knot span, as the peer's own span search places them. The cached
// evaluators visit one (U span, V span) patch at a time, so that each span cache is built once
// per grid: walked row by row, a cache of one patch is rebuilt at every span a row crosses.
struct PeerPlan {
    int32_t resU = 0, resV = 0;
    std::vector<double> u, v;
    std::vector<int32_t> runsU;   // first column of each span's run of columns, then resU + 1
    std::vector<int32_t> runsV;   // first row of each span's run of rows, then resV + 1
};

struct BenchPeerSurface {
    const NurbsSurface *patch;
    Handle(Geom_BSplineSurface) surface;
    GeomAdaptor_Surface adaptor;     // caches the span of its last point itself
    Handle(BSplSLib_Cache) cache;    // built by the span cache evaluator, one patch at a time
    PeerPlan plan;
};

// The viewer's grid parameter, in double as OpenCASCADE takes it.
static double PeerParameter(int32_t index, int32_t res, float lo, float hi)
{
    return double(lo) + (double(index) * (double(hi) - double(lo))) / double(res);
}

// The start of each run of parameters that lie in one knot span, then t.size().
static void PeerSpanRuns(const TColStd_Array1OfReal &flatKnots, int32_t degree,
                         const std::vector<double> &t, std::vector<int32_t> *runs)
{
    runs->clear();
    Standard_Integer previous = -1;
    for (size_t i = 0; i < t.size(); ++i) {
        Standard_Integer span = 0;
        Standard_Real located = 0.0;
        BSplCLib::LocateParameter(degree, flatKnots, BSplCLib::NoMults(), t[i], Standard_False,
                                  span, located);
        if (span != previous) {
            runs->push_back(int32_t(i));
            previous = span;
        }
    }
    runs->push_back(int32_t(t.size()));
}

static void PeerPlanGrid(BenchPeerSurface *peer, int32_t resU, int32_t resV)
{
    const NurbsSurface *s = peer->patch;
    PeerPlan &plan = peer->plan;
    plan.resU = resU;
    plan.resV = resV;
    plan.u.resize(size_t(resU) + 1);
    plan.v.resize(size_t(resV) + 1);
    for (int32_t j = 0; j <= resU; ++j) {
        plan.u[j] = PeerParameter(j, resU, s->uMin, s->uMax);
    }
    for (int32_t i = 0; i <= resV; ++i) {
        plan.v[i] = PeerParameter(i, resV, s->vMin, s->vMax);
    }
    const Geom_BSplineSurface &surface = *peer->surface;
    PeerSpanRuns(surface.UKnotSequence(), surface.UDegree(), plan.u, &plan.runsU);
    PeerSpanRuns(surface.VKnotSequence(), surface.VDegree(), plan.v, &plan.runsV);
}

// visit(i, j) for every vertex, row by row.
template <typename Visit>
static void PeerVisitRows(const PeerPlan &plan, Visit visit)
{
    for (int32_t i = 0; i <= plan.resV; ++i) {
        for (int32_t j = 0; j <= plan.resU; ++j) {
            visit(i, j);
        }
    }
}

// begin(i, j) at the first vertex of each (U span, V span) patch, then visit(i, j) for each of
// its vertices, row by row within the patch.
template <typename Begin, typename Visit>
static void PeerVisitPatches(const PeerPlan &plan, Begin begin, Visit visit)
{
    for (size_t a = 0; a + 1 < plan.runsV.size(); ++a) {
        for (size_t b = 0; b + 1 < plan.runsU.size(); ++b) {
            begin(plan.runsV[a], plan.runsU[b]);
            for (int32_t i = plan.runsV[a]; i < plan.runsV[a + 1]; ++i) {
                for (int32_t j = plan.runsU[b]; j < plan.runsU[b + 1]; ++j) {
                    visit(i, j);
                }
            }
        }
    }
}

// Stores vertex (i, j): the point and the unit normal Du x Dv (zero where that vanishes).
static void PeerStore(BenchGrid *grid, int32_t i, int32_t j, const gp_Pnt &p, const gp_Vec &du,
                      const gp_Vec &dv)
{
    gp_Vec n = du.Crossed(dv);
    const double length = n.Magnitude();
    if (length > 0.0) {
        n.Divide(length);
    }
    const size_t k = size_t(i) * size_t(grid->resU + 1) + size_t(j);
    grid->positions[k] = Vector{float(p.X()), float(p.Y()), float(p.Z())};
    grid->normals[k] = Vector{float(n.X()), float(n.Y()), float(n.Z())};
}

// Geom_BSplineSurface::D1: locates both spans and evaluates the basis anew at every point, so
// the order of the visit does not matter to it.
static void PeerD1Grid(BenchPeerSurface *peer, BenchGrid *grid)
{
    const Geom_BSplineSurface &surface = *peer->surface;
    const PeerPlan &plan = peer->plan;
    gp_Pnt p;
    gp_Vec du, dv;
    PeerVisitRows(plan, [&](int32_t i, int32_t j) {
        surface.D1(plan.u[j], plan.v[i], p, du, dv);
        PeerStore(grid, i, j, p, du, dv);
    });
}

// GeomAdaptor_Surface::D1: rebuilds its span cache whenever a point leaves the cached patch.
static void PeerAdaptorGrid(BenchPeerSurface *peer, BenchGrid *grid)
{
    const GeomAdaptor_Surface &adaptor = peer->adaptor;
    const PeerPlan &plan = peer->plan;
    gp_Pnt p;
    gp_Vec du, dv;
    PeerVisitPatches(
        plan, [](int32_t, int32_t) {},
        [&](int32_t i, int32_t j) {
            adaptor.D1(plan.u[j], plan.v[i], p, du, dv);
            PeerStore(grid, i, j, p, du, dv);
        });
}

// BSplSLib_Cache used directly: built once at the start of each patch (whose vertices all lie
// in the span the cache locates for the first), then only evaluated.
static void PeerSpanCacheGrid(BenchPeerSurface *peer, BenchGrid *grid)
{
    const Geom_BSplineSurface &surface = *peer->surface;
    BSplSLib_Cache &cache = *peer->cache;
    const PeerPlan &plan = peer->plan;
    gp_Pnt p;
    gp_Vec du, dv;
    PeerVisitPatches(
        plan,
        [&](int32_t i, int32_t j) {
            cache.BuildCache(plan.u[j], plan.v[i], surface.UKnotSequence(),
                             surface.VKnotSequence(), surface.Poles(), surface.Weights());
        },
        [&](int32_t i, int32_t j) {
            cache.D1(plan.u[j], plan.v[i], p, du, dv);
            PeerStore(grid, i, j, p, du, dv);
        });
}

using PeerGridFunction = void (*)(BenchPeerSurface *peer, BenchGrid *grid);

struct PeerEvaluatorSlot {
    BenchPeerEvaluator info;
    PeerGridFunction evaluate;   // fills the grid; the plan is already for its resolution
};

static const PeerEvaluatorSlot PeerEvaluators[] = {
    {{"OCCT D1", "/D1", "Geom_BSplineSurface::D1", 5.0}, PeerD1Grid},
    {{"OCCT cache", "/cache", "GeomAdaptor_Surface::D1 (cached)", 2.5}, PeerAdaptorGrid},
    {{"OCCT span", "/span", "BSplSLib_Cache::D1 (span cache)", 0.0}, PeerSpanCacheGrid},
};
constexpr int32_t PeerEvaluatorCount = int32_t(sizeof PeerEvaluators / sizeof PeerEvaluators[0]);

const char *BenchPeerName()
{
    return "OpenCASCADE " OCC_VERSION_COMPLETE;
}

int32_t BenchPeerEvaluatorCount()
{
    return PeerEvaluatorCount;
}

const BenchPeerEvaluator *BenchPeerEvaluatorGet(int32_t index)
{
    return index >= 0 && index < PeerEvaluatorCount ? &PeerEvaluators[index].info : nullptr;
}

// Distinct knots and their multiplicities, as OpenCASCADE takes a knot vector.
static void PeerKnots(const float *t, int32_t count, TColStd_Array1OfReal *values,
                      TColStd_Array1OfInteger *mults)
{
    std::vector<double> distinct;
    std::vector<int> multiplicity;
    for (int32_t i = 0; i < count; ++i) {
        if (!distinct.empty() && distinct.back() == double(t[i])) {
            ++multiplicity.back();
        } else {
            distinct.push_back(t[i]);
            multiplicity.push_back(1);
        }
    }
    values->Resize(1, int(distinct.size()), Standard_False);
    mults->Resize(1, int(multiplicity.size()), Standard_False);
    for (size_t i = 0; i < distinct.size(); ++i) {
        values->SetValue(int(i) + 1, distinct[i]);
        mults->SetValue(int(i) + 1, multiplicity[i]);
    }
}

// The patch as an OpenCASCADE surface: Cartesian poles, weights (when they differ), distinct
// knots with their multiplicities. Null, with OpenCASCADE's reason, when it refuses the patch.
static Handle(Geom_BSplineSurface) PeerBuildSurface(const NurbsSurface *s, char *reason,
                                                    int32_t reasonSize)
{
    TColgp_Array2OfPnt poles(1, s->pointsU, 1, s->pointsV);
    TColStd_Array2OfReal weights(1, s->pointsU, 1, s->pointsV);
    bool rational = false;
    for (int32_t r = 0; r < s->pointsV; ++r) {
        for (int32_t c = 0; c < s->pointsU; ++c) {
            const int32_t i = r * s->pointsU + c;
            const double w = s->weights[i];
            poles.SetValue(c + 1, r + 1,
                           gp_Pnt(s->points[3 * i] / w, s->points[3 * i + 1] / w,
                                  s->points[3 * i + 2] / w));
            weights.SetValue(c + 1, r + 1, w);
            rational = rational || w != s->weights[0];
        }
    }
    TColStd_Array1OfReal uKnots(1, 1), vKnots(1, 1);
    TColStd_Array1OfInteger uMults(1, 1), vMults(1, 1);
    PeerKnots(s->knotsU, s->knotCountU, &uKnots, &uMults);
    PeerKnots(s->knotsV, s->knotCountV, &vKnots, &vMults);
    try {
        if (rational) {
            return new Geom_BSplineSurface(poles, weights, uKnots, vKnots, uMults, vMults,
                                           s->orderU - 1, s->orderV - 1);
        }
        return new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, s->orderU - 1,
                                       s->orderV - 1);
    } catch (const Standard_Failure &failure) {
        std::snprintf(reason, size_t(reasonSize), "OpenCASCADE refuses the patch: %s",
                      failure.GetMessageString());
        return Handle(Geom_BSplineSurface)();
    }
}

BenchPeerSurface *BenchPeerSurfaceCreate(const NurbsSurface *patch, char *reason,
                                         int32_t reasonSize)
{
    Handle(Geom_BSplineSurface) surface = PeerBuildSurface(patch, reason, reasonSize);
    if (surface.IsNull()) {
        return nullptr;
    }
    BenchPeerSurface *peer = new BenchPeerSurface{patch, surface, {}, {}, {}};
    peer->adaptor.Load(surface);
    // The span cache as GeomAdaptor_Surface makes its own.
    peer->cache = new BSplSLib_Cache(surface->UDegree(), surface->IsUPeriodic(),
                                     surface->UKnotSequence(), surface->VDegree(),
                                     surface->IsVPeriodic(), surface->VKnotSequence(),
                                     surface->Weights());
    return peer;
}

void BenchPeerSurfaceDestroy(BenchPeerSurface *surface)
{
    delete surface;
}

void BenchPeerEvaluateGrid(BenchPeerSurface *surface, int32_t index, BenchGrid *grid)
{
    if (surface->plan.resU != grid->resU || surface->plan.resV != grid->resV) {
        PeerPlanGrid(surface, grid->resU, grid->resV);
    }
    PeerEvaluators[index].evaluate(surface, grid);
}

int32_t BenchPeerCacheBuilds(BenchPeerSurface *surface, int32_t resU, int32_t resV,
                             bool byPatch)
{
    if (surface->plan.resU != resU || surface->plan.resV != resV) {
        PeerPlanGrid(surface, resU, resV);
    }
    // A cache of its own, asked before each point whether it still holds the point's span, as
    // GeomAdaptor_Surface asks its own.
    const Geom_BSplineSurface &s = *surface->surface;
    BSplSLib_Cache cache(s.UDegree(), s.IsUPeriodic(), s.UKnotSequence(), s.VDegree(),
                         s.IsVPeriodic(), s.VKnotSequence(), s.Weights());
    const PeerPlan &plan = surface->plan;
    int32_t builds = 0;
    auto visit = [&](int32_t i, int32_t j) {
        if (builds == 0 || !cache.IsCacheValid(plan.u[j], plan.v[i])) {
            cache.BuildCache(plan.u[j], plan.v[i], s.UKnotSequence(), s.VKnotSequence(),
                             s.Poles(), s.Weights());
            ++builds;
        }
    };
    if (byPatch) {
        PeerVisitPatches(plan, [](int32_t, int32_t) {}, visit);
    } else {
        PeerVisitRows(plan, visit);
    }
    return builds;
}

static double PeerAngleDegrees(const Vector &n, const gp_Dir &m)
{
    const double nn = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    double c = (double(n.x) * m.X() + double(n.y) * m.Y() + double(n.z) * m.Z()) / nn;
    c = std::min(1.0, std::max(-1.0, c));
    return std::acos(c) * 180.0 / M_PI;
}

static double PeerDistance(const Vector &a, const Vector &b)
{
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                     double(a.z - b.z) * (a.z - b.z));
}

// True when t lies on an interior knot (to float resolution): the surface may have a crease
// there, and either side's normal is the vertex's.
static bool PeerOnInteriorKnot(double t, const float *knots, int32_t k, int32_t n)
{
    for (int32_t i = k; i < n; ++i) {
        if (std::fabs(t - double(knots[i])) <= 1e-6 * (1.0 + std::fabs(t))) {
            return true;
        }
    }
    return false;
}

// OpenCASCADE's normal at (u, v) from GeomLib::NormEstim, which also handles singular points
// from the derivatives around them; where it finds none there, its estimate a little (1e-4 of
// the domain) inside. The status: 0 regular, 1 singular, 2 none.
static int32_t PeerNormal(const BenchPeerSurface *peer, double u, double v, gp_Dir *normal)
{
    const NurbsSurface *s = peer->patch;
    const Standard_Integer status =
        GeomLib::NormEstim(peer->surface, gp_Pnt2d(u, v), PeerEstimateTolerance, *normal);
    if (status <= 1) {
        return int32_t(status);
    }
    const double du = 1e-4 * (double(s->uMax) - s->uMin);
    const double dv = 1e-4 * (double(s->vMax) - s->vMin);
    const double inU = u < 0.5 * (double(s->uMin) + s->uMax) ? u + du : u - du;
    const double inV = v < 0.5 * (double(s->vMin) + s->vMax) ? v + dv : v - dv;
    return GeomLib::NormEstim(peer->surface, gp_Pnt2d(inU, inV), PeerEstimateTolerance,
                              *normal) <= 1
               ? 1
               : 2;
}

// At a vertex on an interior knot: the smallest angle between ours and the normals just beside
// it on each side, `angle` when none is nearer.
static double PeerCreaseAngle(const BenchPeerSurface *peer, double u, double v, const Vector &ours,
                              double angle)
{
    const NurbsSurface *s = peer->patch;
    const double du = 1e-7 * (double(s->uMax) - s->uMin);
    const double dv = 1e-7 * (double(s->vMax) - s->vMin);
    gp_Dir normal;
    for (int32_t side = 0; side < 4; ++side) {
        const double su = u + (side & 1 ? du : -du);
        const double sv = v + (side & 2 ? dv : -dv);
        if (GeomLib::NormEstim(peer->surface, gp_Pnt2d(su, sv), PeerEstimateTolerance, normal) <=
            1) {
            angle = std::min(angle, PeerAngleDegrees(ours, normal));
        }
    }
    return angle;
}

BenchAgreement BenchPeerCompare(BenchPeerSurface *surface, const BenchGrid &ours,
                                const BenchGrid *peerGrids)
{
    if (surface->plan.resU != ours.resU || surface->plan.resV != ours.resV) {
        PeerPlanGrid(surface, ours.resU, ours.resV);
    }
    const NurbsSurface *s = surface->patch;
    const PeerPlan &plan = surface->plan;
    BenchAgreement result;
    size_t k = 0;
    for (int32_t i = 0; i <= ours.resV; ++i) {
        for (int32_t j = 0; j <= ours.resU; ++j, ++k) {
            for (int32_t e = 0; e < PeerEvaluatorCount; ++e) {
                result.position = std::max(
                    result.position, PeerDistance(ours.positions[k], peerGrids[e].positions[k]));
            }
            const double u = plan.u[j], v = plan.v[i];
            gp_Dir normal;
            const int32_t status = PeerNormal(surface, u, v, &normal);
            if (status > 1) {
                ++result.undefined;
                continue;
            }
            result.singular += status == 1;
            double angle = PeerAngleDegrees(ours.normals[k], normal);
            if (angle > BenchNormalToleranceDegrees &&
                (PeerOnInteriorKnot(u, s->knotsU, s->orderU, s->pointsU) ||
                 PeerOnInteriorKnot(v, s->knotsV, s->orderV, s->pointsV))) {
                angle = PeerCreaseAngle(surface, u, v, ours.normals[k], angle);
                ++result.crease;
            }
            result.angle = std::max(result.angle, angle);
        }
    }
    return result;
}
