// The viewer's scene: the patch list with the settings new patches take, the rebuild that
// follows loading (RebuildScene), and the release of patches, each one's geometry before its
// record (ReleasePatchGeometry, DestroyAllSurfaces).
#pragma once

#include <cstdint>

struct NurbsSurface;

// Written by the loader (new records at the head, the pending flag) and by the frame that
// rebuilds the scene (clears the flag).
struct PatchList {
    NurbsSurface *head;
    int32_t rebuildPending;     // files were loaded since the last frame
};

extern PatchList Patches;

// Settings the user changes through the menu; new patches take their resolutions from here.
struct ViewerSettingsRecord {
    int32_t uRes;
    int32_t vRes;
    int32_t uvRes;
};

extern ViewerSettingsRecord ViewerSettings;

// After files were loaded: fits all patches into the unit sphere together, builds each one's
// derivative surfaces and numbers the patches by their position (1 at the head).
void RebuildScene();

// Removes and destroys the patch's atomic, if it has one; returns 1.
int32_t ReleasePatchGeometry(NurbsSurface *patch);

// Releases every patch of the list (its geometry, then its record) and empties the list.
void DestroyAllSurfaces();
