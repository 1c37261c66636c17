// The viewer's scene: the patch list with the settings new patches take, the rebuild that
// follows loading (RebuildScene), and the release of patches, each one's geometry before its
// record (DestroyAllSurfaces). The geometry itself is the tessellator's.
#pragma once

#include <cstdint>

#include "App/nurbs/tessellate.h"

struct NurbsSurface;

// Written by the loader (new records at the head, the pending flag), by the frame that
// rebuilds the scene (clears the flag) and by DestroyAllSurfaces (the release count).
struct PatchList {
    NurbsSurface *head;
    int32_t rebuildPending;     // files were loaded since the last frame
    uint32_t releases;          // times the records were released: a holder of a patch pointer
                                // taken at another count holds a freed record
};

extern PatchList Patches;

// Settings the user changes through the menu and the viewer's flags; new patches take their
// resolutions from here. Written by the menu (through the bound values), the key handler (the
// held keys) and the frame that rebuilds the scene (scene loaded).
struct ViewerSettingsRecord {
    int32_t uRes;
    int32_t vRes;
    int32_t uvRes;
    int32_t sceneLoaded;    // set by the first rebuild, never cleared
    int32_t shiftHeld;
    int32_t controlHeld;
    int32_t wireFrame;      // the overlay and read-out switches of the menu
    int32_t depthCue;
    int32_t normals;
    int32_t patchPreview;
    int32_t fpsDisplay;
    float normalsScale;     // length of the drawn normals, 0.01 to 1
};

extern ViewerSettingsRecord ViewerSettings;

// After files were loaded: fits all patches into the unit sphere together, builds each one's
// derivative surfaces, geometry and positions, and numbers the patches by their position (1 at
// the head); the totals start again from these patches. Patches whose geometry could not be
// built (no texture "base", no memory) stay without an atomic, are still numbered and counted,
// and are reported together in one message. Returns how many could not be built.
int32_t RebuildScene();

// Tells the user, in one box, that `count` patches (when above 0) could not be tessellated.
void ReportUntessellatedPatches(int32_t count);

// Releases every patch of the list (its geometry, then its record) and empties the list.
void DestroyAllSurfaces();
