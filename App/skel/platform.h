// The services the platform layer offers the skeleton and the application: its run, window
// title, the error box, the millisecond clock, presentation, mouse warping and path conversion,
// plus the platform's process-wide state. The SDL platform layer (App/skel/sdl) implements them; tests
// may link a stand-in of their own instead.
#pragma once

#include <cstdint>

struct Camera;

struct PlatformState {
    void *window;              // the main window (SDL_Window*), the one place it is held
    int32_t fullScreen;        // set by device selection for a full-screen mode
    float lastMouseX;          // client coordinates of the last mouse move
    float lastMouseY;
    uint64_t lastFrameTime;    // ReadTimeMs() at the last paced frame deadline
};

extern PlatformState Platform;

// The platform's whole life: window, engine start-up through the skeleton's events, the main
// loop and shutdown; returns the process's exit code. The application's entry point calls it
// once, after SkeletonSetEventHandler.
int PlatformRun(int argc, char **argv);

// Texts that are not UTF-8 (a file's name, say) are shown with U+FFFD for their bad bytes, in
// the title as in the boxes and on standard error.
int32_t SetWindowTitle(const char *text);

// Drops any held key (a key-up with index and code 0xff), writes the text to standard error
// as LogErrorMessage does, then shows a modal error box captioned with the window title.
void ShowErrorMessage(const char *text);

// Writes "title: text" as one line to standard error alone (line breaks become spaces), for a
// failure the user is not shown in a box.
void LogErrorMessage(const char *text);

// Monotonic milliseconds; 64 bits so that the clock never wraps.
uint64_t ReadTimeMs();

Camera *PresentCamera(Camera *camera);
int32_t WarpMouse(float x, float y);

// A copy of the path in the platform's form (the engine's allocator), or null; free it with
// FreePlatformPath, which ignores null.
char *MakePlatformPath(const char *path);
void FreePlatformPath(char *path);
