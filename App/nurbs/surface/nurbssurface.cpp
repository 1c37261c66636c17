// NurbsSurface records: CreateSurfaceRecord and DestroySurface, through the engine's memory
// functions.
#include "App/nurbs/surface/nurbssurface.h"

#include "engine/core/memory.h"

// Records start zeroed, so their pointers are null until filled; release recurses through the
// derivative surfaces but does not follow `next`, so a list must be destroyed patch by patch.
NurbsSurface *CreateSurfaceRecord()
{
    NurbsSurface *surface = static_cast<NurbsSurface *>(EngineAllocZeroed(1, sizeof(NurbsSurface)));
    if (surface) {
        // A zeroed scale would map every source point to the origin; 1 with offset 0 means
        // unmoved.
        surface->placementScale = 1.0f;
    }
    return surface;
}

void DestroySurface(NurbsSurface *surface)
{
    if (!surface) {
        return;
    }
    EngineFree(surface->knotsU);
    EngineFree(surface->knotsV);
    EngineFree(surface->points);
    EngineFree(surface->weights);
    EngineFree(surface->evaluationScratch);
    EngineFree(surface->sourcePath);
    // Each derivative is a whole record with its own arrays; the null check above ends the
    // recursion.
    DestroySurface(surface->derivU);
    DestroySurface(surface->derivV);
    EngineFree(surface);
}
