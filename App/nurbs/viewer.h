// The viewer's application layer: its answer to each skeleton event, its defaults, start-up,
// frame and shutdown.
#pragma once

#include <cstdint>

#include "App/nurbs/statistics.h"   // the frame-rate count the frame writes
#include "App/skel/skeleton.h"
#include "engine/core/vector.h"

struct Camera;
struct Light;

// The engine objects of the viewer's scene, made by ViewerStart and released by ViewerStop;
// null while not made. The World, the Clump and the environment map, which every patch's
// geometry needs, are in PatchScene (tessellate.h).
struct ViewerSceneObjects {
    Camera *camera;       // frame buffer and z buffer at the client size
    Light *ambient;
    Light *mainLight;     // directional, on a Frame of its own turned 30 degrees about X and Y
    int32_t menuOpen;     // the menu was opened and is to be closed
    Vector viewDirection; // unit vector from the Clump's origin to the camera, in its frame
};

extern ViewerSceneObjects ViewerScene;

// The viewer's answer to each skeleton event (the application's event handler).
EventResult ViewerEventHandler(int32_t code, void *payload);
int32_t ViewerSetDefaults();
// The engine plugins the viewer uses, attached before the engine opens; 1, or 0 when one fails.
int32_t ViewerAttachPlugins();
int32_t ViewerStart(void *window);
void ViewerStop();
void ViewerFrame();
// The frame's drawing into the camera's buffers, without the count, the rebuild and the
// presentation: clear, then inside the camera update the scene and the statistics (unless the
// help pages are shown) and the menu.
void ViewerDrawFrame();
// Inside the camera update: every patch's atomic unless Wire-frame is on (patches without one
// are skipped), then the overlays: the grids and normals that are switched on, the selected
// patch's last, with its control net unless Patch preview and Wire-frame are both on.
void RenderScene();
// ViewDirection from the Clump's and the camera's frames; after every move of the Clump.
void UpdateViewDirection();
// EventFileChanged: every patch read from the file is read anew in its place (ReloadPatchFile),
// the selection and the edit history following; told in the statistics area.
void ViewerFollowChangedFile(const char *path);
