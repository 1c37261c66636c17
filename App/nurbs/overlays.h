// The viewer's overlays over the shaded patches: each patch's wire-frame grid, its normals and
// the selected patch's control net, drawn as line lists through immediate-mode 3D from one pair
// of vertex and index arrays that all overlays share and that only grow.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/vector.h"

struct Im3DVertex;
struct NurbsSurface;

// The shared arrays and what went through them. EnsureOverlayBuffers grows the arrays,
// FreeOverlayBuffers releases them (the viewer's shutdown); the draw operations count what they
// hand to the immediate mode, which the viewer's bench reads and resets.
struct OverlayBufferState {
    Im3DVertex *vertices;
    int32_t vertexCapacity;
    uint32_t *indices;
    int32_t indexCapacity;
    uint64_t verticesSubmitted;   // vertices the line renders walked (indices, when indexed)
    uint64_t drawCalls;           // line renders that succeeded
};

extern OverlayBufferState OverlayBuffers;

// Overlay colours.
constexpr RGBA OverlayPlainColour = {150, 150, 150, 255};
constexpr RGBA OverlaySelectedWireColour = {0, 200, 200, 255};
constexpr RGBA OverlaySelectedNormalColour = {0, 200, 0, 255};
constexpr RGBA OverlayNetColour = {200, 200, 0, 255};
constexpr RGBA OverlayPickedPointColour = {255, 0, 0, 255};

// Room for `vertexCount` vertices and `indexCount` indices. Each array that is too small is
// reallocated to the size asked; capacities only grow. 1, or 0 for a negative count or a
// reallocation that failed (the arrays and capacities then stay as they were).
int32_t EnsureOverlayBuffers(int32_t vertexCount, int32_t indexCount);
// Releases both arrays; the capacities and counters return to 0.
void FreeOverlayBuffers();

// The depth-cue shade of a point in the Clump's coordinates: white on the side facing the
// camera at distance 1 from the Clump's origin, black on the far side, squared in between.
// `viewDirection` is the unit vector from the Clump's origin towards the camera.
RGBA OverlayDepthCueColour(const Vector *position, const Vector *viewDirection);

// The overlays of one patch, inside the camera update with no texture raster set. A patch
// without an atomic is skipped, and so is a frame in which the arrays cannot grow or the
// immediate mode refuses the vertices (more than 65,536). The selected patch (the controls'
// selection) takes its own colours; the others are grey, or depth-cued along `viewDirection`
// when Depth cue is on. 1 when the lines were drawn.
int32_t DrawWireFrame(NurbsSurface *patch, const Vector *viewDirection);
// One line per front-side vertex along its normal, "Normals scale" long; a two-sided patch's
// run through the surface to the same length behind it.
int32_t DrawNormals(NurbsSurface *patch, const Vector *viewDirection);
// The control points at their Cartesian positions joined to their row and column neighbours;
// the picked point (when one is picked on this patch) in red.
int32_t DrawControlNet(NurbsSurface *patch);
