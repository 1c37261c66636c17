// NURBS patches as the viewer holds them: the NurbsSurface record, the patch list, the ".nrb"
// reader and the start-up list "nurbs.ini".
#pragma once

#include <cstdint>

struct Atomic;

struct NurbsSurface {
    int32_t patchNumber;        // 1-based position in the list, set by RebuildScene
    int32_t orderU, orderV;     // degree + 1, 2 to 5
    int32_t knotCountU, knotCountV;
    int32_t pointsU, pointsV;   // control points per row (along U), rows (along V)
    float *knotsU;              // owned
    float *knotsV;              // owned
    float uMin, uMax, vMin, vMax;
    float *points;              // pointsU * pointsV homogeneous triples (x*w, y*w, z*w), U fastest
    float *weights;             // pointsU * pointsV
    NurbsSurface *derivU;       // owned derivative surfaces, built by RebuildScene
    NurbsSurface *derivV;
    Atomic *atomic;             // owned; renders the patch
    int32_t resU, resV;         // grid segments
    int32_t triangleCount, vertexCount;
    int32_t twoSided;
    int32_t pickedColumn, pickedRow, pickedIndex;
    int32_t windowFirstColumn, windowLastColumn, windowFirstRow, windowLastRow;
    NurbsSurface *next;
};

// Written by the loader (new records at the head, the pending flag) and by the frame that
// rebuilds the scene (clears the flag).
struct PatchList {
    NurbsSurface *head;
    int32_t rebuildPending;     // files were loaded since the last frame
};

extern PatchList Patches;

// Largest control net a file may declare; anything larger cannot be a real patch and is refused
// before anything is allocated.
constexpr int32_t NrbMaxControlPoints = 1 << 20;
constexpr int32_t NrbMaxOrder = 5;

int32_t OpenSurfaceFile(const char *path);
int32_t ReadNrbFile(const char *path);
void LoadStartupList();
NurbsSurface *CreateSurfaceRecord();
void DestroySurface(NurbsSurface *surface);
void DestroyAllSurfaces();

// Reads a patch without touching the list or showing anything: the record, or null with the
// reason in `reason` (at least 160 bytes) when the file cannot be opened or is not a valid
// patch. ReadNrbFile and tools that check files both use it.
enum NrbReadStatus : int32_t {
    NrbReadOk = 0,
    NrbReadCannotOpen = 1,
    NrbReadOutOfMemory = 2,
    NrbReadNotASurface = 3,
};
NurbsSurface *NrbReadSurface(const char *path, NrbReadStatus *status, char *reason,
                             int32_t reasonSize);
