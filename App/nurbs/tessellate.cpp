// Scene rebuild after loading: normalisation, derivative surfaces and patch numbers. The
// patches' geometry joins this rebuild once the engine's scene objects exist.
#include "App/nurbs/tessellate.h"

#include "App/nurbs/nrbfile.h"
#include "App/nurbs/nurbseval.h"

void RebuildScene()
{
    // All patches are fitted into the unit sphere together, so their relative placement stays.
    NormaliseModel();
    int32_t patchCount = 0;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        BuildDerivativeSurfaces(patch);
        patch->patchNumber = ++patchCount;
    }
}

int32_t ReleasePatchGeometry(NurbsSurface *patch)
{
    // No patch owns an atomic until geometry is built for it.
    return 1;
}
