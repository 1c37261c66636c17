// Camera set-up and clear as the driver does them: the current camera that 2D drawing projects
// with, the cached clear colour and fog range, and the camera slots of glcamera.cpp.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

struct Camera;

// Valid from ReqStart to ReqStop; written only by glcamera.cpp.
struct GlCameraState {
    Camera *current;          // begin-update sets it, end-update forgets it
    RGBA clearColour;         // of the last glClearColor
    float fogStart;           // the last GL_FOG_START and GL_FOG_END
    float fogEnd;
};

extern GlCameraState GlCameras;

// ReqStart: clear colour (0, 0, 0, 1) and the fog range as a new context has them, cached.
void GlCameraInitialise();

// Slots (argument order out, in, integer).
int32_t GlCameraBeginUpdate(void *out, void *in, int32_t value);
int32_t GlCameraEndUpdate(void *out, void *in, int32_t value);
int32_t GlCameraClear(void *out, void *in, int32_t clearMode);
