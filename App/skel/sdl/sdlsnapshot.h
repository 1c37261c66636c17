// A snapshot run: the viewer starts as usual on a hidden window (or SDL's offscreen driver),
// its first frame is read back instead of shown and written as a PNG file. The state block
// below is the one place the platform layer keeps what the run has seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Camera;

// Written only by the platform layer.
struct SdlSnapshotState {
    int32_t active;             // this run takes a snapshot: no boxes, no window shown
    int32_t skipStartupList;    // files were named: they alone are shown, not "nurbs.ini"
    int32_t errors;             // messages a normal run would have shown in a box
    int32_t captured;           // the frame's pixels are in rgb
    int32_t width, height;      // of the captured frame
    std::vector<uint8_t> rgb;   // three bytes a pixel, rows top first
};

extern SdlSnapshotState SdlSnapshot;

// The camera's frame buffer as drawn (before any presentation) into SdlSnapshot; 1 on
// success.
int32_t SnapshotCapture(Camera *camera);

// Writes the captured frame as an 8-bit RGB PNG to `path`, through a temporary file in the
// same directory renamed over it at the end, so that a failure leaves no partial file. 1 on
// success; else 0 with the reason in `error`.
int32_t SnapshotWrite(const char *path, std::string *error);
