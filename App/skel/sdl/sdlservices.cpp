// Platform services for the skeleton and the application: window title, error box and error
// log, clock, presentation and mouse warping (platform paths are in sdlpath.cpp, UTF-8 for SDL
// in sdltext.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdl_local.h"
#include "engine/core/camera.h"

PlatformState Platform;

int32_t SetWindowTitle(const char *text)
{
    if (!SdlWindow() || !text) {
        return 0;
    }
    // SDL sets the UTF-8 title window managers read; a path's bytes need not be UTF-8.
    SDL_SetWindowTitle(SdlWindow(), PlatformTextUtf8(text).c_str());
    return 1;
}

// One line on standard error: the title, then the text with its line breaks as spaces.
static void PlatformLogLine(const std::string &title, const std::string &text)
{
    std::string line = text;
    for (char &c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
}

void LogErrorMessage(const char *text)
{
    PlatformLogLine(PlatformTextUtf8(Skeleton.windowTitle), PlatformTextUtf8(text));
}

void ShowErrorMessage(const char *text)
{
    // A key held while the box is open would otherwise stay down for the application.
    KeyEvent release = {0xff, 0xff};
    DispatchKeyEvent(EventKeyUp, &release);

    const std::string title = PlatformTextUtf8(Skeleton.windowTitle);
    const std::string shown = PlatformTextUtf8(text);
    PlatformLogLine(title, shown);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), shown.c_str(), nullptr);

    // The box stopped the loop; frames resume from now instead of catching up on the time the
    // box was open.
    Platform.lastFrameTime = ReadTimeMs();
}

uint64_t ReadTimeMs()
{
    return SDL_GetTicks64();
}

// The camera's frame buffer, shown in the main window.
Camera *PresentCamera(Camera *camera)
{
    if (!camera) {
        return nullptr;
    }
    return CameraShowRaster(camera, Platform.window, 0);
}

int32_t WarpMouse(float x, float y)
{
    Sdl.haveLastMouse = 0;
    if (!SdlWindow()) {
        return 0;
    }
    SDL_WarpMouseInWindow(SdlWindow(), int(x), int(y));
    return 1;
}
