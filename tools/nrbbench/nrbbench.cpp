// nrbbench: speed of the viewer's surface evaluation (positions and unit normals of whole grids)
// on the bundled samples at 15 x 15, 49 x 49 and 200 x 200, in vertices per second; built with a
// peer library (nrbpeer.h) it also times the peer's evaluators on the same grids, checks that
// they agree with ours and reports the lowest ratios. Single-threaded; runs the engine on the
// null driver.
#include <algorithm>
#include <chrono>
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
#include "tools/nrbbench/nrbpeer.h"

namespace fs = std::filesystem;

// Grids larger than this are a typing error rather than a benchmark anyone waits for.
constexpr int32_t BenchMaxResolution = 2000;

// The ratio ours / the peer's speed the speed targets are stated for.
static const char BenchTargetModel[] = "wave.nrb";
constexpr int32_t BenchTargetResolution = 49;

// The lowest ratio ours / an evaluator's speed seen so far, and where.
struct BenchLowest {
    double ratio = 0.0;   // 0: not measured yet
    std::string where;
};

struct BenchResult {
    bool agree = true;
    bool measuredTarget = false;
    std::vector<double> targetRatios;   // per peer evaluator, on the target model and grid
    int32_t buildsByPatch = 0, buildsByRow = 0;
    std::vector<BenchLowest> lowest;    // per peer evaluator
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

// Our evaluation of the whole grid, the one call of our evaluator here.
static void BenchOurGrid(NurbsSurface *s, const NurbsGridWindow *window, BenchGrid *grid)
{
    EvaluateSurfaceGrid(s, window, grid->positions.data(), grid->normals.data());
}

// One model at one resolution: our rate and each peer evaluator's (none without `peer`), the
// ratios and the agreement, printed as one row of the table.
static void BenchModelGrid(const std::string &name, NurbsSurface *s, BenchPeerSurface *peer,
                           int32_t res, double seconds, int rounds, BenchResult *result)
{
    BenchGrid ours = {res, res, {}, {}};
    const int64_t vertices = int64_t(res + 1) * (res + 1);
    ours.positions.resize(size_t(vertices));
    ours.normals.resize(size_t(vertices));
    const NurbsGridWindow window = NurbsWholeGrid(res, res);
    auto evaluateOurs = [&] { BenchOurGrid(s, &window, &ours); };
    const int32_t count = peer ? BenchPeerEvaluatorCount() : 0;
    std::vector<BenchGrid> theirs(size_t(count), ours);
    // Warm the caches, and let the peer plan the grid, before anything is timed.
    evaluateOurs();
    for (int32_t e = 0; e < count; ++e) {
        BenchPeerEvaluateGrid(peer, e, &theirs[e]);
    }
    double ourRate = 0.0;
    std::vector<double> rates(size_t(count), 0.0);
    for (int round = 0; round < rounds; ++round) {
        ourRate = std::max(ourRate, BenchRound(evaluateOurs, vertices, seconds));
        for (int32_t e = 0; e < count; ++e) {
            auto evaluatePeer = [&] { BenchPeerEvaluateGrid(peer, e, &theirs[e]); };
            rates[e] = std::max(rates[e], BenchRound(evaluatePeer, vertices, seconds));
        }
    }
    std::printf("%-12s %2dx%-2d %3d x %-3d %9.2f", name.c_str(), int(s->orderU), int(s->orderV),
                int(res), int(res), ourRate / 1e6);
    if (count == 0) {
        std::printf("\n");
        return;
    }
    char where[64];
    std::snprintf(where, sizeof where, "%s %d x %d", name.c_str(), int(res), int(res));
    for (int32_t e = 0; e < count; ++e) {
        std::printf(" %10.2f", rates[e] / 1e6);
    }
    for (int32_t e = 0; e < count; ++e) {
        const double ratio = ourRate / rates[e];
        std::printf(" %7.2f", ratio);
        BenchLowest &lowest = result->lowest[e];
        if (lowest.ratio == 0.0 || ratio < lowest.ratio) {
            lowest.ratio = ratio;
            lowest.where = where;
        }
    }
    const BenchAgreement agreement = BenchPeerCompare(peer, ours, theirs.data());
    const bool agree = agreement.position <= BenchPositionTolerance &&
                       agreement.angle <= BenchNormalToleranceDegrees;
    result->agree = result->agree && agree;
    std::printf(" %9.2e %8.5f %5d %6d  %s\n", agreement.position, agreement.angle,
                int(agreement.singular), int(agreement.crease), agree ? "ok" : "DISAGREE");
    if (agreement.undefined) {
        std::printf("%-12s   (the peer has no normal at %d vertices; not compared)\n", "",
                    int(agreement.undefined));
    }
    if (name == BenchTargetModel && res == BenchTargetResolution) {
        result->measuredTarget = true;
        result->targetRatios.resize(size_t(count));
        for (int32_t e = 0; e < count; ++e) {
            result->targetRatios[e] = ourRate / rates[e];
        }
        result->buildsByPatch = BenchPeerCacheBuilds(peer, res, res, true);
        result->buildsByRow = BenchPeerCacheBuilds(peer, res, res, false);
    }
}

static void BenchModel(const fs::path &path, const std::vector<int32_t> &grids, double seconds,
                       int rounds, BenchResult *result)
{
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    if (!s || !BuildDerivativeSurfaces(s)) {
        std::printf("%-12s cannot be evaluated: %s\n", path.filename().c_str(),
                    s ? "out of memory" : reason);
        result->agree = false;
        DestroySurface(s);
        return;
    }
    const std::string name = path.filename().string();
    BenchPeerSurface *peer = nullptr;
    if (BenchPeerEvaluatorCount() > 0) {
        peer = BenchPeerSurfaceCreate(s, reason, int32_t(sizeof reason));
        if (!peer) {
            std::printf("%-12s   (%s; timing ours alone)\n", name.c_str(), reason);
        }
    }
    for (int32_t res : grids) {
        BenchModelGrid(name, s, peer, res, seconds, rounds, result);
    }
    BenchPeerSurfaceDestroy(peer);
    DestroySurface(s);
}

static void BenchPrintHeading(int rounds, double seconds)
{
    std::printf("Positions and unit normals of whole grids, millions of vertices per second "
                "(best of %d x %.2f s)\n",
                rounds, seconds);
    std::printf("%-12s %-5s %-9s %9s", "model", "order", "grid", "ours");
    const int32_t count = BenchPeerEvaluatorCount();
    if (count == 0) {
        std::printf("   (no peer library found at build time)\n");
        return;
    }
    for (int32_t e = 0; e < count; ++e) {
        std::printf(" %10s", BenchPeerEvaluatorGet(e)->heading);
    }
    for (int32_t e = 0; e < count; ++e) {
        std::printf(" %7s", BenchPeerEvaluatorGet(e)->ratioHeading);
    }
    std::printf(" %9s %8s %5s %6s\n", "max dpos", "max ddeg", "poles", "crease");
}

// The lowest ratios, the targets on the target model and grid, the span caches the cached
// evaluators build there, and the agreement; nothing without a peer.
static void BenchPrintSummary(const BenchResult &result)
{
    const int32_t count = BenchPeerEvaluatorCount();
    if (count == 0) {
        return;
    }
    std::printf("\nlowest ours / peer over every model and grid measured:\n");
    for (int32_t e = 0; e < count; ++e) {
        const BenchLowest &lowest = result.lowest[e];
        if (lowest.ratio > 0.0) {
            std::printf("  %-34s %6.2f  (%s)\n", BenchPeerEvaluatorGet(e)->name, lowest.ratio,
                        lowest.where.c_str());
        }
    }
    if (result.measuredTarget) {
        std::printf("%s %d x %d:\n", BenchTargetModel, int(BenchTargetResolution),
                    int(BenchTargetResolution));
        for (int32_t e = 0; e < count; ++e) {
            const BenchPeerEvaluator *evaluator = BenchPeerEvaluatorGet(e);
            std::printf("  ours / %-34s %6.2f", evaluator->name, result.targetRatios[e]);
            if (evaluator->target > 0.0) {
                std::printf("  (target >= %.1f: %s)", evaluator->target,
                            result.targetRatios[e] >= evaluator->target ? "met" : "MISSED");
            }
            std::printf("\n");
        }
        std::printf("  span caches built per grid: %d visiting span patch by span patch (row by "
                    "row: %d)\n",
                    int(result.buildsByPatch), int(result.buildsByRow));
    }
    std::printf("agreement with %s (positions %.0e, normals %.1f degree): %s\n", BenchPeerName(),
                BenchPositionTolerance, BenchNormalToleranceDegrees,
                result.agree ? "ok" : "FAILED");
}

static const char BenchUsage[] =
    "usage: nrbbench [--grid N]... [--time SECONDS] [--rounds N] [MODEL.nrb...]\n"
    "Times the viewer's evaluation of positions and normals over whole grids of N x N\n"
    "segments (default: 15, 49 and 200) for the given models (default: all bundled samples; a\n"
    "bare name such as wave.nrb means the bundled one), single-threaded, in millions of\n"
    "vertices per second.\n"
    "Built with OpenCASCADE it also times Geom_BSplineSurface::D1, GeomAdaptor_Surface::D1\n"
    "(the cached evaluator) and BSplSLib_Cache::D1 (its span cache, built once per span\n"
    "patch) on the same grids, prints the ratios ours / theirs and the lowest of each, and\n"
    "checks that positions agree to 1e-5 and normals to 0.1 degree (at poles against the\n"
    "normal GeomLib::NormEstim estimates there; at a crease against either side's).\n"
    "Each figure is the best of N interleaved rounds (default 5) of at least SECONDS each\n"
    "(default 0.2).\n"
    "Exit status 1 when a model cannot be evaluated or the results disagree.\n";

struct BenchOptions {
    double seconds = 0.2;
    int rounds = 5;
    std::vector<int32_t> grids;
    std::vector<fs::path> models;
};

// The options, or false (usage printed to stderr) for anything it does not understand.
static bool BenchParseOptions(int argc, char **argv, BenchOptions *options)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--time") && i + 1 < argc) {
            options->seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            options->rounds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--grid") && i + 1 < argc) {
            const int res = std::atoi(argv[++i]);
            if (res < 1 || res > BenchMaxResolution) {
                std::fputs(BenchUsage, stderr);
                return false;
            }
            options->grids.push_back(int32_t(res));
        } else if (argv[i][0] == '-') {
            std::fputs(BenchUsage, stderr);
            return false;
        } else {
            // A bare name that is not a file here is one of the bundled samples.
            const fs::path sample = fs::path(CORVEL_SOURCE_DIR) / "models" / argv[i];
            std::error_code error;
            options->models.push_back(
                !fs::exists(argv[i], error) && fs::exists(sample, error) ? sample : argv[i]);
        }
    }
    if (!(options->seconds > 0.0 && options->seconds <= 60.0) || options->rounds < 1 ||
        options->rounds > 100) {
        std::fputs(BenchUsage, stderr);
        return false;
    }
    if (options->grids.empty()) {
        options->grids = {15, 49, 200};
    }
    if (options->models.empty()) {
        for (const fs::directory_entry &entry :
             fs::directory_iterator(fs::path(CORVEL_SOURCE_DIR) / "models")) {
            if (entry.path().extension() == ".nrb") {
                options->models.push_back(entry.path());
            }
        }
        std::sort(options->models.begin(), options->models.end());
    }
    return true;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(BenchUsage, stdout);
            return 0;
        }
    }
    BenchOptions options;
    if (!BenchParseOptions(argc, argv, &options)) {
        return 2;
    }
    static int32_t noWindow = 0;
    if (!EngineInit(nullptr, 0) || !EngineOpen(&noWindow) || !EngineStart()) {
        std::fprintf(stderr, "nrbbench: the engine could not be started\n");
        return 1;
    }
    BenchPrintHeading(options.rounds, options.seconds);
    BenchResult result;
    result.lowest.resize(size_t(BenchPeerEvaluatorCount()));
    for (const fs::path &model : options.models) {
        BenchModel(model, options.grids, options.seconds, options.rounds, &result);
    }
    BenchPrintSummary(result);
    EngineStop();
    EngineClose();
    EngineTerm();
    return result.agree ? 0 : 1;
}
