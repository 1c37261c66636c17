// Scene rebuild after loading. Patches are numbered here; their evaluation and geometry are
// added to this rebuild as the engine's scene objects are built.
#include "App/nurbs/tessellate.h"

#include "App/nurbs/nrbfile.h"

void RebuildScene()
{
    int32_t patchCount = 0;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        patch->patchNumber = ++patchCount;
    }
}

int32_t ReleasePatchGeometry(NurbsSurface *patch)
{
    // No patch owns an atomic until geometry is built for it.
    return 1;
}
