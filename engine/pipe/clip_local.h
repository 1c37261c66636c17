// What the clipping nodes share between their files (and with their tests, which drive the
// stages on hand-made rings): the working polygon, the store new vertices go into, the plane
// functions of both projections, and the stage and view clippers. Nothing outside engine/pipe
// includes it. Depends on the standard clusters and the camera values of pipenodes.h.
#pragma once

#include <cstdint>

#include "engine/core/im2d.h"
#include "engine/pipe/stdclusters.h"

// The working polygon: vertex indices at positions start up to, not including, end. Positions
// only grow (an entry lives at position % ClipRingSize), so end - start is the vertex count
// even when the ring is full.
constexpr uint32_t ClipRingSize = 16;

struct ClipRing {
    uint32_t index[ClipRingSize];
    uint32_t start;
    uint32_t end;
};

// What one primitive may add: the clusters are grown to hold this much more before it is
// clipped, and a primitive that would make more vertices is dropped rather than written past
// them. Two crossings per plane and six planes make at most 12 vertices and a nine-gon (seven
// triangles, six appended); the floating-point codes of vertices lying on a plane can make a
// stage cross more often than that. Within 12 new vertices a ring never holds more than nine
// (see the fan in clip.cpp), so the indices follow; the stages bound the ring themselves all
// the same, as they may be handed any store.
constexpr uint32_t ClipVertexReserve = 12;
constexpr uint32_t ClipIndexReserve = 24;

// Where new vertices go: the packet's vertex clusters as arrays.
struct ClipVertexStore {
    CamVertex *camera;
    Im2DVertex *screen;
    ClipInterpolant *interpolants;   // null when no later node asks for them
    uint32_t count;                  // vertices in both clusters: the next new index
    uint32_t limit;                  // the primitive being clipped makes vertices below this
    uint32_t interpolantCount;
};

// Fills the new vertex `made` (camera record: position, code, u, v; screen record: colour)
// between the vertex outside a plane and the one inside it; returns t, the fraction from the
// outside one towards the inside one.
typedef float (*ClipPlaneFunction)(const CamVertex &outside, const Im2DVertex &outsideScreen,
                                   const CamVertex &inside, const Im2DVertex &insideScreen,
                                   CamVertex *made, Im2DVertex *madeScreen);

// The planes in the order they are visited: near, far, top, bottom, left, right.
constexpr uint32_t ClipStageCount = 6;
constexpr uint32_t ClipStageBits[ClipStageCount] = {ClipNear, ClipFar,    ClipTop,
                                                    ClipBottom, ClipLeft, ClipRight};

struct ClipPlaneSet {
    ClipPlaneFunction plane[ClipStageCount];
    int32_t perspective;
};

extern const ClipPlaneSet ClipPerspectivePlanes;
extern const ClipPlaneSet ClipParallelPlanes;

// One plane stage on the ring's polygon: the output goes after the current end and becomes the
// ring. Returns its vertex count, or 0 (the primitive dropped) when it would overwrite input
// not yet read, lap itself, or make more vertices than the store's limit allows.
uint32_t ClipPolygonAgainst(ClipRing *ring, uint32_t bit, ClipPlaneFunction plane,
                            ClipVertexStore *store);
// One plane stage on the ring's segment (two entries); the endpoint order comes out reversed.
// Returns 2, or 0 when the segment went.
uint32_t ClipSegmentAgainst(ClipRing *ring, uint32_t bit, ClipPlaneFunction plane,
                            ClipVertexStore *store);

// Every stage the codes call for (near and far, then top and bottom, then left and right, the
// codes of the ring recomputed between the pairs). The ring's vertex count afterwards, or 0
// when the primitive went (fewer than 3 vertices, or 2 for a segment, after some stage).
uint32_t ClipPolygonToView(ClipRing *ring, uint32_t codes, const ClipPlaneSet &planes,
                           ClipVertexStore *store);
uint32_t ClipSegmentToView(ClipRing *ring, uint32_t codes, const ClipPlaneSet &planes,
                           ClipVertexStore *store);

// The screen position, depth and projective texture coordinate of a vertex clipping made, from
// its camera record and code, with the loaded camera values.
void ClipProject(const CamVertex &camera, Im2DVertex *screen, int32_t perspective);
