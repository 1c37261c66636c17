// NURBS surface evaluation: knot spans and basis functions, the derivative (hodograph) surfaces,
// positions and unit normals over a window of the tessellation grid, and NormaliseModel, which
// fits a list of patches into the unit sphere. Needs the started engine (its table roots and
// matrices).
#pragma once

#include <cstdint>

#include "App/nurbs/surface/nurbssurface.h"

struct Vector;

// The span s of the n + k knots with knots[s] <= t < knots[s + 1]; for t at (or past) the domain
// end knots[n], the last non-empty span (n - 1 unless end knots repeat), and for t before the
// domain start, the first. Always a span with knots[s] < knots[s + 1] when the domain is not
// empty, so the basis below never divides by zero.
int32_t FindKnotSpan(int32_t n, int32_t k, float t, const float *knots);

// N[0..k-1]: the k basis functions of order k that are non-zero on span s, at t in that span.
void EvaluateBasis(int32_t s, float t, int32_t k, const float *knots, float *N);

// Creates (or recreates) the surface's U- and V-derivative surfaces; 1, or 0 when memory runs
// out (the surface then has none).
int32_t BuildDerivativeSurfaces(NurbsSurface *surface);

// After control point (column, row) moved: recomputes row `row` of the U-derivative surface and
// column `column` of the V-derivative surface. 1, or 0 without derivative surfaces or for a
// point outside the net.
int32_t UpdateDerivativeSurfaces(NurbsSurface *surface, int32_t column, int32_t row);

// Moves and scales the control points of every patch of the list that starts at `patches` (and
// goes on through `next`) so that their bounding box is centred at the origin with
// half-diagonal 1 (points that all coincide are only centred). 1, or 0 (nothing changed) with
// no patches, without the started engine, when no matrix can be had, or for points beyond
// float range.
int32_t NormaliseModel(NurbsSurface *patches);

// A window of a patch's grid of resU x resV segments: vertex (i, j), row i along V, column j
// along U, sits at u = u min + j (u max - u min) / resU, v likewise; rows and columns inclusive.
// Its position and normal are stored at index i * (resU + 1) + j - firstIndex of the caller's
// arrays (firstIndex 0 when they hold the whole grid).
struct NurbsGridWindow {
    int32_t resU, resV;
    int32_t firstRow, lastRow;
    int32_t firstColumn, lastColumn;
    int32_t firstIndex;
};

// The whole grid of resU x resV segments, stored from index 0.
NurbsGridWindow NurbsWholeGrid(int32_t resU, int32_t resV);

// Evaluates position and unit normal for every vertex of the window. The surface needs its
// derivative surfaces. Where the two partial derivatives are (nearly) parallel or one of them
// vanishes (a pole, a collapsed edge) the normal is the surface's limit normal there. 1, or 0
// (nothing written) without derivative surfaces, for resolutions below 1 or a window outside
// the grid; an empty window (first > last) writes nothing and gives 1. A window that reaches a
// large part of the net packs it in the surface's scratch, which stays for the next call.
int32_t EvaluateSurfaceGrid(NurbsSurface *surface, const NurbsGridWindow *window,
                            Vector *positions, Vector *normals);
