// The NURBS patch record as the viewer, its tools and its tests hold it: NurbsSurface with its
// creation and destruction, and the limits every reader and evaluator of it keeps. Window-free:
// it needs the engine's memory services only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Atomic;

// Basis arrays hold this many entries, so the reader refuses higher orders.
constexpr int32_t NurbsMaxOrder = 5;
// Largest control net a file may declare; anything larger cannot be a real patch and is refused
// before anything is allocated.
constexpr int32_t NurbsMaxControlPoints = 1 << 20;

struct NurbsSurface {
    int32_t patchNumber;        // 1-based position in the viewer's list, set by its rebuild
    int32_t orderU, orderV;     // degree + 1, 2 to 5
    int32_t knotCountU, knotCountV;
    int32_t pointsU, pointsV;   // control points per row (along U), rows (along V)
    float *knotsU;              // owned
    float *knotsV;              // owned
    float uMin, uMax, vMin, vMax;
    float *points;              // pointsU * pointsV homogeneous triples (x*w, y*w, z*w), U fastest
    float *weights;             // pointsU * pointsV
    NurbsSurface *derivU;       // owned derivative surfaces (BuildDerivativeSurfaces)
    NurbsSurface *derivV;
    Atomic *atomic;             // the viewer's; released by the viewer before the record goes
    int32_t resU, resV;         // grid segments
    int32_t triangleCount, vertexCount;
    int32_t twoSided;
    int32_t pickedColumn, pickedRow, pickedIndex;
    int32_t windowFirstColumn, windowLastColumn, windowFirstRow, windowLastRow;
    NurbsSurface *next;
    char *sourcePath;           // owned: the file the patch was read from, or null
    // Where NormaliseModel put the source's points: shown = (source - placementOffset) *
    // placementScale, so that a writer can give a file back in the source's own units.
    float placementOffset[3];
    float placementScale;       // 1 for a record as read
    int32_t edited;             // the viewer changed its points since it was read or saved
    // Room for the evaluator's packed control points when a grid window reaches more of the
    // nets than fit on its stack; owned, grown on demand and kept, because a control-point drag
    // evaluates the same patch every frame.
    void *evaluationScratch;
    size_t evaluationScratchBytes;
};

// A record with every array, derivative, atomic and list field empty and an unmoved placement
// (scale 1), or null.
NurbsSurface *CreateSurfaceRecord();

// Releases the knots, control points, weights, the evaluator's scratch, the source path and
// both derivative surfaces, then the record. An atomic the record still names is not touched:
// its owner releases it first. Null is ignored.
void DestroySurface(NurbsSurface *surface);
