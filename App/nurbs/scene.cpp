// The viewer's scene: the patch list and its settings, RebuildScene after loading (fitting,
// derivative surfaces, numbering; the patches' geometry joins once the engine's scene objects
// exist), and the release of patches, geometry first.
#include "App/nurbs/scene.h"

#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"

PatchList Patches;
ViewerSettingsRecord ViewerSettings = {15, 15, 15};

void RebuildScene()
{
    // All patches are fitted into the unit sphere together, so their relative placement stays.
    NormaliseModel(Patches.head);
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

void DestroyAllSurfaces()
{
    NurbsSurface *patch = Patches.head;
    while (patch) {
        NurbsSurface *next = patch->next;
        ReleasePatchGeometry(patch);
        DestroySurface(patch);
        patch = next;
    }
    Patches.head = nullptr;
}
