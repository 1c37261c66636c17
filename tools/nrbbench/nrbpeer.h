// nrbpeer: the peer NURBS library nrbbench compares the viewer's evaluation with, behind a plain
// interface: the peer's surface built from a patch, whole grids through each of its evaluators,
// and the agreement of ours with it. nrbpeer.cpp implements it on OpenCASCADE and is built when
// that is found; nrbpeer_none.cpp stands in otherwise and has no evaluators.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector.h"

struct NurbsSurface;
struct BenchPeerSurface;   // the peer's surface and its evaluators' state; the peer file owns it

// Ours agrees with the peer when no position is farther than this from any peer evaluator's
// and no normal turns more than this from the peer's.
constexpr double BenchPositionTolerance = 1e-5;
constexpr double BenchNormalToleranceDegrees = 0.1;

// Positions and unit normals over a whole grid of resU x resV segments: vertex (i, j), row i
// along V and column j along U, at index i * (resU + 1) + j, as the viewer lays out its grids.
struct BenchGrid {
    int32_t resU, resV;
    std::vector<Vector> positions, normals;
};

// One of the peer's evaluators, as the table shows it.
struct BenchPeerEvaluator {
    const char *heading;        // speed column, at most 10 characters
    const char *ratioHeading;   // ours / its speed column, at most 7 characters
    const char *name;           // in the summary lines
    double target;              // ours / its speed wanted on wave.nrb at 49 x 49; 0 for none
};

// How far ours is from the peer over one grid.
struct BenchAgreement {
    double position = 0.0;  // largest distance to any peer evaluator's position
    double angle = 0.0;     // largest angle to the peer's normal, degrees
    int32_t singular = 0;   // vertices where the peer's Du x Dv vanishes (poles)
    int32_t crease = 0;     // vertices on an interior knot where the two sides' normals differ
    int32_t undefined = 0;  // vertices where the peer has no normal to compare with
};

// The peer's name and version for the headings, or null when built without a peer.
const char *BenchPeerName();

// The number of evaluators (0 without a peer) and evaluator `index` of them, in the order the
// table shows them.
int32_t BenchPeerEvaluatorCount();
const BenchPeerEvaluator *BenchPeerEvaluatorGet(int32_t index);

// The peer's surface for `patch` (which must outlive it), or null with the reason in `reason`
// when the peer refuses the patch or there is no peer.
BenchPeerSurface *BenchPeerSurfaceCreate(const NurbsSurface *patch, char *reason,
                                         int32_t reasonSize);
void BenchPeerSurfaceDestroy(BenchPeerSurface *surface);

// Fills `grid` (its resolutions set, its arrays sized) through evaluator `index`. The first call
// for a new resolution also plans the grid (parameters, span patches), so the caller warms up
// once before timing.
void BenchPeerEvaluateGrid(BenchPeerSurface *surface, int32_t index, BenchGrid *grid);

// Ours against the peer: positions against each of `peerGrids` (one per evaluator), normals
// against the normal the peer estimates, which also covers its poles; at a crease the nearer of
// the sides' normals.
BenchAgreement BenchPeerCompare(BenchPeerSurface *surface, const BenchGrid &ours,
                                const BenchGrid *peerGrids);

// Span caches a cached evaluator that rebuilds whenever it leaves its span builds over a grid
// of resU x resV segments, visiting it span patch by span patch (byPatch) or row by row.
int32_t BenchPeerCacheBuilds(BenchPeerSurface *surface, int32_t resU, int32_t resV,
                             bool byPatch);
