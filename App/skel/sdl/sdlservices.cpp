// Platform services for the skeleton and the application: window title, error box, clock,
// presentation and mouse warping (platform paths are in sdlpath.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdl_local.h"

PlatformState Platform;

int32_t SetWindowTitle(const char *text)
{
    if (!SdlWindow() || !text) {
        return 0;
    }
    SDL_SetWindowTitle(SdlWindow(), text);
    return 1;
}

void ShowErrorMessage(const char *text)
{
    // A key held while the box is open would otherwise stay down for the application.
    KeyEvent release = {0xff, 0xff};
    DispatchKeyEvent(EventKeyUp, &release);

    const char *title = Skeleton.windowTitle ? Skeleton.windowTitle : "";
    std::string line = text ? text : "";
    for (char &c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s: %s\n", title, line.c_str());
    std::fflush(stderr);

    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text ? text : "", nullptr);

    // The box stopped the loop; frames resume from now instead of catching up on the time the
    // box was open.
    Platform.lastFrameTime = ReadTimeMs();
}

uint64_t ReadTimeMs()
{
    return SDL_GetTicks64();
}

// Presentation goes through the camera's raster once the driver shows rasters; until then there
// is nothing of ours in the window to present.
Camera *PresentCamera(Camera *camera)
{
    return camera;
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
