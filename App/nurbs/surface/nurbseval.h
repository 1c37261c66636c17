// NURBS surface evaluation: knot spans and basis functions, the derivative (hodograph) surfaces,
// positions and unit normals over a window of the tessellation grid, NormaliseModel, which
// fits a list of patches into the unit sphere, and NurbsPlaceSurface, which puts one more patch
// where that fit put the others. Needs the started engine (its table roots).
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
// half-diagonal 1 (points that all coincide are only centred), and records the move in each
// patch's placement, composed with the one it had: a patch fitted twice still maps back to its
// source. The derivative surfaces are not moved; the caller rebuilds them. 1, or 0 (nothing
// changed) with no patches, without the started engine, for points beyond float range, or when
// a patch's placement would leave it.
int32_t NormaliseModel(NurbsSurface *patches);

// Puts a patch whose points are in its source's units where a fit of the list placed the
// others: shown = (source - offset) * scale, and records that placement, so that a file read
// again while the viewer runs lines up with the patches around it. (Points already placed are
// moved on from where they stand, the placements composed as NormaliseModel does.) Offset 0 and
// scale 1 change no bit. 1, or 0 (nothing changed) for a scale that is not a finite number above
// 0, an offset that is not finite, or points the move would take beyond float range.
int32_t NurbsPlaceSurface(NurbsSurface *surface, const float offset[3], float scale);

// Homogeneous coordinate `axis` (0 to 2) of weight w as a placement (offset, scale) makes it of
// the source's, computed to the bit as NurbsPlaceSurface and NormaliseModel move points. The
// writer uses it to tell which source values a shown one can have come from.
float NurbsPlacedCoordinate(const float offset[3], float scale, int32_t axis, float source,
                            float w);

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
