// The viewer's scene: the patch list and its settings, RebuildScene after loading (fitting,
// derivative surfaces, each patch's geometry evaluated whole, numbering, the totals, one message
// for the patches that could not be built), and the release of patches, geometry first.
#include "App/nurbs/scene.h"

#include <cstdio>

#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/skel/platform.h"

PatchList Patches;
ViewerSettingsRecord ViewerSettings = {15, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0.02f};

// Tells in one box how many patches of the rebuild have no geometry, so that a missing texture
// or a lack of memory is heard once, not once per patch.
void ReportUntessellatedPatches(int32_t unbuilt)
{
    if (unbuilt <= 0) {
        return;
    }
    char message[128];
    if (unbuilt == 1) {
        std::snprintf(message, sizeof message, "1 patch could not be tessellated.");
    } else {
        std::snprintf(message, sizeof message, "%d patches could not be tessellated.", unbuilt);
    }
    ShowErrorMessage(message);
}

int32_t RebuildScene()
{
    // A patch built by an earlier rebuild gives its geometry back first, so that the totals
    // below count every patch once.
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        ReleasePatchGeometry(patch);
    }
    // All patches are fitted into the unit sphere together, so their relative placement stays.
    NormaliseModel(Patches.head);
    ViewerTotals = PatchTotals{};
    int32_t unbuilt = 0;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        const bool built = BuildDerivativeSurfaces(patch) && BuildPatchGeometry(patch) &&
                           TessellatePatch(patch);
        if (!built) {
            // Half made is not shown: the patch stays without an atomic.
            ReleasePatchGeometry(patch);
            ++unbuilt;
        }
        patch->patchNumber = ++ViewerTotals.patchCount;
    }
    ReportUntessellatedPatches(unbuilt);
    return unbuilt;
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
    ++Patches.releases;
    ViewerTotals = PatchTotals{};
}
