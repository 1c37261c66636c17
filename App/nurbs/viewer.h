// The viewer's application layer: its answer to each skeleton event, its defaults, start-up,
// frame and shutdown.
#pragma once

#include <cstdint>

#include "App/skel/skeleton.h"

// Frame-rate counting (written by ViewerFrame).
struct ViewerFrameCount {
    int32_t frames;           // frames since the reference time
    int32_t displayedRate;    // frames of the last full second
    uint64_t referenceTime;   // start of the current second; 0 before the first frame
};

extern ViewerFrameCount ViewerFrames;

struct Camera;
struct Texture;

// The engine objects of the viewer's scene, made by ViewerStart and released by ViewerStop;
// null while not made.
struct ViewerSceneObjects {
    Camera *camera;      // frame buffer and z buffer at the client size
    Texture *specular;   // the environment map of every patch's highlight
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
