// NurbsSurface records: CreateSurfaceRecord and DestroySurface, through the engine's memory
// functions.
#include "App/nurbs/surface/nurbssurface.h"

#include "engine/core/memory.h"

// Allocates patch records zero-filled, so unset pointers are null, and frees each with the arrays
// and derivative surfaces it owns, leaving `next` for the caller to follow.
NurbsSurface *CreateSurfaceRecord()
{
    return static_cast<NurbsSurface *>(EngineAllocZeroed(1, sizeof(NurbsSurface)));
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
    // Each derivative is a full record, freed by recursion that ends at the null check above.
    DestroySurface(surface->derivU);
    DestroySurface(surface->derivV);
    EngineFree(surface);
}
