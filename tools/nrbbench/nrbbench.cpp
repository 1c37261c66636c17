// nrbbench: speed of the viewer's surface evaluation (positions and unit normals of whole grids)
// on the bundled samples at 15 x 15, 49 x 49 and 200 x 200, in vertices per second; built with
// OpenCASCADE it also times Geom_BSplineSurface::D1 and GeomAdaptor_Surface on the same grids
// and checks that both agree with ours. Single-threaded; runs the engine on the null driver.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/vector.h"

#ifdef CORVEL_HAVE_OCCT
#include <GeomAdaptor_Surface.hxx>
#include <GeomLib.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec.hxx>
#endif

namespace fs = std::filesystem;

// Tolerances of the agreement with the reference evaluators.
constexpr double BenchPositionTolerance = 1e-5;
constexpr double BenchNormalToleranceDegrees = 0.1;
// Below this size OpenCASCADE's normal estimate takes a derivative for vanished and estimates
// the normal from the neighbourhood. Much smaller, and at a collapsed edge whose points coincide
// only to float rounding (the vases' inner bottom) it takes the rounding noise for a derivative
// and returns a tangent.
constexpr double BenchEstimateTolerance = 1e-7;
// Speed targets on the bicubic sample at 49 x 49.
constexpr double BenchTargetD1 = 5.0;
constexpr double BenchTargetCached = 2.5;

struct BenchGrid {
    int32_t resU, resV;
    std::vector<Vector> positions, normals;
};

static double BenchNow()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Vertices per second of one round: `evaluate` repeated for at least `seconds`. The rounds of
// the evaluators being compared are interleaved and the best of each kept, so that a slow
// moment of the machine does not favour one of them.
template <typename Evaluate>
static double BenchRound(Evaluate evaluate, int64_t vertices, double seconds)
{
    int64_t repeats = 0;
    const double start = BenchNow();
    double elapsed = 0.0;
    do {
        evaluate();
        ++repeats;
        elapsed = BenchNow() - start;
    } while (elapsed < seconds);
    return double(repeats * vertices) / elapsed;
}

#ifdef CORVEL_HAVE_OCCT
// The viewer's grid parameter, in double as OpenCASCADE takes it.
static double BenchParameter(int32_t index, int32_t res, float lo, float hi)
{
    return double(lo) + (double(index) * (double(hi) - double(lo))) / double(res);
}

// The patch as an OpenCASCADE surface: Cartesian poles, weights, distinct knots with their
// multiplicities. Null when OpenCASCADE refuses it.
static Handle(Geom_BSplineSurface) BenchOcctSurface(const NurbsSurface *s)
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
    auto knots = [](const float *t, int32_t count, std::vector<double> *values,
                    std::vector<int> *mults) {
        for (int32_t i = 0; i < count; ++i) {
            if (!values->empty() && values->back() == double(t[i])) {
                ++mults->back();
            } else {
                values->push_back(t[i]);
                mults->push_back(1);
            }
        }
    };
    std::vector<double> ku, kv;
    std::vector<int> mu, mv;
    knots(s->knotsU, s->knotCountU, &ku, &mu);
    knots(s->knotsV, s->knotCountV, &kv, &mv);
    TColStd_Array1OfReal uKnots(1, int(ku.size())), vKnots(1, int(kv.size()));
    TColStd_Array1OfInteger uMults(1, int(mu.size())), vMults(1, int(mv.size()));
    for (size_t i = 0; i < ku.size(); ++i) {
        uKnots.SetValue(int(i) + 1, ku[i]);
        uMults.SetValue(int(i) + 1, mu[i]);
    }
    for (size_t i = 0; i < kv.size(); ++i) {
        vKnots.SetValue(int(i) + 1, kv[i]);
        vMults.SetValue(int(i) + 1, mv[i]);
    }
    try {
        if (rational) {
            return new Geom_BSplineSurface(poles, weights, uKnots, vKnots, uMults, vMults,
                                           s->orderU - 1, s->orderV - 1);
        }
        return new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, s->orderU - 1,
                                       s->orderV - 1);
    } catch (const Standard_Failure &failure) {
        std::printf("  OpenCASCADE refuses the patch: %s\n", failure.GetMessageString());
        return Handle(Geom_BSplineSurface)();
    }
}

// The same grid through an evaluator with a D1(u, v, P, Du, Dv) member.
template <typename Surface>
static void BenchOcctGrid(const Surface &surface, const NurbsSurface *s, BenchGrid *grid)
{
    size_t k = 0;
    gp_Pnt p;
    gp_Vec du, dv;
    for (int32_t i = 0; i <= grid->resV; ++i) {
        const double v = BenchParameter(i, grid->resV, s->vMin, s->vMax);
        for (int32_t j = 0; j <= grid->resU; ++j, ++k) {
            const double u = BenchParameter(j, grid->resU, s->uMin, s->uMax);
            surface.D1(u, v, p, du, dv);
            gp_Vec n = du.Crossed(dv);
            const double length = n.Magnitude();
            if (length > 0.0) {
                n.Divide(length);
            }
            grid->positions[k] = Vector{float(p.X()), float(p.Y()), float(p.Z())};
            grid->normals[k] = Vector{float(n.X()), float(n.Y()), float(n.Z())};
        }
    }
}

static double BenchAngleDegrees(const Vector &n, const gp_Dir &m)
{
    const double nn = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    double c = (double(n.x) * m.X() + double(n.y) * m.Y() + double(n.z) * m.Z()) / nn;
    c = std::min(1.0, std::max(-1.0, c));
    return std::acos(c) * 180.0 / M_PI;
}

// True when t lies on an interior knot (to float resolution): the surface may have a crease
// there, and either side's normal is the vertex's.
static bool BenchOnInteriorKnot(double t, const float *knots, int32_t k, int32_t n)
{
    for (int32_t i = k; i < n; ++i) {
        if (std::fabs(t - double(knots[i])) <= 1e-6 * (1.0 + std::fabs(t))) {
            return true;
        }
    }
    return false;
}

struct BenchAgreement {
    double position = 0.0, angle = 0.0;
    int32_t singular = 0;   // vertices where OpenCASCADE's Du x Dv vanishes (poles)
    int32_t crease = 0;     // vertices on an interior knot where the two sides differ
    int32_t undefined = 0;  // vertices where OpenCASCADE has no normal to compare with
};

// Our grid against OpenCASCADE's: positions against both evaluators, normals against the
// normal OpenCASCADE estimates (GeomLib::NormEstim, which also handles singular points from
// the derivatives around them, and where it finds none, its estimate a little inside); at a
// crease the nearer of the sides' normals.
static BenchAgreement BenchCompare(const BenchGrid &ours, const BenchGrid &d1,
                                   const BenchGrid &cached, const Handle(Geom_BSplineSurface) &occt,
                                   const NurbsSurface *s)
{
    BenchAgreement result;
    size_t k = 0;
    for (int32_t i = 0; i <= ours.resV; ++i) {
        const double v = BenchParameter(i, ours.resV, s->vMin, s->vMax);
        for (int32_t j = 0; j <= ours.resU; ++j, ++k) {
            const double u = BenchParameter(j, ours.resU, s->uMin, s->uMax);
            for (const BenchGrid *ref : {&d1, &cached}) {
                const Vector &a = ours.positions[k];
                const Vector &b = ref->positions[k];
                result.position = std::max(
                    result.position, std::sqrt(double(a.x - b.x) * (a.x - b.x) +
                                               double(a.y - b.y) * (a.y - b.y) +
                                               double(a.z - b.z) * (a.z - b.z)));
            }
            gp_Dir normal;
            Standard_Integer status =
                GeomLib::NormEstim(occt, gp_Pnt2d(u, v), BenchEstimateTolerance, normal);
            if (status > 1) {
                // No estimate at the vertex itself: that of a point 1e-4 of the domain inside.
                const double du = 1e-4 * (double(s->uMax) - s->uMin);
                const double dv = 1e-4 * (double(s->vMax) - s->vMin);
                const double inU = u < 0.5 * (double(s->uMin) + s->uMax) ? u + du : u - du;
                const double inV = v < 0.5 * (double(s->vMin) + s->vMax) ? v + dv : v - dv;
                status = GeomLib::NormEstim(occt, gp_Pnt2d(inU, inV), BenchEstimateTolerance,
                                            normal) <= 1
                             ? 1
                             : 2;
            }
            if (status > 1) {
                ++result.undefined;
                continue;
            }
            result.singular += status == 1;
            double angle = BenchAngleDegrees(ours.normals[k], normal);
            if (angle > BenchNormalToleranceDegrees &&
                (BenchOnInteriorKnot(u, s->knotsU, s->orderU, s->pointsU) ||
                 BenchOnInteriorKnot(v, s->knotsV, s->orderV, s->pointsV))) {
                const double du = 1e-7 * (double(s->uMax) - s->uMin);
                const double dv = 1e-7 * (double(s->vMax) - s->vMin);
                for (int32_t side = 0; side < 4; ++side) {
                    const double su = u + (side & 1 ? du : -du);
                    const double sv = v + (side & 2 ? dv : -dv);
                    if (GeomLib::NormEstim(occt, gp_Pnt2d(su, sv), BenchEstimateTolerance,
                                           normal) <= 1) {
                        angle = std::min(angle, BenchAngleDegrees(ours.normals[k], normal));
                    }
                }
                ++result.crease;
            }
            result.angle = std::max(result.angle, angle);
        }
    }
    return result;
}
#endif

struct BenchResult {
    bool agree = true;
    bool measuredTarget = false;
    double ratioD1 = 0.0, ratioCached = 0.0;
};

static void BenchModel(const fs::path &path, double seconds, int rounds, BenchResult *result)
{
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    if (!s || !BuildDerivativeSurfaces(s)) {
        std::printf("%-12s cannot be evaluated: %s\n", path.filename().c_str(), reason);
        result->agree = false;
        DestroySurface(s);
        return;
    }
    const std::string name = path.filename().string();
#ifdef CORVEL_HAVE_OCCT
    Handle(Geom_BSplineSurface) occt = BenchOcctSurface(s);
    GeomAdaptor_Surface adaptor;
    if (!occt.IsNull()) {
        adaptor.Load(occt);
    }
#endif
    const int32_t resolutions[] = {15, 49, 200};
    for (int32_t res : resolutions) {
        BenchGrid ours = {res, res, {}, {}};
        const int64_t vertices = int64_t(res + 1) * (res + 1);
        ours.positions.resize(size_t(vertices));
        ours.normals.resize(size_t(vertices));
        const NurbsGridWindow window = NurbsWholeGrid(res, res);
        auto evaluateOurs = [&] {
            EvaluateSurfaceGrid(s, &window, ours.positions.data(), ours.normals.data());
        };
        evaluateOurs();   // warm the caches
        double ourRate = 0.0;
#ifdef CORVEL_HAVE_OCCT
        if (occt.IsNull()) {
            for (int round = 0; round < rounds; ++round) {
                ourRate = std::max(ourRate, BenchRound(evaluateOurs, vertices, seconds));
            }
            std::printf("%-12s %2dx%-2d %3d x %-3d %10.2f\n", name.c_str(), int(s->orderU),
                        int(s->orderV), int(res), int(res), ourRate / 1e6);
            continue;
        }
        BenchGrid d1 = ours, cached = ours;
        const Geom_BSplineSurface &surface = *occt;
        auto evaluateD1 = [&] { BenchOcctGrid(surface, s, &d1); };
        auto evaluateCached = [&] { BenchOcctGrid(adaptor, s, &cached); };
        evaluateD1();
        evaluateCached();
        double d1Rate = 0.0, cachedRate = 0.0;
        for (int round = 0; round < rounds; ++round) {
            ourRate = std::max(ourRate, BenchRound(evaluateOurs, vertices, seconds));
            d1Rate = std::max(d1Rate, BenchRound(evaluateD1, vertices, seconds));
            cachedRate = std::max(cachedRate, BenchRound(evaluateCached, vertices, seconds));
        }
        const BenchAgreement agreement = BenchCompare(ours, d1, cached, occt, s);
        const bool agree = agreement.position <= BenchPositionTolerance &&
                           agreement.angle <= BenchNormalToleranceDegrees;
        result->agree = result->agree && agree;
        std::printf("%-12s %2dx%-2d %3d x %-3d %10.2f %10.2f %10.2f %8.2f %8.2f %10.2e %9.5f "
                    "%6d %6d  %s\n",
                    name.c_str(), int(s->orderU), int(s->orderV), int(res), int(res),
                    ourRate / 1e6, d1Rate / 1e6, cachedRate / 1e6, ourRate / d1Rate,
                    ourRate / cachedRate, agreement.position, agreement.angle,
                    int(agreement.singular), int(agreement.crease), agree ? "ok" : "DISAGREE");
        if (agreement.undefined) {
            std::printf("%-12s   (OpenCASCADE has no normal at %d vertices; not compared)\n", "",
                        int(agreement.undefined));
        }
        if (name == "wave.nrb" && res == 49) {
            result->measuredTarget = true;
            result->ratioD1 = ourRate / d1Rate;
            result->ratioCached = ourRate / cachedRate;
        }
#else
        for (int round = 0; round < rounds; ++round) {
            ourRate = std::max(ourRate, BenchRound(evaluateOurs, vertices, seconds));
        }
        std::printf("%-12s %2dx%-2d %3d x %-3d %10.2f\n", name.c_str(), int(s->orderU),
                    int(s->orderV), int(res), int(res), ourRate / 1e6);
#endif
    }
    DestroySurface(s);
}

static const char BenchUsage[] =
    "usage: nrbbench [--time SECONDS] [--rounds N] [MODEL.nrb...]\n"
    "Times the viewer's evaluation of positions and normals over whole grids of 15 x 15,\n"
    "49 x 49 and 200 x 200 segments for the given models (default: all bundled samples; a\n"
    "bare name such as wave.nrb means the bundled one), single-threaded, in millions of\n"
    "vertices per second.\n"
    "Built with OpenCASCADE it also times Geom_BSplineSurface::D1 and GeomAdaptor_Surface::D1\n"
    "(the cached evaluator) on the same grids, prints the ratios ours / theirs, and checks\n"
    "that positions agree to 1e-5 and normals to 0.1 degree (at poles against the normal\n"
    "GeomLib::NormEstim estimates there; at a crease against either side's).\n"
    "Each figure is the best of N interleaved rounds (default 5) of at least SECONDS each\n"
    "(default 0.2).\n"
    "Exit status 1 when the results disagree.\n";

int main(int argc, char **argv)
{
    double seconds = 0.2;
    int rounds = 5;
    std::vector<fs::path> models;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(BenchUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--time") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-') {
            std::fputs(BenchUsage, stderr);
            return 2;
        } else {
            // A bare name that is not a file here is one of the bundled samples.
            const fs::path sample = fs::path(CORVEL_SOURCE_DIR) / "models" / argv[i];
            std::error_code error;
            models.push_back(!fs::exists(argv[i], error) && fs::exists(sample, error) ? sample
                                                                                     : argv[i]);
        }
    }
    if (!(seconds > 0.0 && seconds <= 60.0) || rounds < 1 || rounds > 100) {
        std::fputs(BenchUsage, stderr);
        return 2;
    }
    if (models.empty()) {
        for (const fs::directory_entry &entry :
             fs::directory_iterator(fs::path(CORVEL_SOURCE_DIR) / "models")) {
            if (entry.path().extension() == ".nrb") {
                models.push_back(entry.path());
            }
        }
        std::sort(models.begin(), models.end());
    }

    static int32_t noWindow = 0;
    if (!EngineInit(nullptr, 0) || !EngineOpen(&noWindow) || !EngineStart()) {
        std::fprintf(stderr, "nrbbench: the engine could not be started\n");
        return 1;
    }
    std::printf("Positions and unit normals of whole grids, millions of vertices per second "
                "(best of %d x %.2f s)\n",
                rounds, seconds);
#ifdef CORVEL_HAVE_OCCT
    std::printf("%-12s %-5s %-9s %10s %10s %10s %8s %8s %10s %9s %6s %6s\n", "model",
                "order", "grid", "ours", "OCCT D1", "OCCT cache", "/D1", "/cache", "max dpos",
                "max ddeg", "poles", "crease");
#else
    std::printf("%-12s %-5s %-9s %10s   (OpenCASCADE not found at build time)\n", "model",
                "order", "grid", "ours");
#endif
    BenchResult result;
    for (const fs::path &model : models) {
        BenchModel(model, seconds, rounds, &result);
    }
    if (result.measuredTarget) {
        std::printf("\nwave.nrb 49 x 49: ours / D1 = %.2f (target >= %.1f: %s), ours / cached "
                    "evaluator = %.2f (target >= %.1f: %s)\n",
                    result.ratioD1, BenchTargetD1,
                    result.ratioD1 >= BenchTargetD1 ? "met" : "MISSED",
                    result.ratioCached, BenchTargetCached,
                    result.ratioCached >= BenchTargetCached ? "met" : "MISSED");
    }
#ifdef CORVEL_HAVE_OCCT
    std::printf("agreement with OpenCASCADE (positions %.0e, normals %.1f degree): %s\n",
                BenchPositionTolerance, BenchNormalToleranceDegrees,
                result.agree ? "ok" : "FAILED");
#endif
    EngineStop();
    EngineClose();
    EngineTerm();
    return result.agree ? 0 : 1;
}
