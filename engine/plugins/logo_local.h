// What the files of the logo plugin share and nothing else sees (but its tests): the
// registrations, the globals slice, the Camera extension, and the picture's constant data.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/driver.h"
#include "engine/core/globals.h"

struct Raster;

// The picture: R, G, B, A a pixel, rows of 512 bytes from the top (logoimage.cpp, written by
// the logo generator in tools/assets). Its alpha is the logo's shape.
constexpr int32_t LogoImageWidth = 128;
constexpr int32_t LogoImageHeight = 64;
constexpr int32_t LogoImageStride = LogoImageWidth * 4;
extern const uint8_t LogoImagePixels[LogoImageStride * LogoImageHeight];

// Where in the frame buffer the logo goes; the bottom-left corner is the only place there is.
constexpr int32_t LogoPositionBottomLeft = 8;

// The plugin's registrations and whether it is open. LogoPluginAttach writes the offsets (valid
// for the run it attached in); the globals slice's open and close count the instances.
struct LogoPluginState {
    int32_t globalsOffset;   // -1 until attached
    int32_t cameraOffset;    // -1 until attached
    int32_t openInstances;
};

extern LogoPluginState LogoPlugin;

// The plugin's slice of the engine globals. The open fills it and the close empties it; the
// rectangle is written by LogoEndUpdate whenever it can be worked out.
struct LogoGlobals {
    Raster *logoRaster;   // the picture as a texture
    int32_t position;     // LogoPositionBottomLeft
    Rect rect;            // x, y, width, height in frame-buffer pixels
};

// Each Camera's part. The constructor writes both fields (and puts LogoEndUpdate in the
// camera's place), LogoSetCameraFlag the flag, the destructor clears it.
struct LogoCameraData {
    int32_t flag;                            // 0: no logo on this camera
    CameraUpdateFunction previousEndUpdate;  // what LogoEndUpdate hands the camera on to
};

inline LogoGlobals *LogoGlobalsOf()
{
    return EngineModuleGlobals<LogoGlobals>(LogoPlugin.globalsOffset);
}

inline LogoCameraData *LogoCameraDataOf(Camera *camera)
{
    return reinterpret_cast<LogoCameraData *>(reinterpret_cast<char *>(camera) +
                                              LogoPlugin.cameraOffset);
}

// The camera's end-update while the plugin is attached (logodraw.cpp): places the logo in the
// camera's frame buffer, draws it when the camera's flag is on, then runs the end-update it
// replaced and returns that one's result.
Camera *LogoEndUpdate(Camera *camera);
