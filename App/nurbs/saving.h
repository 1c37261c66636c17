// What the viewer writes: the edited patches beside their sources as NAME-edited.nrb
// (Control+S) and the screenshot of a frame as the user sees it (F12). Each result is told in
// the statistics area and on standard error; a failure to write is shown in a box.
#pragma once

#include <cstdint>

struct Camera;

// How long the statistics area tells of a save or a screenshot.
constexpr uint64_t SaveNoticeMs = 4000;
constexpr uint64_t ScreenshotNoticeMs = 2000;

// The name a patch read from `source` is saved under: its ".nrb" (in any case) replaced by
// "-edited.nrb", or "-edited.nrb" added to a name without it; never the source's own name.
// 1, or 0 when it does not fit in `size` bytes.
int32_t EditedPathFor(const char *source, char *path, int32_t size);

// Writes every patch edited since it was read or saved (and read from a file) to its edited
// path, in the source's own units; the written ones count as saved. A patch with a value that
// is not finite is refused and written nowhere. Returns how many files were written.
int32_t SaveEditedPatches();

// F12: the next frame is written as a screenshot once drawn (TakeRequestedScreenshot).
void RequestScreenshot();
// In the frame, after drawing and before presenting: the requested screenshot of the camera's
// frame buffer. 1 when one was written.
int32_t TakeRequestedScreenshot(Camera *camera);
