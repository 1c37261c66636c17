// Logo overlay: an engine plugin that stamps a small picture into the bottom-left corner of a
// camera's frame buffer at the end of every update of that camera, for cameras whose logo flag
// is on. Its rectangle is worked out at every end-update, drawn or not, for those who lay out
// around it.
#pragma once

#include <cstdint>

struct Camera;
struct Rect;

// The plugin's id: of its globals slice, of its Camera extension, and its errors' module.
constexpr int32_t LogoPluginId = 0x10A;

// Registers the plugin's globals slice (whose open makes the logo's texture) and its Camera
// extension; between EngineInit and EngineOpen. 1, or 0 when either registration fails.
int32_t LogoPluginAttach();

// Turns the logo on (non-zero) or off for the camera; the previous flag, or 0 for a null camera
// or while the plugin is not open (0x80000016).
int32_t LogoSetCameraFlag(Camera *camera, int32_t flag);

// The logo's rectangle (frame-buffer pixels, top left) as the latest end-update of any camera
// placed it, all 0 before the first; null while the plugin is not open.
const Rect *LogoGetRect();
